// PlatformStateQueryProtocol: published by the platform's own firmware;
// answers one yes-or-no question about the platform's state (whether
// machine-unique data may be set, among others).
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gPlatformStateQueryProtocolGuid = {
    0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

// The answer is the low byte of the result. No This pointer.
typedef BOOLEAN(EFIAPI *PLATFORM_STATE_QUERY)(VOID);

struct PLATFORM_STATE_QUERY_PROTOCOL {
  PLATFORM_STATE_QUERY QueryState; // slot 0
};
static_assert(sizeof(PLATFORM_STATE_QUERY_PROTOCOL) == 8, "PLATFORM_STATE_QUERY_PROTOCOL layout");
