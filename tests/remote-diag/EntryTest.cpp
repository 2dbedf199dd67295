// RemoteDiagDxe's entry: the question handlers reach the registry in order,
// the string package and RemoteDiagProtocol are published, the failure of
// each step ends the entry as it should, and the due decision reads the
// next-boot request (consuming it) and the schedule.
#include "MachineTest.h"

#include "QuestionRegistryDxe.h"
#include "entry/Calendar.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "settings/RemoteDiagSettings.h"
#include "entry/RemoteDiagDxe.h"

#include <host/Hii.h>
#include <host/Variables.h>

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/RemoteDiag.h>
#include <Protocol/RemoteDiagPending.h>
#include <Protocol/RemoteDiagTrigger.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <RemoteDiagStrings.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

using namespace RemoteDiag;
using host::testing::Bytes;

namespace {

// The tests seed variables with these attributes, and the next-boot test also expects the driver's
// own settings write to carry the same set.
constexpr UINT32 kNvAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Expected registration order. The IDs are not contiguous (0x700B is followed by 0x700E), so the
// list is spelled out; its length also bounds the loop that fails each registration in turn.
const std::vector<EFI_QUESTION_ID> kOrder = {0x7007, 0x7008, 0x7009, 0x700A, 0x700B, 0x700E};

// A registry that records every Register call and fails the one numbered
// FailAt (0-based) with FailWith.
struct ScriptedRegistry {
  // The protocol's functions are plain pointers with no instance argument, so the script has to be
  // static. It therefore outlives each test and each Reboot, and has to be reset by hand.
  static inline std::vector<std::pair<UINTN, SETUP_QUESTION_HANDLER>> Calls;
  // SIZE_MAX matches no call index, so by default every registration succeeds.
  static inline size_t FailAt = SIZE_MAX;
  static inline EFI_STATUS FailWith = EFI_SUCCESS;

  static EFI_STATUS EFIAPI Register(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
    // The call is recorded before the failure is decided, so a refused call counts too: with
    // FailAt 2, the third call makes the size 3, 3 - 1 matches, and FailWith is returned.
    Calls.emplace_back(QuestionId, Handler);
    return Calls.size() - 1 == FailAt ? FailWith : EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unregister(UINTN, SETUP_QUESTION_HANDLER) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI Lookup(UINTN, SETUP_QUESTION_HANDLER *) { return EFI_NOT_FOUND; }

  SETUP_QUESTION_REGISTRY_PROTOCOL Protocol = {Register, Unregister, Lookup};
};

// The record is zeroed first because tests compare it byte for byte with what is stored. The one
// URL character gives the record content outside the schedule and request fields, so a rewrite
// that lost the rest would show up as a difference.
REMOTE_DIAG_SETTINGS Settings(UINT8 ScheduleEnabled, UINT8 Frequency, UINT8 ExecuteOnNextBoot) {
  REMOTE_DIAG_SETTINGS S;
  std::memset(&S, 0, sizeof S);
  S.UploadUrl[0] = u'f';
  S.ScheduleEnabled = ScheduleEnabled;
  S.ScheduleFrequency = Frequency;
  S.ExecuteOnNextBoot = ExecuteOnNextBoot;
  return S;
}

REMOTE_DIAG_LAST_EXECUTION LastRun(UINT64 Seconds) {
  REMOTE_DIAG_LAST_EXECUTION R;
  std::memset(&R, 0, sizeof R);
  R.ExecutionTime = Seconds;
  return R;
}

// Fixture for both levels of test: Enter runs the whole driver entry against a real or scripted
// registry, while other tests call CheckRunDue directly. The Put helpers seed variables
// beforehand, and Pending and TriggerRegistrations show afterwards whether a run was armed.
class EntryTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // gModule is a global that the entry fills, so values from an earlier test would otherwise
    // still be there.
    gModule = {};
    ScriptedRegistry::Calls.clear();
    ScriptedRegistry::FailAt = SIZE_MAX;
    ScriptedRegistry::FailWith = EFI_SUCCESS;
    // A fixed starting time keeps the schedule arithmetic independent of the host's clock.
    Machine().Rtc().Set(2026, 6, 15, 12, 0, 0);
  }
  void TearDown() override {
    // Our registry keeps its table for the boot.
    if (QuestionRegistryStorage() != nullptr) {
      Machine().Memory().MarkPermanent(QuestionRegistryStorage());
    }
    MachineTest::TearDown();
  }

