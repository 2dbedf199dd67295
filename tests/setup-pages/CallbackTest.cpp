// SetupPagesDxe's Callback: the driver's 25 handlers registered once, in
// table order, on the first call that finds the question registry; the
// text-mode guard; the context record handed to the handlers byte for byte;
// every handler of the ID called, the last status returned; EFI_SUCCESS
// without a handler whatever the action. Against a scripted registry for the
// lookup contract, and against our registry (stand-ins/question-registry)
// with handlers of another driver.
#include "SetupPagesTest.h"

#include "QuestionRegistryDxe.h"
#include "actions/ActionHandlers.h"
#include "config-access/QuestionDispatch.h"

#include <host/HiiBrowser.h>

#include <Guid/SetupVariables.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <AdvancedIfr.h>

#include <cstring>
#include <deque>
#include <set>
#include <utility>

namespace setuptest {
namespace {

using SetupPages::SetupFormsetAdvanced;
using SetupPages::SetupFormsetMain;

// --- Handlers of "another driver" ------------------------------------------------------

struct HandlerCall {
  // The template argument of the probe that ran, which is also its index in gAnswers.
  int Handler;
  // Compared between calls but not followed. A test that needs the contents reads Bytes, which
  // does not depend on how long the record lives.
  SETUP_QUESTION_CONTEXT *Address;
  std::vector<uint8_t> Bytes; // the record as the handler found it
};
// The handlers are plain function pointers with no room for a test object, so what they saw has to
// go through a global. SetUp empties it, and tests that loop over cases empty it again for each
// case.
std::vector<HandlerCall> gCalls;
// What each probe returns, by number.
EFI_STATUS gAnswers[4] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS};

// Each N gives a separate function and so a separate pointer to register and compare. N must stay
// below 4, the size of gAnswers. The record is copied before returning, so later writes to it do
// not alter what was logged.
template <int N> EFI_STATUS EFIAPI Probe(SETUP_QUESTION_CONTEXT *Context) {
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Context);
  gCalls.push_back({N, Context, std::vector<uint8_t>(Bytes, Bytes + sizeof *Context)});
  return gAnswers[N];
}
const SETUP_QUESTION_HANDLER P0 = Probe<0>;
const SETUP_QUESTION_HANDLER P1 = Probe<1>;
const SETUP_QUESTION_HANDLER P2 = Probe<2>;

// A handler that sets the value and asks the browser to submit.
EFI_STATUS EFIAPI SubmitTrue(SETUP_QUESTION_CONTEXT *Context) {
  *Context->ActionRequest = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  // Both writes go through pointers held in the record, so they land in the variables the caller
  // passed to Callback. If the driver handed over copies, the test's own Value and Request would
  // stay unchanged.
  Context->Value->b = TRUE;
  return EFI_SUCCESS;
}

// Reduces gCalls to the probe numbers in call order, so that one comparison shows which probes
// ran, how often and in what order. P1 followed by P2 gives {1, 2}.
std::vector<int> CalledProbes() {
  std::vector<int> Numbers;
  for (const HandlerCall &Call : gCalls) {
    Numbers.push_back(Call.Handler);
  }
  return Numbers;
}

// --- A scripted registry: records every call, answers Lookup from a script --------------

struct ScriptedRegistry {
  // Kept in call order and with repeats, so a comparison with kOwnTable notices a swapped row as
  // well as a second registration.
  std::vector<std::pair<UINTN, SETUP_QUESTION_HANDLER>> Registered;
  std::vector<UINTN> Lookups;
  // Answers to the next Lookups; when it runs dry, EFI_NOT_FOUND.
  std::deque<std::pair<EFI_STATUS, SETUP_QUESTION_HANDLER>> Script;
  // Filled by position, so the three functions must stand in the order of the protocol's slots.
  // The address of this member is what gets installed, and the object must stay in place while the
  // driver can find it.
  SETUP_QUESTION_REGISTRY_PROTOCOL Protocol{Register, Unregister, Lookup};

