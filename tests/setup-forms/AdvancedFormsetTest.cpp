// The Advanced formset as compiled: its pages (the bodies of System Options
// and Port Options are tested with their own files), the questions that
// handlers answer, the Remote Quillet settings record, the hidden state
// bytes, and what the flag bytes show, hide and gray.
#include "SetupForms.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

using namespace setupforms;
using hii::StatementKind;

// Varstore IDs of the formset.
constexpr EFI_VARSTORE_ID NoStore = 0;
constexpr EFI_VARSTORE_ID ZyDeviceOptions = 0x0005;
constexpr EFI_VARSTORE_ID ZyBootOptions = 0x0006;
constexpr EFI_VARSTORE_ID PlatformSupport = 0x000A;
constexpr EFI_VARSTORE_ID SetupMiscMemFlags = 0x000E;
constexpr EFI_VARSTORE_ID ZySetupLanguage = 0x0010;
constexpr EFI_VARSTORE_ID BiosPowerOn = 0x0014;
constexpr EFI_VARSTORE_ID SecurityMemFlags = 0x0018;
constexpr EFI_VARSTORE_ID SetupMemFlags = 0x001A;
constexpr EFI_VARSTORE_ID ZyAudioAlert = 0x001E;
constexpr EFI_VARSTORE_ID DustFilterSetup = 0x0021;
constexpr EFI_VARSTORE_ID RestoreApplyDisplay = 0x002E;
constexpr EFI_VARSTORE_ID RemoteDiagSettings = 0x7007;
constexpr EFI_VARSTORE_ID RemoteDiagLastExecution = 0x7008;
constexpr EFI_VARSTORE_ID S5MaxPowerSavings = 0x8403;
constexpr EFI_VARSTORE_ID IncreaseIdleFanSpeed = 0x8406;
constexpr EFI_VARSTORE_ID PwrOnFromKbPort = 0x840C;
constexpr EFI_VARSTORE_ID PowerButtonOverrideConfig = 0x840E;
constexpr EFI_VARSTORE_ID SystemAudioDevice = 0x8507;
constexpr EFI_VARSTORE_ID IntelTechnologiesOptions = 0x8600;
constexpr EFI_VARSTORE_ID MeOptions = 0x8601;
constexpr EFI_VARSTORE_ID DeepS3 = 0x8602;
constexpr EFI_VARSTORE_ID IntelOptaneOptions = 0x8609;
constexpr EFI_VARSTORE_ID UmaVideoMemory = 0x8301;
constexpr EFI_VARSTORE_ID IgdPolicy2Setup = 0x8303;
constexpr EFI_VARSTORE_ID WirelessDevs = 0xC400;
constexpr EFI_VARSTORE_ID PlatformMiscBootOptions = 0x8F03;
constexpr EFI_VARSTORE_ID MediaCardReaderConfig = 0x840D;

// Pages whose bodies other files supply: System Options, Port Options and
// the Secure Boot page shared with the Security formset.
constexpr EFI_FORM_ID SystemOptions = 0x0005, PortOptions = 0x0007, SecureBoot = 0x000B;

// The hidden state questions of these pages; the System Options and Port
// Options pages own 0x0370 to 0x0388.
constexpr EFI_QUESTION_ID FirstHidden = 0x032C, LastHidden = 0x036F, LastHiddenOfFormset = 0x0388;

const hii::FormSet &Advanced() { return Get(Formset::Advanced); }

bool OnOwnPage(const hii::Statement &S) {
  return S.FormId != SystemOptions && S.FormId != PortOptions && S.FormId != SecureBoot;
}

std::vector<const hii::Statement *> OwnHiddenState() { return HiddenStateOf(Advanced(), FirstHidden, LastHidden); }

// The hidden question that mirrors a byte (the test fails when there is none).
EFI_QUESTION_ID Hidden(EFI_VARSTORE_ID Store, UINT16 Offset) { return MirrorOf(OwnHiddenState(), Store, Offset); }

const hii::Statement &Question(EFI_QUESTION_ID Id) { return QuestionOf(Advanced(), Id); }

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

TEST(AdvancedFormset, FourteenFormsInOrderWithTheirTitles) {
  const std::pair<EFI_FORM_ID, std::u16string> Forms[] = {
      {0x0001, u"Advanced"},
      {0x000D, u"Display Language"},
      {0x000B, u"Secure Boot Configuration"},
      {0x0002, u"Boot Options"},
      {0x0005, u"System Options"},
      {0x0006, u"Built-In Device Options"},
      {0x0007, u"Port Options"},
      {0x0008, u"Option ROM Launch Policy"},
      {0x0009, u"Graphics Configuration"},
      {0x9F00, u"Power Management Options"},
      {0x9613, u"Remote Management Options"},
      {0x9501, u"Electronic Labels"},
      {0x8014, u"Remote Quillet"},
      {0x000C, u"Scheduled Power-On"},
  };
  const hii::FormSet &Set = Advanced();
  ASSERT_EQ(std::size(Forms), Set.Forms.size());
  for (size_t Index = 0; Index < std::size(Forms); Index++) {
    EXPECT_EQ(Forms[Index].first, Set.Forms[Index].Id) << Index;
    EXPECT_EQ(Utf8(Forms[Index].second), Utf8(EnglishText(Set.Forms[Index].Title))) << Index;
  }
  EXPECT_EQ(3, Set.FindForm(0x9F00)->Title); // the title with its own ID
}

