// The password actions of the Security formset: creating and changing the
// administrator and power-on passwords. The driver never keeps, hashes or
// compares a password: it asks the user through the password dialog service
// and hands what was typed to the platform's password store. Every typed
// entry lives in a PasswordEntry, zeroed before it is freed on every path.
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"
#include "flags/SmmChannel.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/LocalUserAuthorization.h>
#include <Protocol/PasswordChangeNotify.h>

#include <SecurityIfr.h>
#include <SetupPagesStringIds.h>

namespace SetupPages {

namespace {

constexpr const CHAR16 *kSecurityOptionsName = u"ZY_SecurityOptions";
constexpr UINTN kSecurityOptionsSize = 16;
// Fields of ZY_SecurityOptions.
constexpr UINTN kMinimumLength = 0; // UINT16
constexpr UINTN kSymbolRequired = 2;
constexpr UINTN kNumberRequired = 3;
constexpr UINTN kUpperRequired = 4;
constexpr UINTN kLowerRequired = 5;
constexpr UINTN kSpacesAllowed = 6;
constexpr UINTN kClearPasswordJumper = 11; // 1 "Honor", 0 "Ignore"

// The policy message has at most this many lines.
constexpr UINTN kPolicyLines = 10;
// The minimum-length line is formatted into a buffer of this many bytes.
constexpr UINTN kPolicyLineBytes = 1000;

// The store kept by IsLocalUserEnrolled.
constinit const PASSWORD_STORE_PROTOCOL *gKeptStore = nullptr;

// The texts of one password name.
struct PASSWORD_TEXTS {
  EFI_STRING_ID CreateTitle;
  EFI_STRING_ID CreatePrompt;
  EFI_STRING_ID ChangeTitle;
};
PASSWORD_TEXTS TextsOf(const CHAR16 *Name) {
  if (StrCmp(Name, PASSWORD_NAME_ADMIN) == 0) {
    return {STR_ADMIN_PASSWORD_TITLE, STR_ENTER_ADMIN_PASSWORD, STR_CHANGE_ADMIN_PASSWORD};
  }
  if (StrCmp(Name, PASSWORD_NAME_POWER_ON) == 0) {
    return {STR_POWER_ON_PASSWORD_TITLE, STR_ENTER_POWER_ON_PASSWORD, STR_CHANGE_POWER_ON_PASSWORD};
  }
  return {STR_EMPTY, STR_EMPTY, STR_EMPTY};
}

CHAR16 *SetupText(EFI_STRING_ID Id) { return GetSetupString(gModule.SetupStringsHiiHandle, Id); }

// The store and the password dialog service of one flow.
struct PASSWORD_SERVICES {
  const PASSWORD_STORE_PROTOCOL *Store = nullptr;
  const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog = nullptr;
};

// Both located, and the store asked whether passwords may be changed.
EFI_STATUS PrepareChange(PASSWORD_SERVICES &Services) {
  VOID *Store = nullptr;
  VOID *Dialog = nullptr;
  EFI_STATUS Status = LocateInterface(&gPasswordStoreProtocolGuid, &Store);
  if (!EFI_ERROR(Status)) {
    Status = LocateInterface(&gSetupPasswordDialogProtocolGuid, &Dialog);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Services.Store = static_cast<const PASSWORD_STORE_PROTOCOL *>(Store);
  Services.Dialog = static_cast<const SETUP_PASSWORD_DIALOG_PROTOCOL *>(Dialog);
  Status = Services.Store->CheckPasswordChange();
  return Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_WRITE_PROTECTED;
}

// A prompt of a flow: its line text read, the entry taken.
EFI_STATUS Prompt(const PASSWORD_SERVICES &Services, CHAR16 *Title, EFI_STRING_ID Line, PasswordEntry &Entry) {
  PoolPtr<CHAR16> LineText(SetupText(Line));
  return PromptPasswordEntry(Services.Dialog, Title, LineText.Get(), Entry);
}

// A message of a flow: its title, one line, "OK".
VOID ShowFlowMessage(EFI_STRING_ID Title, EFI_STRING_ID Line) { ShowSetupMessage(Title, 0, 0, STR_OK, 1, &Line); }

// What a flow does after the store accepted a new password, or removed one.
VOID PasswordsChanged(const CHAR16 *Name, BOOLEAN Set) {
  PendingSecurityOptionsCode = 1;
  NotifyPasswordChanged(Name, Set);
}

// The store's answer to a new password: the policy message for a violation,
// "Invalid Password" for a wrong old one (a change), the pending refresh and
// the notification for a success.
EFI_STATUS AfterStoreAnswer(const PASSWORD_SERVICES &Services, const CHAR16 *Name, EFI_STATUS Status,
                            EFI_STRING_ID Title, BOOLEAN Change) {
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowPasswordPolicy(Services.Dialog);
  } else if (Status == EFI_ACCESS_DENIED && Change) {
    ShowFlowMessage(Title, STR_PASSWORD_INVALID);
  } else if (Status == EFI_SUCCESS) {
    PasswordsChanged(Name, TRUE);
  }
  return Status;
}

} // namespace

// --- Typed entries -------------------------------------------------------------------------------

EFI_STATUS PasswordEntry::Take(CHAR16 *Text, UINT16 Length) {
  Clear();
  const UINTN Characters = Text == nullptr ? 0 : StrnLenS(Text, Length);
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Characters + 1) * sizeof(CHAR16)));
  if (Copy != nullptr && Characters != 0) {
    CopyMem(Copy, Text, Characters * sizeof(CHAR16));
  }
  if (Text != nullptr) {
    SecureZeroMem(Text, Characters * sizeof(CHAR16));
    FreePool(Text);
  }
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  mText = Copy;
  mLength = UINT16(Characters);
  return EFI_SUCCESS;
}