  EFI_STATUS Enter() { return RemoteDiagDxeEntry(ImageHandle, ST); }

  // Runs the real registry driver under an image handle of its own and returns the protocol it
  // published. It has to come before Enter, which ends with EFI_NOT_FOUND when there is no
  // registry.
  SETUP_QUESTION_REGISTRY_PROTOCOL &StartRegistry() {
    EXPECT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
    VOID *Interface = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface));
    return *static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  }
  void InstallScriptedRegistry() {
    // The protocol database keeps a pointer to the Protocol member, so the object is created in
    // the machine and not on this function's stack.
    ScriptedRegistry &R = Machine().Emplace<ScriptedRegistry>();
    Machine().InstallProtocol(gSetupQuestionRegistryProtocolGuid, &R.Protocol);
  }

  // Seeds the store directly. This does not show up in WritesOf, which is why tests can expect an
  // empty list, or exactly one write, after calling it.
  void PutSettings(const REMOTE_DIAG_SETTINGS &S) {
    Machine().Variables().PutValue(SETTINGS_VARIABLE_NAME, gSetupVariableGuid, kNvAttributes, S);
  }
  void PutLastRun(UINT64 Seconds) {
    Machine().Variables().PutValue(LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid, kNvAttributes,
                                   LastRun(Seconds));
  }
  // Reads the clock through the runtime services and converts it with EfiTimeToSeconds, so a test
  // can subtract an age in seconds and store the result as ExecutionTime.
  INT64 Now() {
    EFI_TIME Time{};
    EXPECT_STATUS(EFI_SUCCESS, RT->GetTime(&Time, nullptr));
    return EfiTimeToSeconds(&Time);
  }
  std::vector<uint8_t> StoredSettings() {
    auto V = Machine().Variables().Find(SETTINGS_VARIABLE_NAME, gSetupVariableGuid);
    // A missing variable gives an empty vector, so a comparison with the expected record fails in
    // the ordinary way.
    return V ? V->Data : std::vector<uint8_t>{};
  }
  bool Pending() { return !Machine().Protocols().HandlesWith(gRemoteDiagPendingProtocolGuid).empty(); }
  // Counts the notify registrations waiting for the trigger protocol; an armed run leaves one.
  size_t TriggerRegistrations() { return Machine().Protocols().RegistrationCount(gRemoteDiagTriggerProtocolGuid); }
};

// --- Registration and publication ----------------------------------------------------------

TEST_F(EntryTest, RegistersTheSixHandlersInOrderThenPublishes) {
  host::HiiServices Hii = host::InstallHii(Machine());
  InstallScriptedRegistry();
  // Schedule off and no request: even a record that says the driver has never run must not make it
  // due.
  PutSettings(Settings(0, 0, 0));
  PutLastRun(EXECUTION_TIME_NEVER);

  ASSERT_STATUS(EFI_SUCCESS, Enter());

  std::vector<EFI_QUESTION_ID> Ids;
  for (const auto &[Id, Handler] : ScriptedRegistry::Calls) {
    Ids.push_back(static_cast<EFI_QUESTION_ID>(Id));
    EXPECT_NE(nullptr, Handler);
  }
  // Comparing whole vectors catches a missing, repeated or extra registration as well as a wrong
  // order.
  EXPECT_EQ(kOrder, Ids);

  // The string package under its own GUID, with no device handle.
  ASSERT_NE(nullptr, gModule.DriverHiiHandle);
  // The fallback "?" turns a missing string into a plain mismatch.
  EXPECT_EQ(u"English", Hii.StringOf(gModule.DriverHiiHandle, 1, "en-US").value_or(u"?"));
  EXPECT_EQ(0, gModule.DialogTimeout);
  EXPECT_EQ(ImageHandle, gModule.ImageHandle);
  EXPECT_EQ(ST, gModule.SystemTable);
  EXPECT_EQ(Hii.String(), gModule.HiiString);
  // No SMBIOS protocol was installed here, and its absence does not stop the entry.
  EXPECT_EQ(nullptr, gModule.Smbios);

  EXPECT_TRUE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
  // Not due: nothing announced, no event armed.
  EXPECT_FALSE(Pending());
  EXPECT_EQ(0u, TriggerRegistrations());
}

