// PasswordStoreProtocol: published by the platform's password driver, which
// owns the setup passwords ("AdminPW", "PowerOnPW" and the local user's
// "BeamLocalUser1"): how they are kept and compared, the password policy and
// the count of failed attempts are its own. SetupPagesDxe only hands it the
// texts the user typed. A table of functions called without a This pointer;
// the slots the setup drivers never call are kept as placeholders.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gPasswordStoreProtocolGuid = {
    0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};

// The names of the passwords.
inline constexpr const CHAR16 *PASSWORD_NAME_ADMIN = u"AdminPW";
inline constexpr const CHAR16 *PASSWORD_NAME_POWER_ON = u"PowerOnPW";
inline constexpr const CHAR16 *PASSWORD_NAME_LOCAL_USER = u"BeamLocalUser1";

// What QueryPassword fills; its first 8 bytes are the record key that the
// other functions take.
constexpr UINTN PASSWORD_RECORD_SIZE = 188;
// CreatePassword's option as the setup driver presets it.
constexpr UINT64 PASSWORD_CREATE_OPTION = 0x00000000FFFFFFFFull;
// The mode argument the setup driver passes to ChangePassword and VerifyPassword.
constexpr UINTN PASSWORD_MODE_SETUP = 1;

// Slot 1: a new password. EFI_SECURITY_VIOLATION when it breaks the policy.
typedef EFI_STATUS(EFIAPI *PASSWORD_STORE_CREATE)(CHAR16 *Name, CHAR16 *Password, UINT64 *Option);
// Slot 2: EFI_SECURITY_VIOLATION when the new one breaks the policy,
// EFI_ACCESS_DENIED when the old one is wrong.
typedef EFI_STATUS(EFIAPI *PASSWORD_STORE_CHANGE)(UINT64 Key, UINTN Mode, CHAR16 *OldPassword, CHAR16 *NewPassword);
// Slot 3: TRUE when the password was removed.
typedef BOOLEAN(EFIAPI *PASSWORD_STORE_CLEAR)(UINT64 Key);
// Slot 4: TRUE when Password (Length bytes, no terminator counted) matches.
typedef BOOLEAN(EFIAPI *PASSWORD_STORE_VERIFY)(UINT64 Key, UINTN Mode, UINTN Reserved, CHAR16 *Password,
                                               UINTN Length);
// Slot 8: EFI_SUCCESS with *Present 1 when the password exists (Record, of
// *Size bytes, filled), EFI_NOT_FOUND with *Present 0 when it does not.
typedef EFI_STATUS(EFIAPI *PASSWORD_STORE_QUERY)(CHAR16 *Name, CHAR16 *Reserved, UINTN *Size, VOID *Record,
                                                 UINT64 *Present);
// Slot 14: EFI_SUCCESS or EFI_ALREADY_STARTED when passwords may be changed.
typedef EFI_STATUS(EFIAPI *PASSWORD_STORE_CHECK_CHANGE)(VOID);
// Slot 15: the security options brought in line with the passwords.
typedef VOID(EFIAPI *PASSWORD_STORE_SYNC)(UINT8 Code);
typedef EFI_STATUS(EFIAPI *PASSWORD_STORE_OTHER)(VOID);

struct PASSWORD_STORE_PROTOCOL {
  PASSWORD_STORE_CREATE CreatePassword;            // 1
  PASSWORD_STORE_CHANGE ChangePassword;            // 2
  PASSWORD_STORE_CLEAR ClearPassword;              // 3
  PASSWORD_STORE_VERIFY VerifyPassword;            // 4
  PASSWORD_STORE_OTHER Other5;                     // 5
  PASSWORD_STORE_OTHER Other6;                     // 6
  PASSWORD_STORE_OTHER Other7;                     // 7
  PASSWORD_STORE_QUERY QueryPassword;              // 8
  PASSWORD_STORE_OTHER Other9;                     // 9
  PASSWORD_STORE_OTHER Other10;                    // 10
  PASSWORD_STORE_OTHER Other11;                    // 11
  PASSWORD_STORE_OTHER Other12;                    // 12
  PASSWORD_STORE_OTHER Other13;                    // 13
  PASSWORD_STORE_CHECK_CHANGE CheckPasswordChange; // 14
  PASSWORD_STORE_SYNC SyncSecurityOptions;         // 15
};
static_assert(offsetof(PASSWORD_STORE_PROTOCOL, VerifyPassword) == 0x18 &&
                  offsetof(PASSWORD_STORE_PROTOCOL, QueryPassword) == 0x38 &&
                  offsetof(PASSWORD_STORE_PROTOCOL, CheckPasswordChange) == 0x68 &&
                  offsetof(PASSWORD_STORE_PROTOCOL, SyncSecurityOptions) == 0x70 &&
                  sizeof(PASSWORD_STORE_PROTOCOL) == 0x78,
              "PASSWORD_STORE_PROTOCOL layout");
