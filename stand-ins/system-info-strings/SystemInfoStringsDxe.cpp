// SystemInfoStringProtocol as a small driver of ours.
//
// SetItemText(Item, Text):
//   - EFI_INVALID_PARAMETER for a NULL text;
//   - the status of SystemInfoItemProtocol's LookupItemString for an item
//     without a string (EFI_NOT_FOUND when SetupPagesDxe's protocol is
//     absent);
//   - EFI_DEVICE_ERROR when the HII database refuses the string in one of the
//     package list's languages (the languages before it keep the new text);
//   - EFI_SUCCESS once the text is stored in every language.
// The HII database keeps its own copy, so the caller may free Text at once.
#include "SystemInfoStringsDxe.h"

#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SystemInfoItem.h>

namespace {

EFI_STATUS EFIAPI SetItemText(UINT32 Item, const CHAR16 *Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Found = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSystemInfoItemProtocolGuid, nullptr, &Found)) || Found == nullptr ||
      static_cast<SYSTEM_INFO_ITEM_PROTOCOL *>(Found)->LookupItemString == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE List = nullptr;
  EFI_STRING_ID StringId = 0;
  const EFI_STATUS Status =
      static_cast<SYSTEM_INFO_ITEM_PROTOCOL *>(Found)->LookupItemString(Item, &List, &StringId);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (List == nullptr || StringId == 0) {
    return EFI_NOT_FOUND;
  }
  return HiiSetString(List, StringId, Text, nullptr) == StringId ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

constinit SYSTEM_INFO_STRING_PROTOCOL gInterface = {SetItemText};

} // namespace

EFI_STATUS EFIAPI SystemInfoStringsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status
                           : InstallSoleProtocolInterface(&gSystemInfoStringProtocolGuid, &gInterface, nullptr);
}
