// Callback of the EDK II browser profile's image (SetupPagesDxeEdk2): the
// dispatch table of both profiles by question kind and browser action, and
// the profile's Callback on the emulated machine handing the handlers only
// the one action of a selection, answering every other one EFI_UNSUPPORTED
// with the browser's arguments untouched, before it needs the registry.
#include "HandlerProbe.h"
#include "SetupPagesTest.h"

#include "actions/ActionHandlers.h"
#include "config-access/QuestionDispatch.h"

#include <Guid/SetupVariables.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <vector>

namespace setuptest {
namespace {

using SetupPages::SetupCallbackEdk2Browser;
using SetupPages::SetupCallbackEveryAction;
using SetupPages::SetupCallbackReachesHandlers;

// A question kind as EDK II's browser passes it (the value type) and the one
// action it sends once when the user selects such a question: CHANGING alone
// for a goto; CHANGING, then CHANGED for the others.
struct QuestionKind {
  const char *Name;
  UINT8 Type;
  EFI_BROWSER_ACTION Selection;
};
const QuestionKind kKinds[] = {
    {"action", EFI_IFR_TYPE_ACTION, EFI_BROWSER_ACTION_CHANGED},
    {"checkbox", EFI_IFR_TYPE_BOOLEAN, EFI_BROWSER_ACTION_CHANGED},
    {"one-of or numeric of one byte", EFI_IFR_TYPE_NUM_SIZE_8, EFI_BROWSER_ACTION_CHANGED},
    {"one-of or numeric of two bytes", EFI_IFR_TYPE_NUM_SIZE_16, EFI_BROWSER_ACTION_CHANGED},
    {"numeric of four bytes", EFI_IFR_TYPE_NUM_SIZE_32, EFI_BROWSER_ACTION_CHANGED},
    {"numeric of eight bytes", EFI_IFR_TYPE_NUM_SIZE_64, EFI_BROWSER_ACTION_CHANGED},
    {"goto", EFI_IFR_TYPE_REF, EFI_BROWSER_ACTION_CHANGING},
    {"string", EFI_IFR_TYPE_STRING, EFI_BROWSER_ACTION_CHANGED},
    {"date", EFI_IFR_TYPE_DATE, EFI_BROWSER_ACTION_CHANGED},
    {"time", EFI_IFR_TYPE_TIME, EFI_BROWSER_ACTION_CHANGED},
};
// Every action a browser sends, and one none sends.
const EFI_BROWSER_ACTION kActions[] = {
    EFI_BROWSER_ACTION_CHANGING,         EFI_BROWSER_ACTION_CHANGED,
    EFI_BROWSER_ACTION_RETRIEVE,         EFI_BROWSER_ACTION_FORM_OPEN,
    EFI_BROWSER_ACTION_FORM_CLOSE,       EFI_BROWSER_ACTION_SUBMITTED,
    EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING,
    0x8877665544332211,
};

TEST(CallbackProfileTable, EveryActionReachesTheHandlersByDefaultOnlyTheSelectionOneInTheProfile) {
  for (const QuestionKind &Kind : kKinds) {
    for (EFI_BROWSER_ACTION Action : kActions) {
      SCOPED_TRACE(::testing::Message() << Kind.Name << ", action 0x" << std::hex << Action);
      EXPECT_TRUE(SetupCallbackReachesHandlers(SetupCallbackEveryAction, Action, Kind.Type));
      EXPECT_EQ(Action == Kind.Selection, bool(SetupCallbackReachesHandlers(SetupCallbackEdk2Browser, Action,
                                                                             Kind.Type)));
    }
  }
}

// --- The profile image's Callback on the machine ----------------------------------------

constexpr EFI_QUESTION_ID kExecute = 0x7008;
constexpr UINT64 kUntouchedValue = 0x0123456789ABCDEF;
constexpr EFI_BROWSER_ACTION_REQUEST kUntouchedRequest = 0x55;

class CallbackProfileTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    gProbeCalls.clear();
    ASSERT_STATUS(EFI_SUCCESS, Start());
  }
  // The browser's call on a formset's instance; Value and Request hold
  // markers, which must come back untouched unless a handler ran.
  EFI_STATUS Call(UINTN Formset, EFI_BROWSER_ACTION Action, UINT8 Type, EFI_IFR_TYPE_VALUE &Value,
                  EFI_BROWSER_ACTION_REQUEST &Request) {
    Value.u64 = kUntouchedValue;
    Request = kUntouchedRequest;
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = &Records()[Formset].ConfigAccess;
    return This->Callback(This, Action, kExecute, Type, &Value, &Request);
  }
};

