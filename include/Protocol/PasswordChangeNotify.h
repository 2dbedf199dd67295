// PasswordChangeNotifyProtocol: published by a platform driver that wants to
// know when a setup password was set or removed. A table of functions called
// without a This pointer; only the second is called here.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gPasswordChangeNotifyProtocolGuid = {
    0x5CEE1652, 0x7C4E, 0x4A1D, {0x8A, 0x77, 0x8A, 0x77, 0xBF, 0x5F, 0x1D, 0x2E}};

// Second entry: the password Name was set (Set TRUE) or removed (FALSE).
typedef VOID(EFIAPI *PASSWORD_CHANGED)(CHAR16 *Name, BOOLEAN Set);
typedef EFI_STATUS(EFIAPI *PASSWORD_CHANGE_NOTIFY_OTHER)(VOID);

struct PASSWORD_CHANGE_NOTIFY_PROTOCOL {
  PASSWORD_CHANGE_NOTIFY_OTHER Other1;
  PASSWORD_CHANGED PasswordChanged; // 2
};
static_assert(offsetof(PASSWORD_CHANGE_NOTIFY_PROTOCOL, PasswordChanged) == 8 &&
                  sizeof(PASSWORD_CHANGE_NOTIFY_PROTOCOL) == 16,
              "PASSWORD_CHANGE_NOTIFY_PROTOCOL layout");
