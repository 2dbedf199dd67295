// The security-options refresh: a code handed to the password store, and the
// browser's copy of ZY_SecurityOptions reloaded from the variable when the
// store's work changed the platform's state from open (1) to closed (0).
// Called after a saved password change (RouteConfig), when changes are
// ignored and before the security defaults are restored. In a file of its
// own, so that a test program can link a recording one in its place.
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"
#include "flags/PlatformQueries.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>

namespace SetupPages {

VOID RefreshSecurityOptions(UINT8 Code) {
  const PASSWORD_STORE_PROTOCOL *Store = LocatePasswordStore();
  if (Store == nullptr || Store->SyncSecurityOptions == nullptr) {
    return;
  }
  const BOOLEAN Before = QueryPlatformState();
  Store->SyncSecurityOptions(Code);
  if (!Before || QueryPlatformState()) {
    return;
  }
  UINT8 Options[16] = {};
  UINTN Size = sizeof Options;
  if (!EFI_ERROR(gModule.RuntimeServices->GetVariable(u"ZY_SecurityOptions", &gSetupVariableGuid, nullptr, &Size,
                                                      Options)) &&
      Size == sizeof Options) {
    HiiSetBrowserData(&gSetupVariableGuid, u"ZY_SecurityOptions", sizeof Options, Options, nullptr);
  }
}

} // namespace SetupPages
