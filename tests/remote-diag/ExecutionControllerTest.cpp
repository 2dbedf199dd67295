// The execution controller on the emulated platform: the interactive run of
// "Execute Remote Quillet" and the unattended run of the trigger event end to
// end (confirmation, progress windows, network prepared, chosen, configured
// and put back, the run, the record, the outcome, the warm reset), the
// statuses it records for every way a run ends early, the network
// preparation owed across runs, and the progress callbacks' redrawing.
#include "MachineTest.h"

#include "HostNetwork.h"
#include "NetworkPrepareDxe.h"
#include "RunWorld.h"
#include "entry/Calendar.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/controller/ExecutionController.h"
#include "run/network/NetworkConfiguration.h"
#include "run/pipeline/RunPcds.h"
#include "dialogs/DialogWrappers.h"

#include <host/Dialogs.h>
#include <host/Hii.h>

#include <Guid/RemoteDiagPcds.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/NetworkPrepare.h>
#include <Protocol/TarArchive.h>

#include <RemoteDiagStrings.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace RemoteDiag;
using host::DialogAnswer;
using host::DialogEntry;
using testsupport::FixtureApp;
using testsupport::PcdLog;
using testsupport::RunWorld;

namespace {

constexpr char16_t kTitle[] = u"Remote Quillet Execution";
constexpr char16_t kStatusPrefix[] = u"Status of last attempt to execute: ";
constexpr char16_t kUser[] = u"runner";
constexpr char16_t kPassword[] = u"Hunter2Secret";

// NetworkPrepareProtocol, scripted: answers from its fields, records its
// calls and what the platform looked like at each.
struct ScriptedPreparation {
  static inline EFI_STATUS PrepareAnswer = EFI_SUCCESS;
  static inline EFI_STATUS ReleaseAnswer = EFI_SUCCESS;
  static inline std::vector<std::string> Calls;
  static inline std::function<void(const char *)> Watch;
  static EFI_STATUS EFIAPI Prepare() {
    Calls.push_back("Prepare");
    if (Watch) {
      Watch("Prepare");
    }
    return PrepareAnswer;
  }
  static EFI_STATUS EFIAPI Release() {
    Calls.push_back("Release");
    if (Watch) {
      Watch("Release");
    }
    return ReleaseAnswer;
  }
  static void Reset() {
    PrepareAnswer = EFI_SUCCESS;
    ReleaseAnswer = EFI_SUCCESS;
    Calls.clear();
    Watch = nullptr;
  }
  NETWORK_PREPARE_PROTOCOL Protocol = {Prepare, Release};
};

std::vector<std::string> Both() {
  return {"Prepare", "Release"};
}
std::vector<std::string> None() {
  return {};
}

class ExecutionControllerTest : public MachineTest {
public:
  void SetUp() override {
    MachineTest::SetUp();
    SetPlatformLanguage("en-US");
    Machine().Rtc().Set(2027, 1, 2, 3, 4, 5);
    host::InstallHii(Machine(), {.FormBrowser = false});
    World.emplace(Machine());
    gModule.DriverHiiHandle =
        HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr);
    ASSERT_NE(nullptr, gModule.DriverHiiHandle);
    Dialogs = &host::InstallDialogs(Machine());
    gControllerState = CONTROLLER_STATE_AT_LOAD;
    gNetworkState = NETWORK_STATE_AT_LOAD;
    ScriptedPreparation::Reset();

    Network.emplace(Machine());
    Wired = &Network->Add({.Name = "eth0", .MediaPresent = true, .ScriptedSource = true});
    World->Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
    World->PutSettings(RunWorld::Settings(u"ftp://logs.example.invalid/upload", kUser, kPassword));
    World->ServePackage(RunWorld::DefaultUrl());
    FixtureApp::Logs = {{u"SystemDiags.log", "diagnostics passed\n"}};
  }
  void TearDown() override {
    FreePoolAndClear(&gNetworkState.SavedInterfaceInfo);
    FreePoolAndClear(&gNetworkState.SavedGateway);
    FreePoolAndClear(&gNetworkState.SavedDnsServers);
    ScriptedPreparation::Reset();
    MachineTest::TearDown();
  }

