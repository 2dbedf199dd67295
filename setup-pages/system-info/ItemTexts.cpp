// The texts the System Information builder hands to SystemInfoStringProtocol,
// each freed right after the call (the service keeps its own copy).
#include "system-info/SystemInfoBuilder.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>

namespace SetupPages {

EFI_STATUS SetItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, const CHAR16 *Text) {
  return Text == nullptr ? EFI_NOT_FOUND : Strings->SetItemText(Item, Text);
}

EFI_STATUS SetSmbiosStringItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, const SMBIOS_RECORD &Record,
                               UINTN Offset) {
  PoolPtr<CHAR16> Text;
  GetSmbiosStringAt(Record, Offset, Text.Out());
  return SetItem(Strings, Item, Text.Get());
}

EFI_STATUS SetFormattedItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, UINTN Characters,
                            const CHAR16 *Format, ...) {
  PoolPtr<CHAR16> Text(AllocateZeroPool(Characters * sizeof(CHAR16)));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Text.Get(), Characters * sizeof(CHAR16), Format, Marker);
  VA_END(Marker);
  return SetItem(Strings, Item, Text.Get());
}

EFI_STATUS SetValueItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, UINTN Flags, UINT64 Value,
                        UINTN Width) {
  const UINTN Characters = Width + 1;
  PoolPtr<CHAR16> Text(AllocateZeroPool(Characters * sizeof(CHAR16)));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeValueToStringS(Text.Get(), Characters * sizeof(CHAR16), Flags, INT64(Value), Width);
  return SetItem(Strings, Item, Text.Get());
}

} // namespace SetupPages
