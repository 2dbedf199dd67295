// The stored settings record, as the due decision and the run read it.
#include "settings/RemoteDiagSettings.h"

#include <Guid/SetupVariables.h>
#include <Library/UefiLib.h>

namespace RemoteDiag {

EFI_STATUS ReadStoredSettings(SecretPoolPtr<REMOTE_DIAG_SETTINGS> *Settings) {
  if (Settings == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  const EFI_STATUS Status = GetVariable2(SETTINGS_VARIABLE_NAME, &gSetupVariableGuid, &Data, &Size);
  Settings->Reset(Data, Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A record cut short is not trusted for any field.
  if (!*Settings || Size < sizeof(REMOTE_DIAG_SETTINGS)) {
    Settings->Reset();
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
