// The module entry: a driver handle, a device path, a configuration access
// instance and a package list per formset, the string-only package list, the
// two lookup protocols, the flag variables and the two notifications.
#include "entry/SetupPagePrivate.h"

#include "flags/FlagVariables.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SystemInfoReady.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

namespace SetupPages {

constinit const SETUP_FORMSET_TABLE_ENTRY SetupFormsetTable[SETUP_FORMSET_COUNT] = {
    {&UefiDriversFormsetGuid, UefiDriversIfrPackages},
    {&AdvancedFormsetGuid, AdvancedIfrPackages},
    {&SecurityFormsetGuid, SecurityIfrPackages},
    {&MainFormsetGuid, MainIfrPackages},
};

constinit const SETUP_HII_HANDLE_PROTOCOL SetupHiiHandleInterface = {GetHiiHandle};

namespace {

// Copied for each formset, which writes its GUID into the vendor node.
constexpr SETUP_PAGE_DEVICE_PATH kDevicePathTemplate = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {UINT8(sizeof(VENDOR_DEVICE_PATH)), 0}}, {}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {UINT8(END_DEVICE_PATH_LENGTH), 0}},
};

// One formset: its vendor device path, its record with the configuration
// access members, both installed on a new handle, then its package list. A
// device path that cannot be copied leaves the record untouched; a failed
// installation frees the copy nobody holds.
EFI_STATUS RegisterFormset(SETUP_PAGE_PRIVATE &Record, const SETUP_FORMSET_TABLE_ENTRY &Formset,
                           const UINT8 *StringPackages) {
  auto *Path = static_cast<SETUP_PAGE_DEVICE_PATH *>(
      AllocateCopyPool(sizeof kDevicePathTemplate, &kDevicePathTemplate));
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyGuid(&Path->Vendor.Guid, Formset.FormsetGuid);

  Record.Signature = SETUP_PAGE_PRIVATE_SIGNATURE;
  Record.ConfigAccess.ExtractConfig = ExtractConfig;
  Record.ConfigAccess.RouteConfig = RouteConfig;
  Record.ConfigAccess.Callback = Callback;
  CopyGuid(&Record.FormsetGuid, Formset.FormsetGuid);

  EFI_STATUS Status = gModule.BootServices->InstallMultipleProtocolInterfaces(
      &Record.DriverHandle, &gEfiDevicePathProtocolGuid, Path, &gEfiHiiConfigAccessProtocolGuid,
      &Record.ConfigAccess, nullptr);
  if (EFI_ERROR(Status)) {
    Record.DriverHandle = nullptr;
    FreePool(Path);
    return Status;
  }
  Record.HiiHandle =
      HiiAddPackages(Formset.FormsetGuid, Record.DriverHandle, StringPackages, Formset.IfrPackages, nullptr);
  return Record.HiiHandle == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

} // namespace

EFI_STATUS ModuleEntry(const SETUP_FORMSET_TABLE_ENTRY (&Formsets)[SETUP_FORMSET_COUNT],
                       const UINT8 *StringPackages, const UINT8 *FontPackages) {
  // Without the records nothing below has a place to live.
  auto *Private =
      static_cast<SETUP_PAGE_PRIVATE *>(AllocateZeroPool(sizeof(SETUP_PAGE_PRIVATE) * SETUP_FORMSET_COUNT));
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gModule.Private = Private;

  // The first formset that fails ends the registration; the steps after the
  // loop run all the same.
  EFI_STATUS Failure = EFI_SUCCESS;
  for (UINTN Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    Failure = RegisterFormset(Private[Index], Formsets[Index], StringPackages);
    if (EFI_ERROR(Failure)) {
      break;
    }
  }

  // The glyphs of the languages beyond the firmware's own font go with the
  // string-only list: the database serves them to every string it draws.
  gModule.SetupStringsHiiHandle =
      HiiAddPackages(&gSetupStringsPackageListGuid, nullptr, StringPackages, FontPackages, nullptr);

  EFI_HANDLE LookupHandle = nullptr;
  gModule.BootServices->InstallMultipleProtocolInterfaces(
      &LookupHandle, &gSetupHiiHandleProtocolGuid,
      const_cast<SETUP_HII_HANDLE_PROTOCOL *>(&SetupHiiHandleInterface), &gSystemInfoItemProtocolGuid,
      const_cast<SYSTEM_INFO_ITEM_PROTOCOL *>(&SystemInfoItemInterface), nullptr);

  // A flag variable that could not be written for this boot is reported
  // like a formset that could not be registered: the forms' conditions
  // would read whatever it held.
  const EFI_STATUS Flags = WriteFlagVariables();
  if (EFI_ERROR(Failure)) {
    return Failure;
  }
  if (EFI_ERROR(Flags)) {
    return Flags;
  }

  VOID *Registration = nullptr;
  EfiCreateProtocolNotifyEvent(&gSystemInfoReadyProtocolGuid, TPL_CALLBACK, BuildSystemInformation, Private,
                               &Registration);

  EFI_EVENT EndOfDxe = nullptr;
  return gModule.BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UpdatePlatformSupportAtEndOfDxe,
                                             nullptr, &gEfiEndOfDxeEventGroupGuid, &EndOfDxe);
}

EFI_HII_HANDLE EFIAPI GetHiiHandle(const EFI_GUID *FormsetGuid) {
  const SETUP_PAGE_PRIVATE *Private = gModule.Private;
  if (FormsetGuid == nullptr || Private == nullptr) {
    return nullptr;
  }
  // Every record is compared: when several match, the last one wins.
  EFI_HII_HANDLE Found = nullptr;
  for (UINTN Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    if (CompareMem(FormsetGuid, &Private[Index].FormsetGuid, sizeof(EFI_GUID)) == 0) {
      Found = Private[Index].HiiHandle;
    }
  }
  return Found;
}

} // namespace SetupPages
