// Every pool allocation of every main flow of both drivers, failed in turn.
//
// A flow is arranged once; then it runs once with nothing failing, to count
// its allocation requests, and once per request with that one failing. Each
// run happens in a child process on a copy of the arranged machine (see
// ForkedRun.h). Every run must end without a crash, a machine fault or a
// pool leak; with the status its row gives for the step whose allocation
// failed; and with nothing half-written: every variable (and every copy of a
// varstore in the browser the row names) is either as it was before or as
// the run with nothing failing left it.
//
// A row lists the clean run's allocations in order, grouped by the step that
// makes them, with the status a failure in that step gives. A new flow, or
// a flow whose allocations change, prints what it does with
// ALLOCATION_SWEEP_DUMP=1 in the environment: each request's size and the
// status its failure gives.
#include "ForkedRun.h"

#include "HostNetwork.h"
#include "NetworkPrepareDxe.h"
#include "RunWorld.h"

#include "MachineTest.h"
#include "PasswordStoreDxe.h"
#include "PlatformStandIns.h"
#include "QuestionRegistryDxe.h"
#include "StandInCallLog.h"
#include "SetupPagesTest.h"

#include "entry/RemoteDiagDxe.h"
#include "entry/RemoteDiagModule.h"
#include "entry/SetupPagePrivate.h"
#include "entry/SetupPagesDxe.h"
#include "config-access/QuestionDispatch.h"
#include "last-execution/LastExecution.h"
#include "run/controller/ExecutionController.h"
#include "settings/RemoteDiagSettings.h"

#include <host/BrowserData.h>
#include <host/Dialogs.h>
#include <host/Hii.h>
#include <host/HiiConfigStrings.h>
#include <host/Platform.h>
#include <host/Smm.h>

#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using State = std::map<std::string, std::string>;
using sweep::RunOutcome;

constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr char16_t kSettingsName[] = u"ZyRemoteDiagnosticsSettings";

class AllocationSweep;

// The allocations of one step of a flow, in the order the clean run makes
// them, and the status the flow ends with when one of them fails.
struct SweepStep {
  const char *What;
  uint64_t Allocations;
  EFI_STATUS Status;
};

struct SweepFlow {
  const char *Name;
  // Brings the machine (and the drivers, for the flows that run after their
  // entry) to where the flow starts.
  void (*Arrange)(AllocationSweep &Sweep);
  EFI_STATUS (*Run)(AllocationSweep &Sweep);
  EFI_STATUS Clean; // what the run with nothing failing returns
  std::vector<SweepStep> Steps;
  // Marks what the drivers keep by design after the run (not a leak).
  void (*Keep)(AllocationSweep &Sweep) = nullptr;
  // Adds state besides the variables that must never be half-written.
  void (*MoreState)(AllocationSweep &Sweep, State &Out) = nullptr;
  // A variable that records the flow's outcome (Run returns what it holds):
  // a failure is meant to change it, so it is left out of the state.
  const char16_t *Outcome = nullptr;
};
void PrintTo(const SweepFlow &Flow, std::ostream *Stream) {
  *Stream << Flow.Name;
}

std::string Hex(const uint8_t *Data, size_t Size) {
  std::string Text;
  char Digits[3];
  for (size_t Index = 0; Index < Size; Index++) {
    std::snprintf(Digits, sizeof Digits, "%02x", Data[Index]);
    Text += Digits;
  }
  return Text;
}

class AllocationSweep : public MachineTest, public ::testing::WithParamInterface<SweepFlow> {
public:
  host::Machine &Mach() { return Machine(); }
  EFI_HANDLE Image() const { return ImageHandle; }
  EFI_SYSTEM_TABLE *System() const { return ST; }
  std::string FreedSecret(std::u16string_view Secret) const { return FreedSecretForm(Secret); }
  // What a row's arrangement keeps alive until the test ends.
  std::vector<std::shared_ptr<void>> Held;

  // The state that must never be half-written: every variable, and what
  // the row adds. The companions' call logs are not state: they record each
  // call as it comes (a flow that ends early was asked less).
  State Snapshot() {
    State Out;
    for (const host::Variable &V : Machine().Variables().All()) {
      if (std::memcmp(&V.Guid, &gStandInCallLogGuid, sizeof V.Guid) == 0 ||
          (GetParam().Outcome != nullptr && V.Name == GetParam().Outcome)) {
        continue;
      }
      Out["variable " + host::GuidToString(V.Guid) + " " + host::Utf8(V.Name)] =
          std::to_string(V.Attributes) + ":" + Hex(V.Data.data(), V.Data.size());
    }
    if (GetParam().MoreState != nullptr) {
      GetParam().MoreState(*this, Out);
    }
    return Out;
  }

