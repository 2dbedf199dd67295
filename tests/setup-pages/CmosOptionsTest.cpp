// The CMOS-backed options: the extended bank through ports 0x72/0x73, its
// checksum over 0x10-0x5D, "Fast Boot" mirrored into bit 0 of 0x6B from the
// browser's current value, the option-ROM launch policy clearing it, and the
// restart into the option-ROM management application, which the exit
// service must confirm.
#include "ActionsFixture.h"

#include <host/HiiBrowser.h>
#include <host/Platform.h>

#include <AdvancedIfr.h>
#include <QuestionRegistryDxe.h>

namespace setuptest {
namespace {

constexpr EFI_QUESTION_ID kOptionRomPolicy = 0x3001, kFastBoot = 0x3002, kOptionRomManagement = 0xF001;
constexpr UINT16 kIndexPort = 0x72, kDataPort = 0x73;

class CmosOptionsTest : public ActionsTest {
protected:
  host::CmosRtc &Cmos() { return Machine().Platform().Cmos(); }
  // The 16-bit checksum bytes as the platform keeps them.
  UINT16 StoredChecksum() { return UINT16(Cmos().Byte(0x5E) << 8 | Cmos().Byte(0x5F)); }
  UINT16 Sum() {
    UINT16 Total = 0;
    for (unsigned Index = 0x10; Index <= 0x5D; Index++) {
      Total = UINT16(Total + Cmos().Byte(UINT8(Index)));
    }
    return Total;
  }
  // What went to the CMOS ports, as (port, value) pairs.
  std::vector<std::pair<UINT16, UINT32>> Writes() {
    std::vector<std::pair<UINT16, UINT32>> Out;
    for (const host::PortAccess &Access : Machine().Platform().PortLog()) {
      if (Access.Write && (Access.Port == kIndexPort || Access.Port == kDataPort)) {
        Out.emplace_back(Access.Port, Access.Value);
      }
    }
    return Out;
  }
};

TEST_F(CmosOptionsTest, BytesGoThroughTheExtendedBankAndTheChecksumCoversItsRange) {
  for (unsigned Index = 0; Index < 256; Index++) {
    Cmos().SetByte(UINT8(Index), UINT8(Index * 7 + 3));
  }
  Machine().Platform().ClearPortLog();
  EXPECT_EQ(UINT8(0x6B * 7 + 3), SetupPages::ReadCmosByte(0x6B));
  const std::vector<host::PortAccess> &Log = Machine().Platform().PortLog();
  ASSERT_EQ(2u, Log.size());
  EXPECT_TRUE(Log[0].Write && Log[0].Port == kIndexPort && Log[0].Value == 0x6B && Log[0].Width == 1);
  EXPECT_TRUE(!Log[1].Write && Log[1].Port == kDataPort && Log[1].Width == 1);

  struct Case {
    UINT8 Index;
    bool Checksummed;
  };
  const Case Cases[] = {{0x0F, false}, {0x10, true}, {0x33, true}, {0x5D, true}, {0x60, false}, {0x6B, false},
                        {0x6D, false}, {0x80, false}, {0xFF, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "index 0x" << std::hex << unsigned(C.Index));
    const UINT16 Before = StoredChecksum();
    const UINT8 Value = UINT8(Cmos().Byte(C.Index) ^ 0x5A);
    SetupPages::WriteCmosByte(C.Index, Value);
    EXPECT_EQ(Value, Cmos().Byte(C.Index));
    EXPECT_EQ(C.Checksummed ? Sum() : Before, StoredChecksum());
  }
  // The sum of the 78 bytes, high byte first.
  for (unsigned Index = 0x10; Index <= 0x5D; Index++) {
    Cmos().SetByte(UINT8(Index), 0xFF);
  }
  SetupPages::UpdateCmosChecksum();
  ASSERT_GT(Sum(), 0xFF);
  EXPECT_EQ(Sum() >> 8, Cmos().Byte(0x5E));
  EXPECT_EQ(Sum() & 0xFF, Cmos().Byte(0x5F));
}

TEST_F(CmosOptionsTest, FastBootFollowsTheBrowsersValueIntoBitZero) {
  struct Case {
    UINT8 Before;
    UINT8 FastBoot; // byte 2 of ZY_BootOptions
    UINT8 After;
  };
  const Case Cases[] = {
      {0xA4, 1, 0xA5}, {0xA5, 0, 0xA4}, {0xA5, 1, 0xA5}, {0xA4, 0, 0xA4}, {0xA5, 2, 0xA4}, {0x00, 1, 0x01},
      {0xFF, 0, 0xFE},
  };
  host::BrowserData &Browser = HoldBrowserData();
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << unsigned(C.Before) << ", fast boot " << unsigned(C.FastBoot));
    Cmos().SetByte(0x6B, C.Before);
    Browser.Hold(gSetupVariableGuid, u"ZY_BootOptions", {1, 1, C.FastBoot, 0, 1, 0});
    const UINT16 Checksum = StoredChecksum();
    EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnFastBoot, kFastBoot));
    EXPECT_EQ(C.After, Cmos().Byte(0x6B));
    EXPECT_EQ(Checksum, StoredChecksum()) << "0x6B lies outside the checksummed range";
  }

  // A browser that does not deliver the options: EFI_NOT_FOUND, CMOS untouched.
  Browser.Refuse(gSetupVariableGuid, u"ZY_BootOptions", host::BrowserData::Direction::Retrieve, EFI_NOT_FOUND);
  Cmos().SetByte(0x6B, 0xA4);
  Machine().Platform().ClearPortLog();
  EXPECT_STATUS(EFI_NOT_FOUND, Run(SetupPages::OnFastBoot, kFastBoot));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(0xA4, Cmos().Byte(0x6B));
}

