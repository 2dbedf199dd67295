#include "run/pipeline/RunPcds.h"

#include "entry/RemoteDiagModule.h"

#include <Guid/RemoteDiagPcds.h>
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>

namespace RemoteDiag {

namespace {

template <typename T> T *Locate(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gModule.BootServices->LocateProtocol(&Guid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<T *>(Interface);
}

} // namespace

BOOLEAN GetRunActivePcd() {
  EFI_PCD_PROTOCOL *Pcd = Locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
  return Pcd != nullptr && Pcd->GetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN);
}

EFI_STATUS SetRunActivePcd(BOOLEAN Value) {
  EFI_PCD_PROTOCOL *Pcd = Locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
  return Pcd == nullptr ? EFI_NOT_FOUND
                        : Pcd->SetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, Value);
}

EFI_STATUS SetUploadActivePcd(BOOLEAN Value) {
  PCD_PROTOCOL *Pcd = Locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->SetBool(UPLOAD_ACTIVE_PCD_TOKEN, Value);
}

} // namespace RemoteDiag
