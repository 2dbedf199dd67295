// The last execution record and its texts: reading (never past a stored
// record's end), writing through the browser's copy while the browser is
// up, the status sentence in the platform language with the vendor and
// transfer-engine messages, and the "Last Execution Result" box.
#include "MachineTest.h"
#include "StringPackages.h"

#include "NetworkTransferHost.h"

#include "dialogs/DialogWrappers.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"

#include <host/BrowserData.h>
#include <host/Dialogs.h>
#include <host/Hii.h>
#include <host/Variables.h>

#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/SetupBrowserPresence.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <RemoteDiagStrings.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace RemoteDiag;
using host::testing::Bytes;

namespace {

// The attributes used both when a test plants a record and when it checks what WriteLastExecution
// stored, so a write with a different set fails the comparison.
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr std::u16string_view kName = u"ZyRemoteDiagnosticsLastExecutionData";
const std::u16string kStatusPrefix = u"Status of last attempt to execute: ";
// Expected for codes that have no message of their own. It is built from the same prefix as the
// other expectations, so the sentence still comes first and just the message part differs.
const std::u16string kInternalError = kStatusPrefix + u"ZY Internal Error.";

// Builds a record whose unused bytes are zero, because the tests compare records byte by byte. The
// copy adds no terminator: the zero fill supplies it for up to 128 characters, while a text of the
// field's full 129 characters (258 bytes) leaves none, which the unterminated case of
// ShowsTheRecordedOutcome needs. ExecutedOn must not be longer than that, since its length is not
// checked.
REMOTE_DIAG_LAST_EXECUTION Record(UINT64 Status, UINT64 Time, std::u16string_view ExecutedOn) {
  REMOTE_DIAG_LAST_EXECUTION R;
  std::memset(&R, 0, sizeof R);
  R.Status = Status;
  R.ExecutionTime = Time;
  std::memcpy(R.ExecutedOnText, ExecutedOn.data(), ExecutedOn.size() * sizeof(CHAR16));
  return R;
}

class LastExecutionTest : public MachineTest {
protected:
  // The order matters: the machine has to exist before HII services can be installed on it, and
  // the string packages need those services. gModule is a global that outlives a test, so it is
  // cleared before the new handle goes in.
  void SetUp() override {
    MachineTest::SetUp();
    gModule = {};
    Hii.emplace(host::InstallHii(Machine(), {.FormBrowser = false}));
    gModule.DriverHiiHandle =
        HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // handle without checking it again.
    ASSERT_NE(nullptr, gModule.DriverHiiHandle);
  }

  // Plants the record directly in the variable store. Such a put does not count as a write:
  // WriteThatTheBrowserRefusesKeepsTheOldVariable calls this and then expects WritesOf to be
  // empty.
  void PutRecord(const REMOTE_DIAG_LAST_EXECUTION &R) {
    Machine().Variables().PutValue(kName, gSetupVariableGuid, kNvBsRt, R);
  }
  // Returns a copy of the stored bytes, or no value when the variable is missing. It can be
  // compared with Bytes(R) directly: a missing variable simply compares unequal.
  std::optional<std::vector<uint8_t>> Stored() {
    auto V = Machine().Variables().Find(kName, gSetupVariableGuid);
    return V ? std::optional(V->Data) : std::nullopt;
  }
  // The protocol is installed with a null interface, so its presence is the whole message. With it
  // WriteLastExecution goes to the browser's copy first; without it the browser is not asked, even
  // when its data exchange is installed.
  void InstallPresence() { Machine().InstallProtocol(gSetupBrowserPresenceProtocolGuid, nullptr); }

  // FormatStatusText's sentence, checked to be the whole 512-byte buffer.
  std::u16string StatusText(EFI_STATUS Status) {
    CHAR16 *Text = FormatStatusText(Status);
    if (Text != nullptr) {
      // The block is looked up by its start address, so a pointer into a larger allocation or to
      // static text fails here. A null result skips the check and is left to the caller's
      // comparison.
      auto Block = Machine().Memory().Find(Text);
      EXPECT_TRUE(Block && Block->Size == STATUS_TEXT_SIZE) << "not a buffer of its own of 512 bytes";
    }
    return host::testing::TakePoolText(Text);
  }

