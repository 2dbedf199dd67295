// A reader of FFS2 firmware volumes written for the tests from the format's
// rules alone (offsets and values spelled out here, nothing taken from the
// packer or the tree's declarations), so that a fault in either shows as a
// disagreement. Every rule the volume breaks is reported as a problem; the
// parts it could read are returned as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fvtest {

struct ReadSection {
  uint8_t Type = 0;
  size_t Offset = 0; // from the start of the file's data
  std::vector<uint8_t> Content;
};

struct ReadFile {
  std::vector<uint8_t> Name; // the 16 bytes of the GUID as stored
  uint8_t Type = 0;
  uint8_t Attributes = 0;
  uint8_t State = 0;
  size_t Offset = 0; // in the volume
  size_t Size = 0;   // header included
  std::vector<ReadSection> Sections;
};

struct ReadVolume {
  uint64_t Length = 0;
  uint32_t Attributes = 0;
  uint16_t HeaderLength = 0;
  std::vector<std::pair<uint32_t, uint32_t>> BlockMap; // {blocks, length}, without the terminating entry
  std::vector<ReadFile> Files;
  size_t FreeSpace = 0; // bytes after the last file
  std::vector<std::string> Problems;
};

// Checks, each reported as a problem when broken:
//   header: zero vector, the FFS2 file system GUID, FvLength = the bytes'
//   size, "_FVH", revision 2, no extension header, a block map ending with
//   {0, 0} that covers FvLength exactly, HeaderLength = the map's end, the
//   header's 16-bit words summing to 0; erase polarity 1;
//   files: 8-byte aligned from the end of the header, the bytes before each
//   0xFF, each inside the volume, header bytes summing to 0 with State and
//   the data checksum counted as 0, state 0xF8 (header and data valid under
//   polarity 1), data summing to 0 with FFS_ATTRIB_CHECKSUM or the fixed
//   0xAA without, no large-file attribute; free space (from the first header
//   of all 0xFF bytes) 0xFF to the end;
//   sections: each starting 4-byte aligned in its file's data, with a size
//   of at least its header that stays inside the file.
ReadVolume ReadVolumeBytes(const std::vector<uint8_t> &Bytes);

} // namespace fvtest
