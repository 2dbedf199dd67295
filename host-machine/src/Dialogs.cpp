// The scripted setup dialog services.
#include <host/Dialogs.h>

#include <host/Machine.h>

#include <algorithm>
#include <iterator>

namespace host {

namespace {

// Longest string read (the length cap of the setup drivers).
constexpr size_t kTextLimit = 1000000;
// Longest pointer array read before it counts as unterminated.
constexpr size_t kArrayLimit = 256;

// Keeps a null pointer (no value) apart from an empty string, so that a recorded call shows which
// one the driver passed.
std::optional<std::u16string> ReadText(const CHAR16 *Text) {
  if (Text == nullptr) {
    return std::nullopt;
  }
  size_t Length = 0;
  // The limit is tested before the character is read. A string with no terminator is cut at
  // kTextLimit rather than reported.
  while (Length < kTextLimit && Text[Length] != 0) {
    Length++;
  }
  return std::u16string(Text, Length);
}

// Copies the text out of the driver's memory, so the record stays readable after the driver frees
// or reuses its buffers.
DialogLine DecodeLine(const SETUP_DIALOG_LINE *Item) {
  return {Item->Kind, Item->Colour, ReadText(Item->Text)};
}

DialogBar DecodeBar(const SETUP_DIALOG_BAR *Item) {
  return {Item->Kind, ReadText(Item->Label), Item->Percent};
}

DialogButton DecodeButton(const SETUP_DIALOG_BUTTON *Item) {
  return {ReadText(Item->Label), Item->Value};
}

// The dialog entries have no This parameter, so they reach their state through the current
// machine.
DialogServices &Self() {
  return Machine::Current().Get<DialogServices>();
}

// A copy of Text in the machine's pool, terminated unless told otherwise, or
// NULL when the allocation fails.
CHAR16 *PoolString(Machine &Owner, std::u16string_view Text, bool Terminated = true) {
  const size_t Characters = Text.size() + (Terminated ? 1 : 0);
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Owner.BootServices()->AllocatePool(EfiBootServicesData, Characters * sizeof(CHAR16), &Buffer))) {
    return nullptr;
  }
  auto *String = static_cast<CHAR16 *>(Buffer);
  std::copy(Text.begin(), Text.end(), String);
  if (Terminated) {
    String[Text.size()] = 0;
  }
  return String;
}

} // namespace

const char *DialogEntryName(DialogEntry Entry) {
  switch (Entry) {
  case DialogEntry::ShowProgress:
    return "ShowProgress";
  case DialogEntry::InputText:
    return "InputText";
  case DialogEntry::ShowButtons:
    return "ShowButtons";
  case DialogEntry::ShowMessage:
    return "ShowMessage";
  case DialogEntry::Other:
    return "Other";
  case DialogEntry::PromptPassword:
    return "PromptPassword";
  case DialogEntry::ShowPasswordMessage:
    return "ShowPasswordMessage";
  }
  // Reached only for a value outside the enumeration. Having no default case lets a compiler warn
  // when a new entry is not named above.
  return "?";
}

// --- Answers ---------------------------------------------------------------------------

