// The password actions with the platform's password store (our stand-in,
// which keeps salted hashes), the change notification, the jumper answer of
// a scripted SMM handler and the scripted dialogs. Every test that types a
// password ends by searching the machine's freed memory, and the store's
// variable, for every form of every text typed.
#include "ActionsFixture.h"

#include "LocalUserAuthorizationDxe.h"
#include "PasswordChangeNotifyDxe.h"
#include "AudioAlertDxe.h"
#include "PasswordStoreDxe.h"

#include <host/Dialogs.h>

#include <SecurityActionsFixtureStrings.h>
#include <host/Smm.h>

#include <Guid/SetupSmmMessages.h>
#include <Library/BaseMemoryLib.h>

#include <Protocol/PlatformStateQuery.h>

#include <SecurityIfr.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace setuptest {
namespace {

using host::DialogAnswer;
using host::DialogEntry;

// Non-volatile, with boot-service and runtime access. The tests pass it when they put
// ZY_SecurityOptions or ZY_AudioAlert into the variable store itself; SmcInProgress goes in with
// kVolatile instead.
constexpr UINT32 kSettings = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// ZY_SecurityOptions: minimum length, symbol, number, upper, lower, spaces
// allowed, ..., Clear Password Jumper at byte 11.
Bytes SecurityOptions(uint16_t Minimum, uint8_t Symbol, uint8_t Number, uint8_t Upper, uint8_t Lower,
                      uint8_t Spaces, uint8_t Jumper = 0) {
  // All sixteen bytes start at 0, so the offsets not set below (7 to 10 and 12 to 15) stay 0 in
  // every policy built here.
  Bytes Options(16, 0);
  // The minimum takes two bytes, low byte first: a minimum of 8 is stored as 08 00.
  Options[0] = uint8_t(Minimum);
  Options[1] = uint8_t(Minimum >> 8);
  Options[2] = Symbol;
  Options[3] = Number;
  Options[4] = Upper;
  Options[5] = Lower;
  Options[6] = Spaces;
  Options[11] = Jumper;
  return Options;
}

// A test queues answers with Type or Answer, runs one action through Run, and then reads back what
// happened from the dialog calls, the store, the notification log and PendingSecurityOptionsCode.
// The answers have to be queued before Run, because the action asks for them while it runs.
class PasswordActionsTest : public ActionsTest {
protected:
  // The order matters: the SMM services, their regions and the jumper handler exist before
  // StartWith, and the dialogs, the held options and the store are ready before a test runs its
  // first action. For that reason this starts from SetupPagesTest::SetUp and calls StartWith
  // itself.
  void SetUp() override {
    // The SMM side first: the driver takes the region table at its entry.
    SetupPagesTest::SetUp();
    host::SmmServices &Smm = host::InstallSmm(Machine());
    Smm.PublishRegions({{1}, {1}, {1}});
    // Byte 0 of the buffer is the request and byte 1 takes the answer. The support query is
    // answered with 1, and any other request with mJumperState. The field is read at the time of
    // the call, so a test can change the jumper's state after SetUp.
    Smm.RegisterHandler(gPasswordJumperCommGuid, [this](std::vector<uint8_t> &Data) {
      mJumperRequests.push_back(Data[0]);
      Data[1] = Data[0] == PASSWORD_JUMPER_SUPPORT_QUERY ? 1 : mJumperState;
    });
    ASSERT_STATUS(EFI_SUCCESS, StartWith(SetupPages::SetupFormsetTable, SecurityActionsFixtureStringPackages));
    // The code outlives a single action and the actions set it, so it starts each test at 0;
    // otherwise a check that nothing is pending could see the value of an earlier test.
    SetupPages::PendingSecurityOptionsCode = 0;
    mDialogs = &host::InstallDialogs(Machine());
    // Every message box is confirmed.
    mDialogs->AnswerUnscriptedWith(DialogAnswer::Enter());
    mBrowser = &HoldBrowserData();
    // The open policy: no minimum, no required kind of character, spaces allowed, and the jumper
    // byte 0. This is the browser's copy of the options, not the variable of the same name.
    mBrowser->Hold(gSetupVariableGuid, u"ZY_SecurityOptions", SecurityOptions(0, 0, 0, 0, 0, 1));
    ASSERT_STATUS(EFI_SUCCESS, PasswordStoreDxeEntry(Machine().NewImageHandle("PasswordStoreDxe"), ST));
    ASSERT_STATUS(EFI_SUCCESS, PasswordChangeNotifyDxeEntry(Machine().NewImageHandle("PasswordChangeNotifyDxe"), ST));
  }
  // The search needs the machine's memory and variables, so it comes before the base class takes
  // its own teardown steps. A test has nothing to call for it: whatever went through Type,
  // StorePassword or Verifies is searched for here.
  void TearDown() override {
    // Sorting puts equal texts side by side, which std::unique needs to drop them. A password
    // typed as both entry and confirmation is then searched for once.
    std::sort(mTyped.begin(), mTyped.end());
    mTyped.erase(std::unique(mTyped.begin(), mTyped.end()), mTyped.end());
    for (const std::u16string &Secret : mTyped) {
      EXPECT_EQ("", FreedSecretForm(Secret)) << "a typed password was freed unwiped";
      const std::optional<host::Variable> Stored =
          Machine().Variables().Find(PASSWORD_STORE_VARIABLE_NAME, gPasswordStoreVariableGuid);
      // A test that stored no password may leave no variable behind, and then there is nothing to
      // search.
      if (Stored) {
        for (const host::testing::SecretForm &Form : host::testing::SecretForms(Secret)) {
          // The string is built from iterators, so zero bytes in the data do not end it and the
          // whole variable is searched, including two-byte forms of the text.
          EXPECT_EQ(std::string::npos, std::string(Stored->Data.begin(), Stored->Data.end()).find(Form.Bytes))
              << "the store keeps a form of the text";
        }
      }
    }
    ActionsTest::TearDown();
  }

