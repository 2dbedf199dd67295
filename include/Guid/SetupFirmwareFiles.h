// Files of the platform's firmware volume that SetupPagesDxe starts: it finds
// them in the volume it was itself loaded from, by their file GUIDs.
#pragma once

#include <Uefi/UefiBaseType.h>

// The System Diagnostics application (Main's "System Diagnostics").
inline constexpr EFI_GUID gDiagnosticsAppFileGuid = {
    0xAF8898C9, 0x9B92, 0x4556, {0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65}};
