// Reading back a package array the build compiled, for tests that check its
// contents (the program links hii_ifr).
#pragma once

#include <hii/Ifr.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <utility>

namespace testsupport {

// The parsed array; the test fails and the program aborts when it does not
// parse, since nothing after could be checked.
inline hii::PackageSet ParseOrAbort(std::span<const UINT8> Data, const char *What) {
  hii::Result<hii::PackageSet> Parsed = hii::ParsePackageArray(Data);
  if (!Parsed) {
    ADD_FAILURE() << What << ": " << Parsed.Error().ToString();
    std::abort();
  }
  return std::move(*Parsed);
}

} // namespace testsupport
