#include "NetworkPrepareDxe.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/DevicePath.h>

namespace {

constinit UINTN gOutstanding = 0;

EFI_STATUS EFIAPI Prepare() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A controller no driver takes is no failure of the preparation.
  for (UINTN Index = 0; Index < Count; ++Index) {
    gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  FreePool(Handles);
  ++gOutstanding;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Release() {
  if (gOutstanding == 0) {
    return EFI_NOT_READY;
  }
  --gOutstanding;
  return EFI_SUCCESS;
}

constinit NETWORK_PREPARE_PROTOCOL gNetworkPrepare = {Prepare, Release};

} // namespace

UINTN NetworkPrepareOutstanding() {
  return gOutstanding;
}

EFI_STATUS EFIAPI NetworkPrepareDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return InstallSoleProtocolInterface(&gNetworkPrepareProtocolGuid, &gNetworkPrepare, nullptr);
}
