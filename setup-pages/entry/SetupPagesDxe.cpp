// Entry point of SetupPagesDxe: the library layer's start-up, then the
// registration of the four setup formsets with the driver's own packages.
#include "SetupPagesDxe.h"
#include "entry/SetupPagePrivate.h"

#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <SetupPagesFont.h>
#include <SetupPagesStrings.h>

namespace SetupPages {

constinit SETUP_PAGES_MODULE gModule = {};

EFI_STATUS StartLibrary(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gModule.ImageHandle = ImageHandle;
  gModule.SystemTable = SystemTable;
  gModule.BootServices = SystemTable->BootServices;
  gModule.RuntimeServices = SystemTable->RuntimeServices;
  // A platform without HII services is not refused here: every HII step
  // then fails on its own and reports as its step says.
  HiiLocateProtocols();
  gModule.HiiString = gHiiString;
  gModule.HiiDatabase = gHiiDatabase;
  gModule.HiiConfigRouting = gHiiConfigRouting;
  return EFI_SUCCESS;
}

} // namespace SetupPages

EFI_STATUS EFIAPI SetupPagesDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SetupPages::StartLibrary(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return SetupPages::ModuleEntry(SetupPages::SetupFormsetTable, SetupPagesStringPackages, SetupPagesFontPackages);
}
