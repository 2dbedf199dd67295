// SetupDialogsDxe on the emulated console: the box it draws (title, wrapped
// lines in their colours, bars, entry field, buttons with the current one
// highlighted, countdown), the keys it answers (typing, Backspace, the
// maximum length, masking, moving between buttons, Enter, Escape), the
// countdown on its timer event, the status contract, the pool text it hands
// out and the password buffers it wipes.
#include <MachineTest.h>

#include "SetupDialogsDxe.h"

#include <Protocol/SetupDialog.h>
#include <Protocol/SetupPasswordDialog.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The foreground is the low four bits and the background starts at bit 4: white on blue is 0x1F.
// Buttons that are not current use it too.
constexpr UINTN kBox = EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE);
// Blue on light grey, 0x71, marks the button that Enter would choose.
constexpr UINTN kCurrentButton = EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY);

// The protocols take non-const strings. The cast is valid as long as the callee just reads,
// because writing to a literal is undefined.
CHAR16 *Chars(const char16_t *Text) {
  return const_cast<CHAR16 *>(Text);
}

class SetupDialogsDxeTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // One entry point installs both protocols, so it runs once and both lookups follow.
    ASSERT_STATUS(EFI_SUCCESS, SetupDialogsDxeEntry(Machine().NewImageHandle("SetupDialogsDxe"), ST));
    VOID *Interface = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupDialogProtocolGuid, nullptr, &Interface));
    Dialog = static_cast<SETUP_DIALOG_PROTOCOL *>(Interface);
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &Interface));
    Password = static_cast<SETUP_PASSWORD_DIALOG_PROTOCOL *>(Interface);
  }

  host::ConsoleOutput &Screen() { return Machine().ConOut(); }
  // Keys are queued before the dialog is called, because the call does not return until it has
  // been answered.
  void Type(std::u16string_view Keys) {
    for (CHAR16 Key : Keys) {
      Machine().ConIn().PushChar(Key);
    }
  }
  void Press(UINT16 ScanCode) { Machine().ConIn().PushKey(ScanCode); }
  void Enter() { Machine().ConIn().PushChar(CHAR_CARRIAGE_RETURN); }

  // The first cell holding Text, as (column, row).
  std::optional<std::pair<UINTN, UINTN>> Find(std::u16string_view Text) {
    UINTN Columns = 0, Rows = 0;
    host::ConsoleOutput::ModeSize(UINTN(Screen().Mode().Mode), Columns, Rows);
    for (UINTN Row = 0; Row < Rows; Row++) {
      // Adding the length on the left avoids an unsigned subtraction that would wrap when Text is
      // longer than a row. Such a text gets no column to try.
      for (UINTN Column = 0; Column + Text.size() <= Columns; Column++) {
        UINTN Index = 0;
        while (Index < Text.size() && Screen().CharAt(Column + Index, Row) == Text[Index]) {
          Index++;
        }
        if (Index == Text.size()) {
          return std::make_pair(Column, Row);
        }
      }
    }
    return std::nullopt;
  }
  // Reads from a single row, so the caller keeps Column + Count within the screen width.
  std::u16string Cells(UINTN Column, UINTN Row, UINTN Count) {
    std::u16string Text;
    for (UINTN Index = 0; Index < Count; Index++) {
      Text += Screen().CharAt(Column + Index, Row);
    }
    return Text;
  }

  // Length and Text are passed straight through so that tests can hand in null. The line list ends
  // with a null pointer, and the second line carries the flag that gives it the hint colour.
  EFI_STATUS Input(UINT16 MaxLength, UINT16 *Length, CHAR16 **Text) {
    SETUP_DIALOG_LINE Line = {0, SETUP_DIALOG_COLOUR_INFORMATION, Chars(u"Current Setting: old")};
    SETUP_DIALOG_LINE Hint = {SETUP_DIALOG_LINE_CLEAR_HINT, 0, Chars(u"Space and Enter clear it")};
    SETUP_DIALOG_LINE *Lines[] = {&Line, &Hint, nullptr};
    return Dialog->InputText(Chars(u"Serial Number"), 0, Lines, nullptr, MaxLength, Length, Text);
  }
  // Unlike InputText, the password protocol takes a line count, 1 here, so the array needs no null
  // at its end.
  EFI_STATUS Prompt(BOOLEAN Mask, UINT16 *Length, CHAR16 **Text) {
    CHAR16 *Lines[] = {Chars(u"Enter the new password")};
    return Password->PromptPassword(Chars(u"Create Password"), 1, Lines, Mask, 32, Length, Text);
  }
  // The values 1, 4 and 2 differ from the indexes 0, 1 and 2, except for the last, so a dialog
  // that returned the index in place of the button's value would show.
  EFI_STATUS Buttons(UINT16 DefaultIndex, UINT64 *Selected, BOOLEAN TimeoutEnabled = FALSE, UINT8 Seconds = 0) {
    SETUP_DIALOG_BUTTON Ok = {Chars(u"Ok"), 0x01};
    SETUP_DIALOG_BUTTON Yes = {Chars(u"Yes"), 0x04};
    SETUP_DIALOG_BUTTON Cancel = {Chars(u"Cancel"), 0x02};
    SETUP_DIALOG_BUTTON *Row[] = {&Ok, &Yes, &Cancel, nullptr};
    SETUP_DIALOG_LINE Line = {0, 0, Chars(u"Continue?")};
    SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
    return Dialog->ShowButtons(Chars(u"Question"), 0, Lines, Row, 0, FALSE, TRUE, DefaultIndex, Selected,
                               TimeoutEnabled, Seconds);
  }

  SETUP_DIALOG_PROTOCOL *Dialog = nullptr;
  SETUP_PASSWORD_DIALOG_PROTOCOL *Password = nullptr;
};

