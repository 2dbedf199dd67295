// The remote diagnostics settings: the record stored in the variable
// "ZyRemoteDiagnosticsSettings" under gSetupVariableGuid and edited through
// the Remote Diagnostics questions of the Advanced page.
#pragma once

#include <Uefi.h>
#include <Library/ScopedPool.h>

#include "AdvancedIfr.h"

namespace RemoteDiag {

// Every string of the record: at most 255 UCS-2 characters and a NUL. An
// empty string means "not configured".
inline constexpr UINTN SETTINGS_STRING_CHARS = 256;

// Byte-packed, 2053 bytes: the fields follow each other without alignment, so
// every string after UploadUrl starts at an odd offset. Read its CHAR16
// fields with unaligned-safe copies (CopyMem / StrnCpyS), never through a
// CHAR16 reference the compiler may assume aligned. The size and the fields
// that the Advanced formset's questions cover are checked against the
// compiled forms (AdvancedIfr.h); the EDK II browser profile's hidden
// questions over the text fields are checked in its tests.
#pragma pack(push, 1)
struct REMOTE_DIAG_SETTINGS {
  CHAR16 UploadUrl[SETTINGS_STRING_CHARS];         // where the logs of a run go
  UINT8 DownloadSource;                            // DOWNLOAD_SOURCE_*
  CHAR16 CustomDownloadUrl[SETTINGS_STRING_CHARS]; // used when DownloadSource is custom
  UINT8 ScheduleEnabled;                           // 0 off, 1 scheduled execution on
  UINT8 ScheduleFrequency;                         // SCHEDULE_* of entry/Calendar.h
  CHAR16 UploadUsername[SETTINGS_STRING_CHARS];
  CHAR16 UploadPassword[SETTINGS_STRING_CHARS];    // stored as entered, never shown
  UINT8 UploadUrlIsSmtp;                           // 1 when UploadUrl begins "smtp://" or "smtps://"
  UINT8 ExecuteOnNextBoot;                         // 1 = run once at the next boot
};
#pragma pack(pop)
static_assert(alignof(REMOTE_DIAG_SETTINGS) == 1, "REMOTE_DIAG_SETTINGS is byte-packed");
static_assert(sizeof(REMOTE_DIAG_SETTINGS) == AdvancedVarStoreZyRemoteDiagnosticsSettingsSize,
              "REMOTE_DIAG_SETTINGS is the size of the Advanced formset's varstore");
static_assert(
    offsetof(REMOTE_DIAG_SETTINGS, DownloadSource) == AdvancedQuestionDiagnosticsDownloadUrlOffset &&
        offsetof(REMOTE_DIAG_SETTINGS, ScheduleEnabled) == AdvancedQuestionScheduledExecutionOffset &&
        offsetof(REMOTE_DIAG_SETTINGS, ScheduleFrequency) == AdvancedQuestionScheduleFrequencyOffset &&
        offsetof(REMOTE_DIAG_SETTINGS, ExecuteOnNextBoot) == AdvancedQuestionExecuteOnNextBootOffset,
    "REMOTE_DIAG_SETTINGS holds its one-byte fields where the Advanced formset's questions store them");
static_assert(sizeof(REMOTE_DIAG_SETTINGS::DownloadSource) == AdvancedQuestionDiagnosticsDownloadUrlWidth &&
                  sizeof(REMOTE_DIAG_SETTINGS::ScheduleEnabled) == AdvancedQuestionScheduledExecutionWidth &&
                  sizeof(REMOTE_DIAG_SETTINGS::ScheduleFrequency) == AdvancedQuestionScheduleFrequencyWidth &&
                  sizeof(REMOTE_DIAG_SETTINGS::ExecuteOnNextBoot) == AdvancedQuestionExecuteOnNextBootWidth,
              "REMOTE_DIAG_SETTINGS one-byte fields");
static_assert(sizeof(REMOTE_DIAG_SETTINGS::UploadUrl) == 512 &&
                  sizeof(REMOTE_DIAG_SETTINGS::CustomDownloadUrl) == 512 &&
                  sizeof(REMOTE_DIAG_SETTINGS::UploadUsername) == 512 &&
                  sizeof(REMOTE_DIAG_SETTINGS::UploadPassword) == 512,
              "REMOTE_DIAG_SETTINGS strings are CHAR16[256]");

// DownloadSource (one-of 0x7011 "Diagnostics Download URL").
inline constexpr UINT8 DOWNLOAD_SOURCE_DEFAULT = 0; // the maker's default location
inline constexpr UINT8 DOWNLOAD_SOURCE_CUSTOM = 1;  // CustomDownloadUrl

// The variable: non-volatile, boot and runtime access, always written with
// exactly sizeof(REMOTE_DIAG_SETTINGS) bytes.
inline constexpr const CHAR16 *SETTINGS_VARIABLE_NAME = AdvancedVarStoreZyRemoteDiagnosticsSettingsName;
inline constexpr UINT32 SETTINGS_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The stored record in *Settings, a pool copy zeroed before it is freed (it
// holds the upload password): the variable service's failure as it comes,
// EFI_BAD_BUFFER_SIZE (and nothing kept) for stored data shorter than the
// record.
EFI_STATUS ReadStoredSettings(SecretPoolPtr<REMOTE_DIAG_SETTINGS> *Settings);

} // namespace RemoteDiag
