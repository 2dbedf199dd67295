#include "Volume.h"

#include <hii/Diagnostics.h>

#include <cstring>

namespace fvpack {

namespace {

constexpr uint8_t ErasedByte = 0xFF; // erase polarity 1
// A complete, valid file: header and data valid, the bits inverted under
// erase polarity 1.
constexpr EFI_FFS_FILE_STATE ValidFileState =
    EFI_FFS_FILE_STATE(~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));
static_assert(ValidFileState == 0xF8, "state of a valid file under erase polarity 1");

// Appends by resize and copy: GCC 12 at -O3 warns wrongly about vector
// inserts here (-Wstringop-overflow, -Warray-bounds).
void Append(std::vector<uint8_t> &Out, const void *Data, size_t Size) {
  size_t At = Out.size();
  Out.resize(At + Size);
  if (Size != 0) {
    std::memcpy(Out.data() + At, Data, Size);
  }
}
void Append(std::vector<uint8_t> &Out, const std::vector<uint8_t> &More) {
  Append(Out, More.data(), More.size());
}
template <typename T> void Append(std::vector<uint8_t> &Out, const T &Record) {
  Append(Out, &Record, sizeof(T));
}

void AlignWith(std::vector<uint8_t> &Out, size_t Base, size_t Alignment, uint8_t Fill) {
  while ((Out.size() - Base) % Alignment != 0) {
    Out.push_back(Fill);
  }
}

// What makes the bytes sum to 0 (mod 256).
uint8_t Checksum8(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = uint8_t(Sum + Data[Index]);
  }
  return uint8_t(0x100 - Sum);
}

// What makes the 16-bit little-endian words sum to 0 (mod 65536).
uint16_t Checksum16(const uint8_t *Data, size_t Size) {
  uint16_t Sum = 0;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Sum = uint16_t(Sum + (Data[Index] | (Data[Index + 1] << 8)));
  }
  return uint16_t(0x10000 - Sum);
}

} // namespace

std::vector<uint8_t> DepexAllOf(const std::vector<EFI_GUID> &Protocols) {
  std::vector<uint8_t> Expression;
  for (size_t Index = 0; Index < Protocols.size(); Index++) {
    Expression.push_back(EFI_DEP_PUSH);
    Append(Expression, Protocols[Index]);
    if (Index > 0) {
      Expression.push_back(EFI_DEP_AND);
    }
  }
  Expression.push_back(EFI_DEP_END);
  return Expression;
}

std::vector<uint8_t> UserInterfaceName(const std::string &Ascii) {
  std::vector<uint8_t> Name;
  for (char C : Ascii) {
    Name.push_back(uint8_t(C));
    Name.push_back(0);
  }
  Name.push_back(0);
  Name.push_back(0);
  return Name;
}

std::vector<uint8_t> EncodeFile(const FirmwareFile &File) {
  std::vector<uint8_t> Data;
  for (const Section &Part : File.Sections) {
    AlignWith(Data, 0, EFI_SECTION_ALIGNMENT, 0);
    EFI_COMMON_SECTION_HEADER Header{};
    // A section too large for its 24-bit size makes the file too large:
    // refused below.
    SetSize24(Header.Size, uint32_t(sizeof Header + Part.Content.size()));
    Header.Type = Part.Type;
    Append(Data, Header);
    Append(Data, Part.Content);
  }
  uint64_t FileSize = sizeof(EFI_FFS_FILE_HEADER) + Data.size();
  if (FileSize > EFI_FFS_MAX_FILE_SIZE) {
    throw hii::ToolError("the file would take " + std::to_string(FileSize) +
                         " bytes; a firmware file holds " + std::to_string(EFI_FFS_MAX_FILE_SIZE) +
                         " at most (large files are not supported)");
  }

  EFI_FFS_FILE_HEADER Header{};
  Header.Name = File.Name;
  Header.Type = File.Type;
  Header.Attributes = FFS_ATTRIB_CHECKSUM;
  SetSize24(Header.Size, uint32_t(FileSize));
  // The header checksum counts State and the data checksum as 0.
  Header.IntegrityCheck.Checksum.Header =
      Checksum8(reinterpret_cast<const uint8_t *>(&Header), sizeof Header);
  Header.IntegrityCheck.Checksum.File = Checksum8(Data.data(), Data.size());
  Header.State = ValidFileState;

  std::vector<uint8_t> Bytes;
  Append(Bytes, Header);
  Append(Bytes, Data);
  return Bytes;
}

std::vector<uint8_t> EncodeVolume(const std::vector<std::vector<uint8_t>> &Files, uint32_t BlockSize) {
  std::vector<uint8_t> Volume(VolumeHeaderLength, 0);
  for (const auto &File : Files) {
    AlignWith(Volume, 0, EFI_FFS_FILE_ALIGNMENT, ErasedByte);
    Append(Volume, File);
  }
  AlignWith(Volume, 0, BlockSize, ErasedByte);
  uint64_t Blocks = Volume.size() / BlockSize;
  if (Blocks > UINT32_MAX) {
    throw hii::ToolError("the volume would hold more than 2^32 blocks of " + std::to_string(BlockSize) +
                         " bytes");
  }

  EFI_FIRMWARE_VOLUME_HEADER Header{};
  Header.FileSystemGuid = gEfiFirmwareFileSystem2Guid;
  Header.FvLength = Volume.size();
  Header.Signature = EFI_FVH_SIGNATURE;
  Header.Attributes = VolumeAttributes;
  Header.HeaderLength = VolumeHeaderLength;
  Header.ExtHeaderOffset = 0;
  Header.Revision = EFI_FVH_REVISION;
  Header.BlockMap[0] = {uint32_t(Blocks), BlockSize};
  std::memcpy(Volume.data(), &Header, sizeof Header);
  // The terminating block map entry {0, 0} is already there.
  uint16_t Sum = Checksum16(Volume.data(), VolumeHeaderLength);
  std::memcpy(Volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Sum, sizeof Sum);
  return Volume;
}

} // namespace fvpack
