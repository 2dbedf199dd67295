// The system information items: where each item's text lives (the formset
// whose package list holds it and its string ID), and the lookup other
// drivers reach through SystemInfoItemProtocol.
#include "system-info/SystemInfoItems.h"

#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>

namespace SetupPages {

namespace {

constexpr const EFI_GUID *kMain = &MainFormsetGuid;
constexpr const EFI_GUID *kAdvanced = &AdvancedFormsetGuid;
constexpr const EFI_GUID *kSecurity = &SecurityFormsetGuid;

// The irregular runs of string IDs, in item order.
constexpr EFI_STRING_ID kMainItems1[] = {843, 890, 815, 844, 827, 825, 829, 845, 823, 846, 847,
                                         848, 849, 842, 926, 927, 928, 929, 930, 817, 819, 821};
constexpr EFI_STRING_ID kMainItems24[] = {850, 851, 852, 831, 854, 856, 857, 858, 859,
                                          860, 955, 957, 948, 950, 833, 888, 884, 886};
constexpr EFI_STRING_ID kMainItems42[] = {937, 938, 834, 835, 837, 838, 943, 944, 940, 941, 946};
constexpr EFI_STRING_ID kMainItems106[] = {1182, 977, 869, 867};
constexpr EFI_STRING_ID kAdvancedItems110[] = {617, 618, 619, 621, 622, 623, 624, 626, 625};
constexpr EFI_STRING_ID kMainItems119[] = {840, 841, 952};

struct TABLE_BUILDER {
  SYSTEM_INFO_ITEM_TABLE Table{};
  UINT32 Next = 0;

  constexpr VOID Add(const EFI_GUID *Formset, EFI_STRING_ID StringId) {
    Table.Rows[Next] = {Next, Formset, StringId};
    Next++;
  }
  template <UINTN N> constexpr VOID AddList(const EFI_GUID *Formset, const EFI_STRING_ID (&Ids)[N]) {
    for (EFI_STRING_ID Id : Ids) {
      Add(Formset, Id);
    }
  }
  // Count items whose string IDs start at First and step by Step.
  constexpr VOID AddRun(const EFI_GUID *Formset, UINT32 Count, EFI_STRING_ID First, UINT32 Step) {
    for (UINT32 Index = 0; Index < Count; Index++) {
      Add(Formset, EFI_STRING_ID(First + Step * Index));
    }
  }
};

constexpr SYSTEM_INFO_ITEM_TABLE BuildTable() {
  TABLE_BUILDER B;
  B.Add(kSecurity, 1161);        // 0
  B.AddList(kMain, kMainItems1); // 1 to 22
  B.Add(nullptr, 189);           // 23: no formset shows it
  B.AddList(kMain, kMainItems24);
  B.AddList(kMain, kMainItems42);
  B.AddRun(kMain, 16, 894, 2);     // 53 to 68
  B.AddRun(kMain, 16, 893, 2);     // 69 to 84
  B.AddRun(kAdvanced, 15, 674, 1); // 85 to 99
  B.AddRun(kMain, 6, 785, 1);      // 100 to 105
  B.AddList(kMain, kMainItems106); // 106 to 109
  B.AddList(kAdvanced, kAdvancedItems110);
  B.AddList(kMain, kMainItems119); // 119 to 121
  B.Add(kAdvanced, 689);           // 122
  return B.Next == SYSTEM_INFO_ITEM_COUNT ? B.Table : SYSTEM_INFO_ITEM_TABLE{};
}

} // namespace

constinit const SYSTEM_INFO_ITEM_TABLE SystemInfoItemTable = BuildTable();
static_assert(BuildTable().Rows[SYSTEM_INFO_ITEM_COUNT - 1].StringId == 689, "every item has its row");

constinit const SYSTEM_INFO_ITEM_PROTOCOL SystemInfoItemInterface = {LookupItemString};

EFI_STATUS EFIAPI LookupItemString(UINT32 Item, EFI_HII_HANDLE *HiiHandle, EFI_STRING_ID *StringId) {
  if (HiiHandle == nullptr || StringId == nullptr || Item > SYSTEM_INFO_ITEM_LIMIT) {
    return EFI_INVALID_PARAMETER;
  }
  const SYSTEM_INFO_ITEM_ROW *Row = nullptr;
  for (const SYSTEM_INFO_ITEM_ROW &Candidate : SystemInfoItemTable.Rows) {
    if (Candidate.Item == Item) {
      Row = &Candidate;
      break;
    }
  }
  // A row without a formset has no package list of its own: searching all
  // lists would hand out whichever list came first.
  if (Row == nullptr || Row->FormsetGuid == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(Row->FormsetGuid);
  if (Handles == nullptr) {
    return EFI_NOT_FOUND;
  }
  *HiiHandle = Handles[0];
  *StringId = Row->StringId;
  FreePool(Handles);
  return EFI_SUCCESS;
}

} // namespace SetupPages
