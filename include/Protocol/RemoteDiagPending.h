// RemoteDiagPendingProtocol: installed by RemoteDiagDxe, with a NULL
// interface on a handle of its own, when a diagnostics run is due in this
// boot. Its presence is the whole message.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gRemoteDiagPendingProtocolGuid = {
    0x43B3C11F, 0x2B67, 0x4261, {0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67}};
