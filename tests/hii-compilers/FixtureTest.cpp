// The example string set and formset as the build compiled them: what the
// package parser reads back from the linked arrays.
#include "CompilerRun.h"

#include <HiiFixtureIfr.h>
#include <HiiFixtureStringIds.h>
#include <HiiFixtureStrings.h>

#include <hii/Ifr.h>

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace {

constexpr EFI_GUID PlatformSetupClass = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

std::vector<uint8_t> Array(const UINT8 *Data, UINTN Size) {
  return std::vector<uint8_t>(Data, Data + Size);
}

// Parses the linked array on the first call and keeps the result in a static, so the references
// and pointers that tests take from it stay valid while the tests run. A parse failure or a
// formset count other than one aborts, because there would be no object to return a reference to.
const hii::FormSet &FixtureFormSet() {
  static const hii::Result<hii::PackageSet> Parsed =
      hii::ParsePackageArray({HiiFixtureIfrPackages, HiiFixtureIfrPackagesSize});
  if (!Parsed) {
    ADD_FAILURE() << Parsed.Error().ToString();
    std::abort();
  }
  if (Parsed->FormSets().size() != 1) {
    ADD_FAILURE() << "expected one formset";
    std::abort();
  }
  return *Parsed->FormSets().front();
}

// Looks a question up by ID in the shared formset and returns a reference into it. A missing ID
// aborts after the failure is recorded, as nothing valid could be returned.
const hii::Statement &Question(EFI_QUESTION_ID Id) {
  const hii::Statement *Found = FixtureFormSet().FindQuestion(Id);
  if (!Found) {
    ADD_FAILURE() << "no question " << Id;
    std::abort();
  }
  return *Found;
}

TEST(HiiFixtureTest, RawArraysEqualTheLinkedOnes) {
  EXPECT_EQ(hiitest::ReadBytes(HII_FIXTURE_STRINGS_BIN),
            Array(HiiFixtureStringPackages, HiiFixtureStringPackagesSize));
  EXPECT_EQ(hiitest::ReadBytes(HII_FIXTURE_IFR_BIN), Array(HiiFixtureIfrPackages, HiiFixtureIfrPackagesSize));
  // As an integer the address shows by its remainder how far the array starts from a 4-byte
  // boundary.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(HiiFixtureStringPackages) % 4);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(HiiFixtureIfrPackages) % 4);
}

TEST(HiiFixtureTest, StringPackagesOfThreeLanguages) {
  auto Parsed = hii::ParsePackageArray({HiiFixtureStringPackages, HiiFixtureStringPackagesSize});
  ASSERT_TRUE(Parsed) << Parsed.Error().ToString();
  ASSERT_EQ(3u, Parsed->StringPackages.size());
  struct Language {
    const char *Tag;
    std::u16string Name;
    bool HasFormsetHelp;
  } Languages[] = {
      {"en-US", u"English", true}, {"fr-FR", u"Fran\u00E7ais", false}, {"de-DE", u"Deutsch", false}};
  for (size_t Index = 0; Index < 3; Index++) {
    const hii::StringPackage &Package = Parsed->StringPackages[Index];
    SCOPED_TRACE(Languages[Index].Tag);
    EXPECT_EQ(Languages[Index].Tag, Package.Language);
    EXPECT_EQ(STR_LANGUAGE_NAME, Package.LanguageName);
    // The header size includes the language tag: 46 fixed bytes and the 6 of a tag such as en-US
    // with its ending zero give 52. The three tags are equally long, so one number serves them.
    EXPECT_EQ(52u, Package.HdrSize);
    ASSERT_NE(nullptr, Package.Find(STR_LANGUAGE_NAME));
    EXPECT_EQ(Languages[Index].Name, *Package.Find(STR_LANGUAGE_NAME));
    EXPECT_EQ(Languages[Index].HasFormsetHelp, Package.Find(STR_FORMSET_HELP) != nullptr);
  }
  const hii::StringPackage &English = Parsed->StringPackages[0];
  ASSERT_NE(nullptr, English.Find(STR_FORMSET_HELP));
  EXPECT_EQ(u"Every statement the form compiler knows, on three small pages.",
            *English.Find(STR_FORMSET_HELP));
  ASSERT_NE(nullptr, English.Find(STR_FAST_PATH_NOTE));
  EXPECT_EQ(u"\"Fast\" path: \u2192 UEFI \\ low speed", *English.Find(STR_FAST_PATH_NOTE));
  // After ID 46 the ports start at 0x100: one skip block between.
  bool Skip = false;
  for (const hii::StringBlock &Block : English.Blocks) {
    // The skip is recognised by its place, the first ID after STR_ALARM_TIME. Its count leaves out
    // both ends: from 46 to 0x100 (256) it is 256 - 46 - 1 = 209, the IDs 47 to 255.
    if (Block.BlockType == EFI_HII_SIBT_SKIP2 && Block.FirstId == STR_ALARM_TIME + 1) {
      Skip = true;
      EXPECT_EQ(STR_USB_PORT_HELP - STR_ALARM_TIME - 1u, Block.IdCount);
    }
  }
  EXPECT_TRUE(Skip);
  static_assert(STR_USB_PORT_3 == 0x104 && HiiFixtureQuestionUsbPort3 == 0x2103);
}

TEST(HiiFixtureTest, FormSetFrame) {
  const hii::FormSet &Set = FixtureFormSet();
  EXPECT_EQ(HiiFixtureFormsetGuid, Set.Guid);
  EXPECT_EQ(STR_FORMSET_TITLE, Set.Title);
  ASSERT_EQ(2u, Set.ClassGuids.size());
  EXPECT_EQ(PlatformSetupClass, Set.ClassGuids[0]);
  EXPECT_EQ(std::optional<UINT16>(1), Set.Class);
  EXPECT_EQ(std::optional<UINT16>(0), Set.SubClass);
  ASSERT_EQ(2u, Set.DefaultStores.size());
  EXPECT_EQ(EFI_HII_DEFAULT_CLASS_MANUFACTURING, Set.DefaultStores[1].Id);
  ASSERT_EQ(1u, Set.VarStores.size());
  EXPECT_EQ("FixtureSetup", Set.VarStores[0].Name);
  EXPECT_EQ(32, Set.VarStores[0].Size);
  ASSERT_EQ(3u, Set.Forms.size());
  EXPECT_EQ(HiiFixtureFormClock, Set.Forms[2].Id);
}

TEST(HiiFixtureTest, EveryQuestionIsUniqueAndInsideItsStorage) {
  const hii::FormSet &Set = FixtureFormSet();
  std::set<EFI_QUESTION_ID> Ids;
  std::set<hii::StatementKind> Kinds;
  for (const hii::Statement &S : Set.Statements) {
    // Kinds are gathered before statements that are not questions are passed over, since the list
    // below also asks for kinds such as Subtitle and Text.
    Kinds.insert(S.Kind);
    if (!S.IsQuestion) {
      continue;
    }
    SCOPED_TRACE(S.QuestionId);
    // insert gives false in second when the ID was there already, which is how a duplicate shows.
    EXPECT_TRUE(Ids.insert(S.QuestionId).second);
    if (S.VarStoreId != 0) {
      const hii::VarStore *Store = Set.FindVarStore(S.VarStoreId);
      ASSERT_NE(nullptr, Store);
      // A binding may end exactly at the end of its store: in 32 bytes, one byte at offset 31
      // passes and two bytes there do not.
      EXPECT_LE(S.VarOffset + S.Width, Store->Size);
    }
  }
  // One of every kind the form language writes.
  for (hii::StatementKind Kind :
       {hii::StatementKind::Subtitle, hii::StatementKind::Text, hii::StatementKind::Action,
        hii::StatementKind::Ref, hii::StatementKind::Checkbox, hii::StatementKind::OneOf,
        hii::StatementKind::Numeric, hii::StatementKind::Date, hii::StatementKind::Time,
        hii::StatementKind::Label}) {
    EXPECT_TRUE(Kinds.count(Kind)) << hii::StatementKindName(Kind);
  }
}

TEST(HiiFixtureTest, GeneratedPortSwitches) {
  for (UINT16 Port = 0; Port < 4; Port++) {
    SCOPED_TRACE(Port);
    // IDs, offsets and prompts run in step with Port: port 3 is question 0x2103 at offset 0x13
    // with the prompt STR_USB_PORT_0 + 3, while the help is the same for the four.
    const hii::Statement &S = Question(UINT16(0x2100 + Port));
    EXPECT_EQ(hii::StatementKind::Checkbox, S.Kind);
    EXPECT_EQ(HiiFixtureVarStoreFixtureSetup, S.VarStoreId);
    EXPECT_EQ(0x10 + Port, S.VarOffset);
    EXPECT_EQ(STR_USB_PORT_0 + Port, S.Prompt);
    EXPECT_EQ(STR_USB_PORT_HELP, S.Help);
    EXPECT_EQ(EFI_IFR_CHECKBOX_DEFAULT, S.Flags);
    ASSERT_EQ(1u, S.Conditions.size());
    EXPECT_EQ(hii::ConditionKind::SuppressIf, S.Conditions[0].Kind);
    EXPECT_EQ(hii::ExprKind::EqIdVal, S.Conditions[0].Expr.Kind);
    EXPECT_EQ(HiiFixtureQuestionUsbEnable, S.Conditions[0].Expr.QuestionId);
    EXPECT_EQ(0u, S.Conditions[0].Expr.Value);
  }
}

TEST(HiiFixtureTest, ConditionsEvaluateAsWritten) {
  // grayoutif not (BootMode == 0 and not Timeout == 0)
  const hii::Statement &Delay = Question(HiiFixtureQuestionDelay);
  // BootMode 0 with Timeout 5 makes the inner part true, and the outer not leaves the question
  // usable. Timeout 0 or BootMode 1 makes the inner part false and so greys it out.
  struct Case {
    UINT64 BootMode, Timeout;
    bool GrayedOut;
  } Cases[] = {{0, 5, false}, {0, 0, true}, {1, 5, true}};
  for (const Case &C : Cases) {
    // Supplies the current values of the questions. One that the condition does not name gets no
    // value, so the result has to be decided from the two given here.
    auto Values = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
      if (Id == HiiFixtureQuestionBootMode) {
        return C.BootMode;
      }
      if (Id == HiiFixtureQuestionTimeout) {
        return C.Timeout;
      }
      return std::nullopt;
    };
    hii::Visibility Seen = hii::EvaluateConditions(Delay, Values);
    EXPECT_EQ(C.GrayedOut, Seen.GrayedOut) << C.BootMode << " " << C.Timeout;
    EXPECT_FALSE(Seen.Undecided);
  }

  // suppressif BootMode != 0 or (UsbEnable == 1 and 0x2003 == 0x0100)
  const hii::Statement *FastPath = nullptr;
  // A text has no question ID to look up, so it is found by its prompt. The pointer stays valid
  // because the formset is static.
  for (const hii::Statement &S : FixtureFormSet().Statements) {
    if (S.Kind == hii::StatementKind::Text && S.Prompt == STR_FAST_PATH_NOTE) {
      FastPath = &S;
    }
  }
  ASSERT_NE(nullptr, FastPath);
  // The first row is suppressed by BootMode alone. The second needs both halves of the and,
  // UsbEnable 1 and speed 0x0100; rows three and four each break one half, so the text shows.
  struct FastCase {
    UINT64 BootMode, UsbEnable, LinkSpeed;
    bool Suppressed;
  } FastCases[] = {{1, 1, 0x1000, true}, {0, 1, 0x0100, true}, {0, 0, 0x0100, false}, {0, 1, 0x1000, false}};
  for (const FastCase &C : FastCases) {
    auto Values = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
      if (Id == HiiFixtureQuestionBootMode) {
        return C.BootMode;
      }
      if (Id == HiiFixtureQuestionUsbEnable) {
        return C.UsbEnable;
      }
      if (Id == HiiFixtureQuestionLinkSpeed) {
        return C.LinkSpeed;
      }
      return std::nullopt;
    };
    hii::Visibility Seen = hii::EvaluateConditions(*FastPath, Values);
    EXPECT_EQ(C.Suppressed, Seen.Suppressed) << C.BootMode << " " << C.UsbEnable << " " << C.LinkSpeed;
    EXPECT_FALSE(Seen.Undecided);
  }

  ASSERT_NE(nullptr, Delay.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD));
  EXPECT_EQ(0u, Delay.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Number);
  ASSERT_NE(nullptr, Delay.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING));
  EXPECT_EQ(10u, Delay.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING)->Value.Number);
}