  // One run of the flow with the FailAt-th allocation request failing (0:
  // none), in the child.
  RunOutcome RunOnce(uint64_t FailAt) {
    RunOutcome Outcome;
    host::MemoryServices &Memory = Machine().Memory();
    const uint64_t First = Memory.RequestCount();
    if (FailAt != 0) {
      Memory.FailNthAllocation(FailAt);
    }
    Outcome.Status = GetParam().Run(*this);
    Memory.ClearAllocationFailures();
    Outcome.Requests = Memory.RequestCount() - First;
    Outcome.Injected = Memory.InjectedFailures();
    Outcome.Sizes.assign(Outcome.Requests, 0);
    auto Record = [&](const host::Allocation &A) {
      if (A.Sequence > First && A.Sequence <= First + Outcome.Requests) {
        Outcome.Sizes[A.Sequence - First - 1] = A.Size;
      }
    };
    for (const host::Allocation &A : Memory.LiveAllocations(true)) {
      Record(A);
    }
    for (const host::FreedBuffer &Freed : Memory.FreedBuffers()) {
      Record(Freed.Was);
    }
    if (GetParam().Keep != nullptr) {
      GetParam().Keep(*this);
    }
    Outcome.Findings = Findings();
    Outcome.State = Snapshot();
    return Outcome;
  }
};

// --- Arrangements ------------------------------------------------------------------------------

// A platform for SetupPagesDxe: SMM with room for its messages and handlers
// for both, the feature record, the platform state, HddOptions (AHCI, so that
// a failed read of it makes no difference).
void ArrangePlatform(AllocationSweep &S, bool FormBrowser) {
  host::InstallHii(S.Mach(), {.FormBrowser = FormBrowser});
  host::SmmServices &Smm = host::InstallSmm(S.Mach());
  Smm.PublishRegions({{1}, {1}, {1}});
  setuptest::AnswerJumperQueries(Smm, 1, 0);
  Smm.RegisterHandler(gFactoryDataCommGuid, [](Bytes &Message) {
    const EFI_STATUS Answer = EFI_SUCCESS;
    std::memcpy(Message.data() + offsetof(FACTORY_DATA_REQUEST, Status), &Answer, sizeof Answer);
  });
  setuptest::InstallPlatformFeature(S.Mach(), setuptest::CountingRecord());
  setuptest::InstallPlatformState(S.Mach(), TRUE);
  S.Mach().Variables().Put(u"HddOptions", gSetupVariableGuid, kNonVolatile, {1, 0});
}

void StartSetupPages(AllocationSweep &S) {
  ASSERT_STATUS(EFI_SUCCESS, SetupPagesDxeEntry(S.Image(), S.System()));
}

void StartRegistry(AllocationSweep &S) {
  ASSERT_STATUS(EFI_SUCCESS,
                QuestionRegistryDxeEntry(S.Mach().NewImageHandle("QuestionRegistryDxe"), S.System()));
}

// The settings record: a custom download URL, the schedule, an upload URL,
// user name and password, the next-boot request as given.
Bytes SettingsRecord(UINT8 ExecuteOnNextBoot) {
  RemoteDiag::REMOTE_DIAG_SETTINGS Settings;
  std::memset(&Settings, 0, sizeof Settings);
  auto Put = [&](size_t Offset, std::u16string_view Text) {
    std::memcpy(reinterpret_cast<uint8_t *>(&Settings) + Offset, Text.data(), Text.size() * sizeof(char16_t));
  };
  Put(offsetof(RemoteDiag::REMOTE_DIAG_SETTINGS, UploadUrl), u"ftp://logs.example/upload");
  Settings.DownloadSource = RemoteDiag::DOWNLOAD_SOURCE_CUSTOM;
  Put(offsetof(RemoteDiag::REMOTE_DIAG_SETTINGS, CustomDownloadUrl), u"http://dl.example/quillet.tar");
  Settings.ScheduleEnabled = 1;
  Settings.ScheduleFrequency = 1;
  Put(offsetof(RemoteDiag::REMOTE_DIAG_SETTINGS, UploadUsername), u"operator");
  Put(offsetof(RemoteDiag::REMOTE_DIAG_SETTINGS, UploadPassword), u"0ld-Upl0ad-Secret");
  Settings.ExecuteOnNextBoot = ExecuteOnNextBoot;
  return host::testing::Bytes(Settings);
}

Bytes LastExecutionRecord() {
  RemoteDiag::REMOTE_DIAG_LAST_EXECUTION Record;
  std::memset(&Record, 0, sizeof Record);
  Record.Status = EFI_SUCCESS;
  Record.ExecutionTime = 1700000000;
  constexpr std::u16string_view Text = u"Executed on: 11/14/2023 22:13:20";
  std::memcpy(reinterpret_cast<uint8_t *>(&Record) +
                  offsetof(RemoteDiag::REMOTE_DIAG_LAST_EXECUTION, ExecutedOnText),
              Text.data(), Text.size() * sizeof(char16_t));
  return host::testing::Bytes(Record);
}

void PutRemoteDiagVariables(AllocationSweep &S, UINT8 ExecuteOnNextBoot) {
  S.Mach().Variables().Put(kSettingsName, gSetupVariableGuid, kNonVolatile,
                           SettingsRecord(ExecuteOnNextBoot));
  S.Mach().Variables().Put(RemoteDiag::LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid, kNonVolatile,
                           LastExecutionRecord());
}

const EFI_HII_CONFIG_ACCESS_PROTOCOL *Instance(UINTN Formset) {
  return &SetupPages::gModule.Private[Formset].ConfigAccess;
}

