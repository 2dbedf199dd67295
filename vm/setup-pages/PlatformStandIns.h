// What the VM stand-in driver of the platform (PlatformStandInsDxe) answers,
// so that the checks of the boot application know what to expect.
#pragma once

#include <Uefi.h>

// The feature record: byte n holds n.
constexpr UINT8 STAND_IN_FEATURE_BYTE(UINTN Index) {
  return UINT8(Index);
}
// The answers of the password-jumper handler: a jumper exists and is not set.
constexpr UINT8 STAND_IN_JUMPER_SUPPORT = 1;
constexpr UINT8 STAND_IN_JUMPER_STATE = 0;
// PlatformStateQueryProtocol's answer.
constexpr BOOLEAN STAND_IN_PLATFORM_STATE = TRUE;
// The communication region table: entry 0 and two pool regions of a page each.
constexpr UINT32 STAND_IN_REGION_ENTRIES = 3;
constexpr UINT64 STAND_IN_REGION_ATTRIBUTE = EFI_MEMORY_WB;
// The regions' bytes as published, so that what a message left is seen wiped.
constexpr UINT8 STAND_IN_REGION_FILL = 0xA5;
