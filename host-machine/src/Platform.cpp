// I/O ports, the CMOS RTC, CPUID and MSRs.
#include <host/Machine.h>

namespace host {

namespace {

// A port device made of two functions.
class FunctionDevice : public PortDevice {
public:
  FunctionDevice(std::function<UINT32(UINT16, UINT8)> ReadFunction,
                 std::function<void(UINT16, UINT8, UINT32)> WriteFunction)
      : mRead(std::move(ReadFunction)), mWrite(std::move(WriteFunction)) {}
  // A missing function acts like an empty port: reads give all ones and writes are dropped.
  // BusRead cuts the value down to the access width.
  UINT32 Read(UINT16 Port, UINT8 Width) override { return mRead ? mRead(Port, Width) : 0xFFFFFFFFu; }
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override {
    if (mWrite) {
      mWrite(Port, Width, Value);
    }
  }

private:
  std::function<UINT32(UINT16, UINT8)> mRead;
  std::function<void(UINT16, UINT8, UINT32)> mWrite;
};

UINT32 AllOnes(UINT8 Width) {
  // Width is in bytes: 1 gives 0xFF and 2 gives 0xFFFF. Four needs its own case because shifting a
  // 32-bit value by 32 is undefined.
  return Width >= 4 ? 0xFFFFFFFFu : (1u << (Width * 8)) - 1;
}

// Packs two decimal digits into one byte, 59 becoming 0x59, so Value must stay below 100. FromBcd
// reverses it.
UINT8 ToBcd(unsigned Value) {
  return UINT8(((Value / 10) << 4) | (Value % 10));
}
unsigned FromBcd(UINT8 Value) {
  return (Value >> 4) * 10 + (Value & 0x0F);
}

} // namespace

// --- CMOS --------------------------------------------------------------------------

CmosRtc::CmosRtc(RealTimeClock &Clock) : mClock(Clock) {
  mBytes[RegisterA] = 0x26; // 32.768 kHz time base, 1024 Hz periodic rate
  mBytes[RegisterB] = 0x02; // 24-hour mode, BCD
  mBytes[RegisterD] = 0x80; // RAM and time valid
}

// Time and date registers are not stored: each read takes them from mClock and encodes them in the
// mode that register B selects at that moment.
UINT8 CmosRtc::ReadIndexed(UINT8 Index) const {
  bool Binary = (mBytes[RegisterB] & 0x04) != 0;
  auto Encode = [Binary](unsigned Value) { return Binary ? UINT8(Value) : ToBcd(Value); };
  EFI_TIME Now = mClock.Now();
  switch (Index) {
  case 0x00:
    return Encode(Now.Second);
  case 0x02:
    return Encode(Now.Minute);
  case 0x04:
    return Encode(Now.Hour);
  case 0x06: {
    // 1 is Sunday; 1970-01-01 was a Thursday.
    int64_t Days = RealTimeClock::ToSeconds(Now) / 86400;
    // Day 0 gives (0 + 7 + 4) % 7 + 1 = 5, Thursday. The added 7 keeps the sum positive when the
    // remainder is negative, as for days before 1970. The result needs no Encode since 1 to 7 look
    // the same in BCD and binary.
    return UINT8(((Days % 7) + 7 + 4) % 7 + 1);
  }
  case 0x07:
    return Encode(Now.Day);
  case 0x08:
    return Encode(Now.Month);
  case 0x09:
    return Encode(Now.Year % 100);
  case CenturyRegister:
    return Encode(Now.Year / 100);
  case RegisterA:
    return mBytes[RegisterA] & 0x7F; // never an update in progress
  case RegisterC:
    // No interrupt flag is ever pending.
    return 0;
  case RegisterD:
    return 0x80;
  default:
    return mBytes[Index];
  }
}

// Changes one field of the current time and sets the clock again. Every write is checked as a full
// date, so order matters: day 31 is dropped while the month is still February, and the month has
// to be written first.
void CmosRtc::WriteIndexed(UINT8 Index, UINT8 Value) {
  bool Binary = (mBytes[RegisterB] & 0x04) != 0;
  unsigned Field = Binary ? Value : FromBcd(Value);
  EFI_TIME Time = mClock.Now();
  switch (Index) {
  case 0x00:
    Time.Second = UINT8(Field);
    break;
  case 0x02:
    Time.Minute = UINT8(Field);
    break;
  case 0x04:
    Time.Hour = UINT8(Field);
    break;
  case 0x06:
    return; // the day of the week follows from the date
  case 0x07:
    Time.Day = UINT8(Field);
    break;
  case 0x08:
    Time.Month = UINT8(Field);
    break;
  case 0x09:
    // The two year registers each keep the other's half: with 2023 on the clock, 24 written here
    // gives 2024, and 20 written to the century register leaves the year as it is.
    Time.Year = UINT16(Time.Year / 100 * 100 + Field);
    break;
  case CenturyRegister:
    Time.Year = UINT16(Field * 100 + Time.Year % 100);
    break;
  case RegisterC:
  case RegisterD:
    return; // read-only
  default:
    // Registers A and B land here too, so a write to B changes how the next time register is
    // encoded and decoded.
    mBytes[Index] = Value;
    return;
  }
  // A field written out of range is dropped: the clock keeps valid dates only.
  Time.Nanosecond = 0;
  if (RealTimeClock::IsValid(Time)) {
    mClock.Set(Time);
  }
}

// An index port selects the register and the data port next to it reaches it. The index stays
// until it is written again. Both pairs lead to the same registers.
UINT32 CmosRtc::Read(UINT16 Port, UINT8 Width) {
  switch (Port) {
  case 0x70:
    return mLastIndexWrite;
  case 0x71:
    return ReadIndexed(mIndex);
  case 0x72:
    return mExtendedIndex;
  case 0x73:
    return ReadIndexed(mExtendedIndex);
  default:
    return 0xFF;
  }
}

void CmosRtc::Write(UINT16 Port, UINT8 Width, UINT32 Value) {
  auto Byte = UINT8(Value);
  switch (Port) {
  case 0x70:
    mLastIndexWrite = Byte;
    // Bit 7 of this port is the NMI mask and not part of the index, so this pair reaches registers
    // 0 to 0x7F. Port 0x72 keeps all eight bits.
    mIndex = Byte & 0x7F;
    mNmiDisabled = (Byte & 0x80) != 0;
    break;
  case 0x71:
    WriteIndexed(mIndex, Byte);
    break;
  case 0x72:
    mExtendedIndex = Byte;
    break;
  case 0x73:
    WriteIndexed(mExtendedIndex, Byte);
    break;
  default:
    break;
  }
}

// Reads a register without going through the ports, so the index a driver has selected is left
// alone. SetByte does the same for writes.
UINT8 CmosRtc::Byte(UINT8 Index) const {
  return ReadIndexed(Index);
}

void CmosRtc::SetByte(UINT8 Index, UINT8 Value) {
  WriteIndexed(Index, Value);
}

// --- Platform ------------------------------------------------------------------------

PlatformDevices::PlatformDevices(Machine &Owner, RealTimeClock &Clock)
    : mOwner(Owner), mCmos(std::make_shared<CmosRtc>(Clock)) {
  AttachPorts(0x70, 4, mCmos);
}

PlatformDevices::~PlatformDevices() = default;

void PlatformDevices::AttachPorts(UINT16 First, UINT16 Count, std::shared_ptr<PortDevice> Device) {
  // The 32-bit counter lets the loop end at the top of the port space: 4 ports from 0xFFFE attach
  // 0xFFFE and 0xFFFF, where a 16-bit one would wrap to 0. A port attached again goes to the new
  // device.
  for (UINT32 Port = First; Port < UINT32(First) + Count && Port <= 0xFFFF; Port++) {
    mPorts[UINT16(Port)] = Device;
  }
}

void PlatformDevices::AttachPorts(UINT16 First, UINT16 Count, std::function<UINT32(UINT16, UINT8)> Read,
                                  std::function<void(UINT16, UINT8, UINT32)> Write) {
  AttachPorts(First, Count, std::make_shared<FunctionDevice>(std::move(Read), std::move(Write)));
}

std::vector<PortAccess> PlatformDevices::PortLog(UINT16 Port) const {
  std::vector<PortAccess> List;
  for (const PortAccess &Access : mPortLog) {
    if (Access.Port == Port) {
      List.push_back(Access);
    }
  }
  return List;
}

// The device at the first port decides how a wide access runs. If it takes bytes only, each byte
// is looked up by its own port, so neighbouring ports may belong to other devices or to none. The
// lowest port gives the lowest byte: 0x34 and then 0x12 read as 0x1234.
UINT32 PlatformDevices::BusRead(UINT16 Port, UINT8 Width) {
  auto It = mPorts.find(Port);
  if (It == mPorts.end()) {
    return AllOnes(Width);
  }
  if (Width == 1 || !It->second->BytesOnly()) {
    return It->second->Read(Port, Width) & AllOnes(Width);
  }
  UINT32 Value = 0;
  for (UINT8 Index = 0; Index < Width; Index++) {
    Value |= (BusRead(UINT16(Port + Index), 1) & 0xFF) << (8 * Index);
  }
  return Value;
}

void PlatformDevices::BusWrite(UINT16 Port, UINT8 Width, UINT32 Value) {
  auto It = mPorts.find(Port);
  if (It == mPorts.end()) {
    return;
  }
  if (Width == 1 || !It->second->BytesOnly()) {
    It->second->Write(Port, Width, Value & AllOnes(Width));
    return;
  }
  for (UINT8 Index = 0; Index < Width; Index++) {
    BusWrite(UINT16(Port + Index), 1, (Value >> (8 * Index)) & 0xFF);
  }
}

UINT32 PlatformDevices::IoRead(UINTN Port, UINT8 Width) {
  if (Port > 0xFFFF) {
    mOwner.Fault("I/O port read beyond the 64 KiB port space: " + std::to_string(Port));
    return AllOnes(Width);
  }
  UINT32 Value = BusRead(UINT16(Port), Width);
  // Logged after the access because the value is known only then. A wide access is one entry even
  // if the bus splits it, and a port out of range gets none.
  mPortLog.push_back(PortAccess{false, UINT16(Port), Width, Value});
  return Value;
}

void PlatformDevices::IoWrite(UINTN Port, UINT8 Width, UINT32 Value) {
  if (Port > 0xFFFF) {
    mOwner.Fault("I/O port write beyond the 64 KiB port space: " + std::to_string(Port));
    return;
  }
  mPortLog.push_back(PortAccess{true, UINT16(Port), Width, Value & AllOnes(Width)});
  BusWrite(UINT16(Port), Width, Value);
}

void PlatformDevices::SetCpuid(UINT32 Leaf, CpuidResult Result) {
  // The flag in the key keeps this entry for any sub-leaf apart from one set for sub-leaf 0.
  mCpuid[{Leaf, false, 0}] = Result;
}

void PlatformDevices::SetCpuid(UINT32 Leaf, UINT32 SubLeaf, CpuidResult Result) {
  mCpuid[{Leaf, true, SubLeaf}] = Result;
}

CpuidResult PlatformDevices::Cpuid(UINT32 Leaf, std::optional<UINT32> SubLeaf) const {
  // A sub-leaf set on its own wins; otherwise the leaf's entry for any ECX.
  // CPUID without a sub-leaf runs with whatever ECX holds, taken here as 0.
  auto It = mCpuid.find({Leaf, true, SubLeaf.value_or(0)});
  if (It != mCpuid.end()) {
    return It->second;
  }
  It = mCpuid.find({Leaf, false, 0});
  // A leaf that was not set gives a default CpuidResult and no fault.
  return It == mCpuid.end() ? CpuidResult{} : It->second;
}

// Unlike Cpuid, this has the side effect of the real instruction: on Intel processors leaf 1 loads
// the microcode revision into the upper half of this MSR. Revision 0x2A is stored as 0x2A00000000,
// replacing what a driver wrote there before, and does not appear in mMsrWrites.
CpuidResult PlatformDevices::ExecuteCpuid(UINT32 Leaf, std::optional<UINT32> SubLeaf) {
  constexpr UINT32 BiosSignIdMsr = 0x8B;
  if (Leaf == 1 && mMicrocodeRevision) {
    mMsrs[BiosSignIdMsr] = UINT64(*mMicrocodeRevision) << 32;
  }
  return Cpuid(Leaf, SubLeaf);
}

UINT64 PlatformDevices::Msr(UINT32 Index) const {
  auto It = mMsrs.find(Index);
  // An MSR that was not set reads as 0. The lookup uses find so that reading adds no entry.
  return It == mMsrs.end() ? 0 : It->second;
}

UINT64 PlatformDevices::ReadMsr(UINT32 Index) {
  return Msr(Index);
}

void PlatformDevices::WriteMsr(UINT32 Index, UINT64 Value) {
  // The list keeps every write in order, repeated values included, while mMsrs holds just the
  // latest value for ReadMsr.
  mMsrWrites.push_back(MsrWrite{Index, Value});
  mMsrs[Index] = Value;
}

} // namespace host
