// SetupBrowserPresenceProtocol: installed by another firmware component
// while the setup form browser is up. Only its presence counts: then the
// browser holds uncommitted copies of the setup varstores, and a record
// written to a variable must reach the browser's copy as well.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSetupBrowserPresenceProtocolGuid = {
    0xE681B4FA, 0x43AB, 0x0824, {0xAA, 0xD8, 0xA0, 0xB8, 0xDD, 0x48, 0x79, 0x62}};
