// Both drivers behind the host machine's form browser, which calls Callback
// as EDK II's browser does, with the EDK II browser profile's SetupPagesDxe
// (SetupPagesDxeEdk2) and its Advanced formset: showing pages runs no
// handler and shows no dialog, each selection runs its handlers once; and
// the text fields that RemoteDiagDxe's editors write into the browser's copy
// of the settings record reach the variable with a save, covered by the
// profile's hidden questions.
#include "HandlerProbe.h"
#include "SetupPagesTest.h"

#include "entry/RemoteDiagDxe.h"
#include "settings/RemoteDiagSettings.h"

#include <host/Dialogs.h>
#include <host/HiiBrowser.h>

#include <Guid/SetupVariables.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <AdvancedIfr.h>
#include <UefiDriversIfr.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace setuptest {
namespace {

using host::DialogAnswer;
using RemoteDiag::REMOTE_DIAG_SETTINGS;
using SetupPages::SetupFormsetAdvanced;
using SetupPages::SetupFormsetUefiDrivers;

constexpr EFI_QUESTION_ID kExecute = 0x7008;
constexpr EFI_QUESTION_ID kFastBoot = 0x3002;
constexpr EFI_QUESTION_ID kOptionRomManagement = 0xF001;
// The Remote Quillet form's callback questions: the editors and the result.
constexpr EFI_QUESTION_ID kRemoteQuilletQuestions[] = {0x7007, 0x7009, 0x700A, 0x700B, 0x700E};

class Edk2BrowserTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    gProbeCalls.clear();
    Dialogs = &host::DialogsOf(Machine());
    Dialogs->InstallSetupDialog();
    Dialogs->InstallPasswordDialog();
    Registry = &StartRegistry();
    ASSERT_STATUS(EFI_SUCCESS, Start());
    ASSERT_STATUS(EFI_SUCCESS, RemoteDiagDxeEntry(Machine().NewImageHandle("RemoteDiagDxe"), ST));
    // Write access, without which the pages' actions are grayed out.
    Machine().Variables().Put(u"SetupMiscMemFlags", gSetupVariableGuid, kVolatile, {1, 0, 0, 0, 0, 0});
  }

  void ProbeEvery(std::initializer_list<EFI_QUESTION_ID> Ids) {
    for (EFI_QUESTION_ID Id : Ids) {
      ASSERT_STATUS(EFI_SUCCESS, Registry->Register(Id, ProbeHandler));
    }
  }
  void PutSettings(const REMOTE_DIAG_SETTINGS &Settings) {
    Machine().Variables().PutValue(RemoteDiag::SETTINGS_VARIABLE_NAME, gSetupVariableGuid,
                                   RemoteDiag::SETTINGS_VARIABLE_ATTRIBUTES, Settings);
  }
  // The actions the browser sent for a question so far.
  std::vector<EFI_BROWSER_ACTION> Sent(EFI_QUESTION_ID Id) {
    std::vector<EFI_BROWSER_ACTION> Actions;
    for (const host::BrowserCall &Call : Hii().Browser().Calls()) {
      if (Call.Function == host::BrowserCall::Callback && Call.QuestionId == Id) {
        Actions.push_back(Call.Action);
      }
    }
    return Actions;
  }

  host::DialogServices *Dialogs = nullptr;
  SETUP_QUESTION_REGISTRY_PROTOCOL *Registry = nullptr;
};