TEST_F(EntryTest, EachIdOfOurRegistryFindsAHandlerThatChecksItsContext) {
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  // No settings variable exists here, a state in which CheckRunDue reports EFI_NOT_FOUND. The
  // entry still succeeds, so that status does not become the entry's own.
  ASSERT_STATUS(EFI_SUCCESS, Enter());

  std::vector<SETUP_QUESTION_HANDLER> Found;
  for (EFI_QUESTION_ID Id : kOrder) {
    SETUP_QUESTION_HANDLER Handler = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, Registry.Lookup(Id, &Handler)) << std::hex << Id;
    ASSERT_NE(nullptr, Handler);
    Found.push_back(Handler);

    SETUP_QUESTION_CONTEXT Context{};
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Handler(nullptr));
    // Every other question of the page, and one nobody owns.
    for (EFI_QUESTION_ID Other : kOrder) {
      if (Other != Id) {
        Context.QuestionId = Other;
        EXPECT_STATUS(EFI_INVALID_PARAMETER, Handler(&Context)) << std::hex << Id << " given " << Other;
      }
    }
    Context.QuestionId = 0x7777;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Handler(&Context));
  }
  // One handler per question, not one shared by all.
  for (size_t I = 0; I < Found.size(); ++I) {
    // Starting at I + 1 compares each pair once and no handler with itself: 15 pairs for six
    // handlers.
    for (size_t J = I + 1; J < Found.size(); ++J) {
      EXPECT_NE(Found[I], Found[J]);
    }
  }
}

TEST_F(EntryTest, GetVersionGivesATwentyBytePoolStringTheCallerFrees) {
  StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Enter());
  VOID *Interface = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->HandleProtocol(ImageHandle, &gRemoteDiagProtocolGuid, &Interface));
  auto *Protocol = static_cast<REMOTE_DIAG_PROTOCOL *>(Interface);
  ASSERT_NE(nullptr, Protocol->GetVersion);

  CHAR8 *Version = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Protocol->GetVersion(Protocol, &Version));
  ASSERT_NE(nullptr, Version);
  std::vector<uint8_t> Expected(20, 0);
  std::memcpy(Expected.data(), "7-5-858", 7);
  EXPECT_EQ(Expected, std::vector<uint8_t>(Version, Version + 20));
  FreePool(Version); // the leak check at the end sees a second buffer or a bad free

  Machine().Memory().FailAllAllocations();
  Version = reinterpret_cast<CHAR8 *>(1);
  EXPECT_STATUS(EFI_ABORTED, Protocol->GetVersion(Protocol, &Version));
  EXPECT_EQ(nullptr, Version);
  Machine().Memory().ClearAllocationFailures();
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Protocol->GetVersion(Protocol, nullptr));

  // The second slot is the run, which starts from the stored settings
  // (none here).
  EXPECT_STATUS(EFI_NOT_FOUND, Protocol->Run(Protocol, TRUE, nullptr, nullptr, nullptr));
}

// --- Failure paths ---------------------------------------------------------------------------

// A registry without Register counts as absent: nothing is called through
// the NULL member.
TEST_F(EntryTest, NoRegistryEndsTheEntryWithNothingInstalled) {
  static SETUP_QUESTION_REGISTRY_PROTOCOL WithoutRegister = {nullptr, ScriptedRegistry::Unregister,
                                                             ScriptedRegistry::Lookup};
  for (const bool Installed : {false, true}) {
    SCOPED_TRACE(Installed ? "a registry without Register" : "no registry");
    host::HiiServices Hii = host::InstallHii(Machine());
    if (Installed) {
      Machine().InstallProtocol(gSetupQuestionRegistryProtocolGuid, &WithoutRegister);
    }
    PutSettings(Settings(0, 0, 1));
    EXPECT_STATUS(EFI_NOT_FOUND, Enter());
    EXPECT_TRUE(Hii.Handles().empty());
    EXPECT_FALSE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
    EXPECT_FALSE(Pending());
    // The request is left for a boot where the driver runs.
    EXPECT_EQ(Bytes(Settings(0, 0, 1)), StoredSettings());
    Reboot();
  }
}