  // Optional because the services can be installed only once the machine exists, and because a
  // test that reboots the machine has to replace them.
  std::optional<host::HiiServices> Hii;
};

// --- Reading ---------------------------------------------------------------------------------------

TEST_F(LastExecutionTest, ReadHandsOutOnlyAWholeRecord) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ReadLastExecution(nullptr));

  const REMOTE_DIAG_LAST_EXECUTION Whole = Record(0xC200000000000009, 1234, u"Executed on: now");
  const std::vector<uint8_t> WholeBytes = Bytes(Whole);
  struct Case {
    const char *Name;
    std::optional<std::vector<uint8_t>> Stored; // none: no variable
    EFI_STATUS GetFails;                        // injected into GetVariable; EFI_SUCCESS: none
    EFI_STATUS Expected;
  };
  std::vector<uint8_t> Longer = WholeBytes;
  // Keeps the 274 record bytes and appends 26 bytes of 0xAB, giving a stored value longer than the
  // structure.
  Longer.resize(300, 0xAB);
  // The stored lengths are 274, 300, 273 and 16 bytes. From 274 upwards the read succeeds; below
  // that it is refused, so a caller never gets a record with fields beyond the end of its buffer.
  // The device error case stores a whole record, which leaves the injected failure as the one
  // possible cause.
  const Case Cases[] = {
      {"missing", std::nullopt, EFI_SUCCESS, EFI_NOT_FOUND},
      {"whole", WholeBytes, EFI_SUCCESS, EFI_SUCCESS},
      {"longer", Longer, EFI_SUCCESS, EFI_SUCCESS},
      {"one byte short", std::vector<uint8_t>(WholeBytes.begin(), WholeBytes.end() - 1), EFI_SUCCESS,
       EFI_BAD_BUFFER_SIZE},
      {"status and time only", std::vector<uint8_t>(WholeBytes.begin(), WholeBytes.begin() + 16), EFI_SUCCESS,
       EFI_BAD_BUFFER_SIZE},
      {"device error", WholeBytes, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The cases share one machine. Erasing the variable and clearing injected failures keeps a
    // case from seeing what the one before it left, whatever their order.
    Machine().Variables().Erase(kName, gSetupVariableGuid);
    Machine().Variables().ClearFailures();
    if (C.Stored) {
      Machine().Variables().Put(kName, gSetupVariableGuid, kNvBsRt, *C.Stored);
    }
    if (C.GetFails != EFI_SUCCESS) {
      Machine().Variables().FailGetVariable(kName, C.GetFails);
    }
    // Starts from a non-null value that is never dereferenced. If a failing read left the pointer
    // alone, a null start would hide it; with this one the EXPECT_EQ below fails.
    REMOTE_DIAG_LAST_EXECUTION *Read = reinterpret_cast<REMOTE_DIAG_LAST_EXECUTION *>(uintptr_t(1));
    EXPECT_STATUS(C.Expected, ReadLastExecution(&Read));
    if (C.Expected != EFI_SUCCESS) {
      EXPECT_EQ(nullptr, Read);
      continue;
    }
    ASSERT_NE(nullptr, Read);
    auto Block = Machine().Memory().Find(Read);
    ASSERT_TRUE(Block);
    // The buffer is sized from the variable and not from the structure: the longer case expects
    // 300 bytes, and the comparison below then covers the 26 extra ones too.
    EXPECT_EQ(C.Stored->size(), Block->Size);
    EXPECT_EQ(0, std::memcmp(Read, C.Stored->data(), C.Stored->size()));
    // A record that was read belongs to the caller, who releases it with FreePool. The failing
    // cases have nothing to free.
    FreePool(Read);
  }
}

// --- Writing ---------------------------------------------------------------------------------------

