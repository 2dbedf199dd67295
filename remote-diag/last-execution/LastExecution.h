// The last execution record: the outcome of the latest diagnostics run, kept
// in the variable "ZyRemoteDiagnosticsLastExecutionData" under
// gSetupVariableGuid, and the texts made from its time.
#pragma once

#include <Uefi.h>

#include "AdvancedIfr.h"

namespace RemoteDiag {

// ExecutionTime of a record that no run has written ("never executed").
inline constexpr UINT64 EXECUTION_TIME_NEVER = 0xFFFFFFFFFFFFFFFFull;
// ExecutedOnText: "Executed on: <FormatExecutionTime text>", NUL-terminated.
inline constexpr UINTN EXECUTED_ON_TEXT_CHARS = 129;

// Byte-packed, 274 bytes (the size of the Advanced formset's varstore),
// stored with exactly that size.
#pragma pack(push, 1)
struct REMOTE_DIAG_LAST_EXECUTION {
  UINT64 Status;                                  // EFI_STATUS of the run (EFI_SUCCESS, UEFI or vendor code)
  UINT64 ExecutionTime;                           // EfiTimeToSeconds of the end of the run
  CHAR16 ExecutedOnText[EXECUTED_ON_TEXT_CHARS];  // may be empty; starts at an even but not 8-aligned offset
};
#pragma pack(pop)
static_assert(alignof(REMOTE_DIAG_LAST_EXECUTION) == 1, "REMOTE_DIAG_LAST_EXECUTION is byte-packed");
static_assert(sizeof(REMOTE_DIAG_LAST_EXECUTION) == AdvancedVarStoreZyRemoteDiagnosticsLastExecutionDataSize,
              "REMOTE_DIAG_LAST_EXECUTION is the size of the Advanced formset's varstore");
static_assert(offsetof(REMOTE_DIAG_LAST_EXECUTION, Status) == 0 &&
                  offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime) == 8 &&
                  offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutedOnText) == 16 &&
                  sizeof(REMOTE_DIAG_LAST_EXECUTION::ExecutedOnText) == 258,
              "REMOTE_DIAG_LAST_EXECUTION layout");

// The variable: non-volatile, boot and runtime access.
inline constexpr const CHAR16 *LAST_EXECUTION_VARIABLE_NAME = AdvancedVarStoreZyRemoteDiagnosticsLastExecutionDataName;
inline constexpr UINT32 LAST_EXECUTION_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The outcomes a run records besides EFI_SUCCESS and the UEFI codes. Every
// code with both bits of VENDOR_STATUS_MASK set is the driver's own; only
// these have a message.
inline constexpr EFI_STATUS VENDOR_STATUS_MASK = 0xC200000000000000ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NOT_UEFI_APPLICATION = 0xC200000000000001ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NOT_SIGNED = 0xC200000000000002ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_BAD_SIGNATURE = 0xC200000000000003ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NO_TEST_CONFIGURATION = 0xC200000000000004ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NO_LOGS = 0xC200000000000005ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NO_EMAIL_ADDRESS = 0xC200000000000006ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NOT_TAR_FILE = 0xC200000000000007ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_NO_FTP_CREDENTIALS = 0xC200000000000008ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_CANCELLED = 0xC200000000000009ull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL = 0xC20000000000000Aull;
inline constexpr EFI_STATUS REMOTE_DIAG_STATUS_BAD_UPLOAD_URL = 0xC20000000000000Bull;

// *Record = the stored record in a new pool buffer that the caller frees
// (NULL on every failure). EFI_INVALID_PARAMETER for a NULL Record; the
// variable service's status as it comes (EFI_NOT_FOUND: no run was ever
// recorded); EFI_BAD_BUFFER_SIZE for stored data shorter than the record,
// which is never handed out. Longer data is handed out whole; its first
// bytes are the record.
EFI_STATUS ReadLastExecution(REMOTE_DIAG_LAST_EXECUTION **Record);

// Stores the record. While SetupBrowserPresenceProtocol is installed the
// form browser's uncommitted copy of the varstore gets it first (a browser
// that refuses it changes nothing); the variable is written in every case,
// and its status is returned. EFI_INVALID_PARAMETER for NULL.
EFI_STATUS WriteLastExecution(const REMOTE_DIAG_LAST_EXECUTION *Record);

// The message of one of the REMOTE_DIAG_STATUS_* codes in the platform
// language, as a new pool string the caller frees; NULL for any other value
// and when the platform language lacks the message.
CHAR16 *VendorStatusMessage(EFI_STATUS Status);

// Size in bytes of the string FormatStatusText returns.
inline constexpr UINTN STATUS_TEXT_SIZE = 512;

// "Status of last attempt to execute: <message>" in a new pool string of
// STATUS_TEXT_SIZE bytes that the caller frees; NULL when it cannot be
// allocated. The message: "Success" for EFI_SUCCESS, the vendor message of
// the driver's own codes, the transfer engine's own text of its codes, and
// "ZY Internal Error." for everything else or when none of those is found.
CHAR16 *FormatStatusText(EFI_STATUS Status);

// Size in bytes of the Text buffer of FormatExecutionTime: 64 characters and a NUL.
inline constexpr UINTN EXECUTION_TIME_TEXT_SIZE = 130;
// Size in bytes of the string FormatIsoTimestamp returns.
inline constexpr UINTN ISO_TIMESTAMP_SIZE = 26;

// Writes Time as "MM/DD/YYYY hh:mm:ss", followed by " (GMT +h:mm)" for a
// time zone in -1440..1440 (the offset of local time from UTC, east
// positive) or " (Invalid Timezone)" for any value other than
// EFI_UNSPECIFIED_TIMEZONE. Text is a buffer of EXECUTION_TIME_TEXT_SIZE bytes
// and is always terminated; it is left empty when Time is NULL. Nothing is
// written when Text is NULL.
VOID FormatExecutionTime(const EFI_TIME *Time, CHAR16 *Text);

// Time as "YYYY-MM-DDThhmmssZ" in UTC, in a new pool string of
// ISO_TIMESTAMP_SIZE bytes that the caller frees. A time with a zone in
// -1440..1440 is moved to UTC first; a time in an unspecified (or invalid)
// zone is taken as UTC. Out-of-range fields are normalised (second 60 is the
// next minute). NULL when Time is NULL or the pool is exhausted.
CHAR8 *FormatIsoTimestamp(const EFI_TIME *Time);

} // namespace RemoteDiag