  void InstallPreparationCompanion() {
    ASSERT_STATUS(EFI_SUCCESS, NetworkPrepareDxeEntry(Machine().NewImageHandle("NetworkPrepareDxe"), ST));
  }
  void InstallScriptedPreparation() {
    ScriptedPreparation &P = Machine().Emplace<ScriptedPreparation>();
    Machine().InstallProtocol(gNetworkPrepareProtocolGuid, &P.Protocol);
  }

  static EFI_STATUS Ask(EFI_QUESTION_ID Id = QUESTION_EXECUTE_REMOTE_QUILLET) {
    SETUP_QUESTION_CONTEXT Context;
    std::memset(&Context, 0, sizeof Context);
    Context.QuestionId = Id;
    return ExecuteRemoteDiagHandler(&Context);
  }
  // The unattended run as the trigger starts it: the notify function of an
  // event of TPL_CALLBACK, which must end in a warm reset.
  host::ResetRecord Unattended() {
    EFI_EVENT Event = nullptr;
    EXPECT_STATUS(EFI_SUCCESS,
                  BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RemoteDiagRunNotify, nullptr, &Event));
    host::ResetRecord Reset = ExpectReset([&] { BS->SignalEvent(Event); });
    BS->CloseEvent(Event);
    return Reset;
  }

  std::vector<REMOTE_DIAG_LAST_EXECUTION> Records() {
    std::vector<REMOTE_DIAG_LAST_EXECUTION> Out;
    for (const auto &Write : Machine().Variables().WritesOf(LAST_EXECUTION_VARIABLE_NAME)) {
      EXPECT_EQ(sizeof(REMOTE_DIAG_LAST_EXECUTION), Write.Data.size());
      REMOTE_DIAG_LAST_EXECUTION Record;
      std::memcpy(&Record, Write.Data.data(), sizeof Record);
      Out.push_back(Record);
    }
    return Out;
  }
  std::vector<host::DialogCall> Messages() { return Dialogs->CallsOf(DialogEntry::ShowButtons); }
  std::u16string FinalLine() {
    const std::vector<host::DialogCall> Shown = Messages();
    return Shown.empty() || Shown.back().Lines.empty() ? u"(none)" : Shown.back().LineTexts()[0];
  }
  std::vector<EFI_IP4_CONFIG2_DATA_TYPE> SetTypes() {
    std::vector<EFI_IP4_CONFIG2_DATA_TYPE> Types;
    for (const testsupport::SetDataCall &Call : Wired->SetDataCalls) {
      Types.push_back(Call.Type);
    }
    return Types;
  }
  size_t BracketWrites() {
    return Machine().Variables().WritesOf(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME).size();
  }
  INT64 Seconds() {
    EFI_TIME Time = Machine().Rtc().Now();
    return EfiTimeToSeconds(&Time);
  }

  std::optional<RunWorld> World;
  std::optional<testsupport::HostNetwork> Network;
  testsupport::Nic *Wired = nullptr;
  host::DialogServices *Dialogs = nullptr;
};

// --- Whole runs ----------------------------------------------------------------------------------