  // The user's answers, remembered for the search at the end.
  void Type(std::initializer_list<std::u16string_view> Texts) {
    for (std::u16string_view Text : Texts) {
      // An empty text means Enter pressed on an empty prompt. It is not remembered, so the search
      // in TearDown has no empty secret to look for.
      mDialogs->Answer(Text.empty() ? DialogAnswer::Enter() : DialogAnswer::Type(Text));
      if (!Text.empty()) {
        mTyped.emplace_back(Text);
      }
    }
  }
  // Queues an answer that is not a password, such as Escape. It adds nothing to mTyped, so a typed
  // password belongs in Type, or TearDown would not search for it.
  void Answer(DialogAnswer Next) { mDialogs->Answer(std::move(Next)); }

  // The protocol is looked up anew on each call, which works once SetUp has run
  // PasswordStoreDxeEntry.
  const PASSWORD_STORE_PROTOCOL &Store() {
    VOID *Interface = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gPasswordStoreProtocolGuid, nullptr, &Interface));
    return *static_cast<const PASSWORD_STORE_PROTOCOL *>(Interface);
  }
  // A password put into the store as another setup session would have.
  void StorePassword(const CHAR16 *Name, std::u16string Password) {
    // Remembered before the store sees it, so that TearDown also searches for passwords that never
    // went through a dialog.
    mTyped.push_back(Password);
    UINT64 Option = PASSWORD_CREATE_OPTION;
    // The store is called directly, not through a setup action, so no change notification is
    // logged: ChangeFlowChecksTheOldPasswordAndTheNewPair relies on that when it expects an empty
    // log in its first cases.
    ASSERT_STATUS(EFI_SUCCESS, Store().CreatePassword(const_cast<CHAR16 *>(Name), Password.data(), &Option));
    // The parameter is this helper's own copy. It is wiped here so that the helper itself does not
    // leave the text behind and fail the search in TearDown.
    SecureZeroMem(Password.data(), Password.size() * sizeof(CHAR16));
  }
  // Both the status and Present have to agree: a query that succeeds with Present 0 counts as no
  // password.
  bool Exists(const CHAR16 *Name) {
    UINT8 Record[PASSWORD_RECORD_SIZE];
    UINT64 Present = 0;
    return SetupPages::QueryStoredPassword(&Store(), Name, Record, &Present) == EFI_SUCCESS && Present == 1;
  }
  // This has an effect on the store: a wrong password raises the entry's count of failed attempts
  // and a right one clears it, as StoreKeepsSaltedHashesAndCountsFailedAttempts shows. Keep that
  // in mind before adding a call to a test that looks at the count.
  bool Verifies(const CHAR16 *Name, std::u16string Password) {
    mTyped.push_back(Password);
    UINT8 Record[PASSWORD_RECORD_SIZE];
    UINT64 Present = 0;
    SetupPages::QueryStoredPassword(&Store(), Name, Record, &Present);
    // The store wants the key taken from the queried record, and a length in bytes without the
    // terminator: "First-0ne" has 9 characters, so 18 is passed.
    const bool Right = Store().VerifyPassword(SetupPages::PasswordRecordKey(Record), 1, 0, Password.data(),
                                              Password.size() * sizeof(CHAR16));
    SecureZeroMem(Password.data(), Password.size() * sizeof(CHAR16));
    return Right;
  }

  // The message boxes shown: their titles and lines.
  std::vector<std::vector<std::u16string>> Messages() const {
    std::vector<std::vector<std::u16string>> Shown;
    for (const host::DialogCall &Call : mDialogs->Calls()) {
      // Both kinds of box are taken, in the order they were shown, and password prompts are passed
      // over. An empty result therefore means that neither an ordinary message nor the policy box
      // appeared.
      if (Call.Entry == DialogEntry::ShowMessage || Call.Entry == DialogEntry::ShowPasswordMessage) {
        // The title is always element 0, empty if the box had none, so the lines start at element
        // 1 in every case.
        std::vector<std::u16string> Box{Call.Title.value_or(u"")};
        for (const std::u16string &Line : Call.LineTexts()) {
          Box.push_back(Line);
        }
        Shown.push_back(Box);
      }
    }
    return Shown;
  }
  std::vector<std::u16string> Prompts() const {
    std::vector<std::u16string> Lines;
    for (const host::DialogCall &Call : mDialogs->CallsOf(DialogEntry::PromptPassword)) {
      // Reading the prompts also checks them: each has to hide its input and take at most 32
      // characters, the same limit at which StorePolicyTable sees the store's policy check stop.
      EXPECT_TRUE(Call.Mask);
      EXPECT_EQ(32, Call.MaxLength);
      Lines.push_back(Call.LineTexts().empty() ? u"" : Call.LineTexts()[0]);
    }
    return Lines;
  }
  // Each pair is the argument and the flags of one logged notification. In these tests the
  // argument is 1 for the administrator password and 2 for the power-on password, and the flags
  // are 1 after a password was set and 0 after it was removed. The log grows through a whole test,
  // so a later case sees the records of earlier ones too.
  std::vector<std::pair<UINT8, UINT16>> Notifications() {
    std::vector<std::pair<UINT8, UINT16>> Seen;
    for (const STAND_IN_CALL_RECORD &Record : CallLog(PASSWORD_CHANGE_NOTIFY_LOG_NAME)) {
      Seen.emplace_back(Record.Argument, Record.Flags);
    }
    return Seen;
  }

  uint8_t mJumperState = 0; // the state query's answer
  // The request byte of each message the handler received, in order. A test that counts requests
  // clears it first.
  std::vector<uint8_t> mJumperRequests;
  host::DialogServices *mDialogs = nullptr;
  host::BrowserData *mBrowser = nullptr;
  // Copies of the passwords the test used, by dialog or directly; TearDown sorts them, drops
  // duplicates and searches for each.
  std::vector<std::u16string> mTyped;
};