TEST_F(LastExecutionTest, WriteWithoutTheBrowserStoresOnlyTheVariable) {
  host::BrowserData &Browser = host::InstallBrowserData(Machine());
  // The data exchange is there and even holds the varstore, but no presence protocol is installed.
  // The empty call log at the end therefore shows that presence decides, and not whether a copy
  // could be updated.
  Browser.Hold(gSetupVariableGuid, kName, Bytes(Record(1, 2, u"old")));
  const REMOTE_DIAG_LAST_EXECUTION R = Record(0, 99, u"Executed on: 01/02/2026 03:04:05");

  EXPECT_STATUS(EFI_INVALID_PARAMETER, WriteLastExecution(nullptr));
  // The whole write log is checked, not just this variable's, so a null record must be refused
  // before anything is stored.
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());

  ASSERT_STATUS(EFI_SUCCESS, WriteLastExecution(&R));
  const auto Writes = Machine().Variables().WritesOf(kName);
  ASSERT_EQ(1u, Writes.size());
  EXPECT_EQ(gSetupVariableGuid, Writes[0].Guid);
  EXPECT_EQ(kNvBsRt, Writes[0].Attributes);
  // The packed size: 8 bytes of status, 8 of time and 258 of text make 274. A padded structure or
  // a write cut at the text's end would differ.
  EXPECT_EQ(274u, Writes[0].DataSize);
  EXPECT_EQ(Bytes(R), Stored());
  EXPECT_TRUE(Browser.Calls().empty()) << "no presence: the browser is not asked";
}

TEST_F(LastExecutionTest, WriteWhileTheBrowserIsUpGoesToItsCopyFirst) {
  host::BrowserData &Browser = host::InstallBrowserData(Machine());
  InstallPresence();
  Browser.Hold(gSetupVariableGuid, kName, Bytes(Record(1, 2, u"old")));
  const REMOTE_DIAG_LAST_EXECUTION R = Record(0xC200000000000005, 77, u"Executed on: then");

  ASSERT_STATUS(EFI_SUCCESS, WriteLastExecution(&R));
  EXPECT_EQ(Bytes(R), Browser.Held(gSetupVariableGuid, kName));
  EXPECT_EQ(Bytes(R), Stored());
  // The one call is an update. The browser's copy is replaced as a whole and is not retrieved
  // first.
  ASSERT_EQ(1u, Browser.Calls().size());
  EXPECT_FALSE(Browser.Calls()[0].Retrieve);

  // The browser's copy comes first: a failing variable write leaves it
  // updated and is what the caller hears.
  const REMOTE_DIAG_LAST_EXECUTION Next = Record(0, 78, u"Executed on: later");
  Machine().Variables().FailSetVariable(kName, EFI_WRITE_PROTECTED);
  EXPECT_STATUS(EFI_WRITE_PROTECTED, WriteLastExecution(&Next));
  EXPECT_EQ(Bytes(Next), Browser.Held(gSetupVariableGuid, kName));
  // R is what the first write stored. Next in the browser's copy beside R in the variable is
  // possible only if the browser was updated before the variable write failed.
  EXPECT_EQ(Bytes(R), Stored());
}

