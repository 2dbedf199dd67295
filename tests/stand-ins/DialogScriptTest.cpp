// The scripted dialog services of the host machine (host/Dialogs.h): every
// call recorded with its records decoded, the answers taken in script order
// with the outputs each gives, the progress window taking none, the status
// contract, and pool ownership of the returned text.
#include <MachineTest.h>

#include <host/Dialogs.h>

#include <cstring>
#include <vector>

namespace {

using host::DialogAnswer;
using host::DialogEntry;

class DialogScriptTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    host::DialogServices &Services = host::InstallDialogs(Machine());
    Script = &Services;
    VOID *Interface = nullptr;
    // Both protocols are looked up by GUID instead of taken from Services, which also proves that
    // they were installed.
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupDialogProtocolGuid, nullptr, &Interface));
    Dialog = static_cast<SETUP_DIALOG_PROTOCOL *>(Interface);
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &Interface));
    Password = static_cast<SETUP_PASSWORD_DIALOG_PROTOCOL *>(Interface);
  }

  // Offers one prompt line and returns the raw outputs. On success a non-null *Text is pool memory
  // that the test must free.
  EFI_STATUS Input(UINT16 MaxLength, UINT16 *Length, CHAR16 **Text) {
    SETUP_DIALOG_LINE Line = {0, 0, const_cast<CHAR16 *>(u"prompt")};
    SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
    return Dialog->InputText(const_cast<CHAR16 *>(u"Edit"), 0, Lines, nullptr, MaxLength, Length, Text);
  }
  EFI_STATUS Buttons(UINT16 DefaultIndex, UINT64 *Selected, BOOLEAN TimeoutEnabled = FALSE, UINT8 Seconds = 0) {
    // The button values do not follow the positions: position 0 gives 0x01, 1 gives 0x04 and 2
    // gives 0x02. A test can thus tell whether *Selected got a button's value or its index.
    SETUP_DIALOG_BUTTON Ok = {const_cast<CHAR16 *>(u"Ok"), 0x01};
    SETUP_DIALOG_BUTTON Yes = {const_cast<CHAR16 *>(u"Yes"), 0x04};
    SETUP_DIALOG_BUTTON Cancel = {const_cast<CHAR16 *>(u"Cancel"), 0x02};
    // The row has no count, so the null at its end is what stops the service. Row and lines are
    // gone when this helper returns, so the recorded call must hold its own copy of them.
    SETUP_DIALOG_BUTTON *Row[] = {&Ok, &Yes, &Cancel, nullptr};
    SETUP_DIALOG_LINE Line = {0, 0, const_cast<CHAR16 *>(u"question")};
    SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
    return Dialog->ShowButtons(const_cast<CHAR16 *>(u"Ask"), 0, Lines, Row, 0, FALSE, TRUE, DefaultIndex, Selected,
                               TimeoutEnabled, Seconds);
  }
  // Needs at least one recorded call. The tests finish with the reference before they make the
  // next call.
  const host::DialogCall &Last() { return Script->Calls().back(); }

  host::DialogServices *Script = nullptr;
  SETUP_DIALOG_PROTOCOL *Dialog = nullptr;
  SETUP_PASSWORD_DIALOG_PROTOCOL *Password = nullptr;
};

