// Device-path operations. Node accessors are in Protocol/DevicePath.h.
#pragma once

#include <Uefi.h>

// Maximum size a device path may have; longer or malformed ones are invalid.
constexpr UINTN MAX_DEVICE_PATH_SIZE = 0x10000;

// TRUE when every node is at least 4 bytes, the path ends with an end-entire
// node within MaxSize bytes (0: no limit but MAX_DEVICE_PATH_SIZE).
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize);
// Size in bytes including the end node; 0 for NULL or an invalid path.
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node);
// Pool copies the caller frees; NULL on allocation failure or invalid input.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second);
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node);
// A file-path node (FileName) appended to the device path of Device (or alone
// when Device is NULL or has none).
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);
// Byte-wise comparison of two valid paths (sizes first).
BOOLEAN IsDevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);
