// The editors of the settings' text fields against a form browser holding
// the settings record and the scripted dialog services: the context and
// browser checks, the texts of every dialog, what each answer leaves in the
// browser's copy (only the field, and the upload URL's flag, ever change),
// the failures passed back, and the password kept out of every dialog and
// wiped before the service's text is freed. Every test ends with the
// fixture's leak check, which also proves every text was freed.
#include "MachineTest.h"

#include "entry/RemoteDiagModule.h"
#include "settings/RemoteDiagSettings.h"
#include "settings/SettingsEditors.h"

#include <host/BrowserData.h>
#include <host/Dialogs.h>
#include <host/Hii.h>
#include <host/Variables.h>

#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>

#include <RemoteDiagStrings.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace RemoteDiag;
using host::DialogAnswer;
using host::DialogEntry;
using host::testing::Bytes;

namespace {

constexpr char16_t kSettingsName[] = u"ZyRemoteDiagnosticsSettings";
// Byte offsets instead of members, so that one table can name the field to edit. Some of these
// strings lie at odd addresses and are therefore reached as bytes, not through a CHAR16 pointer.
constexpr size_t kUploadUrl = offsetof(REMOTE_DIAG_SETTINGS, UploadUrl);
constexpr size_t kDownloadUrl = offsetof(REMOTE_DIAG_SETTINGS, CustomDownloadUrl);
constexpr size_t kUsername = offsetof(REMOTE_DIAG_SETTINGS, UploadUsername);
constexpr size_t kPassword = offsetof(REMOTE_DIAG_SETTINGS, UploadPassword);
// 256 characters, 512 bytes: room for 255 characters and the terminator.
constexpr size_t kFieldBytes = SETTINGS_STRING_CHARS * sizeof(CHAR16);

constexpr std::u16string_view kHint = u"Press ESC to CANCEL";
// Ask puts this value into the action request before calling a handler. A handler that sets any
// other request changes it and fails the check.
constexpr EFI_BROWSER_ACTION_REQUEST kUntouchedRequest = 0x5A;

// A record with no zero byte outside the fields a test sets: a change to
// any byte it should not touch shows in the comparison.
REMOTE_DIAG_SETTINGS Patterned() {
  REMOTE_DIAG_SETTINGS Settings;
  auto *Raw = reinterpret_cast<uint8_t *>(&Settings);
  for (size_t Index = 0; Index < sizeof Settings; ++Index) {
    // The low bit keeps each byte from being zero, and the multiplier makes neighbours differ:
    // index 0 gives 7, index 1 gives 158 and with the bit set 159. A string field left like this
    // has no terminator, so reading one by mistake shows too.
    Raw[Index] = static_cast<uint8_t>(Index * 151 + 7) | 0x01;
  }
  return Settings;
}

// The field at Offset holding Text, zeros behind it.
void Put(REMOTE_DIAG_SETTINGS &Settings, size_t Offset, std::u16string_view Text) {
  auto *Field = reinterpret_cast<uint8_t *>(&Settings) + Offset;
  // The whole field is cleared first, so a shorter text leaves nothing of the old one behind it.
  // Text may have at most 256 characters; at exactly 256 no terminator remains.
  std::memset(Field, 0, kFieldBytes);
  std::memcpy(Field, Text.data(), Text.size() * sizeof(char16_t));
}

// The usual starting record: one field set, the pattern everywhere else. Comparing the whole
// record with another With result shows changes in neighbouring fields as well.
REMOTE_DIAG_SETTINGS With(size_t Offset, std::u16string_view Text) {
  REMOTE_DIAG_SETTINGS Settings = Patterned();
  Put(Settings, Offset, Text);
  return Settings;
}

class SettingsEditorsTest : public MachineTest {
protected:
  // gModule is global and is cleared before the handle is set. The setup dialog and the password
  // dialog are installed separately, and the handle of the second is kept so that a test can take
  // it away again.
  void SetUp() override {
    MachineTest::SetUp();
    gModule = {};
    host::InstallHii(Machine(), {.FormBrowser = false});
    Browser = &host::InstallBrowserData(Machine());
    Dialogs = &host::DialogsOf(Machine());
    Dialogs->InstallSetupDialog();
    PasswordDialogHandle = Dialogs->InstallPasswordDialog();
    gModule.DriverHiiHandle =
        HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr);
    ASSERT_NE(nullptr, gModule.DriverHiiHandle);
  }

