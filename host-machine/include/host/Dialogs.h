// The setup dialog services of another firmware driver, scripted:
// SetupDialogProtocol and SetupPasswordDialogProtocol with a test's user in
// place of a screen and a keyboard. Every call is recorded with its records
// decoded (title, lines, bars, buttons, the constant arguments); a dialog that
// waits for the user takes the next answer of the script.
//
//   host::DialogServices &Dialogs = host::InstallDialogs(Machine());
//   Dialogs.Answer(host::DialogAnswer::Type(u"new text"));
//   Dialogs.Answer(host::DialogAnswer::Choose(1));   // the second button
//   ... driver code calls the dialogs ...
//   ASSERT_EQ(2u, Dialogs.Calls().size());
//   EXPECT_EQ(u"Current Setting: x", Dialogs.Calls()[0].Lines[2].Text);
//
// Answers and what the dialog returns:
//   Type(text)    text entry: EFI_SUCCESS, *Length the characters kept (at
//                 most MaxLength), *Text a new pool string the caller frees; a
//                 password prompt answered with "" gives *Text NULL. In a
//                 button dialog: a script fault.
//   Enter()       the entry as it stands (empty), or the default button (the
//                 first when DefaultIndex is beyond the buttons).
//   Choose(n)     button dialogs: EFI_SUCCESS, *Selected the Value of the n-th
//                 button offered; a script fault when there is none.
//   Escape()      EFI_ABORTED; a button dialog sets *Selected (or *Result) to
//                 SETUP_DIALOG_NOTHING_SELECTED, a text entry writes nothing.
//   Timeout()     a button dialog whose caller enabled the countdown (a
//                 nonzero TimeoutEnabled): the clock moves on TimeoutSeconds,
//                 EFI_TIMEOUT, *Selected the default button's Value. Without a
//                 countdown the time passes and the dialog keeps waiting for
//                 the next answer (the call records TimeoutIgnored).
//   Fail(status)  that status, nothing written.
//   Reply(status) .WithSelected / .WithLength / .WithText / .WithNullText /
//                 .WithUnterminatedText: any answer a service could give,
//                 written as told.
// The progress window never waits: it takes no answer and returns
// ProgressStatus (EFI_SUCCESS unless set). A waiting dialog that finds the
// script empty takes the unscripted answer when one is set, otherwise records
// a fault and returns EFI_DEVICE_ERROR.
//
// Sound answers for what a caller gets wrong: a missing out-parameter (Length,
// Text, Selected of ShowButtons), a NULL or empty button array, or more than
// SETUP_PASSWORD_MESSAGE_MAX_LINES lines of a password message give
// EFI_INVALID_PARAMETER without taking an answer. An array without its NULL
// terminator within 256 entries is a fault. Returned text that cannot be
// allocated gives EFI_OUT_OF_RESOURCES (the allocation counts for the
// machine's FailNthAllocation). The entries the setup drivers never call
// record an Other call and return EFI_UNSUPPORTED.
//
// Pool strings handed out are the machine's pool: the end-of-test leak check
// proves the caller freed them, and Memory().WasEverFreedContaining shows
// whether a password was wiped before its free. The services live in the
// machine's object store; after a reboot install them again.
#pragma once

#include <Uefi.h>
#include <Protocol/SetupDialog.h>
#include <Protocol/SetupPasswordDialog.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Machine;

enum class DialogEntry : uint8_t {
  ShowProgress,        // SetupDialogProtocol 0x00
  InputText,           // SetupDialogProtocol 0x20
  ShowButtons,         // SetupDialogProtocol 0x48
  ShowMessage,         // SetupDialogProtocol 0x50
  Other,               // SetupDialogProtocol, an entry the drivers never call
  PromptPassword,      // SetupPasswordDialogProtocol 0x00
  ShowPasswordMessage, // SetupPasswordDialogProtocol 0x08
};
const char *DialogEntryName(DialogEntry Entry);

struct DialogLine {
  UINT8 Kind = 0;
  UINT32 Colour = 0;
  std::optional<std::u16string> Text; // none: NULL
};

struct DialogBar {
  UINT8 Kind = 0;
  std::optional<std::u16string> Label;
  UINT8 Percent = 0;
};

struct DialogButton {
  std::optional<std::u16string> Label;
  UINT64 Value = 0;
};

struct DialogAnswer {
  enum class Action : uint8_t { Type, Enter, Choose, Escape, Timeout, Fail, Reply };
  enum class TextOut : uint8_t { Untouched, Null, Pool, PoolUnterminated };

  Action What = Action::Enter;
  std::u16string Text;          // Type; Reply with TextOut::Pool
  size_t Button = 0;            // Choose
  EFI_STATUS Status = EFI_SUCCESS; // Fail, Reply
  // Reply only: what is written (nothing unless set).
  std::optional<UINT64> Selected;
  std::optional<UINT16> Length;
  TextOut TextKind = TextOut::Untouched;

  static DialogAnswer Type(std::u16string_view Text);
  static DialogAnswer Enter();
  static DialogAnswer Choose(size_t Position);
  static DialogAnswer Escape();
  static DialogAnswer Timeout();
  static DialogAnswer Fail(EFI_STATUS Status);
  static DialogAnswer Reply(EFI_STATUS Status);
  DialogAnswer WithSelected(UINT64 Value) const;
  DialogAnswer WithLength(UINT16 Value) const;
  DialogAnswer WithText(std::u16string_view Value) const; // a new pool string
  // A pool buffer of exactly Value's characters, with no terminator.
  DialogAnswer WithUnterminatedText(std::u16string_view Value) const;
  DialogAnswer WithNullText() const;
};

