// The execution controller: the one place where a run starts and ends.
// Interactively the "Execute Remote Quillet" question calls
// ExecuteRemoteDiagHandler; unattended, the run event's RemoteDiagRunNotify
// calls it as if the question had been asked. It confirms (unattended
// only), prepares the network, runs, restores the network, records the
// outcome in the last execution record, shows it, and after an unattended
// run warm-resets the platform.
#pragma once

#include <Uefi.h>
#include <SetupQuestion.h>

#include "run/network/NetworkConfiguration.h"

namespace RemoteDiag {

// Seconds the unattended run's message boxes wait before they close.
inline constexpr UINT8 UNATTENDED_DIALOG_TIMEOUT = 5;
// The status recorded when the network cannot be configured, whatever the
// reason (the transfer engine's "no network interface").
inline constexpr EFI_STATUS RUN_STATUS_NETWORK_FAILED = NETWORK_STATUS_NO_INTERFACE;
// How long the dots of the wait text stay before they move on, in seconds.
inline constexpr INT64 WAIT_TEXT_SECONDS = 2;

// What a progress callback last drew for its step.
struct STEP_PROGRESS_STATE {
  UINT8 LastPercent;
  BOOLEAN FirstUpdate;
  INT64 LastUpdateTime; // seconds (EfiTimeToSeconds) of the last move of the dots
};

// The controller's state for the life of the driver (a second run of the
// boot starts from what the first left).
struct CONTROLLER_STATE {
  BOOLEAN NetworkPrepared; // Release of NetworkPrepareProtocol is owed
  UINT8 WaitTextIndex;     // 0..3 dots
  STEP_PROGRESS_STATE Download;
  STEP_PROGRESS_STATE Extract;
  STEP_PROGRESS_STATE Upload;
};
extern constinit CONTROLLER_STATE gControllerState;
inline constexpr CONTROLLER_STATE CONTROLLER_STATE_AT_LOAD = {
    FALSE, 0, {0, TRUE, 0}, {0, TRUE, 0}, {0, TRUE, 0}};

// The handler of question 0x7008 "Execute Remote Quillet". EFI_INVALID_PARAMETER
// (nothing shown, run or stored) for a NULL context or another question;
// otherwise the status of the final message box (a countdown that ran out
// is EFI_SUCCESS). The run's own status goes into the last execution record:
// EFI_SUCCESS, REMOTE_DIAG_STATUS_CANCELLED (Escape at the unattended
// confirmation, or the network choice cancelled), RUN_STATUS_NETWORK_FAILED,
// Run's failure, or the failure of a dialog without which the run could not
// start (a run that never happened is not recorded as a success).
EFI_STATUS EFIAPI ExecuteRemoteDiagHandler(SETUP_QUESTION_CONTEXT *Context);

// The progress callbacks of the download, the extraction and the upload:
// the run's progress window at 25, 50 and 75 percent plus a quarter of the
// step's progress (the base alone when Total is 0), redrawn when the
// percentage grows, on a step's first call and when the dots are due to move
// (every WAIT_TEXT_SECONDS). They always return EFI_SUCCESS.
EFI_STATUS EFIAPI DownloadProgressCallback(UINT64 Total, UINT64 Done);
EFI_STATUS EFIAPI ExtractProgressCallback(UINT64 Total, UINT64 Done);
EFI_STATUS EFIAPI UploadProgressCallback(UINT64 Total, UINT64 Done);

// "This may take a few minutes" with 0 to 3 dots as WaitTextIndex has it,
// a new pool string (NULL when it cannot be read); Advance moves the index
// on afterwards.
CHAR16 *GetWaitText(BOOLEAN Advance);

} // namespace RemoteDiag