  // The protocol functions are static and get no object pointer, so they find their state through
  // the current machine. A ScriptedRegistry has to be emplaced there before one of them is called.
  static ScriptedRegistry &Self() { return host::Machine::Current().Get<ScriptedRegistry>(); }
  // Registering has no effect on Lookup, which answers from Script alone. The driver's own
  // handlers are therefore recorded here but not run, unless a script names them.
  static EFI_STATUS EFIAPI Register(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
    Self().Registered.emplace_back(QuestionId, Handler);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unregister(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
    ADD_FAILURE() << "the second slot is never called";
    return EFI_UNSUPPORTED;
  }
  // Each scripted pair answers one call, whatever ID is asked for; the ID is only logged. The
  // handler is handed out even with an error status, which lets a script check that the driver
  // ignores it in that case.
  static EFI_STATUS EFIAPI Lookup(UINTN QuestionId, SETUP_QUESTION_HANDLER *Handler) {
    ScriptedRegistry &R = Self();
    R.Lookups.push_back(QuestionId);
    if (R.Script.empty()) {
      return EFI_NOT_FOUND;
    }
    auto [Status, Next] = R.Script.front();
    // The binding above copied the pair, so Status and Next stay valid after it is removed from
    // the queue.
    R.Script.pop_front();
    *Handler = Next;
    return Status;
  }
};

// The registration table as it must be: question ID and handler, in order.
const std::vector<std::pair<UINTN, SETUP_QUESTION_HANDLER>> kOwnTable = {
    {0x1001, SetupPages::OnSystemDiagnostics},
    {0x1002, SetupPages::OnLocalMediaUpdate},
    {0x1003, SetupPages::OnSaveCustomDefaults},
    {0x1004, SetupPages::OnApplyCustomDefaults},
    {0x1005, SetupPages::OnApplyFactoryDefaults},
    {0x201C, SetupPages::OnRestoreSecurityDefaults},
    {0x201D, SetupPages::OnRestoreSecurityDefaults},
    {0x1006, SetupPages::OnIgnoreChangesAndExit},
    {0x1007, SetupPages::OnSaveChangesAndExit},
    {0x2000, SetupPages::OnEditTag},
    {0x2005, SetupPages::OnEditTag},
    {0x2027, SetupPages::OnCreateAdminPassword},
    {0x2028, SetupPages::OnCreatePowerOnPassword},
    {0x2015, SetupPages::OnChangeAdminPassword},
    {0x2014, SetupPages::OnChangePowerOnPassword},
    {0x3001, SetupPages::OnOptionRomPolicy},
    {0xF001, SetupPages::OnThirdPartyOptionRomManagement},
    {0x3002, SetupPages::OnFastBoot},
    {0x1008, SetupPages::OnEditFeatureByte},
    {0x1009, SetupPages::OnEditBuildId},
    {0x100A, SetupPages::OnEditMachineUniqueData},
    {0x100B, SetupPages::OnEditMachineUniqueData},
    {0x100C, SetupPages::OnEditMachineUniqueData},
    {0x100D, SetupPages::OnEditMachineUniqueData},
    {0x100E, SetupPages::OnEditMachineUniqueData},
};

constexpr EFI_QUESTION_ID kExecute = 0x7008; // a question of RemoteDiagDxe's
// No row of kOwnTable has this ID and no test registers a handler for it, so a call with it takes
// the path without a handler.
constexpr EFI_QUESTION_ID kUnclaimed = 0x7777;

// SetUp starts the driver but no question registry. A test that needs one adds it with
// InstallScriptedRegistry or StartRegistry, and so decides whether the registry is there at the
// first Callback, when the driver looks for it.
class CallbackTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    gCalls.clear();
    std::fill(std::begin(gAnswers), std::end(gAnswers), EFI_SUCCESS);
    // GoogleTest skips the test body after a fatal failure in SetUp, so no test reaches Records()
    // of a driver that did not start.
    ASSERT_STATUS(EFI_SUCCESS, Start());
  }

  ScriptedRegistry &InstallScriptedRegistry() {
    ScriptedRegistry &R = Machine().Emplace<ScriptedRegistry>();
    Machine().InstallProtocol(gSetupQuestionRegistryProtocolGuid, &R.Protocol);
    return R;
  }

  // The protocol structure lies inside the formset's record, so its address tells the formsets
  // apart. Tests compare it with the This pointer the handler received.
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *Instance(UINTN Formset = SetupFormsetAdvanced) {
    return &Records()[Formset].ConfigAccess;
  }
  // The browser's call on a formset's instance (Advanced unless told).
  EFI_STATUS Call(EFI_QUESTION_ID QuestionId, EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED,
                  UINTN Formset = SetupFormsetAdvanced) {
    // Value and Request are dropped when this returns. Tests that look at what a handler wrote to
    // them call Callback themselves.
    EFI_IFR_TYPE_VALUE Value{};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance(Formset);
    return This->Callback(This, Action, QuestionId, EFI_IFR_TYPE_ACTION, &Value, &Request);
  }

  void SetGuard(std::vector<uint8_t> Bytes) {
    Machine().Variables().Put(u"ZY_IsTextModeUefiDriver", gSetupVariableGuid, kVolatile, std::move(Bytes));
  }
};