// The browser's call for a question on the Advanced page.
EFI_STATUS Dispatch(EFI_QUESTION_ID QuestionId) {
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance(SetupPages::SetupFormsetAdvanced);
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  return This->Callback(This, EFI_BROWSER_ACTION_CHANGING, QuestionId, EFI_IFR_TYPE_ACTION, &Value, &Request);
}

// Both drivers started after our question registry, the handlers
// registered by a first browser call, a browser holding the settings
// record, the dialog services with the user's answer, the last execution
// record stored.
void ArrangeQuestions(AllocationSweep &S, const host::DialogAnswer &Answer) {
  ArrangePlatform(S, false);
  host::InstallBrowserData(S.Mach()).Hold(gSetupVariableGuid, kSettingsName, SettingsRecord(0));
  host::DialogServices &Dialogs = host::InstallDialogs(S.Mach());
  Dialogs.Answer(Answer);
  // A failure may bring a dialog the clean run does not show.
  Dialogs.AnswerUnscriptedWith(host::DialogAnswer::Escape());
  PutRemoteDiagVariables(S, 0);
  StartRegistry(S);
  StartSetupPages(S);
  ASSERT_STATUS(EFI_SUCCESS, RemoteDiagDxeEntry(S.Mach().NewImageHandle("RemoteDiagDxe"), S.System()));
  ASSERT_STATUS(EFI_SUCCESS, Dispatch(0x7777)) << "the first call registers SetupPagesDxe's handlers";
}

void KeepSetupPages(AllocationSweep &S) {
  setuptest::KeepSetupPagesMemory(S.Mach());
}

void KeepRegistry(AllocationSweep &S) {
  if (QuestionRegistryStorage() != nullptr) {
    S.Mach().Memory().MarkPermanent(QuestionRegistryStorage());
  }
}

void BrowserSettings(AllocationSweep &S, State &Out) {
  const std::optional<Bytes> Held =
      host::InstallBrowserData(S.Mach()).Held(gSetupVariableGuid, kSettingsName);
  Out["browser copy of ZyRemoteDiagnosticsSettings"] = Held ? Hex(Held->data(), Held->size()) : "(none)";
}

// A whole remote diagnostics run, "Execute Remote Quillet" dispatched by
// SetupPagesDxe: the questions' platform, and the run's (RemoteDiagDxe's
// module moved onto an image in a firmware volume with the RAM disk image,
// the TAR reader, the launcher, the PCDs, the transfer engine serving the
// package at the settings' custom URL, the application in it), a wired interface with a DHCP
// lease, the network preparation. The outcome box is answered with Enter.
void ArrangeRemoteRun(AllocationSweep &S) {
  ArrangeQuestions(S, host::DialogAnswer::Enter());
  const EFI_HII_HANDLE Strings = RemoteDiag::gModule.DriverHiiHandle;
  auto World = std::make_shared<testsupport::RunWorld>(S.Mach());
  RemoteDiag::gModule.DriverHiiHandle = Strings;
  // The application is named after the package.
  World->ServePackage("http://dl.example/quillet.tar", testsupport::RunWorld::Package("quillet.efi"));
  World->Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  testsupport::FixtureApp::Logs = {{u"SystemDiags.log", "diagnostics passed\n"}};
  auto Network = std::make_shared<testsupport::HostNetwork>(S.Mach());
  Network->Add({.Name = "eth0", .MediaPresent = true, .ScriptedSource = true});
  ASSERT_STATUS(EFI_SUCCESS,
                NetworkPrepareDxeEntry(S.Mach().NewImageHandle("NetworkPrepareDxe"), S.System()));
  S.Held = {World, Network};
}

// The run's outcome: the handler's failure (its outcome box), else the
// status the run recorded (none recorded: EFI_NOT_FOUND).
EFI_STATUS RemoteRun(AllocationSweep &S) {
  const EFI_STATUS Status = Dispatch(0x7008);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const std::optional<host::Variable> Record =
      S.Mach().Variables().Find(RemoteDiag::LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid);
  if (!Record || Record->Data.size() < sizeof(RemoteDiag::REMOTE_DIAG_LAST_EXECUTION)) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Recorded;
  std::memcpy(&Recorded, Record->Data.data() + offsetof(RemoteDiag::REMOTE_DIAG_LAST_EXECUTION, Status),
              sizeof Recorded);
  return Recorded;
}

// No copy of the upload password, in any encoding, freed unwiped.
void PasswordWiped(AllocationSweep &S, State &Out) {
  Out["password freed unwiped"] = S.FreedSecret(u"0ld-Upl0ad-Secret");
}

// --- The configuration access flows ------------------------------------------------------------

// One varstore of each formset, reached through that formset's instance
// (the UEFI Drivers formset has none of its own: any varstore is served
// through any instance).
struct VarStoreOf {
  UINTN Formset;
  const EFI_GUID *Guid;
  const char16_t *Name;
  size_t Size;
};
constexpr VarStoreOf kUefiDriversStore = {SetupPages::SetupFormsetUefiDrivers, &gSetupVariableGuid,
                                          u"ZY_BootOptions", 6};
