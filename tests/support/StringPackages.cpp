// String packages and package arrays by hand (StringPackages.h).
#include "StringPackages.h"

#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstring>

namespace testsupport {

namespace {

void Put8(std::vector<uint8_t> &Out, uint32_t Value) { Out.push_back(uint8_t(Value)); }
// The low byte goes first, as UEFI structures are little-endian: 0x1234 is written as 34 12. Put32
// builds on this in the same way.
void Put16(std::vector<uint8_t> &Out, uint32_t Value) {
  Put8(Out, Value);
  Put8(Out, Value >> 8);
}
void Put32(std::vector<uint8_t> &Out, uint32_t Value) {
  Put16(Out, Value);
  Put16(Out, Value >> 16);
}

} // namespace

std::vector<uint8_t> RawStringPackage(const std::string &Language, const std::vector<uint8_t> &Blocks) {
  std::vector<uint8_t> P;
  // The fixed fields take 46 bytes and the language its characters plus a terminator, so "en-US"
  // gives 52.
  const uint32_t HdrSize = uint32_t(46 + Language.size() + 1);
  // The first four bytes hold a 24-bit length and, in the top byte, the package type. The length
  // stays zero until the package is complete.
  Put32(P, 0);
  P[3] = EFI_HII_PACKAGE_STRINGS;
  // Header size and string offset are equal because the blocks start right after the language.
  Put32(P, HdrSize);
  Put32(P, HdrSize);
  for (int Index = 0; Index < 16; Index++) {
    Put16(P, 0);
  }
  Put16(P, 1);
  P.insert(P.end(), Language.begin(), Language.end());
  Put8(P, 0);
  P.insert(P.end(), Blocks.begin(), Blocks.end());
  // Now that the blocks are in, the total length, header included, goes into the low three bytes;
  // P[3] keeps the type.
  P[0] = uint8_t(P.size());
  P[1] = uint8_t(P.size() >> 8);
  P[2] = uint8_t(P.size() >> 16);
  return P;
}

std::vector<uint8_t> StringPackage(const std::string &Language, const std::vector<StringDef> &Strings) {
  std::vector<uint8_t> Blocks;
  uint32_t Next = 1;
  for (const StringDef &S : Strings) {
    // IDs 1 and 4 leave Next at 2 and Missing at 2, hence one skip of 2. Ids must start at 1 or
    // above and ascend without repeats, or the unsigned subtraction wraps.
    for (uint32_t Missing = S.Id - Next; Missing > 0;) {
      const uint32_t Run = Missing > 0xFFFF ? 0xFFFF : Missing;
      Put8(Blocks, EFI_HII_SIBT_SKIP2);
      Put16(Blocks, Run);
      Missing -= Run;
    }
    Put8(Blocks, EFI_HII_SIBT_STRING_UCS2);
    for (char16_t C : S.Text) {
      Put16(Blocks, C);
    }
    Put16(Blocks, 0);
    Next = S.Id + 1u;
  }
  Put8(Blocks, EFI_HII_SIBT_END);
  return RawStringPackage(Language, Blocks);
}

std::vector<uint8_t> PackageArray(const std::vector<std::vector<uint8_t>> &Packages) {
  std::vector<uint8_t> Out;
  Put32(Out, 0);
  for (const std::vector<uint8_t> &P : Packages) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  // The size is taken after the placeholder was written, so it counts its own four bytes; an empty
  // list gives 4.
  const uint32_t Size = uint32_t(Out.size());
  std::memcpy(Out.data(), &Size, sizeof Size);
  return Out;
}

std::vector<uint8_t> PackageArray(std::initializer_list<std::vector<uint8_t>> Packages) {
  // The explicit vector selects the other overload; passing the list on as it is would call this
  // one again.
  return PackageArray(std::vector<std::vector<uint8_t>>(Packages));
}

} // namespace testsupport
