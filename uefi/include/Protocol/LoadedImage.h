// EFI_LOADED_IMAGE_PROTOCOL (UEFI specification, section 9.1) and the
// loaded-image device path protocol (section 9.2).
#pragma once

#include <Uefi/UefiSpec.h>

inline constexpr EFI_GUID gEfiLoadedImageProtocolGuid = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiLoadedImageDevicePathProtocolGuid = {
    0xBC62157E, 0x3E33, 0x4FEC, {0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF}};

constexpr UINT32 EFI_LOADED_IMAGE_PROTOCOL_REVISION = 0x1000;

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;

  // Source location of the image
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;

  // Image's load options
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;

  // Location where the image was loaded
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_IMAGE_UNLOAD Unload;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == 8 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 32 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 72 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 80 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageDataType) == 84 &&
                  offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88 &&
                  sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96,
              "EFI_LOADED_IMAGE_PROTOCOL layout");
