// SystemInfoItemProtocol: published by SetupPagesDxe; tells other drivers
// where the text of a system information item lives (the package list and
// the string ID of the setup formset that shows it).
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline constexpr EFI_GUID gSystemInfoItemProtocolGuid = {
    0xBD5C43F3, 0x7BEB, 0x4764, {0x85, 0x5C, 0x22, 0xA1, 0xD7, 0x93, 0xAD, 0xEC}};

// EFI_INVALID_PARAMETER for a NULL out-parameter or an item number above
// SYSTEM_INFO_ITEM_LIMIT, EFI_NOT_FOUND for an item without a text in a
// registered package list. No This pointer.
typedef EFI_STATUS(EFIAPI *SYSTEM_INFO_LOOKUP_ITEM_STRING)(UINT32 Item, EFI_HII_HANDLE *HiiHandle,
                                                           EFI_STRING_ID *StringId);

constexpr UINT32 SYSTEM_INFO_ITEM_LIMIT = 129;

struct SYSTEM_INFO_ITEM_PROTOCOL {
  SYSTEM_INFO_LOOKUP_ITEM_STRING LookupItemString; // slot 0
};
static_assert(sizeof(SYSTEM_INFO_ITEM_PROTOCOL) == 8, "SYSTEM_INFO_ITEM_PROTOCOL layout");