const std::u16string kAdminTitle = u"BIOS Administrator Password";
const std::u16string kChangeAdminTitle = u"Change BIOS Administrator Password";

// --- Create ------------------------------------------------------------------------------------------

TEST_F(PasswordActionsTest, CreatingAPasswordThatExistsIsRefusedWithoutADialog) {
  StorePassword(u"AdminPW", u"First-0ne");
  // The refusal comes before the first prompt, so no answers are queued. The stored password must
  // survive it unchanged, which the last check of the test confirms.
  EXPECT_STATUS(EFI_ALREADY_STARTED, Run(SetupPages::OnCreateAdminPassword, SecurityQuestionCreateAdminPassword));
  EXPECT_TRUE(mDialogs->Calls().empty());
  EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode);
  EXPECT_TRUE(Verifies(u"AdminPW", u"First-0ne"));
}

// All four cases return EFI_SUCCESS, even those where nothing is created, so the status alone
// cannot tell them apart. Each case is therefore judged by its message box, the store, the pending
// code and the notification log together.
TEST_F(PasswordActionsTest, CreateFlowTakesOnlyTwoEqualEntries) {
  struct Case {
    const char *What;
    std::u16string_view First, Second;
    EFI_STATUS Status;
    std::vector<std::u16string> Message; // title and line; none when created
  };
  // The case that creates the password has to stay last. Once AdminPW exists the action returns
  // EFI_ALREADY_STARTED without a prompt, and the pending code and the log, which the loop does
  // not reset, would no longer be 0 and empty for a case after it.
  const Case Cases[] = {
      {"two different entries", u"Alpha-123", u"Alpha-124", EFI_SUCCESS,
       {kAdminTitle, u"Passwords are not the same, Please try again"}},
      {"two empty entries", u"", u"", EFI_SUCCESS,
       {kAdminTitle, u"Passwords must contain characters.  Please try again."}},
      {"an empty confirmation", u"Alpha-123", u"", EFI_SUCCESS,
       {kAdminTitle, u"Passwords must contain characters.  Please try again."}},
      {"the same twice", u"Alpha-123", u"Alpha-123", EFI_SUCCESS, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Drops the dialogs of the case before, so that Prompts and Messages see this run alone.
    mDialogs->ClearCalls();
    Type({C.First, C.Second});
    EXPECT_STATUS(C.Status, Run(SetupPages::OnCreateAdminPassword, SecurityQuestionCreateAdminPassword));
    // Both prompts appear in every case, also when the first entry is empty: the entries are
    // judged after the second one.
    EXPECT_EQ((std::vector<std::u16string>{u"Enter BIOS Administrator Password",
                                           u"Please re-enter your password to confirm"}),
              Prompts());
    for (const host::DialogCall &Call : mDialogs->CallsOf(DialogEntry::PromptPassword)) {
      EXPECT_EQ(kAdminTitle, Call.Title.value_or(u""));
    }
    const bool Created = C.Message.empty();
    EXPECT_EQ(Created ? std::vector<std::vector<std::u16string>>{}
                      : std::vector<std::vector<std::u16string>>{C.Message},
              Messages());
    EXPECT_EQ(Created, Exists(u"AdminPW"));
    EXPECT_EQ(Created ? 1 : 0, SetupPages::PendingSecurityOptionsCode);
    // Only the last case adds a record, {1, 1}. The log must still be empty after the three cases
    // before it.
    EXPECT_EQ(Created ? (std::vector<std::pair<UINT8, UINT16>>{{1, 1}}) : (std::vector<std::pair<UINT8, UINT16>>{}),
              Notifications());
  }
  EXPECT_TRUE(Verifies(u"AdminPW", u"Alpha-123"));
}

TEST_F(PasswordActionsTest, CancelledPromptOrRefusedChangeCreatesNothing) {
  // Escape at either prompt: the prompt's status, nothing shown or stored.
  Type({u"Alpha-123"});
  Answer(DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Run(SetupPages::OnCreatePowerOnPassword, SecurityQuestionCreatePowerOnPassword));
  // This run meets Escape at its first prompt; the run before took a first entry and met Escape at
  // the confirmation.
  Answer(DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Run(SetupPages::OnCreatePowerOnPassword, SecurityQuestionCreatePowerOnPassword));
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Exists(u"PowerOnPW"));

  // A store that forbids changes: EFI_WRITE_PROTECTED before any dialog.
  mDialogs->ClearCalls();
  // One setting covers both runs below. EFI_ACCESS_DENIED from the store reaches the caller as
  // EFI_WRITE_PROTECTED.
  PasswordStoreDxeSetChangeAnswer(EFI_ACCESS_DENIED);
  EXPECT_STATUS(EFI_WRITE_PROTECTED, Run(SetupPages::OnCreatePowerOnPassword, SecurityQuestionCreatePowerOnPassword));
  // The change action gives the same refusal, although no power-on password exists at this point.
  EXPECT_STATUS(EFI_WRITE_PROTECTED, Run(SetupPages::OnChangePowerOnPassword, SecurityQuestionChangePowerOnPassword));
  PasswordStoreDxeSetChangeAnswer(EFI_ALREADY_STARTED);
  Type({u"Alpha-123", u"Alpha-123"});
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnCreatePowerOnPassword, SecurityQuestionCreatePowerOnPassword))
      << "EFI_ALREADY_STARTED allows the change";
  EXPECT_TRUE(Exists(u"PowerOnPW"));
  // The two cancelled and the two refused runs left no record, so the single creation is all there
  // is, with 2 for the power-on password.
  EXPECT_EQ((std::vector<std::pair<UINT8, UINT16>>{{2, 1}}), Notifications());
}

