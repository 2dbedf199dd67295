// The driver's dialog layer against the scripted dialog services: messages
// by string ID in the platform language with the en-US fallback, message
// boxes (button order, labels, default, the records and constants passed,
// the answers and the re-showing loop, the button-label package), the Yes/No
// question, the progress window and the text entry. Every test ends with the
// fixture's leak check, which also proves the returned texts were freed.
#include "MachineTest.h"
#include "StringPackages.h"

#include "dialogs/DialogWrappers.h"
#include "entry/RemoteDiagModule.h"

#include <host/Dialogs.h>
#include <host/Hii.h>
#include <host/Variables.h>

#include <Guid/GlobalVariable.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

#include <RemoteDiagStringIds.h>
#include <RemoteDiagStrings.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace RemoteDiag;
using host::DialogAnswer;
using host::DialogEntry;

namespace {

// Heads a package list that holds button labels but that a search by the button GUID cannot find;
// the kept-handle test depends on that difference.
constexpr EFI_GUID kOtherListGuid = {0x5C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
// Installed as a protocol with a null interface, just to get a driver handle that is not null.
// Package lists added with that handle count as another driver's.
constexpr EFI_GUID kOtherDriverGuid = {0x6D2E3F40, 0x5B6C, 0x4D7E, {0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76}};

// The seven button bits run from 0x01 to 0x40, so this is 0x7F. The one bit left in the byte,
// 0x80, serves the tests below as the bit that names no button.
constexpr UINT8 ALL_BUTTONS = DIALOG_BUTTON_OK | DIALOG_BUTTON_CANCEL | DIALOG_BUTTON_YES | DIALOG_BUTTON_NO |
                              DIALOG_BUTTON_RETRY | DIALOG_BUTTON_ABORT | DIALOG_BUTTON_CONTINUE;

// The dialog functions take CHAR16 pointers that are not const, while literals are const. The cast
// only drops that const, so nothing called with the result may write through it.
CHAR16 *Text(const char16_t *Value) { return const_cast<CHAR16 *>(Value); }

// One language of a hand-made string package: Texts[0] is string 1; an
// empty optional is an ID the language lacks.
struct LanguageTexts {
  std::string Tag;
  // The position fixes the ID, so a missing string needs an empty optional in its place; leaving
  // the entry out would shift the IDs of all that follow.
  std::vector<std::optional<std::u16string>> Texts;
};

// A package array of one string package per language, as HiiAddPackages
// takes it.
std::vector<uint8_t> StringPackageArray(const std::vector<LanguageTexts> &Languages) {
  std::vector<std::vector<uint8_t>> Packages;
  for (const LanguageTexts &Language : Languages) {
    std::vector<testsupport::StringDef> Strings;
    for (size_t Index = 0; Index < Language.Texts.size(); ++Index) {
      if (Language.Texts[Index]) {
        // String IDs start at 1, hence the Index + 1. A skipped entry still uses up its number:
        // {u"Ok", nullopt, u"Yes"} defines strings 1 and 3 and leaves 2 undefined.
        Strings.push_back({static_cast<EFI_STRING_ID>(Index + 1), *Language.Texts[Index]});
      }
    }
    Packages.push_back(testsupport::StringPackage(Language.Tag, Strings));
  }
  return testsupport::PackageArray(Packages);
}

// Button labels of another driver: en-US only, every label prefixed.
std::vector<uint8_t> OtherButtonLabels() {
  // The driver asks for labels by ID, so the order here matters: 1 is the language's name, then 2
  // Ok, 3 Cancel, 4 Yes, 5 No, 6 Retry, 7 Abort and 8 Continue. The prefix tells these labels
  // apart from the driver's own.
  return StringPackageArray({{"en-US",
                              {u"English", u"Other Ok", u"Other Cancel", u"Other Yes", u"Other No",
                               u"Other Retry", u"Other Abort", u"Other Continue"}}});
}

// A text as the compiled string packages hold it: every wide (East Asian)
// character follows a zero-width space that pads it to two characters.
std::u16string Padded(std::u16string_view Value) {
  std::u16string Out;
  for (char16_t Char : Value) {
    // Kana and the CJK ideographs used in these tests lie above 0x3000, while Latin and Cyrillic
    // letters lie below it. In the Japanese cancel text "Esc" and the space after it therefore
    // stay as they are, and each character from キ on gets its padding.
    if (Char >= 0x3000) {
      Out.push_back(u'\u200B');
    }
    Out.push_back(Char);
  }
  return Out;
}

// The entry buffer as ShowInputDialog must leave it: the text, then zeros.
std::vector<CHAR16> EntryBuffer(const std::u16string &Value) {
  // Value must fit in INPUT_BUFFER_CHARS, since the copy does not check it. Because the rest is
  // zero, comparing whole buffers also catches leftovers behind the terminator.
  std::vector<CHAR16> Buffer(INPUT_BUFFER_CHARS, 0);
  std::copy(Value.begin(), Value.end(), Buffer.begin());
  return Buffer;
}

// Gives each test a machine with the HII database and the scripted dialog service installed, and
// an empty driver state. A test that calls Reboot() has to set up again whatever it needs of
// these.
class DialogWrappersTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // gModule is a global that outlives the machine of one test. A package handle left in it would
    // be taken for a valid one by the next test, whose database never issued it.
    gModule = {};
    host::InstallHii(Machine(), {.FormBrowser = false});
    Dialogs = &host::InstallDialogs(Machine());
  }

  host::HiiServices Hii() { return host::HiiOf(Machine()); }