// The caller's byte-packed records are decoded field by field, also when they
// lie at odd addresses; NULL texts stay distinguishable from empty ones.
TEST_F(DialogScriptTest, RecordsTheRecordsAndConstantsOfEveryEntry) {
  alignas(8) uint8_t Storage[64] = {};
  // The storage is aligned to 8, so one byte further is certain to be an odd address.
  auto *Odd = reinterpret_cast<SETUP_DIALOG_LINE *>(Storage + 1);
  Odd->Kind = SETUP_DIALOG_LINE_CLEAR_HINT;
  Odd->Colour = SETUP_DIALOG_COLOUR_INFORMATION;
  Odd->Text = const_cast<CHAR16 *>(u"hint");
  // A line without text is still a line; what ends the array is a null pointer in Lines.
  SETUP_DIALOG_LINE Empty = {0, 0, nullptr};
  SETUP_DIALOG_LINE *Lines[] = {Odd, &Empty, nullptr};
  auto *Bar = reinterpret_cast<SETUP_DIALOG_BAR *>(Storage + 1 + sizeof(SETUP_DIALOG_LINE));
  Bar->Kind = 0;
  Bar->Label = const_cast<CHAR16 *>(u"");
  Bar->Percent = 140;
  SETUP_DIALOG_BAR *Bars[] = {Bar, nullptr};
  SETUP_DIALOG_BUTTON Ok = {const_cast<CHAR16 *>(u"OK"), 0};
  SETUP_DIALOG_BUTTON *Row[] = {&Ok, nullptr};

  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(const_cast<CHAR16 *>(u"Working"), 0, Lines, Bars));
  const host::DialogCall &Progress = Last();
  EXPECT_EQ(DialogEntry::ShowProgress, Progress.Entry);
  EXPECT_EQ(1u, Progress.Position);
  EXPECT_EQ(u"Working", Progress.Title);
  ASSERT_EQ(2u, Progress.Lines.size());
  EXPECT_EQ(SETUP_DIALOG_LINE_CLEAR_HINT, Progress.Lines[0].Kind);
  EXPECT_EQ(SETUP_DIALOG_COLOUR_INFORMATION, Progress.Lines[0].Colour);
  EXPECT_EQ(u"hint", Progress.Lines[0].Text);
  EXPECT_FALSE(Progress.Lines[1].Text.has_value());
  ASSERT_EQ(1u, Progress.Bars.size());
  EXPECT_EQ(u"", Progress.Bars[0].Label);
  // A percentage above 100 is recorded as passed and not cut.
  EXPECT_EQ(140, Progress.Bars[0].Percent);

  // ShowSetupMessage's constants: 0, TRUE, FALSE, 0, a zeroed result, 0, 0, TRUE.
  Script->Answer(DialogAnswer::Enter());
  UINT64 Result = 0;
  // The two reserved arguments get different values, 7 and 9, so a mix-up between them would show
  // in the record.
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowMessage(nullptr, 7, Lines, Row, 9, 1, 0, 0, &Result, 0, 0, 1));
  const host::DialogCall &Message = Last();
  EXPECT_EQ(11u, Message.Position);
  EXPECT_FALSE(Message.Title.has_value());
  EXPECT_EQ(7u, Message.Reserved);
  EXPECT_EQ(9u, Message.Reserved2);
  EXPECT_EQ(std::vector<uint8_t>({1, 0, 1}),
            std::vector<uint8_t>({Message.Option1, Message.Option2, Message.Option3}));
  EXPECT_EQ(std::vector<std::u16string>({u"OK"}), Message.ButtonLabels());
  EXPECT_EQ(0u, Message.SelectedBefore);
  // The single button has the value 0, so confirming it selects 0.
  EXPECT_EQ(0u, Message.Selected);

  UINT64 Selected = 0x55;
  Script->Answer(DialogAnswer::Choose(2));
  EXPECT_STATUS(EFI_SUCCESS, Buttons(1, &Selected, TRUE, 5));
  const host::DialogCall &Asked = Last();
  EXPECT_EQ(10u, Asked.Position);
  EXPECT_EQ(std::vector<std::u16string>({u"Ok", u"Yes", u"Cancel"}), Asked.ButtonLabels());
  EXPECT_EQ(0x04u, Asked.Buttons[1].Value);
  EXPECT_EQ(std::vector<uint8_t>({FALSE, TRUE}), std::vector<uint8_t>({Asked.Option1, Asked.Option2}));
  EXPECT_EQ(1u, Asked.DefaultIndex);
  EXPECT_EQ(1u, Asked.TimeoutEnabled);
  EXPECT_EQ(5u, Asked.TimeoutSeconds);
  // The record keeps what the caller's variable held before the service wrote the answer to it.
  EXPECT_EQ(0x55u, Asked.SelectedBefore);

  // This entry gets a line count, so the null in the middle does not end the list: all three lines
  // are recorded. LineTexts() shows the null as an empty text, while the record itself keeps the
  // difference.
  CHAR16 *PlainLines[] = {const_cast<CHAR16 *>(u"one"), nullptr, const_cast<CHAR16 *>(u"three")};
  CHAR16 *Labels[] = {const_cast<CHAR16 *>(u"OK")};
  Script->Answer(DialogAnswer::Enter());
  EXPECT_STATUS(EFI_SUCCESS, Password->ShowPasswordMessage(const_cast<CHAR16 *>(u"Policy"), 3, PlainLines, TRUE,
                                                          Labels, 0, 0));
  const host::DialogCall &Policy = Last();
  EXPECT_EQ(DialogEntry::ShowPasswordMessage, Policy.Entry);
  EXPECT_EQ(3u, Policy.LineCount);
  EXPECT_EQ(std::vector<std::u16string>({u"one", u"", u"three"}), Policy.LineTexts());
  EXPECT_FALSE(Policy.Lines[1].Text.has_value());
  EXPECT_EQ(std::vector<std::u16string>({u"OK"}), Policy.ButtonLabels());
  EXPECT_EQ(TRUE, Policy.Option1);

  Script->Answer(DialogAnswer::Type(u"pw"));
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  // The count of 1 limits the prompt to the first of the three lines.
  EXPECT_STATUS(EFI_SUCCESS, Password->PromptPassword(const_cast<CHAR16 *>(u"Enter"), 1, PlainLines, TRUE, 32,
                                                      &Length, &Text));
  EXPECT_EQ(TRUE, Last().Mask);
  EXPECT_EQ(32u, Last().MaxLength);
  BS->FreePool(Text);

  // The entries no caller uses keep their positions.
  EXPECT_STATUS(EFI_UNSUPPORTED, Dialog->Other7());
  EXPECT_EQ(DialogEntry::Other, Last().Entry);
  // Unused entries share DialogEntry::Other, so the position is what tells them apart.
  EXPECT_EQ(7u, Last().Position);
}