DialogAnswer DialogAnswer::Type(std::u16string_view Text) {
  DialogAnswer A;
  A.What = Action::Type;
  A.Text = std::u16string(Text);
  return A;
}
DialogAnswer DialogAnswer::Enter() {
  return DialogAnswer{};
}
DialogAnswer DialogAnswer::Choose(size_t Position) {
  DialogAnswer A;
  A.What = Action::Choose;
  A.Button = Position;
  return A;
}
DialogAnswer DialogAnswer::Escape() {
  DialogAnswer A;
  A.What = Action::Escape;
  A.Status = EFI_ABORTED;
  return A;
}
DialogAnswer DialogAnswer::Timeout() {
  DialogAnswer A;
  A.What = Action::Timeout;
  A.Status = EFI_TIMEOUT;
  return A;
}
DialogAnswer DialogAnswer::Fail(EFI_STATUS Status) {
  DialogAnswer A;
  A.What = Action::Fail;
  A.Status = Status;
  return A;
}
DialogAnswer DialogAnswer::Reply(EFI_STATUS Status) {
  DialogAnswer A;
  A.What = Action::Reply;
  A.Status = Status;
  return A;
}
DialogAnswer DialogAnswer::WithSelected(UINT64 Value) const {
  DialogAnswer A = *this;
  A.Selected = Value;
  return A;
}
DialogAnswer DialogAnswer::WithLength(UINT16 Value) const {
  DialogAnswer A = *this;
  A.Length = Value;
  return A;
}
DialogAnswer DialogAnswer::WithText(std::u16string_view Value) const {
  DialogAnswer A = *this;
  A.TextKind = TextOut::Pool;
  A.Text = std::u16string(Value);
  return A;
}
DialogAnswer DialogAnswer::WithUnterminatedText(std::u16string_view Value) const {
  DialogAnswer A = WithText(Value);
  A.TextKind = TextOut::PoolUnterminated;
  return A;
}
DialogAnswer DialogAnswer::WithNullText() const {
  DialogAnswer A = *this;
  A.TextKind = TextOut::Null;
  A.Text.clear();
  return A;
}

std::vector<std::u16string> DialogCall::LineTexts() const {
  std::vector<std::u16string> Texts;
  for (const DialogLine &Line : Lines) {
    // A missing text becomes an empty string, so positions still match Lines. Look at Lines itself
    // to tell the two apart.
    Texts.push_back(Line.Text.value_or(u""));
  }
  return Texts;
}

std::vector<std::u16string> DialogCall::ButtonLabels() const {
  std::vector<std::u16string> Labels;
  for (const DialogButton &Button : Buttons) {
    Labels.push_back(Button.Label.value_or(u""));
  }
  return Labels;
}

// --- The entries ---------------------------------------------------------------------------

