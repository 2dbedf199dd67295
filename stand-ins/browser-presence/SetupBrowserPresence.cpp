#include "SetupBrowserPresence.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

// Only the presence counts; the interface is a non-NULL marker.
constinit UINT8 gMarker = 0;

} // namespace

EFI_STATUS SetupBrowserPresenceBegin(EFI_HANDLE *Handle) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Handle = nullptr;
  return InstallSoleProtocolInterface(&gSetupBrowserPresenceProtocolGuid, &gMarker, Handle);
}

EFI_STATUS SetupBrowserPresenceEnd(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return EFI_SUCCESS;
  }
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  return gBS->UninstallProtocolInterface(Handle, &gSetupBrowserPresenceProtocolGuid, &gMarker);
}
