// The package list SetupPagesDxe registers besides its formsets' own (whose
// package list GUIDs are the formset GUIDs): the string-only list that the
// setup actions read their message texts from.
#pragma once

#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID gSetupStringsPackageListGuid = {
    0xA0A3FEC9, 0xFE9D, 0x4CE7, {0x8D, 0xB4, 0x9C, 0x54, 0xF3, 0xF1, 0x9E, 0x5A}};