TEST_F(ExecutionControllerTest, AnInteractiveRunShowsItsStepsRecordsItsOutcomeAndReturnsToTheBrowser) {
  InstallPreparationCompanion();
  const UINTN Outstanding = NetworkPrepareOutstanding();
  const INT64 Start = Seconds();
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());

  // No confirmation: the first window is the network step at 0 percent,
  // then the download, extraction and upload steps within their quarters.
  const std::vector<host::DialogCall> &Calls = Dialogs->Calls();
  ASSERT_GE(Calls.size(), 2u);
  EXPECT_EQ(DialogEntry::ShowProgress, Calls[0].Entry);
  EXPECT_EQ(std::optional<std::u16string>(kTitle), Calls[0].Title);
  EXPECT_EQ(
      (std::vector<std::u16string>{u"Step 1/4 - Configuring the network", u"This may take a few minutes"}),
      Calls[0].LineTexts());
  ASSERT_EQ(1u, Calls[0].Bars.size());
  EXPECT_EQ(0, Calls[0].Bars[0].Percent);
  const struct {
    std::u16string Text;
    UINT8 Low, High;
  } Steps[] = {{u"Step 2/4 - Downloading Quillet", 25, 50},
               {u"Step 3/4 - Extracting Quillet", 50, 75},
               {u"Step 4/4 - Sending the logs generated by Quillet", 75, 100}};
  for (const auto &Step : Steps) {
    SCOPED_TRACE(host::Utf8(Step.Text));
    unsigned Drawn = 0;
    for (const host::DialogCall &Call : Dialogs->CallsOf(DialogEntry::ShowProgress)) {
      if (!Call.Lines.empty() && Call.LineTexts()[0] == Step.Text) {
        ++Drawn;
        EXPECT_EQ(std::optional<std::u16string>(kTitle), Call.Title);
        EXPECT_GE(Call.Bars[0].Percent, Step.Low);
        EXPECT_LE(Call.Bars[0].Percent, Step.High);
      }
    }
    EXPECT_GE(Drawn, 1u);
  }

  // The outcome: one message box that waits for the user, nothing reset.
  const std::vector<host::DialogCall> Shown = Messages();
  ASSERT_EQ(1u, Shown.size());
  const host::DialogCall &Final = Shown[0];
  EXPECT_EQ(std::optional<std::u16string>(kTitle), Final.Title);
  EXPECT_EQ(std::u16string(kStatusPrefix) + u"Success", FinalLine());
  EXPECT_EQ(0, Final.TimeoutEnabled);
  EXPECT_EQ(std::vector<std::u16string>{u"Ok"}, Final.ButtonLabels());
  EXPECT_TRUE(Machine().Resets().empty());
  EXPECT_FALSE(gModule.UnattendedRun);
  EXPECT_EQ(0, gModule.DialogTimeout);

  // The run itself: downloaded, launched without options, logs sent.
  EXPECT_EQ(1u, World->Engine.Downloads.size());
  EXPECT_EQ(1u, FixtureApp::Runs);
  EXPECT_FALSE(FixtureApp::LoadOptions.has_value());
  ASSERT_EQ(1u, World->Engine.Uploads.size());
  EXPECT_NE(std::string::npos, World->Engine.Uploads[0].Url.find("runner:Hunter2Secret@"));
  // The network: prepared and released, configured and put back inside
  // the bracket; RunActivePcd is the unattended run's alone.
  EXPECT_EQ(Outstanding, NetworkPrepareOutstanding());
  EXPECT_FALSE(gControllerState.NetworkPrepared);
  EXPECT_EQ(Ip4Config2PolicyDhcp, Wired->Config.Policy);
  EXPECT_EQ(4u, BracketWrites()) << "written and deleted around the configuration and the restore";
  EXPECT_EQ(nullptr, gNetworkState.SavedInterfaceInfo) << "what was saved is put back and forgotten";
  for (const auto &[Token, Value] : PcdLog::Sets) {
    EXPECT_NE(RUN_ACTIVE_PCD_TOKEN, Token);
  }

  // The record.
  const std::vector<REMOTE_DIAG_LAST_EXECUTION> Stored = Records();
  ASSERT_EQ(1u, Stored.size());
  EXPECT_STATUS(EFI_SUCCESS, Stored[0].Status);
  EXPECT_GE(INT64(Stored[0].ExecutionTime), Start);
  EXPECT_LE(INT64(Stored[0].ExecutionTime), Seconds());
  EFI_TIME Recorded;
  SecondsToEfiTime(INT64(Stored[0].ExecutionTime), &Recorded, Machine().Rtc().Now().TimeZone);
  CHAR16 TimeText[EXECUTION_TIME_TEXT_SIZE / sizeof(CHAR16)];
  FormatExecutionTime(&Recorded, TimeText);
  EXPECT_STR16_EQ(u"Executed on: " + std::u16string(reinterpret_cast<const char16_t *>(TimeText)),
                  Stored[0].ExecutedOnText);
  CHAR16 Field[EXECUTED_ON_TEXT_CHARS];
  std::memcpy(Field, Stored[0].ExecutedOnText, sizeof Field);
  for (size_t Index = std::char_traits<char16_t>::length(reinterpret_cast<const char16_t *>(Field));
       Index < EXECUTED_ON_TEXT_CHARS; ++Index) {
    EXPECT_EQ(0, Field[Index]) << "the field is zero beyond its text, at " << Index;
  }

  // The password went to the engine in the URL and nowhere else: no dialog
  // showed it, no freed buffer kept it.
  for (const host::DialogCall &Call : Calls) {
    for (const std::u16string &Line : Call.LineTexts()) {
      EXPECT_EQ(std::u16string::npos, Line.find(kPassword));
    }
  }
  EXPECT_EQ("", FreedSecretForm(kPassword));
}

