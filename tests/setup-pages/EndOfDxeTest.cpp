// End-of-DXE: PlatformSupport bytes 31 and 36 from a fresh feature record,
// everything else as it is then, once; a variable that is not the driver's
// 39 bytes is left alone.
#include "PlatformStandIns.h"
#include "SetupPagesTest.h"

#include "flags/FlagVariables.h"

#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>

namespace setuptest {
namespace {

using Bytes = std::vector<uint8_t>;

class EndOfDxeTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    host::SmmServices &Smm = host::InstallSmm(Machine());
    Smm.PublishRegions({{1}, {1}});
    AnswerJumperQueries(Smm, 1, 0);
    Features = &InstallPlatformFeature(Machine(), CountingRecord());
    ASSERT_STATUS(EFI_SUCCESS, Start());
  }
  Bytes PlatformSupport() {
    // An absent variable gives an empty vector, so the size assertion in the first test also
    // catches absence.
    std::optional<host::Variable> Found = SetupVariable(u"PlatformSupport");
    return Found ? Found->Data : Bytes{};
  }
  void PutPlatformSupport(const Bytes &Data) {
    Machine().Variables().Put(u"PlatformSupport", gSetupVariableGuid, kVolatile, Data);
  }
  size_t PlatformSupportWrites() {
    size_t Count = 0;
    for (const std::u16string &Name : SetupVariableWrites()) {
      Count += Name == u"PlatformSupport" ? 1 : 0;
    }
    return Count;
  }
  bool Armed() { return !Machine().Events().GroupMembers(gEfiEndOfDxeEventGroupGuid).empty(); }

  PlatformFeatureStandIn *Features = nullptr;
};

TEST_F(EndOfDxeTest, ReplacesBytes31And36OnceAndKeepsTheRest) {
  Bytes Support = PlatformSupport();
  ASSERT_EQ(SetupPages::PLATFORM_SUPPORT_SIZE, Support.size());
  // Record byte 23 feeds byte 31 only when the event fires, whereas byte 36 already holds record
  // byte 29, whose value is 29.
  EXPECT_EQ(0, Support[31]) << "not from the record at entry";
  EXPECT_EQ(29, Support[36]);
  // Another component changes the variable after the entry; the platform's
  // answers change too.
  Support[5] = 0x55;
  Support[31] = 0x66;
  Support[36] = 0x66;
  PutPlatformSupport(Support);
  Features->Record[23] = 0xA3;
  Features->Record[29] = 0xA9;
  Features->Record[6] = 0xEE; // byte 0 at entry: not read again

  Machine().SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  // The expectation starts from the altered bytes: 0x55 in byte 5 has to survive, which would fail
  // if the handler wrote back a copy kept from the entry. Byte 0 likewise must not become 0xEE.
  Bytes Expected = Support;
  Expected[31] = 0xA3;
  Expected[36] = 0xA9;
  EXPECT_EQ(Expected, PlatformSupport());
  EXPECT_EQ(kVolatile, SetupVariable(u"PlatformSupport")->Attributes);
  EXPECT_FALSE(Armed()) << "the event closed itself";
  EXPECT_EQ(2u, Features->Calls);

  // A handler that was still alive would put 0x01 into byte 31 and raise the call count to 3.
  Features->Record[23] = 0x01;
  Machine().SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ(Expected, PlatformSupport()) << "a second signal changes nothing";
  EXPECT_EQ(2u, Features->Calls);
}

TEST_F(EndOfDxeTest, UsesThePlatformFeatureProtocolFoundAtEntry) {
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Features->Handle, &gPlatformFeatureProtocolGuid,
                                                            &Features->Protocol));
  // The protocol can no longer be located, so 0x23 can reach byte 31 only through the interface
  // pointer taken at entry.
  Features->Record[23] = 0x23;
  Machine().SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ(0x23, PlatformSupport()[31]) << "kept for the driver's life";
}

enum class Obstacle { Resized, Deleted, QueryFails };
class EndOfDxeObstacleTest : public EndOfDxeTest, public ::testing::WithParamInterface<Obstacle> {};

TEST_P(EndOfDxeObstacleTest, LeavesPlatformSupportAsItIsAndStillCloses) {
  // Left empty, this means that the variable has to stay absent.
  std::optional<Bytes> Before;
  switch (GetParam()) {
  case Obstacle::Resized:
    Before = Bytes(40, 0x40); // written by someone else
    PutPlatformSupport(*Before);
    break;
  case Obstacle::Deleted:
    Machine().Variables().Erase(u"PlatformSupport", gSetupVariableGuid);
    break;
  case Obstacle::QueryFails:
    Before = PlatformSupport();
    Features->Status = EFI_DEVICE_ERROR;
    break;
  }
  // Counted after the setup above, so neither the entry's own write nor one made by the case
  // itself distorts the comparison.
  const size_t Writes = PlatformSupportWrites();
  Machine().SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ(Writes, PlatformSupportWrites()) << "not written";
  if (Before) {
    EXPECT_EQ(*Before, PlatformSupport());
  } else {
    EXPECT_FALSE(SetupVariable(u"PlatformSupport"));
  }
  EXPECT_FALSE(Armed());
}

std::string ObstacleName(const ::testing::TestParamInfo<Obstacle> &Info) {
  // Indexed by the enumerator's value, so the order must follow Obstacle.
  static const char *const Names[] = {"Resized", "Deleted", "QueryFails"};
  return Names[int(Info.param)];
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Obstacle.
void PrintTo(Obstacle Value, std::ostream *Stream) {
  *Stream << int(Value);
}
INSTANTIATE_TEST_SUITE_P(Each, EndOfDxeObstacleTest,
                         ::testing::Values(Obstacle::Resized, Obstacle::Deleted, Obstacle::QueryFails),
                         ObstacleName);

TEST_F(EndOfDxeTest, ReadPlatformSupportWantsExactly39Bytes) {
  UINT8 *Buffer = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, SetupPages::ReadPlatformSupport(&Buffer));
  ASSERT_NE(nullptr, Buffer);
  EXPECT_EQ(PlatformSupport(), Bytes(Buffer, Buffer + 39));
  FreePool(Buffer);

  PutPlatformSupport(Bytes(40, 7));
  // The 40-byte value is still handed over in full, and Buffer[39] is its last byte. The error
  // status does not release the caller from FreePool.
  EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, SetupPages::ReadPlatformSupport(&Buffer));
  ASSERT_NE(nullptr, Buffer) << "the caller frees the buffer in every case";
  EXPECT_EQ(7, Buffer[39]);
  FreePool(Buffer);

  Machine().Variables().Erase(u"PlatformSupport", gSetupVariableGuid);
  // Buffer still holds the address freed above, so the null check shows that the function clears
  // it itself.
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::ReadPlatformSupport(&Buffer));
  EXPECT_EQ(nullptr, Buffer);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ReadPlatformSupport(nullptr));
}

} // namespace
} // namespace setuptest
