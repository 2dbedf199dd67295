// The floor of SetupPagesDxe's boot cost: an application that carries the
// driver's packages and hands the HII database the same package lists as
// the driver's entry does (each formset's list of the string array and its
// forms, then the string-only list with the glyphs), in the same order, and
// does nothing else. Each list's registration is timed with the processor's
// time-stamp counter; the times leave as exit data ("list ticks: <n> <n>
// ..."), which the boot application prints once its own timing is done.
#include <Guid/SetupPackageLists.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesFont.h>
#include <SetupPagesStrings.h>
#include <UefiDriversIfr.h>

namespace {

struct FLOOR_LIST {
  const EFI_GUID *Guid;
  const UINT8 *Second; // the forms, or the glyphs of the string-only list
};

constexpr FLOOR_LIST kLists[] = {
    {&UefiDriversFormsetGuid, UefiDriversIfrPackages},
    {&AdvancedFormsetGuid, AdvancedIfrPackages},
    {&SecurityFormsetGuid, SecurityIfrPackages},
    {&MainFormsetGuid, MainIfrPackages},
    {&gSetupStringsPackageListGuid, SetupPagesFontPackages},
};

} // namespace

EFI_STATUS EFIAPI HiiFloorEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  HiiLocateProtocols();
  UINT64 Ticks[ARRAY_SIZE(kLists)] = {};
  for (UINTN Index = 0; Index < ARRAY_SIZE(kLists); Index++) {
    const UINT64 Start = __builtin_ia32_rdtsc();
    const EFI_HII_HANDLE Handle =
        HiiAddPackages(kLists[Index].Guid, nullptr, SetupPagesStringPackages, kLists[Index].Second, nullptr);
    Ticks[Index] = __builtin_ia32_rdtsc() - Start;
    if (Handle == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  CHAR16 *Text = CatSPrint(nullptr, u"list ticks: %lu %lu %lu %lu %lu", Ticks[0], Ticks[1], Ticks[2],
                           Ticks[3], Ticks[4]);
  if (Text == nullptr) {
    return EFI_SUCCESS;
  }
  return gBS->Exit(ImageHandle, EFI_SUCCESS, (StrLen(Text) + 1) * sizeof(CHAR16), Text);
}
