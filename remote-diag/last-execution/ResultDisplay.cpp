// The "Last Execution Result" action: the outcome of the last run, as the
// record holds it, in a message box with an OK button.
#include "LastExecution.h"

#include "dialogs/DialogWrappers.h"
#include "entry/RemoteDiagModule.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include <RemoteDiagStringIds.h>

namespace RemoteDiag {

namespace {

// The three lines of the box; an unfilled one stays NULL (absent).
constexpr UINTN RESULT_LINE_COUNT = 3;

// A pool copy of the record's "Executed on" text, NULL when it is empty. The
// stored text need not be terminated: at most its 129 characters are taken.
CHAR16 *CopyExecutedOnText(const REMOTE_DIAG_LAST_EXECUTION *Record) {
  CHAR16 Text[EXECUTED_ON_TEXT_CHARS + 1] = {};
  CopyMem(Text, Record->ExecutedOnText, sizeof(Record->ExecutedOnText));
  if (Text[0] == u'\0') {
    return nullptr;
  }
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
}

} // namespace

EFI_STATUS EFIAPI OnLastExecutionResult(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_LAST_EXECUTION_RESULT)) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Title = GetDriverString(STR_RD_RESULT_TITLE);
  CHAR16 *Lines[RESULT_LINE_COUNT] = {};

  REMOTE_DIAG_LAST_EXECUTION *Record = nullptr;
  if (EFI_ERROR(ReadLastExecution(&Record))) {
    Lines[0] = GetDriverString(STR_RD_NO_INFORMATION);
  } else if (Record->ExecutionTime == EXECUTION_TIME_NEVER) {
    Lines[0] = GetDriverString(STR_RD_NEVER_EXECUTED);
  } else {
    const EFI_STATUS Recorded = Record->Status;
    Lines[0] = FormatStatusText(Recorded);
    Lines[1] = CopyExecutedOnText(Record);
    if (Recorded == EFI_SUCCESS) {
      Lines[2] = GetDriverString(STR_RD_CHECK_UPLOADED_LOG);
    }
  }

  // The box stays until it is answered, whatever time-out the run's dialogs use.
  UINT64 Selected = 0;
  const EFI_STATUS Status =
      ShowMessageDialog(Title, Lines, RESULT_LINE_COUNT, DIALOG_BUTTON_OK, DIALOG_BUTTON_OK, 0, &Selected);

  FreePoolAndClear(&Title);
  for (CHAR16 *&Line : Lines) {
    FreePoolAndClear(&Line);
  }
  FreePoolAndClear(&Record);
  return Status;
}

} // namespace RemoteDiag