constexpr VarStoreOf kAdvancedStore = {SetupPages::SetupFormsetAdvanced, &gSetupVariableGuid, kSettingsName,
                                       2053};
constexpr VarStoreOf kSecurityStore = {SetupPages::SetupFormsetSecurity, &gSetupVariableGuid,
                                       u"ZY_SecurityOptions", 16};
constexpr VarStoreOf kMainStore = {SetupPages::SetupFormsetMain, &gFactoryVariableGuid, u"FactoryConfig",
                                   500};

std::u16string Header(const VarStoreOf &Store) {
  const auto *Path =
      static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(host::Machine::Current().Protocols().Interface(
          SetupPages::gModule.Private[Store.Formset].DriverHandle, gEfiDevicePathProtocolGuid));
  return host::HiiConfigHdr(*Store.Guid, Store.Name, Path);
}

std::u16string Block(size_t Offset, size_t Width) {
  char Text[48];
  std::snprintf(Text, sizeof Text, "&OFFSET=%zx&WIDTH=%zx", Offset, Width);
  return std::u16string(Text, Text + std::strlen(Text));
}

// The driver started, the varstore's variable stored (and, for the
// FactoryConfig write, the two variables whose browser copies follow it), a
// password change's code pending.
void ArrangeConfigAccess(AllocationSweep &S, const VarStoreOf &Store) {
  ArrangePlatform(S, true);
  StartSetupPages(S);
  Bytes Data(Store.Size);
  std::iota(Data.begin(), Data.end(), uint8_t(1));
  S.Mach().Variables().Put(Store.Name, *Store.Guid, kNonVolatile, Data);
  S.Mach().Variables().Put(u"TpmOptions", gSetupVariableGuid, kNonVolatile, {1, 1, 1, 1});
  S.Mach().Variables().Put(u"ZyCpr", gSetupVariableGuid, kNonVolatile, {9, 9, 9});
  SetupPages::PendingSecurityOptionsCode = 1;
}

// The browser's read of the whole varstore; the answer is freed as the
// browser frees it.
EFI_STATUS Extract(const VarStoreOf &Store) {
  const std::u16string Request = Header(Store) + Block(0, Store.Size);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance(Store.Formset);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  const EFI_STATUS Status = This->ExtractConfig(This, Request.c_str(), &Progress, &Results);
  if (Results != nullptr) {
    FreePool(Results);
  }
  return Status;
}

// The browser's save of one changed byte (the third).
EFI_STATUS Route(const VarStoreOf &Store) {
  const std::u16string Configuration = Header(Store) + Block(2, 1) + u"&VALUE=ee";
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance(Store.Formset);
  EFI_STRING Progress = nullptr;
  return This->RouteConfig(This, Configuration.c_str(), &Progress);
}

template <const VarStoreOf &Store> void ArrangeStore(AllocationSweep &S) {
  ArrangeConfigAccess(S, Store);
}
template <const VarStoreOf &Store> EFI_STATUS ExtractStore(AllocationSweep &) {
  return Extract(Store);
}
template <const VarStoreOf &Store> EFI_STATUS RouteStore(AllocationSweep &) {
  return Route(Store);
}

// --- The table ---------------------------------------------------------------------------------

template <EFI_QUESTION_ID Id> EFI_STATUS DispatchQuestion(AllocationSweep &) {
  return Dispatch(Id);
}

// The questions whose handlers restart the machine (with no allocation of
// their own before), the sweep of "Save Custom Defaults", the editors of the
// manufacturing data and tags, the password flows and the security
// defaults' restore, each in rows of their own.
constexpr EFI_QUESTION_ID kNotAmongTheOwnQuestions[] = {0x1003, 0x1004, 0x1005, 0x1006, 0x201C, 0x201D, 0x2000,
                                                        0x2005, 0x2027, 0x2028, 0x2015, 0x2014, 0x1008, 0x1009,
                                                        0x100A, 0x100B, 0x100C, 0x100D, 0x100E};

// The handlers of SetupPagesDxe's own questions, one after the other: the
// first status that is not EFI_UNSUPPORTED, or EFI_UNSUPPORTED.
EFI_STATUS DispatchOwnQuestions(AllocationSweep &) {
  EFI_STATUS Result = EFI_UNSUPPORTED;
  for (const SetupPages::SETUP_QUESTION_HANDLER_ENTRY &Entry : SetupPages::SetupQuestionHandlerTable) {
    if (std::find(std::begin(kNotAmongTheOwnQuestions), std::end(kNotAmongTheOwnQuestions), Entry.QuestionId) !=
        std::end(kNotAmongTheOwnQuestions)) {
      continue;
    }
    const EFI_STATUS Status = Dispatch(EFI_QUESTION_ID(Entry.QuestionId));
    if (Status != EFI_UNSUPPORTED && Result == EFI_UNSUPPORTED) {
      Result = Status;
    }
  }
  return Result;
}

constexpr EFI_STATUS kOut = EFI_OUT_OF_RESOURCES;

// What a text read with GetDriverString costs: the list's languages, the
// language chosen and the text. A failure there is made good by the en-US
// lookup, which follows only then.
constexpr uint64_t kText = 3;