  void AddDriverStrings() {
    // The handle has to be stored here because the string functions read it from gModule; they do
    // not search the database by GUID.
    gModule.DriverHiiHandle =
        HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr);
    // A failed ASSERT leaves only this helper, so the calling test would carry on without its
    // strings.
    ASSERT_NE(nullptr, gModule.DriverHiiHandle);
  }

  EFI_HII_HANDLE AddList(const EFI_GUID &Guid, const std::vector<uint8_t> &Array, EFI_HANDLE Driver = nullptr) {
    // The null at the end closes the variable argument list of packages. Driver may be null, which
    // adds a list that belongs to no driver handle.
    EFI_HII_HANDLE Handle = HiiAddPackages(&Guid, Driver, Array.data(), nullptr);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_NE(nullptr, Handle);
    return Handle;
  }

  // The package lists under the button GUID, in database order.
  std::vector<EFI_HII_HANDLE> ButtonLists() {
    std::vector<EFI_HII_HANDLE> Found;
    for (EFI_HII_HANDLE Handle : Hii().Handles()) {
      // The GUID alone decides, so lists added by another driver are found as well as the driver's
      // own. That lets the tests prove that no second copy was added.
      if (std::memcmp(&Hii().Find(Handle)->Guid, &gDialogButtonPackageGuid, sizeof(EFI_GUID)) == 0) {
        Found.push_back(Handle);
      }
    }
    return Found;
  }

  // A message box of one line with the given buttons.
  EFI_STATUS Message(UINT8 Mask, UINT16 DefaultMask = 0, UINT8 Seconds = 0, UINT64 *Selected = nullptr) {
    CHAR16 *Lines[] = {Text(u"Question?")};
    UINT64 Ignored = 0;
    // ShowMessageDialog refuses a null Selected, so callers who do not care about the answer get a
    // local to receive it. The refusal itself has to be tested by calling ShowMessageDialog
    // directly.
    return ShowMessageDialog(Text(u"Title"), Lines, 1, Mask, DefaultMask, Seconds,
                             Selected != nullptr ? Selected : &Ignored);
  }

  // For tests that expect exactly one showing: the count exposes a box that was shown again
  // without need. The reference points into the service's record, so it has to be fetched anew
  // after ClearCalls().
  const host::DialogCall &OnlyCall() {
    EXPECT_EQ(1u, Dialogs->Calls().size());
    return Dialogs->Calls().back();
  }

  // Belongs to the current machine. After Reboot() it has to be assigned again before use, as the
  // package-failure test does.
  host::DialogServices *Dialogs = nullptr;
};

// --- Messages by string ID -------------------------------------------------------------------

TEST_F(DialogWrappersTest, DriverStringsFollowThePlatformLanguage) {
  AddDriverStrings();
  struct Case {
    std::optional<std::string> PlatformLang; // none: no variable
    std::u16string Expected;
  };
  const Case Cases[] = {
      {std::nullopt, u"Press ESC to CANCEL"}, // the package's first language
      {"de-DE", u"ESC drücken zum ABBRECHEN"},
      {"fr-FR", u"Appuyez sur Échap pour ANNULER"},
      {"ja-JA", Padded(u"Esc キーを押すとキャンセルします")},
      {"xx-XX", u"Press ESC to CANCEL"}, // unsupported: the first language
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.PlatformLang.value_or("(none)"));
    if (C.PlatformLang) {
      SetPlatformLanguage(*C.PlatformLang);
    } else {
      // Removes the variable itself, which is a different case from a variable that holds an
      // unsupported language.
      Machine().Variables().Erase(u"PlatformLang", gEfiGlobalVariableGuid);
    }
    // Every language listed here has this string, so both functions must return the same text.
    // They differ only when a string is missing, which the next test covers.
    for (CHAR16 *(*Get)(EFI_STRING_ID) : {GetDriverString, GetDriverStringInPlatformLanguage}) {
      CHAR16 *Value = Get(STR_RD_PRESS_ESC_TO_CANCEL);
      EXPECT_STR16_EQ(C.Expected, Value);
      // Each call returns a new copy that the caller owns; without this the leak check at the end
      // of the test would fail.
      FreePool(Value);
    }
  }
}

// The hand-made package puts de-DE first on purpose. With en-US first, falling back to the first
// language and falling back to English could not be told apart.
TEST_F(DialogWrappersTest, AStringThePlatformLanguageLacksFallsBackToEnglishOnlyInGetDriverString) {
  // de-DE first, and without string 3; string 4 exists in no language.
  gModule.DriverHiiHandle =
      AddList(gRemoteDiagStringPackageGuid, StringPackageArray({{"de-DE", {u"Deutsch", u"Zwei", std::nullopt}},
                                                                {"en-US", {u"English", u"Two", u"Three"}}}));
  struct Case {
    std::string PlatformLang;
    EFI_STRING_ID Id;
    std::optional<std::u16string> Fallback;      // GetDriverString
    std::optional<std::u16string> PlatformOnly;  // GetDriverStringInPlatformLanguage
  };
  // For fr-FR with ID 3 the lookup goes two steps: no French, so the first language, de-DE, is
  // tried, and as that lacks string 3, only GetDriverString goes on to en-US and finds "Three".
  // IDs 4 and 0 exist in no language, so both functions give null.
  const Case Cases[] = {
      {"de-DE", 2, u"Zwei", u"Zwei"},
      {"de-DE", 3, u"Three", std::nullopt},
      {"fr-FR", 3, u"Three", std::nullopt}, // first language (de-DE) lacks it
      {"en-US", 3, u"Three", u"Three"},
      {"de-DE", 4, std::nullopt, std::nullopt},
      {"de-DE", 0, std::nullopt, std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.PlatformLang + " " + std::to_string(C.Id));
    SetPlatformLanguage(C.PlatformLang);
    CHAR16 *Value = GetDriverString(C.Id);
    if (C.Fallback) {
      EXPECT_STR16_EQ(*C.Fallback, Value);
    } else {
      EXPECT_EQ(nullptr, Value);
    }
    FreePool(Value);
    Value = GetDriverStringInPlatformLanguage(C.Id);
    if (C.PlatformOnly) {
      EXPECT_STR16_EQ(*C.PlatformOnly, Value);
    } else {
      EXPECT_EQ(nullptr, Value);
    }
    FreePool(Value);
  }
}

// SetUp left gModule.DriverHiiHandle null. A list under the right GUID holding string 2 must not
// help, because the lookup goes by the handle alone.
TEST_F(DialogWrappersTest, NoStringPackageGivesNoString) {
  // Another list with the driver's GUID is there, but the driver has none.
  AddList(gRemoteDiagStringPackageGuid, StringPackageArray({{"en-US", {u"English", u"Two"}}}));
  EXPECT_EQ(nullptr, GetDriverString(2));
  EXPECT_EQ(nullptr, GetDriverStringInPlatformLanguage(2));
}

// --- Message boxes: buttons, labels, default --------------------------------------------------

