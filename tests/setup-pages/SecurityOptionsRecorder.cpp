/*
 * Appends the codes passed to the refresh to one vector that lives for the whole test program and
 * is never cleared here.
 */
#include "SecurityOptionsRecorder.h"

#include "entry/SetupPagePrivate.h"

namespace setuptest {

std::vector<UINT8> &RefreshedSecurityOptionsCodes() {
  static std::vector<UINT8> Codes;
  return Codes;
}

} // namespace setuptest

namespace SetupPages {

VOID RefreshSecurityOptions(UINT8 Code) {
  setuptest::RefreshedSecurityOptionsCodes().push_back(Code);
}

} // namespace SetupPages
