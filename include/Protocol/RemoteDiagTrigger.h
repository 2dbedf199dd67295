// RemoteDiagTriggerProtocol: installed by another firmware component (never by
// RemoteDiagDxe) when a due diagnostics run may start. Its interface is not
// used; the installation itself is the signal.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gRemoteDiagTriggerProtocolGuid = {
    0xDBC9FD21, 0xFAD8, 0x45B0, {0x9E, 0x78, 0x27, 0x15, 0x88, 0x67, 0xCC, 0x93}};
