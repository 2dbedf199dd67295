// The fixture of the setup actions' tests: SetupPagesDxe started with its own
// formsets and strings, the companions the actions call (our stand-ins,
// which log what they are asked), and ways to call a handler and read what
// happened.
#pragma once

#include "SetupPagesTest.h"

#include "LocalMediaUpdateDxe.h"
#include "SetupDefaultsDxe.h"
#include "SetupExitDxe.h"
#include "StandInCallLog.h"
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"

#include <Guid/SetupVariables.h>
#include <host/BrowserData.h>
#include <host/HiiBrowser.h>

#include <MainIfr.h>

#include <vector>

namespace setuptest {

using Bytes = std::vector<uint8_t>;

class ActionsTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, Start());
  }

  // The companions, as the firmware's dispatcher would start them.
  void StartSetupDefaults() {
    ASSERT_STATUS(EFI_SUCCESS, SetupDefaultsDxeEntry(Machine().NewImageHandle("SetupDefaultsDxe"), ST));
  }
  void StartSetupExit() { ASSERT_STATUS(EFI_SUCCESS, SetupExitDxeEntry(Machine().NewImageHandle("SetupExitDxe"), ST)); }
  void StartLocalMediaUpdate() {
    ASSERT_STATUS(EFI_SUCCESS, LocalMediaUpdateDxeEntry(Machine().NewImageHandle("LocalMediaUpdateDxe"), ST));
  }

  // A handler called as Callback calls it, for question Id.
  static EFI_STATUS Run(SETUP_QUESTION_HANDLER Handler, EFI_QUESTION_ID Id,
                        EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED) {
    EFI_IFR_TYPE_VALUE Value{};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    SETUP_QUESTION_CONTEXT Context{};
    Context.Action = Action;
    Context.QuestionId = Id;
    Context.Type = EFI_IFR_TYPE_ACTION;
    Context.Value = &Value;
    Context.ActionRequest = &Request;
    return Handler(&Context);
  }

  // A companion's log (StandInCallLog.h); empty when it logged nothing.
  static std::vector<STAND_IN_CALL_RECORD> CallLog(const CHAR16 *Name) {
    std::vector<STAND_IN_CALL_RECORD> Records(STAND_IN_CALL_LOG_MAX_RECORDS);
    Records.resize(ReadStandInCalls(Name, Records.data(), Records.size()));
    return Records;
  }
  std::vector<UINT8> LoggedFunctions(const CHAR16 *Name) {
    std::vector<UINT8> Functions;
    for (const STAND_IN_CALL_RECORD &Record : CallLog(Name)) {
      Functions.push_back(Record.Function);
    }
    return Functions;
  }

  // Write access for the pages that need it (the front end grants it).
  void GrantWriteAccess() {
    Machine().Variables().Put(u"SetupMiscMemFlags", gSetupVariableGuid, kVolatile, {1, 0, 0, 0, 0, 0});
  }

  // The browser's data exchange holding the varstores of the test in place
  // of the scripted form browser.
  host::BrowserData &HoldBrowserData() {
    EXPECT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Hii().BrowserHandle(), &gEfiFormBrowser2ProtocolGuid,
                                                              Hii().FormBrowser2()));
    return host::InstallBrowserData(Machine());
  }

  // Main open in the browser, "Native OS Firmware Update Service"
  // (ZY_FwUpdate byte 0) set to Value on its page and not saved.
  void ChangeFirmwareUpdateInMain(UINT64 Value) {
    GrantWriteAccess();
    host::FormBrowser &Browser = Hii().Browser();
    ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupPages::SetupFormsetMain].HiiHandle, &MainFormsetGuid));
    ASSERT_STATUS(EFI_SUCCESS, Browser.Select(MainQuestionUpdateSystemBiosRef));
    ASSERT_STATUS(EFI_SUCCESS, Browser.SetQuestionValue(MainQuestionNativeOsFirmwareUpdate, Value));
  }
};

} // namespace setuptest
