// The platform's boot steps (PlatformBootSteps.h).
#include "PlatformBootSteps.h"

#include "FvLoader.h"
#include "PlatformFiles.h"

#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <MainIfr.h>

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

// --- Questions held back -------------------------------------------------------------------

namespace {

// The most handlers one question has on this platform, by far.
constexpr UINTN kMaxHandlers = 8;

template <typename T> T *Located(const EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(Guid, nullptr, &Interface)) ? nullptr : static_cast<T *>(Interface);
}

// SetupPagesDxe's first Callback: it registers the driver's handlers.
EFI_STATUS LetSetupPagesRegister() {
  const auto *Lookup = Located<SETUP_HII_HANDLE_PROTOCOL>(&gSetupHiiHandleProtocolGuid);
  if (Lookup == nullptr || Lookup->GetHiiHandle == nullptr || EFI_ERROR(HiiLocateProtocols())) {
    return EFI_NOT_FOUND;
  }
  const EFI_HII_HANDLE Main = Lookup->GetHiiHandle(&MainFormsetGuid);
  EFI_HANDLE Driver = nullptr;
  if (Main == nullptr || EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, Main, &Driver))) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, reinterpret_cast<VOID **>(&Access));
  if (EFI_ERROR(Status) || Access == nullptr || Access->Callback == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_IFR_TYPE_VALUE Value = {};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  return Access->Callback(Access, EFI_BROWSER_ACTION_FORM_CLOSE, 0, EFI_IFR_TYPE_ACTION, &Value, &Request);
}

} // namespace

EFI_STATUS PlatformHoldBackQuestions(const EFI_QUESTION_ID *Ids, UINTN Count) {
  EFI_STATUS Status = LetSetupPagesRegister();
  auto *Registry = Located<SETUP_QUESTION_REGISTRY_PROTOCOL>(&gSetupQuestionRegistryProtocolGuid);
  if (EFI_ERROR(Status) || Registry == nullptr || Registry->Lookup == nullptr || Registry->Unregister == nullptr) {
    VmBootPrintLine(u"PLATFORM: no questions held back (%r)", EFI_ERROR(Status) ? Status : EFI_NOT_FOUND);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    SETUP_QUESTION_HANDLER Handlers[kMaxHandlers] = {};
    UINTN Found = 0;
    for (EFI_STATUS More = EFI_VOLUME_FULL; More == EFI_VOLUME_FULL && Found < kMaxHandlers;) {
      More = Registry->Lookup(Ids[Index], &Handlers[Found]);
      if (More == EFI_SUCCESS || More == EFI_VOLUME_FULL) {
        Found++;
      }
    }
    for (UINTN Handler = 0; Handler < Found; Handler++) {
      Status = Registry->Unregister(Ids[Index], Handlers[Handler]);
      if (EFI_ERROR(Status)) {
        VmBootPrintLine(u"PLATFORM: question 0x%04x: a handler stays (%r)", Ids[Index], Status);
        return Status;
      }
    }
    VmBootPrintLine(u"PLATFORM: held back question 0x%04x (%u handlers)", Ids[Index], UINT32(Found));
  }
  return EFI_SUCCESS;
}

EFI_STATUS PlatformHoldBackRestarts(const VM_BOOT_CONTEXT *Context) {
  return PlatformHoldBackQuestions(PLATFORM_RESTARTING_QUESTIONS, ARRAY_SIZE(PLATFORM_RESTARTING_QUESTIONS));
}