// What the firmware's browser needs: a condition of several opcodes opens a
// scope with its first one (the rest inside it), a single opcode does not.
TEST(HiiFixtureTest, CompoundConditionsAreScoped) {
  auto Parsed = hii::ParsePackageArray({HiiFixtureIfrPackages, HiiFixtureIfrPackagesSize});
  ASSERT_TRUE(Parsed) << Parsed.Error().ToString();
  std::vector<std::pair<bool, size_t>> Seen; // scope bit, opcodes in the scope
  // The lambda calls itself and therefore needs a named std::function to capture. Its void return
  // type is what ASSERT_FALSE requires; a failing assert leaves just the current call, not the
  // whole walk.
  std::function<void(const std::vector<hii::IfrOp> &)> Walk = [&](const std::vector<hii::IfrOp> &Ops) {
    for (const hii::IfrOp &Op : Ops) {
      if (Op.OpCode == EFI_IFR_SUPPRESS_IF_OP || Op.OpCode == EFI_IFR_GRAY_OUT_IF_OP ||
          Op.OpCode == EFI_IFR_DISABLE_IF_OP) {
        ASSERT_FALSE(Op.Children.empty());
        // An expression is a single child here: its first opcode, with any others nested below it.
        // The children after that are the guarded statements, and none of those may be an
        // expression opcode.
        const hii::IfrOp &First = Op.Children[0];
        EXPECT_TRUE(hii::IsExpressionOpCode(First.OpCode));
        // The count leaves out the opening opcode and the END. The grayoutif on BootMode and
        // Timeout is equal, equal, not, and, not: four opcodes lie inside the first. In the last
        // condition not, equal, equal, and, or follow the first equal, which gives 5.
        Seen.push_back({First.Scope, First.Children.size()});
        for (size_t Index = 1; Index < Op.Children.size(); Index++) {
          EXPECT_FALSE(hii::IsExpressionOpCode(Op.Children[Index].OpCode)) << "at " << Op.Children[Index].Offset;
        }
      }
      Walk(Op.Children);
    }
  };
  Walk(Parsed->FormPackages[0].Ops);
  // UsbEnable == 0; not (BootMode == 0 and not Timeout == 0); true;
  // BootMode != 0 or (UsbEnable == 1 and 0x2003 == 0x0100)
  EXPECT_EQ((std::vector<std::pair<bool, size_t>>{{false, 0}, {true, 4}, {false, 0}, {true, 5}}), Seen);
}