TEST_F(ExecutionControllerTest, TheRunIsPreparedBeforeTheNetworkIsChosenAndReleasedAfterItIsPutBack) {
  InstallScriptedPreparation();
  ScriptedPreparation::Watch = [this](const char *Call) {
    if (std::string(Call) == "Prepare") {
      EXPECT_EQ(1u, Dialogs->Calls().size()) << "after the first progress window";
      EXPECT_TRUE(Wired->SetDataCalls.empty()) << "before the interface is configured";
    } else {
      EXPECT_EQ(1u, World->Engine.Uploads.size()) << "after the run";
      EXPECT_EQ(4u, BracketWrites()) << "after the restore";
      EXPECT_TRUE(Records().empty()) << "before the record";
      EXPECT_TRUE(Messages().empty()) << "before the outcome";
    }
  };
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ((std::vector<std::string>{"Prepare", "Release"}), ScriptedPreparation::Calls);
}

TEST_F(ExecutionControllerTest, AnUnattendedRunConfirmsByCountdownHoldsRunActiveAndEndsInAWarmReset) {
  InstallScriptedPreparation();
  std::optional<EFI_TPL> TplAtPrepare;
  std::optional<BOOLEAN> RunActiveAtPrepare;
  ScriptedPreparation::Watch = [&](const char *Call) {
    if (std::string(Call) == "Prepare") {
      TplAtPrepare = Machine().Events().CurrentTpl();
      RunActiveAtPrepare = GetRunActivePcd();
      EXPECT_TRUE(gModule.UnattendedRun);
    }
  };
  Dialogs->Answer({DialogAnswer::Timeout(), DialogAnswer::Timeout()});
  const host::ResetRecord Reset = Unattended();
  EXPECT_EQ(EfiResetWarm, Reset.Type);
  EXPECT_STATUS(EFI_SUCCESS, Reset.Status);
  EXPECT_TRUE(Reset.Data.empty());

  // The confirmation, then the outcome, both closing after 5 seconds.
  const std::vector<host::DialogCall> Shown = Messages();
  ASSERT_EQ(2u, Shown.size());
  EXPECT_EQ(std::optional<std::u16string>(kTitle), Shown[0].Title);
  EXPECT_EQ(
      (std::vector<std::u16string>{u"Remote Quillet will be executed in few seconds.",
                                   u"If you want to cancel, press ESC, or press ENTER to continue.", u""}),
      Shown[0].LineTexts())
      << "the message box's empty line after them";
  EXPECT_EQ(std::vector<std::u16string>{u"Ok"}, Shown[0].ButtonLabels());
  EXPECT_EQ(DialogEntry::ShowButtons, Dialogs->Calls().front().Entry) << "asked before anything else";
  for (const host::DialogCall &Call : Shown) {
    EXPECT_NE(0, Call.TimeoutEnabled);
    EXPECT_EQ(UNATTENDED_DIALOG_TIMEOUT, Call.TimeoutSeconds);
  }
  EXPECT_EQ(std::u16string(kStatusPrefix) + u"Success", FinalLine());

  // The run at TPL_APPLICATION with RunActivePcd TRUE, the application with
  // its factory options, the logs sent, the record stored before the reset.
  EXPECT_EQ(std::optional<EFI_TPL>(TPL_APPLICATION), TplAtPrepare);
  EXPECT_EQ(std::optional<BOOLEAN>(TRUE), RunActiveAtPrepare);
  ASSERT_FALSE(PcdLog::Sets.empty());
  EXPECT_EQ((std::pair<UINTN, BOOLEAN>{RUN_ACTIVE_PCD_TOKEN, TRUE}), PcdLog::Sets.front());
  EXPECT_EQ(std::optional<std::u16string>(std::u16string(u" /factory\0", 10)), FixtureApp::LoadOptions);
  EXPECT_EQ(1u, World->Engine.Uploads.size());
  EXPECT_EQ((std::vector<std::string>{"Prepare", "Release"}), ScriptedPreparation::Calls);
  const std::vector<REMOTE_DIAG_LAST_EXECUTION> Stored = Records();
  ASSERT_EQ(1u, Stored.size());
  EXPECT_STATUS(EFI_SUCCESS, Stored[0].Status);
  EXPECT_FALSE(gModule.UnattendedRun) << "cleared before the reset";
  EXPECT_EQ(0, gModule.DialogTimeout);
  EXPECT_EQ("", FreedSecretForm(kPassword));
}

