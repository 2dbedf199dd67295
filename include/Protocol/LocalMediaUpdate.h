// LocalMediaUpdateProtocol: published by the platform's firmware update
// component; updates the system and supported device firmware from local
// media. No This pointer.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gLocalMediaUpdateProtocolGuid = {
    0x06F317DC, 0x2AFA, 0x4A2A, {0xBD, 0x74, 0x8F, 0xAE, 0xF8, 0x91, 0x8D, 0x7C}};

typedef EFI_STATUS(EFIAPI *LOCAL_MEDIA_UPDATE_START)(VOID);

struct LOCAL_MEDIA_UPDATE_PROTOCOL {
  LOCAL_MEDIA_UPDATE_START Start; // slot 0
};
static_assert(sizeof(LOCAL_MEDIA_UPDATE_PROTOCOL) == 8, "LOCAL_MEDIA_UPDATE_PROTOCOL layout");