TEST_F(SetupDialogsDxeTest, PublishesBothProtocolsOnce) {
  EXPECT_STATUS(EFI_ALREADY_STARTED, SetupDialogsDxeEntry(Machine().NewImageHandle("Second"), ST));
  // The slots without a service still hold a function, so a call through them gives a status and
  // not a jump through null.
  for (auto Other : {Dialog->Other2, Dialog->Other3, Dialog->Other4, Dialog->Other6, Dialog->Other7,
                     Dialog->Other8, Dialog->Other9}) {
    EXPECT_STATUS(EFI_UNSUPPORTED, Other());
  }
}

TEST_F(SetupDialogsDxeTest, TypedTextComesBackAsAPoolStringTheCallerFrees) {
  struct Case {
    const char16_t *Keys;
    UINT16 MaxLength;
    const char16_t *Text;
  };
  // In the first row Backspace removes the x before c arrives. In the second, d, e and f are
  // dropped without an error or an early end. In the last, DEL and Tab are dropped while the space
  // is kept.
  const Case Cases[] = {
      {u"abx\bc", 32, u"abc"},
      {u"abcdef", 3, u"abc"},  // no more than the maximum
      {u"\b", 3, u""},        // nothing typed: an empty string, still the caller's
      {u"~ \x7F\t!", 8, u"~ !"}, // printable characters only
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(host::Utf8(C.Keys));
    Type(C.Keys);
    Enter();
    UINT16 Length = 0;
    CHAR16 *Text = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, Input(C.MaxLength, &Length, &Text));
    // Length counts characters without the terminator.
    EXPECT_EQ(std::u16string_view(C.Text).size(), Length);
    EXPECT_STR16_EQ(C.Text, Text);
    const auto Buffer = Machine().Memory().Find(Text);
    ASSERT_TRUE(Buffer.has_value());
    // The buffer is sized by the maximum, not by what was typed: 32 characters need 33 * 2 = 66
    // bytes, and the empty entry with a maximum of 3 still has 8.
    EXPECT_EQ((C.MaxLength + 1u) * sizeof(CHAR16), Buffer->Size);
    BS->FreePool(Text);
  }
}