// One call as the service saw it. Fields an entry does not have keep their
// defaults.
struct DialogCall {
  DialogEntry Entry = DialogEntry::Other;
  unsigned Position = 0; // the entry's position in its table, from 1
  std::optional<std::u16string> Title;
  UINT64 Reserved = 0;   // the argument after the title; ShowPasswordMessage: its UINT16
  UINT8 LineCount = 0;   // password entries
  bool LinesNull = false;
  std::vector<DialogLine> Lines; // password entries: Kind 0, Colour 0
  bool BarsNull = false;
  std::vector<DialogBar> Bars;
  bool ButtonsNull = false;
  std::vector<DialogButton> Buttons; // ShowPasswordMessage: its label, Value 0
  UINT64 Reserved2 = 0; // InputText: the pointer argument as a number
  UINT8 Option1 = 0, Option2 = 0, Option3 = 0; // ShowPasswordMessage: its BOOLEAN in Option1
  BOOLEAN Mask = FALSE;
  UINT16 MaxLength = 0;
  UINT16 DefaultIndex = 0;
  UINT8 TimeoutEnabled = 0;
  UINT8 TimeoutSeconds = 0;
  bool SelectedNull = false;             // the Selected / Result pointer
  std::optional<UINT64> SelectedBefore;  // *Selected / *Result at the call
  bool LengthNull = false, TextNull = false;

  // The outcome.
  EFI_STATUS Status = EFI_SUCCESS;
  std::optional<DialogAnswer::Action> Answered; // the answer taken, if any
  bool TimeoutIgnored = false;
  std::optional<UINT64> Selected;       // what was written to *Selected / *Result
  std::optional<UINT16> Length;         // what was written to *Length
  bool TextWritten = false;
  const CHAR16 *ReturnedText = nullptr; // the pool string handed out (or NULL written)
  std::u16string ReturnedTextValue;

  // The lines' texts (NULL as ""), for short comparisons.
  std::vector<std::u16string> LineTexts() const;
  std::vector<std::u16string> ButtonLabels() const;
};

class DialogServices {
public:
  explicit DialogServices(Machine &Owner);
  DialogServices(const DialogServices &) = delete;
  DialogServices &operator=(const DialogServices &) = delete;

  // Each protocol on a new handle of this boot.
  EFI_HANDLE InstallSetupDialog();
  EFI_HANDLE InstallPasswordDialog();
  SETUP_DIALOG_PROTOCOL &Dialog() { return mDialog; }
  SETUP_PASSWORD_DIALOG_PROTOCOL &PasswordDialog() { return mPassword; }

  // --- Script ------------------------------------------------------------------
  void Answer(DialogAnswer Next);
  void Answer(std::initializer_list<DialogAnswer> Next);
  size_t PendingAnswers() const { return mScript.size(); }
  void ClearAnswers() { mScript.clear(); }
  // Taken by a waiting dialog when the script is empty (none: a fault).
  void AnswerUnscriptedWith(std::optional<DialogAnswer> Answer) { mUnscripted = std::move(Answer); }
  void SetProgressStatus(EFI_STATUS Status) { mProgressStatus = Status; }

  // --- Inspection ----------------------------------------------------------------
  const std::vector<DialogCall> &Calls() const { return mCalls; }
  std::vector<DialogCall> CallsOf(DialogEntry Entry) const;
  void ClearCalls() { mCalls.clear(); }

private:
  friend struct DialogEntries;
  friend DialogServices &InstallDialogs(Machine &Owner);

  // Takes the next answer for Call; none when the script has none (a fault
  // recorded, Call.Status set).
  std::optional<DialogAnswer> NextAnswer(DialogCall &Call);
  // Reads a NULL-terminated pointer array; FALSE (a fault) without a
  // terminator.
  template <typename Item, typename Decoded, typename Decode>
  bool ReadArray(Item **Array, std::vector<Decoded> &Out, bool &WasNull, Decode Convert, const char *What);
  // Answers a text entry; the status to return.
  EFI_STATUS AnswerText(DialogCall &Call, UINT16 *Length, CHAR16 **Text, bool NullForEmpty);
  // Answers a dialog with buttons; the status to return.
  EFI_STATUS AnswerButtons(DialogCall &Call, UINT64 *Selected);
  EFI_STATUS Finish(DialogCall Call);

  Machine &mOwner;
  SETUP_DIALOG_PROTOCOL mDialog{};
  SETUP_PASSWORD_DIALOG_PROTOCOL mPassword{};
  uint32_t mDialogBoot = 0;   // the boot whose protocol database holds each protocol
  uint32_t mPasswordBoot = 0;
  std::deque<DialogAnswer> mScript;
  std::optional<DialogAnswer> mUnscripted;
  EFI_STATUS mProgressStatus = EFI_SUCCESS;
  std::vector<DialogCall> mCalls;
};

// The machine's dialog stand-ins, made on first use with nothing installed.
DialogServices &DialogsOf(Machine &Owner);
// The same with both protocols installed in this boot.
DialogServices &InstallDialogs(Machine &Owner);

} // namespace host
