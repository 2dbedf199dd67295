// The editors of the settings' text fields (placeholders until they land).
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

EFI_STATUS EFIAPI OnCustomUploadAddress(SETUP_QUESTION_CONTEXT *Context) {
  return NotYetAvailable(Context, QUESTION_CUSTOM_UPLOAD_ADDRESS);
}

EFI_STATUS EFIAPI OnUsername(SETUP_QUESTION_CONTEXT *Context) { return NotYetAvailable(Context, QUESTION_USERNAME); }

EFI_STATUS EFIAPI OnPassword(SETUP_QUESTION_CONTEXT *Context) { return NotYetAvailable(Context, QUESTION_PASSWORD); }

} // namespace RemoteDiag
