// The question handlers of the Remote Diagnostics pages. Each checks its
// context first; the editors, the run controller and the result display
// behind them are not part of the driver yet and answer EFI_UNSUPPORTED.
#include "entry/RemoteDiagModule.h"

namespace RemoteDiag {

namespace {

EFI_STATUS NotYetAvailable(const SETUP_QUESTION_CONTEXT *Context, EFI_QUESTION_ID Own) {
  if (!SetupQuestionIs(Context, Own)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

} // namespace

EFI_STATUS EFIAPI OnCustomDownloadAddress(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_CUSTOM_DOWNLOAD_ADDRESS);
}

EFI_STATUS EFIAPI OnExecuteRemoteQuillet(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_EXECUTE_REMOTE_QUILLET);
}

EFI_STATUS EFIAPI OnCustomUploadAddress(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_CUSTOM_UPLOAD_ADDRESS);
}

EFI_STATUS EFIAPI OnUsername(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_USERNAME);
}

EFI_STATUS EFIAPI OnPassword(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_PASSWORD);
}

EFI_STATUS EFIAPI OnLastExecutionResult(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_LAST_EXECUTION_RESULT);
}

} // namespace RemoteDiag
