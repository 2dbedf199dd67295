// LocalMediaUpdateDxe: our LocalMediaUpdateProtocol. The platform's
// firmware update from local media is the vendor's; ours records that it
// was asked (LOCAL_MEDIA_UPDATE_LOG_NAME, StandInCallLog.h, Function 1)
// and answers EFI_SUCCESS (LocalMediaUpdateDxeSetAnswer changes that, for
// tests). The same code is a boot-service driver image in the EFI build and
// a library in the host build.
#pragma once

#include <Protocol/LocalMediaUpdate.h>

inline constexpr const CHAR16 *LOCAL_MEDIA_UPDATE_LOG_NAME = u"LocalMediaUpdateCalls";

VOID LocalMediaUpdateDxeSetAnswer(EFI_STATUS Status);

// Installs LocalMediaUpdateProtocol on a new handle. EFI_ALREADY_STARTED when
// one is installed already.
EFI_STATUS EFIAPI LocalMediaUpdateDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
