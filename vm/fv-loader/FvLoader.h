// Handing a firmware volume of ours to the firmware's DXE core, from a boot
// application: the volume is read from the disk the application was loaded
// from, made known with the DXE services' ProcessFirmwareVolume, and
// dispatched, so that the firmware's own dispatcher loads and starts its
// drivers in the order their dependency expressions allow. Each driver then
// sees LoadedImage->DeviceHandle = the volume's handle (which carries
// EFI_FIRMWARE_VOLUME2_PROTOCOL) and LoadedImage->FilePath = one PIWG
// firmware-file node naming its file.
//
//   VOID *Volume = nullptr;
//   UINTN Size = 0;
//   EFI_HANDLE FvHandle = nullptr;
//   Status = LoadFirmwareVolumeFile(ImageHandle, u"\\Platform.fv", &Volume, &Size);
//   if (!EFI_ERROR(Status)) {
//     Status = DispatchFirmwareVolume(Volume, Size, &FvHandle);
//     if (FirmwareVolumeStillOurs(Status)) {
//       FreeFirmwareVolume(Volume, Size);
//     }
//   }
//
// EFI build only; call after LibraryInitialize (the functions use gBS, gST).
#pragma once

#include <Uefi.h>

// Reads the file Path (a path on the disk ImageHandle was loaded from, as
// EFI_FILE_PROTOCOL.Open takes it: u"\\Platform.fv") into new page memory
// (EfiBootServicesData, 4 KiB aligned, which meets every volume alignment up
// to 4 KiB; DispatchFirmwareVolume refuses a volume that asks for more).
// On success *Volume and *Size describe the file's bytes; free them with
// FreeFirmwareVolume unless the firmware took them (below).
//   EFI_INVALID_PARAMETER  an argument is NULL
//   EFI_BAD_BUFFER_SIZE    the file is empty, or larger than memory can address
//   EFI_END_OF_FILE        the file ended before its size was read
//   EFI_OUT_OF_RESOURCES   no memory for it
//   other                  the status of the first failing call: LoadedImage
//                          or SimpleFileSystem on the image's disk, OpenVolume,
//                          Open (EFI_NOT_FOUND for a missing file), the
//                          position calls, Read
// On failure *Volume is NULL, *Size is 0, and nothing stays allocated or open.
EFI_STATUS LoadFirmwareVolumeFile(EFI_HANDLE ImageHandle, const CHAR16 *Path, VOID **Volume, UINTN *Size);

// Frees what LoadFirmwareVolumeFile allocated (nothing for a NULL Volume).
VOID FreeFirmwareVolume(VOID *Volume, UINTN Size);

// Hands the volume to the DXE core and dispatches: ProcessFirmwareVolume
// (Volume, Size), then Dispatch.
//   EFI_SUCCESS            the volume is known (*FvHandle), and Dispatch
//                          started one or more drivers
//   EFI_NOT_FOUND          the volume is known (*FvHandle), but Dispatch
//                          started no driver (none in the volume, none whose
//                          dependency expression holds yet)
//   EFI_INVALID_PARAMETER  an argument is NULL, or Volume is not aligned as its
//                          header's attributes require
//   EFI_BAD_BUFFER_SIZE    Size cannot hold a volume header, or is not the
//                          header's FvLength (so the DXE core never reads
//                          past the buffer)
//   EFI_UNSUPPORTED        the system table has no DXE services table
//   other                  ProcessFirmwareVolume's error (EFI_VOLUME_CORRUPTED
//                          for a bad checksum, state or alignment inside the
//                          volume, EFI_ALREADY_STARTED for a buffer handed
//                          over before, EFI_OUT_OF_RESOURCES), or Dispatch's
//                          (EFI_ALREADY_STARTED from inside a dispatch)
// *FvHandle is set only with EFI_SUCCESS and EFI_NOT_FOUND; with an error it
// is NULL, even when the DXE core returned a handle with its error.
//
// Once ProcessFirmwareVolume has seen the buffer, the firmware may read it
// for as long as it runs, even after refusing it: the caller never frees or
// changes it then. FirmwareVolumeStillOurs tells from the status whether the
// buffer was refused before that (and may be freed).
EFI_STATUS DispatchFirmwareVolume(VOID *Volume, UINTN Size, EFI_HANDLE *FvHandle);

// TRUE for the statuses with which DispatchFirmwareVolume refused the volume
// before the DXE core saw it: EFI_INVALID_PARAMETER, EFI_BAD_BUFFER_SIZE,
// EFI_UNSUPPORTED.
BOOLEAN FirmwareVolumeStillOurs(EFI_STATUS DispatchStatus);

// The images loaded from file File of the volume Volume, as OVMF records
// them: how many loaded images name the file in their FilePath (one PIWG
// firmware-file node), whether the last of them has the volume's handle as
// DeviceHandle, and whether its FilePath is that node alone (then the end).
struct FV_FILE_IMAGES {
  UINTN Count;
  BOOLEAN OnVolume;
  BOOLEAN OneNode;
};
EFI_STATUS FindImagesOfFile(EFI_HANDLE Volume, const EFI_GUID *File, FV_FILE_IMAGES *Images);