TEST_F(ExecutionControllerTest,
       TheUnattendedConfirmationDecidesWhetherTheRunHappensAndTheResetComesEitherWay) {
  const struct {
    const char *What;
    DialogAnswer Answer;
    bool Runs;
    EFI_STATUS Recorded;
    std::u16string Message;
  } Cases[] = {
      {"the countdown runs out", DialogAnswer::Timeout(), true, EFI_SUCCESS, u"Success"},
      {"Enter", DialogAnswer::Enter(), true, EFI_SUCCESS, u"Success"},
      {"Escape", DialogAnswer::Escape(), false, REMOTE_DIAG_STATUS_CANCELLED,
       u"The operation was cancelled by the user."},
      // A confirmation that could not be asked is no success.
      {"the dialog fails", DialogAnswer::Fail(EFI_DEVICE_ERROR), false, EFI_DEVICE_ERROR,
       u"ZY Internal Error."},
  };
  InstallScriptedPreparation();
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Dialogs->ClearCalls();
    Machine().Variables().ClearLogs();
    ScriptedPreparation::Calls.clear();
    World->Engine.Downloads.clear();
    World->Engine.Uploads.clear();
    Wired->SetDataCalls.clear();
    Dialogs->Answer(Case.Answer);
    if (Case.Answer.What == DialogAnswer::Action::Fail) {
      // The box is shown again while the service fails.
      for (UINTN Again = 1; Again < MESSAGE_DIALOG_MAX_FAILED_SHOWINGS; ++Again) {
        Dialogs->Answer(Case.Answer);
      }
    }
    Dialogs->Answer(DialogAnswer::Timeout());
    EXPECT_EQ(EfiResetWarm, Unattended().Type);
    EXPECT_EQ(0u, Dialogs->PendingAnswers());
    EXPECT_EQ(Case.Runs ? 1u : 0u, World->Engine.Downloads.size());
    EXPECT_EQ(Case.Runs ? 1u : 0u, World->Engine.Uploads.size());
    EXPECT_EQ(Case.Runs, !Wired->SetDataCalls.empty()) << "no network work without the run";
    EXPECT_EQ(Case.Runs ? Both() : None(), ScriptedPreparation::Calls);
    EXPECT_EQ(Case.Runs ? 4u : 0u, BracketWrites());
    const std::vector<REMOTE_DIAG_LAST_EXECUTION> Stored = Records();
    ASSERT_EQ(1u, Stored.size());
    EXPECT_STATUS(Case.Recorded, Stored[0].Status);
    EXPECT_EQ(std::u16string(kStatusPrefix) + Case.Message, FinalLine());
    EXPECT_EQ(UNATTENDED_DIALOG_TIMEOUT, Messages().back().TimeoutSeconds);
    EXPECT_FALSE(gModule.UnattendedRun);
  }
}

// --- How a run that does not get through ends --------------------------------------------------

// One way a run ends early: what is arranged, the status recorded, whether
// the package was asked for, whether the interface had been changed (and so
// must be put back) and whether the network was prepared.
class RunEndsEarlyTest;
struct EarlyEnd {
  const char *What;
  void (*Arrange)(RunEndsEarlyTest &);
  EFI_STATUS Recorded;
  bool Downloads;
  bool Configured;
  bool Prepared;
};

void PrintTo(const EarlyEnd &Case, std::ostream *Out) {
  *Out << Case.What;
}

