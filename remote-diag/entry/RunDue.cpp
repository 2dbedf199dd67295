// Whether an unattended run is due in this boot.
#include "entry/Calendar.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "settings/RemoteDiagSettings.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiLib.h>

namespace RemoteDiag {

namespace {

// The time of the last run from the last execution record, in *Seconds.
EFI_STATUS ReadLastExecutionTime(UINT64 *Seconds) {
  VOID *Record = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariable2(LAST_EXECUTION_VARIABLE_NAME, &gSetupVariableGuid, &Record, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  constexpr UINTN TimeOffset = offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime);
  if (Record == nullptr || Size < TimeOffset + sizeof(UINT64)) {
    Status = EFI_BAD_BUFFER_SIZE;
  } else {
    CopyMem(Seconds, static_cast<const UINT8 *>(Record) + TimeOffset, sizeof(UINT64));
  }
  FreePool(Record);
  return Status;
}

} // namespace

EFI_STATUS CheckRunDue(BOOLEAN *Due) {
  if (Due == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Due = FALSE;

  SecretPoolPtr<REMOTE_DIAG_SETTINGS> Settings;
  EFI_STATUS Status = ReadStoredSettings(&Settings);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 ScheduleEnabled = Settings->ScheduleEnabled;
  const UINT8 Frequency = Settings->ScheduleFrequency;

  if (Settings->ExecuteOnNextBoot != 0) {
    // Consumed before the run starts, so a failing run is not repeated.
    *Due = TRUE;
    Settings->ExecuteOnNextBoot = 0;
    Status = gModule.RuntimeServices->SetVariable(SETTINGS_VARIABLE_NAME, &gSetupVariableGuid,
                                                  SETTINGS_VARIABLE_ATTRIBUTES, sizeof(REMOTE_DIAG_SETTINGS),
                                                  Settings.Get());
  }
  Settings.Reset();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT64 LastRun = 0;
  Status = ReadLastExecutionTime(&LastRun);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ScheduleEnabled != 0 && !*Due) {
    return IsScheduleDue(Frequency, LastRun, Due);
  }
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
