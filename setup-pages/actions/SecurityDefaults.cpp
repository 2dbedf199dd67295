// "Restore Security Settings to Factory Defaults" behind the administrator's
// credentials, the credential check with its sounds, and the two variables
// it reads (SmcInProgress, ZY_AudioAlert).
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/AudioAlert.h>

#include <SecurityIfr.h>
#include <SetupPagesStringIds.h>

namespace SetupPages {

namespace {

// Held once obtained, for the driver's life.
constinit const AUDIO_ALERT_PROTOCOL *gAudioAlert = nullptr;
constinit UINT8 gAudioAlertSetting[2] = {};
constinit BOOLEAN gAudioAlertSettingHeld = FALSE;

// The sound of a credential check, when the service is there and both bytes
// of ZY_AudioAlert are set.
VOID PlayCredentialSound(BOOLEAN Success) {
  BOOLEAN Enabled = FALSE;
  if (EFI_ERROR(EnsureAudioAlert(&Enabled)) || !Enabled) {
    return;
  }
  const AUDIO_ALERT_PLAY Play = Success ? gAudioAlert->PlaySuccess : gAudioAlert->PlayFailure;
  if (Play != nullptr) {
    Play();
  }
}

// The check itself; *Cause the status that refused it.
BOOLEAN VerifyAdmin(PasswordEntry &Password, EFI_STATUS *Cause) {
  VOID *Dialog = nullptr;
  VOID *StoreInterface = nullptr;
  EFI_STATUS Status = LocateInterface(&gPasswordStoreProtocolGuid, &StoreInterface);
  const auto *Store = static_cast<const PASSWORD_STORE_PROTOCOL *>(StoreInterface);
  if (!EFI_ERROR(Status)) {
    Status = LocateInterface(&gSetupPasswordDialogProtocolGuid, &Dialog);
  }
  if (EFI_ERROR(Status)) {
    *Cause = Status;
    return FALSE;
  }
  UINT8 Record[PASSWORD_RECORD_SIZE];
  UINT64 Present = 0;
  if (QueryStoredPassword(Store, PASSWORD_NAME_LOCAL_USER, Record, &Present) == EFI_SUCCESS) {
    *Cause = AuthenticateLocalUser();
    return !EFI_ERROR(*Cause);
  }
  Status = QueryStoredPassword(Store, PASSWORD_NAME_ADMIN, Record, &Present);
  if (EFI_ERROR(Status) || Present != 1) {
    return TRUE; // no administrator password to check
  }
  // The prompt's texts in the platform language only.
  PoolPtr<CHAR16> Title(HiiGetString(gModule.SetupStringsHiiHandle, STR_ADMIN_PASSWORD_TITLE, nullptr));
  PoolPtr<CHAR16> Line(HiiGetString(gModule.SetupStringsHiiHandle, STR_ENTER_ADMIN_PASSWORD, nullptr));
  *Cause = PromptPasswordEntry(static_cast<const SETUP_PASSWORD_DIALOG_PROTOCOL *>(Dialog), Title.Get(),
                               Line.Get(), Password);
  if (EFI_ERROR(*Cause)) {
    return FALSE;
  }
  const BOOLEAN Match =
      Store->VerifyPassword != nullptr && Store->VerifyPassword(PasswordRecordKey(Record), PASSWORD_MODE_SETUP, 0,
                                                                Password.Text(), Password.ByteLength());
  PlayCredentialSound(Match);
  *Cause = Match ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
  return Match;
}

} // namespace

EFI_STATUS ReadSmcInProgress(UINT8 *Value) {
  UINT8 Byte = 0;
  UINTN Size = sizeof Byte;
  const EFI_STATUS Status =
      gModule.RuntimeServices->GetVariable(u"SmcInProgress", &gSetupVariableGuid, nullptr, &Size, &Byte);
  if (Status == EFI_NOT_FOUND) {
    *Value = 0;
  } else if (Status == EFI_SUCCESS) {
    *Value = Byte;
  }
  return Status;
}

EFI_STATUS EnsureAudioAlert(BOOLEAN *Enabled) {
  if (gAudioAlert == nullptr) {
    VOID *Interface = nullptr;
    const EFI_STATUS Status = LocateInterface(&gAudioAlertProtocolGuid, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    gAudioAlert = static_cast<const AUDIO_ALERT_PROTOCOL *>(Interface);
  }
  if (!gAudioAlertSettingHeld) {
    UINTN Size = sizeof gAudioAlertSetting;
    const EFI_STATUS Status = gModule.RuntimeServices->GetVariable(u"ZY_AudioAlert", &gSetupVariableGuid, nullptr,
                                                                   &Size, gAudioAlertSetting);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    gAudioAlertSettingHeld = TRUE;
  }
  if (Enabled != nullptr) {
    *Enabled = gAudioAlertSetting[0] != 0 && gAudioAlertSetting[1] != 0;
  }
  return EFI_SUCCESS;
}

BOOLEAN CheckAdminCredential(PasswordEntry &Password) {
  Password.Clear();
  UINT8 Smc = 0;
  if (ReadSmcInProgress(&Smc) == EFI_SUCCESS && Smc != 0) {
    return TRUE;
  }
  EFI_STATUS Cause = EFI_SUCCESS;
  const BOOLEAN Allowed = VerifyAdmin(Password, &Cause);
  if (!Allowed && Cause != EFI_ABORTED) {
    const EFI_STRING_ID Line = STR_INVALID_CREDENTIALS;
    ShowSetupMessage(STR_ADMIN_CREDENTIALS_TITLE, 0, 0, STR_OK, 1, &Line);
  }
  return Allowed;
}

BOOLEAN RestoreSecurityDefaultsFlow() {
  PasswordEntry Password;
  if (!CheckAdminCredential(Password)) {
    return FALSE;
  }
  RefreshSecurityOptions(0);
  const SETUP_DEFAULTS_PROTOCOL *Defaults = LocateSetupDefaults();
  if (Defaults == nullptr || Defaults->RestoreSecurityDefaults == nullptr) {
    return FALSE;
  }
  DEFAULTS_REQUEST *Request = FillDefaultsRequest(SetupDefaultsCallerRestoreSecurity, Password.Text());
  const EFI_STATUS Status = Defaults->RestoreSecurityDefaults(Request);
  // The request outlives the password: it keeps no pointer to it.
  FillDefaultsRequest(SetupDefaultsCallerRestoreSecurity, nullptr);
  return Status == EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnRestoreSecurityDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, SecurityQuestionRestoreSecurityDefaults) &&
      !SetupQuestionIs(Context, SecurityQuestionRestoreSecurityDefaultsYes)) {
    return EFI_INVALID_PARAMETER;
  }
  return RestoreSecurityDefaultsFlow() ? ColdReset() : EFI_SUCCESS;
}

} // namespace SetupPages
