// PlatformStateDxe: our PlatformStateQueryProtocol, the platform's answer to
// whether it is in the state that lets machine-unique data be set (a machine
// still open for its factory data). The same code is a boot-service driver
// image in the EFI build and a library in the host build.
#pragma once

#include <Protocol/PlatformStateQuery.h>

// The VM platform is such a machine.
constexpr BOOLEAN PLATFORM_STATE_ANSWER = TRUE;

// Installs PlatformStateQueryProtocol on a new handle. EFI_ALREADY_STARTED
// when one is installed already.
EFI_STATUS EFIAPI PlatformStateDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