// --- Registration --------------------------------------------------------------------------

TEST_F(CallbackTest, RegistersTheWholeTableInOrderOnceOnTheFirstCall) {
  ScriptedRegistry &R = InstallScriptedRegistry();
  EXPECT_TRUE(R.Registered.empty()) << "nothing before the browser's first call";

  // The script is empty, so the lookup finds nothing and the call succeeds without a handler.
  // Registration must not depend on the question having one.
  EXPECT_STATUS(EFI_SUCCESS, Call(kUnclaimed));
  EXPECT_EQ(kOwnTable, R.Registered);

  // Later calls, on every formset, register nothing more.
  EXPECT_STATUS(EFI_SUCCESS, Call(0x3002, EFI_BROWSER_ACTION_CHANGING, SetupFormsetMain));
  // A third formset with a further action: the once-only state has to hold for the whole driver,
  // not for each instance.
  EXPECT_STATUS(EFI_SUCCESS, Call(kExecute, EFI_BROWSER_ACTION_RETRIEVE, SetupPages::SetupFormsetSecurity));
  // The contents were compared above and Registered can only grow, so an unchanged size is enough
  // here.
  EXPECT_EQ(kOwnTable.size(), R.Registered.size());
  EXPECT_EQ(kOwnTable.size(), SetupPages::SETUP_QUESTION_HANDLER_COUNT);
}

// A registry whose Register or Lookup is missing counts as absent: nothing
// is called through the NULL member, nothing is registered, and a later
// sound registry is registered with and used.
TEST_F(CallbackTest, ARegistryWithANullMemberCountsAsAbsent) {
  struct Case {
    const char *Name;
    bool Register;
    bool Lookup;
  };
  const Case Cases[] = {{"no Register", false, true}, {"no Lookup", true, false}, {"neither", false, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The slots that are present hold the recording functions, so a driver that used half of a
    // broken registry would leave a trace in R.
    SETUP_QUESTION_REGISTRY_PROTOCOL Broken = {C.Register ? ScriptedRegistry::Register : nullptr,
                                               ScriptedRegistry::Unregister,
                                               C.Lookup ? ScriptedRegistry::Lookup : nullptr};
    // Broken is installed instead of this object's own Protocol, but its functions still reach
    // their state through Self(), so the object must exist. A new one for each case starts with
    // empty logs.
    ScriptedRegistry &R = Machine().Emplace<ScriptedRegistry>();
    const EFI_HANDLE Handle = Machine().InstallProtocol(gSetupQuestionRegistryProtocolGuid, &Broken);
    EXPECT_STATUS(EFI_NOT_FOUND, Call(kExecute));
    EXPECT_TRUE(R.Registered.empty());
    EXPECT_TRUE(R.Lookups.empty());
    // Broken is a local of this pass and must be gone from the protocol database before its
    // storage ends. Left installed, it could also be found in place of the next case's registry.
    ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Handle, &gSetupQuestionRegistryProtocolGuid, &Broken));
  }

  ScriptedRegistry &R = InstallScriptedRegistry();
  R.Script = {{EFI_SUCCESS, P0}};
  // A warning differs both from EFI_SUCCESS, the answer without a handler, and from EFI_NOT_FOUND,
  // the answer without a registry. Getting it back proves that P0 supplied the status.
  gAnswers[0] = EFI_WARN_STALE_DATA;
  EXPECT_STATUS(EFI_WARN_STALE_DATA, Call(kExecute));
  EXPECT_EQ(kOwnTable, R.Registered) << "registered on the first call that finds a sound registry";
  EXPECT_EQ(std::vector<int>{0}, CalledProbes());
}

