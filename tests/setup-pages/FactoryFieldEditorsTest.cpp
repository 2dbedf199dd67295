// The text editors of the manufacturing data and the tags on the browser's
// copies of their variables, with the scripted text entry and our SMM
// companion (whose Feature Byte check wants a CRC).
#include "ActionsFixture.h"

#include "SmmCommunicationDxe.h"

#include <host/Dialogs.h>

#include <SecurityActionsFixtureStrings.h>

#include <string>

namespace setuptest {
namespace {

using host::DialogAnswer;
using host::DialogEntry;

class FactoryFieldEditorsTest : public ActionsTest {
protected:
  void SetUp() override {
    // The SMM companion first: the driver takes the region table at its entry.
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, SmmCommunicationDxeEntry(Machine().NewImageHandle("SmmCommunicationDxe"), ST));
    ASSERT_STATUS(EFI_SUCCESS, StartWith(SetupPages::SetupFormsetTable, SecurityActionsFixtureStringPackages));
    mDialogs = &host::InstallDialogs(Machine());
    mDialogs->AnswerUnscriptedWith(DialogAnswer::Enter());
    mBrowser = &HoldBrowserData();
  }
  void TearDown() override {
    Machine().Memory().MarkAllLivePermanent(); // the SMM companion's table
    ActionsTest::TearDown();
  }

  // A variable of Size bytes holding Text at byte Offset.
  static Bytes WithText(size_t Size, size_t Offset, std::u16string_view Text) {
    Bytes Data(Size, 0);
    for (size_t Index = 0; Index < Text.size(); Index++) {
      Data[Offset + 2 * Index] = uint8_t(Text[Index]);
      Data[Offset + 2 * Index + 1] = uint8_t(Text[Index] >> 8);
    }
    return Data;
  }
  std::u16string TextAt(const EFI_GUID &Guid, std::u16string_view Name, size_t Offset, size_t Characters) {
    const Bytes Data = *mBrowser->Held(Guid, Name);
    std::u16string Text;
    for (size_t Index = 0; Index < Characters; Index++) {
      const char16_t C = char16_t(Data[Offset + 2 * Index] | Data[Offset + 2 * Index + 1] << 8);
      if (C == 0) {
        break;
      }
      Text.push_back(C);
    }
    return Text;
  }
  host::DialogCall Entry() const {
    const std::vector<host::DialogCall> Calls = mDialogs->CallsOf(DialogEntry::InputText);
    EXPECT_EQ(1u, Calls.size());
    return Calls.empty() ? host::DialogCall{} : Calls.back();
  }
  static std::u16string FeatureByteWithCrc(std::u16string Body) {
    const UINT16 Crc = SmmCommunicationFeatureByteCrc(reinterpret_cast<const CHAR16 *>(Body.c_str()), Body.size());
    static const char16_t Digits[] = u"0123456789ABCDEF";
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Body.push_back(Digits[(Crc >> Shift) & 0xF]);
    }
    return Body;
  }

  host::DialogServices *mDialogs = nullptr;
  host::BrowserData *mBrowser = nullptr;
};