TEST(HiiFixtureTest, RefsDatesAndTimes) {
  EXPECT_EQ(HiiFixtureFormDevices, Question(0x1001).RefFormId);
  EXPECT_EQ(HiiFixtureFormClock, Question(0x1002).RefFormId);
  EXPECT_EQ(EFI_IFR_FLAG_CALLBACK, Question(0x1002).QuestionFlags);

  const hii::Statement &Clock = Question(HiiFixtureQuestionSystemDate);
  EXPECT_EQ(0, Clock.VarStoreId);
  EXPECT_EQ(QF_DATE_STORAGE_TIME, Clock.Flags & EFI_QF_DATE_STORAGE);
  ASSERT_NE(nullptr, Clock.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD));
  EXPECT_EQ(EFI_IFR_TYPE_DATE, Clock.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Type);
  // The year is stored low byte first: 0xE8 and 0x07 make 0x07E8, which is 2024; month 1 and day 1
  // follow.
  EXPECT_EQ((std::vector<UINT8>{0xE8, 0x07, 1, 1}),
            Clock.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Bytes);

  const hii::Statement &Alarm = Question(HiiFixtureQuestionAlarmTime);
  EXPECT_EQ(HiiFixtureVarStoreFixtureSetup, Alarm.VarStoreId);
  EXPECT_EQ(QF_TIME_STORAGE_NORMAL, Alarm.Flags & QF_TIME_STORAGE);
  ASSERT_NE(nullptr, Alarm.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD));
  EXPECT_EQ((std::vector<UINT8>{23, 59, 58}), Alarm.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Bytes);
}

} // namespace
