// The system information items: item numbers 0 to SYSTEM_INFO_ITEM_COUNT - 1,
// each with the formset whose package list holds its text and the text's
// string ID.
#pragma once

#include "entry/SetupPagePrivate.h"

namespace SetupPages {

constexpr UINT32 SYSTEM_INFO_ITEM_COUNT = 123;

struct SYSTEM_INFO_ITEM_ROW {
  UINT32 Item;
  const EFI_GUID *FormsetGuid; // NULL: no formset shows the item
  EFI_STRING_ID StringId;
};

struct SYSTEM_INFO_ITEM_TABLE {
  SYSTEM_INFO_ITEM_ROW Rows[SYSTEM_INFO_ITEM_COUNT];
};
extern const SYSTEM_INFO_ITEM_TABLE SystemInfoItemTable;

} // namespace SetupPages