TEST_F(PasswordActionsTest, JumperErrorOnlyWhenTheRemovedJumperIsHonoured) {
  struct Case {
    uint8_t Answer;  // of the state query
    uint8_t Setting; // Clear Password Jumper: 1 "Honor", 0 "Ignore"
    bool Refused;
  };
  // All four combinations. Answer 1 reports the jumper as removed, and that matters only with the
  // setting at 1: {1, 1} is refused, while {1, 0} goes on to the check for an existing password.
  const Case Cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "answer " << int(C.Answer) << ", setting " << int(C.Setting));
    mDialogs->ClearCalls();
    mJumperRequests.clear();
    mJumperState = C.Answer;
    // The jumper setting is changed in the browser's held copy, and that is enough to change the
    // outcome. The password rules are different: the policy tests put the variable itself.
    mBrowser->Hold(gSetupVariableGuid, u"ZY_SecurityOptions", SecurityOptions(0, 0, 0, 0, 0, 1, C.Setting));
    StorePassword(u"AdminPW", u"Present-1"); // the flow stops right after the check
    const EFI_STATUS Status = Run(SetupPages::OnCreateAdminPassword, SecurityQuestionCreateAdminPassword);
    // One action sends exactly one request, the state query, and sends it even when the setting is
    // to ignore the jumper.
    EXPECT_EQ(std::vector<uint8_t>{PASSWORD_JUMPER_STATE_QUERY}, mJumperRequests);
    if (C.Refused) {
      EXPECT_STATUS(EFI_INVALID_PARAMETER, Status);
      EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Clear Password Jumper Error",
                                                           u"  Clear Password Jumper has been removed.",
                                                           u"     Replace jumper to set a password.", u""}}),
                Messages());
      EXPECT_EQ(std::vector<std::u16string>{u"Confirm"}, mDialogs->CallsOf(DialogEntry::ShowMessage)[0].ButtonLabels());
    } else {
      EXPECT_STATUS(EFI_ALREADY_STARTED, Status) << "past the check";
      EXPECT_TRUE(Messages().empty());
    }
    UINT8 Record[PASSWORD_RECORD_SIZE];
    UINT64 Present = 0;
    SetupPages::QueryStoredPassword(&Store(), u"AdminPW", Record, &Present);
    // Removes the password by the key from its record, so that StorePassword can create it again
    // in the next case. Both outcomes leave it in place, so this is needed after each case.
    Store().ClearPassword(SetupPages::PasswordRecordKey(Record));
  }
}

TEST_F(PasswordActionsTest, PolicyMessageListsTheRulesInOrder) {
  // The rules go into the variable, while the browser's copy still holds the open policy from
  // SetUp. The refusal below shows that the variable decides. These options ask for 8 characters,
  // a symbol and a number, and forbid spaces.
  Machine().Variables().Put(u"ZY_SecurityOptions", gSetupVariableGuid, kSettings, SecurityOptions(8, 1, 1, 0, 0, 0));
  Type({u"Qz7", u"Qz7"});
  // A broken policy ends the action with EFI_SECURITY_VIOLATION, unlike two different entries,
  // which show their message and return EFI_SUCCESS.
  EXPECT_STATUS(EFI_SECURITY_VIOLATION,
                Run(SetupPages::OnCreateAdminPassword, SecurityQuestionCreateAdminPassword));
  const std::vector<host::DialogCall> Policy = mDialogs->CallsOf(DialogEntry::ShowPasswordMessage);
  ASSERT_EQ(1u, Policy.size());
  EXPECT_EQ(u"Password Policies", Policy[0].Title.value_or(u""));
  // The box lists the rules in force, not just the broken ones. "Qz7" contains a number and no
  // space, yet both of those lines appear. The rules for upper and lower case are off and have no
  // line.
  EXPECT_EQ((std::vector<std::u16string>{u"Error : Doesn't meet the Password Policy requirements ",
                                         u"Please select another password that meets all of the following criteria ",
                                         u"Password Minimum Length  : 8 characters",
                                         u"At least one symbol required", u"At least one number required",
                                         u"Spaces are NOT allowed.                  "}),
            Policy[0].LineTexts());
  EXPECT_EQ(std::vector<std::u16string>{u"OK"}, Policy[0].ButtonLabels());
  EXPECT_FALSE(Exists(u"AdminPW"));
  EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode);
  EXPECT_TRUE(Notifications().empty());

  // What meets it is taken.
  Type({u"L0ng-enough", u"L0ng-enough"});
  // "L0ng-enough" has 11 characters, a symbol, a number and no space, so it meets each rule set
  // above.
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnCreateAdminPassword, SecurityQuestionCreateAdminPassword));
  EXPECT_TRUE(Verifies(u"AdminPW", u"L0ng-enough"));
}

// --- Change ------------------------------------------------------------------------------------------