// The driver must not remember that its first search failed: both early calls return
// EFI_NOT_FOUND, and the next one searches again and finds the registry.
TEST_F(CallbackTest, RegistryInstalledOnlyAfterTheFirstCall) {
  // No registry: the LocateProtocol status, nothing registered.
  EXPECT_STATUS(EFI_NOT_FOUND, Call(kExecute));
  EXPECT_STATUS(EFI_NOT_FOUND, Call(kExecute, EFI_BROWSER_ACTION_FORM_OPEN));

  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  // P0 enters the registry before the driver's own handlers, which are added during the Call
  // below.
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P0));
  gAnswers[0] = EFI_WARN_STALE_DATA;
  EXPECT_STATUS(EFI_WARN_STALE_DATA, Call(kExecute));
  EXPECT_EQ(std::vector<int>{0}, CalledProbes());

  // The 25 are in the registry now, each under its ID in table order.
  for (size_t Row = 0; Row < kOwnTable.size(); Row++) {
    SCOPED_TRACE(Row + 1);
    const auto &[Id, Own] = kOwnTable[Row];
    // The IDs in kOwnTable are all different, so one Lookup for each row should answer
    // EFI_SUCCESS, the status that goes with the last handler of an ID.
    SETUP_QUESTION_HANDLER Found = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, Registry.Lookup(Id, &Found));
    EXPECT_EQ(Own, Found);
  }
}

// Calls the handlers directly, past the registry and Callback, and pairs each one with every ID
// below. A handler has to check the ID itself, because nothing stops another caller from passing a
// wrong one.
TEST_F(CallbackTest, EveryOwnHandlerRefusesANullContextAndQuestionsNotItsOwn) {
  // 0 and 0xFFFF are the ends of the 16-bit ID range. The table's own IDs join them, so each
  // handler is also tried with the questions of its neighbours.
  std::set<UINTN> AllIds = {kExecute, kUnclaimed, 0, 0xFFFF};
  for (const auto &Row : kOwnTable) {
    AllIds.insert(Row.first);
  }
  for (const auto &[Id, Handler] : kOwnTable) {
    SCOPED_TRACE(::testing::Message() << "row of 0x" << std::hex << Id);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Handler(nullptr));
    for (UINTN Other : AllIds) {
      bool Shares = false; // another row with the same handler owns Other
      for (const auto &[RowId, RowHandler] : kOwnTable) {
        // For example, both rows of OnEditTag skip 0x2000 as well as 0x2005, since the handler
        // accepts either ID and would start its real work.
        Shares = Shares || (RowId == Other && RowHandler == Handler);
      }
      if (Shares) {
        continue;
      }
      // Value and ActionRequest are null in this record, so a handler must refuse the ID before it
      // uses either pointer.
      SETUP_QUESTION_CONTEXT Context{};
      Context.QuestionId = EFI_QUESTION_ID(Other);
      EXPECT_STATUS(EFI_INVALID_PARAMETER, Handler(&Context)) << "question 0x" << std::hex << Other;
    }
  }
}

// --- The text-mode guard ---------------------------------------------------------------------