TEST(AdvancedFormset, StatementCountsOfItsPages) {
  //                  texts subt. checkb. one-ofs actions refs numerics labels (end labels included)
  const std::pair<EFI_FORM_ID, Contents> Pages[] = {
      {0x0001, {0, 0, 0, 0, 1, 12, 0, 2}},
      {0x000D, {0, 0, 0, 2, 0, 0, 0, 0}},
      {0x0002, {0, 0, 10, 3, 0, 0, 0, 3}},
      {0x0006, {0, 0, 11, 10, 0, 0, 1, 2}},
      {0x0008, {0, 0, 0, 1, 0, 0, 0, 0}},
      {0x0009, {0, 0, 0, 0, 0, 0, 0, 2}},
      {0x9F00, {0, 0, 8, 0, 0, 0, 0, 0}},
      {0x9613, {0, 0, 7, 5, 0, 0, 0, 0}},
      {0x9501, {0, 0, 0, 0, 1, 0, 0, 0}},
      {0x8014, {1, 0, 0, 4, 5, 0, 0, 0}},
      {0x000C, {0, 0, 7, 0, 0, 0, 2, 0}},
  };
  for (const auto &[Form, Expected] : Pages) {
    EXPECT_EQ(Expected, ContentsOf(Advanced(), Form)) << "form " << std::hex << Form;
  }
}

TEST(AdvancedFormset, SecureBootPageIsTheSecurityFormsetsPage) {
  // The same statements, in the same order, with the same question IDs and
  // bindings, so that either page reaches the same handlers.
  std::vector<const hii::Statement *> Here = StatementsOf(Advanced(), SecureBoot);
  std::vector<const hii::Statement *> There;
  for (const hii::Statement *S : StatementsOf(Get(Formset::Security), 0x0010)) {
    if (!IsHiddenState(*S)) {
      There.push_back(S);
    }
  }
  ASSERT_EQ(There.size(), Here.size());
  for (size_t Index = 0; Index < Here.size(); Index++) {
    SCOPED_TRACE(testing::Message() << "statement " << Index);
    EXPECT_EQ(hii::StatementKindName(There[Index]->Kind), hii::StatementKindName(Here[Index]->Kind));
    EXPECT_EQ(There[Index]->QuestionId, Here[Index]->QuestionId);
    EXPECT_EQ(There[Index]->Prompt, Here[Index]->Prompt);
    EXPECT_EQ(There[Index]->VarStoreId, Here[Index]->VarStoreId);
    EXPECT_EQ(There[Index]->VarOffset, Here[Index]->VarOffset);
    EXPECT_EQ(There[Index]->QuestionFlags, Here[Index]->QuestionFlags);
  }
  EXPECT_EQ((Contents{6, 0, 5, 2, 0, 0, 0, 0}), ContentsOf(Advanced(), SecureBoot));
}

TEST(AdvancedFormset, TopPageLeadsToEveryPageAndRunsRemoteQuillet) {
  std::vector<EFI_FORM_ID> Targets;
  const hii::Statement *Execute = nullptr;
  const hii::Statement *Settings = nullptr;
  for (const hii::Statement *S : StatementsOf(Advanced(), 0x0001)) {
    if (S->Kind == StatementKind::Ref) {
      Targets.push_back(S->RefFormId);
      EXPECT_EQ(0, S->QuestionFlags) << "ref to " << std::hex << S->RefFormId;
      if (S->RefFormId == 0x8014) {
        Settings = S;
      }
    }
    if (S->Kind == StatementKind::Action) {
      Execute = S;
    }
  }
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x000D, 0x000C, 0x0002, 0x000B, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009,
                                      0x9F00, 0x9501, 0x8014}),
            Targets);
  ASSERT_NE(nullptr, Settings);
  EXPECT_EQ(u"Settings", EnglishText(Settings->Prompt));
  // The page titles name the other references.
  for (const hii::Statement *S : StatementsOf(Advanced(), 0x0001)) {
    if (S->Kind == StatementKind::Ref && S->RefFormId != 0x8014) {
      EXPECT_EQ(Advanced().FindForm(S->RefFormId)->Title, S->Prompt) << "ref to " << std::hex << S->RefFormId;
    }
  }
  ASSERT_NE(nullptr, Execute);
  EXPECT_EQ(0x7008, Execute->QuestionId);
  EXPECT_EQ(u"Execute Remote Quillet", EnglishText(Execute->Prompt));
  // Remote Management Options is reached through what the management engine
  // driver inserts: no page of the formset refers to it.
  for (const hii::Statement &S : Advanced().Statements) {
    if (S.Kind == StatementKind::Ref) {
      EXPECT_NE(0x9613, S.RefFormId) << "ref on form " << std::hex << S.FormId;
    }
  }
}

