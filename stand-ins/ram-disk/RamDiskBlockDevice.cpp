// The EFI build's disk: FAT16 in boot-services pages, behind
// EFI_BLOCK_IO_PROTOCOL and a device path of one RAM disk node on the image
// handle, for the firmware's disk I/O and FAT drivers.
#include "FatFormat.h"
#include "RamDiskVolume.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>

namespace {

// The virtual-disk type of RAM disk device-path nodes.
constexpr EFI_GUID gVirtualDiskGuid = {
    0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};

#pragma pack(push, 1)
struct RAM_DISK_DEVICE_PATH {
  MEDIA_RAM_DISK_DEVICE_PATH Disk;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

struct RAM_DISK {
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_BLOCK_IO_MEDIA Media;
  RAM_DISK_DEVICE_PATH DevicePath;
  UINT8 *Disk;
  UINT64 Bytes;
  UINTN Pages;
};

// One disk per loaded copy of the image.
constinit RAM_DISK gRamDisk = {};

EFI_STATUS CheckTransfer(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                         const VOID *Buffer) {
  if (This != &gRamDisk.BlockIo || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (MediaId != gRamDisk.Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (BufferSize % FAT_SECTOR_SIZE != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const UINT64 Blocks = gRamDisk.Bytes / FAT_SECTOR_SIZE;
  if (Lba >= Blocks || BufferSize / FAT_SECTOR_SIZE > Blocks - Lba) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  (void)ExtendedVerification;
  return This == &gRamDisk.BlockIo ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                             VOID *Buffer) {
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = CheckTransfer(This, MediaId, Lba, BufferSize, Buffer);
  if (!EFI_ERROR(Status)) {
    CopyMem(Buffer, gRamDisk.Disk + Lba * FAT_SECTOR_SIZE, BufferSize);
  }
  return Status;
}

EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                              VOID *Buffer) {
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = CheckTransfer(This, MediaId, Lba, BufferSize, Buffer);
  if (!EFI_ERROR(Status)) {
    CopyMem(gRamDisk.Disk + Lba * FAT_SECTOR_SIZE, Buffer, BufferSize);
  }
  return Status;
}

EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  return This == &gRamDisk.BlockIo ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

} // namespace

EFI_STATUS RamDiskCreateVolume(EFI_HANDLE ImageHandle, UINT64 Bytes) {
  if (gRamDisk.Disk != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  const UINTN Pages = UINTN((Bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE);
  auto *Disk = static_cast<UINT8 *>(AllocatePages(Pages));
  if (Disk == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = FormatFatVolume(Disk, Bytes, UINT32(reinterpret_cast<UINTN>(Disk) >> 12), "QUILLET");
  if (EFI_ERROR(Status)) {
    FreePages(Disk, Pages);
    return Status;
  }
  RAM_DISK &R = gRamDisk;
  R.Disk = Disk;
  R.Bytes = Bytes;
  R.Pages = Pages;
  R.Media = {};
  R.Media.MediaId = 1;
  R.Media.MediaPresent = TRUE;
  R.Media.BlockSize = FAT_SECTOR_SIZE;
  R.Media.IoAlign = 0;
  R.Media.LastBlock = Bytes / FAT_SECTOR_SIZE - 1;
  R.Media.LogicalBlocksPerPhysicalBlock = 1;
  R.BlockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  R.BlockIo.Media = &R.Media;
  R.BlockIo.Reset = Reset;
  R.BlockIo.ReadBlocks = ReadBlocks;
  R.BlockIo.WriteBlocks = WriteBlocks;
  R.BlockIo.FlushBlocks = FlushBlocks;

  MEDIA_RAM_DISK_DEVICE_PATH &Node = R.DevicePath.Disk;
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_RAM_DISK_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof Node);
  const UINT64 Start = reinterpret_cast<UINTN>(Disk);
  const UINT64 End = Start + Bytes - 1;
  CopyMem(Node.StartingAddr, &Start, sizeof Start);
  CopyMem(Node.EndingAddr, &End, sizeof End);
  Node.TypeGuid = gVirtualDiskGuid;
  Node.Instance = 0;
  SetDevicePathEndNode(&R.DevicePath.End);

  EFI_HANDLE Handle = ImageHandle;
  Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiBlockIoProtocolGuid, &R.BlockIo,
                                                  &gEfiDevicePathProtocolGuid, &R.DevicePath, nullptr);
  if (EFI_ERROR(Status)) {
    FreePages(Disk, Pages);
    R.Disk = nullptr;
  }
  return Status;
}

EFI_STATUS RamDiskDestroyVolume(EFI_HANDLE ImageHandle) {
  RAM_DISK &R = gRamDisk;
  if (R.Disk == nullptr) {
    return EFI_SUCCESS;
  }
  // The disk I/O and FAT drivers let go of the disk first; a file still
  // open keeps them, and the disk stays.
  EFI_STATUS Status = gBS->DisconnectController(ImageHandle, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiBlockIoProtocolGuid, &R.BlockIo,
                                                    &gEfiDevicePathProtocolGuid, &R.DevicePath, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreePages(R.Disk, R.Pages);
  R.Disk = nullptr;
  return EFI_SUCCESS;
}
