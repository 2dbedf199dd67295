// The actions that hand over to other firmware: the System Diagnostics
// application, started from the firmware volume this driver was loaded
// from, and the firmware update from local media.
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupFirmwareFiles.h>
#include <Library/DevicePathLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/LocalMediaUpdate.h>

#include <MainIfr.h>

namespace SetupPages {

namespace {

// The application file of the volume that holds this driver, loaded and
// started; whatever happens stays here.
VOID StartDiagnosticsApplication() {
  EFI_BOOT_SERVICES *Bs = gModule.BootServices;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(Bs->HandleProtocol(gModule.ImageHandle, &gEfiLoadedImageProtocolGuid,
                                   reinterpret_cast<VOID **>(&Loaded))) ||
      Loaded == nullptr) {
    return;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FirmwareFileDevicePath(Loaded->DeviceHandle, &gDiagnosticsAppFileGuid));
  if (!Path) {
    return;
  }
  EFI_HANDLE Image = nullptr;
  const EFI_STATUS Status = Bs->LoadImage(TRUE, gModule.ImageHandle, Path.Get(), nullptr, 0, &Image);
  if (Status == EFI_SECURITY_VIOLATION) {
    // Loaded but refused by the platform's verification: it must not run,
    // and its handle goes again.
    Bs->UnloadImage(Image);
    return;
  }
  if (!EFI_ERROR(Status)) {
    Bs->StartImage(Image, nullptr, nullptr);
  }
}

} // namespace

EFI_STATUS EFIAPI OnSystemDiagnostics(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionSystemDiagnostics)) {
    return EFI_INVALID_PARAMETER;
  }
  StartDiagnosticsApplication();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnLocalMediaUpdate(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionLocalMediaUpdate)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = nullptr;
  const EFI_STATUS Status = LocateInterface(&gLocalMediaUpdateProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Update = static_cast<const LOCAL_MEDIA_UPDATE_PROTOCOL *>(Interface);
  return Update->Start == nullptr ? EFI_NOT_FOUND : Update->Start();
}

} // namespace SetupPages
