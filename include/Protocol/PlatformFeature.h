// PlatformFeatureProtocol: published by the platform's own firmware; reports
// which features the machine has as a 32-byte feature record.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gPlatformFeatureProtocolGuid = {
    0xA1B8CF93, 0xF8C0, 0x440F, {0xAF, 0x50, 0x52, 0xEC, 0x4C, 0xF2, 0xA4, 0x2E}};

constexpr UINTN PLATFORM_FEATURE_RECORD_SIZE = 32;

// Fills Record (PLATFORM_FEATURE_RECORD_SIZE bytes) on EFI_SUCCESS. No This pointer.
typedef EFI_STATUS(EFIAPI *PLATFORM_FEATURE_GET_RECORD)(UINT8 *Record);

struct PLATFORM_FEATURE_PROTOCOL {
  PLATFORM_FEATURE_GET_RECORD GetFeatureRecord; // slot 0
};
static_assert(sizeof(PLATFORM_FEATURE_PROTOCOL) == 8, "PLATFORM_FEATURE_PROTOCOL layout");
