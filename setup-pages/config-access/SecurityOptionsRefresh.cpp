// The security-options refresh as the driver has it until the security
// actions carry it: a saved password change has nothing to hand over yet.
#include "entry/SetupPagePrivate.h"

namespace SetupPages {

VOID RefreshSecurityOptions(UINT8 Code) {}

} // namespace SetupPages
