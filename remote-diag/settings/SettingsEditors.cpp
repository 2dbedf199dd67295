// The editors of the custom download URL, the upload URL and the upload user
// name, and the text-entry step and record access they share with the
// password editor. Each editor works on a stack copy of the whole record
// (which holds the password) and zeroes it on every way out.
#include "settings/SettingsEditors.h"

#include "dialogs/DialogWrappers.h"
#include "entry/RemoteDiagModule.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

#include <RemoteDiagStringIds.h>

namespace RemoteDiag {

static_assert(SETTINGS_ENTRY_BUFFER_SIZE == INPUT_BUFFER_CHARS * sizeof(CHAR16),
              "the entry buffer is the text entry's buffer");

namespace {

// The longest text a string field keeps.
constexpr UINTN SETTING_MAX_CHARS = SETTINGS_STRING_CHARS - 1;

// One text editor: its question, the field it edits and its texts.
struct TEXT_EDITOR {
  EFI_QUESTION_ID QuestionId;
  UINTN FieldOffset;
  EFI_STRING_ID TitleId;
  EFI_STRING_ID CurrentLabelId;
  EFI_STRING_ID NoneLabelId;
  EFI_STRING_ID PromptId;
};

constexpr TEXT_EDITOR DownloadUrlEditor = {QUESTION_CUSTOM_DOWNLOAD_ADDRESS,
                                           offsetof(REMOTE_DIAG_SETTINGS, CustomDownloadUrl),
                                           STR_RD_DOWNLOAD_URL_TITLE,
                                           STR_RD_CURRENT_DOWNLOAD_URL,
                                           STR_RD_NO_DOWNLOAD_URL,
                                           STR_RD_DOWNLOAD_URL_PROMPT};
constexpr TEXT_EDITOR UploadUrlEditor = {QUESTION_CUSTOM_UPLOAD_ADDRESS,
                                         offsetof(REMOTE_DIAG_SETTINGS, UploadUrl),
                                         STR_RD_UPLOAD_URL_TITLE,
                                         STR_RD_CURRENT_UPLOAD_URL,
                                         STR_RD_NO_UPLOAD_URL,
                                         STR_RD_UPLOAD_URL_PROMPT};
constexpr TEXT_EDITOR UsernameEditor = {QUESTION_USERNAME,
                                        offsetof(REMOTE_DIAG_SETTINGS, UploadUsername),
                                        STR_RD_USERNAME_TITLE,
                                        STR_RD_CURRENT_USERNAME,
                                        STR_RD_NO_USERNAME,
                                        STR_RD_USERNAME_PROMPT};

UINT8 *FieldOf(REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset) {
  return reinterpret_cast<UINT8 *>(Settings) + FieldOffset;
}
const UINT8 *FieldOf(const REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset) {
  return reinterpret_cast<const UINT8 *>(Settings) + FieldOffset;
}

// The steps the three text editors share: the context check, the entry
// buffer (into *Entered), the browser's copy (into *Settings) and the text
// entry over the field's current value; *Length is the entry's length. The
// status of the first step that does not succeed.
EFI_STATUS EnterText(const TEXT_EDITOR *Editor, const SETUP_QUESTION_CONTEXT *Context,
                     REMOTE_DIAG_SETTINGS *Settings, PoolPtr<CHAR16> *Entered, UINTN *Length) {
  if (!SetupQuestionIs(Context, Editor->QuestionId)) {
    return EFI_INVALID_PARAMETER;
  }
  Entered->Reset(AllocateZeroPool(SETTINGS_ENTRY_BUFFER_SIZE));
  if (!*Entered) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!GetBrowserSettings(Settings)) {
    return EFI_NOT_FOUND;
  }
  CHAR16 Current[SETTINGS_STRING_CHARS];
  ReadSettingString(Settings, Editor->FieldOffset, Current);
  UINT16 EnteredSize = 0;
  const EFI_STATUS Status = EditSettingString(Editor->TitleId, Current, Editor->CurrentLabelId,
                                              Editor->NoneLabelId, Editor->PromptId, Entered->Get(), &EnteredSize);
  *Length = StrnLenS(Entered->Get(), SETTING_MAX_CHARS);
  return Status;
}

// 1 when the URL (Length characters, taken as ASCII by the low byte of
// each) begins with "smtp://" or "smtps://", exactly; 0 otherwise, and 0
// when its ASCII copy cannot be made.
UINT8 UrlIsSmtp(const CHAR16 *Url, UINTN Length) {
  PoolPtr<CHAR8> Ascii(AllocatePool(Length + 1));
  if (!Ascii) {
    return 0;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    Ascii[Index] = static_cast<CHAR8>(Url[Index] & 0xFF);
  }
  Ascii[Length] = '\0';
  constexpr CHAR8 Smtp[] = "smtp://";
  constexpr CHAR8 Smtps[] = "smtps://";
  const BOOLEAN IsSmtp = AsciiStrnCmp(Ascii.Get(), Smtp, sizeof(Smtp) - 1) == 0 ||
                         AsciiStrnCmp(Ascii.Get(), Smtps, sizeof(Smtps) - 1) == 0;
  return IsSmtp ? 1 : 0;
}

// The two URL editors: an empty entry changes nothing (a URL is replaced,
// never cleared here); a browser that does not take the new record gives
// EFI_NOT_FOUND.
EFI_STATUS EditUrl(const TEXT_EDITOR *Editor, const SETUP_QUESTION_CONTEXT *Context) {
  REMOTE_DIAG_SETTINGS Settings;
  ScopedWipe Wipe(&Settings, sizeof Settings);
  PoolPtr<CHAR16> Entered;
  UINTN Length = 0;
  const EFI_STATUS Status = EnterText(Editor, Context, &Settings, &Entered, &Length);
  if (Status != EFI_SUCCESS || Length == 0) {
    return Status;
  }
  WriteSettingString(&Settings, Editor->FieldOffset, Entered.Get(), Length);
  if (Editor->QuestionId == QUESTION_CUSTOM_UPLOAD_ADDRESS) {
    Settings.UploadUrlIsSmtp = UrlIsSmtp(Entered.Get(), Length);
  }
  return SetBrowserSettings(&Settings);
}

} // namespace