TEST_F(PasswordActionsTest, ChangeFlowChecksTheOldPasswordAndTheNewPair) {
  struct Case {
    const char *What;
    std::vector<std::u16string_view> Typed; // old, new, confirmation
    EFI_STATUS Status;
    std::vector<std::u16string> Message;
    std::u16string_view Afterwards; // the password that verifies then ("" none)
    // The whole log up to the end of the case, not only what the case added: the last case expects
    // {1, 1} from the change before it and {1, 0} from its own removal.
    std::vector<std::pair<UINT8, UINT16>> Notified;
  };
  // The cases build on one another. The first three leave "Old-pass1" in place, the fourth
  // replaces it with "New-pass1", and the fifth has to type that one as the old password and then
  // removes it with two empty entries. A single empty entry counts as a mismatch here, whereas the
  // create action reports missing characters.
  const Case Cases[] = {
      {"a wrong old password", {u"Wrong-000"}, EFI_SUCCESS, {kChangeAdminTitle, u"Invalid Password"}, u"Old-pass1",
       {}},
      {"new entries that differ", {u"Old-pass1", u"New-pass1", u"New-pass2"}, EFI_SUCCESS,
       {kChangeAdminTitle, u"Passwords are not the same, Please try again"}, u"Old-pass1", {}},
      {"one empty new entry", {u"Old-pass1", u"New-pass1", u""}, EFI_SUCCESS,
       {kChangeAdminTitle, u"Passwords are not the same, Please try again"}, u"Old-pass1", {}},
      {"a new pair", {u"Old-pass1", u"New-pass1", u"New-pass1"}, EFI_SUCCESS, {}, u"New-pass1", {{1, 1}}},
      {"both new entries empty", {u"New-pass1", u"", u""}, EFI_SUCCESS, {}, u"", {{1, 1}, {1, 0}}},
  };
  StorePassword(u"AdminPW", u"Old-pass1");
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    mDialogs->ClearCalls();
    // The fourth and fifth case each have to set the code to 1 themselves; without the reset the
    // fifth would pass on the value left by the fourth.
    SetupPages::PendingSecurityOptionsCode = 0;
    for (std::u16string_view Text : C.Typed) {
      Type({Text});
    }
    EXPECT_STATUS(C.Status, Run(SetupPages::OnChangeAdminPassword, SecurityQuestionChangeAdminPassword));
    std::vector<std::u16string> Expected = {u"Please type in your old password"};
    // A wrong old password ends the action after one prompt. Any case with more than one text
    // reaches both prompts for the new password.
    if (C.Typed.size() > 1) {
      Expected.insert(Expected.end(), {u"Please type in your new password", u"Please re-enter your password to confirm"});
    }
    EXPECT_EQ(Expected, Prompts());
    EXPECT_EQ(C.Message.empty() ? std::vector<std::vector<std::u16string>>{}
                                : std::vector<std::vector<std::u16string>>{C.Message},
              Messages());
    EXPECT_EQ(!C.Afterwards.empty(), Exists(u"AdminPW"));
    if (!C.Afterwards.empty()) {
      EXPECT_TRUE(Verifies(u"AdminPW", std::u16string(C.Afterwards)));
    }
    // A removal leaves the same pending code as a change, 1.
    EXPECT_EQ(C.Message.empty() ? 1 : 0, SetupPages::PendingSecurityOptionsCode);
    EXPECT_EQ(C.Notified, Notifications());
  }
}

TEST_F(PasswordActionsTest, RemovalTheStoreRefusesIsNotReportedAsDone) {
  StorePassword(u"AdminPW", u"Old-pass1");
  // Set after StorePassword, which has to write this variable itself. From here on the store's
  // write fails, and with it the removal that two empty entries ask for.
  Machine().Variables().FailSetVariable(PASSWORD_STORE_VARIABLE_NAME, EFI_DEVICE_ERROR);
  Type({u"Old-pass1", u"", u""});
  // The store's error is passed on as it is, and nothing is left behind that would announce a
  // change: no pending code, no notification, and the old password still verifies.
  EXPECT_STATUS(EFI_DEVICE_ERROR, Run(SetupPages::OnChangeAdminPassword, SecurityQuestionChangeAdminPassword));
  Machine().Variables().ClearFailures();
  EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode);
  EXPECT_TRUE(Notifications().empty());
  EXPECT_TRUE(Verifies(u"AdminPW", u"Old-pass1"));
}

