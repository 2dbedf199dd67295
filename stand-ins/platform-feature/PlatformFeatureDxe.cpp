// PlatformFeatureProtocol as a small driver of ours: the desktop record, or
// with PLATFORM_FEATURE_RECORD_IDENTITY the identity record (both in the
// header).
#include "PlatformFeatureDxe.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

#ifdef PLATFORM_FEATURE_RECORD_IDENTITY
constexpr const PLATFORM_FEATURE_RECORD &kRecord = PLATFORM_FEATURE_IDENTITY_RECORD;
#else
constexpr const PLATFORM_FEATURE_RECORD &kRecord = PLATFORM_FEATURE_DESKTOP_RECORD;
#endif

EFI_STATUS EFIAPI GetFeatureRecord(UINT8 *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Record, kRecord.Bytes, sizeof kRecord.Bytes);
  return EFI_SUCCESS;
}

constinit PLATFORM_FEATURE_PROTOCOL gInterface = {GetFeatureRecord};

} // namespace

EFI_STATUS EFIAPI PlatformFeatureDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gPlatformFeatureProtocolGuid, &gInterface, nullptr);
}
