// The upload password editor: a masked entry through
// SetupPasswordDialogProtocol. The password is never shown; the dialog only
// says whether one is configured. The entry handed back by the service and
// the stack copy of the record are zeroed before they go.
#include "settings/SettingsEditors.h"

#include "dialogs/DialogWrappers.h"
#include "entry/RemoteDiagModule.h"

#include <Library/BaseLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupPasswordDialog.h>

#include <RemoteDiagStringIds.h>

namespace RemoteDiag {

namespace {

constexpr UINTN PASSWORD_FIELD = offsetof(REMOTE_DIAG_SETTINGS, UploadPassword);
constexpr UINT8 PASSWORD_LINE_COUNT = 3;

const SETUP_PASSWORD_DIALOG_PROTOCOL *LocatePasswordDialog(EFI_STATUS *Status) {
  VOID *Interface = nullptr;
  *Status = gBS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(*Status)) {
    return nullptr;
  }
  const auto *Dialog = static_cast<const SETUP_PASSWORD_DIALOG_PROTOCOL *>(Interface);
  if (Dialog == nullptr || Dialog->PromptPassword == nullptr) {
    *Status = EFI_NOT_FOUND;
    return nullptr;
  }
  return Dialog;
}

} // namespace

// A masked entry replaces the password; an empty one offers to clear a
// configured one. The prompt's failure (Escape included) is returned with
// nothing stored, as is EFI_BAD_BUFFER_SIZE for an entry longer than the
// prompt was asked for; a browser that does not take the new record gives
// EFI_NOT_FOUND.
EFI_STATUS EFIAPI OnPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_PASSWORD)) {
    return EFI_INVALID_PARAMETER;
  }
  REMOTE_DIAG_SETTINGS Settings;
  ScopedWipe Wipe(&Settings, sizeof Settings);
  if (!GetBrowserSettings(&Settings)) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status;
  const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog = LocatePasswordDialog(&Status);
  if (Dialog == nullptr) {
    return Status;
  }

  const BOOLEAN Configured = SettingStringIsEmpty(&Settings, PASSWORD_FIELD) ? FALSE : TRUE;
  PoolPtr<CHAR16> Title(GetDriverString(STR_RD_PASSWORD_TITLE));
  PoolPtr<CHAR16> State(GetDriverString(Configured ? STR_RD_PASSWORD_CONFIGURED : STR_RD_NO_PASSWORD));
  PoolPtr<CHAR16> Prompt(GetDriverString(STR_RD_PASSWORD_PROMPT));
  PoolPtr<CHAR16> Hint(GetDriverString(STR_RD_PRESS_ESC_TO_CANCEL));
  CHAR16 *Lines[PASSWORD_LINE_COUNT] = {State.Get(), Prompt.Get(), Hint.Get()};

  UINT16 Length = 0;
  CHAR16 *Entry = nullptr;
  Status = Dialog->PromptPassword(Title.Get(), PASSWORD_LINE_COUNT, Lines, TRUE, PASSWORD_MAX_CHARS, &Length,
                                  &Entry);
  // The text holds at most the Length characters the service reports, and
  // its buffer need hold no terminator after them: it is read, and zeroed
  // before it is freed on every way out (also when the service failed but
  // handed a text back all the same), within those characters and the
  // terminator when one comes before their end.
  const UINTN Held = Entry == nullptr ? 0 : StrnLenS(Entry, Length);
  SecretPoolPtr<CHAR16> Text(Entry, (Held < Length ? Held + 1 : Held) * sizeof(CHAR16));
  if (Status != EFI_SUCCESS) {
    return Status;
  }

  UINTN Kept = 0;
  if (Length == 0) {
    if (!Configured || !ConfirmClearSetting(STR_RD_CLEAR_PASSWORD_TITLE, STR_RD_CLEAR_PASSWORD_QUESTION)) {
      return EFI_SUCCESS;
    }
  } else {
    // More than the service was asked for does not fit the field.
    Kept = Held;
    if (Length > PASSWORD_MAX_CHARS) {
      return EFI_BAD_BUFFER_SIZE;
    }
  }
  WriteSettingString(&Settings, PASSWORD_FIELD, Text.Get(), Kept);
  return SetBrowserSettings(&Settings);
}

} // namespace RemoteDiag