TEST_F(EntryTest, AFailingRegistrationEndsTheEntryWithItsStatus) {
  for (size_t FailAt = 0; FailAt < kOrder.size(); ++FailAt) {
    SCOPED_TRACE(FailAt);
    host::HiiServices Hii = host::InstallHii(Machine());
    InstallScriptedRegistry();
    // SetUp runs once for the whole test, not once per round, so the calls of the previous round
    // are dropped here. Without this the count below would be wrong from the second round on.
    ScriptedRegistry::Calls.clear();
    ScriptedRegistry::FailAt = FailAt;
    ScriptedRegistry::FailWith = EFI_OUT_OF_RESOURCES;
    PutSettings(Settings(0, 0, 1));

    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Enter());
    // Registered up to the failing one; nothing after it.
    EXPECT_EQ(FailAt + 1, ScriptedRegistry::Calls.size());
    EXPECT_TRUE(Hii.Handles().empty());
    EXPECT_FALSE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
    EXPECT_FALSE(Pending());
    EXPECT_EQ(Bytes(Settings(0, 0, 1)), StoredSettings());
    Reboot();
  }
}

TEST_F(EntryTest, ARefusedStringPackageLeavesTheDriverServingItsQuestions) {
  host::HiiServices Hii = host::InstallHii(Machine());
  // A list of that GUID without a device handle is there already: the
  // database refuses a second one.
  ASSERT_NE(nullptr, HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, RemoteDiagStringPackages, nullptr));
  InstallScriptedRegistry();
  PutSettings(Settings(0, 0, 1));
  PutLastRun(EXECUTION_TIME_NEVER);
  // A non-zero value beforehand shows that the entry resets the timeout itself, even when the
  // string package is refused.
  gModule.DialogTimeout = 5;

  EXPECT_STATUS(EFI_SUCCESS, Enter());
  EXPECT_EQ(nullptr, gModule.DriverHiiHandle);
  EXPECT_EQ(0, gModule.DialogTimeout);
  EXPECT_EQ(kOrder.size(), ScriptedRegistry::Calls.size());
  EXPECT_TRUE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
  // The refused strings do not stop the due decision either: the next-boot request still arms a
  // run.
  EXPECT_TRUE(Pending());
}

TEST_F(EntryTest, NoHiiAtAllIsNoErrorAndSmbiosIsKeptWhenThere) {
  InstallScriptedRegistry();
  // Only the address matters, as the test just checks that the entry kept this pointer. It is
  // static so that the address stays valid after the test body returns.
  static UINT8 Smbios = 0;
  Machine().InstallProtocol(gEfiSmbiosProtocolGuid, &Smbios);
  EXPECT_STATUS(EFI_SUCCESS, Enter());
  EXPECT_EQ(nullptr, gModule.DriverHiiHandle);
  EXPECT_EQ(nullptr, gModule.HiiString);
  EXPECT_EQ(nullptr, gModule.HiiDatabase);
  EXPECT_EQ(nullptr, gModule.HiiConfigRouting);
  EXPECT_EQ(static_cast<void *>(&Smbios), static_cast<void *>(gModule.Smbios));
  EXPECT_TRUE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
}

TEST_F(EntryTest, ProtocolInstallFailureEndsTheEntryBeforeTheDueDecision) {
  InstallScriptedRegistry();
  // The image handle carries the protocol already: the install fails.
  static REMOTE_DIAG_PROTOCOL Other = {};
  Machine().InstallProtocol(gRemoteDiagProtocolGuid, &Other, ImageHandle);
  PutSettings(Settings(0, 0, 1));
  // This is the status UEFI gives when a handle already carries the protocol being installed; the
  // entry passes it on.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Enter());
  EXPECT_FALSE(Pending());
  // The request is still set, so it is consumed only once the driver's protocol has been
  // published.
  EXPECT_EQ(Bytes(Settings(0, 0, 1)), StoredSettings());
}

