// The platform's boot steps (PlatformBootSteps.h).
#include "PlatformBootSteps.h"

#include "FvLoader.h"
#include "PlatformFiles.h"

#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

namespace {

constexpr const CHAR16 *kVolumeFile = u"\\Platform.fv";
constexpr const CHAR16 *kModeFile = u"\\platform-mode.txt";
constexpr UINTN kModeChars = 32;

constinit EFI_HANDLE gVolume = nullptr;
constinit CHAR16 gMode[kModeChars] = {};

} // namespace

EFI_HANDLE PlatformVolumeHandle() {
  return gVolume;
}

BOOLEAN PlatformInteractive() {
  return gMode[0] == 0;
}

// The first word of the mode file (ASCII), if there is one.
EFI_STATUS PlatformReadMode(const VM_BOOT_CONTEXT *Context) {
  VOID *Text = nullptr;
  UINTN Size = 0;
  const EFI_STATUS Status = LoadFirmwareVolumeFile(Context->ImageHandle, kModeFile, &Text, &Size);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"PLATFORM: mode: interactive (%s: %r)", kModeFile, Status);
    return EFI_SUCCESS;
  }
  const auto *Ascii = static_cast<const CHAR8 *>(Text);
  UINTN Length = 0;
  while (Length < Size && Length + 1 < kModeChars && Ascii[Length] > ' ' && Ascii[Length] < 0x7F) {
    gMode[Length] = CHAR16(Ascii[Length]);
    Length++;
  }
  gMode[Length] = 0;
  FreeFirmwareVolume(Text, Size);
  VmBootPrintLine(u"PLATFORM: mode: %s", Length == 0 ? u"interactive" : gMode);
  return EFI_SUCCESS;
}

EFI_STATUS PlatformDispatchVolume(const VM_BOOT_CONTEXT *Context) {
  VOID *Volume = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = LoadFirmwareVolumeFile(Context->ImageHandle, kVolumeFile, &Volume, &Size);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"PLATFORM: %s: %r", kVolumeFile, Status);
    return Status;
  }
  Status = DispatchFirmwareVolume(Volume, Size, &gVolume);
  if (FirmwareVolumeStillOurs(Status)) {
    FreeFirmwareVolume(Volume, Size);
  }
  VmBootPrintLine(u"PLATFORM: volume of %u bytes dispatched: %r", UINT32(Size), Status);
  return Status;
}

// Every driver of the volume runs from it: one loaded image of its file, on
// the volume's handle, with the firmware-file path. (The dispatcher unloads
// a driver whose entry failed, and reports no failure itself.) Files started
// on demand have no image yet.
EFI_STATUS PlatformCheckDrivers(const VM_BOOT_CONTEXT *Context) {
  if (gVolume == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (const PLATFORM_FILE &File : PLATFORM_FILES) {
    FV_FILE_IMAGES Images = {};
    const EFI_STATUS Status = FindImagesOfFile(gVolume, &File.Guid, &Images);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    const BOOLEAN Driver = File.Kind == PLATFORM_FILE_DRIVER;
    const BOOLEAN Sound = Driver ? Images.Count == 1 && Images.OnVolume && Images.OneNode : Images.Count == 0;
    VmBootPrintLine(u"PLATFORM: %s: %s", File.Name,
                    !Sound  ? (Driver ? u"NOT running from the volume" : u"started unasked")
                    : Driver ? u"running from the volume"
                             : u"waits to be started on demand");
    if (!Sound) {
      Result = EFI_NOT_STARTED;
    }
  }
  return Result;
}

EFI_STATUS PlatformStartFrontPage(const VM_BOOT_CONTEXT *Context) {
  if (gVolume == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = FirmwareFileDevicePath(gVolume, &PLATFORM_FRONT_PAGE_FILE_GUID);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, Context->ImageHandle, Path, nullptr, 0, &Image);
  FreePool(Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    gBS->UnloadImage(Image);
    return Status;
  }
  if (gMode[0] != 0) {
    Loaded->LoadOptions = gMode;
    Loaded->LoadOptionsSize = UINT32(StrSize(gMode));
  }
  return gBS->StartImage(Image, nullptr, nullptr);
}