  void Hold(const REMOTE_DIAG_SETTINGS &Settings) { Browser->Hold(gSetupVariableGuid, kSettingsName, Bytes(Settings)); }
  std::vector<uint8_t> Held() const {
    // When no copy is held this gives an empty vector, so the comparison fails normally instead of
    // reading a value that is not there.
    return Browser->Held(gSetupVariableGuid, kSettingsName).value_or(std::vector<uint8_t>{});
  }
  void Refuse(host::BrowserData::Direction Which, EFI_STATUS Status) {
    Browser->Refuse(gSetupVariableGuid, kSettingsName, Which, Status);
  }
  size_t Updates() const { return Browser->CountOf(false); }
  // The browser's copy is Expected after ExpectedUpdates updates.
  void ExpectHeld(const REMOTE_DIAG_SETTINGS &Expected, size_t ExpectedUpdates) const {
    // The count is checked besides the bytes because an update that wrote back the same record
    // would leave Held unchanged.
    EXPECT_EQ(ExpectedUpdates, Updates());
    EXPECT_EQ(Bytes(Expected), Held());
  }
  // Resets the logs and the queued answers between the cases of a loop. An answer left over from
  // one case would otherwise be given to the next one's dialog. The held record is not touched, so
  // a case that needs one holds it itself.
  void Forget() {
    Dialogs->ClearCalls();
    Dialogs->ClearAnswers();
    Browser->ClearCalls();
  }

  // Calls Handler as the dispatcher does for question Id; no handler asks
  // the browser for an action.
  static EFI_STATUS Ask(SETUP_QUESTION_HANDLER Handler, EFI_QUESTION_ID Id) {
    // The request starts at a value of the test's own and is compared after the call, so each test
    // that uses Ask also checks that the handler requests nothing from the browser.
    EFI_BROWSER_ACTION_REQUEST Request = kUntouchedRequest;
    SETUP_QUESTION_CONTEXT Context = {};
    Context.Action = EFI_BROWSER_ACTION_CHANGING;
    Context.QuestionId = Id;
    Context.ActionRequest = &Request;
    const EFI_STATUS Status = Handler(&Context);
    EXPECT_EQ(kUntouchedRequest, Request);
    return Status;
  }

  // TRUE when any title, line or button label of any dialog so far holds Text.
  bool AnyDialogShows(std::u16string_view Text) const {
    // Searches for Text anywhere in the string, so a value embedded in a longer line counts. A
    // NULL title, line or label counts as not showing it.
    const auto Holds = [Text](const std::optional<std::u16string> &Shown) {
      return Shown && Shown->find(Text) != std::u16string::npos;
    };
    // Looks at the calls logged since the last Forget, so in a loop the answer covers the current
    // case.
    for (const host::DialogCall &Call : Dialogs->Calls()) {
      bool Found = Holds(Call.Title);
      for (const host::DialogLine &Line : Call.Lines) {
        Found = Found || Holds(Line.Text);
      }
      for (const host::DialogButton &Button : Call.Buttons) {
        Found = Found || Holds(Button.Label);
      }
      if (Found) {
        return true;
      }
    }
    return false;
  }

  host::BrowserData *Browser = nullptr;
  host::DialogServices *Dialogs = nullptr;
  EFI_HANDLE PasswordDialogHandle = nullptr;
};

// --- Every editor ----------------------------------------------------------------------------

struct HandlerCase {
  const char *Name;
  SETUP_QUESTION_HANDLER Handler;
  EFI_QUESTION_ID Id;
};
// Pairs each handler with the one question it answers. The tests below also cross these pairs,
// calling a handler with the ids of the others.
const HandlerCase kHandlers[] = {
    {"download URL", OnCustomDownloadAddress, QUESTION_CUSTOM_DOWNLOAD_ADDRESS},
    {"upload URL", OnCustomUploadAddress, QUESTION_CUSTOM_UPLOAD_ADDRESS},
    {"user name", OnUsername, QUESTION_USERNAME},
    {"password", OnPassword, QUESTION_PASSWORD},
};

TEST_F(SettingsEditorsTest, ContextWithoutTheOwnQuestionIsRefusedWithNothingShown) {
  const REMOTE_DIAG_SETTINGS Settings = With(kPassword, u"pw");
  Hold(Settings);
  // Ids that belong to none of the editors. The loop over kHandlers below adds the other editors'
  // ids, which are valid questions but not this handler's.
  const EFI_QUESTION_ID Others[] = {0, QUESTION_EXECUTE_REMOTE_QUILLET, QUESTION_LAST_EXECUTION_RESULT, 0x7006,
                                    0x700C, 0xFFFF};
  for (const HandlerCase &Case : kHandlers) {
    SCOPED_TRACE(Case.Name);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Case.Handler(nullptr));
    for (const EFI_QUESTION_ID Id : Others) {
      EXPECT_STATUS(EFI_INVALID_PARAMETER, Ask(Case.Handler, Id));
    }
    for (const HandlerCase &Other : kHandlers) {
      if (Other.Id != Case.Id) {
        EXPECT_STATUS(EFI_INVALID_PARAMETER, Ask(Case.Handler, Other.Id));
      }
    }
  }
  EXPECT_TRUE(Dialogs->Calls().empty());
  // The context is checked before the browser is asked for the record, so a refused call does not
  // even retrieve it.
  EXPECT_TRUE(Browser->Calls().empty());
  EXPECT_EQ(Bytes(Settings), Held());
}

