// The handler of "Execute Remote Quillet". It checks its context first; the
// run controller behind it is not part of the driver yet and answers
// EFI_UNSUPPORTED.
#include "entry/RemoteDiagModule.h"

namespace RemoteDiag {

EFI_STATUS EFIAPI OnExecuteRemoteQuillet(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_EXECUTE_REMOTE_QUILLET)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

} // namespace RemoteDiag
