#include <Library/NetworkLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ManagedNetwork.h>

namespace {

EFI_SERVICE_BINDING_PROTOCOL *OpenServiceBinding(EFI_HANDLE Agent, EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  const EFI_STATUS Status = gBS->OpenProtocol(Handle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                              &Interface, Agent, Handle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return EFI_ERROR(Status) ? nullptr : static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(Interface);
}

} // namespace

EFI_STATUS GetNetworkLinkState(EFI_HANDLE Agent, EFI_HANDLE Handle, NETWORK_LINK_STATE *Link) {
  if (gBS == nullptr || Link == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = OpenServiceBinding(Agent, Handle);
  if (Binding == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_HANDLE Child = nullptr;
  EFI_STATUS Status = Binding->CreateChild(Binding, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Child, &gEfiManagedNetworkProtocolGuid, &Interface);
  if (!EFI_ERROR(Status) && Interface == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    auto *Managed = static_cast<EFI_MANAGED_NETWORK_PROTOCOL *>(Interface);
    EFI_SIMPLE_NETWORK_MODE Mode;
    ZeroMem(&Mode, sizeof Mode);
    Status = Managed->GetModeData(Managed, nullptr, &Mode);
    if (Status == EFI_SUCCESS || Status == EFI_NOT_STARTED) {
      Link->DetectionSupported = Mode.MediaPresentSupported;
      Link->Present = Mode.MediaPresent;
      Status = EFI_SUCCESS;
    }
  }
  // The binding is opened again for the child's removal.
  if (EFI_SERVICE_BINDING_PROTOCOL *Again = OpenServiceBinding(Agent, Handle)) {
    Again->DestroyChild(Again, Child);
  }
  return Status;
}

BOOLEAN IsWirelessInterface(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return FALSE;
  }
  const auto *Node = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface);
  // A malformed path names no medium (and is not walked).
  if (!IsDevicePathValid(Node, 0)) {
    return FALSE;
  }
  for (; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_WIFI_DP) {
      return TRUE;
    }
  }
  return FALSE;
}
