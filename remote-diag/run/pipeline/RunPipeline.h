// One remote diagnostics run from the stored settings: the upload and
// download URLs, the transfer engine's defaults, the package downloaded into
// memory, the RAM disk image started from the driver's own firmware volume,
// the package unpacked onto it, the diagnostics application launched from
// it, the logs uploaded, and the RAM disk unloaded again. Run is the second
// function of RemoteDiagProtocol (RemoteDiagModule.h).
#pragma once

#include <Uefi.h>

#include "settings/RemoteDiagSettings.h"

namespace RemoteDiag {

// The RAM disk image's file in the driver's firmware volume.
inline constexpr EFI_GUID gRamDiskImageFileGuid = {
    0x7BF444F5, 0xCB15, 0x4DEF, {0x99, 0xDF, 0xE7, 0x25, 0xD9, 0xA8, 0xE3, 0x80}};
// Its load options: the RAM disk's size in MiB.
inline constexpr CHAR16 RAM_DISK_LOAD_OPTIONS[] = u" 100";
// The application's load options in an unattended run.
inline constexpr CHAR16 UNATTENDED_LOAD_OPTIONS[] = u" /factory";
// The most the engine may download (option 4), 64 MiB.
inline constexpr UINT64 DOWNLOAD_LIMIT = 0x4000000;
// The engine's defaults set before a run (options 11 and 12 when unset; 3).
inline constexpr UINT16 TRANSFER_DEFAULT_SETTING_11 = 1;
inline constexpr UINT16 TRANSFER_DEFAULT_SETTING_12 = 30;
inline constexpr UINT64 TRANSFER_RUN_SETTING = 40;
// The characters a custom download URL may have (the record's field).
inline constexpr UINTN DOWNLOAD_URL_BUFFER_SIZE = 256;

// *Url = the URL of the package, a new ASCII pool string the caller frees:
// the custom one of the settings when DownloadSource says so
// (REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL when it is empty or has a character
// beyond ASCII), else the build's DEFAULT_DOWNLOAD_URL. EFI_OUT_OF_RESOURCES.
EFI_STATUS GetDownloadUrl(const REMOTE_DIAG_SETTINGS *Settings, CHAR8 **Url);

// Options 11 and 12 of the engine get their defaults when they have no
// value; option 3 is set. The first failure is returned.
EFI_STATUS ConfigureTransferDefaults();

// Loads the RAM disk image from the driver's own firmware volume, gives it
// the first OptionsSize bytes of RAM_DISK_LOAD_OPTIONS as load options and
// starts it. *ImageHandle must be NULL on entry (EFI_INVALID_PARAMETER
// otherwise, and for OptionsSize beyond those options); it holds the image
// whenever one was loaded, also when a later step failed (a security
// violation loads one too), for the caller to unload. The options copy is
// freed, and taken back from the image, once StartImage returns.
EFI_STATUS StartRamDiskImage(UINT32 OptionsSize, EFI_HANDLE *ImageHandle);

// *Path = "\" and the last segment of Url (all of it without a "/"), cut at
// its first ".tar" with ".efi" put after it; a new CHAR16 pool string.
EFI_STATUS GetApplicationPath(CHAR16 **Path, const CHAR8 *Url);

} // namespace RemoteDiag