TEST_F(DialogWrappersTest, ButtonsComeInTheFixedOrderWithTheRightDefault) {
  struct Case {
    UINT8 Mask;
    UINT16 DefaultMask;
    std::vector<std::u16string> Labels;
    std::vector<UINT64> Values;
    UINT16 DefaultIndex;
  };
  // The order is Ok, Yes, Continue, Retry, Cancel, No, Abort, whatever the order of the bits.
  // DefaultIndex counts only the offered buttons: with all seven offered, Cancel is at 4, while No
  // out of Yes and No is at 1.
  const Case Cases[] = {
      {DIALOG_BUTTON_OK | DIALOG_BUTTON_CANCEL | DIALOG_BUTTON_YES, 0, {u"Ok", u"Yes", u"Cancel"}, {0x01, 0x04, 0x02}, 0},
      {ALL_BUTTONS,
       DIALOG_BUTTON_CANCEL,
       {u"Ok", u"Yes", u"Continue", u"Retry", u"Cancel", u"No", u"Abort"},
       {0x01, 0x04, 0x40, 0x10, 0x02, 0x08, 0x20},
       4},
      {DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_NO, {u"Yes", u"No"}, {0x04, 0x08}, 1},
      {DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_YES, {u"Yes", u"No"}, {0x04, 0x08}, 0},
      // Several named: the last offered one wins.
      {DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, {u"Yes", u"No"}, {0x04, 0x08}, 1},
      {ALL_BUTTONS, 0xFFFF, {u"Ok", u"Yes", u"Continue", u"Retry", u"Cancel", u"No", u"Abort"},
       {0x01, 0x04, 0x40, 0x10, 0x02, 0x08, 0x20}, 6},
      // None of the offered ones named: the first.
      {DIALOG_BUTTON_OK | DIALOG_BUTTON_CANCEL, DIALOG_BUTTON_NO, {u"Ok", u"Cancel"}, {0x01, 0x02}, 0},
      {DIALOG_BUTTON_RETRY | DIALOG_BUTTON_ABORT | DIALOG_BUTTON_CONTINUE, DIALOG_BUTTON_ABORT,
       {u"Continue", u"Retry", u"Abort"}, {0x40, 0x10, 0x20}, 2},
      // A bit that is no button is ignored.
      {0x80 | DIALOG_BUTTON_NO, 0x80, {u"No"}, {0x08}, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << std::hex << unsigned(C.Mask) << " default " << C.DefaultMask);
    Dialogs->ClearCalls();
    // Enter makes the service pick by DefaultIndex, so Selected shows that the index and the
    // button values belong together, not only that each was passed.
    Dialogs->Answer(DialogAnswer::Enter()); // takes the default button
    UINT64 Selected = 0;
    EXPECT_STATUS(EFI_SUCCESS, Message(C.Mask, C.DefaultMask, 0, &Selected));
    const host::DialogCall &Call = OnlyCall();
    EXPECT_EQ(C.Labels, Call.ButtonLabels());
    std::vector<UINT64> Values;
    for (const host::DialogButton &Button : Call.Buttons) {
      Values.push_back(Button.Value);
    }
    EXPECT_EQ(C.Values, Values);
    EXPECT_EQ(C.DefaultIndex, Call.DefaultIndex);
    // With all buttons and Cancel as default, index 4 leads to Values[4], which is 0x02, the
    // Cancel bit.
    EXPECT_EQ(C.Values[C.DefaultIndex], Selected);
  }
}

// The first box adds the label package and the later ones reuse it, so a label that changes
// between cases shows that the language is read anew for every box.
TEST_F(DialogWrappersTest, ButtonLabelsAreInThePlatformLanguage) {
  struct Case {
    std::optional<std::string> PlatformLang;
    std::vector<std::u16string> Labels; // Yes, Cancel, No
  };
  const Case Cases[] = {
      {std::nullopt, {u"Yes", u"Cancel", u"No"}},
      {"de-DE", {u"Ja", u"Abbrechen", u"Nein"}},
      {"fr-FR", {u"Oui", u"Annuler", u"Non"}},
      {"ja-JA", {Padded(u"はい"), Padded(u"キャンセル"), Padded(u"いいえ")}},
      {"zh-TW", {Padded(u"是"), Padded(u"取消"), Padded(u"否")}},
      {"ru-RU", {u"Да", u"Отмена", u"Нет"}},
      {"xx-XX", {u"Yes", u"Cancel", u"No"}},
  };
  // The case without a variable has to stay first, since nothing here erases PlatformLang once a
  // later case has set it.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.PlatformLang.value_or("(none)"));
    if (C.PlatformLang) {
      SetPlatformLanguage(*C.PlatformLang);
    }
    Dialogs->ClearCalls();
    Dialogs->Answer(DialogAnswer::Choose(0));
    // The mask names Cancel before No only in the source; the expected order comes from the
    // driver's fixed order Yes, Cancel, No.
    EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_CANCEL | DIALOG_BUTTON_NO));
    EXPECT_EQ(C.Labels, OnlyCall().ButtonLabels());
  }
}

// Labels follow the rule of GetDriverStringInPlatformLanguage and not that of GetDriverString: a
// label the language lacks stays missing.
TEST_F(DialogWrappersTest, LabelsAreReadInThePlatformLanguageOnly) {
  // Another driver's labels whose de-DE lacks "No": no English stands in.
  const EFI_HANDLE Driver = Machine().InstallProtocol(kOtherDriverGuid, nullptr);
  AddList(gDialogButtonPackageGuid,
          StringPackageArray({{"en-US", {u"English", u"Ok", u"Cancel", u"Yes", u"No"}},
                              {"de-DE", {u"Deutsch", u"OK", u"Abbrechen", u"Ja", std::nullopt}}}),
          Driver);
  SetPlatformLanguage("de-DE");
  // Picks the button without a label, to show that it is still offered and still returns its
  // value.
  Dialogs->Answer(DialogAnswer::Choose(1));
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, 0, 0, &Selected));
  const host::DialogCall &Call = OnlyCall();
  ASSERT_EQ(2u, Call.Buttons.size());
  EXPECT_EQ(u"Ja", Call.Buttons[0].Label);
  // The label is passed as absent, not as an empty string, and the button keeps its place behind
  // "Ja".
  EXPECT_FALSE(Call.Buttons[1].Label.has_value());
  EXPECT_EQ(DIALOG_BUTTON_NO, Selected);
}

// --- Message boxes: records and constants ------------------------------------------------------

TEST_F(DialogWrappersTest, MessageLinesGetOneEmptyLineAfterThemAndKeepNullEntries) {
  // The null sits in the middle so that a loop that stops at the first null, or skips it, would
  // lose or move "Third".
  CHAR16 *Lines[] = {Text(u"First"), nullptr, Text(u"Third")};
  Dialogs->Answer(DialogAnswer::Choose(0));
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, ShowMessageDialog(Text(u"Heading"), Lines, 3, DIALOG_BUTTON_OK, 0, 0, &Selected));
  const host::DialogCall &Call = OnlyCall();
  EXPECT_EQ(DialogEntry::ShowButtons, Call.Entry);
  EXPECT_EQ(10u, Call.Position);
  EXPECT_EQ(u"Heading", Call.Title);
  EXPECT_FALSE(Call.LinesNull);
  // Three lines from the caller and the empty one that ShowMessageDialog appends. The null entry
  // counts as a line too.
  ASSERT_EQ(4u, Call.Lines.size());
  EXPECT_EQ(u"First", Call.Lines[0].Text);
  EXPECT_FALSE(Call.Lines[1].Text.has_value()); // absent, not empty
  EXPECT_EQ(u"Third", Call.Lines[2].Text);
  EXPECT_EQ(u"", Call.Lines[3].Text);           // empty, not absent
  // Also covers the appended line: all four carry the same zero Kind and Colour, unlike the lines
  // of the text entry, where three are coloured.
  for (const host::DialogLine &Line : Call.Lines) {
    EXPECT_EQ(0, Line.Kind);
    EXPECT_EQ(0u, Line.Colour);
  }
  EXPECT_EQ(DIALOG_BUTTON_OK, Selected);
}

