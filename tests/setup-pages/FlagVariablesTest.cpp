// The flag variables the entry writes: PlatformSupport from the feature
// record and the jumper query, SetupMemFlags from HddOptions,
// SecurityMemFlags from the platform state, the display variables zeroed.
#include "PlatformStandIns.h"
#include "SetupPagesTest.h"

#include "flags/FlagVariables.h"

#include <Guid/SetupVariables.h>

#include <algorithm>

namespace setuptest {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test prepares variables and protocols, calls WriteFlagVariables directly and reads the
// results back through Flags. The entry is not run, so no formset or event takes part, and a test
// can call the function repeatedly to see what a later start would write.
class FlagVariablesTest : public SetupPagesTest {
protected:
  // The library started, nothing else of the driver: the flag variables alone.
  void SetUp() override {
    // The base fixture comes first, because it provides the image handle and system table that
    // StartLibrary needs.
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, SetupPages::StartLibrary(ImageHandle, ST));
  }
  // A flag variable's bytes; it must be volatile with boot-service and runtime access.
  Bytes Flags(std::u16string_view Name) {
    std::optional<host::Variable> Found = SetupVariable(Name);
    if (!Found) {
      // The function returns a value, so a fatal assertion cannot be used here. The failure is
      // recorded and the empty result then fails the caller's comparison too.
      ADD_FAILURE() << "no variable " << host::Utf8(Name);
      return {};
    }
    EXPECT_EQ(kVolatile, Found->Attributes) << host::Utf8(Name);
    return Found->Data;
  }
};

TEST_F(FlagVariablesTest, PlatformSupportMapsTheFeatureRecordAndTheJumperAnswer) {
  host::SmmServices &Smm = host::InstallSmm(Machine());
  Smm.PublishRegions({{1}, {1}});
  std::vector<uint8_t> Requests;
  // 0x4A has to appear in the variable and 0x99 must not, since the query it answers is not to be
  // sent.
  AnswerJumperQueries(Smm, 0x4A, 0x99, &Requests);
  InstallPlatformFeature(Machine(), CountingRecord());

  SetupPages::WriteFlagVariables();
  // The feature record counts upward, so most values here are the offset of their source: byte 0
  // comes from record byte 6. Byte 27 is the jumper answer 0x4A. Byte 31 stays 0, because record
  // byte 23 is filled in only at End-of-DXE.
  const Bytes Expected = {0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x03,
                          0x00, 0x04, 0x05, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                          0x13, 0x4A, 0x14, 0x15, 0x16, 0x00, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x01};
  EXPECT_EQ(Expected, Flags(u"PlatformSupport"));
  EXPECT_EQ(Bytes{0}, Requests) << "one support query";
  ASSERT_EQ(1u, Smm.Exchanges().size());
  EXPECT_EQ((Bytes{0, 0}), Smm.Exchanges()[0].Sent) << "the answer byte goes out as 0";
}

TEST_F(FlagVariablesTest, PlatformSupportIsAllZeroWithoutAFeatureRecord) {
  host::SmmServices &Smm = host::InstallSmm(Machine());
  Smm.PublishRegions({{1}, {1}});
  // The jumper query would be answered with 1, so a zero in byte 27 shows that it was not made.
  AnswerJumperQueries(Smm, 1, 1);
  const Bytes Zero(SetupPages::PLATFORM_SUPPORT_SIZE, 0);

  SetupPages::WriteFlagVariables();
  EXPECT_EQ(Zero, Flags(u"PlatformSupport")) << "no PlatformFeatureProtocol";

  PlatformFeatureStandIn &Features = InstallPlatformFeature(Machine(), CountingRecord(), EFI_DEVICE_ERROR);
  SetupPages::WriteFlagVariables();
  EXPECT_EQ(Zero, Flags(u"PlatformSupport")) << "a failing PlatformFeatureProtocol";
  // The protocol was called and failed, so its record must be ignored although it is filled.
  EXPECT_EQ(1u, Features.Calls);
  EXPECT_TRUE(Smm.Exchanges().empty()) << "no jumper query without a record";
}

