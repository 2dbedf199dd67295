#include "StandInCallLog.h"

#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// Read and written whole; too big for a driver's stack.
constinit STAND_IN_CALL_RECORD gLog[STAND_IN_CALL_LOG_MAX_RECORDS] = {};

} // namespace

EFI_STATUS AppendStandInCall(const CHAR16 *Name, const STAND_IN_CALL_RECORD &Record) {
  UINTN Size = sizeof gLog;
  if (EFI_ERROR(gRT->GetVariable(Name, &gStandInCallLogGuid, nullptr, &Size, gLog))) {
    Size = 0;
  }
  const UINTN Count = Size / sizeof(STAND_IN_CALL_RECORD);
  if (Count == STAND_IN_CALL_LOG_MAX_RECORDS) {
    return EFI_VOLUME_FULL;
  }
  gLog[Count] = Record;
  return gRT->SetVariable(Name, &gStandInCallLogGuid, STAND_IN_CALL_LOG_ATTRIBUTES,
                          (Count + 1) * sizeof(STAND_IN_CALL_RECORD), gLog);
}

UINTN ReadStandInCalls(const CHAR16 *Name, STAND_IN_CALL_RECORD *Records, UINTN Max) {
  UINTN Size = sizeof gLog;
  if (Records == nullptr || EFI_ERROR(gRT->GetVariable(Name, &gStandInCallLogGuid, nullptr, &Size, gLog))) {
    return 0;
  }
  UINTN Count = Size / sizeof(STAND_IN_CALL_RECORD);
  Count = Count < Max ? Count : Max;
  for (UINTN Index = 0; Index < Count; Index++) {
    Records[Index] = gLog[Index];
  }
  return Count;
}
