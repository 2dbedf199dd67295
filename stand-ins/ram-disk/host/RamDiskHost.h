// The host build of RamDiskImageDxe, seen from the tests: the in-memory
// volume each started image has made (MemoryVolume.h), and what each volume
// held when its image was unloaded.
#pragma once

#include "MemoryVolume.h"

#include <Uefi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ramdisk {

// The protocol the host image puts on its handle for its driver binding to
// find (the EFI build's counterpart is EFI_BLOCK_IO_PROTOCOL).
inline constexpr EFI_GUID gRamDiskHostMediumGuid = {
    0x3F8E3A52, 0x7B1C, 0x4E0D, {0x9A, 0x61, 0x2C, 0x5D, 0x14, 0xB7, 0xE8, 0x03}};

// The volume of the image on ImageHandle while its disk exists, else nullptr.
MemoryVolume *RamDiskVolumeOf(EFI_HANDLE ImageHandle);

struct RamDiskRemoved {
  EFI_HANDLE ImageHandle;
  uint64_t Capacity;
  std::vector<std::u16string> Paths;                    // as MemoryVolume::Paths
  std::map<std::u16string, std::vector<uint8_t>> Files; // path -> content
  size_t OpenHandles;                                   // left open by its users
  size_t FreedBefore; // pool buffers the machine had freed when the disk went
};
// Every disk removed in this machine's life, in order.
const std::vector<RamDiskRemoved> &RemovedRamDisks();

} // namespace ramdisk
