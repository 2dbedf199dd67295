#include "FatFormat.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

namespace {

constexpr UINT16 RESERVED_SECTORS = 1;
constexpr UINT8 FAT_COUNT = 2;
constexpr UINT16 ROOT_ENTRIES = 512;
constexpr UINT32 ROOT_SECTORS = ROOT_ENTRIES * 32 / FAT_SECTOR_SIZE;
constexpr UINT8 MEDIA_FIXED_DISK = 0xF8;
constexpr UINT32 FAT16_FEWEST_CLUSTERS = 4085;
constexpr UINT32 FAT16_MOST_CLUSTERS = 65524;

#pragma pack(push, 1)
struct FAT16_BOOT_SECTOR {
  UINT8 Jump[3];
  CHAR8 OemName[8];
  UINT16 BytesPerSector;
  UINT8 SectorsPerCluster;
  UINT16 ReservedSectors;
  UINT8 FatCount;
  UINT16 RootEntries;
  UINT16 TotalSectors16;
  UINT8 Media;
  UINT16 FatSectors16;
  UINT16 SectorsPerTrack;
  UINT16 Heads;
  UINT32 HiddenSectors;
  UINT32 TotalSectors32;
  UINT8 DriveNumber;
  UINT8 Reserved;
  UINT8 BootSignature;
  UINT32 VolumeId;
  CHAR8 VolumeLabel[11];
  CHAR8 FileSystemType[8];
  UINT8 BootCode[448];
  UINT16 Signature;
};
struct FAT_DIRECTORY_ENTRY {
  CHAR8 Name[11];
  UINT8 Attributes;
  UINT8 Reserved[14];
  UINT16 FirstCluster;
  UINT32 Size;
};
#pragma pack(pop)
static_assert(sizeof(FAT16_BOOT_SECTOR) == FAT_SECTOR_SIZE, "the boot sector is one sector");
static_assert(offsetof(FAT16_BOOT_SECTOR, BytesPerSector) == 11 &&
                  offsetof(FAT16_BOOT_SECTOR, FatSectors16) == 22 &&
                  offsetof(FAT16_BOOT_SECTOR, TotalSectors32) == 32 &&
                  offsetof(FAT16_BOOT_SECTOR, BootSignature) == 38 &&
                  offsetof(FAT16_BOOT_SECTOR, VolumeLabel) == 43 &&
                  offsetof(FAT16_BOOT_SECTOR, FileSystemType) == 54 &&
                  offsetof(FAT16_BOOT_SECTOR, Signature) == 510,
              "FAT16_BOOT_SECTOR layout");
static_assert(sizeof(FAT_DIRECTORY_ENTRY) == 32 && offsetof(FAT_DIRECTORY_ENTRY, Attributes) == 11,
              "FAT_DIRECTORY_ENTRY layout");

constexpr UINT8 FAT_ATTRIBUTE_VOLUME_ID = 0x08;

} // namespace

