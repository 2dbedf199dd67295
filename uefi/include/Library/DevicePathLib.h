// Device-path operations. Node accessors are in Protocol/DevicePath.h.
#pragma once

#include <Uefi.h>

// Maximum size a device path may have; longer or malformed ones are invalid.
constexpr UINTN MAX_DEVICE_PATH_SIZE = 0x10000;

// TRUE when every node is at least 4 bytes, the path ends with an end-entire
// node (exactly 4 bytes) within MaxSize bytes (0, or anything larger than
// MAX_DEVICE_PATH_SIZE: MAX_DEVICE_PATH_SIZE), and every file-path node holds
// a terminated CHAR16 string. No byte beyond the limit is read.
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize);
// Size in bytes including the end node; 0 for NULL or an invalid path.
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The node after Node by Node's length alone (no validation: walk only paths
// IsDevicePathValid accepted). NULL for NULL.
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node);
// Pool copies the caller frees; NULL on allocation failure or invalid input
// (also when the result would exceed MAX_DEVICE_PATH_SIZE). As in EDK II, a
// NULL path appends as the empty path: AppendDevicePath(NULL, NULL) is a lone
// end node, AppendDevicePath(P, NULL) a copy of P; AppendDevicePathNode(P, NULL)
// a copy of P (an end node for NULL P).
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second);
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node);
// A file-path node (FileName) appended to the device path of Device (or alone
// when Device is NULL or has none).
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);
// A PIWG firmware-file node naming File appended to the device path of the
// firmware volume Volume: the path LoadImage takes for a file of that volume
// (as a driver finds its own volume, LoadedImage->DeviceHandle). NULL when
// Volume has no device path or the path cannot be allocated.
EFI_DEVICE_PATH_PROTOCOL *FirmwareFileDevicePath(EFI_HANDLE Volume, const EFI_GUID *File);
// Byte-wise comparison of two valid paths (sizes first); FALSE when either is
// NULL or invalid.
BOOLEAN IsDevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);
