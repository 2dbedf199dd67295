// A recording stand-in for the security-options refresh that RouteConfig
// hands the pending code to: the test program's own definition of
// SetupPages::RefreshSecurityOptions takes the place of the driver's (a
// member of a static library is linked only for a symbol nothing else
// defines).
#pragma once

#include <Uefi.h>

#include <vector>

namespace setuptest {

// Every code the refresh received, in order.
std::vector<UINT8> &RefreshedSecurityOptionsCodes();

} // namespace setuptest
