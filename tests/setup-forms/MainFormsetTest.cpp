// The Main formset: its pages in order, the questions other firmware answers,
// the hidden state questions, the System Information lines that carry the
// item strings, and the conditions that show, hide and gray them.
#include "SetupForms.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

using namespace setupforms;
using hii::StatementKind;

const hii::FormSet &MainSet() { return Get(Formset::Main); }

std::string English(EFI_STRING_ID Id) { return Utf8(EnglishText(Id)); }

// The hidden state questions this formset's conditions test.
constexpr EFI_QUESTION_ID HPrimaryBattery = 0x0022;   // PlatformSupport[0]
constexpr EFI_QUESTION_ID HSecondaryBattery = 0x0023; // PlatformSupport[1]
constexpr EFI_QUESTION_ID HMeFirmware = 0x0024;       // PlatformSupport[7]
constexpr EFI_QUESTION_ID HEmbeddedController = 0x0025; // PlatformSupport[16]
constexpr EFI_QUESTION_ID HMacAddress2 = 0x0026;      // PlatformSupport[26]
constexpr EFI_QUESTION_ID HPanel = 0x0027;            // PlatformSupport[37]
constexpr EFI_QUESTION_ID HMacAddress1 = 0x0028;      // PlatformSupport[30]
constexpr EFI_QUESTION_ID HWriteAccess = 0x0029;      // SetupMiscMemFlags[0]
constexpr EFI_QUESTION_ID HAssetTwoLines = 0x002A;    // SetupMemFlags[0]
constexpr EFI_QUESTION_ID HFeatureByteLines = 0x002B; // SetupMemFlags[1]
constexpr EFI_QUESTION_ID HDetailedView = 0x002C;     // SetupMemFlags[2]
constexpr EFI_QUESTION_ID HLongProductName = 0x002D;  // SetupMemFlags[4]
constexpr EFI_QUESTION_ID HMachineDataAllowed = 0x002E; // SecurityMemFlags[7]
constexpr EFI_QUESTION_ID HMudLocked = 0x002F;        // MudAndSysIdsDisplay[0]
constexpr EFI_QUESTION_ID HSysIdsLocked = 0x0030;     // MudAndSysIdsDisplay[1]
constexpr EFI_QUESTION_ID HRestoreLocked = 0x0031;    // RestoreApplyDisplay[0]
constexpr EFI_QUESTION_ID HSaveCustomLocked = 0x0032; // RestoreApplyDisplay[1]
constexpr EFI_QUESTION_ID HApplyCustomLocked = 0x0033; // RestoreApplyDisplay[2]
constexpr EFI_QUESTION_ID HApplyFactoryLocked = 0x0034; // RestoreApplyDisplay[3]
constexpr EFI_QUESTION_ID HProcessor1 = 0x0035;       // ZyCpuFlags[0]
constexpr EFI_QUESTION_ID HProcessor2 = 0x0036;       // ZyCpuFlags[1]
constexpr EFI_QUESTION_ID HArray1Devices = 0x0037;    // ZyCpuFlags[2..3]
constexpr EFI_QUESTION_ID HArray2DevicesLow = 0x0038; // ZyCpuFlags[4]
constexpr EFI_QUESTION_ID HArray2DevicesHigh = 0x0039; // ZyCpuFlags[5]
constexpr EFI_QUESTION_ID HTypeCControllers = 0x003A; // ZY_UsbTypeCCount[0]

// The statements of a form that a user can ever see (the hidden state
// questions left out).
std::vector<const hii::Statement *> PageOf(EFI_FORM_ID Form) {
  std::vector<const hii::Statement *> Page;
  for (const hii::Statement *S : StatementsOf(MainSet(), Form)) {
    if (!IsHiddenState(*S)) {
      Page.push_back(S);
    }
  }
  return Page;
}

const hii::Statement &Question(EFI_QUESTION_ID Id) {
  const hii::Statement *S = MainSet().FindQuestion(Id);
  if (!S) {
    ADD_FAILURE() << "no question " << Id;
    std::abort();
  }
  return *S;
}

// "prompt = value" of every text line of a form shown with the given values
// (value as its string ID, prompt as English text).
std::vector<std::string> ShownLines(EFI_FORM_ID Form, const Values &Given) {
  std::vector<std::string> Lines;
  for (const hii::Statement *S : PageOf(Form)) {
    if (S->Kind == StatementKind::Text && Visible(MainSet(), *S, Given)) {
      Lines.push_back(English(S->Prompt) + " = " + std::to_string(S->TextTwo));
    }
  }
  return Lines;
}

size_t CountShown(EFI_FORM_ID Form, const Values &Given, const std::string &Line) {
  std::vector<std::string> Lines = ShownLines(Form, Given);
  return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
}

TEST(MainFormset, SixteenFormsInOrderWithTheirTitles) {
  const struct {
    EFI_FORM_ID Id;
    const char *Title;
  } Forms[] = {
      {0x0001, "Main"},
      {0x0002, "System Information"},
      {0x0003, "ADVANCED SYSTEM INFORMATION"},
      {0x000B, "Save Custom Defaults"},
      {0x0006, "Apply Custom Defaults and Exit"},
      {0x0005, "Apply Factory Defaults and Exit"},
      {0x0004, "Ignore Changes and Exit"},
      {0x000A, "Update System BIOS"},
      {0x8011, "BIOS Update Preferences"},
      {0x8013, "Network Configuration Settings"},
      {0x0007, "Set Machine Unique Data"},
      {0x0008, "System IDs"},
      {0x0009, "Replicated Setup"},
      {0x000C, "Change Date And Time"},
      {0x000D, "BIOS Event Log"},
      {0x000E, "View BIOS Event Log"},
  };
  const hii::FormSet &Set = MainSet();
  ASSERT_EQ(std::size(Forms), Set.Forms.size());
  for (size_t Index = 0; Index < std::size(Forms); Index++) {
    EXPECT_EQ(Forms[Index].Id, Set.Forms[Index].Id) << "form " << Index;
    EXPECT_EQ(Forms[Index].Title, English(Set.Forms[Index].Title)) << "form " << Index;
    EXPECT_TRUE(Set.Forms[Index].Conditions.empty());
  }
  EXPECT_EQ(812, Set.Forms[0].Title);
}

