// EFI_BLOCK_IO_PROTOCOL (UEFI specification, section 13.9): a medium read
// and written in whole blocks; the disk I/O and FAT drivers of the firmware
// build a file system on it.
#pragma once

#include <Uefi/UefiBaseType.h>

// Gives the binary interface by which a caller finds a block device, learns its geometry and moves
// blocks through function pointers. The protocol points to a media record, and the MediaId read
// there is passed back with reads and writes, so a caller looks at Media first.
inline constexpr EFI_GUID gEfiBlockIoProtocolGuid = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

constexpr UINT64 EFI_BLOCK_IO_PROTOCOL_REVISION = 0x00010000ull;
constexpr UINT64 EFI_BLOCK_IO_PROTOCOL_REVISION2 = 0x00020001ull;
constexpr UINT64 EFI_BLOCK_IO_PROTOCOL_REVISION3 = 0x0002001Full;

typedef UINT64 EFI_LBA;

struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  // The five flags end at offset 9, so three padding bytes come before this field.
  UINT32 BlockSize;
  UINT32 IoAlign;
  // The last valid address, not a count: a medium of 1000 blocks has 999 here, and its size is
  // (LastBlock + 1) * BlockSize.
  EFI_LBA LastBlock;
  // Revision 2
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  // Revision 3
  UINT32 OptimalTransferLengthGranularity;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12 &&
                  offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24 &&
                  offsetof(EFI_BLOCK_IO_MEDIA, LowestAlignedLba) == 32 &&
                  offsetof(EFI_BLOCK_IO_MEDIA, OptimalTransferLengthGranularity) == 44 &&
                  sizeof(EFI_BLOCK_IO_MEDIA) == 48,
              "EFI_BLOCK_IO_MEDIA layout");

struct EFI_BLOCK_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);
// BufferSize is in bytes and must be a multiple of the medium's BlockSize: with 512-byte blocks,
// 4096 reads eight blocks from Lba. A stale MediaId is answered with EFI_MEDIA_CHANGED.
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                           UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                            UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, Media) == 8 &&
                  offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 24 && sizeof(EFI_BLOCK_IO_PROTOCOL) == 48,
              "EFI_BLOCK_IO_PROTOCOL layout");