struct TextCase {
  const char *Name;
  DialogAnswer Answer;
  bool Password;
  UINT16 MaxLength;
  EFI_STATUS Status;
  // What the caller finds afterwards (its variables start as 0xAAAA and a marker).
  std::optional<UINT16> Length;
  bool TextNull;
  std::optional<std::u16string> Text; // none: *Text not written (or NULL when TextNull)
};

TEST_F(DialogScriptTest, TextEntriesAnswerAsScripted) {
  // Typed text is cut to the field: "abcdef" in a field of 4 gives "abcd" and length 4. A Reply is
  // passed on as scripted, so a length of 300 comes back from a field of 255 with a one-letter
  // text. Confirming an empty input field gives an allocated empty string, while the empty
  // password gives length 0 and NULL.
  const TextCase Cases[] = {
      {"typed", DialogAnswer::Type(u"abc"), false, 10, EFI_SUCCESS, 3, false, u"abc"},
      {"cut to the field", DialogAnswer::Type(u"abcdef"), false, 4, EFI_SUCCESS, 4, false, u"abcd"},
      {"confirmed empty", DialogAnswer::Enter(), false, 10, EFI_SUCCESS, 0, false, u""},
      {"empty password", DialogAnswer::Type(u""), true, 32, EFI_SUCCESS, 0, true, {}},
      {"typed password", DialogAnswer::Type(u"s3cret"), true, 32, EFI_SUCCESS, 6, false, u"s3cret"},
      {"escape", DialogAnswer::Escape(), false, 10, EFI_ABORTED, {}, false, {}},
      {"failure", DialogAnswer::Fail(EFI_DEVICE_ERROR), true, 32, EFI_DEVICE_ERROR, {}, false, {}},
      {"reply without text", DialogAnswer::Reply(EFI_SUCCESS).WithLength(0).WithNullText(), false, 10, EFI_SUCCESS,
       0, true, {}},
      {"reply beyond the field", DialogAnswer::Reply(EFI_SUCCESS).WithLength(300).WithText(u"x"), false, 255,
       EFI_SUCCESS, 300, false, u"x"},
  };
  // Its address serves as the start value of Text: if Text still points here after the call, the
  // service did not write it.
  CHAR16 Marker[] = u"untouched";
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Script->Answer(Case.Answer);
    UINT16 Length = 0xAAAA;
    CHAR16 *Text = Marker;
    CHAR16 *Lines[] = {const_cast<CHAR16 *>(u"prompt")};
    const EFI_STATUS Status =
        Case.Password ? Password->PromptPassword(const_cast<CHAR16 *>(u"Password"), 1, Lines, TRUE, Case.MaxLength,
                                                 &Length, &Text)
                      : Input(Case.MaxLength, &Length, &Text);
    EXPECT_STATUS(Case.Status, Status);
    // A case without a length expects the start value, so an aborted or failed dialog must leave
    // *Length alone.
    EXPECT_EQ(Case.Length.value_or(0xAAAA), Length);
    // This has to be asked first: a case that expects NULL has no Text either and would otherwise
    // be checked against the marker.
    if (Case.TextNull) {
      EXPECT_EQ(nullptr, Text);
    } else if (Case.Text) {
      ASSERT_NE(nullptr, Text);
      // Without this stop, an output left unwritten would send the address of the local marker to
      // FreePool below.
      ASSERT_NE(Marker, Text);
      EXPECT_STR16_EQ(*Case.Text, Text);
      EXPECT_EQ(Text, Last().ReturnedText);
      BS->FreePool(Text);
    } else {
      EXPECT_EQ(Marker, Text);
    }
    EXPECT_EQ(Case.Answer.What, Last().Answered);
  }
  // Each case used up exactly the one answer queued for it.
  EXPECT_EQ(0u, Script->PendingAnswers());
}

