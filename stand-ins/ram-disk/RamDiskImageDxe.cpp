#include "RamDiskImageDxe.h"
#include "RamDiskVolume.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

namespace {

constexpr UINT64 MIB = 1024ull * 1024;

EFI_STATUS EFIAPI RamDiskUnload(EFI_HANDLE ImageHandle) {
  return RamDiskDestroyVolume(ImageHandle);
}

} // namespace

EFI_STATUS RamDiskSizeFromOptions(const VOID *Options, UINT32 OptionsSize, UINT64 *Bytes) {
  if (Options == nullptr || OptionsSize == 0) {
    *Bytes = RAM_DISK_DEFAULT_MIB * MIB;
    return EFI_SUCCESS;
  }
  const auto *Text = static_cast<const CHAR16 *>(Options);
  const UINTN Count = OptionsSize / sizeof(CHAR16);
  UINTN Index = 0;
  while (Index < Count && Text[Index] == u' ') {
    ++Index;
  }
  UINT64 Mib = 0;
  UINTN Digits = 0;
  for (; Index < Count && Text[Index] >= u'0' && Text[Index] <= u'9'; ++Index, ++Digits) {
    Mib = Mib * 10 + UINT64(Text[Index] - u'0');
    if (Mib > RAM_DISK_LARGEST_MIB) {
      return EFI_INVALID_PARAMETER;
    }
  }
  while (Index < Count && Text[Index] == u' ') {
    ++Index;
  }
  // Only the terminator may follow.
  if (Digits == 0 || (Index < Count && Text[Index] != u'\0') || Mib < RAM_DISK_SMALLEST_MIB) {
    return EFI_INVALID_PARAMETER;
  }
  *Bytes = Mib * MIB;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RamDiskImageDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  UINT64 Bytes = 0;
  Status = RamDiskSizeFromOptions(Loaded->LoadOptions, Loaded->LoadOptionsSize, &Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = RamDiskCreateVolume(ImageHandle, Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Loaded->Unload = RamDiskUnload;
  return EFI_SUCCESS;
}