class RunEndsEarlyTest : public ExecutionControllerTest, public ::testing::WithParamInterface<EarlyEnd> {
public:
  void Static(const char *Mask) {
    World->Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, NETWORK_TRANSFER_IPV4_STATIC);
    World->Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, "192.168.1.20");
    World->Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK, Mask);
    World->Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_GATEWAY, "192.168.1.1");
  }
};

const EarlyEnd kEarlyEnds[] = {
    {"NoInterfaceQualifies", [](RunEndsEarlyTest &T) { T.Wired->Spec.CreateChild = EFI_DEVICE_ERROR; },
     RUN_STATUS_NETWORK_FAILED, false, false, true},
    {"StaticSettingsFailTheirChecks", [](RunEndsEarlyTest &T) { T.Static("255.0.255.0"); },
     RUN_STATUS_NETWORK_FAILED, false, false, true},
    // The static policy and address are in when the gateway is refused: the
    // interface must not keep them.
    {"TheInterfaceRefusesTheGatewayHalfWay",
     [](RunEndsEarlyTest &T) {
       T.Static("255.255.255.0");
       T.Wired->SetDataFailures[Ip4Config2DataTypeGateway] = EFI_DEVICE_ERROR;
     },
     RUN_STATUS_NETWORK_FAILED, false, true, true},
    {"TheAddressSourceIsCancelled",
     [](RunEndsEarlyTest &T) { T.Wired->Source.AddressesStatus = EFI_ABORTED; }, REMOTE_DIAG_STATUS_CANCELLED,
     false, false, true},
    {"ThePackageIsNoArchive",
     [](RunEndsEarlyTest &T) {
       T.World->ServePackage(RunWorld::DefaultUrl(), std::vector<uint8_t>(4096, 'x'));
     },
     TAR_ARCHIVE_STATUS_NOT_TAR, true, true, true},
    // The run's first window could not be drawn: nothing runs, and the
    // record does not call that a success.
    {"TheProgressWindowFails", [](RunEndsEarlyTest &T) { T.Dialogs->SetProgressStatus(EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, false, false, false},
};

TEST_P(RunEndsEarlyTest, IsRecordedAndShownAndWhatItChangedIsPutBack) {
  const EarlyEnd &Case = GetParam();
  InstallScriptedPreparation();
  Case.Arrange(*this);
  Dialogs->Answer(DialogAnswer::Enter());
  EXPECT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ(Case.Downloads ? 1u : 0u, World->Engine.Downloads.size());
  EXPECT_EQ(0u, FixtureApp::Runs);
  const std::vector<REMOTE_DIAG_LAST_EXECUTION> Stored = Records();
  ASSERT_EQ(1u, Stored.size());
  EXPECT_STATUS(Case.Recorded, Stored[0].Status);
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ(0u, FinalLine().find(kStatusPrefix));
  EXPECT_EQ(Case.Prepared ? Both() : None(), ScriptedPreparation::Calls)
      << "released whenever it was prepared";
  EXPECT_FALSE(gControllerState.NetworkPrepared);
  if (Case.Configured) {
    EXPECT_EQ(Ip4Config2PolicyDhcp, Wired->Config.Policy) << "put back";
    EXPECT_FALSE(Wired->Config.Manual.has_value()) << "the run's address is gone";
    EXPECT_EQ(4u, BracketWrites()) << "the restore inside the bracket too";
  }
  EXPECT_EQ(nullptr, gNetworkState.SavedInterfaceInfo) << "nothing saved is left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RunEndsEarlyTest, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEnd> &Info) {
                           return std::string(Info.param.What);
                         });

TEST_F(ExecutionControllerTest, ARunWithoutAClockIsShownButNotRecorded) {
  Machine().Rtc().FailGetTime(EFI_DEVICE_ERROR);
  Dialogs->Answer(DialogAnswer::Enter());
  EXPECT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_TRUE(Machine().Variables().WritesOf(LAST_EXECUTION_VARIABLE_NAME).empty());
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ(0u, FinalLine().find(kStatusPrefix));
}

TEST_F(ExecutionControllerTest, TheHandlerAnswersOnlyItsOwnQuestionAndReturnsTheFinalDialogsStatus) {
  InstallScriptedPreparation();
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ExecuteRemoteDiagHandler(nullptr));
  for (const EFI_QUESTION_ID Other : {0, 0x7007, 0x7009, 0x700E, 0x8008, 0xFFFF}) {
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Ask(EFI_QUESTION_ID(Other)));
  }
  EXPECT_TRUE(Dialogs->Calls().empty());
  EXPECT_TRUE(ScriptedPreparation::Calls.empty());
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());

  // Escape at the outcome is the handler's status; the run is recorded all
  // the same.
  Dialogs->Answer(DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Ask());
  ASSERT_EQ(1u, Records().size());
  EXPECT_STATUS(EFI_SUCCESS, Records()[0].Status);
}