EFI_STATUS FatLayoutFor(UINT64 Bytes, FAT_LAYOUT *Layout) {
  if (Layout == nullptr || Bytes < FAT_SMALLEST_DISK || Bytes > FAT_LARGEST_DISK ||
      Bytes % FAT_SECTOR_SIZE != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Sectors = UINT32(Bytes / FAT_SECTOR_SIZE);
  for (UINT32 PerCluster = 1; PerCluster <= 64; PerCluster *= 2) {
    // The FAT size of the FAT16 layout rule: enough entries for every cluster
    // the rest of the disk can hold, rounded up.
    const UINT32 Rest = Sectors - (RESERVED_SECTORS + ROOT_SECTORS);
    const UINT32 PerFatSector = 256 * PerCluster + FAT_COUNT;
    const UINT32 FatSectors = (Rest + PerFatSector - 1) / PerFatSector;
    const UINT32 FirstData = RESERVED_SECTORS + FAT_COUNT * FatSectors + ROOT_SECTORS;
    const UINT32 Clusters = (Sectors - FirstData) / PerCluster;
    if (Clusters > FAT16_MOST_CLUSTERS) {
      continue;
    }
    if (Clusters < FAT16_FEWEST_CLUSTERS) {
      return EFI_INVALID_PARAMETER;
    }
    Layout->TotalSectors = Sectors;
    Layout->SectorsPerCluster = UINT8(PerCluster);
    Layout->FatSectors = UINT16(FatSectors);
    Layout->FirstDataSector = FirstData;
    Layout->Clusters = Clusters;
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS FormatFatVolume(VOID *Disk, UINT64 Bytes, UINT32 VolumeId, const CHAR8 *VolumeLabel) {
  FAT_LAYOUT Layout{};
  EFI_STATUS Status = FatLayoutFor(Bytes, &Layout);
  if (EFI_ERROR(Status) || Disk == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Sectors = static_cast<UINT8 *>(Disk);
  ZeroMem(Sectors, UINTN(Bytes));

  CHAR8 Label[11];
  SetMem(Label, sizeof Label, ' ');
  const UINTN LabelLength = VolumeLabel == nullptr ? 0 : AsciiStrnLenS(VolumeLabel, sizeof Label);
  CopyMem(Label, VolumeLabel, LabelLength);

  auto *Boot = reinterpret_cast<FAT16_BOOT_SECTOR *>(Sectors);
  // A jump over the parameters to a halt loop: the disk boots nothing.
  Boot->Jump[0] = 0xEB;
  Boot->Jump[1] = 0x3C;
  Boot->Jump[2] = 0x90;
  CopyMem(Boot->OemName, "ZYRAMDSK", sizeof Boot->OemName);
  Boot->BytesPerSector = FAT_SECTOR_SIZE;
  Boot->SectorsPerCluster = Layout.SectorsPerCluster;
  Boot->ReservedSectors = RESERVED_SECTORS;
  Boot->FatCount = FAT_COUNT;
  Boot->RootEntries = ROOT_ENTRIES;
  if (Layout.TotalSectors < 0x10000) {
    Boot->TotalSectors16 = UINT16(Layout.TotalSectors);
  } else {
    Boot->TotalSectors32 = Layout.TotalSectors;
  }
  Boot->Media = MEDIA_FIXED_DISK;
  Boot->FatSectors16 = Layout.FatSectors;
  Boot->SectorsPerTrack = 63;
  Boot->Heads = 255;
  Boot->DriveNumber = 0x80;
  Boot->BootSignature = 0x29;
  Boot->VolumeId = VolumeId;
  CopyMem(Boot->VolumeLabel, Label, sizeof Label);
  CopyMem(Boot->FileSystemType, "FAT16   ", sizeof Boot->FileSystemType);
  Boot->BootCode[0] = 0xF4; // hlt
  Boot->BootCode[1] = 0xEB; // jmp to the hlt
  Boot->BootCode[2] = 0xFD;
  Boot->Signature = 0xAA55;

  // Entry 0 repeats the media byte, entry 1 is the end-of-chain mark.
  for (UINT32 Fat = 0; Fat < FAT_COUNT; ++Fat) {
    auto *Entries =
        reinterpret_cast<UINT16 *>(Sectors + (RESERVED_SECTORS + Fat * Layout.FatSectors) * FAT_SECTOR_SIZE);
    Entries[0] = 0xFF00 | MEDIA_FIXED_DISK;
    Entries[1] = 0xFFFF;
  }
  auto *Root = reinterpret_cast<FAT_DIRECTORY_ENTRY *>(
      Sectors + (RESERVED_SECTORS + FAT_COUNT * Layout.FatSectors) * FAT_SECTOR_SIZE);
  CopyMem(Root->Name, Label, sizeof Label);
  Root->Attributes = FAT_ATTRIBUTE_VOLUME_ID;
  return EFI_SUCCESS;
}