struct ButtonCase {
  const char *Name;
  std::vector<DialogAnswer> Answers;
  UINT16 DefaultIndex;
  BOOLEAN TimeoutEnabled;
  EFI_STATUS Status;
  UINT64 Selected;
  uint64_t Elapsed; // virtual time the call took
  bool TimeoutIgnored;
};

TEST_F(DialogScriptTest, ButtonDialogsAnswerAsScripted) {
  // Enter takes the default button: index 1 gives 0x04, and index 7, beyond the three buttons,
  // falls back to the first with 0x01. Escape does write the selection, as
  // SETUP_DIALOG_NOTHING_SELECTED. A countdown that runs out returns EFI_TIMEOUT but still selects
  // the default.
  const ButtonCase Cases[] = {
      {"chosen", {DialogAnswer::Choose(2)}, 0, FALSE, EFI_SUCCESS, 0x02, 0, false},
      {"default", {DialogAnswer::Enter()}, 1, FALSE, EFI_SUCCESS, 0x04, 0, false},
      {"default beyond the buttons", {DialogAnswer::Enter()}, 7, FALSE, EFI_SUCCESS, 0x01, 0, false},
      {"escape", {DialogAnswer::Escape()}, 0, FALSE, EFI_ABORTED, SETUP_DIALOG_NOTHING_SELECTED, 0, false},
      {"countdown", {DialogAnswer::Timeout()}, 1, TRUE, EFI_TIMEOUT, 0x04, host::Seconds(5), false},
      // Without a countdown the time passes and the user answers after it.
      {"no countdown", {DialogAnswer::Timeout(), DialogAnswer::Choose(0)}, 1, FALSE, EFI_SUCCESS, 0x01, 0, true},
      {"a value offered by no button", {DialogAnswer::Reply(EFI_SUCCESS).WithSelected(0x99)}, 0, FALSE,
       EFI_SUCCESS, 0x99, 0, false},
  };
  for (const ButtonCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (const DialogAnswer &A : Case.Answers) {
      Script->Answer(A);
    }
    // The machine and its clock are shared by all the cases, so the time is measured as a
    // difference.
    const uint64_t Before = Machine().Now();
    UINT64 Selected = 0x1234;
    // The 5 seconds are passed in every case and count only where TimeoutEnabled is TRUE.
    EXPECT_STATUS(Case.Status, Buttons(Case.DefaultIndex, &Selected, Case.TimeoutEnabled, 5));
    EXPECT_EQ(Case.Selected, Selected);
    EXPECT_EQ(Case.Elapsed, Machine().Now() - Before);
    EXPECT_EQ(Case.TimeoutIgnored, Last().TimeoutIgnored);
    EXPECT_EQ(0u, Script->PendingAnswers());
  }
}