TEST_F(FactoryFieldEditorsTest, BlankClearsAndEmptyEntryKeeps) {
  struct Case {
    const char *What;
    DialogAnswer Answer;
    EFI_STATUS Status;
    std::u16string_view After;
  };
  const Case Cases[] = {
      {"nothing entered", DialogAnswer::Enter(), EFI_SUCCESS, u"AT-0042"},
      {"a single blank", DialogAnswer::Type(u" "), EFI_SUCCESS, u""},
      {"Escape", DialogAnswer::Escape(), EFI_ABORTED, u"AT-0042"},
      {"a new text", DialogAnswer::Type(u"AT-0043"), EFI_SUCCESS, u"AT-0043"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    mDialogs->ClearCalls();
    Bytes Tags = WithText(324, 0, u"AT-0042");
    const Bytes Owner = WithText(324, 162, u"Owner");
    std::copy(Owner.begin() + 162, Owner.end(), Tags.begin() + 162);
    mBrowser->Hold(gSetupVariableGuid, u"ZY_TAGS", Tags);
    mDialogs->Answer(C.Answer);
    EXPECT_STATUS(C.Status, Run(SetupPages::OnEditTag, MainQuestionEditAssetTrackingNumber));
    EXPECT_EQ(C.After, TextAt(gSetupVariableGuid, u"ZY_TAGS", 0, 81));
    EXPECT_EQ(u"Owner", TextAt(gSetupVariableGuid, u"ZY_TAGS", 162, 81)) << "the other field is untouched";
    EXPECT_EQ((std::vector<std::u16string>{u"Asset Tracking Number", u"", u"Current Setting: AT-0042", u"",
                                           u"Press the space key followed by the enter key to clear current setting"}),
              Entry().LineTexts());
    EXPECT_EQ(80, Entry().MaxLength);
  }
}

TEST_F(FactoryFieldEditorsTest, OwnershipTagTakesEightyCharacters) {
  mBrowser->Hold(gSetupVariableGuid, u"ZY_TAGS", Bytes(324, 0xEE));
  const std::u16string Eighty(80, u'T');
  mDialogs->Answer(DialogAnswer::Type(Eighty));
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnEditTag, MainQuestionEditOwnershipTag));
  const Bytes Held = *mBrowser->Held(gSetupVariableGuid, u"ZY_TAGS");
  EXPECT_EQ(Eighty, TextAt(gSetupVariableGuid, u"ZY_TAGS", 162, 81));
  EXPECT_EQ(0, Held[162 + 160]);
  EXPECT_EQ(0, Held[162 + 161]) << "the 81st character stays the terminator";
  // The field without a terminator showed its first 80 characters, on a
  // continuation line (the current-setting line would be longer than 90).
  const std::vector<std::u16string> Lines = Entry().LineTexts();
  ASSERT_EQ(6u, Lines.size());
  EXPECT_EQ(u"Current Setting: ", Lines[2]);
  EXPECT_EQ(u"    " + std::u16string(80, u'\xEEEE'), Lines[3]);
}

