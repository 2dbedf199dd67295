#include "RamDiskImageDxe.h"

EFI_STATUS EFIAPI RamDiskImageDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return EFI_UNSUPPORTED;
}