TEST_F(DialogScriptTest, TheProgressWindowTakesNoAnswer) {
  // Queued before the progress calls, this answer would be gone by the time of the input dialog if
  // either of them took one.
  Script->Answer(DialogAnswer::Type(u"for the entry"));
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(const_cast<CHAR16 *>(u"Step"), 0, nullptr, nullptr));
  EXPECT_TRUE(Last().LinesNull);
  EXPECT_EQ(1u, Script->PendingAnswers());
  // The progress window gets its result from this setting, as it has no scripted answer to take it
  // from.
  Script->SetProgressStatus(EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_DEVICE_ERROR, Dialog->ShowProgress(const_cast<CHAR16 *>(u"Step"), 0, nullptr, nullptr));
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, Input(20, &Length, &Text));
  EXPECT_STR16_EQ(u"for the entry", Text);
  BS->FreePool(Text);
}

TEST_F(DialogScriptTest, AnUnansweredOrMisansweredDialogIsAFault) {
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_DEVICE_ERROR, Buttons(0, &Selected));
  // Taking the faults also removes them, so the next count starts from zero.
  ASSERT_EQ(1u, Machine().TakeFaults().size());

  // An answer that does not fit is used up all the same. If one were left over, the dialog further
  // down would meet it instead of the fallback.
  Script->Answer({DialogAnswer::Type(u"text"), DialogAnswer::Choose(3)});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Buttons(0, &Selected)); // text for buttons
  EXPECT_STATUS(EFI_DEVICE_ERROR, Buttons(0, &Selected)); // the fourth of three buttons
  EXPECT_EQ(2u, Machine().TakeFaults().size());

  // The fallback answers once the script is empty: Enter with default index 2 selects Cancel,
  // 0x02, and raises no fault.
  Script->AnswerUnscriptedWith(DialogAnswer::Enter());
  EXPECT_STATUS(EFI_SUCCESS, Buttons(2, &Selected));
  EXPECT_EQ(0x02u, Selected);
  EXPECT_TRUE(Machine().Faults().empty());
}

// The returned text is the machine's pool: the leak check sees it until the
// caller frees it, and the freed-content record shows whether it was wiped.
TEST_F(DialogScriptTest, ReturnedTextBelongsToTheCaller) {
  Script->Answer({DialogAnswer::Type(u"kept"), DialogAnswer::Type(u"hunter2"), DialogAnswer::Type(u"swordfish")});
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Input(20, &Length, &Text));
  const auto Live = Machine().Memory().Find(Text);
  ASSERT_TRUE(Live.has_value());
  EXPECT_EQ(Text, Live->Address);
  // The size is in bytes and includes the terminator: "kept" takes 10.
  EXPECT_EQ(sizeof(u"kept"), Live->Size);
  EXPECT_EQ(1u, Findings().size()); // the caller has not freed it yet
  BS->FreePool(Text);
  EXPECT_TRUE(Findings().empty());

  CHAR16 *Lines[] = {const_cast<CHAR16 *>(u"Enter the password")};
  ASSERT_STATUS(EFI_SUCCESS, Password->PromptPassword(nullptr, 1, Lines, TRUE, 32, &Length, &Text));
  BS->FreePool(Text);
  // This text was freed as it was, so its content turns up in the record of freed memory. That
  // shows the search works, which the negative result for the third text depends on.
  EXPECT_TRUE(Machine().WasEverFreedContaining(u"hunter2"));
  ASSERT_STATUS(EFI_SUCCESS, Password->PromptPassword(nullptr, 1, Lines, TRUE, 32, &Length, &Text));
  // Length leaves out the terminator, which is zero already, so this clears the whole text.
  std::memset(Text, 0, Length * sizeof(CHAR16));
  BS->FreePool(Text);
  EXPECT_FALSE(Machine().WasEverFreedContaining(u"swordfish"));
}