TEST_F(DialogWrappersTest, ConstantArgumentsAndTheCountdown) {
  // 0 means no countdown and any other value switches it on. 1 and 255 are the ends of the range
  // that does, and the seconds must arrive unchanged.
  for (UINT8 Seconds : {UINT8{0}, UINT8{1}, UINT8{5}, UINT8{255}}) {
    SCOPED_TRACE(unsigned(Seconds));
    Dialogs->ClearCalls();
    Dialogs->Answer(DialogAnswer::Choose(0));
    EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK, 0, Seconds));
    const host::DialogCall &Call = OnlyCall();
    EXPECT_EQ(0u, Call.Reserved);
    EXPECT_EQ(0u, Call.Reserved2);
    EXPECT_EQ(FALSE, Call.Option1);
    EXPECT_EQ(TRUE, Call.Option2);
    EXPECT_EQ(Seconds != 0 ? TRUE : FALSE, Call.TimeoutEnabled);
    EXPECT_EQ(Seconds, Call.TimeoutSeconds);
  }
}

// --- Message boxes: answers ----------------------------------------------------------------------

TEST_F(DialogWrappersTest, EscapeAndTheCountdownEndTheBoxWithTheirStatus) {
  UINT64 Selected = 0;
  Dialogs->Answer(DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, 0, 0, &Selected));
  // On Escape the driver hands back what the service wrote, so a caller has to check the status
  // before using Selected.
  EXPECT_EQ(SETUP_DIALOG_NOTHING_SELECTED, Selected); // as the service left it

  Dialogs->ClearCalls();
  Dialogs->Answer(DialogAnswer::Timeout());
  // No is the second button, so getting it back shows that the expired countdown chose the default
  // and not simply the first button. The status stays EFI_TIMEOUT, which lets a caller tell this
  // from a real press.
  EXPECT_STATUS(EFI_TIMEOUT, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_NO, 5, &Selected));
  EXPECT_EQ(DIALOG_BUTTON_NO, Selected);
  EXPECT_EQ(1u, Dialogs->Calls().size());

  // Without a countdown the time passes and the box waits for an answer.
  Dialogs->ClearCalls();
  // With zero seconds the scripted timeout has no effect and the next answer is taken within the
  // same showing. That is why a single call is recorded although two answers were scripted.
  Dialogs->Answer({DialogAnswer::Timeout(), DialogAnswer::Choose(0)});
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_NO, 0, &Selected));
  EXPECT_EQ(DIALOG_BUTTON_YES, Selected);
  EXPECT_TRUE(OnlyCall().TimeoutIgnored);
}

TEST_F(DialogWrappersTest, AnAnswerThatIsNoOfferedButtonShowsTheBoxAgain) {
  // None of the first four replies equals one offered button: Ok is a button but not in this box,
  // then the marker for nothing selected, then zero, then Yes and No together (0x0C). Only a value
  // that matches exactly one offered button ends the box with success.
  Dialogs->Answer({DialogAnswer::Reply(EFI_SUCCESS).WithSelected(DIALOG_BUTTON_OK),
                   DialogAnswer::Reply(EFI_SUCCESS).WithSelected(SETUP_DIALOG_NOTHING_SELECTED),
                   DialogAnswer::Reply(EFI_SUCCESS).WithSelected(0),
                   DialogAnswer::Reply(EFI_SUCCESS).WithSelected(DIALOG_BUTTON_NO | DIALOG_BUTTON_YES),
                   DialogAnswer::Choose(1)});
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, 0, 0, &Selected));
  EXPECT_EQ(DIALOG_BUTTON_NO, Selected);
  // Four rejected replies and the accepted one make five showings.
  ASSERT_EQ(5u, Dialogs->Calls().size());
  // Every showing must carry the same lines and labels. Appending the empty line again each time,
  // for example, would show up here.
  for (const host::DialogCall &Call : Dialogs->Calls()) {
    EXPECT_EQ(Dialogs->Calls()[0].LineTexts(), Call.LineTexts());
    EXPECT_EQ(Dialogs->Calls()[0].ButtonLabels(), Call.ButtonLabels());
  }
}

TEST_F(DialogWrappersTest, AFailingServiceIsAskedAgainAFewTimesThenItsStatusReturned) {
  // Failures between answers are retried.
  Dialogs->Answer({DialogAnswer::Fail(EFI_DEVICE_ERROR), DialogAnswer::Fail(EFI_NOT_READY), DialogAnswer::Choose(0)});
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK | DIALOG_BUTTON_CANCEL, 0, 0, &Selected));
  EXPECT_EQ(DIALOG_BUTTON_OK, Selected);
  EXPECT_EQ(3u, Dialogs->Calls().size());

  // One that never stops failing ends the box with its status.
  Dialogs->ClearCalls();
  // This answer applies whenever no scripted one is left, so the service goes on failing however
  // often it is asked. Only the driver's own limit can end the loop.
  Dialogs->AnswerUnscriptedWith(DialogAnswer::Fail(EFI_DEVICE_ERROR));
  EXPECT_STATUS(EFI_DEVICE_ERROR, Message(DIALOG_BUTTON_OK | DIALOG_BUTTON_CANCEL));
  // The limit counts showings and not repeats after the first, and the status returned is that of
  // the failures.
  EXPECT_EQ(MESSAGE_DIALOG_MAX_FAILED_SHOWINGS, Dialogs->Calls().size());
}

TEST_F(DialogWrappersTest, RefusedArgumentsShowNothing) {
  CHAR16 *Lines[] = {Text(u"Line")};
  // A value no button has, so the check at the end shows that refused calls write nothing to
  // Selected.
  UINT64 Selected = 0x1234;
  struct Case {
    const char *Name;
    CHAR16 *Title;
    CHAR16 **Lines;
    UINTN LineCount;
    UINT8 Mask;
    UINT64 *Selected;
  };
  // Each row breaks one argument and keeps the others valid, so a refusal can only come from that
  // one. 0x80 alone is refused, whereas 0x80 with a real button was accepted above with the extra
  // bit ignored.
  const Case Cases[] = {
      {"NullTitle", nullptr, Lines, 1, DIALOG_BUTTON_OK, &Selected},
      {"NullLines", Text(u"T"), nullptr, 1, DIALOG_BUTTON_OK, &Selected},
      {"NullSelected", Text(u"T"), Lines, 1, DIALOG_BUTTON_OK, nullptr},
      {"NoLines", Text(u"T"), Lines, 0, DIALOG_BUTTON_OK, &Selected},
      {"NoButton", Text(u"T"), Lines, 1, 0, &Selected},
      {"NoKnownButton", Text(u"T"), Lines, 1, 0x80, &Selected},
  };
  // If a refusal were missing, the box would be answered and recorded, and the test would fail on
  // the status and on the call list.
  Dialogs->AnswerUnscriptedWith(DialogAnswer::Choose(0));
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowMessageDialog(C.Title, C.Lines, C.LineCount, C.Mask, 0, 0, C.Selected));
  }
  EXPECT_TRUE(Dialogs->Calls().empty());
  EXPECT_EQ(0x1234u, Selected);
}