struct DialogEntries {
  // Waits for nobody, so it uses no scripted answer and returns the configured mProgressStatus.
  // The number passed to Begin is the entry's slot in the protocol, counted from 1.
  static EFI_STATUS EFIAPI ShowProgress(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                        SETUP_DIALOG_BAR **Bars) {
    DialogServices &S = Self();
    DialogCall Call = Begin(DialogEntry::ShowProgress, 1, Title, Reserved);
    if (!S.ReadArray(Lines, Call.Lines, Call.LinesNull, DecodeLine, "line") ||
        !S.ReadArray(Bars, Call.Bars, Call.BarsNull, DecodeBar, "bar")) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      Call.Status = S.mProgressStatus;
    }
    return S.Finish(std::move(Call));
  }

  static EFI_STATUS EFIAPI InputText(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines, VOID *Reserved2,
                                     UINT16 MaxLength, UINT16 *Length, CHAR16 **Text) {
    DialogServices &S = Self();
    DialogCall Call = Begin(DialogEntry::InputText, 5, Title, Reserved);
    Call.Reserved2 = UINT64(uintptr_t(Reserved2));
    Call.MaxLength = MaxLength;
    Call.LengthNull = Length == nullptr;
    Call.TextNull = Text == nullptr;
    // The lines are read first so that they are recorded even when the call is then refused for a
    // null Length or Text.
    if (!S.ReadArray(Lines, Call.Lines, Call.LinesNull, DecodeLine, "line") || Length == nullptr ||
        Text == nullptr) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      // With false, an empty input still hands out an allocated empty string, unlike in
      // PromptPassword.
      Call.Status = S.AnswerText(Call, Length, Text, false);
    }
    return S.Finish(std::move(Call));
  }

  static EFI_STATUS EFIAPI ShowButtons(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                       SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2, BOOLEAN Option1,
                                       BOOLEAN Option2, UINT16 DefaultIndex, UINT64 *Selected,
                                       BOOLEAN TimeoutEnabled, UINT8 TimeoutSeconds) {
    DialogCall Call = Begin(DialogEntry::ShowButtons, 10, Title, Reserved);
    Call.Option1 = Option1;
    Call.Option2 = Option2;
    // The final true makes a null Selected an invalid parameter. ShowMessage passes false and may
    // be called without a result pointer.
    return ButtonDialog(std::move(Call), Lines, Buttons, Reserved2, DefaultIndex, Selected, TimeoutEnabled,
                        TimeoutSeconds, true);
  }

  static EFI_STATUS EFIAPI ShowMessage(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                       SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2, UINT8 Option1,
                                       UINT8 Option2, UINT16 DefaultIndex, UINT64 *Result, UINT8 TimeoutEnabled,
                                       UINT8 TimeoutSeconds, UINT8 Option3) {
    DialogCall Call = Begin(DialogEntry::ShowMessage, 11, Title, Reserved);
    Call.Option1 = Option1;
    Call.Option2 = Option2;
    Call.Option3 = Option3;
    return ButtonDialog(std::move(Call), Lines, Buttons, Reserved2, DefaultIndex, Result, TimeoutEnabled,
                        TimeoutSeconds, false);
  }

  // Each instantiation is a separate function, so the slot number is known without any argument.
  // The call is still recorded, which shows that a driver used one of these slots.
  template <unsigned Position> static EFI_STATUS EFIAPI Other() {
    DialogServices &S = Self();
    DialogCall Call;
    Call.Entry = DialogEntry::Other;
    Call.Position = Position;
    Call.Status = EFI_UNSUPPORTED;
    return S.Finish(std::move(Call));
  }

  static EFI_STATUS EFIAPI PromptPassword(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, BOOLEAN Mask,
                                          UINT16 MaxLength, UINT16 *Length, CHAR16 **Text) {
    // Lines is a counted array of plain strings here, not a null-terminated array of line
    // structures, hence ReadPlainLines instead of ReadArray.
    DialogServices &S = Self();
    DialogCall Call = Begin(DialogEntry::PromptPassword, 1, Title, 0);
    Call.Mask = Mask;
    Call.MaxLength = MaxLength;
    Call.LengthNull = Length == nullptr;
    Call.TextNull = Text == nullptr;
    if (!ReadPlainLines(Call, LineCount, Lines) || Length == nullptr || Text == nullptr) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      // With true, an empty password comes back as a NULL text with length 0.
      Call.Status = S.AnswerText(Call, Length, Text, true);
    }
    return S.Finish(std::move(Call));
  }

  static EFI_STATUS EFIAPI ShowPasswordMessage(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, BOOLEAN Option,
                                               CHAR16 **ButtonLabels, UINT16 Reserved, UINT64 Reserved2) {
    DialogServices &S = Self();
    DialogCall Call = Begin(DialogEntry::ShowPasswordMessage, 2, Title, Reserved);
    Call.Option1 = Option;
    Call.Reserved2 = Reserved2;
    Call.ButtonsNull = ButtonLabels == nullptr;
    if (ButtonLabels != nullptr) {
      // Only the first label is read. The entry is added even when that label is null, so
      // AnswerButtons has a button to pick.
      Call.Buttons.push_back({ReadText(ButtonLabels[0]), 0});
    }
    // The lines are read before the count is checked, so a refused call with too many lines still
    // shows them in its record.
    if (!ReadPlainLines(Call, LineCount, Lines) || LineCount > SETUP_PASSWORD_MESSAGE_MAX_LINES ||
        ButtonLabels == nullptr) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      // This entry has no result pointer, so only the status reaches the caller.
      Call.Status = S.AnswerButtons(Call, nullptr);
    }
    return S.Finish(std::move(Call));
  }