TEST(AdvancedFormset, LabelsWhereOtherDriversInsertContent) {
  const std::pair<EFI_FORM_ID, std::vector<UINT16>> Pages[] = {
      {0x0001, {0x0001, 0xFFFF}},
      {0x0002, {0x0004, 0x0003, 0xFFFF}}, // the legacy order ends where the UEFI order starts
      {0x0006, {0x003F, 0xFFFF}},
      {0x0009, {0x000A, 0xFFFF}},
  };
  for (const auto &[Form, Expected] : Pages) {
    std::vector<UINT16> Found;
    for (const hii::Statement *S : StatementsOf(Advanced(), Form)) {
      if (S->Kind == StatementKind::Label) {
        Found.push_back(S->LabelNumber);
        // A condition around a label would lose its END to the first update.
        EXPECT_TRUE(S->Conditions.empty()) << "label " << std::hex << S->LabelNumber;
      }
    }
    EXPECT_EQ(Expected, Found) << "form " << std::hex << Form;
  }
  // Graphics Configuration holds nothing else; the labels close their pages.
  EXPECT_EQ(2u, StatementsOf(Advanced(), 0x0009).size());
  for (EFI_FORM_ID Form : {0x0001, 0x0002, 0x0006}) {
    EXPECT_EQ(StatementKind::Label, StatementsOf(Advanced(), Form).back()->Kind) << "form " << std::hex << Form;
  }
}

// ---------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------