TEST_F(SetupDialogsDxeTest, TheEntryBoxShowsTitleLinesInTheirColoursAndTheField) {
  Type(u"abc");
  Enter();
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Input(32, &Length, &Text));
  BS->FreePool(Text);
  // The box is still on the screen after the call, so its position is read from its corner and no
  // coordinates are fixed here.
  const auto Corner = Find(u"\u250C");
  ASSERT_TRUE(Corner.has_value());
  const auto Title = Find(u" Serial Number ");
  ASSERT_TRUE(Title.has_value());
  // The title is drawn into the top border, with a space on either side.
  EXPECT_EQ(Corner->second, Title->second);
  const auto Line = Find(u"Current Setting: old");
  ASSERT_TRUE(Line.has_value());
  // One column for the border and one blank come before the text.
  EXPECT_EQ(Corner->first + 2, Line->first);
  EXPECT_EQ(UINTN(EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_BLUE)), Screen().AttributeAt(Line->first, Line->second));
  const auto Hint = Find(u"Space and Enter clear it");
  ASSERT_TRUE(Hint.has_value());
  EXPECT_EQ(UINTN(EFI_TEXT_ATTR(EFI_LIGHTCYAN, EFI_BLUE)), Screen().AttributeAt(Hint->first, Hint->second));
  // An underscore follows the typed text and marks where the next character goes.
  const auto Field = Find(u"abc_");
  ASSERT_TRUE(Field.has_value());
  EXPECT_EQ(UINTN(EFI_TEXT_ATTR(EFI_BLACK, EFI_LIGHTGRAY)), Screen().AttributeAt(Field->first, Field->second));
}

TEST_F(SetupDialogsDxeTest, EscapeAbortsAnEntryWithNothingHandedOut) {
  Type(u"ab");
  Press(SCAN_ESC);
  // Both outputs start with leftovers, so the checks below prove that an aborted entry clears
  // them.
  UINT16 Length = 7;
  CHAR16 *Text = Chars(u"caller's");
  EXPECT_STATUS(EFI_ABORTED, Input(32, &Length, &Text));
  EXPECT_EQ(0u, Length);
  EXPECT_EQ(nullptr, Text);

  Type(u"hunter2");
  Press(SCAN_ESC);
  EXPECT_STATUS(EFI_ABORTED, Prompt(TRUE, &Length, &Text));
  EXPECT_EQ(nullptr, Text);
  // This looks at memory already given back, so the driver has to wipe the entry before it frees
  // the buffer, on the abort path as well.
  EXPECT_FALSE(Machine().WasEverFreedContaining(u"hunter2"));
}

TEST_F(SetupDialogsDxeTest, APasswordIsMaskedAndNoCharacterOfItStaysBehind) {
  // Nine characters typed and three taken back leave six.
  Type(u"s3cr3tXYZ\b\b\b");
  Enter();
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Prompt(TRUE, &Length, &Text));
  EXPECT_EQ(6u, Length);
  EXPECT_STR16_EQ(u"s3cr3t", Text);
  EXPECT_EQ(std::u16string::npos, Screen().Text16().find(u"s3cr3t"));
  // One asterisk for each of the six characters left, then the entry mark.
  EXPECT_TRUE(Find(u"******_").has_value());
  // The buffer handed out holds the entry and zeros: the characters taken
  // back with Backspace are gone.
  const auto Buffer = Machine().Memory().Find(Text);
  ASSERT_TRUE(Buffer.has_value());
  EXPECT_EQ(33 * sizeof(CHAR16), Buffer->Size);
  // Reads all 33 characters, past the terminator: 6 of the entry and 27 zeros. A Backspace that
  // just shortened the length would leave XYZ visible here.
  EXPECT_EQ(std::u16string(u"s3cr3t") + std::u16string(27, u'\0'), std::u16string(Text, 33));
  // The text is the caller's once handed out, so the caller wipes it before freeing it.
  std::fill(Text, Text + Length, u'\0');
  BS->FreePool(Text);

  // Unmasked, it is shown; an empty entry hands out no text.
  Type(u"seen");
  Enter();
  ASSERT_STATUS(EFI_SUCCESS, Prompt(FALSE, &Length, &Text));
  EXPECT_TRUE(Find(u"seen_").has_value());
  std::fill(Text, Text + Length, u'\0');
  BS->FreePool(Text);
  Enter();
  ASSERT_STATUS(EFI_SUCCESS, Prompt(TRUE, &Length, &Text));
  EXPECT_EQ(0u, Length);
  // An empty password gives null with EFI_SUCCESS, where InputText gives an empty string, so
  // callers must check Text before using it and have nothing to free.
  EXPECT_EQ(nullptr, Text);
}

