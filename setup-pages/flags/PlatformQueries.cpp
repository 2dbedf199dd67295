// PlatformFeatureProtocol and PlatformStateQueryProtocol as the driver asks them.
#include "flags/PlatformQueries.h"
#include "entry/SetupPagePrivate.h"

#include <Protocol/PlatformStateQuery.h>

namespace SetupPages {

namespace {
// Asks two located protocols for platform data and turns a missing protocol or a null function
// pointer into a fixed answer, EFI_NOT_FOUND or FALSE. The feature record's interface is cached
// here, while the state query keeps nothing between calls.
constinit const PLATFORM_FEATURE_PROTOCOL *gPlatformFeature = nullptr;
} // namespace

EFI_STATUS GetPlatformFeatureRecord(UINT8 *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gPlatformFeature == nullptr) {
    VOID *Found = nullptr;
    EFI_STATUS Status = gModule.BootServices->LocateProtocol(&gPlatformFeatureProtocolGuid, nullptr, &Found);
    if (EFI_ERROR(Status) || Found == nullptr) {
      return EFI_NOT_FOUND;
    }
    // Stored only after a successful lookup, so a failed one is tried again at the next call.
    gPlatformFeature = static_cast<const PLATFORM_FEATURE_PROTOCOL *>(Found);
  }
  if (gPlatformFeature->GetFeatureRecord == nullptr) {
    return EFI_NOT_FOUND;
  }
  return gPlatformFeature->GetFeatureRecord(Record);
}

BOOLEAN QueryPlatformState() {
  VOID *Found = nullptr;
  EFI_STATUS Status = gModule.BootServices->LocateProtocol(&gPlatformStateQueryProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) {
    return FALSE;
  }
  const auto *Query = static_cast<const PLATFORM_STATE_QUERY_PROTOCOL *>(Found);
  if (Query->QueryState == nullptr) {
    return FALSE;
  }
  // Folds every nonzero answer into TRUE, so callers may compare with it.
  return Query->QueryState() != 0 ? TRUE : FALSE;
}

} // namespace SetupPages
