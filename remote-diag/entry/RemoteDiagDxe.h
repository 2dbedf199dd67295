// RemoteDiagDxe: the remote hardware-diagnostics service.
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI RemoteDiagDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
