// Entry point of SetupPagesDxe.
#include "SetupPagesDxe.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI SetupPagesDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_SUCCESS;
}