VOID PasswordEntry::Clear() {
  if (mText != nullptr) {
    SecureZeroMem(mText, ByteLength());
    FreePool(mText);
  }
  mText = nullptr;
  mLength = 0;
}

BOOLEAN PasswordEntry::SameAs(const PasswordEntry &Other) const {
  return mLength == Other.mLength && (mLength == 0 || CompareMem(mText, Other.mText, ByteLength()) == 0);
}

EFI_STATUS PromptPasswordEntry(const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog, CHAR16 *Title, CHAR16 *Line,
                               PasswordEntry &Entry) {
  Entry.Clear();
  if (Dialog->PromptPassword == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Lines[1] = {Line};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  const EFI_STATUS Status =
      Dialog->PromptPassword(Title, 1, Lines, TRUE, PASSWORD_ENTRY_MAX_LENGTH, &Length, &Text);
  if (Length > PASSWORD_ENTRY_MAX_LENGTH) {
    Length = PASSWORD_ENTRY_MAX_LENGTH;
  }
  const EFI_STATUS Taken = Entry.Take(Text, Length);
  if (EFI_ERROR(Status)) {
    Entry.Clear(); // what a failed prompt left is not an entry
    return Status;
  }
  return Taken;
}

// --- The store --------------------------------------------------------------------------------------

const PASSWORD_STORE_PROTOCOL *LocatePasswordStore() {
  VOID *Interface = nullptr;
  LocateInterface(&gPasswordStoreProtocolGuid, &Interface);
  return static_cast<const PASSWORD_STORE_PROTOCOL *>(Interface);
}

EFI_STATUS QueryStoredPassword(const PASSWORD_STORE_PROTOCOL *Store, const CHAR16 *Name, UINT8 *Record,
                               UINT64 *Present) {
  *Present = 0;
  ZeroMem(Record, PASSWORD_RECORD_SIZE);
  if (Store->QueryPassword == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINTN Size = PASSWORD_RECORD_SIZE;
  CHAR16 Empty[1] = {0};
  return Store->QueryPassword(const_cast<CHAR16 *>(Name), Empty, &Size, Record, Present);
}

UINT64 PasswordRecordKey(const UINT8 *Record) {
  UINT64 Key = 0;
  CopyMem(&Key, Record, sizeof Key);
  return Key;
}

BOOLEAN IsLocalUserEnrolled() {
  if (gKeptStore == nullptr) {
    gKeptStore = LocatePasswordStore();
    if (gKeptStore == nullptr) {
      return FALSE;
    }
  }
  UINT8 Record[PASSWORD_RECORD_SIZE];
  UINT64 Present = 0;
  return QueryStoredPassword(gKeptStore, PASSWORD_NAME_LOCAL_USER, Record, &Present) == EFI_SUCCESS &&
         Present == 1;
}

EFI_STATUS AuthenticateLocalUser() {
  VOID *Interface = nullptr;
  EFI_STATUS Status = LocateInterface(&gLocalUserAuthorizationProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Authorization = static_cast<const LOCAL_USER_AUTHORIZATION_PROTOCOL *>(Interface);
  if (Authorization->Authenticate == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return Authorization->Authenticate(LOCAL_USER_AUTHENTICATE_SETUP);
}

VOID NotifyPasswordChanged(const CHAR16 *Name, BOOLEAN Set) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(LocateInterface(&gPasswordChangeNotifyProtocolGuid, &Interface))) {
    return;
  }
  const auto *Notify = static_cast<const PASSWORD_CHANGE_NOTIFY_PROTOCOL *>(Interface);
  if (Notify->PasswordChanged != nullptr) {
    Notify->PasswordChanged(const_cast<CHAR16 *>(Name), Set);
  }
}

// --- The flows ------------------------------------------------------------------------------------

EFI_STATUS CheckPasswordJumper() {
  UINT8 Options[kSecurityOptionsSize] = {};
  const BOOLEAN Read = HiiGetBrowserData(&gSetupVariableGuid, kSecurityOptionsName, sizeof Options, Options);
  UINT8 Jumper[PASSWORD_JUMPER_MESSAGE_LENGTH] = {PASSWORD_JUMPER_STATE_QUERY, 0};
  SendPasswordJumperRequest(Jumper);
  if (Jumper[1] != 0 && Options[kClearPasswordJumper] == 1 && Read) {
    const EFI_STRING_ID Lines[] = {STR_JUMPER_REMOVED, STR_JUMPER_REPLACE, STR_JUMPER_BLANK};
    ShowSetupMessage(STR_JUMPER_ERROR_TITLE, 0, 0, STR_JUMPER_CONFIRM, ARRAY_SIZE(Lines), Lines);
    return EFI_INVALID_PARAMETER;
  }
  return Read ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS CreatePasswordFlow(const CHAR16 *Name) {
  PASSWORD_SERVICES Services;
  EFI_STATUS Status = PrepareChange(Services);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const PASSWORD_TEXTS Texts = TextsOf(Name);
  UINT8 Record[PASSWORD_RECORD_SIZE];
  UINT64 Present = 0;
  Status = QueryStoredPassword(Services.Store, Name, Record, &Present);
  if (Status != EFI_NOT_FOUND || Present != 0) {
    return EFI_ALREADY_STARTED;
  }
  if (IsLocalUserEnrolled()) {
    Status = AuthenticateLocalUser();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  PoolPtr<CHAR16> Title(SetupText(Texts.CreateTitle));
  PasswordEntry Entry;
  PasswordEntry Confirmation;
  Status = Prompt(Services, Title.Get(), Texts.CreatePrompt, Entry);
  if (!EFI_ERROR(Status)) {
    Status = Prompt(Services, Title.Get(), STR_PASSWORD_CONFIRM, Confirmation);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Entry.Empty() || Confirmation.Empty()) {
    ShowFlowMessage(Texts.CreateTitle, STR_PASSWORD_EMPTY);
    return EFI_SUCCESS;
  }
  if (!Entry.SameAs(Confirmation)) {
    ShowFlowMessage(Texts.CreateTitle, STR_PASSWORD_MISMATCH);
    return EFI_SUCCESS;
  }
  if (Services.Store->CreatePassword == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Option = PASSWORD_CREATE_OPTION;
  Status = Services.Store->CreatePassword(const_cast<CHAR16 *>(Name), Entry.Text(), &Option);
  return AfterStoreAnswer(Services, Name, Status, Texts.CreateTitle, FALSE);
}

EFI_STATUS ChangePasswordFlow(const CHAR16 *Name) {
  PASSWORD_SERVICES Services;
  EFI_STATUS Status = PrepareChange(Services);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_STRING_ID TitleId = TextsOf(Name).ChangeTitle;
  PoolPtr<CHAR16> Title(SetupText(TitleId));
  UINT8 Record[PASSWORD_RECORD_SIZE];
  UINT64 Present = 0;
  PasswordEntry Old;
  PasswordEntry New;
  PasswordEntry Confirmation;

  // The user's authority first: the enrolled local user for the
  // administrator password, else the old password.
  const BOOLEAN LocalUser = IsLocalUserEnrolled() && StrCmp(Name, PASSWORD_NAME_ADMIN) == 0;
  if (LocalUser) {
    VOID *Authorization = nullptr;
    Status = LocateInterface(&gLocalUserAuthorizationProtocolGuid, &Authorization);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    Status = Prompt(Services, Title.Get(), STR_PASSWORD_OLD, Old);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = QueryStoredPassword(Services.Store, Name, Record, &Present);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Present != 1) {
    ShowFlowMessage(TitleId, STR_PASSWORD_INVALID);
    return EFI_SUCCESS;
  }
  const UINT64 Key = PasswordRecordKey(Record);
  if (LocalUser) {
    Status = AuthenticateLocalUser();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else if (Services.Store->VerifyPassword == nullptr ||
             !Services.Store->VerifyPassword(Key, PASSWORD_MODE_SETUP, 0, Old.Text(), Old.ByteLength())) {
    ShowFlowMessage(TitleId, STR_PASSWORD_INVALID);
    return EFI_SUCCESS;
  }

  Status = Prompt(Services, Title.Get(), STR_PASSWORD_NEW, New);
  if (!EFI_ERROR(Status)) {
    Status = Prompt(Services, Title.Get(), STR_PASSWORD_CONFIRM, Confirmation);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (New.Empty() && Confirmation.Empty()) {
    // Removal. A store that keeps the password says so: the handler does
    // not answer success for a password that is still there.
    if (Services.Store->ClearPassword == nullptr || !Services.Store->ClearPassword(Key)) {
      return EFI_DEVICE_ERROR;
    }
    PasswordsChanged(Name, FALSE);
    return EFI_SUCCESS;
  }
  if (!New.SameAs(Confirmation)) {
    ShowFlowMessage(TitleId, STR_PASSWORD_MISMATCH);
    return EFI_SUCCESS;
  }
  if (Services.Store->ChangePassword == nullptr) {
    return EFI_UNSUPPORTED;
  }
  Status = Services.Store->ChangePassword(Key, PASSWORD_MODE_SETUP, LocalUser ? New.Text() : Old.Text(), New.Text());
  return AfterStoreAnswer(Services, Name, Status, TitleId, TRUE);
}

VOID ShowPasswordPolicy(const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog) {
  if (gModule.SetupStringsHiiHandle == nullptr || Dialog == nullptr || Dialog->ShowPasswordMessage == nullptr) {
    return;
  }
  UINT8 Options[kSecurityOptionsSize] = {};
  UINTN Size = sizeof Options;
  if (EFI_ERROR(gModule.RuntimeServices->GetVariable(kSecurityOptionsName, &gSetupVariableGuid, nullptr, &Size,
                                                     Options))) {
    return;
  }

  PoolPtr<CHAR16> Lines[kPolicyLines];
  UINTN Count = 0;
  auto Add = [&](CHAR16 *Text) {
    if (Text != nullptr && Count < kPolicyLines) {
      Lines[Count++].Reset(Text);
    } else if (Text != nullptr) {
      FreePool(Text);
    }
  };
  Add(SetupText(STR_PASSWORD_POLICY_ERROR));
  Add(SetupText(STR_PASSWORD_POLICY_CRITERIA));
  PoolPtr<CHAR16> MinimumLabel(SetupText(STR_PASSWORD_MIN_LENGTH));
  if (MinimumLabel) {
    auto *Line = static_cast<CHAR16 *>(AllocateZeroPool(kPolicyLineBytes));
    if (Line != nullptr) {
      const UINT16 Minimum = UINT16(Options[kMinimumLength] | (Options[kMinimumLength + 1] << 8));
      UnicodeSPrint(Line, kPolicyLineBytes, u"%s : %d characters", MinimumLabel.Get(), UINTN(Minimum));
    }
    Add(Line);
  }
  constexpr struct {
    UINTN Field;
    UINT8 Shown; // the line is shown when the field holds this (nonzero: any nonzero value)
    EFI_STRING_ID Text;
  } kRules[] = {
      {kSymbolRequired, 1, STR_PASSWORD_POLICY_SYMBOL},
      {kNumberRequired, 1, STR_PASSWORD_POLICY_NUMBER},
      {kUpperRequired, 1, STR_PASSWORD_POLICY_UPPER},
      {kLowerRequired, 1, STR_PASSWORD_POLICY_LOWER},
      {kSpacesAllowed, 0, STR_PASSWORD_NO_SPACES},
  };
  for (const auto &Rule : kRules) {
    if ((Options[Rule.Field] != 0) == (Rule.Shown != 0)) {
      Add(SetupText(Rule.Text));
    }
  }

  PoolPtr<CHAR16> Title(SetupText(STR_PASSWORD_POLICIES));
  PoolPtr<CHAR16> Label(SetupText(STR_OK));
  CHAR16 *LinePointers[kPolicyLines] = {};
  for (UINTN Index = 0; Index < Count; Index++) {
    LinePointers[Index] = Lines[Index].Get();
  }
  CHAR16 *Labels[1] = {Label.Get()};
  Dialog->ShowPasswordMessage(Title.Get(), UINT8(Count), LinePointers, TRUE, Labels, 0, 0);
}

// --- Handlers ---------------------------------------------------------------------------------------

namespace {

EFI_STATUS CreateAfterJumperCheck(const CHAR16 *Name) {
  if (CheckPasswordJumper() != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  return CreatePasswordFlow(Name);
}

} // namespace

EFI_STATUS EFIAPI OnCreateAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, SecurityQuestionCreateAdminPassword)) {
    return EFI_INVALID_PARAMETER;
  }
  return CreateAfterJumperCheck(PASSWORD_NAME_ADMIN);
}

EFI_STATUS EFIAPI OnCreatePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, SecurityQuestionCreatePowerOnPassword)) {
    return EFI_INVALID_PARAMETER;
  }
  return CreateAfterJumperCheck(PASSWORD_NAME_POWER_ON);
}

EFI_STATUS EFIAPI OnChangeAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, SecurityQuestionChangeAdminPassword)) {
    return EFI_INVALID_PARAMETER;
  }
  return ChangePasswordFlow(PASSWORD_NAME_ADMIN);
}

EFI_STATUS EFIAPI OnChangePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, SecurityQuestionChangePowerOnPassword)) {
    return EFI_INVALID_PARAMETER;
  }
  return ChangePasswordFlow(PASSWORD_NAME_POWER_ON);
}

} // namespace SetupPages