// The outcome of a run must not be lost: when the browser's copy is
// refused (or the browser holds no such varstore) the variable is written
// all the same, and the next schedule decision sees the new time.
TEST_F(LastExecutionTest, WriteThatTheBrowserRefusesStillStoresTheVariable) {
  const REMOTE_DIAG_LAST_EXECUTION Old = Record(0, 1, u"Executed on: before");
  const REMOTE_DIAG_LAST_EXECUTION R = Record(0xC200000000000001, 2, u"Executed on: now");
  struct Case {
    const char *Name;
    bool Browser;      // the data exchange is installed
    bool Holds;        // it holds the varstore
    EFI_STATUS Refuse; // its update status for the varstore
  } Cases[] = {
      {"refused", true, true, EFI_ACCESS_DENIED},
      {"not a varstore of the browser", true, false, EFI_SUCCESS},
      {"no data exchange at all", false, false, EFI_SUCCESS},
  };
  InstallPresence();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PutRecord(Old);
    if (C.Browser) {
      host::BrowserData &Browser = host::InstallBrowserData(Machine());
      if (C.Holds) {
        Browser.Hold(gSetupVariableGuid, kName, Bytes(Old));
        Browser.Refuse(gSetupVariableGuid, kName, host::BrowserData::Direction::Update, C.Refuse);
      } else {
        Browser.Drop(gSetupVariableGuid, kName);
      }
    }
    Machine().Variables().ClearLogs();
    EXPECT_STATUS(EFI_SUCCESS, WriteLastExecution(&R));
    EXPECT_EQ(Bytes(R), Stored());
    const auto Writes = Machine().Variables().WritesOf(kName);
    ASSERT_EQ(1u, Writes.size());
    EXPECT_EQ(kNvBsRt, Writes[0].Attributes);
    EXPECT_EQ(274u, Writes[0].DataSize);
    if (C.Browser && C.Holds) {
      EXPECT_EQ(Bytes(Old), host::InstallBrowserData(Machine()).Held(gSetupVariableGuid, kName))
          << "the refused copy stays as it was";
    }
  }
  // The variable's own failure is still what the caller hears.
  Machine().Variables().FailSetVariable(kName, EFI_WRITE_PROTECTED);
  EXPECT_STATUS(EFI_WRITE_PROTECTED, WriteLastExecution(&Old));
  EXPECT_EQ(Bytes(R), Stored());
}

// --- The status sentence ---------------------------------------------------------------------------

TEST_F(LastExecutionTest, StatusTextNamesSuccessTheVendorCodesAndNothingElse) {
  const struct {
    EFI_STATUS Status;
    std::u16string Message; // empty: "ZY Internal Error."
  } Cases[] = {
      {EFI_SUCCESS, u"Success"},
      {0xC200000000000001, u"The diagnostics application is not a valid UEFI application."},
      {0xC200000000000002, u"The diagnostics application is not signed."},
      {0xC200000000000003, u"The diagnostics application signature is invalid."},
      {0xC200000000000004, u"The configuration file describing which tests should be executed was not found."},
      {0xC200000000000005, u"The diagnostics did not generate any logs to be uploaded."},
      {0xC200000000000006, u"Sender or Receiver Email Address is not configured."},
      {0xC200000000000007, u"The specified file is not TAR file."},
      {0xC200000000000008, u"FTP username or password is not configured."},
      {0xC200000000000009, u"The operation was cancelled by the user."},
      {0xC20000000000000A, u"Invalid download URL."},
      {0xC20000000000000B, u"Invalid upload URL."},
      // Vendor bits without a message: not handed to the engine either.
      {0xC200000000000000, u""},
      {0xC20000000000000C, u""},
      {0xC200000000010001, u""},
      {EFI_NOT_FOUND, u""}, // 0x800000000000000E
      {EFI_WARN_BUFFER_TOO_SMALL, u""},
      {0xC000000000000001, u""}, // error bits without the engine's bit 16
  };
  transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
  Engine.Override = std::optional<std::u16string>(u"engine text");
  for (const auto &C : Cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << C.Status);
    EXPECT_EQ(C.Message.empty() ? kInternalError : kStatusPrefix + C.Message, StatusText(C.Status));
    EXPECT_TRUE(C.Message.empty() || C.Status == EFI_SUCCESS ||
                host::testing::TakePoolText(VendorStatusMessage(C.Status)) == C.Message);
  }
  EXPECT_TRUE(Engine.AskedTexts.empty()) << "none of these is the engine's";
  EXPECT_EQ(u"(none)", host::testing::TakePoolText(VendorStatusMessage(EFI_SUCCESS)));
  EXPECT_EQ(u"(none)", host::testing::TakePoolText(VendorStatusMessage(0xC20000000000000C)));
}

