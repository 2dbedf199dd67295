// A progress callback of the run's form, EFI_STATUS (UINT64 Total, UINT64
// Done), that records every call.
#pragma once

#include <Uefi.h>

#include <utility>
#include <vector>

namespace testsupport {

struct ProgressLog {
  static inline std::vector<std::pair<UINT64, UINT64>> Calls;
  static EFI_STATUS EFIAPI Record(UINT64 Total, UINT64 Done) {
    Calls.emplace_back(Total, Done);
    return EFI_SUCCESS;
  }
};

} // namespace testsupport