TEST_F(SetupDialogsDxeTest, KeysMoveBetweenButtonsAndEnterChoosesOne) {
  struct Case {
    const char *Name;
    std::vector<EFI_INPUT_KEY> Keys;
    UINT16 DefaultIndex;
    UINT64 Selected;
  };
  // The scan code comes first and the character second. Tab and letters are characters, so their
  // scan code is SCAN_NULL.
  const EFI_INPUT_KEY Right = {SCAN_RIGHT, 0}, Left = {SCAN_LEFT, 0}, Tab = {SCAN_NULL, CHAR_TAB},
                      Up = {SCAN_UP, 0}, Letter = {SCAN_NULL, u'x'};
  // Moves wrap at both ends: three times right from 0 goes 1, 2, 0 and gives 0x01, and left from 0
  // lands on 2 and gives 0x02. Tab moves like right and up like left. A default of 9 falls back to
  // the first button.
  const Case Cases[] = {
      {"default", {}, 1, 0x04},
      {"default beyond the buttons", {}, 9, 0x01},
      {"right", {Right}, 0, 0x04},
      {"right past the last", {Right, Right, Right}, 0, 0x01},
      {"left past the first", {Left}, 0, 0x02},
      {"tab", {Tab, Tab}, 0, 0x02},
      {"up", {Up}, 2, 0x04},
      {"other keys do nothing", {Letter}, 2, 0x02},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const EFI_INPUT_KEY &Key : C.Keys) {
      Machine().ConIn().PushKey(Key);
    }
    Enter();
    UINT64 Selected = 0;
    EXPECT_STATUS(EFI_SUCCESS, Buttons(C.DefaultIndex, &Selected));
    EXPECT_EQ(C.Selected, Selected);
  }
}

TEST_F(SetupDialogsDxeTest, TheDefaultButtonIsHighlightedAndEscapeSelectsNothing) {
  // Escape leaves the highlight where the dialog opened, so the colours read below are those of
  // the default button, index 1.
  Press(SCAN_ESC);
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_ABORTED, Buttons(1, &Selected));
  // The output is overwritten even on abort, so a caller that ignores the status does not take a
  // stale value for a choice.
  EXPECT_EQ(SETUP_DIALOG_NOTHING_SELECTED, Selected);
  const auto Ok = Find(u"[ Ok ]");
  const auto Yes = Find(u"[ Yes ]");
  const auto Cancel = Find(u"[ Cancel ]");
  ASSERT_TRUE(Ok && Yes && Cancel);
  EXPECT_EQ(Ok->second, Cancel->second);
  EXPECT_EQ(kBox, Screen().AttributeAt(Ok->first, Ok->second));
  EXPECT_EQ(kCurrentButton, Screen().AttributeAt(Yes->first, Yes->second));
  EXPECT_EQ(kBox, Screen().AttributeAt(Cancel->first, Cancel->second));
}

