// RamDiskImageDxe: the driver image of the firmware volume that a remote
// diagnostics run starts to get a RAM disk. At its entry it makes an empty
// disk in memory on its own image handle, whose size in MiB its load options
// give (" 100": 100 MiB; no options: RAM_DISK_DEFAULT_MIB). ConnectController
// on the image handle then gives that handle a writable
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL; unloading the image removes the file
// system, the disk and everything on it.
//
// EFI build: the disk is a FAT16 volume (FatFormat.h) behind
// EFI_BLOCK_IO_PROTOCOL and a RAM disk device-path node, and the firmware's
// disk I/O and FAT drivers make the file system. Host build: the disk is an
// in-memory file system of the tests (host/MemoryVolume.h), which a driver
// binding of this library puts on the handle; its capacity is the size asked
// for.
#pragma once

#include <Uefi.h>

inline constexpr UINT64 RAM_DISK_DEFAULT_MIB = 100;
inline constexpr UINT64 RAM_DISK_SMALLEST_MIB = 4;
inline constexpr UINT64 RAM_DISK_LARGEST_MIB = 1024;

// EFI_INVALID_PARAMETER for load options that are not one decimal size in
// MiB within the bounds above (spaces around it allowed); EFI_OUT_OF_RESOURCES
// when the disk cannot be had.
EFI_STATUS EFIAPI RamDiskImageDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The size in bytes the load options ask for (Options: OptionsSize bytes of
// CHAR16, read no further); EFI_INVALID_PARAMETER as above.
EFI_STATUS RamDiskSizeFromOptions(const VOID *Options, UINT32 OptionsSize, UINT64 *Bytes);
