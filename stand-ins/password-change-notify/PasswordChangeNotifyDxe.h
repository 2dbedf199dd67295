// PasswordChangeNotifyDxe: PasswordChangeNotifyProtocol for a platform that
// only wants to know: every notification is logged in
// PASSWORD_CHANGE_NOTIFY_LOG_NAME (Function 2, Argument the password's
// number: 1 AdminPW, 2 PowerOnPW, 3 BeamLocalUser1, 0 another name; Flags 1
// when it was set, 0 when removed). The same code is a boot-service driver
// image in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Protocol/PasswordChangeNotify.h>

inline constexpr const CHAR16 *PASSWORD_CHANGE_NOTIFY_LOG_NAME = u"PasswordChangeCalls";

EFI_STATUS EFIAPI PasswordChangeNotifyDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