TEST_F(SetupDialogsDxeTest, TheCountdownEndsTheDialogOnlyWhenTheCallerEnablesIt) {
  // Counted before the first dialog, so a timer event left open by any of the calls would show as
  // a difference.
  const size_t Events = Machine().Events().LiveEvents().size();
  uint64_t Start = Machine().Now();
  UINT64 Selected = 0;
  // When the time runs out the default button's value is still delivered, here 0x02 for index 2,
  // and the status alone tells that nobody chose it.
  EXPECT_STATUS(EFI_TIMEOUT, Buttons(2, &Selected, TRUE, 2));
  EXPECT_EQ(host::Seconds(2), Machine().Now() - Start);
  EXPECT_EQ(0x02u, Selected);
  EXPECT_NE(std::u16string::npos, Screen().Text16().find(u" 2 s "));
  EXPECT_NE(std::u16string::npos, Screen().Text16().find(u" 1 s "));
  EXPECT_EQ(Events, Machine().Events().LiveEvents().size());

  // The same seconds without the countdown: the dialog waits for the user.
  Start = Machine().Now();
  // The key comes well after the two seconds, so a countdown that ignored the disabled flag would
  // end the dialog first.
  Machine().ConIn().PushKeyAfter(host::Seconds(10), EFI_INPUT_KEY{SCAN_NULL, CHAR_CARRIAGE_RETURN});
  EXPECT_STATUS(EFI_SUCCESS, Buttons(2, &Selected, FALSE, 2));
  EXPECT_EQ(host::Seconds(10), Machine().Now() - Start);
  EXPECT_EQ(0x02u, Selected);

  // A key stops the countdown: the user answers in their own time.
  Start = Machine().Now();
  // Right arrives after 1 second, moves from button 0 to 1 and stops the countdown. The second
  // delay runs on from the first key, so Enter arrives at 1 + 5 = 6 seconds and chooses 0x04.
  Machine().ConIn().PushKeyAfter(host::Seconds(1), EFI_INPUT_KEY{SCAN_RIGHT, 0});
  Machine().ConIn().PushKeyAfter(host::Seconds(5), EFI_INPUT_KEY{SCAN_NULL, CHAR_CARRIAGE_RETURN});
  EXPECT_STATUS(EFI_SUCCESS, Buttons(0, &Selected, TRUE, 2));
  EXPECT_EQ(host::Seconds(6), Machine().Now() - Start);
  EXPECT_EQ(0x04u, Selected);
  EXPECT_EQ(Events, Machine().Events().LiveEvents().size());
}

TEST_F(SetupDialogsDxeTest, AMessageBoxReportsItsButtonAndCountsDownWithItsFlagBytes) {
  // The value 0 is a real answer here, so Result starts at 0x77 to show that it was written.
  SETUP_DIALOG_BUTTON Ok = {Chars(u"OK"), 0};
  SETUP_DIALOG_BUTTON *Row[] = {&Ok, nullptr};
  SETUP_DIALOG_LINE Line = {0, 0, Chars(u"Passwords are not the same")};
  SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
  Enter();
  UINT64 Result = 0x77;
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowMessage(Chars(u"Create"), 0, Lines, Row, 0, 1, 0, 0, &Result, 0, 0, 1));
  EXPECT_EQ(0u, Result);
  EXPECT_TRUE(Find(u"Passwords are not the same").has_value());
  Enter();
  // The result pointer is optional for a message box, whereas ShowButtons refuses null.
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowMessage(Chars(u"Create"), 0, Lines, Row, 0, 1, 0, 0, nullptr, 0, 0, 1));

  const uint64_t Start = Machine().Now();
  Result = 0x77;
  // The two arguments after the result go from 0, 0 to 1, 1, and the box now ends by itself after
  // one second with its button's value.
  EXPECT_STATUS(EFI_TIMEOUT, Dialog->ShowMessage(Chars(u"Create"), 0, Lines, Row, 0, 1, 0, 0, &Result, 1, 1, 1));
  EXPECT_EQ(host::Seconds(1), Machine().Now() - Start);
  EXPECT_EQ(0u, Result);
}

