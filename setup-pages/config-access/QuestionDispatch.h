// Callback's dispatch of questions to the handlers registered for them:
// the driver's own table of handlers, which the first Callback that finds
// the question registry registers there.
#pragma once

#include <Uefi.h>
#include <SetupQuestion.h>

namespace SetupPages {

struct SETUP_QUESTION_HANDLER_ENTRY {
  UINT64 QuestionId;
  SETUP_QUESTION_HANDLER Handler;
};

constexpr UINTN SETUP_QUESTION_HANDLER_COUNT = 25;
// Registered in this order.
extern const SETUP_QUESTION_HANDLER_ENTRY SetupQuestionHandlerTable[SETUP_QUESTION_HANDLER_COUNT];

// The text-mode guard: one byte under SetupVariableGuid, written by another
// firmware component. While it reads non-zero, Callback answers
// EFI_UNSUPPORTED and calls no handler.
inline constexpr const CHAR16 *SETUP_TEXT_MODE_GUARD_NAME = u"ZY_IsTextModeUefiDriver";

} // namespace SetupPages
