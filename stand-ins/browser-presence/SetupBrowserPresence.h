// SetupBrowserPresence: what the platform's setup front end does around the
// form browser so that other drivers know the browser holds uncommitted
// copies of the setup varstores: SetupBrowserPresenceProtocol is installed
// while the browser is up and removed when it returns. A library linked into
// the front end (our front page) in both builds.
#pragma once

#include <Protocol/SetupBrowserPresence.h>

// Installs the presence marker on a new handle, returned in *Handle.
// EFI_ALREADY_STARTED (nothing installed) while a marker is installed already.
EFI_STATUS SetupBrowserPresenceBegin(EFI_HANDLE *Handle);

// Removes the marker Begin installed on Handle (NULL: nothing to do).
EFI_STATUS SetupBrowserPresenceEnd(EFI_HANDLE Handle);
