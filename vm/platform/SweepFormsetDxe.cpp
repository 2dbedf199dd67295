// A driver of the VM tests that registers a formset of its own in the HII
// database, as any other driver of a platform may: the example formset of
// the HII compilers (one buffer varstore, FixtureSetup). "Save Custom
// Defaults" sweeps every package list of the database, so it finds this
// varstore too; no browser holds it open.
#include <HiiFixtureIfr.h>
#include <HiiFixtureStrings.h>

#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI SweepFormsetDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return HiiAddPackages(&HiiFixtureFormsetGuid, nullptr, HiiFixtureIfrPackages, HiiFixtureStringPackages,
                        nullptr) == nullptr
             ? EFI_OUT_OF_RESOURCES
             : EFI_SUCCESS;
}
