// The bytes of an FFS2 firmware volume: sections, files, the volume header.
//
// The volume is the form OVMF's DXE core accepts from ProcessFirmwareVolume:
// erase polarity 1 (free space and gaps 0xFF, file state bits stored
// inverted), 16-byte base alignment, a 0x48-byte header with the block map
// {n x BlockSize}, {0, 0} and no extension header, files 8-byte aligned in
// command-line order, each with its header checksum and a real data checksum
// (FFS_ATTRIB_CHECKSUM), sections 4-byte aligned in their file (the bytes
// between them 0).
#pragma once

#include <Pi/FirmwareFile.h>
#include <Pi/FirmwareVolume.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fvpack {

// Every capability and status bit the header declares, erase polarity 1,
// base alignment 16.
constexpr EFI_FVB_ATTRIBUTES_2 VolumeAttributes =
    EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
    EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_WRITE_STATUS | EFI_FVB2_LOCK_CAP |
    EFI_FVB2_LOCK_STATUS | EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY |
    EFI_FVB2_READ_LOCK_CAP | EFI_FVB2_READ_LOCK_STATUS | EFI_FVB2_WRITE_LOCK_CAP |
    EFI_FVB2_WRITE_LOCK_STATUS | EFI_FVB2_ALIGNMENT_16;
static_assert(VolumeAttributes == 0x0004FEFFu, "the attributes OVMF's DXE core was measured to accept");

// The header with a block map of one run and the terminating entry.
constexpr uint16_t VolumeHeaderLength =
    uint16_t(EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY));
static_assert(VolumeHeaderLength == 0x48, "volume header with a two-entry block map");

struct Section {
  EFI_SECTION_TYPE Type;
  std::vector<uint8_t> Content; // without the section header
};

struct FirmwareFile {
  EFI_GUID Name;
  EFI_FV_FILETYPE Type;
  std::vector<Section> Sections; // in file order
};

// A dependency expression that holds once every protocol is installed:
// PUSH the first, then PUSH and AND each further one, END.
std::vector<uint8_t> DepexAllOf(const std::vector<EFI_GUID> &Protocols);
// The content of a user-interface section: the name in CHAR16, NUL-terminated.
std::vector<uint8_t> UserInterfaceName(const std::string &Ascii);

// The file's bytes (header and sections). A hii::ToolError when the file
// would be larger than a 24-bit size holds (large files are not written).
std::vector<uint8_t> EncodeFile(const FirmwareFile &File);
// The volume holding the encoded files in order, its length rounded up to a
// whole number of BlockSize blocks (a power of two, at least 16).
std::vector<uint8_t> EncodeVolume(const std::vector<std::vector<uint8_t>> &Files, uint32_t BlockSize);

} // namespace fvpack