TEST(MainFormset, StatementCountsOfEveryPage) {
  //                texts subt. checkb. one-ofs actions refs numerics labels dates times
  const std::pair<EFI_FORM_ID, Contents> Pages[] = {
      {0x0001, {0, 0, 0, 0, 2, 11, 0, 0, 0, 0}},
      {0x0002, {19, 9, 0, 0, 0, 1, 0, 0, 0, 0}},
      {0x0003, {68, 19, 0, 0, 0, 1, 0, 2, 0, 0}},
      {0x000B, {0, 0, 0, 0, 0, 2, 0, 0, 0, 0}},
      {0x0006, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {0x0005, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {0x0004, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {0x000A, {4, 0, 2, 1, 4, 2, 0, 0, 0, 0}},
      {0x8011, {0, 0, 1, 3, 1, 0, 0, 0, 0, 0}},
      {0x8013, {0, 0, 2, 2, 6, 0, 1, 0, 0, 0}},
      {0x0007, {0, 0, 0, 0, 7, 0, 0, 0, 0, 0}},
      {0x0008, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
      {0x0009, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
      {0x000C, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {0x000D, {0, 0, 1, 0, 1, 1, 0, 0, 0, 0}},
      {0x000E, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
  };
  for (const auto &[Form, Expected] : Pages) {
    EXPECT_EQ(Expected, ContentsOf(MainSet(), Form)) << "form " << std::hex << Form;
  }
}

TEST(MainFormset, ReferencesLeadToTheirPages) {
  // The top page: its references in order, each titled as the page it opens.
  std::vector<EFI_FORM_ID> Targets;
  for (const hii::Statement *S : PageOf(0x0001)) {
    if (S->Kind == StatementKind::Ref) {
      Targets.push_back(S->RefFormId);
      EXPECT_EQ(MainSet().FindForm(S->RefFormId)->Title, S->Prompt);
      EXPECT_EQ(0, S->QuestionFlags);
    }
  }
  EXPECT_THAT(Targets, ::testing::ElementsAre(0x0002, 0x000D, 0x000A, 0x000C, 0x0007, 0x0008, 0x0009, 0x000B,
                                              0x0006, 0x0005, 0x0004));

  // Every other reference: its page, target, prompt and flags.
  const struct {
    EFI_FORM_ID Form;
    EFI_FORM_ID Target;
    const char *Prompt;
    UINT8 Flags;
  } Others[] = {
      {0x0002, 0x0003, "Show Advanced System Information", 0},
      {0x0003, 0x0002, "Show Basic System Information", 0},
      {0x000B, 0x0001, "Yes", EFI_IFR_FLAG_CALLBACK},
      {0x000B, 0x0001, "No", 0},
      {0x0006, 0x0001, "No", 0},
      {0x0005, 0x0001, "No", 0},
      {0x0004, 0x0001, "No", 0},
      {0x000A, 0x8011, "BIOS Update Preferences", 0},
      {0x000A, 0x8013, "Network Configuration Settings", 0},
      {0x000D, 0x000E, "View BIOS Event Log", 0},
  };
  std::multiset<std::tuple<EFI_FORM_ID, EFI_FORM_ID, std::string, UINT8>> Expected, Found;
  for (const auto &Row : Others) {
    Expected.insert({Row.Form, Row.Target, Row.Prompt, Row.Flags});
  }
  for (const hii::Statement &S : MainSet().Statements) {
    if (S.Kind == StatementKind::Ref && S.FormId != 0x0001) {
      EXPECT_EQ(1, S.RefVariant);
      Found.insert({S.FormId, S.RefFormId, English(S.Prompt), S.QuestionFlags});
    }
  }
  EXPECT_EQ(Expected, Found);
  EXPECT_EQ(0x1003, StatementsOf(MainSet(), 0x000B)[0]->QuestionId);

  // "Yes" comes first on each confirmation page.
  for (EFI_FORM_ID Form : {0x000B, 0x0006, 0x0005, 0x0004}) {
    std::vector<const hii::Statement *> Page = PageOf(Form);
    ASSERT_EQ(2u, Page.size());
    EXPECT_EQ("Yes", English(Page[0]->Prompt));
    EXPECT_EQ("No", English(Page[1]->Prompt));
  }
}

// Every question that raises the browser's callback, with where it stands and
// what it stores.
struct InteractiveRow {
  EFI_QUESTION_ID Id;
  EFI_FORM_ID Form;
  StatementKind Kind;
  const char *Prompt;
  EFI_VARSTORE_ID VarStore; // 0: no storage
  UINT16 Offset;
};

const InteractiveRow Interactive[] = {
    {0x1001, 0x0001, StatementKind::Action, "System Diagnostics", 0, 0},
    {0x1007, 0x0001, StatementKind::Action, "Save Changes and Exit", 0, 0},
    {0x1003, 0x000B, StatementKind::Ref, "Yes", 0, 0},
    {0x1004, 0x0006, StatementKind::Action, "Yes", 0, 0},
    {0x1005, 0x0005, StatementKind::Action, "Yes", 0, 0},
    {0x1006, 0x0004, StatementKind::Action, "Yes", 0, 0},
    {0x1002, 0x000A, StatementKind::Action, "Update System and Supported Device Firmware Using Local Media", 0, 0},
    {0x7002, 0x000A, StatementKind::Action, "Check the Support Site for BIOS Updates", 0, 0},
    {0x7006, 0x000A, StatementKind::Action, "Check the Network for BIOS Updates", 0, 0},
    {0x3017, 0x000A, StatementKind::Action, "Minimum BIOS version", 0, 0},
    {0x7003, 0x8011, StatementKind::Action, "Edit Custom URL", 0, 0},
    {0x7100, 0x8013, StatementKind::Action, "Edit Proxy Server", 0, 0},
    {0x7005, 0x8013, StatementKind::Action, "Test Network Connection", 0, 0},
    {0x7106, 0x8013, StatementKind::OneOf, "IPv4 Configuration", 0x7104, 0},
    {0x7103, 0x8013, StatementKind::Action, "IPv4 Address", 0, 0},
    {0x7104, 0x8013, StatementKind::Action, "IPv4 Subnet Mask", 0, 0},
    {0x7105, 0x8013, StatementKind::Action, "IPv4 Gateway", 0, 0},
    {0x7101, 0x8013, StatementKind::Action, "DNS Addresses", 0, 0},
    {0x1008, 0x0007, StatementKind::Action, "Feature Byte", 0, 0},
    {0x1009, 0x0007, StatementKind::Action, "Build ID", 0, 0},
    {0x100A, 0x0007, StatementKind::Action, "Serial Number", 0, 0},
    {0x100B, 0x0007, StatementKind::Action, "SKU Number", 0, 0},
    {0x100C, 0x0007, StatementKind::Action, "Product Family", 0, 0},
    {0x100D, 0x0007, StatementKind::Action, "System Board CT Number", 0, 0},
    {0x100E, 0x0007, StatementKind::Action, "Product Name", 0, 0},
    {0x2000, 0x0008, StatementKind::Action, "Asset Tracking Number", 0, 0},
    {0x2005, 0x0008, StatementKind::Action, "Ownership Tag", 0, 0},
    {0x100F, 0x0009, StatementKind::Action, "Backup current settings to USB device", 0, 0},
    {0x1010, 0x0009, StatementKind::Action, "Restore current settings from USB device", 0, 0},
    {0x3108, 0x000D, StatementKind::Action, "Export to USB Key", 0, 0},
    {0x0021, 0x000D, StatementKind::Checkbox, "Clear BIOS Event Log on Next Boot", 0x0037, 0},
};

TEST(MainFormset, InteractiveQuestionsCarryOnlyTheCallbackFlag) {
  std::set<EFI_QUESTION_ID> Listed;
  for (const InteractiveRow &Row : Interactive) {
    SCOPED_TRACE(::testing::Message() << "question " << Row.Id);
    Listed.insert(Row.Id);
    const hii::Statement &S = Question(Row.Id);
    EXPECT_EQ(Row.Form, S.FormId);
    EXPECT_EQ(Row.Kind, S.Kind);
    EXPECT_EQ(Row.Prompt, English(S.Prompt));
    EXPECT_EQ(EFI_IFR_FLAG_CALLBACK, S.QuestionFlags);
    EXPECT_EQ(Row.VarStore, S.VarStoreId);
    EXPECT_EQ(Row.VarStore ? Row.Offset : 0xFFFF, S.VarOffset);
    EXPECT_NE(0, S.Help);
    EXPECT_NE("", English(S.Help));
  }
  // The machine-unique data editors are titled by the strings their dialogs
  // show.
  EXPECT_EQ(925, Question(0x1008).Prompt);
  EXPECT_EQ(816, Question(0x1009).Prompt);
  EXPECT_EQ(874, Question(0x100A).Prompt);
  EXPECT_EQ(824, Question(0x100B).Prompt);
  EXPECT_EQ(971, Question(0x100C).Prompt);
  EXPECT_EQ(822, Question(0x100D).Prompt);
  EXPECT_EQ(865, Question(0x100E).Prompt);
  EXPECT_EQ(969, Question(0x2000).Prompt);
  EXPECT_EQ(970, Question(0x2005).Prompt);
  // No other question raises the callback.
  std::set<EFI_QUESTION_ID> Flagged;
  for (const hii::Statement &S : MainSet().Statements) {
    if (S.IsQuestion && (S.QuestionFlags & EFI_IFR_FLAG_CALLBACK)) {
      Flagged.insert(S.QuestionId);
    }
  }
  EXPECT_EQ(Listed, Flagged);
}

TEST(MainFormset, SettingsBindToTheirVariablesWithTheirDefaults) {
  // The stored settings (checkboxes, one-ofs, the numeric): each in byte 0 of
  // its own variable, with its help text.
  std::map<std::string, EFI_VARSTORE_ID> Bound;
  size_t DefaultOptions = 0, DefaultCheckboxes = 0;
  for (const hii::Statement &S : MainSet().Statements) {
    if (IsHiddenState(S) || !S.IsQuestion || S.VarStoreId == 0) {
      continue;
    }
    SCOPED_TRACE(English(S.Prompt));
    EXPECT_EQ(0, S.VarOffset);
    EXPECT_NE("", English(S.Help));
    Bound[English(S.Prompt)] = S.VarStoreId;
    if (S.Kind == StatementKind::OneOf) {
      size_t Flagged = 0;
      for (const hii::Option &O : S.Options) {
        EXPECT_EQ(0, O.Flags & EFI_IFR_OPTION_DEFAULT_MFG);
        Flagged += (O.Flags & EFI_IFR_OPTION_DEFAULT) != 0;
        EXPECT_NE("", English(O.Text));
      }
      EXPECT_EQ(1u, Flagged) << "one default option";
      DefaultOptions += Flagged;
    }
    if (S.Kind == StatementKind::Checkbox) {
      EXPECT_EQ(0, S.Flags & EFI_IFR_CHECKBOX_DEFAULT_MFG);
      DefaultCheckboxes += (S.Flags & EFI_IFR_CHECKBOX_DEFAULT) != 0;
    }
  }
  const std::map<std::string, EFI_VARSTORE_ID> Expected = {
      {"Native OS Firmware Update Service", 0x0041},
      {"BIOS Rollback Policy", 0x0025},
      {"Allow BIOS Updates Using a Network", 0x7000},
      {"Check for Update on Next Reboot", 0x7001},
      {"BIOS Source", 0x7002},
      {"Automatic BIOS Update Setting", 0x7005},
      {"BIOS Update Frequency", 0x7004},
      {"Use Proxy Server", 0x7100},
      {"IPv4 Configuration", 0x7104},
      {"DNS Configuration", 0x7103},
      {"Force HTTP no-cache", 0x7102},
      {"Data transfer timeout", 0x7101},
      {"Clear BIOS Event Log on Next Boot", 0x0037},
  };
  EXPECT_EQ(Expected, Bound);
  EXPECT_EQ(6u, DefaultOptions);
  EXPECT_EQ(2u, DefaultCheckboxes);
  // The event log is never cleared by default.
  EXPECT_EQ(0, Question(0x0021).Flags & EFI_IFR_CHECKBOX_DEFAULT);

  // Explicit defaults: only the timeout, the date and the time.
  std::vector<const hii::Statement *> WithDefaultOps;
  for (const hii::Statement &S : MainSet().Statements) {
    for (const hii::Default &D : S.Defaults) {
      if (D.Source == hii::DefaultSource::DefaultOp) {
        WithDefaultOps.push_back(&S);
        EXPECT_EQ(EFI_HII_DEFAULT_CLASS_STANDARD, D.DefaultId);
        break;
      }
    }
  }
  ASSERT_EQ(3u, WithDefaultOps.size());
  const hii::Statement &Timeout = *WithDefaultOps[0];
  EXPECT_EQ(StatementKind::Numeric, Timeout.Kind);
  EXPECT_EQ("Data transfer timeout", English(Timeout.Prompt));
  EXPECT_EQ(2u, Timeout.Width);
  EXPECT_EQ(1u, Timeout.Minimum);
  EXPECT_EQ(65535u, Timeout.Maximum);
  EXPECT_EQ(30u, Timeout.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Number);

  // The clock page keeps no variable: both questions are the real-time
  // clock's.
  const hii::Statement &Date = *WithDefaultOps[1];
  const hii::Statement &Time = *WithDefaultOps[2];
  EXPECT_EQ(StatementKind::Date, Date.Kind);
  EXPECT_EQ(StatementKind::Time, Time.Kind);
  for (const hii::Statement *S : {&Date, &Time}) {
    EXPECT_EQ(0x000C, S->FormId);
    EXPECT_EQ(0, S->VarStoreId);
    EXPECT_EQ(QF_DATE_STORAGE_TIME, S->Flags & EFI_QF_DATE_STORAGE);
  }
  EXPECT_THAT(Date.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Bytes, ::testing::ElementsAre(0xDF, 0x07, 1, 1));
  EXPECT_THAT(Time.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Bytes, ::testing::ElementsAre(12, 30, 0));
}

TEST(MainFormset, LabelsWhereOtherDriversInsertContent) {
  std::map<EFI_FORM_ID, std::vector<UINT16>> Labels;
  for (const hii::Statement &S : MainSet().Statements) {
    if (S.Kind == StatementKind::Label) {
      Labels[S.FormId].push_back(S.LabelNumber);
    }
  }
  EXPECT_EQ((std::map<EFI_FORM_ID, std::vector<UINT16>>{{0x0003, {0x000F, 0xFFFF}}, {0x000E, {0x000E, 0xFFFF}}}),
            Labels);
  // On the advanced page the inserted lines come after the built-in ones and
  // before the way back.
  std::vector<const hii::Statement *> Page = PageOf(0x0003);
  ASSERT_GE(Page.size(), 3u);
  EXPECT_EQ(StatementKind::Label, Page[Page.size() - 3]->Kind);
  EXPECT_EQ(StatementKind::Ref, Page.back()->Kind);
  // The event log page holds nothing but its label pair before the hidden
  // questions.
  std::vector<const hii::Statement *> Log = StatementsOf(MainSet(), 0x000E);
  ASSERT_GE(Log.size(), 2u);
  EXPECT_EQ(0x000E, Log[0]->LabelNumber);
  EXPECT_EQ(0xFFFF, Log[1]->LabelNumber);
}

TEST(MainFormset, HiddenStateQuestionsCloseTheLastForm) {
  const struct {
    EFI_QUESTION_ID Id;
    EFI_VARSTORE_ID VarStore;
    UINT16 Offset;
    UINT32 Width;
  } Hidden[] = {
      {HPrimaryBattery, 0x000A, 0, 1},      {HSecondaryBattery, 0x000A, 1, 1}, {HMeFirmware, 0x000A, 7, 1},
      {HEmbeddedController, 0x000A, 16, 1}, {HMacAddress2, 0x000A, 26, 1},     {HPanel, 0x000A, 37, 1},
      {HMacAddress1, 0x000A, 30, 1},        {HWriteAccess, 0x000E, 0, 1},      {HAssetTwoLines, 0x001A, 0, 1},
      {HFeatureByteLines, 0x001A, 1, 1},    {HDetailedView, 0x001A, 2, 1},     {HLongProductName, 0x001A, 4, 1},
      {HMachineDataAllowed, 0x0018, 7, 1},  {HMudLocked, 0x002F, 0, 1},        {HSysIdsLocked, 0x002F, 1, 1},
      {HRestoreLocked, 0x002E, 0, 1},       {HSaveCustomLocked, 0x002E, 1, 1}, {HApplyCustomLocked, 0x002E, 2, 1},
      {HApplyFactoryLocked, 0x002E, 3, 1},  {HProcessor1, 0x000D, 0, 1},       {HProcessor2, 0x000D, 1, 1},
      {HArray1Devices, 0x000D, 2, 2},       {HArray2DevicesLow, 0x000D, 4, 1}, {HArray2DevicesHigh, 0x000D, 5, 1},
      {HTypeCControllers, 0x002C, 0, 1},
  };
  const hii::FormSet &Set = MainSet();
  const std::vector<const hii::Statement *> Found = HiddenStateOf(Set);
  ASSERT_EQ(25u, Found.size());
  // They are the last statements of the last form, in one scope.
  std::vector<const hii::Statement *> Last = StatementsOf(Set, Set.Forms.back().Id);
  ASSERT_GE(Last.size(), 25u);
  EXPECT_TRUE(std::equal(Found.begin(), Found.end(), Last.end() - 25));
  std::set<size_t> Scopes;
  std::set<std::pair<EFI_VARSTORE_ID, UINT16>> HiddenBytes;
  for (size_t Index = 0; Index < 25; Index++) {
    const hii::Statement &S = *Found[Index];
    SCOPED_TRACE(::testing::Message() << "hidden " << Index);
    EXPECT_EQ(0x0022 + Index, S.QuestionId);
    EXPECT_EQ(Hidden[Index].Id, S.QuestionId);
    EXPECT_EQ(StatementKind::Numeric, S.Kind);
    EXPECT_EQ(Hidden[Index].VarStore, S.VarStoreId);
    EXPECT_EQ(Hidden[Index].Offset, S.VarOffset);
    EXPECT_EQ(Hidden[Index].Width, S.Width);
    EXPECT_EQ(0, S.Prompt);
    EXPECT_EQ(0, S.Help);
    EXPECT_EQ(0, S.QuestionFlags);
    EXPECT_EQ(0u, S.Minimum);
    EXPECT_EQ(S.Width == 2 ? 0xFFFFu : 0xFFu, S.Maximum);
    EXPECT_EQ(0u, S.Step);
    EXPECT_EQ(EFI_IFR_DISPLAY_UINT_DEC, S.Flags & EFI_IFR_DISPLAY);
    EXPECT_TRUE(S.Defaults.empty());
    ASSERT_EQ(1u, S.Conditions.size());
    Scopes.insert(S.Conditions[0].Offset);
    for (UINT32 Byte = 0; Byte < S.Width; Byte++) {
      HiddenBytes.insert({S.VarStoreId, static_cast<UINT16>(S.VarOffset + Byte)});
    }
  }
  EXPECT_EQ(1u, Scopes.size());

  // Each of them is tested by some condition, and no visible question edits
  // a byte they mirror.
  std::set<EFI_QUESTION_ID> Tested;
  for (const hii::Statement &S : Set.Statements) {
    for (const hii::Condition &C : S.Conditions) {
      CollectQuestions(C.Expr, Tested);
    }
    if (!IsHiddenState(S) && S.VarStoreId != 0) {
      for (UINT32 Byte = 0; Byte < S.Width; Byte++) {
        EXPECT_FALSE(HiddenBytes.count({S.VarStoreId, static_cast<UINT16>(S.VarOffset + Byte)}))
            << "question " << S.QuestionId;
      }
    }
  }
  for (const hii::Statement *S : Found) {
    EXPECT_TRUE(Tested.count(S->QuestionId)) << "hidden " << S->QuestionId << " is never tested";
  }
}

// Item number -> string ID of the System Information items this formset
// holds, as the item table of the page builder numbers them.
std::map<UINT32, EFI_STRING_ID> MainItems() {
  std::map<UINT32, EFI_STRING_ID> Items;
  const EFI_STRING_ID First[] = {843, 890, 815, 844, 827, 825, 829, 845, 823, 846, 847,
                                 848, 849, 842, 926, 927, 928, 929, 930, 817, 819, 821};
  for (UINT32 Item = 1; Item <= 22; Item++) {
    Items[Item] = First[Item - 1];
  }
  const EFI_STRING_ID Second[] = {850, 851, 852, 831, 854, 856, 857, 858, 859,
                                  860, 955, 957, 948, 950, 833, 888, 884, 886};
  for (UINT32 Item = 24; Item <= 41; Item++) {
    Items[Item] = Second[Item - 24];
  }
  const EFI_STRING_ID Third[] = {937, 938, 834, 835, 837, 838, 943, 944, 940, 941, 946};
  for (UINT32 Item = 42; Item <= 52; Item++) {
    Items[Item] = Third[Item - 42];
  }
  for (UINT32 Item = 53; Item <= 68; Item++) {
    Items[Item] = static_cast<EFI_STRING_ID>(894 + 2 * (Item - 53));
  }
  for (UINT32 Item = 69; Item <= 84; Item++) {
    Items[Item] = static_cast<EFI_STRING_ID>(893 + 2 * (Item - 69));
  }
  for (UINT32 Item = 100; Item <= 105; Item++) {
    Items[Item] = static_cast<EFI_STRING_ID>(785 + (Item - 100));
  }
  Items[106] = 1182;
  Items[107] = 977;
  Items[108] = 869;
  Items[109] = 867;
  Items[119] = 840;
  Items[120] = 841;
  Items[121] = 952;
  return Items;
}

TEST(MainFormset, SystemInformationItemsStartWithTheirBootTexts) {
  for (const auto &[Item, Id] : MainItems()) {
    SCOPED_TRACE(::testing::Message() << "item " << Item);
    ASSERT_NE(nullptr, Strings().FindLanguage("en-US")->Find(Id));
    const char *Initial = Item == 39 ? "UNKNOWN" : Item == 2 ? "Never Checked" : Item == 8 ? "1234567890-1234567890" : "";
    EXPECT_EQ(Initial, English(Id));
  }
}

TEST(MainFormset, EachItemIsShownOnItsLine) {
  // Where an item shows: form, the line's prompt, and whether the item is the
  // line's value or (memory slot labels) its prompt.
  struct Line {
    UINT32 Item;
    EFI_FORM_ID Form;
    const char *Prompt; // nullptr: the item is the prompt
  };
  std::vector<Line> Lines = {
      {1, 0x0002, "System BIOS"},
      {1, 0x0003, "System BIOS"},
      {3, 0x0002, "Product Name"},
      {3, 0x0003, "Product Name"},
      {4, 0x0002, "Serial Number"},
      {4, 0x0003, "Serial Number"},
      {6, 0x0002, "SKU Number"},
      {6, 0x0003, "SKU Number"},
      {8, 0x0002, "Universally Unique Identifier (UUID)"},
      {8, 0x0003, "Universally Unique Identifier (UUID)"},
      {9, 0x0002, "System Board CT Number"},
      {9, 0x0003, "System Board CT Number"},
      {12, 0x0002, "Asset Tracking Number"},
      {12, 0x0003, "Asset Tracking Number"},
      {13, 0x0002, ""},
      {13, 0x0003, ""},
      {14, 0x0002, "Memory Size"},
      {14, 0x0003, "Memory Size"},
      {15, 0x0002, "Feature Byte"},
      {15, 0x0003, "Feature Byte"},
      {20, 0x0003, "Build ID"},
      {21, 0x0003, "Product Family"},
      {22, 0x0002, "System Board ID"},
      {22, 0x0003, "System Board ID"},
      {28, 0x0003, "Primary Battery Serial Number"},
      {29, 0x0003, "Secondary Battery Serial Number"},
      {38, 0x0003, "Born On Date"},
      {39, 0x000A, "Installation Date of Current BIOS:"},
      {40, 0x000A, "Current System BIOS Version:"},
      {41, 0x000A, "Current BIOS Release Date:"},
      {2, 0x000A, "Most Recent Update Check:"},
      {52, 0x0003, "Memory Speed"},
      {44, 0x0002, "Processor 1"},
      {45, 0x0002, "Processor 2"},
      {44, 0x0003, "Processor Type"},
      {45, 0x0003, "Processor Type"},
      {46, 0x0003, "Processor Speed"},
      {47, 0x0003, "Processor Speed"},
      {48, 0x0003, "Processor Stepping"},
      {49, 0x0003, "Processor Stepping"},
      {50, 0x0003, "MicroCode Revision"},
      {51, 0x0003, "MicroCode Revision"},
      {119, 0x0003, "Processor Cores"},
      {120, 0x0003, "Processor Cores"},
      {42, 0x0003, "Cache Size (L1/L2/L3)"},
      {43, 0x0003, "Cache Size (L1/L2/L3)"},
      {5, 0x0003, "ME Firmware Version"},
      {7, 0x0003, "ME Firmware Mode"},
      {26, 0x0003, "Embedded Controller Firmware Version"},
      {27, 0x0003, "Super I/O Firmware Version"},
      {30, 0x0003, "Integrated MAC Address 1"},
      {31, 0x0003, "Integrated MAC Address 2"},
      {32, 0x0003, "Panel Type"},
      {33, 0x0003, "Panel Serial Number"},
      {100, 0x0003, "USB Type-C Controller(s) Firmware Version:"},
  };
  for (UINT32 Item = 16; Item <= 19; Item++) {
    Lines.push_back({Item, 0x0002, ""});
    Lines.push_back({Item, 0x0003, ""});
  }
  for (UINT32 Item = 101; Item <= 105; Item++) {
    Lines.push_back({Item, 0x0003, ""});
  }
  const std::map<UINT32, EFI_STRING_ID> Items = MainItems();
  for (const Line &L : Lines) {
    SCOPED_TRACE(::testing::Message() << "item " << L.Item << " on form " << L.Form);
    size_t Matches = 0;
    for (const hii::Statement *S : PageOf(L.Form)) {
      if (S->Kind == StatementKind::Text && S->TextTwo == Items.at(L.Item) && English(S->Prompt) == L.Prompt) {
        Matches++;
      }
    }
    EXPECT_GE(Matches, 1u);
  }
  // Memory slot p: the label item is the prompt and the description item the
  // value of one line; the first array's slots sit in processor 1's block,
  // the second array's in processor 2's.
  for (UINT32 P = 1; P <= 8; P++) {
    for (const auto &[Label, Value, Block] : {std::tuple{52 + P, 68 + P, HProcessor1},
                                              std::tuple{60 + P, 76 + P, HProcessor2}}) {
      SCOPED_TRACE(::testing::Message() << "slot item " << Label);
      std::vector<const hii::Statement *> Found;
      for (const hii::Statement *S : PageOf(0x0003)) {
        if (S->Kind == StatementKind::Text && S->Prompt == Items.at(Label)) {
          Found.push_back(S);
        }
      }
      ASSERT_EQ(1u, Found.size());
      EXPECT_EQ(Items.at(Value), Found[0]->TextTwo);
      Values Absent = {{HProcessor1, 1}, {HProcessor2, 1}, {HArray1Devices, 8}, {HArray2DevicesLow, 8}};
      EXPECT_TRUE(Visible(MainSet(), *Found[0], Absent));
      Absent[Block] = 0;
      EXPECT_FALSE(Visible(MainSet(), *Found[0], Absent));
    }
  }
  // Items 10 and 11 (the chassis asset tag halves) have no line.
  for (const hii::Statement &S : MainSet().Statements) {
    EXPECT_NE(846, S.TextTwo);
    EXPECT_NE(847, S.TextTwo);
  }
}

TEST(MainFormset, WriteAccessGatesBiosAndIdentityChanges) {
  const hii::Statement *Rollback = nullptr;
  std::vector<const hii::Statement *> Gated = {
      &Question(0x3017), &Question(0x2000), &Question(0x2005), &Question(0x100F), &Question(0x1010),
  };
  for (const hii::Statement &S : MainSet().Statements) {
    bool UpdateBiosRef = S.Kind == StatementKind::Ref && S.FormId == 0x0001 && S.RefFormId == 0x000A;
    bool Clock = S.Kind == StatementKind::Date || S.Kind == StatementKind::Time;
    if (S.VarStoreId == 0x0025) {
      Rollback = &S;
    }
    if (UpdateBiosRef || Clock || S.VarStoreId == 0x0025) {
      Gated.push_back(&S);
    }
  }
  ASSERT_EQ(9u, Gated.size());
  ASSERT_NE(nullptr, Rollback);
  // Without write access all are grayed; with it (and the rollback
  // restricted, which the minimum version needs) none is.
  for (const hii::Statement *S : Gated) {
    SCOPED_TRACE(English(S->Prompt));
    EXPECT_TRUE(Grayed(MainSet(), *S, {{HWriteAccess, 0}, {Rollback->QuestionId, 1}}));
    EXPECT_FALSE(Grayed(MainSet(), *S, {{HWriteAccess, 1}, {Rollback->QuestionId, 1}}));
  }
  EXPECT_TRUE(Grayed(MainSet(), Question(0x3017), {{HWriteAccess, 1}, {Rollback->QuestionId, 0}}));
  // On the top page only Update System BIOS depends on write access.
  for (const hii::Statement *S : PageOf(0x0001)) {
    bool UpdateBiosRef = S->Kind == StatementKind::Ref && S->RefFormId == 0x000A;
    EXPECT_EQ(UpdateBiosRef, Grayed(MainSet(), *S, {{HWriteAccess, 0}, {HMachineDataAllowed, 1}}))
        << English(S->Prompt);
  }
}

const hii::Statement &TopPageRef(EFI_FORM_ID Target) {
  for (const hii::Statement *S : PageOf(0x0001)) {
    if (S->Kind == StatementKind::Ref && S->RefFormId == Target) {
      return *S;
    }
  }
  ADD_FAILURE() << "no reference to form " << Target;
  std::abort();
}

TEST(MainFormset, LocksOfOtherComponentsGrayTheirPages) {
  // (page reached from the top page or question, lock question): grayed while
  // the lock is 1.
  const struct {
    const hii::Statement *Item;
    EFI_QUESTION_ID Lock;
  } Locks[] = {
      {&TopPageRef(0x0007), HMudLocked},        {&TopPageRef(0x0008), HSysIdsLocked},
      {&TopPageRef(0x000B), HSaveCustomLocked}, {&TopPageRef(0x0006), HApplyCustomLocked},
      {&TopPageRef(0x0005), HApplyFactoryLocked}, {&Question(0x1010), HRestoreLocked},
  };
  for (const auto &Row : Locks) {
    SCOPED_TRACE(English(Row.Item->Prompt));
    Values Open = {{HWriteAccess, 1}, {HMachineDataAllowed, 1}};
    EXPECT_FALSE(Grayed(MainSet(), *Row.Item, Open));
    Values Locked = Open;
    Locked[Row.Lock] = 1;
    EXPECT_TRUE(Grayed(MainSet(), *Row.Item, Locked));
    EXPECT_TRUE(Visible(MainSet(), *Row.Item, Locked));
  }
  // Backing up stays possible while restoring is locked.
  EXPECT_FALSE(Grayed(MainSet(), Question(0x100F), {{HWriteAccess, 1}, {HRestoreLocked, 1}}));
  // Set Machine Unique Data exists only while the platform allows it.
  EXPECT_FALSE(Visible(MainSet(), TopPageRef(0x0007), {{HMachineDataAllowed, 0}}));
  EXPECT_TRUE(Visible(MainSet(), TopPageRef(0x0007), {{HMachineDataAllowed, 1}}));
  size_t ShownRefs = 0;
  for (const hii::Statement *S : PageOf(0x0001)) {
    ShownRefs += S->Kind == StatementKind::Ref && Visible(MainSet(), *S, {});
  }
  EXPECT_EQ(10u, ShownRefs);
}

TEST(MainFormset, BasicAndDetailedSystemInformationViews) {
  const std::vector<std::string> Basic = {
      "Product Name = 815", "System BIOS = 843", "Processor 1 = 834", "Memory Size = 842", "Serial Number = 844",
      "SKU Number = 825", "Universally Unique Identifier (UUID) = 845", "Asset Tracking Number = 848",
  };
  Values One = {{HProcessor1, 1}};
  EXPECT_EQ(Basic, ShownLines(0x0002, One));
  std::vector<std::string> Detailed = Basic;
  for (const char *Extra : {"Feature Byte = 926", "System Board ID = 821", "System Board CT Number = 823"}) {
    Detailed.push_back(Extra);
  }
  One[HDetailedView] = 1;
  EXPECT_EQ(Detailed, ShownLines(0x0002, One));

  // The heading names the view.
  for (uint64_t View : {0, 1}) {
    std::vector<std::string> Headings;
    for (const hii::Statement *S : PageOf(0x0002)) {
      if (S->Kind == StatementKind::Subtitle && Visible(MainSet(), *S, {{HDetailedView, View}}) &&
          English(S->Prompt) != "") {
        Headings.push_back(English(S->Prompt));
      }
    }
    ASSERT_FALSE(Headings.empty());
    EXPECT_EQ(View ? "SYSTEM INFORMATION" : "BASIC SYSTEM INFORMATION", Headings.front());
  }
}

TEST(MainFormset, LongValuesTakeAsManyLinesAsTheBuilderCounted) {
  // The Feature Byte: byte 1 of SetupMemFlags lines (at least one, at most
  // five), on both pages that show it.
  for (EFI_FORM_ID Form : {0x0002, 0x0003}) {
    for (uint64_t Count = 0; Count <= 6; Count++) {
      SCOPED_TRACE(::testing::Message() << "form " << Form << ", " << Count << " lines");
      Values Given = {{HDetailedView, 1}, {HFeatureByteLines, Count}};
      size_t Expected = std::clamp<uint64_t>(Count, 1, 5);
      size_t Shown = CountShown(Form, Given, "Feature Byte = 926");
      for (EFI_STRING_ID Continuation = 927; Continuation <= 930; Continuation++) {
        Shown += CountShown(Form, Given, " = " + std::to_string(Continuation));
      }
      EXPECT_EQ(Expected, Shown);
      // Continuation lines fill in order.
      for (EFI_STRING_ID Continuation = 927; Continuation <= 930; Continuation++) {
        EXPECT_EQ(Continuation - 926u < Expected ? 1u : 0u,
                  CountShown(Form, Given, " = " + std::to_string(Continuation)));
      }
    }
    // The asset tracking number's second line and the long product name.
    EXPECT_EQ(0u, CountShown(Form, {}, " = 849"));
    EXPECT_EQ(1u, CountShown(Form, {{HAssetTwoLines, 1}}, " = 849"));
    EXPECT_EQ(1u, CountShown(Form, {}, "Product Name = 815"));
    EXPECT_EQ(0u, CountShown(Form, {}, " = 815"));
    EXPECT_EQ(0u, CountShown(Form, {{HLongProductName, 1}}, "Product Name = 815"));
    EXPECT_EQ(1u, CountShown(Form, {{HLongProductName, 1}}, "Product Name = 189"));
    EXPECT_EQ(1u, CountShown(Form, {{HLongProductName, 1}}, " = 815"));
  }
}

TEST(MainFormset, ProcessorBlocksShowTheirMemorySlots) {
  auto SlotLines = [](const Values &Given, EFI_STRING_ID FirstLabel) {
    size_t Shown = 0;
    for (const hii::Statement *S : PageOf(0x0003)) {
      bool Slot = S->Kind == StatementKind::Text && S->Prompt >= FirstLabel && S->Prompt < FirstLabel + 16 &&
                  (S->Prompt - FirstLabel) % 2 == 0;
      Shown += Slot && Visible(MainSet(), *S, Given);
    }
    return Shown;
  };
  // Device count of the array -> slot lines shown (at most eight per array).
  const struct {
    uint64_t Count;
    size_t Lines;
  } Cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {7, 7}, {8, 8}, {12, 8}, {0x0100, 8}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(::testing::Message() << Case.Count << " devices");
    EXPECT_EQ(Case.Lines, SlotLines({{HProcessor1, 1}, {HArray1Devices, Case.Count}}, 894));
    EXPECT_EQ(Case.Lines, SlotLines({{HProcessor2, 1},
                                     {HArray2DevicesLow, Case.Count & 0xFF},
                                     {HArray2DevicesHigh, Case.Count >> 8}},
                                    910));
  }
  // Without the processor neither its lines nor its slots show.
  EXPECT_EQ(0u, SlotLines({{HProcessor1, 0}, {HArray1Devices, 4}}, 894));
  EXPECT_EQ(0u, CountShown(0x0003, {{HProcessor1, 0}}, "Processor Type = 834"));
  EXPECT_EQ(1u, CountShown(0x0003, {{HProcessor1, 1}}, "Processor Type = 834"));
  EXPECT_EQ(0u, CountShown(0x0003, {{HProcessor1, 1}}, "Processor Type = 835"));
  EXPECT_EQ(1u, CountShown(0x0003, {{HProcessor2, 1}}, "Processor Speed = 838"));
  EXPECT_EQ(0u, CountShown(0x0002, {}, "Processor 2 = 835"));
  EXPECT_EQ(1u, CountShown(0x0002, {{HProcessor2, 1}}, "Processor 2 = 835"));
}

TEST(MainFormset, PlatformFeaturesDecideTheirLines) {
  // (hidden byte, its value, line, shown)
  const struct {
    EFI_QUESTION_ID Byte;
    uint64_t Value;
    const char *Line;
    bool Shown;
  } Cases[] = {
      {HPrimaryBattery, 0, "Primary Battery Serial Number = 854", false},
      {HPrimaryBattery, 1, "Primary Battery Serial Number = 854", true},
      {HSecondaryBattery, 0, "Secondary Battery Serial Number = 856", false},
      {HSecondaryBattery, 1, "Secondary Battery Serial Number = 856", true},
      {HMeFirmware, 0, "ME Firmware Version = 827", false},
      {HMeFirmware, 1, "ME Firmware Version = 827", true},
      {HMeFirmware, 0, "ME Firmware Mode = 829", false},
      {HMeFirmware, 1, "ME Firmware Mode = 829", true},
      {HEmbeddedController, 0, "Embedded Controller Firmware Version = 852", false},
      {HEmbeddedController, 1, "Embedded Controller Firmware Version = 852", true},
      {HEmbeddedController, 0, "Super I/O Firmware Version = 831", true},
      {HEmbeddedController, 1, "Super I/O Firmware Version = 831", false},
      {HMacAddress1, 0, "Integrated MAC Address 1 = 857", false},
      {HMacAddress1, 1, "Integrated MAC Address 1 = 857", true},
      {HMacAddress2, 0, "Integrated MAC Address 2 = 858", false},
      {HMacAddress2, 1, "Integrated MAC Address 2 = 858", true},
      {HPanel, 0, "Panel Type = 859", false},
      {HPanel, 1, "Panel Type = 859", true},
      {HPanel, 0, "Panel Serial Number = 860", false},
      {HPanel, 1, "Panel Serial Number = 860", true},
      {HTypeCControllers, 0, "USB Type-C Controller(s) Firmware Version: = 785", false},
      {HTypeCControllers, 1, "USB Type-C Controller(s) Firmware Version: = 785", true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(::testing::Message() << Case.Line << " with " << Case.Value);
    EXPECT_EQ(Case.Shown ? 1u : 0u, CountShown(0x0003, {{Case.Byte, Case.Value}}, Case.Line));
  }
  // One line per Type-C controller, up to six.
  for (uint64_t Count = 0; Count <= 7; Count++) {
    size_t Shown = CountShown(0x0003, {{HTypeCControllers, Count}}, "USB Type-C Controller(s) Firmware Version: = 785");
    for (EFI_STRING_ID Id = 786; Id <= 790; Id++) {
      Shown += CountShown(0x0003, {{HTypeCControllers, Count}}, " = " + std::to_string(Id));
    }
    EXPECT_EQ(std::min<uint64_t>(Count, 6), Shown) << Count << " controllers";
  }
  // The battery and panel headings come and go with their lines.
  auto Headings = [](const Values &Given) {
    std::vector<std::string> Shown;
    for (const hii::Statement *S : PageOf(0x0003)) {
      if (S->Kind == StatementKind::Subtitle && Visible(MainSet(), *S, Given)) {
        Shown.push_back(English(S->Prompt));
      }
    }
    return Shown;
  };
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_THAT(Headings({}), Not(Contains("BATTERY")));
  EXPECT_THAT(Headings({}), Not(Contains("DISPLAY PANEL")));
  EXPECT_THAT(Headings({{HSecondaryBattery, 1}}), Contains("BATTERY"));
  EXPECT_THAT(Headings({{HPrimaryBattery, 1}}), Contains("BATTERY"));
  EXPECT_THAT(Headings({{HPanel, 1}}), Contains("DISPLAY PANEL"));
}

TEST(MainFormset, NetworkSettingsFollowTheirSwitches) {
  // (question grayed, switch question, value that grays it)
  const struct {
    EFI_QUESTION_ID Item;
    const char *Switch;
    uint64_t Off;
  } Cases[] = {
      {0x7100, "Use Proxy Server", 0},         {0x7103, "IPv4 Configuration", 0},
      {0x7104, "IPv4 Configuration", 0},       {0x7105, "IPv4 Configuration", 0},
      {0x7101, "DNS Configuration", 0},        {0x7003, "BIOS Source", 0},
      {0x7002, "Allow BIOS Updates Using a Network", 0},
  };
  auto QuestionNamed = [](const char *Prompt) {
    for (const hii::Statement &S : MainSet().Statements) {
      if (S.IsQuestion && English(S.Prompt) == Prompt) {
        return S.QuestionId;
      }
    }
    ADD_FAILURE() << "no question " << Prompt;
    return EFI_QUESTION_ID{0};
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(English(Question(Case.Item).Prompt));
    EFI_QUESTION_ID Switch = QuestionNamed(Case.Switch);
    EXPECT_TRUE(Grayed(MainSet(), Question(Case.Item), {{Switch, Case.Off}}));
    EXPECT_FALSE(Grayed(MainSet(), Question(Case.Item), {{Switch, 1}}));
  }
  // The check offered is the one of the chosen BIOS source.
  EFI_QUESTION_ID Source = QuestionNamed("BIOS Source");
  EXPECT_TRUE(Visible(MainSet(), Question(0x7002), {{Source, 0}}));
  EXPECT_FALSE(Visible(MainSet(), Question(0x7006), {{Source, 0}}));
  EXPECT_FALSE(Visible(MainSet(), Question(0x7002), {{Source, 1}}));
  EXPECT_TRUE(Visible(MainSet(), Question(0x7006), {{Source, 1}}));
  // Updating from local media needs nothing of the network.
  EXPECT_TRUE(Question(0x1002).Conditions.empty());
}

} // namespace
