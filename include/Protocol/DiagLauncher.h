// DiagLauncherProtocol: another firmware driver that loads the diagnostics
// application from a file system, verifies it and starts it. Its functions
// are called without a This pointer; RemoteDiagDxe calls the fourth only.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gDiagLauncherProtocolGuid = {
    0xFEA2BC49, 0x33D1, 0x4D3C, {0x9B, 0x22, 0x8B, 0x0D, 0x4A, 0x79, 0x81, 0x9B}};

// The launcher's refusals, with messages in RemoteDiagDxe's package.
inline constexpr EFI_STATUS DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION = 0xC200000000000001ull;
inline constexpr EFI_STATUS DIAG_LAUNCHER_STATUS_NOT_SIGNED = 0xC200000000000002ull;
inline constexpr EFI_STATUS DIAG_LAUNCHER_STATUS_BAD_SIGNATURE = 0xC200000000000003ull;

// Slot 0: whether the Size bytes at Image are an application the launcher
// would start: EFI_SUCCESS, or one of its refusals.
typedef EFI_STATUS(EFIAPI *DIAG_LAUNCHER_CHECK_IMAGE)(const VOID *Image, UINTN Size);
// Slots 1 and 2: not used by our drivers; they keep the positions.
typedef EFI_STATUS(EFIAPI *DIAG_LAUNCHER_UNUSED)(VOID);
// Slot 3: loads the file FilePath from the file system on DeviceHandle,
// verifies it, starts it with LoadOptions (LoadOptionsSize bytes; NULL and
// 0 for none) and returns when it has ended: its exit status, or the
// failure of the loading, the verification or the start.
typedef EFI_STATUS(EFIAPI *DIAG_LAUNCHER_LAUNCH_IMAGE)(EFI_HANDLE DeviceHandle, const CHAR16 *FilePath,
                                                       const CHAR16 *LoadOptions, UINT32 LoadOptionsSize);

struct DIAG_LAUNCHER_PROTOCOL {
  DIAG_LAUNCHER_CHECK_IMAGE CheckImage;   // 0x00
  DIAG_LAUNCHER_UNUSED Unused1;           // 0x08
  DIAG_LAUNCHER_UNUSED Unused2;           // 0x10
  DIAG_LAUNCHER_LAUNCH_IMAGE LaunchImage; // 0x18
};
static_assert(offsetof(DIAG_LAUNCHER_PROTOCOL, LaunchImage) == 0x18 && sizeof(DIAG_LAUNCHER_PROTOCOL) == 32,
              "DIAG_LAUNCHER_PROTOCOL layout");
