// What each build of RamDiskImageDxe provides: the disk on the image handle,
// and its removal. One disk per image handle.
#pragma once

#include <Uefi.h>

// Makes the disk of Bytes bytes on ImageHandle, ready for ConnectController.
EFI_STATUS RamDiskCreateVolume(EFI_HANDLE ImageHandle, UINT64 Bytes);
// Disconnects the file system and removes the disk from ImageHandle; the
// image may then be unloaded. A failure leaves everything in place.
EFI_STATUS RamDiskDestroyVolume(EFI_HANDLE ImageHandle);
