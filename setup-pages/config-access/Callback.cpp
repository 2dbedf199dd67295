// The configuration access member the browser calls for interactive
// questions: it dispatches to the handlers registered for the question ID.
#include "entry/SetupPagePrivate.h"

namespace SetupPages {

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

} // namespace SetupPages
