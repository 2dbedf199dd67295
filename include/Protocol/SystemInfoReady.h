// SystemInfoReadyProtocol: installed by another firmware component once the
// system information service can take the setup pages' texts. Only its
// installation matters; the interface carries nothing.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSystemInfoReadyProtocolGuid = {
    0x769ECFD6, 0xAA42, 0x4DE4, {0x84, 0x1C, 0xE7, 0x74, 0xB7, 0x9D, 0x55, 0xBD}};
