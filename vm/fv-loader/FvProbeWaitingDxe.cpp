// A probe driver of the VM test whose dependency expression names
// gFvProbeProtocolGuid: the dispatcher starts it only after the provider
// probe installed that protocol. It records its start.
#include "FvProbe.h"

#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI FvProbeWaitingDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return FvProbeRecordStart(ImageHandle, FvProbeWaiting);
}
