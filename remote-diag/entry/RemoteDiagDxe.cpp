// Entry point of RemoteDiagDxe.
#include "RemoteDiagDxe.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI RemoteDiagDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_SUCCESS;
}
