// Callback's dispatch of questions to the handlers registered for them:
// the driver's own table of handlers, which the first Callback that finds
// the question registry registers there.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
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

// Which of the browser's Callback actions reach the handlers: the browser
// profile an image is built for.
enum SETUP_CALLBACK_PROFILE : UINT8 {
  // Every action, whatever it is and whatever the question: the rule of the
  // browser these pages are made for. The default build.
  SetupCallbackEveryAction,
  // EDK II's form browser (OVMF's among them), which also calls Callback for
  // every callback question of a formset it opens or a form it shows
  // (RETRIEVE, FORM_OPEN, FORM_CLOSE), for the defaults (DEFAULT_STANDARD,
  // DEFAULT_MANUFACTURING), after a save (SUBMITTED), and twice for most
  // selections. Only the action it sends once for a user's selection of the
  // question reaches the handlers: CHANGING for a goto (a value of type REF;
  // it sends nothing else for one), CHANGED for every other kind (action,
  // checkbox, one-of, numeric: it sends CHANGING first). Every other action
  // gets EFI_UNSUPPORTED, the answer EDK II's browser takes as "nothing to do
  // here", with the arguments untouched.
  SetupCallbackEdk2Browser,
};

// TRUE when Callback hands a call with this action and value type to the
// handlers of the question.
constexpr BOOLEAN SetupCallbackReachesHandlers(SETUP_CALLBACK_PROFILE Profile, EFI_BROWSER_ACTION Action,
                                               UINT8 Type) {
  if (Profile == SetupCallbackEveryAction) {
    return TRUE;
  }
  return Action == (Type == EFI_IFR_TYPE_REF ? EFI_BROWSER_ACTION_CHANGING : EFI_BROWSER_ACTION_CHANGED);
}

} // namespace SetupPages
