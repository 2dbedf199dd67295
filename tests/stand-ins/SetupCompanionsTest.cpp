// The companions the setup actions call: the log every one of them keeps of
// what it is asked, the local-media update's answer, and the exit service's
// answers when it has nothing to save or no application to restart into.
// (What the exit service saves through a real formset is shown with
// SetupPagesDxe in tests/setup-pages.)
#include <MachineTest.h>

#include "LocalMediaUpdateDxe.h"
#include "SetupExitDxe.h"
#include "StandInCallLog.h"

#include <Library/UefiBootServicesTableLib.h>

#include <vector>

namespace {

class SetupCompanionsTest : public MachineTest {
protected:
  static std::vector<STAND_IN_CALL_RECORD> Log(const CHAR16 *Name) {
    std::vector<STAND_IN_CALL_RECORD> Records(STAND_IN_CALL_LOG_MAX_RECORDS);
    Records.resize(ReadStandInCalls(Name, Records.data(), Records.size()));
    return Records;
  }
  template <typename T> T *Located(const EFI_GUID &Guid) {
    VOID *Found = nullptr;
    return EFI_ERROR(BS->LocateProtocol(&Guid, nullptr, &Found)) ? nullptr : static_cast<T *>(Found);
  }
};

TEST_F(SetupCompanionsTest, TheCallLogKeepsTheFirstCallsAcrossARestart) {
  for (UINT32 Call = 0; Call < STAND_IN_CALL_LOG_MAX_RECORDS; Call++) {
    ASSERT_STATUS(EFI_SUCCESS, AppendStandInCall(u"TestCalls", {1, 2, 3, Call}));
  }
  EXPECT_STATUS(EFI_VOLUME_FULL, AppendStandInCall(u"TestCalls", {9, 9, 9, 9}));
  Reboot();
  const std::vector<STAND_IN_CALL_RECORD> Records = Log(u"TestCalls");
  ASSERT_EQ(STAND_IN_CALL_LOG_MAX_RECORDS, Records.size());
  EXPECT_EQ(0u, Records.front().Detail);
  EXPECT_EQ(STAND_IN_CALL_LOG_MAX_RECORDS - 1, Records.back().Detail);
  EXPECT_EQ(STAND_IN_CALL_LOG_ATTRIBUTES, Machine().Variables().Find(u"TestCalls", gStandInCallLogGuid)->Attributes);
}

TEST_F(SetupCompanionsTest, LocalMediaUpdateLogsEachCallAndAnswersAsSet) {
  ASSERT_STATUS(EFI_SUCCESS, LocalMediaUpdateDxeEntry(Machine().NewImageHandle("LocalMediaUpdateDxe"), ST));
  EXPECT_STATUS(EFI_ALREADY_STARTED, LocalMediaUpdateDxeEntry(Machine().NewImageHandle("LocalMediaUpdateDxe"), ST));
  auto *Update = Located<LOCAL_MEDIA_UPDATE_PROTOCOL>(gLocalMediaUpdateProtocolGuid);
  ASSERT_NE(nullptr, Update);
  EXPECT_STATUS(EFI_SUCCESS, Update->Start());
  LocalMediaUpdateDxeSetAnswer(EFI_NOT_FOUND);
  EXPECT_STATUS(EFI_NOT_FOUND, Update->Start());
  EXPECT_EQ(2u, Log(LOCAL_MEDIA_UPDATE_LOG_NAME).size());
}

TEST_F(SetupCompanionsTest, ExitServiceWithNothingToSaveOrToRestartIntoAnswersFalse) {
  ASSERT_STATUS(EFI_SUCCESS, SetupExitDxeEntry(Machine().NewImageHandle("SetupExitDxe"), ST));
  EXPECT_STATUS(EFI_ALREADY_STARTED, SetupExitDxeEntry(Machine().NewImageHandle("SetupExitDxe"), ST));
  auto *Exit = Located<SETUP_EXIT_PROTOCOL>(gSetupExitProtocolGuid);
  ASSERT_NE(nullptr, Exit);
  // No setup formsets to save (nor HII services): nothing to restart for.
  EXPECT_FALSE(Exit->SaveChanges(Exit));
  SETUP_EXIT_PROTOCOL Other{};
  EXPECT_FALSE(Exit->SaveChanges(&Other));
  // No option-ROM management application on this platform.
  EXPECT_FALSE(Exit->ConfirmOptionRomManagement());
  SetupExitDxeSetOptionRomManagementAnswer(TRUE);
  EXPECT_TRUE(Exit->ConfirmOptionRomManagement());

  const std::vector<STAND_IN_CALL_RECORD> Records = Log(SETUP_EXIT_LOG_NAME);
  ASSERT_EQ(4u, Records.size());
  EXPECT_EQ(SetupExitSaveChanges, Records[0].Function);
  EXPECT_EQ(1u, Records[0].Argument) << "its own interface";
  EXPECT_EQ(0u, Records[1].Argument) << "another pointer";
  EXPECT_EQ(0u, Records[0].Flags);
  EXPECT_EQ(0u, Records[0].Detail);
  EXPECT_EQ(SetupExitConfirmOptionRomManagement, Records[2].Function);
  EXPECT_EQ(0u, Records[2].Flags);
  EXPECT_EQ(1u, Records[3].Flags);
}

} // namespace
