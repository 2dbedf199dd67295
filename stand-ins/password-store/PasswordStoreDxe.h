// PasswordStoreDxe: the platform's password store (PasswordStoreProtocol).
// It keeps the administrator, power-on and local-user passwords as salted,
// iterated hashes (PBKDF2-HMAC-SHA256 over the UCS-2 text) in a non-volatile
// variable of its own with boot-service access only, never the text; applies
// the password policy of the stored ZY_SecurityOptions (minimum length,
// symbols, numbers, upper- and lower-case letters, spaces); and counts the
// failed attempts (a wrong password to VerifyPassword or as the old one of
// ChangePassword) until the next right one. A successful verification of
// the local user authorises the next change of the administrator password
// without its old one (the local user mode of the setup driver). Every call is logged in
// PASSWORD_STORE_LOG_NAME (StandInCallLog.h). The same code is a
// boot-service driver image in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Protocol/PasswordStore.h>

inline constexpr EFI_GUID gPasswordStoreVariableGuid = {
    0x9F2C6A41, 0x3B7E, 0x4D15, {0xA8, 0x2F, 0x61, 0xC4, 0x0E, 0x93, 0x7B, 0x5D}};
inline constexpr const CHAR16 *PASSWORD_STORE_VARIABLE_NAME = u"PasswordStore";
constexpr UINT32 PASSWORD_STORE_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

constexpr UINT32 PASSWORD_STORE_ITERATIONS = 4096;
constexpr UINTN PASSWORD_STORE_SALT_SIZE = 16;
constexpr UINTN PASSWORD_STORE_HASH_SIZE = 32;
constexpr UINTN PASSWORD_STORE_MAX_LENGTH = 32; // characters

// The slots, by name: 0 AdminPW, 1 PowerOnPW, 2 BeamLocalUser1.
constexpr UINTN PASSWORD_STORE_SLOTS = 3;

#pragma pack(push, 1)
struct PASSWORD_STORE_ENTRY {
  UINT8 Present;
  UINT8 Reserved[3];
  UINT32 Iterations;
  UINT8 Salt[PASSWORD_STORE_SALT_SIZE];
  UINT8 Hash[PASSWORD_STORE_HASH_SIZE];
};
struct PASSWORD_STORE_RECORD {
  UINT32 Version; // PASSWORD_STORE_VERSION
  UINT32 FailedAttempts;
  PASSWORD_STORE_ENTRY Entries[PASSWORD_STORE_SLOTS];
};
// What QueryPassword fills (PASSWORD_RECORD_SIZE bytes, the rest zero).
struct PASSWORD_STORE_QUERY_RECORD {
  UINT64 Key; // PASSWORD_STORE_KEY_BASE + slot
  UINT32 Slot;
  UINT32 FailedAttempts;
  UINT32 Iterations;
};
#pragma pack(pop)
static_assert(sizeof(PASSWORD_STORE_ENTRY) == 56 && offsetof(PASSWORD_STORE_ENTRY, Salt) == 8 &&
                  offsetof(PASSWORD_STORE_ENTRY, Hash) == 24,
              "PASSWORD_STORE_ENTRY layout");
static_assert(sizeof(PASSWORD_STORE_RECORD) == 176 && offsetof(PASSWORD_STORE_RECORD, Entries) == 8,
              "PASSWORD_STORE_RECORD layout");
static_assert(sizeof(PASSWORD_STORE_QUERY_RECORD) == 20 && sizeof(PASSWORD_STORE_QUERY_RECORD) <= PASSWORD_RECORD_SIZE,
              "PASSWORD_STORE_QUERY_RECORD layout");
constexpr UINT32 PASSWORD_STORE_VERSION = 1;
constexpr UINT64 PASSWORD_STORE_KEY_BASE = 0x5057535400000000ull; // "TSWP"

// The log: Function the slot called (1 to 15), Argument the password's slot
// + 1 (0 for none) or SyncSecurityOptions' code, Flags 1 when the call
// succeeded (EFI_SUCCESS or TRUE), Detail the low 32 bits of its status.
inline constexpr const CHAR16 *PASSWORD_STORE_LOG_NAME = u"PasswordStoreCalls";

// Installs PasswordStoreProtocol. EFI_ALREADY_STARTED when it is there.
EFI_STATUS EFIAPI PasswordStoreDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The policy check alone: EFI_SUCCESS, or EFI_SECURITY_VIOLATION when the
// password (Length characters) breaks the policy of Options (the 16 bytes
// of ZY_SecurityOptions; NULL: only a length of 1 to 32).
EFI_STATUS PasswordStoreCheckPolicy(const UINT8 *Options, const CHAR16 *Password, UINTN Length);

// The host tests' way to refuse changes (CheckPasswordChange's answer).
VOID PasswordStoreDxeSetChangeAnswer(EFI_STATUS Status);
