// EFI_GLOBAL_VARIABLE namespace (UEFI specification, section 3.3).
#pragma once

#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID gEfiGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
