// SystemInfoReadyProtocol as a small driver of ours.
#include "SystemInfoReadyDxe.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

// Only the installation counts; the interface is a non-NULL marker.
constinit UINT8 gMarker = 0;

} // namespace

EFI_STATUS EFIAPI SystemInfoReadyDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gSystemInfoReadyProtocolGuid, &gMarker, nullptr);
}
