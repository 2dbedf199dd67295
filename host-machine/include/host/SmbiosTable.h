// SMBIOS structure tables for tests: records built field by field, with
// their strings, and the odd ones firmware should never make but a reader
// must survive (a Length that says more or less than the record holds, a
// string number past the set, a string set without its closing NULs).
//
//   std::vector<uint8_t> Table = host::SmbiosTableOf({
//       host::SmbiosRecord(0, 0x0000, 0x1A).String(0x05, "V1").String(0x08, "01/02/2023"),
//       host::SmbiosRecord(1, 0x0001, 0x1B).String(0x05, "Desktop").Bytes(0x08, Uuid),
//   });
//
// Numbers are written little-endian. Writing a field past the formatted part
// is a test error (std::out_of_range).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class SmbiosRecord {
public:
  // A formatted part of Length bytes (at least the 4 of the header), zero
  // after the header, and an empty string set.
  SmbiosRecord(uint8_t Type, uint16_t Handle, uint8_t Length);

  SmbiosRecord &Byte(size_t Offset, uint8_t Value);
  SmbiosRecord &Word(size_t Offset, uint16_t Value);
  SmbiosRecord &Dword(size_t Offset, uint32_t Value);
  SmbiosRecord &Qword(size_t Offset, uint64_t Value);
  SmbiosRecord &Bytes(size_t Offset, const std::vector<uint8_t> &Values);
  // Text appended to the string set, its number written at Offset; an empty
  // Text writes number 0 and adds nothing (a set cannot hold an empty string).
  SmbiosRecord &String(size_t Offset, std::string_view Text);

  // The formatted part cut to Length bytes, the header's Length byte with it
  // (a record of an older, shorter layout, or shorter than its fields).
  SmbiosRecord &Shorten(uint8_t Length);
  // Only the header's Length byte, the bytes held unchanged: a record that
  // says it is longer or shorter than it is.
  SmbiosRecord &LengthByte(uint8_t Length);
  // These bytes after the formatted part instead of the string set built
  // from the strings (for a set without its closing NULs).
  SmbiosRecord &RawStrings(std::vector<uint8_t> Bytes);

  uint8_t Type() const { return mFormatted[0]; }
  // The formatted part, then the string set: each string with its NUL and
  // one NUL more (two NULs for an empty set), unless RawStrings replaced it.
  std::vector<uint8_t> Encode() const;

private:
  uint8_t *At(size_t Offset, size_t Size);
  SmbiosRecord &Number(size_t Offset, uint64_t Value, size_t Size);

  std::vector<uint8_t> mFormatted;
  std::vector<std::string> mStrings;
  std::optional<std::vector<uint8_t>> mRawStrings;
};

// The records one after the other, closed by an end-of-table record (type
// 127) unless EndOfTable is false.
std::vector<uint8_t> SmbiosTableOf(const std::vector<SmbiosRecord> &Records, bool EndOfTable = true);

// The record types the setup drivers read: type, the formatted length of
// the current layout, and the offsets of their fields.
namespace smbios {
namespace bios { // BIOS Information
constexpr uint8_t Type = 0, Length = 0x1A;
constexpr size_t Vendor = 0x04, Version = 0x05, ReleaseDate = 0x08;
} // namespace bios
namespace system { // System Information
constexpr uint8_t Type = 1, Length = 0x1B;
constexpr size_t Manufacturer = 0x04, ProductName = 0x05, Version = 0x06, SerialNumber = 0x07, Uuid = 0x08,
                 WakeUpType = 0x18, SkuNumber = 0x19, Family = 0x1A;
} // namespace system
namespace board { // Baseboard
constexpr uint8_t Type = 2, Length = 0x0F;
constexpr size_t Manufacturer = 0x04, Product = 0x05, Version = 0x06, SerialNumber = 0x07, AssetTag = 0x08;
} // namespace board
namespace enclosure { // System Enclosure
constexpr uint8_t Type = 3, Length = 0x15;
constexpr size_t Manufacturer = 0x04, ChassisType = 0x05, Version = 0x06, SerialNumber = 0x07,
                 AssetTag = 0x08;
} // namespace enclosure
namespace processor { // Processor
constexpr uint8_t Type = 4, Length = 0x2A;
constexpr size_t SocketDesignation = 0x04, ProcessorType = 0x05, Family = 0x06, Manufacturer = 0x07,
                 ProcessorId = 0x08, Version = 0x10, MaxSpeed = 0x14, CurrentSpeed = 0x16, Status = 0x18,
                 L1CacheHandle = 0x1A, L2CacheHandle = 0x1C, L3CacheHandle = 0x1E, CoreCount = 0x23,
                 CoreEnabled = 0x24, ThreadCount = 0x25;
} // namespace processor
namespace cache { // Cache Information
constexpr uint8_t Type = 7, Length = 0x13;
constexpr size_t SocketDesignation = 0x04, Configuration = 0x05, MaximumSize = 0x07, InstalledSize = 0x09,
                 SystemCacheType = 0x11, Associativity = 0x12;
// Configuration: bits 2-0 the level less one, bit 7 enabled.
constexpr uint16_t Level1 = 0x0080, Level2 = 0x0081, Level3 = 0x0082;
constexpr uint8_t Other = 1, Unknown = 2, Instruction = 3, Data = 4, Unified = 5;
} // namespace cache
namespace array { // Physical Memory Array
constexpr uint8_t Type = 16, Length = 0x17;
constexpr size_t Location = 0x04, Use = 0x05, MaximumCapacity = 0x07, NumberOfDevices = 0x0D;
} // namespace array
namespace device { // Memory Device
constexpr uint8_t Type = 17, Length = 0x28;
constexpr size_t ArrayHandle = 0x04, Size = 0x0C, DeviceLocator = 0x10, BankLocator = 0x11, Speed = 0x15,
                 Manufacturer = 0x17, ExtendedSize = 0x1C, ConfiguredSpeed = 0x20;
} // namespace device
namespace mapped { // Memory Array Mapped Address
constexpr uint8_t Type = 19, Length = 0x1F;
constexpr size_t StartingAddress = 0x04, EndingAddress = 0x08, ArrayHandle = 0x0C;
} // namespace mapped
namespace battery { // Portable Battery
constexpr uint8_t Type = 22, Length = 0x1A;
constexpr size_t Location = 0x04, Manufacturer = 0x05, DeviceName = 0x08, SbdsSerialNumber = 0x10,
                 SbdsManufactureDate = 0x12;
} // namespace battery
} // namespace smbios

} // namespace host