// --- The due decision ------------------------------------------------------------------------

TEST_F(EntryTest, NextBootRequestIsConsumedAndArmsTheRun) {
  InstallScriptedRegistry();
  PutSettings(Settings(0, 0, 1));
  PutLastRun(Now()); // the schedule would not make it due

  ASSERT_STATUS(EFI_SUCCESS, Enter());
  EXPECT_TRUE(Pending());
  auto Handles = Machine().Protocols().HandlesWith(gRemoteDiagPendingProtocolGuid);
  ASSERT_EQ(1u, Handles.size());
  EXPECT_NE(ImageHandle, Handles[0]);
  EXPECT_EQ(nullptr, Machine().Protocols().Interface(Handles[0], gRemoteDiagPendingProtocolGuid));
  EXPECT_EQ(1u, TriggerRegistrations());

  // Cleared, the rest of the record unchanged, written whole with its attributes.
  EXPECT_EQ(Bytes(Settings(0, 0, 0)), StoredSettings());
  auto Writes = Machine().Variables().WritesOf(SETTINGS_VARIABLE_NAME);
  ASSERT_EQ(1u, Writes.size());
  EXPECT_EQ(kNvAttributes, Writes[0].Attributes);
  EXPECT_EQ(sizeof(REMOTE_DIAG_SETTINGS), Writes[0].DataSize);
}

// The armed event is the run's: the notify function at TPL_CALLBACK without
// a context, run by every installation of the trigger. Each starts an
// unattended run, which here (no HII, no dialog service, no network) cannot even
// ask for confirmation: it records that, and ends as every unattended run
// does, in a warm reset. The event stays armed. (The whole unattended flow
// is in ExecutionControllerTest.)
TEST_F(EntryTest, EachTriggerInstallationStartsAnUnattendedRunThatEndsInAWarmReset) {
  InstallScriptedRegistry();
  PutSettings(Settings(0, 0, 1));
  PutLastRun(Now());
  ASSERT_STATUS(EFI_SUCCESS, Enter());

  std::vector<EFI_EVENT> Armed;
  for (EFI_EVENT Event : Machine().Events().LiveEvents()) {
    if (Machine().Events().Info(Event)->NotifyFunction == &RemoteDiagRunNotify) {
      Armed.push_back(Event);
    }
  }
  ASSERT_EQ(1u, Armed.size());
  const host::EventInfo Before = *Machine().Events().Info(Armed[0]);
  EXPECT_EQ(UINT32(EVT_NOTIFY_SIGNAL), Before.Type);
  EXPECT_EQ(TPL_CALLBACK, Before.NotifyTpl);
  EXPECT_EQ(nullptr, Before.NotifyContext);
  EXPECT_EQ(0u, Before.Notifications) << "not signalled at its registration";

  static UINT8 Trigger = 0;
  for (uint64_t Installation = 1; Installation <= 2; ++Installation) {
    SCOPED_TRACE(Installation);
    Machine().Variables().ClearLogs();
    const host::ResetRecord Reset =
        ExpectReset([&] { Machine().InstallProtocol(gRemoteDiagTriggerProtocolGuid, &Trigger); });
    EXPECT_EQ(EfiResetWarm, Reset.Type);
    const std::optional<host::EventInfo> After = Machine().Events().Info(Armed[0]);
    ASSERT_TRUE(After.has_value()) << "the event is never closed";
    EXPECT_EQ(Installation, After->Notifications);
    EXPECT_EQ(1u, TriggerRegistrations());
    EXPECT_FALSE(gModule.UnattendedRun) << "cleared before the reset";
    EXPECT_EQ(0, gModule.DialogTimeout);
    // The run that could not confirm is recorded, not as a success.
    ASSERT_EQ(1u, Machine().Variables().WritesOf(LAST_EXECUTION_VARIABLE_NAME).size());
    REMOTE_DIAG_LAST_EXECUTION Record;
    std::memcpy(&Record, Machine().Variables().WritesOf(LAST_EXECUTION_VARIABLE_NAME)[0].Data.data(), sizeof Record);
    EXPECT_TRUE(EFI_ERROR(Record.Status)) << "the failure of the dialog layer, without HII and dialogs here";
  }
}

