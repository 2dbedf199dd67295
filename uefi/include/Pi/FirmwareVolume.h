// The firmware volume header and its block map, as the Platform
// Initialization (PI) firmware storage formats define them (volume 3,
// "Firmware Volume"). A volume starts with this header; its files follow at
// HeaderLength (or after an extension header, when ExtHeaderOffset is not 0).
#pragma once

#include <Uefi/UefiBaseType.h>

// The FFS2 firmware file system: files with 24-byte headers (a 24-bit size),
// 8-byte aligned in the volume. The DXE core's volume driver reads it.
inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

// Capabilities and status of the volume's storage.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_DISABLED_CAP = 0x00000001u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_ENABLED_CAP = 0x00000002u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_STATUS = 0x00000004u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_DISABLED_CAP = 0x00000008u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_ENABLED_CAP = 0x00000010u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_STATUS = 0x00000020u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_LOCK_CAP = 0x00000040u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_LOCK_STATUS = 0x00000080u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_STICKY_WRITE = 0x00000200u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_MEMORY_MAPPED = 0x00000400u;
// Set: erased bytes read 0xFF, and a file's state bits are stored inverted.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ERASE_POLARITY = 0x00000800u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_LOCK_CAP = 0x00001000u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_LOCK_STATUS = 0x00002000u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_LOCK_CAP = 0x00004000u;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_LOCK_STATUS = 0x00008000u;
// The alignment the volume's base address needs: 2 to the power of the
// field's value (bits 16 to 20).
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT = 0x001F0000u;
constexpr UINT32 EFI_FVB2_ALIGNMENT_SHIFT = 16;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT_16 = 0x00040000u;
// Set: the alignment field is a hint the loader need not meet.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WEAK_ALIGNMENT = 0x80000000u;

// The base alignment a volume with these attributes needs, in bytes (1 when
// the alignment is weak).
constexpr UINT64 FvbRequiredAlignment(EFI_FVB_ATTRIBUTES_2 Attributes) {
  if ((Attributes & EFI_FVB2_WEAK_ALIGNMENT) != 0) {
    return 1;
  }
  return UINT64(1) << ((Attributes & EFI_FVB2_ALIGNMENT) >> EFI_FVB2_ALIGNMENT_SHIFT);
}

// One run of equal blocks; the map ends with an entry of zeros.
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8 && offsetof(EFI_FV_BLOCK_MAP_ENTRY, Length) == 4,
              "EFI_FV_BLOCK_MAP_ENTRY layout");

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465Fu; // "_FVH"
constexpr UINT8 EFI_FVH_REVISION = 0x02;

#pragma pack(push, 1)
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength; // the whole volume, header included
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength; // header and block map, including the terminating entry
  UINT16 Checksum;     // the header's 16-bit words (HeaderLength bytes) sum to 0
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1]; // as many entries as HeaderLength holds
};
#pragma pack(pop)
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Reserved) == 54 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56 &&
                  sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64,
              "EFI_FIRMWARE_VOLUME_HEADER layout");

// The header up to its block map: what a reader needs before it knows
// HeaderLength.
constexpr UINTN EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
