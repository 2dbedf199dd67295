// String packages built by hand, for tests that need strings the build's
// packages do not have (a missing ID, a language of their own).
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

struct StringDef {
  EFI_STRING_ID Id;
  std::u16string Text;
};
// A string package in the build tools' form: UCS-2 blocks for the IDs given
// (ascending), SKIP2 blocks for the gaps, SIBT_END; string 1 names the
// language.
std::vector<uint8_t> StringPackage(const std::string &Language, const std::vector<StringDef> &Strings);
// A string package from raw string blocks (SIBT_END not added).
std::vector<uint8_t> RawStringPackage(const std::string &Language, const std::vector<uint8_t> &Blocks);
// A package array as the build emits it and HiiAddPackages takes it: a
// UINT32 length that counts itself, then the packages.
std::vector<uint8_t> PackageArray(std::initializer_list<std::vector<uint8_t>> Packages);
std::vector<uint8_t> PackageArray(const std::vector<std::vector<uint8_t>> &Packages);

} // namespace testsupport