const std::vector<SweepStep> kExtractSteps = {
    {"the header's name", 1, EFI_INVALID_PARAMETER},
    {"the variable's copy", 1, kOut},
    {"the routing protocol's answer", 1, kOut},
};
const std::vector<SweepStep> kRouteSteps = {
    {"the header's name", 1, EFI_INVALID_PARAMETER},
    {"the variable's copy", 1, kOut},
    {"the copy to compare with (the buffer counts as changed)", 1, EFI_SUCCESS},
};

std::vector<SweepStep> Joined(std::vector<SweepStep> Steps, const std::vector<SweepStep> &More) {
  Steps.insert(Steps.end(), More.begin(), More.end());
  return Steps;
}

// The three text editors share their steps up to the text entry.
std::vector<SweepStep> TextEditorSteps(bool UploadUrl) {
  std::vector<SweepStep> Steps = {
      {"the entry buffer", 1, kOut},
      {"the browser's copy of the record (HiiGetBrowserData)", 2, EFI_NOT_FOUND},
      {"the title (en-US stands in)", kText, EFI_SUCCESS},
      {"the current value's label (en-US stands in)", kText, EFI_SUCCESS},
      {"the current value's line", 1, kOut},
      {"the empty second line (en-US stands in)", kText, EFI_SUCCESS},
      {"the prompt (en-US stands in)", kText, EFI_SUCCESS},
      {"the cancel hint (shown empty)", kText, EFI_SUCCESS},
      {"the line items and their array", 2, kOut},
      {"the text the dialog service hands out", 1, kOut},
  };
  if (UploadUrl) {
    Steps.push_back({"the URL's ASCII copy (the smtp flag is 0, as for this URL)", 1, EFI_SUCCESS});
  }
  Steps.push_back({"the new record to the browser (HiiSetBrowserData)", 2, EFI_NOT_FOUND});
  return Steps;
}

// A progress window: the title, the step's line and the wait text, and the
// line items. It is not reported when it cannot be drawn.
constexpr uint64_t kWindow = 3 * kText + 2;

// The whole run; the status is the one recorded, or the outcome box's.
const std::vector<SweepStep> kRemoteRunSteps = {
    {"the title (en-US stands in)", kText, EFI_SUCCESS},
    {"the network step's line (en-US stands in)", kText, EFI_SUCCESS},
    {"the wait text (en-US stands in)", kText, EFI_SUCCESS},
    {"the first window's line items (no run without it)", 2, kOut},
    {"the preparation's controller list (not prepared; not reported)", 1, EFI_SUCCESS},
    {"the network interfaces found", 1, RemoteDiag::RUN_STATUS_NETWORK_FAILED},
    {"the interface's configuration saved (nothing to put back; not reported)", 1, EFI_SUCCESS},
    {"the stored settings", 1, kOut},
    {"the upload URL with the login percent-encoded in it", 9, kOut},
    {"the download URL", 1, kOut},
    {"the package the engine hands out", 1, kOut},
    {"the download's five windows", 5 * kWindow, EFI_SUCCESS},
    {"the application's path", 1, kOut},
    {"the RAM disk image's path and options, and what it makes", 5, kOut},
    {"the extraction's first two windows", 2 * kWindow, EFI_SUCCESS},
    {"the archive's first entry", 2, kOut},
    {"a window", kWindow, EFI_SUCCESS},
    {"the archive's next entry", 3, kOut},
    {"two windows", 2 * kWindow, EFI_SUCCESS},
    {"the entries unpacked onto the RAM disk", 6, kOut},
    {"the launch of the application the launcher checked", 4, kOut},
    {"the log's names, data, remote name and target", 10, kOut},
    {"the upload's five windows", 5 * kWindow, EFI_SUCCESS},
    {"the outcome record (the one before stays)", 1, EFI_SUCCESS},
    {"the record's \"Executed on\" text (en-US stands in)", kText, EFI_SUCCESS},
    {"\"Success\" (\"ZY Internal Error.\" instead)", kText, EFI_SUCCESS},
    {"the status line (absent)", 1, EFI_SUCCESS},
    {"the status sentence (en-US stands in)", kText, EFI_SUCCESS},
    {"the package lists, looking for the button labels (the labels are added)", 1, EFI_SUCCESS},
    {"each list's export while looking (the labels are added)", 6, EFI_SUCCESS},
    {"the button labels' package list", 1, kOut},
    {"the Ok label (absent)", kText, EFI_SUCCESS},
    {"the outcome box's line items", 2, kOut},
};

