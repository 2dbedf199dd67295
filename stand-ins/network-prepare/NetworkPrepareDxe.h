// NetworkPrepareDxe: NetworkPrepareProtocol. Prepare connects every
// controller of the platform recursively, so that the network stack (which
// the firmware's boot manager leaves unconnected) has its service bindings,
// interfaces and IPv4 configurations up; Release discharges one Prepare
// (EFI_NOT_READY without one) and leaves the stack connected for whoever
// else uses it. The same code is a boot-service driver image in the EFI
// build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Protocol/NetworkPrepare.h>

EFI_STATUS EFIAPI NetworkPrepareDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Prepares not yet released.
UINTN NetworkPrepareOutstanding();
