// RemoteDiagProtocol: published by RemoteDiagDxe on its image handle; other
// firmware components read the driver's version through it and start a
// diagnostics run.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gRemoteDiagProtocolGuid = {
    0x68F8E61B, 0x3E94, 0x487F, {0x86, 0x83, 0xEF, 0x37, 0x3B, 0xF2, 0xD4, 0xBB}};

struct REMOTE_DIAG_PROTOCOL;

// *Version = the driver's version as ASCII "major-minor-build" in a new
// boot-services pool buffer the caller frees with FreePool.
typedef EFI_STATUS(EFIAPI *REMOTE_DIAG_GET_VERSION)(REMOTE_DIAG_PROTOCOL *This, CHAR8 **Version);

// Progress of one stage of a run: Done of Total units.
typedef EFI_STATUS(EFIAPI *REMOTE_DIAG_PROGRESS)(UINT64 Total, UINT64 Done);

// Downloads, checks and starts the diagnostics application, then uploads its
// logs when Upload is TRUE. The callbacks come in this fixed order: upload,
// extraction, download.
typedef EFI_STATUS(EFIAPI *REMOTE_DIAG_RUN)(REMOTE_DIAG_PROTOCOL *This, BOOLEAN Upload,
                                            REMOTE_DIAG_PROGRESS UploadProgress,
                                            REMOTE_DIAG_PROGRESS ExtractProgress,
                                            REMOTE_DIAG_PROGRESS DownloadProgress);

struct REMOTE_DIAG_PROTOCOL {
  REMOTE_DIAG_GET_VERSION GetVersion; // slot 0
  REMOTE_DIAG_RUN Run;                // slot 1
};
static_assert(offsetof(REMOTE_DIAG_PROTOCOL, GetVersion) == 0 && offsetof(REMOTE_DIAG_PROTOCOL, Run) == 8 &&
                  sizeof(REMOTE_DIAG_PROTOCOL) == 16,
              "REMOTE_DIAG_PROTOCOL layout");