TEST_F(DialogWrappersTest, ALineCountNoArrayCanHoldIsRefusedWithoutTouchingTheLines) {
  // The caller's array is never read: the count alone is refused.
  for (UINTN Count : {MAX_UINTN, MAX_UINTN / sizeof(SETUP_DIALOG_LINE) + 1, MAX_UINTN / sizeof(VOID *)}) {
    SCOPED_TRACE(Count);
    UINT64 Selected = 0;
    // The lines pointer is the address 8, which is no readable array, so reading even one entry
    // would crash the test. The status differs from the EFI_INVALID_PARAMETER given for a missing
    // argument.
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                  ShowMessageDialog(Text(u"T"), reinterpret_cast<CHAR16 **>(8), Count, DIALOG_BUTTON_OK, 0, 0,
                                    &Selected));
  }
  EXPECT_TRUE(Dialogs->Calls().empty());
}

// --- Message boxes: keys waiting at the console -----------------------------------------------

// The dialog service of the scripted machine, behind a table that notes the
// keys still waiting at the console when the box appears and presses one
// while it is up.
struct KeyWatchingDialog {
  static inline host::Machine *Owner = nullptr;
  static inline host::DialogServices *Script = nullptr;
  static inline std::vector<size_t> KeysWaiting;

  static EFI_STATUS EFIAPI ShowButtons(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                       SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2, BOOLEAN Option1,
                                       BOOLEAN Option2, UINT16 DefaultIndex, UINT64 *Selected,
                                       BOOLEAN TimeoutEnabled, UINT8 TimeoutSeconds) {
    // Counted before the new key is pushed; the other way round every showing would report at
    // least one key.
    KeysWaiting.push_back(Owner->ConIn().PendingKeys());
    Owner->ConIn().PushChar(u'y');
    // Goes to the script's own table, which still holds the original function. Only the installed
    // copy points back to this one, so the call does not recurse.
    return Script->Dialog().ShowButtons(Title, Reserved, Lines, Buttons, Reserved2, Option1, Option2, DefaultIndex,
                                        Selected, TimeoutEnabled, TimeoutSeconds);
  }
};

// SetUp has already installed the plain dialog service, and the driver could find that one instead
// of the watching table; hence the reboot.
TEST_F(DialogWrappersTest, KeysPressedBeforeTheBoxAppearsAreDiscardedBeforeEveryShowing) {
  // A new boot, with only the watching table as the dialog service.
  Reboot();
  gModule = {};
  host::InstallHii(Machine(), {.FormBrowser = false});
  KeyWatchingDialog::Owner = &Machine();
  KeyWatchingDialog::Script = &host::DialogsOf(Machine());
  KeyWatchingDialog::KeysWaiting.clear();
  // A copy, so that replacing ShowButtons leaves the script's table untouched for the forwarding
  // call.
  SETUP_DIALOG_PROTOCOL &Table = Machine().Emplace<SETUP_DIALOG_PROTOCOL>(KeyWatchingDialog::Script->Dialog());
  Table.ShowButtons = KeyWatchingDialog::ShowButtons;
  Machine().InstallProtocol(gSetupDialogProtocolGuid, &Table);

  // The Enter at the end would accept the default button if it were still waiting when the box
  // came up.
  Machine().ConIn().TypeText("yn\r");
  // Covers both reasons for showing the box again, a value that is no offered button and a failing
  // service, so the keys must be discarded on each of those paths and not only before the first
  // showing.
  KeyWatchingDialog::Script->Answer(
      {DialogAnswer::Reply(EFI_SUCCESS).WithSelected(0x80), DialogAnswer::Fail(EFI_DEVICE_ERROR),
       DialogAnswer::Choose(1)});
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, 0, 0, &Selected));
  EXPECT_EQ(DIALOG_BUTTON_NO, Selected);
  // One entry for each of the three showings, taken as the box appeared; a zero means the input
  // had been emptied by then.
  EXPECT_EQ((std::vector<size_t>{0, 0, 0}), KeyWatchingDialog::KeysWaiting);
  // Three typed before, two pressed under boxes that were shown again.
  EXPECT_EQ(5u, Machine().ConIn().KeysRead());
  EXPECT_EQ(1u, Machine().ConIn().PendingKeys()); // pressed under the box that was answered
}

TEST_F(DialogWrappersTest, AnInputThatNeverRunsDryDoesNotHoldTheBoxBack) {
  // More keys than the driver is willing to discard. Discarding without a limit would never end on
  // an input that keeps delivering keys, and the box would never appear.
  for (int Index = 0; Index < 5000; ++Index) {
    Machine().ConIn().PushChar(u'x');
  }
  Dialogs->Answer(DialogAnswer::Choose(0));
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK));
  EXPECT_EQ(1u, Dialogs->Calls().size());
  // The driver stops after 4096 keys and shows the box anyway, so 904 of the 5000 are still
  // waiting.
  EXPECT_EQ(4096u, Machine().ConIn().KeysRead());
}

// --- Message boxes: the button-label package ---------------------------------------------------

TEST_F(DialogWrappersTest, TheButtonPackageIsAddedOnceAndKept) {
  // The package is added by the first message box and not at start-up.
  EXPECT_TRUE(ButtonLists().empty());
  Dialogs->AnswerUnscriptedWith(DialogAnswer::Choose(0));
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK));
  const std::vector<EFI_HII_HANDLE> Added = ButtonLists();
  ASSERT_EQ(1u, Added.size());
  EXPECT_EQ(Added[0], gModule.DialogButtonHiiHandle);
  // Added without a driver handle, which tells it apart from a list like the one the next test
  // adds for another driver.
  EXPECT_EQ(nullptr, Hii().Find(Added[0])->DriverHandle);
  EXPECT_EQ(15u, Hii().Languages(Added[0]).size());

  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_CANCEL));
  // The second box must leave the database as it was: the same single handle, which is also still
  // the one kept in gModule. The label of the new button comes from that list.
  EXPECT_EQ(Added, ButtonLists());
  EXPECT_EQ(Added[0], gModule.DialogButtonHiiHandle);
  EXPECT_EQ(std::vector<std::u16string>{u"Cancel"}, Dialogs->Calls().back().ButtonLabels());
}