TEST_F(PasswordActionsTest, ChangeFlowShowsThePolicyAndStopsAtEscape) {
  StorePassword(u"PowerOnPW", u"Old-pass1");
  // Nothing but the space is wrong with the new password: "has space" has 9 characters against a
  // minimum of 4, and no kind of character is required.
  Machine().Variables().Put(u"ZY_SecurityOptions", gSetupVariableGuid, kSettings, SecurityOptions(4, 0, 0, 0, 0, 0));
  Type({u"Old-pass1", u"has space", u"has space"});
  EXPECT_STATUS(EFI_SECURITY_VIOLATION,
                Run(SetupPages::OnChangePowerOnPassword, SecurityQuestionChangePowerOnPassword));
  ASSERT_EQ(1u, mDialogs->CallsOf(DialogEntry::ShowPasswordMessage).size());
  EXPECT_EQ(u"Change POST Power-On Password", mDialogs->CallsOf(DialogEntry::PromptPassword)[0].Title.value_or(u""));
  EXPECT_TRUE(Verifies(u"PowerOnPW", u"Old-pass1"));

  // The old password is right this time, so Escape meets the first prompt for the new one.
  Type({u"Old-pass1"});
  Answer(DialogAnswer::Escape());
  EXPECT_STATUS(EFI_ABORTED, Run(SetupPages::OnChangePowerOnPassword, SecurityQuestionChangePowerOnPassword));
  EXPECT_TRUE(Verifies(u"PowerOnPW", u"Old-pass1"));
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(PasswordActionsTest, EnrolledLocalUserAuthorisesInsteadOfTheOldPassword) {
  // No other test here starts this driver, so elsewhere the change action asks for the old
  // password.
  ASSERT_STATUS(EFI_SUCCESS,
                LocalUserAuthorizationDxeEntry(Machine().NewImageHandle("LocalUserAuthorizationDxe"), ST));
  // The local user is enrolled by storing a password under this name. The prompt expected below
  // takes the place of the old administrator password, so "Old-pass1" is never typed.
  StorePassword(u"BeamLocalUser1", u"Local-us3r");
  StorePassword(u"AdminPW", u"Old-pass1");
  // The local user's prompt, then the new pair: no old password asked.
  Type({u"Local-us3r", u"New-pass1", u"New-pass1"});
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnChangeAdminPassword, SecurityQuestionChangeAdminPassword));
  EXPECT_EQ((std::vector<std::u16string>{u"Enter the local user's password", u"Please type in your new password",
                                         u"Please re-enter your password to confirm"}),
            Prompts());
  EXPECT_TRUE(Verifies(u"AdminPW", u"New-pass1"));

  // A refused local user ends the flow with the refusal, silently.
  mDialogs->ClearCalls();
  Type({u"Wrong-us3r"});
  // A wrong local user's password returns EFI_SECURITY_VIOLATION without a box. A wrong old
  // password, in contrast, returns EFI_SUCCESS and shows "Invalid Password".
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, Run(SetupPages::OnChangeAdminPassword, SecurityQuestionChangeAdminPassword));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Verifies(u"AdminPW", u"New-pass1"));
}

// --- The store ---------------------------------------------------------------------------------------

TEST_F(PasswordActionsTest, StoreKeepsSaltedHashesAndCountsFailedAttempts) {
  // The same text goes in under two names, so any difference between the two hashes has to come
  // from the salts.
  StorePassword(u"AdminPW", u"Same-pass1");
  StorePassword(u"PowerOnPW", u"Same-pass1");
  const std::optional<host::Variable> Stored =
      Machine().Variables().Find(PASSWORD_STORE_VARIABLE_NAME, gPasswordStoreVariableGuid);
  ASSERT_TRUE(Stored);
  EXPECT_EQ(PASSWORD_STORE_ATTRIBUTES, Stored->Attributes) << "not reachable from the OS";
  ASSERT_EQ(sizeof(PASSWORD_STORE_RECORD), Stored->Data.size());
  PASSWORD_STORE_RECORD Record;
  // The variable's data is a plain byte vector, so the record is copied out rather than read
  // through a cast pointer. The size check before it makes the copy complete and in bounds.
  std::memcpy(&Record, Stored->Data.data(), sizeof Record);
  EXPECT_NE(0, std::memcmp(Record.Entries[0].Salt, Record.Entries[1].Salt, PASSWORD_STORE_SALT_SIZE));
  EXPECT_NE(0, std::memcmp(Record.Entries[0].Hash, Record.Entries[1].Hash, PASSWORD_STORE_HASH_SIZE))
      << "the same password hashes differently under each salt";
  EXPECT_EQ(PASSWORD_STORE_ITERATIONS, Record.Entries[0].Iterations);

  // One text differs in its last character and one is the right password cut short by one, so a
  // comparison that stopped at the shorter length would be caught. Together they make the 2 failed
  // attempts read below.
  EXPECT_FALSE(Verifies(u"AdminPW", u"Same-pass2"));
  EXPECT_FALSE(Verifies(u"AdminPW", u"Same-pass"));
  UINT8 Query[PASSWORD_RECORD_SIZE];
  UINT64 Present = 0;
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::QueryStoredPassword(&Store(), u"AdminPW", Query, &Present));
  PASSWORD_STORE_QUERY_RECORD Seen;
  std::memcpy(&Seen, Query, sizeof Seen);
  EXPECT_EQ(2u, Seen.FailedAttempts);
  EXPECT_TRUE(Verifies(u"AdminPW", u"Same-pass1"));
  // Seen is a copy, so the record has to be queried again to see the count after the right
  // password.
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::QueryStoredPassword(&Store(), u"AdminPW", Query, &Present));
  std::memcpy(&Seen, Query, sizeof Seen);
  EXPECT_EQ(0u, Seen.FailedAttempts) << "a right password clears the count";
}

TEST_F(PasswordActionsTest, StorePolicyTable) {
  struct Case {
    std::u16string_view Password;
    // No options at all are handed over as a null pointer. The length limits still hold then: one
    // character is accepted, while an empty text and one of 33 characters are refused.
    Bytes Options;
    bool Accepted;
  };
  // After the length limits, each rule is switched on alone with one text that breaks it and one
  // that meets it. With a minimum of 4, "abc" fails and "abcd" passes.
  const Case Cases[] = {
      {u"a", {}, true},
      {u"", {}, false},
      {u"123456789012345678901234567890123", {}, false},
      {u"abc", SecurityOptions(4, 0, 0, 0, 0, 1), false},
      {u"abcd", SecurityOptions(4, 0, 0, 0, 0, 1), true},
      {u"abcd", SecurityOptions(0, 1, 0, 0, 0, 1), false},
      {u"ab-d", SecurityOptions(0, 1, 0, 0, 0, 1), true},
      {u"abcd", SecurityOptions(0, 0, 1, 0, 0, 1), false},
      {u"abc1", SecurityOptions(0, 0, 1, 0, 0, 1), true},
      {u"abcd", SecurityOptions(0, 0, 0, 1, 0, 1), false},
      {u"aBcd", SecurityOptions(0, 0, 0, 1, 0, 1), true},
      {u"ABCD", SecurityOptions(0, 0, 0, 0, 1, 1), false},
      {u"ABCd", SecurityOptions(0, 0, 0, 0, 1, 1), true},
      {u"ab cd", SecurityOptions(0, 0, 0, 0, 0, 0), false},
      {u"ab cd", SecurityOptions(0, 0, 0, 0, 0, 1), true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Password.begin(), C.Password.end()));
    const std::u16string Text(C.Password);
    // The length is given in characters here, so "abcd" counts as 4; VerifyPassword, in contrast,
    // takes bytes.
    EXPECT_STATUS(C.Accepted ? EFI_SUCCESS : EFI_SECURITY_VIOLATION,
                  PasswordStoreCheckPolicy(C.Options.empty() ? nullptr : C.Options.data(), Text.c_str(),
                                           Text.size()));
  }
}