TEST_F(LastExecutionTest, StatusTextOfTheEnginesCodesIsTheEnginesOwn) {
  constexpr EFI_STATUS Code = 0xC00000000001006F;
  const struct {
    const char *Name;
    bool Installed;
    std::optional<std::u16string> Text;
    EFI_STATUS Returns;
    std::u16string Expected;
  } Cases[] = {
      {"text", true, u"The URL is not valid.", EFI_SUCCESS, kStatusPrefix + u"The URL is not valid."},
      {"text with a failure status", true, u"Timed out.", EFI_DEVICE_ERROR, kStatusPrefix + u"Timed out."},
      {"no text", true, std::nullopt, EFI_NOT_FOUND, kInternalError},
      {"no engine", false, std::nullopt, EFI_SUCCESS, kInternalError},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Reboot();
    Hii.emplace(host::InstallHii(Machine(), {.FormBrowser = false}));
    gModule.DriverHiiHandle =
        HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr);
    transfer::NetworkTransferHost *Engine = nullptr;
    if (C.Installed) {
      Engine = &transfer::NetworkTransferHost::Install(Machine());
      Engine->Override = C.Text;
      Engine->OverrideStatus = C.Returns;
      Engine->AskedTexts.clear();
      Engine->HandedTexts.clear();
    }
    EXPECT_EQ(C.Expected, StatusText(Code));
    if (Engine != nullptr) {
      EXPECT_EQ(std::vector<EFI_STATUS>{Code}, Engine->AskedTexts);
      for (const CHAR16 *Handed : Engine->HandedTexts) {
        EXPECT_FALSE(Machine().Memory().Find(Handed)) << "the engine's text was not freed";
      }
      EXPECT_EQ(0u, Engine->UnusedSlotCalls);
    }
  }
}

TEST_F(LastExecutionTest, StatusTextTakesTheMessagesInThePlatformLanguageOnly) {
  // English has everything; French lacks "Success", the internal error and
  // the cancelled message, and has its own sentence; German lacks the sentence.
  using testsupport::StringPackage;
  // As the cases show, id 44 is the sentence, 56 the internal error, 57 success and 62 the
  // cancelled message. Leaving different ids out of different languages makes the fallback of the
  // sentence and that of the message visible separately.
  const std::vector<uint8_t> Array = testsupport::PackageArray({
      StringPackage("en-US",
                    {{1, u"English"}, {44, u"Status: %s"}, {56, u"Internal."}, {57, u"Done"}, {62, u"Cancelled."}}),
      StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {44, u"Statut : %s"}}),
      StringPackage("de-DE", {{1, u"Deutsch"}, {56, u"Intern."}, {57, u"Fertig"}, {62, u"Abgebrochen."}}),
  });
  // A GUID of its own keeps this list apart from the one SetUp registered. Replacing the module's
  // handle is what makes the lookups use it.
  const EFI_GUID ListGuid = {0x1C0FFEE0, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  gModule.DriverHiiHandle = HiiAddPackages(&ListGuid, nullptr, Array.data(), nullptr);
  ASSERT_NE(nullptr, gModule.DriverHiiHandle);

  // The sentence falls back to English but the message does not. German success joins the English
  // "Status: %s" with "Fertig", giving "Status: Fertig"; French has the sentence but no message,
  // so %s is filled with nothing and "Statut : " remains.
  const struct {
    const char *Platform;
    EFI_STATUS Status;
    std::u16string Expected;
  } Cases[] = {
      {"en-US", EFI_SUCCESS, u"Status: Done"},
      {"en-US", 0xC200000000000009, u"Status: Cancelled."},
      {"fr-FR", EFI_SUCCESS, u"Statut : "},
      {"fr-FR", 0xC200000000000009, u"Statut : "},
      {"fr-FR", EFI_NOT_FOUND, u"Statut : "},
      {"de-DE", EFI_SUCCESS, u"Status: Fertig"},
      {"de-DE", 0xC200000000000009, u"Status: Abgebrochen."},
      {"de-DE", EFI_DEVICE_ERROR, u"Status: Intern."},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.Platform << " " << std::hex << C.Status);
    SetPlatformLanguage(C.Platform);
    EXPECT_EQ(C.Expected, StatusText(C.Status));
  }
  SetPlatformLanguage("fr-FR");
  EXPECT_EQ(u"(none)", host::testing::TakePoolText(VendorStatusMessage(0xC200000000000009))) << "no English fallback";
}