// The run event is the entry's last step: a creation or registration that
// fails is the entry's status, after the pending protocol went out; an event
// that cannot be registered is closed.
TEST_F(EntryTest, ARunEventThatCannotBeArmedIsTheEntrysStatus) {
  for (const RefusedEventService::Service Which :
       {RefusedEventService::CreateEvent, RefusedEventService::RegisterProtocolNotify}) {
    SCOPED_TRACE(Which == RefusedEventService::CreateEvent ? "CreateEvent" : "RegisterProtocolNotify");
    InstallScriptedRegistry();
    PutSettings(Settings(0, 0, 1));
    PutLastRun(Now());
    {
      RefusedEventService Refused(BS, Which, EFI_OUT_OF_RESOURCES);
      EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Enter());
    }
    EXPECT_TRUE(Machine().Protocols().Has(ImageHandle, gRemoteDiagProtocolGuid));
    EXPECT_TRUE(Pending());
    EXPECT_EQ(0u, TriggerRegistrations());
    for (EFI_EVENT Event : Machine().Events().LiveEvents()) {
      EXPECT_NE(&RemoteDiagRunNotify, Machine().Events().Info(Event)->NotifyFunction);
    }
    EXPECT_EQ(Bytes(Settings(0, 0, 0)), StoredSettings()) << "the request was consumed before";
    Reboot();
  }
}

TEST_F(EntryTest, RequestStaysDueWhenTheClearingWriteFails) {
  PutSettings(Settings(0, 0, 1));
  PutLastRun(Now());
  Machine().Variables().FailSetVariable(SETTINGS_VARIABLE_NAME, EFI_WRITE_PROTECTED);
  // CheckRunDue is called here without the entry, which would normally fill gModule, so the
  // services pointer that SetUp cleared is set by hand. The other direct tests do the same.
  gModule.RuntimeServices = RT;
  BOOLEAN Due = FALSE;
  // Status and Due are separate results: the error reports the failed write, while Due still
  // honours the request. A caller that looked only at the status would drop the run.
  EXPECT_STATUS(EFI_WRITE_PROTECTED, CheckRunDue(&Due));
  EXPECT_TRUE(Due);
}

// One row of the schedule table; none of the rows sets the next-boot request, so the outcome comes
// from the schedule alone.
struct ScheduleCase {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters and digits.
  const char *Name;
  UINT8 Enabled;
  UINT8 Frequency;
  // Signed, so that a negative age can place the last run in the future.
  INT64 SecondsAgo; // of the last run; INT64_MIN: never run
  bool Due;
};

// EntryTest already brings in the googletest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class DueScheduleTest : public EntryTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(DueScheduleTest, FollowsTheLastExecutionRecord) {
  const ScheduleCase &C = GetParam();
  gModule.RuntimeServices = RT;
  PutSettings(Settings(C.Enabled, C.Frequency, 0));
  // INT64_MIN is picked out before the subtraction, which would overflow with it. An age of 86400
  // stores a time exactly one day back, while -259200 stores one three days ahead. The
  // one-second-early cases rely on the driver reading the same second as Now does here.
  PutLastRun(C.SecondsAgo == INT64_MIN ? EXECUTION_TIME_NEVER : static_cast<UINT64>(Now() - C.SecondsAgo));
  // Starts as the opposite of the expected answer, so a call that never writes Due fails the test.
  BOOLEAN Due = !C.Due;
  EXPECT_STATUS(EFI_SUCCESS, CheckRunDue(&Due));
  EXPECT_EQ(C.Due, Due != FALSE);
  // The schedule never writes the settings.
  EXPECT_TRUE(Machine().Variables().WritesOf(SETTINGS_VARIABLE_NAME).empty());
}