// --- Security defaults behind the administrator's credentials ---------------------------------------

// A platform state that answers from a script (the last answer repeats).
struct ScriptedPlatformState {
  // Has to hold at least one answer before the first query, because Query falls back to the last
  // element.
  std::vector<BOOLEAN> Answers;
  size_t Next = 0;
  PLATFORM_STATE_QUERY_PROTOCOL Protocol{Query};
  // The protocol's function gets no argument that names its instance, so it finds the script
  // through the current machine. The test has to emplace the object there before anything queries
  // the state.
  static BOOLEAN EFIAPI Query() {
    ScriptedPlatformState &Self = host::Machine::Current().Get<ScriptedPlatformState>();
    // With the answers {1, 0} the first call gives 1, the second 0, and any later call 0 again.
    const BOOLEAN Answer = Self.Answers[Self.Next < Self.Answers.size() ? Self.Next : Self.Answers.size() - 1];
    Self.Next++;
    return Answer;
  }
};

// Adds what a restore touches: the keeper of the defaults, whose log shows each request, and the
// audio alerts, whose log shows the sounds. The prompts and password helpers come from the base
// fixture.
class SecurityDefaultsTest : public PasswordActionsTest {
protected:
  void SetUp() override {
    PasswordActionsTest::SetUp();
    StartSetupDefaults();
    ASSERT_STATUS(EFI_SUCCESS, AudioAlertDxeEntry(Machine().NewImageHandle("AudioAlertDxe"), ST));
    // Byte 0 switches the alerts on; the test without sounds replaces it with 0.
    Machine().Variables().Put(u"ZY_AudioAlert", gSetupVariableGuid, kSettings, {1, 1});
  }
  // The restore as the user selects it: whether the machine restarted.
  bool Restore(EFI_QUESTION_ID Id = SecurityQuestionRestoreSecurityDefaultsYes) {
    // A restore that goes through ends in a reset, which does not return to the action. The status
    // is therefore checked only for a run that ends without one, and EFI_SUCCESS is expected there
    // even after a wrong password or Escape.
    std::optional<host::ResetRecord> Reset = Machine().RunUntilReset([&] {
      EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnRestoreSecurityDefaults, Id));
    });
    if (Reset) {
      EXPECT_EQ(EfiResetCold, Reset->Type);
    }
    return Reset.has_value();
  }
  // The restore requests the defaults keeper saw: whether each carried a password.
  std::vector<bool> Restores() {
    std::vector<bool> Seen;
    for (const STAND_IN_CALL_RECORD &Record : CallLog(SETUP_DEFAULTS_LOG_NAME)) {
      // The log may hold other calls to the keeper, so only restore requests are taken. The flag
      // tells whether data came with the request: false for a restore without a password.
      if (Record.Function == SetupDefaultsRestoreSecurity) {
        Seen.push_back((Record.Flags & SETUP_DEFAULTS_LOG_DATA_GIVEN) != 0);
      }
    }
    return Seen;
  }
  // The logged function numbers in order: 1 for the failure sound and 2 for the success sound.
  std::vector<UINT8> Sounds() { return LoggedFunctions(AUDIO_ALERT_LOG_NAME); }
  const std::vector<std::vector<std::u16string>> kInvalidCredentials = {
      {u"BIOS Administrator Credentials", u"Invalid Credentials"}};
};