TEST_F(SetupDialogsDxeTest, TheProgressWindowDrawsItsBarAndReturnsAtOnce) {
  Machine().ConIn().PushChar(u'x'); // not for the progress window
  SETUP_DIALOG_LINE First = {0, 0, Chars(u"Step 1/4 - Configuring the network")};
  SETUP_DIALOG_LINE Second = {0, 0, Chars(u"This may take a few minutes")};
  SETUP_DIALOG_LINE *Lines[] = {&First, &Second, nullptr};
  SETUP_DIALOG_BAR Bar = {0, Chars(u""), 40};
  SETUP_DIALOG_BAR *Bars[] = {&Bar, nullptr};
  const uint64_t Start = Machine().Now();
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(Chars(u"Remote Quillet Execution"), 0, Lines, Bars));
  // No time passed and the queued key is still there, so the window neither waited nor read input.
  EXPECT_EQ(Start, Machine().Now());
  EXPECT_EQ(1u, Machine().ConIn().PendingKeys());
  const auto Percent = Find(u" 40%");
  ASSERT_TRUE(Percent.has_value());
  // The bar is 40 cells wide and sits directly left of the percentage: 40 percent of 40 is 16 full
  // cells, which leaves 24 light ones.
  EXPECT_EQ(std::u16string(16, u'\u2588') + std::u16string(24, u'\u2591'),
            Cells(Percent->first - 40, Percent->second, 40));

  Bar.Percent = 250; // drawn full
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(Chars(u"Remote Quillet Execution"), 0, Lines, Bars));
  const auto Full = Find(u" 100%");
  ASSERT_TRUE(Full.has_value());
  EXPECT_EQ(std::u16string(40, u'\u2588'), Cells(Full->first - 40, Full->second, 40));
  // The x was left in the queue on purpose and is removed before the test ends.
  Machine().ConIn().ClearKeys();
}

TEST_F(SetupDialogsDxeTest, ALongLineIsWrappedInsideTheBox) {
  // 150 characters, more than the widest box allowed below can hold in one row.
  std::u16string Long;
  for (int Index = 0; Index < 15; Index++) {
    Long += u"0123456789";
  }
  SETUP_DIALOG_LINE Line = {0, 0, Long.data()};
  SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
  ASSERT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(Chars(u"Wide"), 0, Lines, nullptr));
  const auto Corner = Find(u"\u250C");
  const auto Right = Find(u"\u2510");
  ASSERT_TRUE(Corner && Right);
  // Right minus Corner minus 1 cells lie between the borders, and one blank on each side is taken
  // off. With borders at columns 1 and 78, for example, that is 74.
  const UINTN Inner = Right->first - Corner->first - 3;
  EXPECT_LE(Right->first, 78u);
  std::u16string Shown;
  // Joins the rows until 150 characters are collected. The last row contributes just what is
  // missing, so its padding stays out, and the border checks end the loop if the text runs past
  // the box.
  for (UINTN Row = Corner->second + 1; Shown.size() < Long.size(); Row++) {
    ASSERT_EQ(u'\u2502', Screen().CharAt(Corner->first, Row));
    ASSERT_EQ(u'\u2502', Screen().CharAt(Right->first, Row));
    Shown += Cells(Corner->first + 2, Row, std::min(Inner, Long.size() - Shown.size()));
  }
  EXPECT_EQ(Long, Shown);
}

TEST_F(SetupDialogsDxeTest, APasswordMessageShowsItsLinesAndItsOneButton) {
  // The count of 3 sets the length of the list, so the null in the middle does not end it and the
  // third line must still appear.
  CHAR16 *Lines[] = {Chars(u"Error : Doesn't meet the Password Policy"), nullptr,
                     Chars(u"Password Minimum Length  : 8 characters")};
  CHAR16 *Labels[] = {Chars(u"OK")};
  Enter();
  EXPECT_STATUS(EFI_SUCCESS, Password->ShowPasswordMessage(Chars(u"Password Policies"), 3, Lines, TRUE, Labels, 0, 0));
  EXPECT_TRUE(Find(u"Password Minimum Length  : 8 characters").has_value());
  const auto Button = Find(u"[ OK ]");
  ASSERT_TRUE(Button.has_value());
  EXPECT_EQ(kCurrentButton, Screen().AttributeAt(Button->first, Button->second));
  Press(SCAN_ESC);
  // The title may be null, and Escape aborts even though there is a single button.
  EXPECT_STATUS(EFI_ABORTED, Password->ShowPasswordMessage(nullptr, 3, Lines, TRUE, Labels, 0, 0));
}