TEST_F(DialogWrappersTest, AnotherDriversButtonPackageIsUsedAndNoSecondCopyAdded) {
  const EFI_HANDLE Driver = Machine().InstallProtocol(kOtherDriverGuid, nullptr);
  // Has to be in the database before the first box, since that is when the driver looks for a list
  // under the button GUID.
  const EFI_HII_HANDLE Theirs = AddList(gDialogButtonPackageGuid, OtherButtonLabels(), Driver);
  Dialogs->Answer(DialogAnswer::Choose(1));
  UINT64 Selected = 0;
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK | DIALOG_BUTTON_RETRY, 0, 0, &Selected));
  EXPECT_EQ((std::vector<std::u16string>{u"Other Ok", u"Other Retry"}), OnlyCall().ButtonLabels());
  EXPECT_EQ(DIALOG_BUTTON_RETRY, Selected);
  // The other driver's handle is kept just like one of the driver's own, so later boxes use it
  // without a search.
  EXPECT_EQ(Theirs, gModule.DialogButtonHiiHandle);
  EXPECT_EQ(std::vector<EFI_HII_HANDLE>{Theirs}, ButtonLists());
}

TEST_F(DialogWrappersTest, AKeptHandleIsNotLookedUpAgain) {
  // The handle kept from before names a list of another GUID; a list under
  // the button GUID that appeared since is not taken.
  const EFI_HII_HANDLE Kept = AddList(kOtherListGuid, OtherButtonLabels());
  gModule.DialogButtonHiiHandle = Kept;
  AddList(gDialogButtonPackageGuid, StringPackageArray({{"en-US", {u"English", u"New Ok"}}}));
  Dialogs->Answer(DialogAnswer::Choose(0));
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK));
  EXPECT_EQ(std::vector<std::u16string>{u"Other Ok"}, OnlyCall().ButtonLabels());
  EXPECT_EQ(Kept, gModule.DialogButtonHiiHandle);
  // Only the list added by the test itself is there, so the driver did not add its own copy
  // either.
  EXPECT_EQ(1u, ButtonLists().size());
}

TEST_F(DialogWrappersTest, AButtonPackageThatCannotBeAddedEndsTheBoxOutOfResources) {
  // The database is empty: the first allocation is the package list's.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Message(DIALOG_BUTTON_OK));
  // Proves that the injected failure was really reached; otherwise the status could have had
  // another cause.
  EXPECT_EQ(1u, Machine().Memory().InjectedFailures());
  EXPECT_TRUE(Dialogs->Calls().empty());
  // Nothing half done is kept. A null handle makes the next box try again, which the end of this
  // test relies on.
  EXPECT_EQ(nullptr, gModule.DialogButtonHiiHandle);
  EXPECT_TRUE(ButtonLists().empty());

  // No HII at all.
  Reboot();
  gModule = {};
  Dialogs = &host::InstallDialogs(Machine());
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Message(DIALOG_BUTTON_OK));
  EXPECT_TRUE(Dialogs->Calls().empty());

  // Added on the next call that can.
  host::InstallHii(Machine(), {.FormBrowser = false});
  Dialogs->Answer(DialogAnswer::Choose(0));
  EXPECT_STATUS(EFI_SUCCESS, Message(DIALOG_BUTTON_OK));
  EXPECT_NE(nullptr, gModule.DialogButtonHiiHandle);
  EXPECT_EQ(std::vector<std::u16string>{u"Ok"}, Dialogs->Calls().back().ButtonLabels());
}

// --- The Yes/No question -----------------------------------------------------------------------

TEST_F(DialogWrappersTest, ConfirmYesNoIsTrueOnlyForYes) {
  struct Case {
    const char *Name;
    std::vector<DialogAnswer> Answers;
    bool Expected;
  };
  const Case Cases[] = {
      {"Yes", {DialogAnswer::Choose(0)}, true},
      {"EnterTakesYes", {DialogAnswer::Enter()}, true},
      {"No", {DialogAnswer::Choose(1)}, false},
      {"Escape", {DialogAnswer::Escape()}, false},
      {"Failure",
       std::vector<DialogAnswer>(MESSAGE_DIALOG_MAX_FAILED_SHOWINGS, DialogAnswer::Fail(EFI_DEVICE_ERROR)), false},
      // A failure that reports Yes is no Yes.
      {"FailureWritingYes",
       std::vector<DialogAnswer>(MESSAGE_DIALOG_MAX_FAILED_SHOWINGS,
                                 DialogAnswer::Reply(EFI_DEVICE_ERROR).WithSelected(DIALOG_BUTTON_YES)),
       false},
  };
  CHAR16 *Lines[] = {Text(u"Sure?")};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Dialogs->ClearCalls();
    for (const DialogAnswer &Answer : C.Answers) {
      Dialogs->Answer(Answer);
    }
    EXPECT_EQ(C.Expected, ConfirmYesNo(Text(u"Confirm"), Lines) != FALSE);
    // An answer left over would mean that the driver gave up early, and it would be taken by the
    // next case.
    EXPECT_EQ(0u, Dialogs->PendingAnswers());
    ASSERT_FALSE(Dialogs->Calls().empty());
    // The failing cases show the box several times, so the first showing is examined here and
    // OnlyCall() cannot be used.
    const host::DialogCall &Call = Dialogs->Calls()[0];
    EXPECT_EQ(u"Confirm", Call.Title);
    // ConfirmYesNo takes no line count. It shows one line of the array, and the message box adds
    // its usual empty one.
    EXPECT_EQ((std::vector<std::u16string>{u"Sure?", u""}), Call.LineTexts());
    EXPECT_EQ((std::vector<std::u16string>{u"Yes", u"No"}), Call.ButtonLabels());
    EXPECT_EQ(0, Call.DefaultIndex);
    EXPECT_EQ(0, Call.TimeoutEnabled);
  }
}

// --- The progress window -----------------------------------------------------------------------

