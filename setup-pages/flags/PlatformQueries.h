// The two questions the driver asks the platform's own firmware.
#pragma once

#include <Uefi.h>
#include <Protocol/PlatformFeature.h>

namespace SetupPages {

// Fills Record (PLATFORM_FEATURE_RECORD_SIZE bytes) from PlatformFeatureProtocol,
// which is located on first use and kept for the driver's life. EFI_NOT_FOUND
// while the protocol cannot be located; otherwise the protocol's status.
EFI_STATUS GetPlatformFeatureRecord(UINT8 *Record);

// PlatformStateQueryProtocol's answer, located afresh for every query; FALSE
// when it cannot be located or has no interface.
BOOLEAN QueryPlatformState();

} // namespace SetupPages
