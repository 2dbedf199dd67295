// A probe application of the VM test, packed as an APPLICATION file: the
// dispatcher never starts it; the boot application starts it from the
// volume by its device path. It records its start and returns the status of
// that record.
#include "FvProbe.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI FvProbeAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return FvProbeRecordStart(ImageHandle, FvProbeApp);
}