TEST_F(DialogWrappersTest, ProgressShowsTwoLinesOverABarAndReturnsAtOnce) {
  // The function reads exactly two entries and has no count, so a caller must supply at least two.
  // The null shows that the second may be absent, and the third must not turn up.
  CHAR16 *Lines[] = {Text(u"Downloading"), nullptr, Text(u"never shown")};
  // 150 and 255 are no percentages, but they are passed on as they are; the driver does not limit
  // the value.
  for (UINT8 Percent : {UINT8{0}, UINT8{42}, UINT8{100}, UINT8{150}, UINT8{255}}) {
    SCOPED_TRACE(unsigned(Percent));
    Dialogs->ClearCalls();
    // No answer is scripted, because the progress window waits for none.
    EXPECT_STATUS(EFI_SUCCESS, ShowProgressDialog(Text(u"Remote Diagnostics"), Lines, Percent));
    const host::DialogCall &Call = OnlyCall();
    EXPECT_EQ(DialogEntry::ShowProgress, Call.Entry);
    EXPECT_EQ(u"Remote Diagnostics", Call.Title);
    EXPECT_EQ(0u, Call.Reserved);
    ASSERT_EQ(2u, Call.Lines.size());
    EXPECT_EQ(u"Downloading", Call.Lines[0].Text);
    EXPECT_FALSE(Call.Lines[1].Text.has_value());
    for (const host::DialogLine &Line : Call.Lines) {
      EXPECT_EQ(0, Line.Kind);
      EXPECT_EQ(0u, Line.Colour);
    }
    ASSERT_EQ(1u, Call.Bars.size());
    EXPECT_EQ(0, Call.Bars[0].Kind);
    EXPECT_EQ(u"", Call.Bars[0].Label); // empty, not absent
    EXPECT_EQ(Percent, Call.Bars[0].Percent);
  }
  // The window's own status comes back.
  Dialogs->SetProgressStatus(EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_DEVICE_ERROR, ShowProgressDialog(Text(u"T"), Lines, 1));
}

TEST_F(DialogWrappersTest, ProgressRefusesANullTitleOrLines) {
  CHAR16 *Lines[] = {Text(u"a"), Text(u"b")};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowProgressDialog(nullptr, Lines, 1));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowProgressDialog(Text(u"T"), nullptr, 1));
  EXPECT_TRUE(Dialogs->Calls().empty());
}

// --- The text entry ----------------------------------------------------------------------------

TEST_F(DialogWrappersTest, TheEntryShowsFourLinesTheFirstThreeAsInformation) {
  // ShowInputDialog reads four entries, so a caller's array must have that many; single entries
  // may be null.
  CHAR16 *Lines[] = {Text(u"Current: x"), nullptr, Text(u"Type a new one"), Text(u"Press ESC to CANCEL")};
  std::vector<CHAR16> Entered(INPUT_BUFFER_CHARS, 0);
  UINT16 Size = 0;
  Dialogs->Answer(DialogAnswer::Type(u"abc"));
  EXPECT_STATUS(EFI_SUCCESS, ShowInputDialog(Text(u"Edit"), Lines, Entered.data(), &Size));
  const host::DialogCall &Call = OnlyCall();
  EXPECT_EQ(DialogEntry::InputText, Call.Entry);
  EXPECT_EQ(u"Edit", Call.Title);
  EXPECT_EQ(0u, Call.Reserved);
  EXPECT_EQ(0u, Call.Reserved2);
  // The field takes 255 characters, which leaves room for the terminator in the 512 bytes that the
  // largest entry occupies.
  EXPECT_EQ(255, Call.MaxLength);
  ASSERT_EQ(4u, Call.Lines.size());
  // Only the last line, the hint on how to cancel, goes without the information colour. The colour
  // depends on the position, so the null line gets it too.
  const UINT32 Colours[] = {0xFF414141, 0xFF414141, 0xFF414141, 0};
  for (size_t Index = 0; Index < 4; ++Index) {
    EXPECT_EQ(0, Call.Lines[Index].Kind);
    EXPECT_EQ(Colours[Index], Call.Lines[Index].Colour) << Index;
  }
  EXPECT_EQ(u"Current: x", Call.Lines[0].Text);
  EXPECT_FALSE(Call.Lines[1].Text.has_value());
  EXPECT_EQ(u"Press ESC to CANCEL", Call.Lines[3].Text);
}

struct EntryCase {
  const char *Name;
  DialogAnswer Answer;
  EFI_STATUS Status;
  std::u16string Entered;
  // In bytes and with the terminator: "abc" is (3 + 1) * 2 = 8, and an empty entry is 2, not 0.
  UINT16 Size;
};

// Joins the dialog fixture with the parameters, so every row below runs as a test of its own on a
// fresh machine.
class EntryAnswerTest : public DialogWrappersTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryAnswerTest, LeavesTheEntryZeroFilledWithItsSize) {
  const EntryCase &C = GetParam();
  CHAR16 *Lines[] = {Text(u"1"), Text(u"2"), Text(u"3"), Text(u"4")};
  // Filled with a pattern other than zero, so the comparison fails if the function leaves any part
  // of the caller's buffer unwritten, also behind the text.
  std::vector<CHAR16> Entered(INPUT_BUFFER_CHARS, 0xAAAA); // what was there before
  UINT16 Size = 0xBEEF;
  Dialogs->Answer(C.Answer);
  EXPECT_STATUS(C.Status, ShowInputDialog(Text(u"Edit"), Lines, Entered.data(), &Size));
  EXPECT_EQ(EntryBuffer(C.Entered), Entered);
  EXPECT_EQ(C.Size, Size);
  // The entry is shown once whatever happens; a failing service is not asked again as it is for a
  // message box.
  EXPECT_EQ(1u, Dialogs->Calls().size());
}

// The longest text the field takes; its size of (255 + 1) * 2 = 512 bytes is the largest an entry
// can have.
const std::u16string k255(255, u'x');
// One character too many. A service that reports this length gets its text dropped as a whole, not
// cut to 255.
const std::u16string k256(256, u'z');