TEST_F(CallbackTest, TextModeGuardStopsEveryCallOnlyWhileItReadsNonZero) {
  struct Case {
    const char *What;
    std::optional<std::vector<uint8_t>> Guard; // nothing: the variable is absent
    EFI_STATUS ReadFailure;                    // EFI_SUCCESS: the read is not failed on purpose
    // Decides both the expected status and whether the probe must appear in gCalls.
    bool HandlersRun;
  };
  const Case Cases[] = {
      {"absent", std::nullopt, EFI_SUCCESS, true},
      {"0", std::vector<uint8_t>{0}, EFI_SUCCESS, true},
      {"1", std::vector<uint8_t>{1}, EFI_SUCCESS, false},
      {"0x80", std::vector<uint8_t>{0x80}, EFI_SUCCESS, false},
      {"two bytes (too big to read)", std::vector<uint8_t>{1, 1}, EFI_SUCCESS, true},
      {"1, but the read fails", std::vector<uint8_t>{1}, EFI_DEVICE_ERROR, true},
  };
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P1));
  // Chosen to differ from EFI_UNSUPPORTED, the guard's refusal, and from EFI_SUCCESS, the answer
  // without a handler, so the status alone shows which path was taken.
  gAnswers[1] = EFI_ACCESS_DENIED;
  // The last two cases store a first byte of 1 and still expect the handlers to run: a guard that
  // cannot be read counts as not set. Only a successful one-byte read of a non-zero value stops
  // the call.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    gCalls.clear();
    // Variable and injected failure both outlast a case, so both are reset before the next one is
    // set up.
    Machine().Variables().Erase(u"ZY_IsTextModeUefiDriver", gSetupVariableGuid);
    Machine().Variables().ClearFailures();
    if (C.Guard) {
      SetGuard(*C.Guard);
    }
    if (C.ReadFailure != EFI_SUCCESS) {
      Machine().Variables().FailGetVariable(u"ZY_IsTextModeUefiDriver", C.ReadFailure);
    }
    for (EFI_BROWSER_ACTION Action : {EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_CHANGED}) {
      EXPECT_STATUS(C.HandlersRun ? EFI_ACCESS_DENIED : EFI_UNSUPPORTED, Call(kExecute, Action));
      // Under the guard even a question without handlers is refused.
      if (!C.HandlersRun) {
        EXPECT_STATUS(EFI_UNSUPPORTED, Call(kUnclaimed, Action));
      }
    }
    // The probe runs once for each of the two actions, hence {1, 1}.
    EXPECT_EQ(C.HandlersRun ? (std::vector<int>{1, 1}) : (std::vector<int>{}), CalledProbes());
  }
}

// Fixes the order of steps in Callback: try to register, then the guard, then the need for a
// registry. The first call has the guard but no registry and gets EFI_UNSUPPORTED, not
// EFI_NOT_FOUND; the second is refused too, yet leaves the table registered.
TEST_F(CallbackTest, GuardedFirstCallStillRegistersAndNeedsNoRegistry) {
  SetGuard({1});
  EXPECT_STATUS(EFI_UNSUPPORTED, Call(kExecute)) << "the guard comes before the registry is needed";

  ScriptedRegistry &R = InstallScriptedRegistry();
  EXPECT_STATUS(EFI_UNSUPPORTED, Call(kExecute));
  EXPECT_EQ(kOwnTable, R.Registered) << "registration comes before the guard";
  EXPECT_TRUE(R.Lookups.empty());
}

// --- The context record -------------------------------------------------------------------------

