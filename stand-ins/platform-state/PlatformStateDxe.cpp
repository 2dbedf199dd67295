// PlatformStateQueryProtocol as a small driver of ours: a fixed answer.
#include "PlatformStateDxe.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

BOOLEAN EFIAPI QueryState() {
  return PLATFORM_STATE_ANSWER;
}

constinit PLATFORM_STATE_QUERY_PROTOCOL gInterface = {QueryState};

} // namespace

EFI_STATUS EFIAPI PlatformStateDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status
                           : InstallSoleProtocolInterface(&gPlatformStateQueryProtocolGuid, &gInterface, nullptr);
}
