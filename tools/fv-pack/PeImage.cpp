#include "PeImage.h"

#include <hii/Diagnostics.h>

namespace fvpack {

namespace {

// Offsets of the PE/COFF format: the DOS header holds the offset of the
// "PE\0\0" signature at 0x3C; the 20-byte COFF header follows the signature,
// then the optional header.
constexpr size_t DosHeaderSize = 0x40;
constexpr size_t SignatureOffsetField = 0x3C;
constexpr size_t CoffMachine = 4;               // from the signature
constexpr size_t CoffSizeOfOptionalHeader = 20; // from the signature
constexpr size_t OptionalHeader = 24;           // from the signature
constexpr size_t OptionalSubsystem = 68;        // from the optional header
constexpr size_t OptionalHeaderMinimum = OptionalSubsystem + 2;
constexpr uint16_t MachineX64 = 0x8664;
constexpr uint16_t MagicPe32Plus = 0x20B;

uint32_t Little(const std::string &Data, size_t Offset, int Count) {
  uint32_t Value = 0;
  for (int Index = Count - 1; Index >= 0; Index--) {
    Value = (Value << 8) | static_cast<unsigned char>(Data[Offset + size_t(Index)]);
  }
  return Value;
}

std::string SubsystemName(uint32_t Subsystem) {
  switch (Subsystem) {
  case SubsystemApplication:
    return "10 (EFI application)";
  case SubsystemBootServiceDriver:
    return "11 (EFI boot-service driver)";
  case 12:
    return "12 (EFI runtime driver)";
  default:
    return std::to_string(Subsystem);
  }
}

} // namespace

void CheckPeImage(const std::string &Data, uint16_t Subsystem) {
  auto Refuse = [](const std::string &Why) { throw hii::ToolError(Why); };
  if (Data.size() < DosHeaderSize || Data[0] != 'M' || Data[1] != 'Z') {
    Refuse("not a PE image: no MZ header");
  }
  size_t Signature = Little(Data, SignatureOffsetField, 4);
  if (Signature > Data.size() || Data.size() - Signature < 4 ||
      Data.compare(Signature, 4, "PE\0\0", 4) != 0) {
    Refuse("not a PE image: no PE signature");
  }
  if (Data.size() - Signature < OptionalHeader + OptionalHeaderMinimum) {
    Refuse("not a PE image: headers cut short");
  }
  uint32_t Machine = Little(Data, Signature + CoffMachine, 2);
  if (Machine != MachineX64) {
    Refuse("machine " + hii::Hex(Machine) + ", not x86-64 (0x8664)");
  }
  uint32_t Magic = Little(Data, Signature + OptionalHeader, 2);
  if (Magic != MagicPe32Plus) {
    Refuse("optional header magic " + hii::Hex(Magic, 3) + ", not PE32+ (0x20B)");
  }
  if (Little(Data, Signature + CoffSizeOfOptionalHeader, 2) < OptionalHeaderMinimum) {
    Refuse("not a PE image: optional header cut short");
  }
  uint32_t Found = Little(Data, Signature + OptionalHeader + OptionalSubsystem, 2);
  if (Found != Subsystem) {
    Refuse("subsystem " + SubsystemName(Found) + ", expected " + SubsystemName(Subsystem));
  }
}

} // namespace fvpack