// Length and text are checked against each other and the shorter wins: length 2 of "abcdef" gives
// "ab" and 6 bytes, length 200 of "abc" gives "abc" and 8. Escape counts as success with an empty
// entry, so a caller cannot tell it from Enter on an empty field. Other failures keep their status
// and lose any text.
INSTANTIATE_TEST_SUITE_P(
    Answers, EntryAnswerTest,
    ::testing::Values(
        EntryCase{"Typed", DialogAnswer::Type(u"abc"), EFI_SUCCESS, u"abc", 8},
        EntryCase{"FullLengthKeptWhole", DialogAnswer::Type(k255), EFI_SUCCESS, k255, 512},
        EntryCase{"LongerThanTheFieldIsCut", DialogAnswer::Type(k255 + u"yz"), EFI_SUCCESS, k255, 512},
        EntryCase{"NothingTyped", DialogAnswer::Enter(), EFI_SUCCESS, u"", 2},
        EntryCase{"LengthZeroWithText", DialogAnswer::Reply(EFI_SUCCESS).WithLength(0).WithText(u"abc"), EFI_SUCCESS,
                  u"", 2},
        EntryCase{"LengthWithoutText", DialogAnswer::Reply(EFI_SUCCESS).WithLength(5).WithNullText(), EFI_SUCCESS,
                  u"", 2},
        EntryCase{"NothingWritten", DialogAnswer::Reply(EFI_SUCCESS), EFI_SUCCESS, u"", 2},
        EntryCase{"LengthShorterThanText", DialogAnswer::Reply(EFI_SUCCESS).WithLength(2).WithText(u"abcdef"),
                  EFI_SUCCESS, u"ab", 6},
        // Never read past the text's own end.
        EntryCase{"LengthBeyondText", DialogAnswer::Reply(EFI_SUCCESS).WithLength(200).WithText(u"abc"),
                  EFI_SUCCESS, u"abc", 8},
        EntryCase{"LengthBeyondTheField", DialogAnswer::Reply(EFI_SUCCESS).WithLength(256).WithText(k256),
                  EFI_SUCCESS, u"", 2},
        EntryCase{"EscapeIsAnEmptyEntry", DialogAnswer::Escape(), EFI_SUCCESS, u"", 2},
        EntryCase{"EscapeWithTextIsEmptyToo", DialogAnswer::Reply(EFI_ABORTED).WithLength(3).WithText(u"abc"),
                  EFI_SUCCESS, u"", 2},
        EntryCase{"Failure", DialogAnswer::Fail(EFI_DEVICE_ERROR), EFI_DEVICE_ERROR, u"", 2},
        EntryCase{"FailureWithText", DialogAnswer::Reply(EFI_NOT_READY).WithLength(3).WithText(u"abc"),
                  EFI_NOT_READY, u"", 2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Refused calls leave the caller's buffer and size alone. This differs from a failing service,
// where the entry is emptied and the size set to 2.
TEST_F(DialogWrappersTest, TheEntryRefusesMissingArguments) {
  CHAR16 *Lines[] = {Text(u"1"), Text(u"2"), Text(u"3"), Text(u"4")};
  std::vector<CHAR16> Entered(INPUT_BUFFER_CHARS, 0xAAAA);
  UINT16 Size = 0xBEEF;
  Dialogs->AnswerUnscriptedWith(DialogAnswer::Type(u"abc"));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowInputDialog(nullptr, Lines, Entered.data(), &Size));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowInputDialog(Text(u"T"), nullptr, Entered.data(), &Size));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowInputDialog(Text(u"T"), Lines, nullptr, &Size));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ShowInputDialog(Text(u"T"), Lines, Entered.data(), nullptr));
  EXPECT_TRUE(Dialogs->Calls().empty());
  EXPECT_EQ(std::vector<CHAR16>(INPUT_BUFFER_CHARS, 0xAAAA), Entered);
  EXPECT_EQ(0xBEEF, Size);
}

// --- Every dialog: no service, no memory -------------------------------------------------------

TEST_F(DialogWrappersTest, WithoutTheDialogServiceEveryDialogGivesLocateProtocolsStatus) {
  Reboot();
  gModule = {};
  // Without HII the message box would already end with EFI_OUT_OF_RESOURCES at its labels and
  // never get to look for the dialog service.
  host::InstallHii(Machine(), {.FormBrowser = false});
  CHAR16 *Lines[] = {Text(u"1"), Text(u"2"), Text(u"3"), Text(u"4")};
  UINT64 Selected = 0;
  std::vector<CHAR16> Entered(INPUT_BUFFER_CHARS, 0xAAAA);
  UINT16 Size = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, ShowMessageDialog(Text(u"T"), Lines, 1, DIALOG_BUTTON_OK, 0, 0, &Selected));
  // The missing service reaches the caller as a plain false, the same as an answer of No.
  EXPECT_FALSE(ConfirmYesNo(Text(u"T"), Lines));
  EXPECT_STATUS(EFI_NOT_FOUND, ShowProgressDialog(Text(u"T"), Lines, 10));
  EXPECT_STATUS(EFI_NOT_FOUND, ShowInputDialog(Text(u"T"), Lines, Entered.data(), &Size));
  EXPECT_TRUE(host::DialogsOf(Machine()).Calls().empty());
}

// Fails each allocation of each dialog in turn, one per run, and checks after every run that
// nothing leaked.
TEST_F(DialogWrappersTest, EveryAllocationFailureOfEveryDialogIsClean) {
  CHAR16 *Lines[] = {Text(u"1"), Text(u"2"), Text(u"3"), Text(u"4")};
  struct Case {
    const char *Name;
    // Wraps each dialog so that the loop below can run all three the same way; the lambdas capture
    // Lines by reference and must not outlive this test.
    std::function<EFI_STATUS()> Show;
  };
  const Case Cases[] = {
      {"Message",
       [&] {
         UINT64 Selected = 0;
         return ShowMessageDialog(Text(u"T"), Lines, 2, DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, 0, 0, &Selected);
       }},
      {"Progress", [&] { return ShowProgressDialog(Text(u"T"), Lines, 10); }},
      {"Input",
       [&] {
         std::vector<CHAR16> Entered(INPUT_BUFFER_CHARS, 0);
         UINT16 Size = 0;
         return ShowInputDialog(Text(u"T"), Lines, Entered.data(), &Size);
       }},
  };
  for (const Case &C : Cases) {
    // A clean run counts the allocations to fail, the button package already there.
    if (std::string(C.Name) == "Message") {
      Dialogs->AnswerUnscriptedWith(DialogAnswer::Choose(0));
    } else {
      Dialogs->AnswerUnscriptedWith(DialogAnswer::Type(u"typed"));
    }
    // This first run may add the button package, an allocation that later runs do not repeat;
    // counting it would set the number of runs too high.
    ASSERT_STATUS(EFI_SUCCESS, C.Show()) << C.Name;
    const uint64_t Before = Machine().Memory().RequestCount();
    ASSERT_STATUS(EFI_SUCCESS, C.Show()) << C.Name;
    // The allocations of one ordinary showing. With 6, for instance, the loop makes runs in which
    // the 1st to the 6th fails.
    const uint64_t Requests = Machine().Memory().RequestCount() - Before;
    // With no allocation at all the loop below would be skipped and the test would pass without
    // checking anything.
    ASSERT_GT(Requests, 0u) << C.Name;
    for (uint64_t N = 1; N <= Requests; ++N) {
      SCOPED_TRACE(::testing::Message() << C.Name << " allocation " << N);
      Dialogs->ClearCalls();
      Machine().Memory().FailNthAllocation(N);
      const EFI_STATUS Status = C.Show();
      // Switched off before the checks, so that a failure that was not reached cannot hit an
      // allocation made outside the dialog.
      Machine().Memory().ClearAllocationFailures();
      // A dialog may get by without the failed allocation or report the lack of memory; any other
      // status is wrong.
      EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES) << Status;
      // Checked within the loop and not only at the end of the test, so that the trace names the
      // allocation whose failure left something behind.
      EXPECT_EQ(std::vector<std::string>{}, Findings());
    }
  }
}

} // namespace