TEST_F(FlagVariablesTest, SetupMemFlagsByte3IsSetOnlyForRaid) {
  constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kVolatile;
  // An empty HddOptions means that the variable is absent, and EFI_SUCCESS as ReadFailure means
  // that no read error is injected.
  struct Case {
    const char *Name;
    std::optional<Bytes> HddOptions;
    EFI_STATUS ReadFailure;
    uint8_t Byte3;
  } Cases[] = {
      {"absent", std::nullopt, EFI_SUCCESS, 0},  {"AHCI (1)", Bytes{1, 0}, EFI_SUCCESS, 0},
      {"RAID (2)", Bytes{2, 0}, EFI_SUCCESS, 1}, {"RAID only in byte 1", Bytes{1, 2}, EFI_SUCCESS, 0},
      {"3", Bytes{3, 0}, EFI_SUCCESS, 0},        {"RAID but unreadable", Bytes{2, 0}, EFI_DEVICE_ERROR, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Without this, an error injected for one row would also hit the rows after it.
    Machine().Variables().ClearFailures();
    Machine().Variables().Erase(u"HddOptions", gSetupVariableGuid);
    if (C.HddOptions) {
      Machine().Variables().Put(u"HddOptions", gSetupVariableGuid, kNvBsRt, *C.HddOptions);
    }
    if (C.ReadFailure != EFI_SUCCESS) {
      Machine().Variables().FailGetVariable(u"HddOptions", C.ReadFailure);
    }
    SetupPages::WriteFlagVariables();
    // Only the value 2 in byte 0 counts. The row with 3 shows that it is compared as a whole and
    // not tested as a bit.
    EXPECT_EQ((Bytes{0, 0, 0, C.Byte3, 0}), Flags(u"SetupMemFlags"));
  }
}

TEST_F(FlagVariablesTest, SecurityMemFlagsCarryThePlatformState) {
  // Byte 9 is 1 in all cases; byte 7 carries the platform state and is 0 when nobody answers.
  const Bytes Without = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  SetupPages::WriteFlagVariables();
  EXPECT_EQ(Without, Flags(u"SecurityMemFlags")) << "no PlatformStateQueryProtocol";

  EFI_HANDLE Empty = Machine().InstallProtocol(gPlatformStateQueryProtocolGuid, nullptr);
  SetupPages::WriteFlagVariables();
  EXPECT_EQ(Without, Flags(u"SecurityMemFlags")) << "an installation without an interface";
  ASSERT_STATUS(EFI_SUCCESS,
                BS->UninstallProtocolInterface(Empty, &gPlatformStateQueryProtocolGuid, nullptr));

  // Located afresh for every query: the answer of the moment counts.
  PlatformStateStandIn &State = InstallPlatformState(Machine(), TRUE);
  // The answer 2 has to arrive as 1: any nonzero answer is reduced to 1 before it is stored.
  for (BOOLEAN Answer : {BOOLEAN(TRUE), BOOLEAN(FALSE), BOOLEAN(2)}) {
    State.Answer = Answer;
    SetupPages::WriteFlagVariables();
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, uint8_t(Answer ? 1 : 0), 0, 1, 0}), Flags(u"SecurityMemFlags"))
        << "answer " << int(Answer);
  }
  // One call for each of the three writes, so no answer is reused.
  EXPECT_EQ(3u, State.Calls);
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(State.Handle, &gPlatformStateQueryProtocolGuid,
                                                            &State.Protocol));
  // With TRUE set, a pointer kept from earlier would show up as 1 in byte 7.
  State.Answer = TRUE;
  SetupPages::WriteFlagVariables();
  EXPECT_EQ(Without, Flags(u"SecurityMemFlags")) << "gone again: not kept from before";
}

TEST_F(FlagVariablesTest, DisplayVariablesAreZeroFilledAtEveryStart) {
  Machine().Variables().Put(u"MudAndSysIdsDisplay", gSetupVariableGuid, kVolatile, {1, 1});
  // One byte only, so the write has to replace the variable at its full size of 4 and not just
  // clear what is there.
  Machine().Variables().Put(u"RestoreApplyDisplay", gSetupVariableGuid, kVolatile, {1});
  Machine().Variables().Put(u"SetupMiscMemFlags", gSetupVariableGuid, kVolatile, {1, 1, 1, 1, 1, 1});
  SetupPages::WriteFlagVariables();
  EXPECT_EQ((Bytes{0, 0}), Flags(u"MudAndSysIdsDisplay")) << "set by another component before";
  EXPECT_EQ((Bytes{0, 0, 0, 0}), Flags(u"RestoreApplyDisplay")) << "at its own size";
  EXPECT_EQ((Bytes{0, 0}), Flags(u"PwDisplay")) << "absent before";
  EXPECT_EQ((Bytes{0, 0, 0}), Flags(u"SecurePlatformManagementDisplay"));
  EXPECT_EQ(Bytes(6, 0), Flags(u"SetupMiscMemFlags"));
}

