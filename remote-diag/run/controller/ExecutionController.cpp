// The execution controller: confirmation, network, run, restore, record,
// outcome, reset.
#include "run/controller/ExecutionController.h"

#include "dialogs/DialogWrappers.h"
#include "entry/Calendar.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/network/NetworkConfiguration.h"
#include "run/pipeline/RunPcds.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/NetworkPrepare.h>
#include <Protocol/SetupDialog.h>

#include <RemoteDiagStringIds.h>

namespace RemoteDiag {

constinit CONTROLLER_STATE gControllerState = CONTROLLER_STATE_AT_LOAD;

namespace {

// "This may take a few minutes" with no to three dots.
constexpr EFI_STRING_ID WaitTexts[] = {STR_RD_WAIT_TEXT_0, STR_RD_WAIT_TEXT_1, STR_RD_WAIT_TEXT_2,
                                       STR_RD_WAIT_TEXT_3};
constexpr UINT8 WAIT_TEXT_COUNT = sizeof WaitTexts / sizeof WaitTexts[0];
static_assert(WAIT_TEXT_COUNT == 4);

NETWORK_PREPARE_PROTOCOL *LocatePreparation() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gModule.BootServices->LocateProtocol(&gNetworkPrepareProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<NETWORK_PREPARE_PROTOCOL *>(Interface);
}

INT64 Now() {
  EFI_TIME Time;
  ZeroMem(&Time, sizeof Time);
  gModule.RuntimeServices->GetTime(&Time, nullptr);
  return EfiTimeToSeconds(&Time);
}

// One step's progress window: drawn when the percentage grows, on the
// first call of the step, and whenever the dots are due to move.
VOID ShowStepProgress(STEP_PROGRESS_STATE *State, UINT8 Base, EFI_STRING_ID Step, UINT64 Total, UINT64 Done) {
  const INT64 Time = Now();
  const UINT8 Percent = Total == 0 ? Base : UINT8(Base + (Done * 25) / Total);
  const BOOLEAN Advance = Time - State->LastUpdateTime >= WAIT_TEXT_SECONDS;
  if (Percent <= State->LastPercent && !State->FirstUpdate && !Advance) {
    return;
  }
  if (Advance) {
    State->LastUpdateTime = Time;
  }
  PoolPtr<CHAR16> Title(GetDriverString(STR_RD_EXECUTION_TITLE));
  PoolPtr<CHAR16> StepText(GetDriverString(Step));
  PoolPtr<CHAR16> Wait(GetWaitText(Advance));
  CHAR16 *Lines[2] = {StepText.Get(), Wait.Get()};
  // A window that cannot be drawn (a text missing) leaves the run going.
  ShowProgressDialog(Title.Get(), Lines, Percent);
  State->LastPercent = Percent;
  State->FirstUpdate = FALSE;
}

// Asks whether the unattended run may go on: TRUE for Enter or the
// countdown running out. Otherwise *RunStatus becomes "cancelled" for
// Escape, and the dialog's failure when it could not be shown (a run that
// did not happen is no success).
BOOLEAN ConfirmUnattendedRun(CHAR16 *Title, EFI_STATUS *RunStatus) {
  PoolPtr<CHAR16> Announcement(GetDriverString(STR_RD_CONFIRM_RUN));
  PoolPtr<CHAR16> Hint(GetDriverString(STR_RD_CONFIRM_RUN_KEYS));
  CHAR16 *Lines[2] = {Announcement.Get(), Hint.Get()};
  UINT64 Selected = 0;
  const EFI_STATUS Status = ShowMessageDialog(Title, Lines, 2, DIALOG_BUTTON_OK, DIALOG_BUTTON_OK,
                                              gModule.DialogTimeout, &Selected);
  if (Status == EFI_SUCCESS || Status == EFI_TIMEOUT) {
    return TRUE;
  }
  *RunStatus = Status == EFI_ABORTED && Selected == SETUP_DIALOG_NOTHING_SELECTED
                   ? REMOTE_DIAG_STATUS_CANCELLED
                   : Status;
  return FALSE;
}

// The saved IPv4 configuration put back inside the bracket; after a failed
// configuration only when something was saved (the interface may have been
// changed half-way).
VOID RestoreNetwork(BOOLEAN AfterFailure) {
  if (AfterFailure && gNetworkState.SavedPolicy == SAVED_POLICY_NONE &&
      gNetworkState.SavedInterfaceInfo == nullptr) {
    return;
  }
  SuppressedNetworkConfigBackup Bracket;
  RestoreIp4Config();
}

// The network prepared, chosen and configured, the run, and the network
// restored; the run's status.
EFI_STATUS RunWithNetwork(CHAR16 *Title) {
  PoolPtr<CHAR16> Step(GetDriverString(STR_RD_STEP_NETWORK));
  PoolPtr<CHAR16> Wait(GetDriverString(STR_RD_WAIT_TEXT_0));
  CHAR16 *Lines[2] = {Step.Get(), Wait.Get()};
  EFI_STATUS Status = ShowProgressDialog(Title, Lines, 0);
  if (EFI_ERROR(Status)) {
    // No run without its window; the record says why.
    return Status;
  }
  if (NETWORK_PREPARE_PROTOCOL *Preparation = LocatePreparation()) {
    if (Preparation->Prepare() == EFI_SUCCESS) {
      gControllerState.NetworkPrepared = TRUE;
    }
  }
  Status = SelectNetworkInterface(gModule.UnattendedRun ? FALSE : TRUE);
  if (EFI_ERROR(Status)) {
    // A configuration that failed half-way is put back all the same.
    RestoreNetwork(TRUE);
    return Status == EFI_ABORTED ? REMOTE_DIAG_STATUS_CANCELLED : RUN_STATUS_NETWORK_FAILED;
  }
  Status = gRemoteDiagProtocol.Run(&gRemoteDiagProtocol, TRUE, UploadProgressCallback,
                                   ExtractProgressCallback, DownloadProgressCallback);
  RestoreNetwork(FALSE);
  return Status;
}

// The outcome into the last execution record, when the clock can be read.
VOID RecordOutcome(EFI_STATUS RunStatus) {
  EFI_TIME Time;
  ZeroMem(&Time, sizeof Time);
  if (EFI_ERROR(gModule.RuntimeServices->GetTime(&Time, nullptr))) {
    return;
  }
  PoolPtr<REMOTE_DIAG_LAST_EXECUTION> Record(AllocateZeroPool(sizeof(REMOTE_DIAG_LAST_EXECUTION)));
  if (!Record) {
    return;
  }
  Record->Status = RunStatus;
  Record->ExecutionTime = UINT64(EfiTimeToSeconds(&Time));
  CHAR16 TimeText[EXECUTION_TIME_TEXT_SIZE / sizeof(CHAR16)];
  FormatExecutionTime(&Time, TimeText);
  PoolPtr<CHAR16> Format(GetDriverString(STR_RD_EXECUTED_ON));
  if (Format) {
    // Zero beyond the text: the whole field is stored.
    CHAR16 Text[EXECUTED_ON_TEXT_CHARS] = {};
    UnicodeSPrint(Text, sizeof Text, Format.Get(), TimeText);
    CopyMem(Record->ExecutedOnText, Text, sizeof Text);
  }
  // A record that cannot be stored is not reported.
  WriteLastExecution(Record.Get());
}

} // namespace

CHAR16 *GetWaitText(BOOLEAN Advance) {
  CHAR16 *Text = GetDriverString(WaitTexts[gControllerState.WaitTextIndex % WAIT_TEXT_COUNT]);
  if (Advance) {
    gControllerState.WaitTextIndex = UINT8((gControllerState.WaitTextIndex + 1) % WAIT_TEXT_COUNT);
  }
  return Text;
}

EFI_STATUS EFIAPI DownloadProgressCallback(UINT64 Total, UINT64 Done) {
  ShowStepProgress(&gControllerState.Download, 25, STR_RD_STEP_DOWNLOAD, Total, Done);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExtractProgressCallback(UINT64 Total, UINT64 Done) {
  ShowStepProgress(&gControllerState.Extract, 50, STR_RD_STEP_EXTRACT, Total, Done);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UploadProgressCallback(UINT64 Total, UINT64 Done) {
  ShowStepProgress(&gControllerState.Upload, 75, STR_RD_STEP_UPLOAD, Total, Done);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExecuteRemoteDiagHandler(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_EXECUTE_REMOTE_QUILLET)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS RunStatus = EFI_SUCCESS;
  PoolPtr<CHAR16> Title(GetDriverString(STR_RD_EXECUTION_TITLE));
  if (!gModule.UnattendedRun || ConfirmUnattendedRun(Title.Get(), &RunStatus)) {
    RunStatus = RunWithNetwork(Title.Get());
  }
  // A Release owed from this run or an earlier one.
  if (gControllerState.NetworkPrepared) {
    NETWORK_PREPARE_PROTOCOL *Preparation = LocatePreparation();
    if (Preparation != nullptr && Preparation->Release() == EFI_SUCCESS) {
      gControllerState.NetworkPrepared = FALSE;
    }
  }
  RecordOutcome(RunStatus);

  PoolPtr<CHAR16> Outcome(FormatStatusText(RunStatus));
  CHAR16 *Lines[1] = {Outcome.Get()};
  UINT64 Selected = 0;
  EFI_STATUS Status = ShowMessageDialog(Title.Get(), Lines, 1, DIALOG_BUTTON_OK, DIALOG_BUTTON_OK,
                                        gModule.DialogTimeout, &Selected);
  if (Status == EFI_TIMEOUT) {
    Status = EFI_SUCCESS;
  }
  gModule.DialogTimeout = 0;
  Title.Reset();
  Outcome.Reset();
  if (gModule.UnattendedRun) {
    gModule.UnattendedRun = FALSE;
    gModule.RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  }
  return Status;
}

VOID EFIAPI RemoteDiagRunNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  // The run waits on events and the user: it cannot stay at TPL_CALLBACK.
  gModule.BootServices->RestoreTPL(TPL_APPLICATION);
  const BOOLEAN WasActive = GetRunActivePcd();
  SetRunActivePcd(TRUE);
  gModule.DialogTimeout = UNATTENDED_DIALOG_TIMEOUT;
  gModule.UnattendedRun = TRUE;
  SETUP_QUESTION_CONTEXT Question;
  ZeroMem(&Question, sizeof Question);
  Question.QuestionId = QUESTION_EXECUTE_REMOTE_QUILLET;
  ExecuteRemoteDiagHandler(&Question);
  // Reached only when the warm reset returned.
  SetRunActivePcd(WasActive);
  gModule.BootServices->RaiseTPL(TPL_CALLBACK);
}

} // namespace RemoteDiag
