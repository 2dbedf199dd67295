// Processor and chipset of the emulated machine, reached through IoLib:
// I/O ports with attachable devices (a CMOS RTC is always there), CPUID
// leaves and model-specific registers.
#pragma once

#include <Uefi.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace host {

class Machine;
class RealTimeClock;

// A device on the I/O port bus. Port is the first port of the access; Width
// is 1, 2 or 4 bytes. A device that takes byte accesses only says so, and
// wider accesses reach it as consecutive byte accesses.
class PortDevice {
public:
  virtual ~PortDevice() = default;
  virtual UINT32 Read(UINT16 Port, UINT8 Width) = 0;
  virtual void Write(UINT16 Port, UINT8 Width, UINT32 Value) = 0;
  virtual bool BytesOnly() const { return false; }
};

// The CMOS RTC and its RAM: one 256-byte array. Ports 0x70/0x71 reach bytes
// 0-127 (bit 7 of the index written to 0x70 is the NMI-disable bit, not part
// of the index); ports 0x72/0x73 take a full 8-bit index and reach all 256
// bytes, so bytes 0-127 are the same through both pairs. Registers 0x00-0x09
// and the century byte 0x32 read and write the real-time clock (BCD or binary
// as register B bit 2 says; 24-hour mode); register A reports no update in
// progress, register C reads 0, register D reports valid RAM and time.
// The contents survive reboots (battery-backed).
class CmosRtc : public PortDevice {
public:
  explicit CmosRtc(RealTimeClock &Clock);
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;
  bool BytesOnly() const override { return true; }

  // Direct access for tests (RTC registers through the clock, as the ports).
  UINT8 Byte(UINT8 Index) const;
  void SetByte(UINT8 Index, UINT8 Value);
  bool NmiDisabled() const { return mNmiDisabled; }

  static constexpr UINT8 RegisterA = 0x0A, RegisterB = 0x0B, RegisterC = 0x0C, RegisterD = 0x0D;
  static constexpr UINT8 CenturyRegister = 0x32;

private:
  UINT8 ReadIndexed(UINT8 Index) const;
  void WriteIndexed(UINT8 Index, UINT8 Value);

  RealTimeClock &mClock;
  std::array<UINT8, 256> mBytes{};
  UINT8 mIndex = 0; // through 0x70 (7 bits)
  UINT8 mLastIndexWrite = 0;
  UINT8 mExtendedIndex = 0; // through 0x72 (8 bits)
  bool mNmiDisabled = false;
};

struct PortAccess {
  bool Write;
  UINT16 Port;
  UINT8 Width;
  UINT32 Value;
};

struct MsrWrite {
  UINT32 Index;
  UINT64 Value;
};

struct CpuidResult {
  UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

class PlatformDevices {
public:
  PlatformDevices(Machine &Owner, RealTimeClock &Clock);
  ~PlatformDevices();

  // --- Ports ---------------------------------------------------------------
  // Claims Count ports from First for Device (replacing earlier claims).
  void AttachPorts(UINT16 First, UINT16 Count, std::shared_ptr<PortDevice> Device);
  void AttachPorts(UINT16 First, UINT16 Count, std::function<UINT32(UINT16 Port, UINT8 Width)> Read,
                   std::function<void(UINT16 Port, UINT8 Width, UINT32 Value)> Write);
  CmosRtc &Cmos() { return *mCmos; }
  // Every access in order. Unclaimed ports read all ones and ignore writes.
  const std::vector<PortAccess> &PortLog() const { return mPortLog; }
  std::vector<PortAccess> PortLog(UINT16 Port) const;
  void ClearPortLog() { mPortLog.clear(); }

  // --- CPUID and MSRs ------------------------------------------------------
  // A leaf without sub-leaves (any ECX), or one sub-leaf of it.
  void SetCpuid(UINT32 Leaf, CpuidResult Result);
  void SetCpuid(UINT32 Leaf, UINT32 SubLeaf, CpuidResult Result);
  CpuidResult Cpuid(UINT32 Leaf, std::optional<UINT32> SubLeaf) const;
  // As the processor does: CPUID leaf 1 loads the revision of the microcode
  // it runs into the upper half of IA32_BIOS_SIGN_ID (MSR 0x8B), the lower
  // half zero. Without a revision set, CPUID leaves the register alone.
  void SetMicrocodeRevision(UINT32 Revision) { mMicrocodeRevision = Revision; }
  void SetMsr(UINT32 Index, UINT64 Value) { mMsrs[Index] = Value; }
  UINT64 Msr(UINT32 Index) const;
  const std::vector<MsrWrite> &MsrWrites() const { return mMsrWrites; }

  // --- IoLib -----------------------------------------------------------------
  UINT32 IoRead(UINTN Port, UINT8 Width);
  void IoWrite(UINTN Port, UINT8 Width, UINT32 Value);
  UINT64 ReadMsr(UINT32 Index);
  void WriteMsr(UINT32 Index, UINT64 Value);
  // The CPUID instruction: Cpuid's answer, and leaf 1's effect on MSR 0x8B.
  CpuidResult ExecuteCpuid(UINT32 Leaf, std::optional<UINT32> SubLeaf);

private:
  UINT32 BusRead(UINT16 Port, UINT8 Width);
  void BusWrite(UINT16 Port, UINT8 Width, UINT32 Value);

  Machine &mOwner;
  std::shared_ptr<CmosRtc> mCmos;
  std::map<UINT16, std::shared_ptr<PortDevice>> mPorts;
  std::vector<PortAccess> mPortLog;
  std::map<std::tuple<UINT32, bool, UINT32>, CpuidResult> mCpuid; // leaf, has sub-leaf, sub-leaf
  std::map<UINT32, UINT64> mMsrs;
  std::optional<UINT32> mMicrocodeRevision;
  std::vector<MsrWrite> mMsrWrites;
};

} // namespace host
