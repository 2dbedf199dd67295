// RamDiskImageDxe: the driver image of the firmware volume that
// RemoteDiagDxe starts to get a RAM disk for a diagnostics run. Until the
// remote run is built this is a placeholder that makes no RAM disk: its
// entry answers EFI_UNSUPPORTED, so the image is unloaded again at once.
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI RamDiskImageDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