TEST_F(CallbackTest, HandlerGetsTheBrowsersArgumentsAsThePackedRecord) {
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P0));

  // An action no browser sends: every one of its eight bytes must arrive.
  const EFI_BROWSER_ACTION Action = 0x8877665544332211;
  EFI_IFR_TYPE_VALUE Value{};
  // Eight different bytes, so a driver that changed or cut the value would be noticed at the end
  // of the test.
  Value.u64 = 0x1122334455667788;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance();
  // The type does not match the number in Value on purpose: the driver only passes both on, and
  // the probe does not interpret them.
  EXPECT_STATUS(EFI_SUCCESS, This->Callback(This, Action, kExecute, EFI_IFR_TYPE_STRING, &Value, &Request));
  ASSERT_EQ(1u, gCalls.size());
  const std::vector<uint8_t> &Bytes = gCalls[0].Bytes;
  // 8 + 8 + 2 + 1 + 8 + 8 bytes without padding. With natural alignment Value would move from
  // offset 19 to 24 and the record would take 40 bytes, which handlers built against the packed
  // layout would misread.
  ASSERT_EQ(35u, Bytes.size());

  // Lowest byte first, as the record lies in memory: 0x7008 in two bytes gives 0x08, 0x70.
  auto LittleEndian = [](uint64_t Number, size_t Size) {
    std::vector<uint8_t> Out;
    for (size_t I = 0; I < Size; I++) {
      Out.push_back(uint8_t(Number >> (8 * I)));
    }
    return Out;
  };
  struct Field {
    const char *Name;
    size_t Offset;
    std::vector<uint8_t> Expected;
  };
  const Field Fields[] = {
      {"This", 0, LittleEndian(uintptr_t(This), 8)},
      {"Action", 8, LittleEndian(Action, 8)},
      {"QuestionId", 16, {0x08, 0x70}},
      {"Type", 18, {EFI_IFR_TYPE_STRING}},
      {"Value", 19, LittleEndian(uintptr_t(&Value), 8)},
      {"ActionRequest", 27, LittleEndian(uintptr_t(&Request), 8)},
  };
  // The sizes must add up to the whole record. Together with the fixed offsets this shows that the
  // list of fields leaves no byte unchecked.
  size_t Covered = 0;
  for (const Field &F : Fields) {
    SCOPED_TRACE(F.Name);
    EXPECT_EQ(F.Expected,
              std::vector<uint8_t>(Bytes.begin() + F.Offset, Bytes.begin() + F.Offset + F.Expected.size()));
    Covered += F.Expected.size();
  }
  EXPECT_EQ(35u, Covered);
  EXPECT_EQ(0x1122334455667788u, Value.u64) << "the browser's value is handed over, not copied";
}

TEST_F(CallbackTest, HandlersShareOneRecordAndReachTheBrowsersActionRequest) {
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P0));
  // Registered second, so the record must still carry the browser's pointers after P0 has had it.
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, SubmitTrue));
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance();
  EXPECT_STATUS(EFI_SUCCESS, This->Callback(This, EFI_BROWSER_ACTION_CHANGED, kExecute, EFI_IFR_TYPE_BOOLEAN,
                                            &Value, &Request));
  EXPECT_EQ(EFI_BROWSER_ACTION_REQUEST_SUBMIT, Request);
  EXPECT_EQ(TRUE, Value.b);
}

// --- Dispatch -------------------------------------------------------------------------------------

TEST_F(CallbackTest, TwoHandlersOfOneIdBothRunAndTheSecondStatusIsReturned) {
  struct Case {
    EFI_STATUS First, Second;
  };
  const Case Cases[] = {
      {EFI_SUCCESS, EFI_SUCCESS},
      {EFI_DEVICE_ERROR, EFI_SUCCESS}, // a failing handler does not stop the next one
      {EFI_SUCCESS, EFI_ABORTED},
      {EFI_NOT_READY, EFI_WARN_STALE_DATA},
  };
  // The registrations stay for all cases; only the answers and the call log change inside the
  // loop.
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P1));
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P2));
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.First << ", " << C.Second);
    gCalls.clear();
    gAnswers[1] = C.First;
    gAnswers[2] = C.Second;
    EXPECT_STATUS(C.Second, Call(kExecute));
    EXPECT_EQ((std::vector<int>{1, 2}), CalledProbes());
    EXPECT_EQ(gCalls[0].Address, gCalls[1].Address) << "one record for both";
  }
}