TEST_F(SecurityDefaultsTest, RestoreRunsWithoutPromptDuringASystemManagementCommandOrWithoutAPassword) {
  struct Case {
    const char *What;
    bool AdminPassword;
    std::optional<uint8_t> SmcInProgress;
  };
  // The password, once stored, stays for the cases after.
  const Case Cases[] = {
      {"no administrator password", false, std::nullopt},
      {"no administrator password, SmcInProgress 0", false, 0},
      {"a system management command in progress", true, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Machine().Variables().Erase(u"SmcInProgress", gSetupVariableGuid);
    // The log is erased for each case so that exactly one request is expected after it; the
    // records of the cases before would otherwise add up.
    Machine().Variables().Erase(SETUP_DEFAULTS_LOG_NAME, gStandInCallLogGuid);
    if (C.SmcInProgress) {
      Machine().Variables().Put(u"SmcInProgress", gSetupVariableGuid, kVolatile, {*C.SmcInProgress});
    }
    // Stored when first needed and then kept, so a case added later with a password does not try
    // to create it twice.
    if (C.AdminPassword && !Exists(u"AdminPW")) {
      StorePassword(u"AdminPW", u"Adm1n-pass");
    }
    mDialogs->ClearCalls();
    EXPECT_TRUE(Restore());
    EXPECT_TRUE(mDialogs->Calls().empty()) << "no prompt, no message";
    EXPECT_EQ(std::vector<bool>{false}, Restores()) << "a null data pointer";
    EXPECT_TRUE(Sounds().empty());
  }
}

TEST_F(SecurityDefaultsTest, RestoreTakesTheRightAdministratorPasswordOnly) {
  StorePassword(u"AdminPW", u"Adm1n-pass");
  // A wrong one: the failure sound and the message, no restore, no restart.
  Type({u"Adm1n-wrong"});
  // Runs the action with the other question id; Restore otherwise passes the one ending in Yes.
  // Both lead to the same check of the password.
  EXPECT_FALSE(Restore(SecurityQuestionRestoreSecurityDefaults));
  EXPECT_EQ(kInvalidCredentials, Messages());
  EXPECT_EQ(std::vector<UINT8>{1}, Sounds());
  EXPECT_TRUE(Restores().empty());
  const std::vector<host::DialogCall> Prompt = mDialogs->CallsOf(DialogEntry::PromptPassword);
  ASSERT_EQ(1u, Prompt.size());
  EXPECT_EQ(kAdminTitle, Prompt[0].Title.value_or(u""));
  EXPECT_EQ(std::vector<std::u16string>{u"Enter BIOS Administrator Password"}, Prompt[0].LineTexts());

  // Escape: nothing restored, nothing shown, no sound.
  mDialogs->ClearCalls();
  Answer(DialogAnswer::Escape());
  EXPECT_FALSE(Restore());
  EXPECT_TRUE(Messages().empty());
  // Still the one failure sound from before: the log is not cleared here, and Escape adds nothing
  // to it.
  EXPECT_EQ(std::vector<UINT8>{1}, Sounds());

  // The right one: the success sound, the restore with the password, the restart.
  mDialogs->ClearCalls();
  Type({u"Adm1n-pass"});
  EXPECT_TRUE(Restore());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ((std::vector<UINT8>{1, 2}), Sounds());
  EXPECT_EQ(std::vector<bool>{true}, Restores());
}

TEST_F(SecurityDefaultsTest, NoSoundWithAudioAlertsOffAndNoRestoreWithoutTheServices) {
  Machine().Variables().Put(u"ZY_AudioAlert", gSetupVariableGuid, kSettings, {0, 1});
  StorePassword(u"AdminPW", u"Adm1n-pass");
  Type({u"Adm1n-wrong"});
  EXPECT_FALSE(Restore());
  Type({u"Adm1n-pass"});
  EXPECT_TRUE(Restore());
  // Covers both runs above, the refused and the successful one. Switching the alerts off changes
  // the sounds and not the outcome.
  EXPECT_TRUE(Sounds().empty());

  // Without the password dialog the credential cannot be checked.
  mDialogs->ClearCalls();
  VOID *Dialog = nullptr;
  EFI_HANDLE Handle = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &Dialog));
  UINTN Size = sizeof Handle;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->LocateHandle(ByProtocol, &gSetupPasswordDialogProtocolGuid, nullptr, &Size, &Handle));
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Handle, &gSetupPasswordDialogProtocolGuid, Dialog));
  // A missing dialog is treated like a wrong password: the same message, no request to the keeper
  // and no restart.
  EXPECT_FALSE(Restore());
  EXPECT_EQ(kInvalidCredentials, Messages());
  EXPECT_EQ(std::vector<bool>{true}, Restores()) << "only the earlier one";
}

TEST_F(SecurityDefaultsTest, RefreshReloadsTheBrowserCopyOnlyWhenTheStateGoesFromOneToZero) {
  // Stored and Form differ in several bytes, the minimum (8 against 0) among them, so the held
  // data shows at once which of the two the browser has.
  const Bytes Stored = SecurityOptions(8, 1, 0, 0, 0, 0, 1);
  const Bytes Form = SecurityOptions(0, 0, 0, 0, 0, 1);
  Machine().Variables().Put(u"ZY_SecurityOptions", gSetupVariableGuid, kSettings, Stored);
  ScriptedPlatformState &State = Machine().Emplace<ScriptedPlatformState>();
  Machine().InstallProtocol(gPlatformStateQueryProtocolGuid, &State.Protocol);
  struct Case {
    BOOLEAN Before, After;
    bool Reloaded;
  };
  for (const Case &C : {Case{1, 0, true}, Case{0, 1, false}, Case{1, 1, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << int(C.Before) << " -> " << int(C.After));
    // Puts the form's values back, as a reload in the case before would have left the stored ones
    // in place.
    mBrowser->Hold(gSetupVariableGuid, u"ZY_SecurityOptions", Form);
    // The first query in this case answers with Before and the second with After. Next has to
    // return to 0, because it keeps counting from case to case.
    State.Answers = {C.Before, C.After};
    State.Next = 0;
    SetupPages::RefreshSecurityOptions(3);
    EXPECT_EQ(C.Reloaded ? Stored : Form, *mBrowser->Held(gSetupVariableGuid, u"ZY_SecurityOptions"));
  }
  std::vector<UINT8> Codes;
  for (const STAND_IN_CALL_RECORD &Record : CallLog(PASSWORD_STORE_LOG_NAME)) {
    // Keeps the records of function 15 and collects their argument, which is the code given to
    // RefreshSecurityOptions. The four cases give four times 3, also the three that reload
    // nothing.
    if (Record.Function == 15) {
      Codes.push_back(Record.Argument);
    }
  }
  EXPECT_EQ((std::vector<UINT8>{3, 3, 3, 3}), Codes) << "the code reaches the store every time";
}

} // namespace
} // namespace setuptest
