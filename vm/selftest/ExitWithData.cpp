// A checker application that gives up: it leaves through Exit with a status
// and exit data, as a checker explains a failure to the boot application.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI ExitWithDataEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Exit data is pool the caller of StartImage frees.
  static constexpr CHAR16 kReason[] = u"checker gave up on purpose";
  CHAR16 *ExitData = static_cast<CHAR16 *>(AllocateCopyPool(sizeof kReason, kReason));
  if (ExitData == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gBS->Exit(ImageHandle, EFI_ABORTED, sizeof kReason, ExitData);
  // Exit does not return for a started image.
  FreePool(ExitData);
  return EFI_ABORTED;
}
