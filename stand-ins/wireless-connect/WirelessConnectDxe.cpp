#include "WirelessConnectDxe.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/NetworkLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/ManagedNetwork.h>

namespace {

constinit EFI_HANDLE gImage = nullptr;

EFI_STATUS EFIAPI Connect(VOID *Scratch, BOOLEAN AllowDialog) {
  (void)Scratch;
  (void)AllowDialog;
  UINTN Count = 0;
  EFI_HANDLE *Raw = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr,
                                        &Count, &Raw))) {
    return EFI_NOT_FOUND;
  }
  PoolPtr<EFI_HANDLE> Handles(Raw);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (!IsWirelessInterface(Handles[Index])) {
      continue;
    }
    gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
    NETWORK_LINK_STATE Link = {};
    const EFI_STATUS Status = GetNetworkLinkState(gImage, Handles[Index], &Link);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    return Link.Present ? EFI_SUCCESS : EFI_NOT_READY;
  }
  return EFI_NOT_FOUND;
}

constinit WIRELESS_CONNECT_PROTOCOL gWirelessConnect = {Connect};

} // namespace

EFI_STATUS EFIAPI WirelessConnectDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gImage = ImageHandle;
  return InstallSoleProtocolInterface(&gWirelessConnectProtocolGuid, &gWirelessConnect, nullptr);
}
