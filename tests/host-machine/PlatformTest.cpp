// The processor and chipset behind IoLib: CMOS, CPUID, MSRs and port devices.
#include "MachineTest.h"

#include <Library/IoLib.h>

namespace {

class PlatformTest : public MachineTest {};

TEST_F(PlatformTest, CmosBanksAndTheNmiBit) {
  // The low seven bits written to 0x70 select the byte and bit 7 disables NMI, so 0xC0 means index
  // 0x40.
  IoWrite8(0x70, 0x80 | 0x40);
  IoWrite8(0x71, 0x5A);
  EXPECT_TRUE(Machine().Platform().Cmos().NmiDisabled());
  EXPECT_EQ(0x5A, Machine().Platform().Cmos().Byte(0x40)) << "bit 7 of the index is not part of it";
  IoWrite8(0x70, 0x40);
  EXPECT_FALSE(Machine().Platform().Cmos().NmiDisabled());
  EXPECT_EQ(0x5A, IoRead8(0x71));

  // This pair uses all eight bits of the index, so 0xC0 is a byte of its own here.
  IoWrite8(0x72, 0xC0);
  IoWrite8(0x73, 0xA5);
  EXPECT_EQ(0xA5, Machine().Platform().Cmos().Byte(0xC0));
  IoWrite8(0x72, 0x40);
  EXPECT_EQ(0x5A, IoRead8(0x73)) << "the extended pair reaches the standard bank too";
  IoWrite8(0x70, 0xC0);
  EXPECT_EQ(0x5A, IoRead8(0x71)) << "through 0x70, 0xC0 is index 0x40 with NMI disabled";
}

TEST_F(PlatformTest, CmosTimeRegistersFollowTheClock) {
  // Two seconds before New Year, so that the small advance below carries through every field up to
  // the year.
  Machine().Rtc().Set(2025, 12, 31, 23, 59, 58);
  auto Read = [](UINT8 Index) {
    IoWrite8(0x70, Index);
    return IoRead8(0x71);
  };
  // The registers hold BCD: 58 seconds read as 0x58. The year is split into 0x25 here and the
  // century 0x20 in register 0x32.
  EXPECT_EQ(0x58, Read(0x00));
  EXPECT_EQ(0x23, Read(0x04));
  EXPECT_EQ(0x31, Read(0x07));
  EXPECT_EQ(0x25, Read(0x09));
  EXPECT_EQ(0x20, Read(0x32));
  // The weekday register counts from Sunday as 1.
  EXPECT_EQ(4, Read(0x06)) << "a Wednesday";
  Machine().AdvanceTime(host::Seconds(2));
  EXPECT_EQ(0x01, Read(0x08));
  EXPECT_EQ(0x26, Read(0x09));
  EXPECT_EQ(0x00, Read(0x0A) & 0x80) << "no update in progress";

  IoWrite8(0x70, 0x04);
  IoWrite8(0x71, 0x17); // BCD 17 h
  EFI_TIME Time{};
  // The write to the hour register moved the same clock that GetTime reads and left the date
  // alone.
  ASSERT_STATUS(EFI_SUCCESS, RT->GetTime(&Time, nullptr));
  EXPECT_EQ(17, Time.Hour);
  EXPECT_EQ(2026, Time.Year);

  IoWrite8(0x70, 0x0B);
  // Bit 2 selects binary and bit 1 the 24-hour format. The hour now reads as 17, that is 0x11,
  // where BCD gave 0x17.
  IoWrite8(0x71, 0x06); // binary mode
  EXPECT_EQ(17, Read(0x04));
}

TEST_F(PlatformTest, CpuidAndMsrs) {
  Machine().Platform().SetCpuid(1, {0x000906EA, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF});
  Machine().Platform().SetCpuid(4, 1, {0x11, 0x22, 0x33, 0x44});
  UINT32 Eax = 1, Ebx = 1, Ecx = 1, Edx = 1;
  EXPECT_EQ(1u, AsmCpuid(1, &Eax, &Ebx, nullptr, &Edx));
  EXPECT_EQ(0x000906EAu, Eax);
  EXPECT_EQ(0x00100800u, Ebx);
  EXPECT_EQ(0xBFEBFBFFu, Edx);
  AsmCpuidEx(1, 7, &Eax, nullptr, &Ecx, nullptr);
  EXPECT_EQ(0x7FFAFBFFu, Ecx) << "a leaf without sub-leaves ignores ECX";
  AsmCpuidEx(4, 1, &Eax, nullptr, nullptr, nullptr);
  EXPECT_EQ(0x11u, Eax);
  AsmCpuidEx(4, 0, &Eax, nullptr, nullptr, nullptr);
  EXPECT_EQ(0u, Eax) << "unset sub-leaf";
  AsmCpuid(0x80000008, &Eax, nullptr, nullptr, nullptr);
  EXPECT_EQ(0u, Eax) << "unset leaf";

  EXPECT_EQ(0u, AsmReadMsr64(0x1A0));
  Machine().Platform().SetMsr(0xCE, 0x0000080000000000ull);
  EXPECT_EQ(0x0000080000000000ull, AsmReadMsr64(0xCE));
  AsmWriteMsr64(0x1A0, 0x850089);
  EXPECT_EQ(0x850089u, AsmReadMsr64(0x1A0));
  // Just the write made through AsmWriteMsr64 is logged; the value a test plants with SetMsr is
  // not.
  ASSERT_EQ(1u, Machine().Platform().MsrWrites().size());
  EXPECT_EQ(0x1A0u, Machine().Platform().MsrWrites()[0].Index);
}

TEST_F(PlatformTest, TestsAttachPortDevicesAndSeeEveryAccess) {
  std::vector<std::pair<UINT16, UINT32>> Written;
  // Covers two ports, 0xB2 and 0xB3; the first function answers reads, the second receives writes.
  Machine().Platform().AttachPorts(
      0xB2, 2, [](UINT16 Port, UINT8 Width) -> UINT32 { return Port == 0xB3 ? 0x42 : 0; },
      [&](UINT16 Port, UINT8 Width, UINT32 Value) { Written.emplace_back(Port, Value); });
  IoWrite8(0xB2, 0xEF);
  EXPECT_EQ(0x42, IoRead8(0xB3));
  EXPECT_EQ((std::vector<std::pair<UINT16, UINT32>>{{0xB2, 0xEF}}), Written);

  // A port with no device reads as all ones in the width of the access.
  EXPECT_EQ(0xFF, IoRead8(0x1234));
  EXPECT_EQ(0xFFFF, IoRead16(0x1234));
  EXPECT_EQ(0xFFFFFFFFu, IoRead32(0x1234));
  IoWrite16(0x1234, 0xBEEF);

  std::vector<host::PortAccess> Log = Machine().Platform().PortLog(0x1234);
  ASSERT_EQ(4u, Log.size());
  // Width is in bytes: the entries are reads of 1, 2 and 4 bytes, then the write.
  EXPECT_EQ(2, Log[1].Width);
  EXPECT_TRUE(Log[3].Write);
  EXPECT_EQ(0xBEEFu, Log[3].Value);
}

} // namespace