TEST_F(CallbackTest, FollowsTheLookupAnswersOfTheRegistry) {
  // EFI_VOLUME_FULL: call it and ask again; EFI_SUCCESS: call it and stop;
  // anything else: stop without using the handler.
  struct Case {
    const char *What;
    std::vector<std::pair<EFI_STATUS, SETUP_QUESTION_HANDLER>> Script;
    std::vector<int> Called;
    EFI_STATUS Expected;
    // How many times the driver must ask. One too many would mean that it went on after a final
    // answer.
    size_t Lookups;
  };
  // Three different answers, so the returned status names the probe that ran last. The rows that
  // end in an error still offer P0, whose EFI_DEVICE_ERROR no case expects; calling it would show
  // in both the status and the list of probes.
  gAnswers[0] = EFI_DEVICE_ERROR;
  gAnswers[1] = EFI_WARN_STALE_DATA;
  gAnswers[2] = EFI_ABORTED;
  const Case Cases[] = {
      {"none", {{EFI_NOT_FOUND, P0}}, {}, EFI_SUCCESS, 1},
      {"none, another status", {{EFI_UNSUPPORTED, P0}}, {}, EFI_SUCCESS, 1},
      {"one", {{EFI_SUCCESS, P1}}, {1}, EFI_WARN_STALE_DATA, 1},
      {"three", {{EFI_VOLUME_FULL, P0}, {EFI_VOLUME_FULL, P1}, {EFI_SUCCESS, P2}}, {0, 1, 2}, EFI_ABORTED, 3},
      {"more promised, none came", {{EFI_VOLUME_FULL, P2}, {EFI_NOT_FOUND, P0}}, {2}, EFI_ABORTED, 2},
      {"more promised, an error came",
       {{EFI_VOLUME_FULL, P1}, {EFI_DEVICE_ERROR, P0}},
       {1},
       EFI_WARN_STALE_DATA,
       2},
  };
  // One registry serves all cases. The driver's registrations during the first call go to
  // Registered and use up no scripted answer.
  ScriptedRegistry &R = InstallScriptedRegistry();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    gCalls.clear();
    R.Lookups.clear();
    R.Script.assign(C.Script.begin(), C.Script.end());
    EXPECT_STATUS(C.Expected, Call(kExecute));
    EXPECT_EQ(C.Called, CalledProbes());
    EXPECT_EQ(std::vector<UINTN>(C.Lookups, kExecute), R.Lookups) << "the question ID, zero-extended";
    // A leftover answer would mean that the driver stopped asking too early.
    EXPECT_TRUE(R.Script.empty());
  }
}

TEST_F(CallbackTest, QuestionIdIsZeroExtendedForTheLookup) {
  // Both IDs have the top bit of the 16 set, so a sign extension would turn 0xF001 into a number
  // with all upper bits set. 0xF001 is also one of the driver's own questions, but the empty
  // script finds no handler, so its action does not run.
  ScriptedRegistry &R = InstallScriptedRegistry();
  EXPECT_STATUS(EFI_SUCCESS, Call(0xF001));
  EXPECT_STATUS(EFI_SUCCESS, Call(0x8000));
  EXPECT_EQ((std::vector<UINTN>{0xF001, 0x8000}), R.Lookups);
}

TEST_F(CallbackTest, NoHandlerIsSuccessForEveryActionAndLeavesTheArgumentsAlone) {
  StartRegistry();
  const EFI_BROWSER_ACTION Actions[] = {
      EFI_BROWSER_ACTION_CHANGING,         EFI_BROWSER_ACTION_CHANGED,
      EFI_BROWSER_ACTION_RETRIEVE,         EFI_BROWSER_ACTION_FORM_OPEN,
      EFI_BROWSER_ACTION_FORM_CLOSE,       EFI_BROWSER_ACTION_SUBMITTED,
      EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING,
  };
  for (UINTN Formset = 0; Formset < SetupPages::SETUP_FORMSET_COUNT; Formset++) {
    for (EFI_BROWSER_ACTION Action : Actions) {
      SCOPED_TRACE(::testing::Message() << "formset " << Formset << ", action " << Action);
      EFI_IFR_TYPE_VALUE Value{};
      // Value and Request start with markers instead of zeros, so a driver that cleared them on
      // this path would be caught.
      Value.u64 = 0x0123456789ABCDEF;
      EFI_BROWSER_ACTION_REQUEST Request = 0x55;
      const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = Instance(Formset);
      EXPECT_STATUS(EFI_SUCCESS,
                    This->Callback(This, Action, kUnclaimed, EFI_IFR_TYPE_NUM_SIZE_64, &Value, &Request));
      EXPECT_EQ(0x0123456789ABCDEFu, Value.u64);
      EXPECT_EQ(0x55u, Request);
    }
  }
}