TEST_F(CmosOptionsTest, FastBootToggledInTheBrowserReachesTheCmos) {
  // The whole way: the registry, Callback, the browser's copy of the page.
  ASSERT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
  GrantWriteAccess(); // and neither a power-on password nor a pending configuration grays it out
  Cmos().SetByte(0x6B, 0xA4);
  host::FormBrowser &Browser = Hii().Browser();
  ASSERT_STATUS(EFI_SUCCESS,
                Browser.Open(Records()[SetupPages::SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid,
                             AdvancedFormBootOptions));
  const UINT64 Was = Browser.QuestionValue(kFastBoot).value_or(0);
  ASSERT_STATUS(EFI_SUCCESS, Browser.SetQuestionValue(kFastBoot, Was == 0 ? 1 : 0));
  EXPECT_EQ(Was == 0 ? 0xA5 : 0xA4, Cmos().Byte(0x6B));
  ASSERT_STATUS(EFI_SUCCESS, Browser.SetQuestionValue(kFastBoot, Was));
  EXPECT_EQ(Was == 0 ? 0xA4 : 0xA5, Cmos().Byte(0x6B));
  ASSERT_STATUS(EFI_SUCCESS, Browser.Close());
  Machine().Memory().MarkAllLivePermanent(); // the registry's table
}

TEST_F(CmosOptionsTest, OptionRomPolicyClearsTheFastBootFlagOnly) {
  for (const auto &[Before, After] : std::vector<std::pair<UINT8, UINT8>>{{0x01, 0x00}, {0xA5, 0xA4}, {0xA4, 0xA4}}) {
    Cmos().SetByte(0x6B, Before);
    EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnOptionRomPolicy, kOptionRomPolicy));
    EXPECT_EQ(After, Cmos().Byte(0x6B));
  }
}

TEST_F(CmosOptionsTest, OptionRomManagementRestartsOnlyWhenTheExitServiceConfirms) {
  Cmos().SetByte(0x6C, 0x11);
  Cmos().SetByte(0x6D, 0x22);
  Cmos().SetByte(0x6E, 0x33);
  Machine().Platform().ClearPortLog();
  // No exit service; then ours, answering FALSE: nothing changes.
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnThirdPartyOptionRomManagement, kOptionRomManagement));
  StartSetupExit();
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnThirdPartyOptionRomManagement, kOptionRomManagement));
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(Machine().Resets().empty());

  // Confirmed: the request (0x6D first, then 0x6C and 0x6E cleared), then a
  // cold restart.
  SetupExitDxeSetOptionRomManagementAnswer(TRUE);
  const host::ResetRecord Reset =
      ExpectReset([&] { Run(SetupPages::OnThirdPartyOptionRomManagement, kOptionRomManagement); });
  EXPECT_EQ(EfiResetCold, Reset.Type);
  const std::vector<std::pair<UINT16, UINT32>> Expected = {
      {kIndexPort, 0x6D}, {kDataPort, 0x0D}, {kIndexPort, 0x6C}, {kDataPort, 0}, {kIndexPort, 0x6E}, {kDataPort, 0}};
  EXPECT_EQ(Expected, Writes());
  EXPECT_EQ(0x0D, Cmos().Byte(0x6D));
  EXPECT_EQ(0, Cmos().Byte(0x6C));
  EXPECT_EQ(0, Cmos().Byte(0x6E));
  const std::vector<STAND_IN_CALL_RECORD> Log = CallLog(SETUP_EXIT_LOG_NAME);
  ASSERT_EQ(2u, Log.size());
  EXPECT_EQ(SetupExitConfirmOptionRomManagement, Log[0].Function);
  EXPECT_EQ(0u, Log[0].Flags);
  EXPECT_EQ(1u, Log[1].Flags);
}

} // namespace
} // namespace setuptest
