// The running image's handle and tables, set once at entry.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// Constant-initialised: no global constructor runs in an image.
constinit EFI_HANDLE gImageHandle = nullptr;
constinit EFI_SYSTEM_TABLE *gST = nullptr;
constinit EFI_BOOT_SERVICES *gBS = nullptr;
constinit EFI_RUNTIME_SERVICES *gRT = nullptr;

// Each pointer is tested before its header is read, and short-circuit evaluation keeps that order.
// One null table or wrong signature rejects the whole set.
BOOLEAN IsSystemTableValid(const EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable == nullptr || SystemTable->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) {
    return FALSE;
  }
  if (SystemTable->BootServices == nullptr ||
      SystemTable->BootServices->Hdr.Signature != EFI_BOOT_SERVICES_SIGNATURE) {
    return FALSE;
  }
  if (SystemTable->RuntimeServices == nullptr ||
      SystemTable->RuntimeServices->Hdr.Signature != EFI_RUNTIME_SERVICES_SIGNATURE) {
    return FALSE;
  }
  return TRUE;
}

EFI_STATUS LibraryInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Validation comes before the first assignment, so a rejected call leaves all four globals as
  // they were. Until a call succeeds gBS stays null, which the allocation functions check for.
  if (ImageHandle == nullptr || !IsSystemTableValid(SystemTable)) {
    return EFI_INVALID_PARAMETER;
  }
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  return EFI_SUCCESS;
}
