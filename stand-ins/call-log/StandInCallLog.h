// What a companion of the setup drivers was asked, kept for whoever checks
// it: one record per call, appended to a non-volatile variable of the
// companion's (so that the record outlives a restart the call led to).
// Both builds keep it the same way: the host tests read the variable from
// the emulated machine, the VM tests from the firmware after the run.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gStandInCallLogGuid = {
    0x3E5C1B27, 0x8D44, 0x4F0A, {0x9C, 0x61, 0x2A, 0x7E, 0xD3, 0x05, 0xB8, 0x19}};
constexpr UINT32 STAND_IN_CALL_LOG_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// One call: which function, and what the companion makes of it (its own
// meanings per companion).
struct STAND_IN_CALL_RECORD {
  UINT8 Function; // the slot called, from 1
  UINT8 Argument;
  UINT16 Flags;
  UINT32 Detail;
};
static_assert(sizeof(STAND_IN_CALL_RECORD) == 8 && offsetof(STAND_IN_CALL_RECORD, Argument) == 1 &&
                  offsetof(STAND_IN_CALL_RECORD, Flags) == 2 && offsetof(STAND_IN_CALL_RECORD, Detail) == 4,
              "STAND_IN_CALL_RECORD layout");

// The log keeps the first calls only.
constexpr UINTN STAND_IN_CALL_LOG_MAX_RECORDS = 64;

// Appends Record to the log Name (under gStandInCallLogGuid). The log's
// variable status (EFI_VOLUME_FULL once it holds the most it keeps).
EFI_STATUS AppendStandInCall(const CHAR16 *Name, const STAND_IN_CALL_RECORD &Record);

// The log Name as it stands: up to Max records into Records, the number
// read (0 when there is no log).
UINTN ReadStandInCalls(const CHAR16 *Name, STAND_IN_CALL_RECORD *Records, UINTN Max);
