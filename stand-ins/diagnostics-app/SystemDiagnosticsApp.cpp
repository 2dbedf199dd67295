#include "SystemDiagnosticsApp.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI SystemDiagnosticsAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(SYSTEM_DIAGNOSTICS_RAN_TEXT));
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"\r\n"));
  return EFI_SUCCESS;
}
