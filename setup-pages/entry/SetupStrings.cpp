// Message texts of the action handlers, read from the driver's package lists
// in the platform language with en-US as the fallback.
#include "entry/SetupPagePrivate.h"

#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

namespace SetupPages {

CHAR16 *GetSetupString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  // A language package may skip an ID that en-US has.
  CHAR16 *Text = HiiGetString(HiiHandle, StringId, nullptr);
  if (Text == nullptr) {
    Text = HiiGetString(HiiHandle, StringId, "en-US");
  }
  return Text;
}

CHAR16 *GetSetupStringByListGuid(EFI_STRING_ID StringId) {
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(&gSetupStringsPackageListGuid);
  if (Handles == nullptr) {
    return nullptr;
  }
  const EFI_HII_HANDLE First = Handles[0];
  FreePool(Handles);
  return First == nullptr ? nullptr : GetSetupString(First, StringId);
}

} // namespace SetupPages
