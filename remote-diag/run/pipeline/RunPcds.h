// The dynamic PCDs a run holds: RunActivePcd through the PI PCD protocol
// (token space and number), UploadActivePcd through the EDK II one (default
// token space). Without the protocol nothing is read (FALSE) or written
// (EFI_NOT_FOUND).
#pragma once

#include <Uefi.h>

namespace RemoteDiag {

BOOLEAN GetRunActivePcd();
EFI_STATUS SetRunActivePcd(BOOLEAN Value);
EFI_STATUS SetUploadActivePcd(BOOLEAN Value);

} // namespace RemoteDiag