TEST_F(CallbackProfileTest, OnlyTheSelectionActionOfEachKindReachesTheHandlersOnEveryFormset) {
  StartRegistry().Register(kExecute, ProbeHandler);
  for (UINTN Formset = 0; Formset < SetupPages::SETUP_FORMSET_COUNT; Formset++) {
    for (const QuestionKind &Kind : kKinds) {
      for (EFI_BROWSER_ACTION Action : kActions) {
        SCOPED_TRACE(::testing::Message() << "formset " << Formset << ", " << Kind.Name << ", action 0x"
                                          << std::hex << Action);
        gProbeCalls.clear();
        EFI_IFR_TYPE_VALUE Value{};
        EFI_BROWSER_ACTION_REQUEST Request = 0;
        const EFI_STATUS Status = Call(Formset, Action, Kind.Type, Value, Request);
        if (Action == Kind.Selection) {
          EXPECT_STATUS(PROBE_STATUS, Status) << "the handler's status";
          ASSERT_EQ(1u, gProbeCalls.size());
          EXPECT_EQ(Action, gProbeCalls[0].Action);
          EXPECT_EQ(Kind.Type, gProbeCalls[0].Type);
        } else {
          EXPECT_STATUS(EFI_UNSUPPORTED, Status);
          EXPECT_TRUE(gProbeCalls.empty());
          EXPECT_EQ(kUntouchedValue, Value.u64);
          EXPECT_EQ(kUntouchedRequest, Request);
        }
      }
    }
  }
}

TEST_F(CallbackProfileTest, OtherActionsAreAnsweredBeforeTheRegistryIsNeeded) {
  // Without a registry a selection gets LocateProtocol's status, every
  // other action still EFI_UNSUPPORTED.
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = 0;
  const UINTN Advanced = SetupPages::SetupFormsetAdvanced;
  EXPECT_STATUS(EFI_UNSUPPORTED, Call(Advanced, EFI_BROWSER_ACTION_FORM_OPEN, EFI_IFR_TYPE_ACTION, Value, Request));
  EXPECT_STATUS(EFI_NOT_FOUND, Call(Advanced, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_ACTION, Value, Request));

  // The first call that finds the registry registers the driver's handlers,
  // whatever its action.
  SETUP_QUESTION_REGISTRY_PROTOCOL &Registry = StartRegistry();
  EXPECT_STATUS(EFI_UNSUPPORTED, Call(Advanced, EFI_BROWSER_ACTION_RETRIEVE, EFI_IFR_TYPE_ACTION, Value, Request));
  SETUP_QUESTION_HANDLER Found = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, Registry.Lookup(0x3002, &Found));
  EXPECT_EQ(SETUP_QUESTION_HANDLER(SetupPages::OnFastBoot), Found);
}

TEST_F(CallbackProfileTest, TextModeGuardStillStopsTheSelectionAction) {
  StartRegistry().Register(kExecute, ProbeHandler);
  Machine().Variables().Put(u"ZY_IsTextModeUefiDriver", gSetupVariableGuid, kVolatile, {1});
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = 0;
  EXPECT_STATUS(EFI_UNSUPPORTED, Call(SetupPages::SetupFormsetAdvanced, EFI_BROWSER_ACTION_CHANGED,
                                      EFI_IFR_TYPE_ACTION, Value, Request));
  EXPECT_TRUE(gProbeCalls.empty());
}

} // namespace
} // namespace setuptest
