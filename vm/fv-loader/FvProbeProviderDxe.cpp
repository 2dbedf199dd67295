// A probe driver of the VM test without a dependency expression: records
// its start, then installs gFvProbeProtocolGuid, which the waiting probe's
// dependency expression names.
#include "FvProbe.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI FvProbeProviderDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = FvProbeRecordStart(ImageHandle, FvProbeProvider);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &gFvProbeProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
}
