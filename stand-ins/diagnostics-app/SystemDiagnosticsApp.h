// SystemDiagnosticsApp: the platform's System Diagnostics application, the
// file of the firmware volume that Main's "System Diagnostics" starts. Ours
// says on the console that it ran and returns; the real diagnostics are the
// platform vendor's.
#pragma once

#include <Uefi.h>

// Prints SYSTEM_DIAGNOSTICS_RAN_TEXT and returns EFI_SUCCESS.
EFI_STATUS EFIAPI SystemDiagnosticsAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

inline constexpr CHAR16 SYSTEM_DIAGNOSTICS_RAN_TEXT[] = u"System Diagnostics: the platform's diagnostics ran.";
