// The dynamic boolean PCDs a remote diagnostics run holds while it works:
// RunActivePcd (a PI token space of its own) for the whole unattended run,
// UploadActivePcd (the default token space) while the logs are uploaded.
#pragma once

#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID gRunActivePcdTokenSpaceGuid = {
    0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
inline constexpr UINTN RUN_ACTIVE_PCD_TOKEN = 0x20000022;
inline constexpr UINTN UPLOAD_ACTIVE_PCD_TOKEN = 0x1D8;
