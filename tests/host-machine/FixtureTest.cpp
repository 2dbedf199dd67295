// The MachineTest fixture itself: what its end-of-test check catches, how a
// test opts out, and the assertion helpers.
#include "MachineTest.h"

#include <gtest/gtest-spi.h>

namespace {

class FixtureTest : public MachineTest {
protected:
  // The failures VerifyMachine adds now, captured instead of failing this test.
  std::vector<std::string> CheckFailures() {
    ::testing::TestPartResultArray Results;
    {
      ::testing::ScopedFakeTestPartResultReporter Reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Results);
      // The inner scope ends the interception before the checks below, so a failing EXPECT_TRUE
      // there reaches the real test and is not collected in Results.
      VerifyMachine();
    }
    std::vector<std::string> Messages;
    for (int Index = 0; Index < Results.size(); Index++) {
      EXPECT_TRUE(Results.GetTestPartResult(Index).nonfatally_failed());
      Messages.push_back(Results.GetTestPartResult(Index).message());
    }
    return Messages;
  }
};

TEST_F(FixtureTest, ALeakFailsTheTestWithSizeTypeAndSequenceNumber) {
  ASSERT_TRUE(CheckFailures().empty()) << "a fresh machine is clean";
  // Numbers continue from whatever the fixture has already requested: after 4 requests the pool
  // buffer is #5 and the pages, counted in the same sequence, are #6.
  uint64_t Next = Machine().Memory().RequestCount() + 1;
  VOID *Pool = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePool(EfiBootServicesData, 24, &Pool));
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 2, &Pages));

  std::vector<std::string> Failures = CheckFailures();
  ASSERT_EQ(2u, Failures.size());
  EXPECT_NE(std::string::npos,
            Failures[0].find("leak: pool #" + std::to_string(Next) + ": 24 bytes of EfiBootServicesData"))
      << Failures[0];
  // Page leaks are given in bytes and pages: 2 pages of 4096 bytes are 8192.
  EXPECT_NE(std::string::npos, Failures[1].find("leak: pages #" + std::to_string(Next + 1) +
                                                ": 8192 bytes (2 pages) of EfiRuntimeServicesData"))
      << Failures[1];

  BS->FreePool(Pool);
  BS->FreePages(Pages, 2);
  // The same check passes once both are returned, so it judges the current state and keeps no
  // memory of earlier leaks.
  EXPECT_TRUE(CheckFailures().empty());
}

TEST_F(FixtureTest, AMachineFaultFailsTheTest) {
  BS->FreePool(nullptr);
  std::vector<std::string> Failures = CheckFailures();
  ASSERT_EQ(1u, Failures.size());
  EXPECT_NE(std::string::npos, Failures[0].find("machine fault: FreePool(NULL)")) << Failures[0];
  // Takes the fault off the machine's list, or the fixture's own check at the end of this test
  // would report it again.
  Machine().TakeFaults();
}

TEST_F(FixtureTest, AllocationsKeptOnPurposeAreNotLeaks) {
  VOID *Module = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePool(EfiBootServicesData, 16, &Module));
  // The buffer stays allocated to the end of the test; the mark alone keeps it out of the report.
  EXPECT_TRUE(Machine().Memory().MarkPermanent(Module));
  EXPECT_TRUE(CheckFailures().empty());
}

TEST_F(FixtureTest, ATestThatLeaksOnPurposeOptsOut) {
  AllowLeaks();
  VOID *Leaked = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePool(EfiBootServicesData, 16, &Leaked));
  EXPECT_TRUE(CheckFailures().empty());
}

TEST_F(FixtureTest, ExpectResetFailsWhenTheCodeReturns) {
  ::testing::TestPartResultArray Results;
  {
    ::testing::ScopedFakeTestPartResultReporter Reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Results);
    // The empty function returns without a reset, which must add one failure, captured here.
    ExpectReset([] {});
  }
  ASSERT_EQ(1, Results.size());
  EXPECT_NE(std::string::npos,
            std::string(Results.GetTestPartResult(0).message()).find("expected a ResetSystem"));
}

TEST_F(FixtureTest, AssertionsNameStatusesAndPrintUtf16AsUtf8) {
  // EXPECT_NONFATAL_FAILURE passes when the statement gives exactly one nonfatal failure
  // containing the text, so these lines check the wording of the helpers' messages.
  EXPECT_NONFATAL_FAILURE(EXPECT_STATUS(EFI_SUCCESS, EFI_NOT_FOUND),
                          "is EFI_NOT_FOUND, expected EFI_SUCCESS");
  EXPECT_NONFATAL_FAILURE(EXPECT_STR16_EQ(u"Grüße", u"Gruesse"), "is \"Gruesse\", expected \"Grüße\"");
  // A null string differs from an empty one and must be printed, not dereferenced.
  EXPECT_NONFATAL_FAILURE(EXPECT_STR16_EQ(u"", static_cast<const CHAR16 *>(nullptr)), "is \"(null)\"");
  EXPECT_STR16_EQ(u"Grüße", host::Utf16("Grüße").c_str());
  EXPECT_EQ("8BE4DF61-93CA-11D2-AA0D-00E098032B8C", ::testing::PrintToString(gEfiGlobalVariableGuid));
}

} // namespace