TEST(AdvancedFormset, InteractiveQuestionsCarryTheirFlags) {
  constexpr UINT8 Cb = EFI_IFR_FLAG_CALLBACK;
  const QuestionRow Rows[] = {
      {0x7008, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Execute Remote Quillet"},
      {0x3003, 0x000D, StatementKind::OneOf, Cb, ZySetupLanguage, 0, u"Select Language"},
      {0x3004, 0x000D, StatementKind::OneOf, Cb, ZySetupLanguage, 1, u"Select Keyboard Layout"},
      {0x202B, 0x000B, StatementKind::Checkbox, Cb, SecurityMemFlags, 10, u"Secure Boot"},
      {0x3019, 0x000B, StatementKind::Checkbox, Cb, SecurityMemFlags, 4, u"Import Custom Secure Boot keys"},
      {0x201A, 0x000B, StatementKind::Checkbox, Cb, SecurityMemFlags, 3, u"Clear Secure Boot keys"},
      {0x201B, 0x000B, StatementKind::Checkbox, Cb, SecurityMemFlags, 5, u"Reset Secure Boot keys to factory defaults"},
      {0x000E, 0x0002, StatementKind::OneOf, Cb, ZyBootOptions, 3, u"Startup Delay (sec.)"},
      {0x3002, 0x0002, StatementKind::Checkbox, Cb, ZyBootOptions, 2, u"Fast Boot"},
      {0x0016, 0x0002, StatementKind::Checkbox, Cb, ZyAudioAlert, 0, u"Audio Alerts During Boot"},
      {0x9518, 0x0006, StatementKind::Checkbox, Cb, SystemAudioDevice, 1, u"Microphone"},
      {0x3005, 0x0006, StatementKind::Checkbox, Cb, DustFilterSetup, 0, u"Dust Filter"},
      {0x3010, 0x0006, StatementKind::Checkbox, Cb, SetupMemFlags, 3, u"Configure Storage Controller for RAID"},
      {0x9615, 0x0006, StatementKind::OneOf, Cb, IntelOptaneOptions, 0, u"Configure Storage Controller for Intel Optane"},
      {0xA0A0, 0x0006, StatementKind::OneOf, Cb, IntelTechnologiesOptions, 10,
       u"Virtualization Technology for Directed I/O (VTd)"},
      {0x9617, 0x0006, StatementKind::OneOf, Cb, IntelTechnologiesOptions, 11, u"DMA Protection"},
      {0x007C, 0x0006, StatementKind::OneOf, Cb, PowerButtonOverrideConfig, 0, u"Power Button Override"},
      // The option ROM policy handler runs whenever the browser reports the
      // question; the question itself has no callback flag.
      {0x3001, 0x0008, StatementKind::OneOf, 0, ZyDeviceOptions, 3, u"Configure Option ROM Launch Policy"},
      {0x9405, 0x9F00, StatementKind::Checkbox, Cb, S5MaxPowerSavings, 0, u"S5 Maximum Power Savings"},
      {0x9406, 0x9F00, StatementKind::Checkbox, Cb, PwrOnFromKbPort, 0, u"Power On from Keyboard Ports"},
      {0x9600, 0x9F00, StatementKind::Checkbox, Cb, DeepS3, 0, u"Deep sleep"},
      {0x9616, 0x9613, StatementKind::Checkbox, Cb | EFI_IFR_FLAG_RESET_REQUIRED, MeOptions, 0,
       u"Intel Active Management Technology (AMT)"},
      {0x031B, 0x9613, StatementKind::Checkbox, Cb, MeOptions, 3, u"Unconfigure AMT on next boot"},
      {0x031C, 0x9613, StatementKind::OneOf, Cb, MeOptions, 4, u"SOL Terminal Emulation Mode"},
      {0x0320, 0x9613, StatementKind::OneOf, Cb, MeOptions, 8, u"OS Watchdog Timer (min.)"},
      {0x0321, 0x9613, StatementKind::OneOf, Cb, MeOptions, 9, u"BIOS Watchdog Timer (min.)"},
      {0x0322, 0x9613, StatementKind::OneOf, Cb, MeOptions, 10, u"CIRA Timeout (min.)"},
      {0x9500, 0x9501, StatementKind::Action, Cb, NoStore, 0, u"Electronic Label"},
      {0x7007, 0x8014, StatementKind::Action, Cb, NoStore, 0, u"Custom Download Address"},
      {0x7009, 0x8014, StatementKind::Action, Cb, NoStore, 0, u"Custom Upload Address"},
      {0x700A, 0x8014, StatementKind::Action, Cb, NoStore, 0, u"Username"},
      {0x700B, 0x8014, StatementKind::Action, Cb, NoStore, 0, u"Password"},
      {0x700E, 0x8014, StatementKind::Action, Cb, NoStore, 0, u"Last Execution Result"},
  };
  std::set<EFI_QUESTION_ID> Listed;
  for (const QuestionRow &R : Rows) {
    Listed.insert(R.Id);
    ExpectAsListed(Advanced(), R);
  }
  // No other question of these pages asks for a handler.
  for (const hii::Statement &S : Advanced().Statements) {
    if (S.IsQuestion && S.FormId != SystemOptions && S.FormId != PortOptions &&
        (S.QuestionFlags & (EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED)) != 0) {
      EXPECT_TRUE(Listed.count(S.QuestionId)) << "unexpected interactive question " << std::hex << S.QuestionId;
    }
  }
}

TEST(AdvancedFormset, RemoteQuilletOneOfsAreFieldsOfTheSettingsRecord) {
  struct Row {
    EFI_QUESTION_ID Id;
    UINT16 Offset;
    std::u16string Prompt;
    std::vector<std::pair<std::u16string, UINT64>> Options;
    UINT64 Default;
  };
  const Row Rows[] = {
      {0x7011, 0x200, u"Diagnostics Download URL", {{u"ZY", 0}, {u"Custom URL", 1}}, 0},
      {0x7012, 0x401, u"Scheduled Execution", {{u"Disable", 0}, {u"Enable", 1}}, 0},
      {0x7013, 0x402, u"Frequency", {{u"Daily", 0}, {u"Weekly", 1}, {u"Monthly", 2}}, 1},
      {0x7014, 0x804, u"Execute On Next Boot", {{u"Disable", 0}, {u"Enable", 1}}, 0},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(Utf8(R.Prompt));
    const hii::Statement &S = Question(R.Id);
    EXPECT_EQ(StatementKind::OneOf, S.Kind);
    EXPECT_EQ(0x8014, S.FormId);
    EXPECT_EQ(0, S.QuestionFlags); // the browser edits them itself
    EXPECT_EQ(RemoteDiagSettings, S.VarStoreId);
    EXPECT_EQ(R.Offset, S.VarOffset);
    EXPECT_EQ(1u, S.Width);
    EXPECT_EQ(Utf8(R.Prompt), Utf8(EnglishText(S.Prompt)));
    ASSERT_EQ(R.Options.size(), S.Options.size());
    for (size_t Index = 0; Index < S.Options.size(); Index++) {
      EXPECT_EQ(Utf8(R.Options[Index].first), Utf8(EnglishText(S.Options[Index].Text)));
      EXPECT_EQ(R.Options[Index].second, S.Options[Index].Value.Number);
    }
    const hii::Default *Standard = S.FindDefault(0);
    ASSERT_NE(nullptr, Standard);
    EXPECT_EQ(R.Default, Standard->Value.Number);
  }
  // The last execution record is read by its handler only.
  for (const hii::Statement &S : Advanced().Statements) {
    EXPECT_NE(RemoteDiagLastExecution, S.VarStoreId) << "question " << std::hex << S.QuestionId;
  }
}

TEST(AdvancedFormset, DefaultsOfThesePages) {
  // Of the formset's 14 options and 13 checkboxes flagged default, these
  // pages hold 10 and 9; System Options and Port Options hold the others and
  // the Secure Boot page none.
  int Options = 0, Checkboxes = 0, SecureBootDefaults = 0;
  std::map<EFI_QUESTION_ID, UINT64> Explicit;
  for (const hii::Statement &S : Advanced().Statements) {
    int Flagged = 0;
    for (const hii::Option &O : S.Options) {
      Flagged += (O.Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) != 0;
    }
    const bool FlaggedBox = S.Kind == StatementKind::Checkbox && !S.Defaults.empty();
    if (S.FormId == SecureBoot) {
      SecureBootDefaults += Flagged + FlaggedBox;
    } else if (OnOwnPage(S)) {
      Options += Flagged;
      Checkboxes += FlaggedBox;
      EXPECT_LE(Flagged, 1) << "question " << std::hex << S.QuestionId;
      for (const hii::Default &D : S.Defaults) {
        if (D.Source == hii::DefaultSource::DefaultOp) {
          Explicit[S.QuestionId] = D.Value.Number;
        }
      }
    }
  }
  EXPECT_EQ(10, Options);
  EXPECT_EQ(9, Checkboxes);
  EXPECT_EQ(0, SecureBootDefaults);
  // Explicit defaults only for the numerics: idle fan speed, hour and minute.
  const hii::Statement &Fan = Question(0x620B);
  EXPECT_EQ(u"Increase Idle Fan Speed(%)", EnglishText(Fan.Prompt));
  EXPECT_EQ(IncreaseIdleFanSpeed, Fan.VarStoreId);
  EXPECT_EQ((std::vector<UINT64>{0, 100, 10}), (std::vector<UINT64>{Fan.Minimum, Fan.Maximum, Fan.Step}));
  const hii::Statement &Hour = Question(0x6508);
  const hii::Statement &Minute = Question(0x6509);
  EXPECT_EQ(u"Hour", EnglishText(Hour.Prompt));
  EXPECT_EQ(u"Minute", EnglishText(Minute.Prompt));
  EXPECT_EQ(23u, Hour.Maximum);
  EXPECT_EQ(59u, Minute.Maximum);
  EXPECT_EQ(BiosPowerOn, Hour.VarStoreId);
  EXPECT_EQ(BiosPowerOn, Minute.VarStoreId);
  EXPECT_EQ((std::map<EFI_QUESTION_ID, UINT64>{{0x620B, 0}, {0x6508, 0}, {0x6509, 0}}), Explicit);
}

TEST(AdvancedFormset, EveryQuestionOfThesePagesHasAPromptAndAHelpText) {
  for (const hii::Statement &S : Advanced().Statements) {
    if (!S.IsQuestion || IsHiddenState(S) || !OnOwnPage(S)) {
      continue;
    }
    ExpectPromptAndHelp(S);
  }
}

// ---------------------------------------------------------------------------
// Hidden state
// ---------------------------------------------------------------------------

TEST(AdvancedFormset, HiddenStateClosesTheLastFormWithOneByteMirrors) {
  const std::vector<const hii::Statement *> Hidden = OwnHiddenState();
  ASSERT_EQ(68u, Hidden.size());
  const std::set<std::pair<EFI_VARSTORE_ID, UINT16>> Bytes =
      ExpectHiddenMirrors(Hidden, Advanced().Forms.back().Id, FirstHidden);
  // Every hidden question of the formset stands in the last form, in the
  // hidden range of the formset.
  for (const hii::Statement &S : Advanced().Statements) {
    if (IsHiddenState(S)) {
      EXPECT_EQ(Advanced().Forms.back().Id, S.FormId) << "question " << std::hex << S.QuestionId;
      EXPECT_GE(S.QuestionId, FirstHidden);
      EXPECT_LE(S.QuestionId, LastHiddenOfFormset);
    } else if (S.IsQuestion) {
      EXPECT_TRUE(S.QuestionId < FirstHidden || S.QuestionId > LastHiddenOfFormset)
          << "visible question " << std::hex << S.QuestionId << " in the hidden range";
    }
  }
  // The upload server lock is 0x032D; the Secure Boot page finds its seven
  // bytes here.
  const hii::Statement &UploadLock = Question(0x032D);
  EXPECT_EQ(RestoreApplyDisplay, UploadLock.VarStoreId);
  EXPECT_EQ(3, UploadLock.VarOffset);
  const std::pair<EFI_VARSTORE_ID, UINT16> SecureBootBytes[] = {
      {SetupMiscMemFlags, 0}, {SetupMiscMemFlags, 1}, {SecurityMemFlags, 6}, {SecurityMemFlags, 7},
      {SecurityMemFlags, 8},  {SecurityMemFlags, 9},  {PlatformSupport, 38},
  };
  for (const auto &[Store, Offset] : SecureBootBytes) {
    EXPECT_TRUE(Bytes.count({Store, Offset})) << "varstore " << std::hex << Store << " byte " << std::dec << Offset;
  }
}

TEST(AdvancedFormset, EveryHiddenByteIsTestedAndNoneIsAlsoEdited) {
  // The second audio alert flag is only carried along: no page shows or
  // tests it.
  ExpectHiddenTestedAndNotEdited(Advanced(), OwnHiddenState(), Hidden(ZyAudioAlert, 1));
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

TEST(AdvancedFormset, EveryStringOfTheAdvancedSetIsPresent) {
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  const std::pair<EFI_STRING_ID, EFI_STRING_ID> Ranges[] = {{2, 188}, {190, 231}, {521, 711}, {781, 784}};
  for (const auto &[First, Last] : Ranges) {
    for (EFI_STRING_ID Id = First; Id <= Last; Id++) {
      const std::u16string *Text = English->Find(Id);
      EXPECT_TRUE(Text && !Text->empty()) << "string " << Id;
    }
  }
}

TEST(AdvancedFormset, FixedTextsStandUnderTheirIds) {
  const std::pair<EFI_STRING_ID, std::u16string> Texts[] = {
      {2, u"Integrated Video 32-bit Support"},
      {3, u"Power Management Options"},
      {57, u"Configure Storage Controller for Intel Optane"},
      {192, u"Collaboration Buttons"},
      {648, u"Advanced"},
      {781, u"Pre-boot Wi-Fi Connectivity"},
  };
  for (const auto &[Id, Text] : Texts) {
    EXPECT_EQ(Utf8(Text), Utf8(EnglishText(Id))) << "string " << Id;
  }
  // The collaboration button and pre-boot Wi-Fi texts are what those
  // questions show.
  EXPECT_EQ(192, Question(0x6209).Prompt);
  EXPECT_EQ(193, Question(0x6209).Help);
  EXPECT_EQ(197, Question(0x6209).Options.back().Text);
  EXPECT_EQ(781, Question(0x6206).Prompt);
  EXPECT_EQ(782, Question(0x6206).Help);
  EXPECT_EQ(57, Question(0x9615).Prompt);
  EXPECT_EQ(2, Question(0x620E).Prompt);
}

TEST(AdvancedFormset, SystemInformationItemsAreTheTextsOtherDriversRewrite) {
  // Items 85 to 99: the languages offered, in the order of the language
  // packages; items 110 to 118: the keyboard layouts; item 122: the version
  // line of the Remote Quillet page.
  const hii::Statement &Language = Question(0x3003);
  ASSERT_EQ(15u, Language.Options.size());
  for (UINT32 Item = 85; Item <= 99; Item++) {
    EXPECT_EQ(674 + (Item - 85), Language.Options[Item - 85].Text) << "item " << Item;
    EXPECT_EQ(Item - 85, Language.Options[Item - 85].Value.Number) << "item " << Item;
  }
  EXPECT_EQ(u"English", EnglishText(Language.Options[0].Text));
  EXPECT_EQ(u"Русский", EnglishText(Language.Options[14].Text));
  const EFI_STRING_ID Layouts[] = {617, 618, 619, 621, 622, 623, 624, 626, 625};
  const hii::Statement &Keyboard = Question(0x3004);
  ASSERT_EQ(std::size(Layouts), Keyboard.Options.size());
  for (size_t Index = 0; Index < std::size(Layouts); Index++) {
    EXPECT_EQ(Layouts[Index], Keyboard.Options[Index].Text) << "item " << 110 + Index;
  }
  const std::vector<const hii::Statement *> Page = StatementsOf(Advanced(), 0x8014);
  const auto Line = std::find_if(Page.begin(), Page.end(),
                                 [](const hii::Statement *S) { return S->Kind == StatementKind::Text; });
  ASSERT_NE(Page.end(), Line);
  EXPECT_EQ(689, (*Line)->TextTwo);
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

Values With(Values Base, const Values &Changes) {
  for (const auto &[Id, Value] : Changes) {
    Base[Id] = Value;
  }
  return Base;
}

// A machine that has every feature of these pages and allows every change:
// write access, every device present, nothing locked, every switch that
// another setting depends on turned on.
Values FullyFeatured() {
  Values Given;
  for (const hii::Statement *S : OwnHiddenState()) {
    Given[S->QuestionId] = 1;
  }
  // Bytes whose 1 withholds or locks something.
  const std::pair<EFI_VARSTORE_ID, UINT16> Locks[] = {
      {PlatformSupport, 31},     {SetupMiscMemFlags, 2}, {SetupMiscMemFlags, 4}, {RestoreApplyDisplay, 3},
      {WirelessDevs, 19},        {IntelOptaneOptions, 2}, {BiosPowerOn, 10},     {MeOptions, 46},
      {MeOptions, 56},           {MeOptions, 57},        {IgdPolicy2Setup, 15},
  };
  for (const auto &[Store, Offset] : Locks) {
    Given[Hidden(Store, Offset)] = 0;
  }
  const EFI_QUESTION_ID SwitchedOn[] = {0x6201, 0x6203, 0x6207, 0x3005, 0xA0A0, 0x6104, 0x3010, 0x6301,
                                        0x9616, 0x6405, 0x6501, 0x7011, 0x7012, 0x2023};
  for (EFI_QUESTION_ID Id : SwitchedOn) {
    Given[Id] = 1;
  }
  return Given;
}

TEST(AdvancedFormset, WithoutWriteAccessEverySettingIsGrayed) {
  // What only reads or changes the look of the pages stays available.
  const std::set<EFI_QUESTION_ID> ReadOnly = {0x3003, 0x3004, 0x9500, 0x700E};
  const EFI_QUESTION_ID WriteAccess = Hidden(SetupMiscMemFlags, 0);
  EXPECT_EQ(0x032C, WriteAccess);
  for (const hii::Statement &S : Advanced().Statements) {
    if (!S.IsQuestion || IsHiddenState(S) || !OnOwnPage(S)) {
      continue;
    }
    SCOPED_TRACE(Utf8(EnglishText(S.Prompt)));
    ASSERT_TRUE(Visible(Advanced(), S, FullyFeatured()));
    EXPECT_FALSE(Grayed(Advanced(), S, FullyFeatured()));
    const bool Navigation = S.Kind == StatementKind::Ref;
    const bool Expected = !Navigation && !ReadOnly.count(S.QuestionId);
    EXPECT_EQ(Expected, Grayed(Advanced(), S, With(FullyFeatured(), {{WriteAccess, 0}})));
  }
}

TEST(AdvancedFormset, PlatformSupportBytesDecideTheirItems) {
  struct Row {
    UINT16 Byte;
    UINT64 Hiding; // the value that takes the items away
    std::vector<EFI_QUESTION_ID> Items;
  };
  const Row Rows[] = {
      {4, 0, {0x6204, 0x6205}},         // LAN / WLAN Auto Switching, Wake on WLAN
      {17, 0, {0x3010, 0x610A}},        // RAID, POST Prompt for RAID Configuration
      {30, 0, {0x6201, 0x6202, 0x6204}}, // Embedded LAN Controller and what needs it
      {31, 1, {0x6101}},                // USB Storage Boot
      {35, 0, {0x3005, 0x620C}},        // Dust Filter, Dust Filter Reminder (Days)
      {36, 0, {0x6102}},                // CD-ROM Boot
      {38, 0, {0x6008, 0x3001, 0x6106}}, // Option ROM Launch Policy, legacy boot priority
  };
  for (const Row &R : Rows) {
    const EFI_QUESTION_ID Byte = Hidden(PlatformSupport, R.Byte);
    for (EFI_QUESTION_ID Item : R.Items) {
      SCOPED_TRACE(testing::Message() << "PlatformSupport byte " << R.Byte << ", question " << std::hex << Item);
      EXPECT_TRUE(Visible(Advanced(), Question(Item), FullyFeatured()));
      EXPECT_FALSE(Visible(Advanced(), Question(Item), With(FullyFeatured(), {{Byte, R.Hiding}})));
    }
  }
  // Legacy support also swaps the plain Secure Boot switch for the combined choice.
  const EFI_QUESTION_ID Legacy = Hidden(PlatformSupport, 38);
  EXPECT_TRUE(Visible(Advanced(), Question(0x2023), FullyFeatured()));
  EXPECT_FALSE(Visible(Advanced(), Question(0x202B), FullyFeatured()));
  EXPECT_TRUE(Visible(Advanced(), Question(0x202B), With(FullyFeatured(), {{Legacy, 0}})));
}

TEST(AdvancedFormset, FastBootIsGrayedByAPowerOnPasswordOrAPendingDevice) {
  const EFI_QUESTION_ID PowerOnPassword = Hidden(SetupMiscMemFlags, 2);
  const EFI_QUESTION_ID Pending = Hidden(SetupMiscMemFlags, 4);
  const hii::Statement &FastBoot = Question(0x3002);
  for (UINT64 Password : {0, 1}) {
    for (UINT64 Device : {0, 1}) {
      const Values Given = With(FullyFeatured(), {{PowerOnPassword, Password}, {Pending, Device}});
      EXPECT_EQ(Password == 1 || Device == 1, Grayed(Advanced(), FastBoot, Given)) << Password << Device;
    }
  }
}

TEST(AdvancedFormset, OptaneIsGrayedWhileLegacySupportIsChosen) {
  const EFI_QUESTION_ID Legacy = Hidden(PlatformSupport, 38);
  const hii::Statement &Optane = Question(0x9615);
  // SecurityMemFlags byte 2: 0 keeps legacy support on.
  const hii::Statement &Choice = Question(0x2023);
  EXPECT_EQ(SecurityMemFlags, Choice.VarStoreId);
  EXPECT_EQ(2, Choice.VarOffset);
  for (UINT64 Value : {0, 1, 2}) {
    EXPECT_EQ(Value == 0, Grayed(Advanced(), Optane, With(FullyFeatured(), {{0x2023, Value}}))) << Value;
  }
  // Without legacy support the choice is not offered and does not count.
  EXPECT_FALSE(Grayed(Advanced(), Optane, With(FullyFeatured(), {{Legacy, 0}, {0x2023, 0}})));
  EXPECT_TRUE(Grayed(Advanced(), Optane, With(FullyFeatured(), {{Hidden(IntelOptaneOptions, 1), 0}})));
  EXPECT_TRUE(Grayed(Advanced(), Optane, With(FullyFeatured(), {{Hidden(IntelOptaneOptions, 2), 1}})));
}

TEST(AdvancedFormset, RemoteQuilletGraysFollowTheirSwitches) {
  const EFI_QUESTION_ID UploadLock = 0x032D;
  struct Row {
    EFI_QUESTION_ID Item;
    EFI_QUESTION_ID Switch;
    UINT64 Graying;
  };
  const Row Rows[] = {
      {0x7007, 0x7011, 0}, // Custom Download Address while the maker's server is chosen
      {0x7013, 0x7012, 0}, // Frequency while scheduled execution is off
      {0x7009, UploadLock, 1},
      {0x700A, UploadLock, 1},
      {0x700B, UploadLock, 1},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(testing::Message() << "question " << std::hex << R.Item);
    EXPECT_TRUE(Grayed(Advanced(), Question(R.Item), With(FullyFeatured(), {{R.Switch, R.Graying}})));
    EXPECT_FALSE(Grayed(Advanced(), Question(R.Item), With(FullyFeatured(), {{R.Switch, 1 - R.Graying}})));
  }
  // The lock leaves the rest of the page alone.
  for (EFI_QUESTION_ID Other : {0x7011, 0x7007, 0x7012, 0x7013, 0x7014, 0x700E}) {
    EXPECT_FALSE(Grayed(Advanced(), Question(Other), With(FullyFeatured(), {{UploadLock, 1}}))) << std::hex << Other;
  }
}

TEST(AdvancedFormset, DependentSettingsAreGrayedWhileWhatTheyNeedIsOff) {
  struct Row {
    EFI_QUESTION_ID Item;
    EFI_QUESTION_ID Needs;
    UINT64 Off;
  };
  const Row Rows[] = {
      {0x6202, 0x6201, 0}, // Wake On LAN needs the embedded LAN controller
      {0x6204, 0x6201, 0}, // LAN / WLAN switching needs both controllers
      {0x6204, 0x6203, 0},
      {0x6205, 0x6203, 0}, // Wake on WLAN
      {0x6206, 0x6203, 0}, // Pre-boot Wi-Fi
      {0x6203, Hidden(WirelessDevs, 19), 1}, // the wireless switch turns the radio off
      {0x9518, 0x6207, 0}, // Microphone needs the audio device
      {0x6208, 0x6207, 0}, // Internal Speakers
      {0x620C, 0x3005, 0}, // the reminder needs the dust filter
      {0x9617, 0xA0A0, 0}, // DMA Protection needs VTd
      {0x620E, Hidden(IgdPolicy2Setup, 15), 1}, // integrated graphics turned off for an add-in card
      {0x620F, Hidden(IgdPolicy2Setup, 15), 1},
      {0x6105, 0x6104, 0}, // the network boot protocol needs network boot
      {0x610A, 0x3010, 0}, // the RAID prompt needs RAID
      {0x6302, 0x6301, 0}, // extended idle states need runtime power management
      {0x9406, 0x9405, 1}, // no keyboard wake with S5 maximum power savings
      {0x031B, 0x9616, 0}, // the AMT features need AMT
      {0x031C, 0x9616, 0},
      {0x0322, 0x9616, 0},
      {0x0320, 0x6405, 0}, // the watchdog timers need the watchdog
      {0x0321, 0x6405, 0},
      {0x031B, Hidden(MeOptions, 57), 1}, // unconfiguration already requested
      {0x9616, Hidden(MeOptions, 56), 1}, // recovery mode
      {0x9616, Hidden(MeOptions, 46), 1}, // a remote session is open
      {0x6501, Hidden(BiosPowerOn, 10), 1}, // a console owns the power-on schedule
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(testing::Message() << "question " << std::hex << R.Item << " needs " << R.Needs);
    EXPECT_FALSE(Grayed(Advanced(), Question(R.Item), FullyFeatured()));
    EXPECT_TRUE(Grayed(Advanced(), Question(R.Item), With(FullyFeatured(), {{R.Needs, R.Off}})));
  }
  // The time of day needs at least one day.
  Values NoDay = FullyFeatured();
  for (EFI_QUESTION_ID Day = 0x6501; Day <= 0x6507; Day++) {
    NoDay[Day] = 0;
  }
  for (EFI_QUESTION_ID Time : {0x6508, 0x6509}) {
    EXPECT_TRUE(Grayed(Advanced(), Question(Time), NoDay)) << std::hex << Time;
    EXPECT_FALSE(Grayed(Advanced(), Question(Time), With(NoDay, {{0x6507, 1}}))) << std::hex << Time;
  }
}

// The option values of a one-of that are shown with Given.
std::vector<UINT64> OfferedValues(const hii::Statement &S, const Values &Given) {
  hii::QuestionValueFn Fn = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
    auto It = Given.find(Id);
    return It == Given.end() ? 0 : It->second;
  };
  std::vector<UINT64> Result;
  for (const hii::Option &O : S.Options) {
    if (!hii::EvaluateConditions(O.Conditions, Fn).Hidden()) {
      Result.push_back(O.Value.Number);
    }
  }
  return Result;
}

TEST(AdvancedFormset, OptionsThePlatformCannotHonourAreLeftOut) {
  // Video memory: each larger size needs its byte (enough memory installed).
  const hii::Statement &Video = Question(0x620F);
  EXPECT_EQ((std::vector<UINT64>{0, 1, 2, 3, 4, 5}), OfferedValues(Video, FullyFeatured()));
  Values Small = FullyFeatured();
  for (UINT16 Byte = 10; Byte <= 12; Byte++) {
    Small[Hidden(UmaVideoMemory, Byte)] = 0;
  }
  EXPECT_EQ((std::vector<UINT64>{0, 1, 2}), OfferedValues(Video, Small));
  // Network boot over IPv6 needs the IPv6 stack.
  const EFI_QUESTION_ID Ipv6 = Hidden(PlatformMiscBootOptions, 4);
  EXPECT_EQ((std::vector<UINT64>{0, 1, 2}), OfferedValues(Question(0x6105), FullyFeatured()));
  EXPECT_EQ((std::vector<UINT64>{0}), OfferedValues(Question(0x6105), With(FullyFeatured(), {{Ipv6, 0}})));
  // Starting from a card needs a bootable reader.
  const EFI_QUESTION_ID Bootable = Hidden(MediaCardReaderConfig, 1);
  EXPECT_EQ((std::vector<UINT64>{0, 1}), OfferedValues(Question(0x620D), With(FullyFeatured(), {{Bootable, 0}})));
  EXPECT_EQ((std::vector<UINT64>{0, 1, 2}), OfferedValues(Question(0x620D), FullyFeatured()));
}

TEST(AdvancedFormset, ManagementFirmwareStateDecidesTheRemoteManagementPage) {
  // Without management firmware, or on a model without AMT, nothing shows.
  for (UINT16 Byte : {47, 48}) {
    const Values Given = With(FullyFeatured(), {{Hidden(MeOptions, Byte), 0}});
    for (const hii::Statement *S : StatementsOf(Advanced(), 0x9613)) {
      EXPECT_FALSE(Visible(Advanced(), *S, Given)) << "byte " << Byte << ", question " << std::hex << S->QuestionId;
    }
  }
  // Each feature shows only when the firmware offers it.
  const std::pair<UINT16, EFI_QUESTION_ID> Features[] = {
      {49, 0x031B}, {50, 0x6401}, {51, 0x031C}, {52, 0x6402}, {53, 0x6406},
      {54, 0x0322}, {55, 0x6405}, {55, 0x0320}, {55, 0x0321}, {58, 0x6403}, {58, 0x6404},
  };
  for (const auto &[Byte, Item] : Features) {
    SCOPED_TRACE(testing::Message() << "MeOptions byte " << Byte << ", question " << std::hex << Item);
    EXPECT_TRUE(Visible(Advanced(), Question(Item), FullyFeatured()));
    EXPECT_FALSE(Visible(Advanced(), Question(Item), With(FullyFeatured(), {{Hidden(MeOptions, Byte), 0}})));
  }
}

} // namespace