const SweepFlow kFlows[] = {
    {"SetupPagesDxeEntry",
     [](AllocationSweep &S) { ArrangePlatform(S, true); },
     [](AllocationSweep &S) { return SetupPagesDxeEntry(S.Image(), S.System()); },
     EFI_SUCCESS,
     {{"the four records", 1, kOut},
      {"UEFI Drivers: the device path", 1, kOut},
      {"UEFI Drivers: the package list", 1, kOut},
      {"Advanced: the device path", 1, kOut},
      {"Advanced: the package list", 1, kOut},
      {"Security: the device path", 1, kOut},
      {"Security: the package list", 1, kOut},
      {"Main: the device path", 1, kOut},
      {"Main: the package list", 1, kOut},
      {"the string-only package list (not reported)", 1, EFI_SUCCESS},
      {"HddOptions for SetupMemFlags (byte 3 stays 0, as it is for AHCI)", 1, EFI_SUCCESS}},
     KeepSetupPages},
    {"RemoteDiagDxeEntry",
     [](AllocationSweep &S) {
       host::InstallHii(S.Mach());
       StartRegistry(S);
       PutRemoteDiagVariables(S, 1);
     },
     [](AllocationSweep &S) { return RemoteDiagDxeEntry(S.Image(), S.System()); },
     EFI_SUCCESS,
     {{"the registry's table at the first registration (its status ends the entry)", 1, kOut},
      {"the string package's list (not reported)", 1, EFI_SUCCESS},
      {"the settings the due decision reads (not due; not reported)", 1, EFI_SUCCESS},
      {"the last execution record (the request consumed before keeps the run due)", 1, EFI_SUCCESS}},
     KeepRegistry},
    {"ExtractConfigUefiDrivers", ArrangeStore<kUefiDriversStore>, ExtractStore<kUefiDriversStore>,
     EFI_SUCCESS, kExtractSteps},
    {"ExtractConfigAdvanced", ArrangeStore<kAdvancedStore>, ExtractStore<kAdvancedStore>, EFI_SUCCESS,
     kExtractSteps},
    {"ExtractConfigSecurity", ArrangeStore<kSecurityStore>, ExtractStore<kSecurityStore>, EFI_SUCCESS,
     kExtractSteps},
    {"ExtractConfigMain", ArrangeStore<kMainStore>, ExtractStore<kMainStore>, EFI_SUCCESS, kExtractSteps},
    {"RouteConfigUefiDrivers", ArrangeStore<kUefiDriversStore>, RouteStore<kUefiDriversStore>, EFI_SUCCESS,
     kRouteSteps},
    {"RouteConfigAdvanced", ArrangeStore<kAdvancedStore>, RouteStore<kAdvancedStore>, EFI_SUCCESS,
     kRouteSteps},
    {"RouteConfigSecurity", ArrangeStore<kSecurityStore>, RouteStore<kSecurityStore>, EFI_SUCCESS,
     kRouteSteps},
    // A FactoryConfig write goes to SMM, then refreshes the browser's copies
    // of TpmOptions and ZyCpr.
    {"RouteConfigMain", ArrangeStore<kMainStore>, RouteStore<kMainStore>, EFI_SUCCESS,
     Joined(kRouteSteps, {{"TpmOptions to the browser's copy (not reported)", 2, EFI_SUCCESS},
                          {"ZyCpr read and to the browser's copy (not reported)", 3, EFI_SUCCESS}})},
    {"CallbackRegistersTheHandlers",
     [](AllocationSweep &S) {
       ArrangePlatform(S, true);
       StartRegistry(S);
       StartSetupPages(S);
     },
     // Fast Boot's handler: no formset is open, so the browser does not
     // deliver ZY_BootOptions.
     DispatchQuestion<0x3002>,
     EFI_NOT_FOUND,
     {{"the registry's table as it grows (that registration is refused, unnoticed; 0x3002's is not)", 2,
       EFI_NOT_FOUND}},
     KeepRegistry},
    {"SetupPagesDxeQuestions",
     [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Enter()); },
     DispatchOwnQuestions,
     EFI_SUCCESS,
     {}},
    // Fast Boot with the browser holding the boot options (Fast Boot on):
    // the CMOS flag follows only a delivered copy.
    {"FastBoot",
     [](AllocationSweep &S) {
       ArrangeQuestions(S, host::DialogAnswer::Enter());
       host::InstallBrowserData(S.Mach()).Hold(gSetupVariableGuid, u"ZY_BootOptions", {0, 1, 1, 0, 1, 0});
       S.Mach().Platform().Cmos().SetByte(0x6B, 0xA4);
     },
     DispatchQuestion<0x3002>,
     EFI_SUCCESS,
     {{"the browser's copy of ZY_BootOptions (HiiGetBrowserData)", 2, EFI_NOT_FOUND}},
     nullptr,
     [](AllocationSweep &S, State &Out) {
       Out["CMOS 0x6B"] = std::to_string(S.Mach().Platform().Cmos().Byte(0x6B));
     }},
    // The sweep over every package list of the database; the browser holds
    // ZyRemoteDiagnosticsSettings only, so that gets the one twin. Whatever
    // fails, the handler answers EFI_SUCCESS.
    {"SaveCustomDefaults",
     [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Enter()); },
     DispatchQuestion<0x1003>,
     EFI_SUCCESS,
     {{"the list's head (no twin)", 1, EFI_SUCCESS},
      {"the package lists' handles (no twin)", 1, EFI_SUCCESS},
      {"each list's export and form-set copy, each new varstore's entry and name (the list is shorter)", 222,
       EFI_SUCCESS},
      {"the value buffers of the varstores before the settings (the browser holds none of them)", 25, EFI_SUCCESS},
      {"the settings: the value buffer, the browser's copy (HiiGetBrowserData), the twin's name (no twin)", 4,
       EFI_SUCCESS},
      {"the value buffers of the varstores after the settings", 80, EFI_SUCCESS}},
     nullptr,
     BrowserSettings},
    // "Create BIOS Administrator Password" with our password store: the
    // same password typed twice is created.
    {"CreateAdminPassword",
     [](AllocationSweep &S) {
       ArrangeQuestions(S, host::DialogAnswer::Type(u"Sweep-pw1"));
       host::DialogsOf(S.Mach()).Answer(host::DialogAnswer::Type(u"Sweep-pw1"));
       host::InstallBrowserData(S.Mach()).Hold(gSetupVariableGuid, u"ZY_SecurityOptions", Bytes(16, 0));
       ASSERT_STATUS(EFI_SUCCESS, PasswordStoreDxeEntry(S.Mach().NewImageHandle("PasswordStoreDxe"), S.System()));
     },
     DispatchQuestion<0x2027>,
     EFI_SUCCESS,
     {{"the browser's copy of ZY_SecurityOptions (HiiGetBrowserData: the jumper check refuses)", 2,
       EFI_INVALID_PARAMETER},
      {"the title (en-US stands in)", kText, EFI_SUCCESS},
      {"the first prompt's line (en-US stands in)", kText, EFI_SUCCESS},
      {"the text the password dialog hands out", 1, kOut},
      {"the driver's copy of the entry", 1, kOut},
      {"the confirmation prompt's line (en-US stands in)", kText, EFI_SUCCESS},
      {"the text the password dialog hands out", 1, kOut},
      {"the driver's copy of the entry", 1, kOut}},
     nullptr,
     [](AllocationSweep &S, State &Out) {
       Out["administrator password"] =
           S.Mach().Variables().Find(PASSWORD_STORE_VARIABLE_NAME, gPasswordStoreVariableGuid) ? "stored" : "none";
     }},
    // The Asset Tracking Number's editor on the browser's copy of ZY_TAGS.
    {"EditAssetTrackingNumber",
     [](AllocationSweep &S) {
       ArrangeQuestions(S, host::DialogAnswer::Type(u"AT-0001"));
       host::InstallBrowserData(S.Mach()).Hold(gSetupVariableGuid, u"ZY_TAGS", Bytes(324, 0));
     },
     DispatchQuestion<0x2000>,
     EFI_SUCCESS,
     {{"the variable's buffer", 1, kOut},
      {"the browser's copy of ZY_TAGS (HiiGetBrowserData)", 2, EFI_NOT_FOUND},
      {"the title (en-US stands in)", kText, EFI_SUCCESS},
      {"the current setting's label (en-US stands in)", kText, EFI_SUCCESS},
      {"the current setting's prefix", 1, kOut},
      {"the current setting's line", 1, kOut},
      {"the clearing hint (en-US stands in)", kText, EFI_SUCCESS},
      {"the text the dialog service hands out", 1, kOut},
      {"the edited copy to the browser (HiiSetBrowserData)", 2, EFI_NOT_FOUND}},
     nullptr,
     [](AllocationSweep &S, State &Out) {
       const std::optional<Bytes> Held = host::InstallBrowserData(S.Mach()).Held(gSetupVariableGuid, u"ZY_TAGS");
       Out["browser copy of ZY_TAGS"] = Held ? Hex(Held->data(), 16) : "(none)";
     }},
    {"CustomDownloadAddress",
     [](AllocationSweep &S) {
       ArrangeQuestions(S, host::DialogAnswer::Type(u"http://mirror.example/q.tar"));
     },
     DispatchQuestion<0x7007>, EFI_SUCCESS, TextEditorSteps(false), nullptr, BrowserSettings},
    {"RemoteRun", ArrangeRemoteRun, RemoteRun, EFI_SUCCESS, kRemoteRunSteps, nullptr, PasswordWiped,
     RemoteDiag::LAST_EXECUTION_VARIABLE_NAME},
    {"CustomUploadAddress",
     [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Type(u"ftp://files.example/logs")); },
     DispatchQuestion<0x7009>, EFI_SUCCESS, TextEditorSteps(true), nullptr, BrowserSettings},
    {"Username", [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Type(u"service")); },
     DispatchQuestion<0x700A>, EFI_SUCCESS, TextEditorSteps(false), nullptr, BrowserSettings},
    {"Password",
     [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Type(u"N3w-Upl0ad-Secret")); },
     DispatchQuestion<0x700B>,
     EFI_SUCCESS,
     {{"the browser's copy of the record (HiiGetBrowserData)", 2, EFI_NOT_FOUND},
      {"the title (en-US stands in)", kText, EFI_SUCCESS},
      {"whether a password is configured (en-US stands in)", kText, EFI_SUCCESS},
      {"the prompt (en-US stands in)", kText, EFI_SUCCESS},
      {"the cancel hint (en-US stands in)", kText, EFI_SUCCESS},
      {"the text the masked entry hands out", 1, kOut},
      {"the new record to the browser (HiiSetBrowserData)", 2, EFI_NOT_FOUND}},
     nullptr,
     BrowserSettings},
    {"LastExecutionResult",
     [](AllocationSweep &S) { ArrangeQuestions(S, host::DialogAnswer::Choose(0)); },
     DispatchQuestion<0x700E>,
     EFI_SUCCESS,
     {{"the title (en-US stands in)", kText, EFI_SUCCESS},
      {"the record (\"Could not retrieve information.\" instead)", 1, EFI_SUCCESS},
      {"\"Success\" (\"ZY Internal Error.\" instead)", kText, EFI_SUCCESS},
      {"the status line (absent)", 1, EFI_SUCCESS},
      {"the status sentence (en-US stands in)", kText, EFI_SUCCESS},
      {"the \"Executed on\" line (absent)", 1, EFI_SUCCESS},
      {"the hint to the uploaded log (en-US stands in)", kText, EFI_SUCCESS},
      {"the package lists, looking for the button labels (the labels are added)", 1, EFI_SUCCESS},
      {"each list's export while looking (the labels are added)", 6, EFI_SUCCESS},
      {"the button labels' package list", 1, kOut},
      {"the Ok label (absent)", kText, EFI_SUCCESS},
      {"the line items and their array", 2, kOut}},
     nullptr,
     BrowserSettings},
};