TEST_F(LastExecutionTest, StatusTextWithoutItsBufferIsNullAndFreesTheMessage) {
  transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
  Engine.Override = std::optional<std::u16string>(u"Connection reset.");
  Machine().Memory().FailAllocationsOfSize(STATUS_TEXT_SIZE);
  for (EFI_STATUS Status : {EFI_SUCCESS, EFI_STATUS(0xC200000000000002), EFI_STATUS(0xC000000000010042),
                            EFI_STATUS(EFI_ABORTED)}) {
    SCOPED_TRACE(::testing::Message() << std::hex << Status);
    EXPECT_EQ(nullptr, FormatStatusText(Status));
  }
  ASSERT_EQ(1u, Engine.HandedTexts.size());
  EXPECT_FALSE(Machine().Memory().Find(Engine.HandedTexts[0]));
}

// --- The result box --------------------------------------------------------------------------------

class ResultDisplayTest : public LastExecutionTest {
protected:
  void SetUp() override {
    LastExecutionTest::SetUp();
    // Installed after the base SetUp because it needs the machine. The pointer refers to the
    // services InstallDialogs returned and does not own them.
    Dialogs = &host::InstallDialogs(Machine());
  }
  // Calls the handler with a context that is zero except for the question id. The default is the
  // id the handler answers; another one tests its refusal.
  EFI_STATUS Show(EFI_QUESTION_ID Id = QUESTION_LAST_EXECUTION_RESULT) {
    SETUP_QUESTION_CONTEXT Context = {};
    Context.QuestionId = Id;
    return OnLastExecutionResult(&Context);
  }
  // The three slots of the one box shown (NULL as none); fails unless
  // exactly one box with an OK button came up.
  std::vector<std::optional<std::u16string>> ShownLines() {
    const auto Boxes = Dialogs->CallsOf(host::DialogEntry::ShowButtons);
    // Counts calls of every kind, so an extra dialog that is not a button box fails as well.
    EXPECT_EQ(1u, Dialogs->Calls().size());
    if (Boxes.size() != 1) {
      // EXPECT does not stop the function and ASSERT cannot be used in one that returns a value,
      // so this return keeps Boxes[0] from being read when there is no box.
      return {};
    }
    const host::DialogCall &Box = Boxes[0];
    EXPECT_EQ(u"Remote Quillet Result", Box.Title.value_or(u"(none)"));
    EXPECT_EQ(std::vector<std::u16string>{u"Ok"}, Box.ButtonLabels());
    EXPECT_EQ(DIALOG_BUTTON_OK, Box.Buttons.empty() ? 0 : Box.Buttons[0].Value);
    EXPECT_EQ(0, Box.DefaultIndex);
    // The box waits for the user: ShowsTheRecordedOutcome sets the module's DialogTimeout to 5,
    // and still no timeout may be passed on.
    EXPECT_EQ(0, Box.TimeoutEnabled);
    EXPECT_EQ(0, Box.TimeoutSeconds);
    std::vector<std::optional<std::u16string>> Lines;
    // Stops at the box's own line count. A box with fewer than three lines gives a shorter list,
    // which then differs from the expected one.
    for (size_t Index = 0; Index < 3 && Index < Box.Lines.size(); ++Index) {
      Lines.push_back(Box.Lines[Index].Text);
    }
    return Lines;
  }

  host::DialogServices *Dialogs = nullptr;
};

TEST_F(ResultDisplayTest, OtherQuestionsShowNothing) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, OnLastExecutionResult(nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Show(QUESTION_EXECUTE_REMOTE_QUILLET));
  EXPECT_TRUE(Dialogs->Calls().empty());
}