TEST_F(DialogScriptTest, TextThatCannotBeAllocatedIsOutOfResources) {
  Script->Answer(DialogAnswer::Type(u"abc"));
  // Counted from here, the first allocation is the one for the returned text.
  Machine().Memory().FailNthAllocation(1);
  UINT16 Length = 0xAAAA;
  CHAR16 *Text = nullptr;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Input(20, &Length, &Text));
  // Text began as NULL, so it is the unchanged Length that shows a failed allocation leaves the
  // outputs unwritten.
  EXPECT_EQ(0xAAAA, Length);
  EXPECT_EQ(nullptr, Text);
}

TEST_F(DialogScriptTest, ArgumentsAServiceCannotUseAreRefusedWithoutTakingAnAnswer) {
  // With this fallback a valid call would succeed, so each refusal below is due to the arguments
  // and not to a missing answer.
  Script->AnswerUnscriptedWith(DialogAnswer::Enter());
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  UINT64 Selected = 0;
  // A row with nothing but its end marker offers no button to choose.
  SETUP_DIALOG_BUTTON *NoButtons[] = {nullptr};
  CHAR16 *Lines[11] = {};
  CHAR16 *Labels[] = {const_cast<CHAR16 *>(u"OK")};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Input(10, nullptr, &Text));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Input(10, &Length, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Buttons(0, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Dialog->ShowButtons(nullptr, 0, nullptr, NoButtons, 0, FALSE, TRUE, 0, &Selected, FALSE, 0));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Dialog->ShowMessage(nullptr, 0, nullptr, nullptr, 0, 1, 0, 0, &Selected, 0, 0, 1));
  // Null lines are accepted elsewhere, so here it is the count of 11 that is refused.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Password->ShowPasswordMessage(nullptr, 11, Lines, TRUE, Labels, 0, 0));
  // A count of 2 promises lines that the null array cannot supply.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Password->PromptPassword(nullptr, 2, nullptr, TRUE, 32, &Length, &Text));
  for (const host::DialogCall &Call : Script->Calls()) {
    EXPECT_FALSE(Call.Answered.has_value()) << host::DialogEntryName(Call.Entry);
  }

  // An array that never ends is the caller's fault.
  SETUP_DIALOG_LINE Line = {0, 0, nullptr};
  // 300 pointers to the same line and no null among them. The service must give up before it
  // reaches the end of the vector, since nothing else would stop it.
  std::vector<SETUP_DIALOG_LINE *> Endless(300, &Line);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Dialog->ShowProgress(nullptr, 0, Endless.data(), nullptr));
  // This is the only fault so far: the refusals above return an error without raising one.
  EXPECT_EQ(1u, Machine().TakeFaults().size());
}

// A dialog that waits for the user waits on events, which only
// TPL_APPLICATION allows.
TEST_F(DialogScriptTest, AWaitingDialogAboveApplicationLevelIsAFault) {
  Script->AnswerUnscriptedWith(DialogAnswer::Enter());
  UINT64 Selected = 0;
  const EFI_TPL Old = BS->RaiseTPL(TPL_CALLBACK);
  // The progress window does not wait for the user, so it may be shown at TPL_CALLBACK.
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(Machine().Faults().empty());
  // The returned status is not looked at; what counts is the fault this call raises.
  Buttons(0, &Selected);
  // The old level is restored before the check, so the rest of the test and the teardown do not
  // run at TPL_CALLBACK.
  BS->RestoreTPL(Old);
  EXPECT_EQ(1u, Machine().TakeFaults().size());
}

} // namespace