unsigned Parallelism() {
  const unsigned Cores = std::thread::hardware_concurrency();
  return Cores == 0 ? 1 : Cores;
}

TEST_P(AllocationSweep, EachAllocationFailingEndsTheFlowCleanly) {
  const SweepFlow &Flow = GetParam();
  Flow.Arrange(*this);
  ASSERT_FALSE(HasFatalFailure());
  // What the arrangement keeps is the machine's from here on.
  Machine().Memory().MarkAllLivePermanent();
  Machine().Memory().ForgetFreedBuffers();
  ASSERT_TRUE(Findings().empty()) << "the arrangement itself left a problem";
  const State Before = Snapshot();

  const RunOutcome Clean = sweep::RunInChildren({[this] { return RunOnce(0); }}, 1).front();
  ASSERT_TRUE(Clean.Finished) << "the run with nothing failing: " << Clean.Ending;
  EXPECT_STATUS(Flow.Clean, Clean.Status) << "with nothing failing";
  for (const std::string &Finding : Clean.Findings) {
    ADD_FAILURE() << "with nothing failing: " << Finding;
  }

  std::vector<std::function<RunOutcome()>> Bodies;
  for (uint64_t N = 1; N <= Clean.Requests; N++) {
    Bodies.push_back([this, N] { return RunOnce(N); });
  }
  const std::vector<RunOutcome> Failed = sweep::RunInChildren(Bodies, Parallelism());

  if (std::getenv("ALLOCATION_SWEEP_DUMP") != nullptr) {
    std::printf("%s: %llu allocation requests\n", Flow.Name, static_cast<unsigned long long>(Clean.Requests));
    for (uint64_t N = 1; N <= Clean.Requests; N++) {
      const RunOutcome &F = Failed[N - 1];
      std::printf("  %3llu: %6llu bytes -> %s\n", static_cast<unsigned long long>(N),
                  static_cast<unsigned long long>(Clean.Sizes[N - 1]),
                  F.Finished ? host::StatusToString(F.Status).c_str() : F.Ending.c_str());
    }
  }

  uint64_t Listed = 0;
  for (const SweepStep &Step : Flow.Steps) {
    Listed += Step.Allocations;
  }
  ASSERT_EQ(Listed, Clean.Requests) << "the row's steps do not add up to the flow's allocations "
                                       "(ALLOCATION_SWEEP_DUMP=1 lists them)";

  uint64_t N = 1;
  for (const SweepStep &Step : Flow.Steps) {
    for (uint64_t Within = 1; Within <= Step.Allocations; Within++, N++) {
      SCOPED_TRACE(std::string(Step.What) + ", allocation " + std::to_string(Within) + " of the step (" +
                   std::to_string(N) + " of the flow, " + std::to_string(Clean.Sizes[N - 1]) + " bytes)");
      const RunOutcome &F = Failed[N - 1];
      if (!F.Finished) {
        ADD_FAILURE() << "the run did not end: " << F.Ending;
        continue;
      }
      EXPECT_EQ(1u, F.Injected) << "the failure was not injected";
      EXPECT_STATUS(Step.Status, F.Status);
      for (const std::string &Finding : F.Findings) {
        ADD_FAILURE() << Finding;
      }
      std::map<std::string, bool> Names;
      for (const State *Each : {&Before, &Clean.State, &F.State}) {
        for (const auto &[Name, Value] : *Each) {
          Names[Name] = true;
        }
      }
      auto Of = [](const State &In, const std::string &Name) {
        auto It = In.find(Name);
        return It == In.end() ? std::string("(none)") : It->second;
      };
      for (const auto &[Name, Unused] : Names) {
        const std::string Now = Of(F.State, Name);
        EXPECT_TRUE(Now == Of(Before, Name) || Now == Of(Clean.State, Name))
            << Name << " is half-written: neither as before nor as the run with nothing failing left it";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, AllocationSweep, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<SweepFlow> &Info) { return Info.param.Name; });

} // namespace