TEST_F(ResultDisplayTest, ShowsTheRecordedOutcome) {
  const std::u16string On = u"Executed on: 12/31/2023 23:59:59 (GMT +5:30)";
  const std::u16string Hint = u"Check the results of the diagnostics in the uploaded log file.";
  std::u16string Unterminated(EXECUTED_ON_TEXT_CHARS, u'x');
  // A whole 274-byte record despite the name; the "cut short" case takes its first 100 bytes,
  // which the read refuses.
  const auto Short = Bytes(Record(EFI_SUCCESS, 5, On));
  using Lines = std::vector<std::optional<std::u16string>>;
  const struct {
    const char *Name;
    std::optional<std::vector<uint8_t>> Stored;
    // The slots are the outcome, the time text and the hint, with no value for a NULL slot. The
    // hint appears only with EFI_SUCCESS. An unreadable record or a time of EXECUTION_TIME_NEVER
    // fills just the first slot, even when the record holds a success status and a time text.
    Lines Expected;
  } Cases[] = {
      {"missing", std::nullopt, {u"Could not retrieve information.", std::nullopt, std::nullopt}},
      {"cut short", std::vector<uint8_t>(Short.begin(), Short.begin() + 100),
       {u"Could not retrieve information.", std::nullopt, std::nullopt}},
      {"never executed", Bytes(Record(EFI_SUCCESS, EXECUTION_TIME_NEVER, On)),
       {u"Remote Quillet was never executed.", std::nullopt, std::nullopt}},
      {"success", Bytes(Record(EFI_SUCCESS, 5, On)), {kStatusPrefix + u"Success", On, Hint}},
      {"cancelled", Bytes(Record(0xC200000000000009, 5, On)),
       {kStatusPrefix + u"The operation was cancelled by the user.", On, std::nullopt}},
      {"standard error", Bytes(Record(EFI_NOT_FOUND, 5, On)), {kInternalError, On, std::nullopt}},
      {"no executed-on text", Bytes(Record(EFI_SUCCESS, 5, u"")), {kStatusPrefix + u"Success", std::nullopt, Hint}},
      {"unterminated executed-on text", Bytes(Record(0xC200000000000007, 5, Unterminated)),
       {kStatusPrefix + u"The specified file is not TAR file.", Unterminated, std::nullopt}},
  };
  gModule.DialogTimeout = 5;
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // ShownLines expects exactly one call, so the box of the previous case has to be dropped
    // first.
    Dialogs->ClearCalls();
    Machine().Variables().Erase(kName, gSetupVariableGuid);
    if (C.Stored) {
      Machine().Variables().Put(kName, gSetupVariableGuid, kNvBsRt, *C.Stored);
    }
    Dialogs->Answer(host::DialogAnswer::Enter());
    EXPECT_STATUS(EFI_SUCCESS, Show());
    EXPECT_EQ(C.Expected, ShownLines());
  }
}

TEST_F(ResultDisplayTest, ReturnsTheBoxsStatus) {
  PutRecord(Record(EFI_SUCCESS, 5, u"Executed on: today"));
  Dialogs->Answer(host::DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Show());
  // A failing box can use up several answers: the failing clearing question in SettingsEditorsTest
  // consumes three. Three are queued here so that the last attempt fails too and its status is
  // what comes back.
  Dialogs->Answer({host::DialogAnswer::Fail(EFI_DEVICE_ERROR), host::DialogAnswer::Fail(EFI_DEVICE_ERROR),
                   host::DialogAnswer::Fail(EFI_DEVICE_ERROR)});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Show());
}

TEST_F(ResultDisplayTest, AStatusLineThatCannotBeMadeIsAbsent) {
  PutRecord(Record(EFI_SUCCESS, 5, u"Executed on: today"));
  // Only 512-byte allocations fail, so the record is still read and the box still built. Its first
  // slot stays NULL, the other two are shown, and the handler returns the box's success.
  Machine().Memory().FailAllocationsOfSize(STATUS_TEXT_SIZE);
  Dialogs->Answer(host::DialogAnswer::Enter());
  EXPECT_STATUS(EFI_SUCCESS, Show());
  using Lines = std::vector<std::optional<std::u16string>>;
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((Lines{std::nullopt, u"Executed on: today",
                   u"Check the results of the diagnostics in the uploaded log file."}),
            ShownLines());
}

} // namespace