TEST_F(SettingsEditorsTest, NoBrowserCopyIsNotFoundWithNothingShown) {
  // The order matters: "nothing held" has to run first, because once the second round calls Hold
  // the browser keeps a copy.
  for (const bool Refused : {false, true}) {
    for (const HandlerCase &Case : kHandlers) {
      SCOPED_TRACE(std::string(Case.Name) + (Refused ? ", retrieval refused" : ", nothing held"));
      Forget();
      if (Refused) {
        Hold(With(kPassword, u"pw"));
        Refuse(host::BrowserData::Direction::Retrieve, EFI_DEVICE_ERROR);
      }
      // Queued although no dialog may appear. If one did, it would be answered with a text, and
      // the editor would go on to an update that the count below reveals.
      Dialogs->Answer(DialogAnswer::Type(u"typed"));
      // The injected EFI_DEVICE_ERROR is not passed on: a refused retrieval and a missing copy
      // look the same to the caller.
      EXPECT_STATUS(EFI_NOT_FOUND, Ask(Case.Handler, Case.Id));
      EXPECT_TRUE(Dialogs->Calls().empty());
      EXPECT_EQ(0u, Updates());
    }
  }
}

// --- The three text editors ----------------------------------------------------------------

struct TextEditorCase {
  const char *Name;
  SETUP_QUESTION_HANDLER Handler;
  EFI_QUESTION_ID Id;
  size_t Field;
  std::u16string_view Title;
  std::u16string_view CurrentLabel;
  std::u16string_view NoneLine;
  std::u16string_view Prompt;
  // The URL editors never clear their field; the user name editor offers
  // to clear it.
  bool IsUrl;
};
// GoogleTest finds this overload through the argument's type and prints the case's name; without
// it a failure would show the structure's raw bytes.
void PrintTo(const TextEditorCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

// The labels end in a space because the current value is joined on directly, giving lines such as
// "Current Username: alice".
const TextEditorCase kTextEditors[] = {
    {"DownloadUrl", OnCustomDownloadAddress, QUESTION_CUSTOM_DOWNLOAD_ADDRESS, kDownloadUrl, u"Custom Download URL",
     u"Current Download URL: ", u"There is no Custom Download URL configured.",
     u"Type a new Custom Download URL and press ENTER to save.", true},
    {"UploadUrl", OnCustomUploadAddress, QUESTION_CUSTOM_UPLOAD_ADDRESS, kUploadUrl, u"Custom Upload URL",
     u"Current Upload URL: ", u"There is no Custom Upload URL configured.",
     u"Type a new Custom Upload URL and press ENTER to save.", true},
    {"Username", OnUsername, QUESTION_USERNAME, kUsername, u"Upload Server Username", u"Current Username: ",
     u"There is no Username configured.", u"Type a new Username and press ENTER to save.", false},
};

class TextEditorTest : public SettingsEditorsTest, public ::testing::WithParamInterface<TextEditorCase> {
protected:
  EFI_STATUS Edit() { return Ask(GetParam().Handler, GetParam().Id); }
  // The record as the editor must leave it after storing Text.
  REMOTE_DIAG_SETTINGS Stored(REMOTE_DIAG_SETTINGS Settings, std::u16string_view Text) const {
    Put(Settings, GetParam().Field, Text);
    if (GetParam().Id == QUESTION_CUSTOM_UPLOAD_ADDRESS) {
      // The expected flag for the upload editor: the scheme has to match exactly, in lower case
      // and at the start. The record of the other two editors keeps whatever flag it had.
      Settings.UploadUrlIsSmtp = Text.starts_with(u"smtp://") || Text.starts_with(u"smtps://") ? 1 : 0;
    }
    return Settings;
  }
};

TEST_P(TextEditorTest, ShowsTheCurrentValueOrTheNoneLine) {
  const TextEditorCase &Editor = GetParam();
  // The longest text that still leaves room for the terminator in the 256-character field.
  const std::u16string Longest(255, u'v');
  struct Case {
    const char *Name;
    std::optional<std::u16string> Current; // none: the whole field without a terminator
    std::vector<std::u16string> Lines;
  };
  const std::u16string Label(Editor.CurrentLabel);
  const std::u16string Prompt(Editor.Prompt);
  const Case Cases[] = {
      {"configured", u"http://server.example/a b", {Label + u"http://server.example/a b", u"", Prompt, u"Press ESC to CANCEL"}},
      {"255 characters", Longest, {Label + Longest, u"", Prompt, u"Press ESC to CANCEL"}},
      {"no terminator", std::nullopt, {Label + Longest, u"", Prompt, u"Press ESC to CANCEL"}},
      {"not configured", u"", {u"", std::u16string(Editor.NoneLine), Prompt, u"Press ESC to CANCEL"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    REMOTE_DIAG_SETTINGS Settings = C.Current ? With(Editor.Field, *C.Current) : Patterned();
    if (!C.Current) {
      const std::u16string Full(SETTINGS_STRING_CHARS, u'v');
      // Fills all 256 characters and leaves no terminator. The expected line has 255 of them, so
      // the editor must limit the text itself and not read on into the next field.
      std::memcpy(reinterpret_cast<uint8_t *>(&Settings) + Editor.Field, Full.data(), kFieldBytes);
    }
    Hold(Settings);
    Dialogs->Answer(DialogAnswer::Escape());
    // Used only when the user name editor has a value to clear. For the other cases it stays
    // queued, and the next Forget drops it.
    Dialogs->Answer(DialogAnswer::Choose(1)); // No, should the user name editor offer to clear

    EXPECT_STATUS(EFI_SUCCESS, Edit());
    ASSERT_FALSE(Dialogs->Calls().empty());
    // The first call is the text entry. A clearing question may follow it, so the number of calls
    // is not fixed here.
    const host::DialogCall &Entry = Dialogs->Calls()[0];
    EXPECT_EQ(DialogEntry::InputText, Entry.Entry);
    EXPECT_EQ(std::u16string(Editor.Title), Entry.Title.value_or(u"(null)"));
    EXPECT_EQ(C.Lines, Entry.LineTexts());
    ExpectHeld(Settings, 0u);
  }
}

TEST_P(TextEditorTest, CancelHintComesOnlyInThePlatformLanguage) {
  Hold(With(GetParam().Field, u""));
  // The platform's language cannot be read: every other text falls back to
  // en-US, the hint stays empty.
  Machine().Variables().FailGetVariable(u"PlatformLang", EFI_DEVICE_ERROR, gEfiGlobalVariableGuid);
  Dialogs->Answer(DialogAnswer::Escape());

  EXPECT_STATUS(EFI_SUCCESS, Edit());
  ASSERT_EQ(1u, Dialogs->Calls().size());
  EXPECT_EQ(std::u16string(GetParam().Title), Dialogs->Calls()[0].Title.value_or(u"(null)"));
  // The first slot is empty because nothing is configured, the last because the hint has no
  // English fallback. The prompt and the none line in between show that the other texts do have
  // one.
  const std::vector<std::u16string> Expected = {u"", std::u16string(GetParam().NoneLine),
                                                std::u16string(GetParam().Prompt), u""};
  EXPECT_EQ(Expected, Dialogs->Calls()[0].LineTexts());
}

TEST_P(TextEditorTest, EntryReplacesTheFieldAndNothingElse) {
  // Longer than the first two entries, so any part of the old value left behind the new one would
  // show: the expected record has zeros there.
  const std::u16string Old(200, u'o');
  const std::u16string Entries[] = {u"x", u"ftp://files.example/upload/dir", std::u16string(255, u'w')};
  for (const std::u16string &Typed : Entries) {
    SCOPED_TRACE(Typed.size());
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(GetParam().Field, Old);
    Hold(Before);
    Dialogs->Answer(DialogAnswer::Type(Typed));

    EXPECT_STATUS(EFI_SUCCESS, Edit());
    EXPECT_EQ(1u, Dialogs->Calls().size());
    // A single update carries the new text, and for the upload URL the flag with it.
    ExpectHeld(Stored(Before, Typed), 1u);
  }
}

TEST_P(TextEditorTest, EmptyEntryChangesNothing) {
  struct Case {
    const char *Name;
    std::u16string Current;
    DialogAnswer Answer;
  };
  const Case Cases[] = {
      {"Escape, not configured", u"", DialogAnswer::Escape()},
      {"Enter, not configured", u"", DialogAnswer::Enter()},
      {"Escape, configured", u"configured-value", DialogAnswer::Escape()},
      {"Enter, configured", u"configured-value", DialogAnswer::Enter()},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(GetParam().Field, C.Current);
    Hold(Before);
    Dialogs->Answer(C.Answer);
    // Only the user name editor with a user name asks whether to clear it.
    const bool Asks = !GetParam().IsUrl && !C.Current.empty();
    if (Asks) {
      Dialogs->Answer(DialogAnswer::Choose(1)); // No
    }

    EXPECT_STATUS(EFI_SUCCESS, Edit());
    EXPECT_EQ(Asks ? 1u : 0u, Dialogs->CallsOf(DialogEntry::ShowButtons).size());
    // Shows that the queued No was really taken by a question, and that no answer was left waiting
    // for a dialog that never came.
    EXPECT_EQ(0u, Dialogs->PendingAnswers());
    ExpectHeld(Before, 0u);
  }
}

// A browser that does not take the new record is reported by every editor:
// the entry was not stored.
TEST_P(TextEditorTest, RefusedUpdateIsNotFound) {
  const REMOTE_DIAG_SETTINGS Before = With(GetParam().Field, u"old");
  Hold(Before);
  Refuse(host::BrowserData::Direction::Update, EFI_ACCESS_DENIED);
  Dialogs->Answer(DialogAnswer::Type(u"new"));

  EXPECT_STATUS(EFI_NOT_FOUND, Edit());
  ExpectHeld(Before, 1u);
}

TEST_P(TextEditorTest, EntryBufferThatCannotBeAllocatedIsOutOfResources) {
  Hold(With(GetParam().Field, u"old"));
  Dialogs->Answer(DialogAnswer::Type(u"new"));
  // The first allocation of the call is the entry buffer. The empty browser log below shows that
  // it is made before the settings are retrieved.
  Machine().Memory().FailNthAllocation(1);

  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Edit());
  EXPECT_EQ(1u, Machine().Memory().InjectedFailures());
  EXPECT_TRUE(Dialogs->Calls().empty());
  EXPECT_TRUE(Browser->Calls().empty());
}

TEST_P(TextEditorTest, CurrentLineThatCannotBeMadeIsOutOfResourcesWithNothingShown) {
  // A value whose line has a size no other buffer of the call has.
  const std::u16string Current(101, u'c');
  const REMOTE_DIAG_SETTINGS Before = With(GetParam().Field, Current);
  Hold(Before);
  Dialogs->Answer(DialogAnswer::Type(u"new"));
  // The failing size is label, 101 characters and terminator at two bytes each; for the download
  // URL that is (22 + 101 + 1) * 2, or 248 bytes. The failure count below must be 1, which shows
  // that an allocation of this size was really made and failed.
  Machine().Memory().FailAllocationsOfSize((GetParam().CurrentLabel.size() + Current.size() + 1) * sizeof(CHAR16));

  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Edit());
  EXPECT_EQ(1u, Machine().Memory().InjectedFailures());
  EXPECT_TRUE(Dialogs->Calls().empty());
  ExpectHeld(Before, 0u);
}

TEST_P(TextEditorTest, FailingTextEntryIsReturnedWithTheRecordUnchanged) {
  for (const EFI_STATUS Failure : {EFI_DEVICE_ERROR, EFI_UNSUPPORTED, EFI_OUT_OF_RESOURCES}) {
    SCOPED_TRACE(Failure);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(GetParam().Field, u"configured");
    Hold(Before);
    // A failure is not the same as Escape, which these editors turn into EFI_SUCCESS: it is passed
    // back as it is. One logged call with one queued answer also means that the entry is not tried
    // again.
    Dialogs->Answer(DialogAnswer::Fail(Failure));

    EXPECT_STATUS(Failure, Edit());
    EXPECT_EQ(1u, Dialogs->Calls().size()); // no clearing question either
    ExpectHeld(Before, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Editors, TextEditorTest, ::testing::ValuesIn(kTextEditors),
                         [](const ::testing::TestParamInfo<TextEditorCase> &Info) { return Info.param.Name; });

// --- The upload URL's flag -----------------------------------------------------------------

TEST_F(SettingsEditorsTest, UploadUrlFlagFollowsTheExactSmtpSchemes) {
  struct Case {
    std::u16string Url;
    UINT8 Flag;
  };
  const Case Cases[] = {
      {u"smtp://mail.example", 1},  {u"smtps://mail.example:465", 1}, {u"smtp://", 1},
      {u"SMTPS://mail.example", 0}, {u"Smtp://mail.example", 0},      {u"ftp://files.example", 0},
      {u"smtp:/mail.example", 0},   {u"smtps:", 0},                   {u"http://smtp://x", 0},
      {u" smtp://mail.example", 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Url.begin(), C.Url.end()));
    Forget();
    REMOTE_DIAG_SETTINGS Before = With(kUploadUrl, u"old");
    // Starts from the opposite of the expected flag, so an editor that left the flag alone would
    // fail in every case.
    Before.UploadUrlIsSmtp = C.Flag == 1 ? 0 : 1;
    Hold(Before);
    Dialogs->Answer(DialogAnswer::Type(C.Url));

    EXPECT_STATUS(EFI_SUCCESS, Ask(OnCustomUploadAddress, QUESTION_CUSTOM_UPLOAD_ADDRESS));
    REMOTE_DIAG_SETTINGS Expected = With(kUploadUrl, C.Url);
    Expected.UploadUrlIsSmtp = C.Flag;
    EXPECT_EQ(Bytes(Expected), Held());
  }
}

TEST_F(SettingsEditorsTest, UploadUrlFlagIsZeroWhenItsAsciiCopyCannotBeMade) {
  const std::u16string Url = u"smtp://mail.ex"; // 14 characters: an odd-sized ASCII copy
  REMOTE_DIAG_SETTINGS Before = With(kUploadUrl, u"old");
  Before.UploadUrlIsSmtp = 1;
  Hold(Before);
  Dialogs->Answer(DialogAnswer::Type(Url));
  // The copy needs 14 + 1 = 15 bytes. CHAR16 buffers have even sizes, so this failure cannot hit
  // one of them by accident.
  Machine().Memory().FailAllocationsOfSize(Url.size() + 1);

  EXPECT_STATUS(EFI_SUCCESS, Ask(OnCustomUploadAddress, QUESTION_CUSTOM_UPLOAD_ADDRESS));
  EXPECT_EQ(1u, Machine().Memory().InjectedFailures());
  REMOTE_DIAG_SETTINGS Expected = With(kUploadUrl, Url);
  // The missing copy costs only the flag: the URL is stored and the call succeeds, but the flag is
  // 0 although the scheme is smtp.
  Expected.UploadUrlIsSmtp = 0;
  EXPECT_EQ(Bytes(Expected), Held());
}

TEST_F(SettingsEditorsTest, DownloadUrlEditorLeavesTheUploadFlagAlone) {
  REMOTE_DIAG_SETTINGS Before = With(kDownloadUrl, u"old");
  Before.UploadUrlIsSmtp = 1;
  Hold(Before);
  Dialogs->Answer(DialogAnswer::Type(u"http://dl.example/q.tar"));

  EXPECT_STATUS(EFI_SUCCESS, Ask(OnCustomDownloadAddress, QUESTION_CUSTOM_DOWNLOAD_ADDRESS));
  REMOTE_DIAG_SETTINGS Expected = With(kDownloadUrl, u"http://dl.example/q.tar");
  // The entered URL is http, so an editor that worked out the flag here as the upload editor does
  // would set it to 0.
  Expected.UploadUrlIsSmtp = 1;
  EXPECT_EQ(Bytes(Expected), Held());
}

// --- The user name's clearing question ------------------------------------------------------

TEST_F(SettingsEditorsTest, EmptyUsernameEntryAsksBeforeClearing) {
  struct Case {
    const char *Name;
    std::vector<DialogAnswer> Answers; // the entry, then the question's answers
    bool Cleared;
  };
  // Queued three times in the last case. PendingAnswers must be 0 afterwards, so one failing
  // question uses all three before the editor gives up and keeps the name.
  const DialogAnswer DeviceError = DialogAnswer::Fail(EFI_DEVICE_ERROR);
  const Case Cases[] = {
      {"Enter, Yes", {DialogAnswer::Enter(), DialogAnswer::Choose(0)}, true},
      {"Escape, Yes", {DialogAnswer::Escape(), DialogAnswer::Choose(0)}, true},
      {"Enter, No", {DialogAnswer::Enter(), DialogAnswer::Choose(1)}, false},
      {"Enter, Escape", {DialogAnswer::Enter(), DialogAnswer::Escape()}, false},
      {"Enter, failing question", {DialogAnswer::Enter(), DeviceError, DeviceError, DeviceError}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(kUsername, u"alice");
    Hold(Before);
    for (const DialogAnswer &Answer : C.Answers) {
      Dialogs->Answer(Answer);
    }

    EXPECT_STATUS(EFI_SUCCESS, Ask(OnUsername, QUESTION_USERNAME));
    EXPECT_EQ(0u, Dialogs->PendingAnswers());
    EXPECT_EQ(u"Current Username: alice", Dialogs->Calls()[0].LineTexts().at(0));
    const std::vector<host::DialogCall> Questions = Dialogs->CallsOf(DialogEntry::ShowButtons);
    // Not a check for exactly one, because the failing question may be logged more than once. The
    // first entry is enough for its texts.
    ASSERT_FALSE(Questions.empty());
    EXPECT_EQ(u"Clear Username", Questions[0].Title.value_or(u"(null)"));
    EXPECT_EQ(u"Would you like to clear your username?", Questions[0].LineTexts().at(0));
    // Clearing is one update that leaves the whole 512-byte field zero, not just its first
    // character. Any answer other than Yes makes no update at all, and the call still succeeds.
    ExpectHeld(C.Cleared ? With(kUsername, u"") : Before, C.Cleared ? 1u : 0u);
  }
}

// A clearing the browser does not take is reported like a refused entry.
TEST_F(SettingsEditorsTest, RefusedClearingIsNotFound) {
  struct Case {
    const char *Name;
    SETUP_QUESTION_HANDLER Handler;
    EFI_QUESTION_ID Id;
    size_t Field;
  };
  const Case Cases[] = {
      {"user name", OnUsername, QUESTION_USERNAME, kUsername},
      {"password", OnPassword, QUESTION_PASSWORD, kPassword},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(C.Field, u"configured-value");
    Hold(Before);
    Refuse(host::BrowserData::Direction::Update, EFI_ACCESS_DENIED);
    Dialogs->Answer({DialogAnswer::Enter(), DialogAnswer::Choose(0)}); // an empty entry, then Yes

    EXPECT_STATUS(EFI_NOT_FOUND, Ask(C.Handler, C.Id));
    ExpectHeld(Before, 1u);
  }
}

// --- The password editor --------------------------------------------------------------------

constexpr std::u16string_view kOldPassword = u"0ld-Passw0rd-with-a-long-tail";

class PasswordEditorTest : public SettingsEditorsTest {
protected:
  static EFI_STATUS Edit() { return Ask(OnPassword, QUESTION_PASSWORD); }
  // Neither password ever reaches a dialog, nor a freed buffer unwiped.
  void ExpectKeptSecret(std::u16string_view Typed) {
    for (const std::u16string_view Secret : {kOldPassword, Typed}) {
      if (!Secret.empty()) {
        EXPECT_FALSE(AnyDialogShows(Secret)) << "shown";
        EXPECT_EQ("", FreedSecretForm(Secret)) << "freed unwiped";
      }
    }
  }
};

TEST_F(PasswordEditorTest, PromptSaysOnlyWhetherAPasswordIsConfigured) {
  struct Case {
    std::u16string_view Current;
    std::u16string_view State;
  };
  const Case Cases[] = {
      {kOldPassword, u"There is an Upload Server Password configured."},
      {u"", u"There is no Upload Server Password configured."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.State.begin(), C.State.end()));
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(kPassword, C.Current);
    Hold(Before);
    Dialogs->Answer(DialogAnswer::Escape());

    EXPECT_STATUS(EFI_ABORTED, Edit());
    ASSERT_EQ(1u, Dialogs->Calls().size());
    const host::DialogCall &Prompt = Dialogs->Calls()[0];
    EXPECT_EQ(DialogEntry::PromptPassword, Prompt.Entry);
    EXPECT_EQ(u"Upload Server Password", Prompt.Title.value_or(u"(null)"));
    EXPECT_EQ(3u, Prompt.LineCount);
    const std::vector<std::u16string> Lines = {std::u16string(C.State),
                                               u"Enter Upload Server Password and press ENTER to save.",
                                               std::u16string(kHint)};
    EXPECT_EQ(Lines, Prompt.LineTexts());
    EXPECT_EQ(TRUE, Prompt.Mask);
    EXPECT_EQ(255u, Prompt.MaxLength) << "no more than the field holds";
    ExpectHeld(Before, 0u);
    ExpectKeptSecret(u"");
  }
}

TEST_F(PasswordEditorTest, EmptyEntryAsksBeforeClearingAConfiguredPassword) {
  struct Case {
    const char *Name;
    std::u16string_view Current;
    std::vector<DialogAnswer> Answers; // the entry, then the question's answers
    bool Asks;
    bool Cleared;
  };
  const Case Cases[] = {
      {"not configured", u"", {DialogAnswer::Enter()}, false, false},
      {"Yes", kOldPassword, {DialogAnswer::Enter(), DialogAnswer::Choose(0)}, true, true},
      {"No", kOldPassword, {DialogAnswer::Enter(), DialogAnswer::Choose(1)}, true, false},
      {"Escape", kOldPassword, {DialogAnswer::Enter(), DialogAnswer::Escape()}, true, false},
      // The characters past the reported length are the service's own: not
      // read (the buffer need not hold them).
      {"a text beyond Length 0",
       kOldPassword,
       {DialogAnswer::Reply(EFI_SUCCESS).WithLength(0).WithText(u"gh0st-text"), DialogAnswer::Choose(1)},
       true,
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(kPassword, C.Current);
    Hold(Before);
    for (const DialogAnswer &Answer : C.Answers) {
      Dialogs->Answer(Answer);
    }

    EXPECT_STATUS(EFI_SUCCESS, Edit());
    EXPECT_EQ(0u, Dialogs->PendingAnswers());
    const std::vector<host::DialogCall> Questions = Dialogs->CallsOf(DialogEntry::ShowButtons);
    ASSERT_EQ(C.Asks ? 1u : 0u, Questions.size());
    if (C.Asks) {
      EXPECT_EQ(u"Clear Password", Questions[0].Title.value_or(u"(null)"));
      EXPECT_EQ(u"Would you like to clear your password?", Questions[0].LineTexts().at(0));
    }
    ExpectHeld(C.Cleared ? With(kPassword, u"") : Before, C.Cleared ? 1u : 0u);
    ExpectKeptSecret(u"");
  }
}

TEST_F(PasswordEditorTest, EntryIsStoredOnlyWhenThePromptSucceedsAndItFits) {
  struct Case {
    const char *Name;
    DialogAnswer Answer;
    EFI_STATUS Expected;
    std::u16string Typed;               // what the service handed out
    std::optional<std::u16string> Kept; // none: the field is left as it was
  };
  const std::u16string Longest(255, u'p');
  const std::u16string Typed256(256, u'q');
  const std::u16string FarTooLong(300, u'r');
  const DialogAnswer Entered = DialogAnswer::Reply(EFI_SUCCESS);
  const Case Cases[] = {
      {"short", DialogAnswer::Type(u"N3w-Secret"), EFI_SUCCESS, u"N3w-Secret", u"N3w-Secret"},
      {"255 characters", DialogAnswer::Type(Longest), EFI_SUCCESS, Longest, Longest},
      // The entry takes no more than the field holds.
      {"256 characters typed", DialogAnswer::Type(Typed256), EFI_SUCCESS, Typed256.substr(0, 255),
       Typed256.substr(0, 255)},
      // A service that hands out more than it was asked for: nothing is
      // stored, and that is no success.
      {"300 characters", Entered.WithLength(300).WithText(FarTooLong), EFI_BAD_BUFFER_SIZE, FarTooLong,
       std::nullopt},
      {"Length past the text", Entered.WithLength(40).WithText(u"sh0rt"), EFI_SUCCESS, u"sh0rt", u"sh0rt"},
      {"Length short of the text", Entered.WithLength(3).WithText(u"abcdefgh"), EFI_SUCCESS, u"abcdefgh", u"abc"},
      {"NULL text", Entered.WithLength(5).WithNullText(), EFI_SUCCESS, u"", u""},
      // The service's buffer holds Length characters and no terminator:
      // nothing past it is read or wiped.
      {"no terminator", Entered.WithLength(4).WithUnterminatedText(u"abcd"), EFI_SUCCESS, u"abcd", u"abcd"},
      {"no terminator, with a failure", DialogAnswer::Reply(EFI_ABORTED).WithLength(4).WithUnterminatedText(u"wxyz"),
       EFI_ABORTED, u"wxyz", std::nullopt},
      {"Escape", DialogAnswer::Escape(), EFI_ABORTED, u"", std::nullopt},
      {"device error", DialogAnswer::Fail(EFI_DEVICE_ERROR), EFI_DEVICE_ERROR, u"", std::nullopt},
      {"a warning", DialogAnswer::Fail(EFI_WARN_BUFFER_TOO_SMALL), EFI_WARN_BUFFER_TOO_SMALL, u"", std::nullopt},
      {"a text despite the failure", DialogAnswer::Reply(EFI_ABORTED).WithLength(10).WithText(u"L3ft-0ver!"),
       EFI_ABORTED, u"L3ft-0ver!", std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Forget();
    const REMOTE_DIAG_SETTINGS Before = With(kPassword, kOldPassword);
    Hold(Before);
    Dialogs->Answer(C.Answer);

    EXPECT_STATUS(C.Expected, Edit());
    EXPECT_EQ(1u, Dialogs->Calls().size());
    ExpectHeld(C.Kept ? With(kPassword, *C.Kept) : Before, C.Kept ? 1u : 0u);
    ExpectKeptSecret(C.Typed);
  }
}

TEST_F(PasswordEditorTest, RefusedUpdateIsNotFound) {
  const REMOTE_DIAG_SETTINGS Before = With(kPassword, kOldPassword);
  Hold(Before);
  Refuse(host::BrowserData::Direction::Update, EFI_ACCESS_DENIED);
  Dialogs->Answer(DialogAnswer::Type(u"N3w-Secret"));

  EXPECT_STATUS(EFI_NOT_FOUND, Edit());
  ExpectHeld(Before, 1u);
  ExpectKeptSecret(u"N3w-Secret");
}

TEST_F(PasswordEditorTest, MissingPasswordDialogIsReturned) {
  // The uninstall needs the handle kept by SetUp and the same interface pointer. It is asserted
  // because with the protocol still installed the rest of the test would prove nothing.
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(PasswordDialogHandle, &gSetupPasswordDialogProtocolGuid,
                                                            &Dialogs->PasswordDialog()));
  const REMOTE_DIAG_SETTINGS Before = With(kPassword, kOldPassword);
  Hold(Before);

  EXPECT_STATUS(EFI_NOT_FOUND, Edit());
  EXPECT_TRUE(Dialogs->Calls().empty());
  // The setup dialog is still installed, but the editor does not fall back to it: nothing is shown
  // and the old password stays.
  ExpectHeld(Before, 0u);
}

} // namespace
