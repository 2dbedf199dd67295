// The argument record of every setup question handler, shared by all drivers
// that answer questions of the setup formsets, and the handler type they
// register with SetupQuestionRegistry.
#pragma once

#include <Uefi.h>
#include <Protocol/HiiConfigAccess.h>

// The browser's Callback arguments as one record. Packed, 35 bytes, zero-filled
// before it is filled. It lives in the dispatcher's stack frame and is valid
// only during the handler calls; a handler that asks the browser for an
// action writes through ActionRequest.
#pragma pack(push, 1)
struct SETUP_QUESTION_CONTEXT {
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This; // the instance the browser called
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;                                // IFR value type of *Value
  EFI_IFR_TYPE_VALUE *Value;                 // the browser's value
  EFI_BROWSER_ACTION_REQUEST *ActionRequest; // the browser's action request
};
#pragma pack(pop)
static_assert(offsetof(SETUP_QUESTION_CONTEXT, This) == 0 && offsetof(SETUP_QUESTION_CONTEXT, Action) == 8 &&
                  offsetof(SETUP_QUESTION_CONTEXT, QuestionId) == 16 &&
                  offsetof(SETUP_QUESTION_CONTEXT, Type) == 18 &&
                  offsetof(SETUP_QUESTION_CONTEXT, Value) == 19 &&
                  offsetof(SETUP_QUESTION_CONTEXT, ActionRequest) == 27 &&
                  sizeof(SETUP_QUESTION_CONTEXT) == 35,
              "SETUP_QUESTION_CONTEXT layout");

// A question handler. Every handler first checks its context: NULL, or a
// question ID that is not one of its own, gives EFI_INVALID_PARAMETER with
// nothing done. It acts on every call for its IDs, whatever the action.
typedef EFI_STATUS(EFIAPI *SETUP_QUESTION_HANDLER)(SETUP_QUESTION_CONTEXT *Context);

// TRUE when Context is not NULL and asks about a question ID in [First, Last].
inline BOOLEAN SetupQuestionIn(const SETUP_QUESTION_CONTEXT *Context, EFI_QUESTION_ID First,
                               EFI_QUESTION_ID Last) {
  if (Context == nullptr) {
    return FALSE;
  }
  const EFI_QUESTION_ID Id = Context->QuestionId;
  return Id >= First && Id <= Last;
}
// TRUE when Context is not NULL and asks about question Id.
inline BOOLEAN SetupQuestionIs(const SETUP_QUESTION_CONTEXT *Context, EFI_QUESTION_ID Id) {
  return SetupQuestionIn(Context, Id, Id);
}