private:
  // A dialog that waits for keys runs at TPL_APPLICATION (it waits on events);
  // the progress window only draws.
  static DialogCall Begin(DialogEntry Entry, unsigned Position, const CHAR16 *Title, UINT64 Reserved) {
    const std::string Name = std::string("setup dialog ") + DialogEntryName(Entry);
    Machine::Current().EnterBootService(Name.c_str(),
                                        Entry == DialogEntry::ShowProgress ? TPL_NOTIFY : TPL_APPLICATION);
    DialogCall Call;
    Call.Entry = Entry;
    Call.Position = Position;
    Call.Title = ReadText(Title);
    Call.Reserved = Reserved;
    return Call;
  }
  // ShowButtons and ShowMessage, which differ in their options and in
  // whether *Selected is required.
  static EFI_STATUS ButtonDialog(DialogCall Call, SETUP_DIALOG_LINE **Lines, SETUP_DIALOG_BUTTON **Buttons,
                                 UINT64 Reserved2, UINT16 DefaultIndex, UINT64 *Selected, UINT8 TimeoutEnabled,
                                 UINT8 TimeoutSeconds, bool SelectedRequired) {
    DialogServices &S = Self();
    Call.Reserved2 = Reserved2;
    Call.DefaultIndex = DefaultIndex;
    Call.TimeoutEnabled = TimeoutEnabled;
    Call.TimeoutSeconds = TimeoutSeconds;
    Call.SelectedNull = Selected == nullptr;
    if (Selected != nullptr) {
      // Saved before the answer overwrites it, so a test can see what the driver had put there.
      Call.SelectedBefore = *Selected;
    }
    // The empty check matters because AnswerButtons indexes Buttons without a further test. It
    // also catches a null button array, which ReadArray accepts; a null Lines array is allowed.
    if (!S.ReadArray(Lines, Call.Lines, Call.LinesNull, DecodeLine, "line") ||
        !S.ReadArray(Buttons, Call.Buttons, Call.ButtonsNull, DecodeButton, "button") || Call.Buttons.empty() ||
        (SelectedRequired && Selected == nullptr)) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      Call.Status = S.AnswerButtons(Call, Selected);
    }
    return S.Finish(std::move(Call));
  }
  // A plain array of LineCount text pointers; FALSE for a NULL array with lines.
  static bool ReadPlainLines(DialogCall &Call, UINT8 LineCount, CHAR16 **Lines) {
    Call.LineCount = LineCount;
    Call.LinesNull = Lines == nullptr;
    if (Lines == nullptr) {
      return LineCount == 0;
    }
    for (UINT8 Index = 0; Index < LineCount; Index++) {
      // Plain strings carry no kind or colour, so both are recorded as 0.
      Call.Lines.push_back({0, 0, ReadText(Lines[Index])});
    }
    return true;
  }
};

// --- The services ---------------------------------------------------------------------------

DialogServices::DialogServices(Machine &Owner) : mOwner(Owner) {
  mDialog.ShowProgress = DialogEntries::ShowProgress;
  // The slot number is given both in the member name and in the template argument. The two must
  // agree, or calls are recorded under the wrong position.
  mDialog.Other2 = DialogEntries::Other<2>;
  mDialog.Other3 = DialogEntries::Other<3>;
  mDialog.Other4 = DialogEntries::Other<4>;
  mDialog.InputText = DialogEntries::InputText;
  mDialog.Other6 = DialogEntries::Other<6>;
  mDialog.Other7 = DialogEntries::Other<7>;
  mDialog.Other8 = DialogEntries::Other<8>;
  mDialog.Other9 = DialogEntries::Other<9>;
  mDialog.ShowButtons = DialogEntries::ShowButtons;
  mDialog.ShowMessage = DialogEntries::ShowMessage;
  mPassword.PromptPassword = DialogEntries::PromptPassword;
  mPassword.ShowPasswordMessage = DialogEntries::ShowPasswordMessage;
}

EFI_HANDLE DialogServices::InstallSetupDialog() {
  // Remembers the boot of this installation, which InstallDialogs compares with the current one.
  mDialogBoot = mOwner.BootCount();
  return mOwner.InstallProtocol(gSetupDialogProtocolGuid, &mDialog);
}

EFI_HANDLE DialogServices::InstallPasswordDialog() {
  mPasswordBoot = mOwner.BootCount();
  return mOwner.InstallProtocol(gSetupPasswordDialogProtocolGuid, &mPassword);
}

void DialogServices::Answer(DialogAnswer Next) {
  mScript.push_back(std::move(Next));
}

void DialogServices::Answer(std::initializer_list<DialogAnswer> Next) {
  for (const DialogAnswer &A : Next) {
    // Elements of an initializer list are const, so they are copied rather than moved. They are
    // used in the order written.
    mScript.push_back(A);
  }
}

