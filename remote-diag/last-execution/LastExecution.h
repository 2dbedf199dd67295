// The last execution record: the outcome of the latest diagnostics run, kept
// in the variable "ZyRemoteDiagnosticsLastExecutionData" under
// gSetupVariableGuid, and the texts made from its time.
#pragma once

#include <Uefi.h>

namespace RemoteDiag {

// ExecutionTime of a record that no run has written ("never executed").
inline constexpr UINT64 EXECUTION_TIME_NEVER = 0xFFFFFFFFFFFFFFFFull;
// ExecutedOnText: "Executed on: <FormatExecutionTime text>", NUL-terminated.
inline constexpr UINTN EXECUTED_ON_TEXT_CHARS = 129;

// Byte-packed, 274 bytes, stored with exactly that size.
#pragma pack(push, 1)
struct REMOTE_DIAG_LAST_EXECUTION {
  UINT64 Status;                                  // EFI_STATUS of the run (EFI_SUCCESS, UEFI or vendor code)
  UINT64 ExecutionTime;                           // EfiTimeToSeconds of the end of the run
  CHAR16 ExecutedOnText[EXECUTED_ON_TEXT_CHARS];  // may be empty; starts at an even but not 8-aligned offset
};
#pragma pack(pop)
static_assert(sizeof(REMOTE_DIAG_LAST_EXECUTION) == 274, "REMOTE_DIAG_LAST_EXECUTION is 274 bytes");
static_assert(offsetof(REMOTE_DIAG_LAST_EXECUTION, Status) == 0 &&
                  offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime) == 8 &&
                  offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutedOnText) == 16 &&
                  sizeof(REMOTE_DIAG_LAST_EXECUTION::ExecutedOnText) == 258,
              "REMOTE_DIAG_LAST_EXECUTION layout");

// The variable: non-volatile, boot and runtime access.
inline constexpr CHAR16 LAST_EXECUTION_VARIABLE_NAME[] = u"ZyRemoteDiagnosticsLastExecutionData";
inline constexpr UINT32 LAST_EXECUTION_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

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