TEST_F(SetupDialogsDxeTest, TheConsoleIsPutBackAsItWas) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ST->ConOut;
  // Colours, position and a visible cursor that differ from what the box uses, so that a missing
  // restore of any of them shows below.
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_GREEN, EFI_BLACK));
  Out->SetCursorPosition(Out, 3, 4);
  Out->EnableCursor(Out, TRUE);
  Enter();
  UINT64 Selected = 0;
  ASSERT_STATUS(EFI_SUCCESS, Buttons(0, &Selected));
  EXPECT_EQ(INT32(EFI_TEXT_ATTR(EFI_GREEN, EFI_BLACK)), Screen().Mode().Attribute);
  EXPECT_EQ(3, Screen().Mode().CursorColumn);
  EXPECT_EQ(4, Screen().Mode().CursorRow);
  EXPECT_EQ(TRUE, Screen().Mode().CursorVisible);
  // The screen outside the box is untouched.
  EXPECT_EQ(u' ', Screen().CharAt(0, 0));
}

TEST_F(SetupDialogsDxeTest, ArgumentsTheServiceCannotUseAreRefused) {
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  UINT64 Selected = 0;
  // A list holding nothing but its terminator is refused just as a null list is: the user would
  // have no button to choose.
  SETUP_DIALOG_BUTTON *NoButtons[] = {nullptr};
  CHAR16 *Lines[11] = {};
  CHAR16 *Labels[] = {Chars(u"OK")};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Input(10, nullptr, &Text));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Input(10, &Length, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Buttons(0, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Dialog->ShowButtons(nullptr, 0, nullptr, NoButtons, 0, FALSE, TRUE, 0, &Selected, FALSE, 0));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Dialog->ShowMessage(nullptr, 0, nullptr, nullptr, 0, 1, 0, 0, &Selected, 0, 0, 1));
  // The labels are valid and null lines are accepted elsewhere, so the count of 11 is what gets
  // refused.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Password->ShowPasswordMessage(nullptr, 11, Lines, TRUE, Labels, 0, 0));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Password->ShowPasswordMessage(nullptr, 1, Lines, TRUE, nullptr, 0, 0));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Password->PromptPassword(nullptr, 2, nullptr, TRUE, 32, &Length, &Text));
  // The refusals come before any key is read. No key is queued either, so a dialog that opened
  // here would have nothing to answer it.
  EXPECT_EQ(0u, Machine().ConIn().KeysRead());
}

TEST_F(SetupDialogsDxeTest, AnEntryWhoseBufferCannotBeAllocatedIsOutOfResources) {
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Input(10, &Length, &Text));
  // Set again because the first failure was used up by InputText.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Prompt(TRUE, &Length, &Text));
  EXPECT_EQ(nullptr, Text);
}

TEST_F(SetupDialogsDxeTest, WithoutAKeyboardAWaitingDialogIsADeviceError) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = ST->ConIn;
  // The services have to look at ST->ConIn when they are called, since it was still present when
  // the driver started.
  ST->ConIn = nullptr;
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_DEVICE_ERROR, Input(10, &Length, &Text));
  EXPECT_STATUS(EFI_DEVICE_ERROR, Buttons(0, &Selected));
  // Progress takes no input, so it works without a keyboard, and title, lines and bars may all be
  // null.
  EXPECT_STATUS(EFI_SUCCESS, Dialog->ShowProgress(nullptr, 0, nullptr, nullptr));
  // Put back before the checks end, so that whatever runs after this test finds the console input
  // again.
  ST->ConIn = In;
  EXPECT_EQ(nullptr, Text);
}

} // namespace
