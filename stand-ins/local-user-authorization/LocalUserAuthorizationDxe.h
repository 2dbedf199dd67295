// LocalUserAuthorizationDxe: LocalUserAuthorizationProtocol. Authenticate
// asks the enrolled local user ("BeamLocalUser1" in the password store) for
// their password through SetupPasswordDialogProtocol and has the store
// verify it: EFI_SUCCESS when it matches, EFI_SECURITY_VIOLATION when not,
// the prompt's status when the user leaves it (EFI_ABORTED), EFI_NOT_FOUND
// when no local user is enrolled or a service is missing. The typed text is
// zeroed before it is freed. Every call is logged in
// LOCAL_USER_AUTHORIZATION_LOG_NAME (Function 9, Argument the mode, Flags 1
// on success, Detail the status). The same code is a boot-service driver
// image in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Protocol/LocalUserAuthorization.h>

inline constexpr const CHAR16 *LOCAL_USER_AUTHORIZATION_LOG_NAME = u"LocalUserAuthCalls";

EFI_STATUS EFIAPI LocalUserAuthorizationDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
