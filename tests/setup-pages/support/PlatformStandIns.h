// Recording stand-ins of the platform components SetupPagesDxe asks:
// PlatformFeatureProtocol (the feature record) and PlatformStateQueryProtocol
// (one yes-or-no answer). Neither has a This pointer: their state is in the
// machine's object store.
//
//   auto &Features = setuptest::InstallPlatformFeature(Machine(), setuptest::CountingRecord());
//   ... entry ...
//   EXPECT_EQ(1u, Features.Calls);
#pragma once

#include <host/Machine.h>

#include <Protocol/PlatformFeature.h>
#include <Protocol/PlatformStateQuery.h>

#include <array>

namespace setuptest {

using FeatureRecord = std::array<uint8_t, PLATFORM_FEATURE_RECORD_SIZE>;
// Byte n holds n.
FeatureRecord CountingRecord();

struct PlatformFeatureStandIn {
  FeatureRecord Record{};
  EFI_STATUS Status = EFI_SUCCESS; // what GetFeatureRecord returns (the record is written only on success)
  unsigned Calls = 0;
  EFI_HANDLE Handle = nullptr;
  PLATFORM_FEATURE_PROTOCOL Protocol{};

  static EFI_STATUS EFIAPI GetFeatureRecord(UINT8 *Record);
};
PlatformFeatureStandIn &InstallPlatformFeature(host::Machine &Machine, const FeatureRecord &Record,
                                               EFI_STATUS Status = EFI_SUCCESS);

struct PlatformStateStandIn {
  BOOLEAN Answer = FALSE;
  unsigned Calls = 0;
  EFI_HANDLE Handle = nullptr;
  PLATFORM_STATE_QUERY_PROTOCOL Protocol{};

  static BOOLEAN EFIAPI QueryState();
};
PlatformStateStandIn &InstallPlatformState(host::Machine &Machine, BOOLEAN Answer);

} // namespace setuptest