// A run is due once the elapsed time reaches the period, not only when it exceeds it: 86400
// seconds for frequency 0, 604800 for 1 and 2592000 (30 × 86400) for 2. Frequency 3 has no period,
// so no age makes it due, yet the call still succeeds. A last run in the future counts as not due;
// an unsigned difference would wrap to a huge age there. A disabled schedule wins even over a
// driver that has never run.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueScheduleTest,
    ::testing::Values(ScheduleCase{"DailyJustDue", 1, 0, 86400, true},
                      ScheduleCase{"DailyASecondEarly", 1, 0, 86399, false},
                      ScheduleCase{"WeeklyDue", 1, 1, 604800, true},
                      ScheduleCase{"WeeklyNotYet", 1, 1, 604799, false},
                      ScheduleCase{"MonthlyIsThirtyDays", 1, 2, 2592000, true},
                      ScheduleCase{"MonthlyNotYet", 1, 2, 2591999, false},
                      ScheduleCase{"UnknownFrequency", 1, 3, 100000000, false},
                      ScheduleCase{"NeverRunIsDue", 1, 0, INT64_MIN, true},
                      ScheduleCase{"ClockSetBack", 1, 0, -86400 * 3, false},
                      ScheduleCase{"ScheduleOffNeverDue", 0, 0, INT64_MIN, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(EntryTest, ScheduleDueArmsTheRunWithoutWritingTheSettings) {
  InstallScriptedRegistry();
  PutSettings(Settings(1, 1, 0));
  // Eight days are 691200 seconds, past the weekly period of 604800.
  PutLastRun(static_cast<UINT64>(Now() - 8 * 86400));
  ASSERT_STATUS(EFI_SUCCESS, Enter());
  EXPECT_TRUE(Pending());
  EXPECT_EQ(1u, TriggerRegistrations());
  EXPECT_TRUE(Machine().Variables().WritesOf(SETTINGS_VARIABLE_NAME).empty());
}

TEST_F(EntryTest, MissingOrShortVariablesAreNotDue) {
  gModule.RuntimeServices = RT;
  // Due is set to TRUE before each call that should answer FALSE, which shows that the error paths
  // write it too.
  BOOLEAN Due = TRUE;

  // No settings at all.
  EXPECT_STATUS(EFI_NOT_FOUND, CheckRunDue(&Due));
  EXPECT_FALSE(Due);

  // Settings, but no last execution record: the schedule is not evaluated.
  PutSettings(Settings(1, 0, 0));
  Due = TRUE;
  EXPECT_STATUS(EFI_NOT_FOUND, CheckRunDue(&Due));
  EXPECT_FALSE(Due);

  // A last execution record too short to hold its time.
  Machine().Variables().Put(LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid, kNvAttributes,
                            std::vector<uint8_t>(15, 0xFF));
  Due = TRUE;
  EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, CheckRunDue(&Due));
  EXPECT_FALSE(Due);

  // The request found, but no record: consumed and due, with the record's status.
  Machine().Variables().Erase(LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid);
  PutSettings(Settings(0, 0, 1));
  Due = FALSE;
  // The request is handled before the last execution record is needed, so a missing record changes
  // the status but not the decision.
  EXPECT_STATUS(EFI_NOT_FOUND, CheckRunDue(&Due));
  EXPECT_TRUE(Due);
  EXPECT_EQ(Bytes(Settings(0, 0, 0)), StoredSettings());

  EXPECT_STATUS(EFI_INVALID_PARAMETER, CheckRunDue(nullptr));
}

TEST_F(EntryTest, ASettingsVariableShorterThanTheRecordIsNotDueAndNotRewritten) {
  gModule.RuntimeServices = RT;
  PutLastRun(EXECUTION_TIME_NEVER);
  // Every field that would make it due is set in the bytes that are there;
  // cut just before ExecuteOnNextBoot, and one that holds only the schedule.
  for (UINTN Size : {UINTN{2052}, UINTN{0x403}, UINTN{1}}) {
    SCOPED_TRACE(Size);
    std::vector<uint8_t> Short = Bytes(Settings(1, 0, 1));
    Short.resize(Size);
    Machine().Variables().Put(SETTINGS_VARIABLE_NAME, gSetupVariableGuid, kNvAttributes, Short);
    BOOLEAN Due = TRUE;
    EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, CheckRunDue(&Due));
    EXPECT_FALSE(Due);
    EXPECT_EQ(Short, StoredSettings());
  }
  EXPECT_TRUE(Machine().Variables().WritesOf(SETTINGS_VARIABLE_NAME).empty());
}