TEST_F(Edk2BrowserTest, ShowingPagesRunsNoHandlerAndEachSelectionRunsThemOnce) {
  ProbeEvery({kExecute, kFastBoot, kOptionRomManagement, 0x7007, 0x7009, 0x700A, 0x700B, 0x700E});
  // The variable Fast Boot is saved into.
  Machine().Variables().Put(u"ZY_BootOptions", gSetupVariableGuid, RemoteDiag::SETTINGS_VARIABLE_ATTRIBUTES,
                            std::vector<uint8_t>(6, 0));
  host::FormBrowser &Browser = Hii().Browser();

  // The top page and the Remote Quillet form shown, nothing selected: the
  // browser calls for their callback questions, no handler runs, no dialog
  // opens.
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Select(0x600C)); // "Settings"
  ASSERT_EQ(AdvancedFormRemoteQuillet, Browser.CurrentForm());
  ASSERT_STATUS(EFI_SUCCESS, Browser.Back());
  EXPECT_FALSE(Sent(kExecute).empty());
  for (EFI_QUESTION_ID Id : kRemoteQuilletQuestions) {
    EXPECT_FALSE(Sent(Id).empty()) << "question 0x" << std::hex << Id;
  }
  EXPECT_TRUE(gProbeCalls.empty());
  EXPECT_TRUE(Dialogs->Calls().empty());

  // An action (CHANGING, CHANGED), a checkbox toggled and saved (CHANGING,
  // CHANGED, SUBMITTED), a goto (CHANGING): one handler call each.
  // The action starts one remote run (here without a network), which ends
  // in one outcome box.
  const size_t Before = Sent(kExecute).size();
  Dialogs->Answer(DialogAnswer::Enter());
  ASSERT_STATUS(EFI_SUCCESS, Browser.Select(kExecute));
  const std::vector<host::DialogCall> Outcomes = Dialogs->CallsOf(host::DialogEntry::ShowButtons);
  ASSERT_EQ(1u, Outcomes.size()) << "one run";
  EXPECT_EQ(u"Remote Quillet Execution", Outcomes[0].Title);
  Dialogs->ClearCalls();
  const std::vector<EFI_BROWSER_ACTION> Selecting = Sent(kExecute);
  EXPECT_EQ((std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}),
            std::vector<EFI_BROWSER_ACTION>(Selecting.begin() + std::ptrdiff_t(Before), Selecting.end()));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Select(0x6003)); // "Boot Options"
  ASSERT_STATUS(EFI_SUCCESS, Browser.SetQuestionValue(kFastBoot, 1 - Browser.QuestionValue(kFastBoot).value_or(0)));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Save());
  ASSERT_STATUS(EFI_SUCCESS, Browser.Close());
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetUefiDrivers].HiiHandle, &UefiDriversFormsetGuid));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Select(kOptionRomManagement));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Close());

  EXPECT_EQ((std::vector<HandlerCall>{{EFI_BROWSER_ACTION_CHANGED, kExecute, EFI_IFR_TYPE_ACTION},
                                      {EFI_BROWSER_ACTION_CHANGED, kFastBoot, EFI_IFR_TYPE_BOOLEAN},
                                      {EFI_BROWSER_ACTION_CHANGING, kOptionRomManagement, EFI_IFR_TYPE_REF}}),
            gProbeCalls);
  EXPECT_TRUE(Dialogs->Calls().empty());
}

TEST_F(Edk2BrowserTest, TextFieldsWrittenByTheEditorsAreSavedWithTheRecord) {
  REMOTE_DIAG_SETTINGS Stored;
  std::memset(&Stored, 0, sizeof Stored);
  Stored.DownloadSource = 1; // a custom URL, so that its editor is not grayed out
  PutSettings(Stored);

  struct Edit {
    EFI_QUESTION_ID Question;
    std::u16string_view Text;
    CHAR16 *Field;
  };
  REMOTE_DIAG_SETTINGS Expected = Stored;
  const Edit Edits[] = {
      {0x7007, u"http://diag.example/q.tar", Expected.CustomDownloadUrl},
      {0x7009, u"smtps://mail.example/logs", Expected.UploadUrl},
      {0x700A, u"operator", Expected.UploadUsername},
      {0x700B, u"s3cret", Expected.UploadPassword},
  };
  host::FormBrowser &Browser = Hii().Browser();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid,
                                          AdvancedFormRemoteQuillet));
  for (const Edit &E : Edits) {
    SCOPED_TRACE(::testing::Message() << "question 0x" << std::hex << E.Question);
    Dialogs->Answer(DialogAnswer::Type(E.Text));
    ASSERT_STATUS(EFI_SUCCESS, Browser.Select(E.Question));
    std::memcpy(E.Field, E.Text.data(), E.Text.size() * sizeof(CHAR16));
  }
  Expected.UploadUrlIsSmtp = 1;
  ASSERT_STATUS(EFI_SUCCESS, Browser.Save());
  ASSERT_STATUS(EFI_SUCCESS, Browser.Close());

  const auto Saved = Machine().Variables().Find(RemoteDiag::SETTINGS_VARIABLE_NAME, gSetupVariableGuid);
  ASSERT_TRUE(Saved.has_value());
  EXPECT_EQ(host::testing::Bytes(Expected), Saved->Data);
}

} // namespace
} // namespace setuptest