// --- The network preparation across runs ---------------------------------------------------------

TEST_F(ExecutionControllerTest, ARunWithoutThePreparationServiceGoesOnAndReleasesNothing) {
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ(1u, World->Engine.Uploads.size());
  EXPECT_FALSE(gControllerState.NetworkPrepared);
  EXPECT_STATUS(EFI_SUCCESS, Records().at(0).Status);
}

TEST_F(ExecutionControllerTest, AReleaseThatFailsIsOwedUntilALaterCallDischargesItEvenOneThatRunsNothing) {
  InstallScriptedPreparation();
  ScriptedPreparation::ReleaseAnswer = EFI_DEVICE_ERROR;
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ((std::vector<std::string>{"Prepare", "Release"}), ScriptedPreparation::Calls);
  EXPECT_TRUE(gControllerState.NetworkPrepared);
  EXPECT_STATUS(EFI_SUCCESS, Records().at(0).Status) << "not reported";

  // The next call cannot even draw its first window, and still releases.
  ScriptedPreparation::Calls.clear();
  ScriptedPreparation::ReleaseAnswer = EFI_SUCCESS;
  Dialogs->SetProgressStatus(EFI_DEVICE_ERROR);
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ(std::vector<std::string>{"Release"}, ScriptedPreparation::Calls);
  EXPECT_FALSE(gControllerState.NetworkPrepared);

  // A Prepare that fails owes nothing.
  ScriptedPreparation::Calls.clear();
  ScriptedPreparation::PrepareAnswer = EFI_NOT_READY;
  Dialogs->SetProgressStatus(EFI_SUCCESS);
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Ask());
  EXPECT_EQ(std::vector<std::string>{"Prepare"}, ScriptedPreparation::Calls);
  EXPECT_FALSE(gControllerState.NetworkPrepared);
  EXPECT_STATUS(EFI_SUCCESS, Records().back().Status) << "the run went on without it";
}

// --- Progress --------------------------------------------------------------------------------------

TEST_F(ExecutionControllerTest, EachCallbackDrawsItsStepFromItsBasePercentage) {
  const struct {
    const char *What;
    EFI_STATUS(EFIAPI *Callback)(UINT64, UINT64);
    std::u16string Text;
    UINT8 Base;
  } Callbacks[] = {
      {"download", DownloadProgressCallback, u"Step 2/4 - Downloading Quillet", 25},
      {"extraction", ExtractProgressCallback, u"Step 3/4 - Extracting Quillet", 50},
      {"upload", UploadProgressCallback, u"Step 4/4 - Sending the logs generated by Quillet", 75},
  };
  const struct {
    UINT64 Total, Done;
    UINT8 Plus;
  } Points[] = {{0, 0, 0}, {0, 7, 0}, {100, 0, 0}, {100, 50, 12}, {3, 1, 8}, {100, 100, 25}};
  for (const auto &C : Callbacks) {
    SCOPED_TRACE(C.What);
    for (const auto &P : Points) {
      SCOPED_TRACE(P.Total);
      gControllerState = CONTROLLER_STATE_AT_LOAD;
      Dialogs->ClearCalls();
      EXPECT_STATUS(EFI_SUCCESS, C.Callback(P.Total, P.Done));
      const std::vector<host::DialogCall> Drawn = Dialogs->CallsOf(DialogEntry::ShowProgress);
      ASSERT_EQ(1u, Drawn.size()) << "the step's first call draws";
      EXPECT_EQ(std::optional<std::u16string>(kTitle), Drawn[0].Title);
      EXPECT_EQ((std::vector<std::u16string>{C.Text, u"This may take a few minutes"}), Drawn[0].LineTexts());
      EXPECT_EQ(C.Base + P.Plus, Drawn[0].Bars.at(0).Percent);
    }
  }
}