// The settings hold the upload password: the pool copy the decision reads
// is zeroed before it is freed, on the way that writes the record back and
// on the way that refuses a short one.
TEST_F(EntryTest, TheDueDecisionLeavesNoCopyOfTheUploadPassword) {
  gModule.RuntimeServices = RT;
  constexpr std::u16string_view kPassword = u"Upl0ad-Secret-Of-The-Due-Check";
  REMOTE_DIAG_SETTINGS S = Settings(1, 0, 1);
  std::memcpy(reinterpret_cast<uint8_t *>(&S) + offsetof(REMOTE_DIAG_SETTINGS, UploadPassword), kPassword.data(),
              kPassword.size() * sizeof(char16_t));
  PutSettings(S);
  PutLastRun(EXECUTION_TIME_NEVER);
  BOOLEAN Due = FALSE;
  EXPECT_STATUS(EFI_SUCCESS, CheckRunDue(&Due));
  EXPECT_TRUE(Due);
  EXPECT_EQ("", FreedSecretForm(kPassword)) << "the request consumed";

  std::vector<uint8_t> Short = Bytes(S);
  Short.resize(sizeof(REMOTE_DIAG_SETTINGS) - 1);
  Machine().Variables().Put(SETTINGS_VARIABLE_NAME, gSetupVariableGuid, kNvAttributes, Short);
  EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, CheckRunDue(&Due));
  EXPECT_EQ("", FreedSecretForm(kPassword)) << "a record cut short";
}

// A schedule that is due (never run) with a clock that fails: alone it is
// not due, with the clock's status. Together with the next-boot request the
// request decides first: due, the request cleared, and the schedule not even
// looked at (the clock's failure does not show).
TEST_F(EntryTest, AFailingClockStopsTheScheduleButNotTheRequest) {
  gModule.RuntimeServices = RT;
  PutLastRun(EXECUTION_TIME_NEVER);
  Machine().Rtc().FailGetTime(EFI_DEVICE_ERROR);
  for (const UINT8 Request : {UINT8(0), UINT8(1)}) {
    SCOPED_TRACE(Request ? "with the request" : "schedule alone");
    PutSettings(Settings(1, 0, Request));
    BOOLEAN Due = Request ? FALSE : TRUE;
    EXPECT_STATUS(Request ? EFI_SUCCESS : EFI_DEVICE_ERROR, CheckRunDue(&Due));
    EXPECT_EQ(Request != 0, Due != FALSE);
    EXPECT_EQ(Bytes(Settings(1, 0, 0)), StoredSettings()) << "only the request cleared";
  }
}

TEST_F(EntryTest, EveryAllocationFailureOfTheDueDecisionIsClean) {
  gModule.RuntimeServices = RT;
  PutSettings(Settings(1, 0, 1));
  PutLastRun(EXECUTION_TIME_NEVER);
  // Each round lets N - 1 allocations through and fails the next, so both the first and the second
  // have to end in EFI_OUT_OF_RESOURCES.
  for (uint64_t N = 1; N <= 2; ++N) {
    SCOPED_TRACE(N);
    Machine().Memory().FailNthAllocation(N);
    BOOLEAN Due = FALSE;
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CheckRunDue(&Due));
    Machine().Memory().ClearAllocationFailures();
    // A round may have cleared the request before it failed, so the record is put back and the
    // next round starts from the same state. Due is not checked, as it can depend on how far the
    // call got.
    PutSettings(Settings(1, 0, 1));
  }
}

} // namespace
