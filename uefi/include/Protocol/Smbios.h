// EFI_SMBIOS_PROTOCOL (UEFI Platform Initialization specification, volume 5):
// adds, updates, removes and enumerates the SMBIOS records of the platform.
// Declared here by its GUID only; the functions are added when first called.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gEfiSmbiosProtocolGuid = {
    0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

struct EFI_SMBIOS_PROTOCOL;