TEST_F(FactoryFieldEditorsTest, CurrentSettingLines) {
  struct Case {
    const char *What;
    EFI_QUESTION_ID Question;
    const char16_t *Variable;
    size_t Size, Offset;
    std::u16string Value;
    std::vector<std::u16string> Lines; // from the current-setting line to the hint
    UINT8 HintKind;
  };
  const std::u16string Serial = u"SN-0123456789-ABCDEFGHIJ-KLMNOP"; // 31
  std::u16string Feature;
  for (int Index = 0; Index < 200; Index++) {
    Feature.push_back(char16_t(u'A' + Index % 26));
  }
  const std::u16string Hint = u"Press the space key followed by the enter key to clear current setting";
  const Case Cases[] = {
      {"a serial number of 31 characters", MainQuestionEditSerialNumber, u"ZY_MUD", 430, 0, Serial,
       {u"Current Setting: " + Serial, u"", Hint}, 1},
      {"a Feature Byte of 200 characters", MainQuestionEditFeatureByte, u"FactoryConfig", 500, 0, Feature,
       {u"Current Setting: ", u"    " + Feature.substr(0, 67), u"    " + Feature.substr(67, 67),
        u"    " + Feature.substr(134, 66), u"", u""},
       0},
      {"a field of blanks", MainQuestionEditProductName, u"ZY_MUD", 430, 292, u"    ",
       {u"Current Setting: ", u"", Hint}, 1},
      {"a field of two blank bytes", MainQuestionEditBuildId, u"BuildId", 112, 0, u"\x2020\x2020",
       {u"Current Setting: ", u"", Hint}, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    mDialogs->ClearCalls();
    const EFI_GUID &Guid = std::u16string_view(C.Variable) == u"ZY_TAGS" ? gSetupVariableGuid : gFactoryVariableGuid;
    mBrowser->Hold(Guid, C.Variable, WithText(C.Size, C.Offset, C.Value));
    mDialogs->Answer(DialogAnswer::Escape());
    SETUP_QUESTION_HANDLER Handler = C.Question == MainQuestionEditFeatureByte ? SetupPages::OnEditFeatureByte
                                     : C.Question == MainQuestionEditBuildId   ? SetupPages::OnEditBuildId
                                                                               : SetupPages::OnEditMachineUniqueData;
    EXPECT_STATUS(EFI_ABORTED, Run(Handler, C.Question));
    const host::DialogCall Call = Entry();
    const std::vector<std::u16string> Lines = Call.LineTexts();
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(C.Lines, std::vector<std::u16string>(Lines.begin() + 2, Lines.end()));
    EXPECT_EQ(C.HintKind, Call.Lines.back().Kind);
    EXPECT_EQ(u"", Call.Title.value_or(u"(none)"));
  }
  EXPECT_EQ(48u, (u"Current Setting: " + Serial).size());
}

TEST_F(FactoryFieldEditorsTest, FeatureByteIsTakenOnlyWithItsCrc) {
  const std::u16string Old = FeatureByteWithCrc(u"3A5B7C");
  const std::u16string Good = FeatureByteWithCrc(u"3A5B7D");
  std::u16string Bad = Good;
  Bad.back() = Bad.back() == u'0' ? u'1' : u'0';
  struct Case {
    const char *What;
    std::u16string Typed;
    EFI_STATUS Status;
    std::u16string After;
    bool Message;
  };
  const Case Cases[] = {
      {"a wrong CRC", Bad, EFI_CRC_ERROR, Old, true},
      {"a single blank clears it, and the empty text is refused", u" ", EFI_CRC_ERROR, Old, true},
      {"the right CRC", Good, EFI_SUCCESS, Good, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    mDialogs->ClearCalls();
    mBrowser->Hold(gFactoryVariableGuid, u"FactoryConfig", WithText(500, 0, Old));
    mDialogs->Answer(DialogAnswer::Type(C.Typed));
    EXPECT_STATUS(C.Status, Run(SetupPages::OnEditFeatureByte, MainQuestionEditFeatureByte));
    EXPECT_EQ(C.After, TextAt(gFactoryVariableGuid, u"FactoryConfig", 0, 250));
    const std::vector<host::DialogCall> Shown = mDialogs->CallsOf(DialogEntry::ShowMessage);
    ASSERT_EQ(C.Message ? 1u : 0u, Shown.size());
    if (C.Message) {
      EXPECT_EQ(u"Feature Byte", Shown[0].Title.value_or(u""));
      EXPECT_EQ(std::vector<std::u16string>{u"Invalid Feature Byte - CRC failed"}, Shown[0].LineTexts());
      EXPECT_EQ(std::vector<std::u16string>{u"OK"}, Shown[0].ButtonLabels());
    }
  }
}

TEST_F(FactoryFieldEditorsTest, WithoutTheBrowserCopyNothingIsShown) {
  for (EFI_QUESTION_ID Id : {0x100A, 0x100B, 0x100C, 0x100D, 0x100E}) {
    EXPECT_STATUS(EFI_NOT_FOUND, Run(SetupPages::OnEditMachineUniqueData, Id));
  }
  EXPECT_STATUS(EFI_NOT_FOUND, Run(SetupPages::OnEditBuildId, MainQuestionEditBuildId));
  EXPECT_TRUE(mDialogs->Calls().empty());
  for (EFI_QUESTION_ID Id : {0x1009, 0x100F, 0x2000}) {
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Run(SetupPages::OnEditMachineUniqueData, Id));
  }
}

} // namespace
} // namespace setuptest