std::vector<DialogCall> DialogServices::CallsOf(DialogEntry Entry) const {
  // Returns copies in call order, so the result does not change when later calls are recorded.
  std::vector<DialogCall> Found;
  std::copy_if(mCalls.begin(), mCalls.end(), std::back_inserter(Found),
               [&](const DialogCall &Call) { return Call.Entry == Entry; });
  return Found;
}

// Decodes a null-terminated pointer array into Out. A null array is no error: it returns true with
// WasNull set, and the caller decides whether that is acceptable.
template <typename Item, typename Decoded, typename Decode>
bool DialogServices::ReadArray(Item **Array, std::vector<Decoded> &Out, bool &WasNull, Decode Convert,
                               const char *What) {
  WasNull = Array == nullptr;
  if (Array == nullptr) {
    return true;
  }
  // The terminator has to be among the first 256 pointers, so 255 items pass and 256 do not. After
  // a failure, Out still holds the items decoded so far.
  for (size_t Index = 0; Index < kArrayLimit; Index++) {
    if (Array[Index] == nullptr) {
      return true;
    }
    Out.push_back(Convert(Array[Index]));
  }
  mOwner.Fault(std::string("setup dialog: the ") + What + " array has no NULL terminator within " +
               std::to_string(kArrayLimit) + " entries");
  return false;
}

// Scripted answers are used up in order. Then mUnscripted, if set, answers without being consumed.
// With neither, the wait could never end, so it is reported as a fault.
std::optional<DialogAnswer> DialogServices::NextAnswer(DialogCall &Call) {
  if (!mScript.empty()) {
    DialogAnswer Next = std::move(mScript.front());
    mScript.pop_front();
    return Next;
  }
  if (mUnscripted) {
    return *mUnscripted;
  }
  mOwner.Fault(std::string("setup dialog: ") + DialogEntryName(Call.Entry) + " \"" +
               Utf8(Call.Title.value_or(u"")) + "\" waits for the user, and the script has no answer");
  return std::nullopt;
}

EFI_STATUS DialogServices::AnswerText(DialogCall &Call, UINT16 *Length, CHAR16 **Text, bool NullForEmpty) {
  std::optional<DialogAnswer> Next = NextAnswer(Call);
  if (!Next) {
    return EFI_DEVICE_ERROR;
  }
  Call.Answered = Next->What;
  auto HandOut = [&](std::u16string_view Value, bool Null, bool Terminated = true) -> bool {
    CHAR16 *String = nullptr;
    if (!Null) {
      String = PoolString(mOwner, Value, Terminated);
      if (String == nullptr) {
        return false;
      }
    }
    *Text = String;
    Call.TextWritten = true;
    Call.ReturnedText = String;
    Call.ReturnedTextValue = std::u16string(Value);
    return true;
  };
  switch (Next->What) {
  case DialogAnswer::Action::Type:
  case DialogAnswer::Action::Enter: {
    std::u16string_view Typed(Next->Text);
    Typed = Typed.substr(0, std::min<size_t>(Typed.size(), Call.MaxLength)); // the field takes no more
    if (!HandOut(Typed, NullForEmpty && Typed.empty())) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Length = UINT16(Typed.size());
    Call.Length = *Length;
    return EFI_SUCCESS;
  }
  case DialogAnswer::Action::Escape:
  case DialogAnswer::Action::Fail:
    return Next->Status;
  case DialogAnswer::Action::Reply:
    if (Next->TextKind != DialogAnswer::TextOut::Untouched &&
        !HandOut(Next->Text, Next->TextKind == DialogAnswer::TextOut::Null,
                 Next->TextKind != DialogAnswer::TextOut::PoolUnterminated)) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Next->Length) {
      *Length = *Next->Length;
      Call.Length = *Length;
    }
    return Next->Status;
  case DialogAnswer::Action::Choose:
  case DialogAnswer::Action::Timeout:
    break;
  }
  mOwner.Fault(std::string("setup dialog: a button answer scripted for the text entry ") +
               DialogEntryName(Call.Entry) + " \"" + Utf8(Call.Title.value_or(u"")) + "\"");
  return EFI_DEVICE_ERROR;
}

