// RemoteDiagProtocol: the driver's version and the run entry for other
// firmware components.
#include "entry/RemoteDiagModule.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace RemoteDiag {

constinit REMOTE_DIAG_PROTOCOL gRemoteDiagProtocol = {GetVersion, Run};

EFI_STATUS EFIAPI GetVersion(REMOTE_DIAG_PROTOCOL *This, CHAR8 **Version) {
  (void)This;
  if (Version == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Text = static_cast<CHAR8 *>(AllocateZeroPool(VERSION_BUFFER_SIZE));
  *Version = Text;
  if (Text == nullptr) {
    return EFI_ABORTED;
  }
  AsciiSPrint(Text, VERSION_BUFFER_SIZE, "%d-%d-%d", VERSION_MAJOR, VERSION_MINOR, VERSION_BUILD);
  return EFI_SUCCESS;
}

// Run is the run pipeline (run/pipeline/RunPipeline.cpp).

} // namespace RemoteDiag
