// An empty FAT16 file system laid out on a memory disk of 512-byte sectors,
// as a formatter would leave a whole disk without a partition table: one
// reserved sector, two FATs, a 512-entry root directory and clusters sized
// so that the cluster count lies in FAT16's range (4085 to 65524), which is
// how the firmware's FAT driver tells FAT16 from FAT12 and FAT32.
#pragma once

#include <Uefi.h>

inline constexpr UINT32 FAT_SECTOR_SIZE = 512;
// The sizes this layout serves: FAT16 needs at least 4085 clusters of one
// sector and allows at most 65524 clusters of 64 sectors (2 GiB).
inline constexpr UINT64 FAT_SMALLEST_DISK = 4ull * 1024 * 1024;
inline constexpr UINT64 FAT_LARGEST_DISK = 1024ull * 1024 * 1024;

struct FAT_LAYOUT {
  UINT32 TotalSectors;
  UINT8 SectorsPerCluster;
  UINT16 FatSectors;      // of each of the two FATs
  UINT32 FirstDataSector; // after the reserved sector, the FATs and the root directory
  UINT32 Clusters;
};

// The layout of a disk of Bytes bytes (a whole number of sectors between
// FAT_SMALLEST_DISK and FAT_LARGEST_DISK); EFI_INVALID_PARAMETER otherwise.
EFI_STATUS FatLayoutFor(UINT64 Bytes, FAT_LAYOUT *Layout);

// Writes the empty file system over the whole of Disk (Bytes bytes, zeroed
// here): boot sector, FATs with their media entries, an empty root directory
// labelled VolumeLabel (11 characters, blank-padded) with serial VolumeId.
EFI_STATUS FormatFatVolume(VOID *Disk, UINT64 Bytes, UINT32 VolumeId, const CHAR8 *VolumeLabel);