// Planted before the entry with other attributes (non-volatile, written from
// the OS through runtime access, or without runtime access): the variable
// service refuses a rewrite with other attributes, so each is deleted and
// written afresh. Otherwise "Update System BIOS" would stay writable
// (SetupMiscMemFlags byte 0) and "Set Machine Unique Data" shown
// (SecurityMemFlags byte 7) for the whole boot.
TEST_F(FlagVariablesTest, PlantedVariablesWithOtherAttributesAreWrittenAfresh) {
  constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kVolatile;
  struct Case {
    const char16_t *Name;
    UINT32 Attributes;
    Bytes Planted;
    Bytes Expected;
  } Cases[] = {
      {u"PlatformSupport", kNvBsRt, Bytes(39, 1), Bytes(39, 0)},
      {u"SetupMiscMemFlags", kNvBsRt, {1, 0, 0, 0, 0, 0}, Bytes(6, 0)},
      {u"SetupMemFlags", EFI_VARIABLE_BOOTSERVICE_ACCESS, {1, 1, 1, 1, 1}, Bytes(5, 0)},
      {u"SecurityMemFlags", kNvBsRt, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {u"MudAndSysIdsDisplay", kNvBsRt, {1, 1}, {0, 0}},
      {u"RestoreApplyDisplay", EFI_VARIABLE_BOOTSERVICE_ACCESS, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {u"PwDisplay", kNvBsRt, {1, 1, 1}, {0, 0}},
      {u"SecurePlatformManagementDisplay", kNvBsRt, {1, 1, 1}, {0, 0, 0}},
  };
  for (const Case &C : Cases) {
    Machine().Variables().Put(C.Name, gSetupVariableGuid, C.Attributes, C.Planted);
  }
  EXPECT_STATUS(EFI_SUCCESS, SetupPages::WriteFlagVariables());
  for (const Case &C : Cases) {
    SCOPED_TRACE(host::Utf8(C.Name));
    EXPECT_EQ(C.Expected, Flags(C.Name));
  }
}

// A planted variable that cannot be deleted, and a write the store refuses:
// the first failure is the answer, and every other variable is still written.
TEST_F(FlagVariablesTest, AVariableThatStillCannotBeWrittenIsReported) {
  constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kVolatile;
  Machine().Variables().Put(u"SetupMiscMemFlags", gSetupVariableGuid, kNvBsRt, {1, 0, 0, 0, 0, 0});
  Machine().Variables().FailSetVariable(u"SetupMiscMemFlags", EFI_WRITE_PROTECTED, gSetupVariableGuid, 1);
  Machine().Variables().FailSetVariable(u"PwDisplay", EFI_OUT_OF_RESOURCES);

  EXPECT_STATUS(EFI_WRITE_PROTECTED, SetupPages::WriteFlagVariables());
  std::optional<host::Variable> Planted = SetupVariable(u"SetupMiscMemFlags");
  ASSERT_TRUE(Planted.has_value());
  EXPECT_EQ(kNvBsRt, Planted->Attributes) << "its delete was refused, so nothing was written over it";
  const std::vector<host::VariableAccess> &Writes = Machine().Variables().WriteLog();
  ASSERT_FALSE(Writes.empty());
  EXPECT_EQ(0u, std::count_if(Writes.begin(), Writes.end(), [](const host::VariableAccess &W) {
              return W.Name == u"SetupMiscMemFlags" && W.DataSize != 0;
            })) << "no write after the failed delete";
  for (const std::u16string &Name : kFlagVariableNames) {
    if (Name != u"SetupMiscMemFlags" && Name != u"PwDisplay") {
      Flags(Name);
    }
  }

  Machine().Variables().ClearFailures();
  Machine().Variables().FailSetVariable(u"PwDisplay", EFI_OUT_OF_RESOURCES);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, SetupPages::WriteFlagVariables()) << "a refused write";
  EXPECT_EQ(Bytes(6, 0), Flags(u"SetupMiscMemFlags"));
}

} // namespace
} // namespace setuptest
