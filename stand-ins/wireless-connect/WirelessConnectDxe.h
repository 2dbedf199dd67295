// WirelessConnectDxe: WirelessConnectProtocol. Connect takes the first
// network interface whose device path names a wireless medium, connects
// its controller recursively (the firmware's supplicant and network stack
// join the network stored for it) and answers EFI_SUCCESS when the
// interface then reports a link, EFI_NOT_READY when it does not, and
// EFI_NOT_FOUND without a wireless interface. It never asks the user, so
// AllowDialog changes nothing. The same code is a boot-service driver image
// in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Protocol/WirelessConnect.h>

EFI_STATUS EFIAPI WirelessConnectDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