EFI_STATUS EditSettingString(UINT16 TitleId, CHAR16 *Current, UINT16 CurrentLabelId, UINT16 NoneLabelId,
                             UINT16 PromptId, CHAR16 *Entered, UINT16 *EnteredSize) {
  PoolPtr<CHAR16> Title(GetDriverString(TitleId));
  PoolPtr<CHAR16> First;
  PoolPtr<CHAR16> Second;
  const UINTN CurrentLength = StrnLenS(Current, SETTING_MAX_CHARS);
  if (CurrentLength != 0) {
    // The label and the value run on in one line.
    PoolPtr<CHAR16> Label(GetDriverString(CurrentLabelId));
    const UINTN LabelLength = StrLen(Label.Get());
    First.Reset(AllocateZeroPool((LabelLength + CurrentLength + 1) * sizeof(CHAR16)));
    if (!First) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(First.Get(), Label.Get(), LabelLength * sizeof(CHAR16));
    CopyMem(First.Get() + LabelLength, Current, CurrentLength * sizeof(CHAR16));
    Second.Reset(GetDriverString(STR_RD_EMPTY));
  } else {
    First.Reset(GetDriverString(STR_RD_EMPTY));
    Second.Reset(GetDriverString(NoneLabelId));
  }
  PoolPtr<CHAR16> Prompt(GetDriverString(PromptId));
  // The cancel hint only in the platform's own language.
  PoolPtr<CHAR16> Hint(GetDriverStringInPlatformLanguage(STR_RD_PRESS_ESC_TO_CANCEL));
  CHAR16 *Lines[4] = {First.Get(), Second.Get(), Prompt.Get(), Hint.Get()};
  return ShowInputDialog(Title.Get(), Lines, Entered, EnteredSize);
}