TEST_F(CallbackTest, HandlerOfAnotherDriverIsReachedFromEveryFormsetAndAfterTheOwnOnes) {
  // Registered by another driver before the browser's first call.
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  // Comes before the first Callback, so P0 is in the registry before the driver adds its own rows.
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P0));
  gAnswers[1] = EFI_WARN_STALE_DATA;

  for (UINTN Formset = 0; Formset < SetupPages::SETUP_FORMSET_COUNT; Formset++) {
    EXPECT_STATUS(EFI_SUCCESS, Call(kExecute, EFI_BROWSER_ACTION_CHANGED, Formset));
  }
  // One entry for each formset. The literal list assumes that SETUP_FORMSET_COUNT is 4 and has to
  // grow with it.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), CalledProbes());
  for (UINTN Formset = 0; Formset < SetupPages::SETUP_FORMSET_COUNT; Formset++) {
    SETUP_QUESTION_CONTEXT Context;
    // Bytes is a plain byte vector, so the record is copied into a real structure before its
    // fields are read.
    std::memcpy(&Context, gCalls[Formset].Bytes.data(), sizeof Context);
    EXPECT_EQ(Instance(Formset), Context.This);
  }

  // A handler registered after the driver's own (the first call above
  // registered them) runs after it, and its status is the answer.
  gCalls.clear();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(0x3002, P1));
  EXPECT_STATUS(EFI_WARN_STALE_DATA, Call(0x3002));
  // Only probes are logged, so OnFastBoot, which owns 0x3002 and comes first, does not appear
  // here. Whatever it returned, P1's warning is the answer, since the last handler decides.
  EXPECT_EQ(std::vector<int>{1}, CalledProbes());
}

TEST_F(CallbackTest, BrowserSelectingTheActionRunsTheOtherDriversHandler) {
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  ASSERT_STATUS(EFI_SUCCESS, Registry.Register(kExecute, P0));
  // Write access, without which the action is grayed out.
  Machine().Variables().Put(u"SetupMiscMemFlags", gSetupVariableGuid, kVolatile, {1, 0, 0, 0, 0, 0});

  host::FormBrowser &Browser = Hii().Browser();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid));
  // Opening the formset may already call the handler. This count separates those calls from the
  // ones made by Select and Close.
  const size_t Opening = gCalls.size();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Select(kExecute));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Close());

  // Every call the browser made for the question reached the handler with
  // the browser's action, on the Advanced instance.
  std::vector<EFI_BROWSER_ACTION> Seen;
  for (const HandlerCall &Call : gCalls) {
    SETUP_QUESTION_CONTEXT Context;
    std::memcpy(&Context, Call.Bytes.data(), sizeof Context);
    EXPECT_EQ(kExecute, Context.QuestionId);
    EXPECT_EQ(Instance(), Context.This);
    Seen.push_back(Context.Action);
  }
  // The browser's own log of its calls for this question. Comparing it with Seen shows that no
  // call was lost, added, reordered or given another action on its way through the driver.
  std::vector<EFI_BROWSER_ACTION> Reported;
  for (const host::BrowserCall &Call : Browser.Calls()) {
    if (Call.Function == host::BrowserCall::Callback && Call.QuestionId == kExecute) {
      Reported.push_back(Call.Action);
    }
  }
  EXPECT_EQ(Reported, Seen);
  // Leaves out the calls made while opening, so a change reported there could not satisfy the
  // check below.
  const std::vector<EFI_BROWSER_ACTION> Selected(Seen.begin() + std::ptrdiff_t(Opening), Seen.end());
  EXPECT_NE(Selected.end(), std::find(Selected.begin(), Selected.end(), EFI_BROWSER_ACTION_CHANGED))
      << "selecting it reports a change";
}

} // namespace
} // namespace setuptest
