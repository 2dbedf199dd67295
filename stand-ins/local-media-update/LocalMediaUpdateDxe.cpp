#include "LocalMediaUpdateDxe.h"

#include <StandInCallLog.h>

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

constinit EFI_STATUS gAnswer = EFI_SUCCESS;

EFI_STATUS EFIAPI Start() {
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = 1;
  AppendStandInCall(LOCAL_MEDIA_UPDATE_LOG_NAME, Record);
  return gAnswer;
}

constinit LOCAL_MEDIA_UPDATE_PROTOCOL gInterface = {Start};

} // namespace

VOID LocalMediaUpdateDxeSetAnswer(EFI_STATUS Status) {
  gAnswer = Status;
}

EFI_STATUS EFIAPI LocalMediaUpdateDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gLocalMediaUpdateProtocolGuid, &gInterface, nullptr);
}