BOOLEAN GetBrowserSettings(REMOTE_DIAG_SETTINGS *Settings) {
  // Bytes the browser does not fill must not be left from the stack.
  ZeroMem(Settings, sizeof(*Settings));
  return HiiGetBrowserData(&gSetupVariableGuid, SETTINGS_VARIABLE_NAME, sizeof(*Settings),
                           reinterpret_cast<UINT8 *>(Settings));
}

EFI_STATUS SetBrowserSettings(const REMOTE_DIAG_SETTINGS *Settings) {
  return HiiSetBrowserData(&gSetupVariableGuid, SETTINGS_VARIABLE_NAME, sizeof(*Settings),
                           reinterpret_cast<const UINT8 *>(Settings), nullptr)
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

VOID ReadSettingString(const REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset, CHAR16 *Text) {
  CopyMem(Text, FieldOf(Settings, FieldOffset), SETTINGS_STRING_CHARS * sizeof(CHAR16));
  Text[SETTING_MAX_CHARS] = u'\0';
}

BOOLEAN SettingStringIsEmpty(const REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset) {
  CHAR16 First = 0;
  CopyMem(&First, FieldOf(Settings, FieldOffset), sizeof(First));
  return First == u'\0' ? TRUE : FALSE;
}

VOID WriteSettingString(REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset, const CHAR16 *Text, UINTN Length) {
  UINT8 *Field = FieldOf(Settings, FieldOffset);
  ZeroMem(Field, SETTINGS_STRING_CHARS * sizeof(CHAR16));
  if (Text != nullptr && Length != 0) {
    CopyMem(Field, Text, (Length < SETTING_MAX_CHARS ? Length : SETTING_MAX_CHARS) * sizeof(CHAR16));
  }
}

BOOLEAN ConfirmClearSetting(EFI_STRING_ID TitleId, EFI_STRING_ID QuestionId) {
  PoolPtr<CHAR16> Title(GetDriverString(TitleId));
  PoolPtr<CHAR16> Question(GetDriverString(QuestionId));
  CHAR16 *Lines[1] = {Question.Get()};
  return ConfirmYesNo(Title.Get(), Lines);
}

EFI_STATUS EFIAPI OnCustomDownloadAddress(SETUP_QUESTION_CONTEXT *Context) {
  return EditUrl(&DownloadUrlEditor, Context);
}

EFI_STATUS EFIAPI OnCustomUploadAddress(SETUP_QUESTION_CONTEXT *Context) {
  return EditUrl(&UploadUrlEditor, Context);
}

// An entry replaces the user name; an empty one (Escape too) offers to
// clear a configured one. A browser that does not take the new record
// gives EFI_NOT_FOUND.
EFI_STATUS EFIAPI OnUsername(SETUP_QUESTION_CONTEXT *Context) {
  REMOTE_DIAG_SETTINGS Settings;
  ScopedWipe Wipe(&Settings, sizeof Settings);
  PoolPtr<CHAR16> Entered;
  UINTN Length = 0;
  const EFI_STATUS Status = EnterText(&UsernameEditor, Context, &Settings, &Entered, &Length);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Length == 0 && (SettingStringIsEmpty(&Settings, UsernameEditor.FieldOffset) ||
                      !ConfirmClearSetting(STR_RD_CLEAR_USERNAME_TITLE, STR_RD_CLEAR_USERNAME_QUESTION))) {
    return EFI_SUCCESS;
  }
  WriteSettingString(&Settings, UsernameEditor.FieldOffset, Entered.Get(), Length);
  return SetBrowserSettings(&Settings);
}

} // namespace RemoteDiag
