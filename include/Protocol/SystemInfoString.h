// SystemInfoStringProtocol: published by another firmware component; stores
// the texts of the System Information pages, each under its item number.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSystemInfoStringProtocolGuid = {
    0x4C55150B, 0x5245, 0x4F24, {0xAE, 0x9E, 0x9C, 0xEA, 0x02, 0x55, 0xF9, 0x86}};

// Stores a copy of Text (NUL-terminated UCS-2) for the item; EFI_SUCCESS
// means it was stored. The caller keeps and frees Text. No This pointer.
typedef EFI_STATUS(EFIAPI *SYSTEM_INFO_SET_ITEM_TEXT)(UINT32 Item, const CHAR16 *Text);

struct SYSTEM_INFO_STRING_PROTOCOL {
  SYSTEM_INFO_SET_ITEM_TEXT SetItemText; // slot 0
};
static_assert(sizeof(SYSTEM_INFO_STRING_PROTOCOL) == 8, "SYSTEM_INFO_STRING_PROTOCOL layout");