// Plays the user for the button dialogs. Buttons must not be empty, while Selected may be null.
EFI_STATUS DialogServices::AnswerButtons(DialogCall &Call, UINT64 *Selected) {
  auto Write = [&](UINT64 Value) {
    if (Selected != nullptr) {
      *Selected = Value;
      Call.Selected = Value;
    }
  };
  // A default index beyond the buttons falls back to the first one: index 5 with two buttons gives
  // 0.
  const size_t Default = Call.DefaultIndex < Call.Buttons.size() ? Call.DefaultIndex : 0;
  // Goes round again only for a timeout the dialog did not enable; every other answer returns.
  for (;;) {
    std::optional<DialogAnswer> Next = NextAnswer(Call);
    if (!Next) {
      return EFI_DEVICE_ERROR;
    }
    Call.Answered = Next->What;
    switch (Next->What) {
    case DialogAnswer::Action::Enter:
      Write(Call.Buttons[Default].Value);
      return EFI_SUCCESS;
    case DialogAnswer::Action::Choose:
      if (Next->Button >= Call.Buttons.size()) {
        mOwner.Fault("setup dialog: button " + std::to_string(Next->Button) + " chosen of " +
                     std::to_string(Call.Buttons.size()) + " offered");
        return EFI_DEVICE_ERROR;
      }
      Write(Call.Buttons[Next->Button].Value);
      return EFI_SUCCESS;
    case DialogAnswer::Action::Escape:
      Write(SETUP_DIALOG_NOTHING_SELECTED);
      return EFI_ABORTED;
    case DialogAnswer::Action::Timeout:
      if (Call.TimeoutEnabled == 0) {
        // No countdown runs: the time passes and the user answers later.
        Call.TimeoutIgnored = true;
        // Applies to the for loop, not the switch, so the next pass fetches another answer for the
        // same dialog.
        continue;
      }
      // The machine's clock moves on by the full countdown, so timers in the driver see the time
      // pass. The default button's value is then written along with EFI_TIMEOUT.
      mOwner.AdvanceTime(Seconds(Call.TimeoutSeconds));
      Write(Call.Buttons[Default].Value);
      return EFI_TIMEOUT;
    case DialogAnswer::Action::Fail:
      return Next->Status;
    case DialogAnswer::Action::Reply:
      // Without WithSelected the caller's variable stays as it was, and so does the Selected field
      // of the record.
      if (Next->Selected) {
        Write(*Next->Selected);
      }
      return Next->Status;
    case DialogAnswer::Action::Type:
      break;
    }
    mOwner.Fault(std::string("setup dialog: a typed text scripted for the button dialog ") +
                 DialogEntryName(Call.Entry) + " \"" + Utf8(Call.Title.value_or(u"")) + "\"");
    return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS DialogServices::Finish(DialogCall Call) {
  // Taken out first because Call is moved into the record on the next line. The entries return
  // through here, so refused calls are logged as well.
  const EFI_STATUS Status = Call.Status;
  mCalls.push_back(std::move(Call));
  return Status;
}

// Creates the services on first use and returns the same object afterwards, so the script and the
// recorded calls are shared by all users of a machine.
DialogServices &DialogsOf(Machine &Owner) {
  if (DialogServices *Existing = Owner.Find<DialogServices>()) {
    return *Existing;
  }
  return Owner.Emplace<DialogServices>(Owner);
}

DialogServices &InstallDialogs(Machine &Owner) {
  DialogServices &Dialogs = DialogsOf(Owner);
  // Each protocol is installed at most once per boot through this function. Calling it again in
  // the same boot changes nothing, and after a new boot it installs both again while keeping the
  // script and the recorded calls.
  if (Dialogs.mDialogBoot != Owner.BootCount()) {
    Dialogs.InstallSetupDialog();
  }
  if (Dialogs.mPasswordBoot != Owner.BootCount()) {
    Dialogs.InstallPasswordDialog();
  }
  return Dialogs;
}

} // namespace host
