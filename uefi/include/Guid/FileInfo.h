// EFI_FILE_INFO and EFI_FILE_SYSTEM_INFO (UEFI specification, section 13.5,
// EFI_FILE_PROTOCOL.GetInfo): what a file or a volume reports about itself.
#pragma once

#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID gEfiFileInfoGuid = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiFileSystemInfoGuid = {
    0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_FILE_INFO {
  UINT64 Size; // of the whole record, FileName's terminator included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;   // EFI_FILE_* attribute bits
  CHAR16 FileName[1]; // variable length, terminated
};
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8 && offsetof(EFI_FILE_INFO, CreateTime) == 24 &&
                  offsetof(EFI_FILE_INFO, ModificationTime) == 56 &&
                  offsetof(EFI_FILE_INFO, Attribute) == 72 && offsetof(EFI_FILE_INFO, FileName) == 80,
              "EFI_FILE_INFO layout");
// Bytes of an EFI_FILE_INFO before its name.
constexpr UINTN SIZE_OF_EFI_FILE_INFO = offsetof(EFI_FILE_INFO, FileName);

struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1]; // variable length, terminated
};
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16 &&
                  offsetof(EFI_FILE_SYSTEM_INFO, BlockSize) == 32 &&
                  offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 36,
              "EFI_FILE_SYSTEM_INFO layout");
constexpr UINTN SIZE_OF_EFI_FILE_SYSTEM_INFO = offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel);
