// The "Last Execution Result" display (placeholder until it lands).
#include "entry/RemoteDiagModule.h"

namespace RemoteDiag {

EFI_STATUS EFIAPI OnLastExecutionResult(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_LAST_EXECUTION_RESULT)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

} // namespace RemoteDiag