TEST_F(ExecutionControllerTest, TheBarRedrawsWhenItGrowsAndTheDotsMoveAtMostEveryTwoSeconds) {
  auto Draw = [&](UINT64 Done) -> std::optional<host::DialogCall> {
    Dialogs->ClearCalls();
    EXPECT_STATUS(EFI_SUCCESS, DownloadProgressCallback(100, Done));
    const std::vector<host::DialogCall> Drawn = Dialogs->CallsOf(DialogEntry::ShowProgress);
    return Drawn.empty() ? std::nullopt : std::optional<host::DialogCall>(Drawn.back());
  };
  auto Dots = [](const std::optional<host::DialogCall> &Call) { return Call->LineTexts().at(1); };

  std::optional<host::DialogCall> First = Draw(0);
  ASSERT_TRUE(First.has_value());
  EXPECT_EQ(u"This may take a few minutes", Dots(First));
  EXPECT_EQ(1, gControllerState.WaitTextIndex) << "the first draw moves the dots on";
  EXPECT_FALSE(Draw(0).has_value()) << "no gain, no time passed";
  Machine().AdvanceTime(host::Seconds(1));
  EXPECT_FALSE(Draw(3).has_value()) << "no gain (25 + 3/4 is still 25), one second";
  std::optional<host::DialogCall> Grown = Draw(40);
  ASSERT_TRUE(Grown.has_value()) << "the percentage grew";
  EXPECT_EQ(35, Grown->Bars.at(0).Percent);
  EXPECT_EQ(u"This may take a few minutes .", Dots(Grown)) << "the dots stay within two seconds";
  EXPECT_FALSE(Draw(20).has_value()) << "a smaller percentage is no gain";
  Machine().AdvanceTime(host::Seconds(1));
  std::optional<host::DialogCall> Moved = Draw(20);
  ASSERT_TRUE(Moved.has_value()) << "two seconds after the last move";
  EXPECT_EQ(30, Moved->Bars.at(0).Percent) << "the bar shows what it is given";
  EXPECT_EQ(u"This may take a few minutes .", Dots(Moved));
  EXPECT_EQ(2, gControllerState.WaitTextIndex);

  // The dots go round; the extraction step shares them but has its own
  // first draw.
  const std::u16string Expected[] = {u"This may take a few minutes ..", u"This may take a few minutes ...",
                                     u"This may take a few minutes", u"This may take a few minutes ."};
  for (const std::u16string &Text : Expected) {
    Machine().AdvanceTime(host::Seconds(2));
    std::optional<host::DialogCall> Next = Draw(20);
    ASSERT_TRUE(Next.has_value());
    EXPECT_EQ(Text, Dots(Next));
  }
  Dialogs->ClearCalls();
  EXPECT_STATUS(EFI_SUCCESS, ExtractProgressCallback(100, 0));
  ASSERT_EQ(1u, Dialogs->CallsOf(DialogEntry::ShowProgress).size());
  EXPECT_EQ(u"This may take a few minutes ..",
            Dialogs->CallsOf(DialogEntry::ShowProgress)[0].LineTexts().at(1));
}

TEST_F(ExecutionControllerTest, ACallbackWithoutItsTextsDrawsNothingAndStillSucceeds) {
  HiiRemovePackages(gModule.DriverHiiHandle);
  gModule.DriverHiiHandle = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, UploadProgressCallback(10, 5));
  EXPECT_TRUE(Dialogs->Calls().empty());
  EXPECT_EQ(nullptr, GetWaitText(TRUE));
}

TEST_F(ExecutionControllerTest, GetWaitTextMovesOnOnlyWhenAsked) {
  const std::u16string Texts[] = {u"This may take a few minutes", u"This may take a few minutes .",
                                  u"This may take a few minutes ..", u"This may take a few minutes ..."};
  for (unsigned Turn = 0; Turn < 6; ++Turn) {
    SCOPED_TRACE(Turn);
    EXPECT_EQ(Texts[Turn % 4], host::testing::TakePoolText(GetWaitText(FALSE)));
    EXPECT_EQ(Texts[Turn % 4], host::testing::TakePoolText(GetWaitText(TRUE)));
  }
}

} // namespace
