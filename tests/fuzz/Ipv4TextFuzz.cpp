// libFuzzer target: the IPv4 texts of a static configuration, as the
// transfer engine hands them to RemoteDiagDxe (ParseIpv4Text).
//
// Input: the text (cut at its first NUL). Besides the sanitizers (nothing
// past the terminator is read), every input must give the answer of an
// independent reading: four groups of 1 or more digits of value at most
// 255, joined by single dots, then optionally "/" and 1 or more digits of
// value at most 32, and nothing else; the octets written exactly then, and
// left untouched otherwise.
#include "FuzzChecks.h"

#include "run/network/NetworkConfiguration.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Digits only, with the value they give (capped above 1000).
std::optional<unsigned> Number(const std::string &Part) {
  if (Part.empty()) {
    return std::nullopt;
  }
  unsigned Value = 0;
  for (char C : Part) {
    if (C < '0' || C > '9') {
      return std::nullopt;
    }
    Value = Value > 1000 ? Value : Value * 10 + unsigned(C - '0');
  }
  return Value;
}

std::optional<std::vector<uint8_t>> Oracle(const std::string &Text) {
  std::string Address = Text;
  const size_t Slash = Text.find('/');
  if (Slash != std::string::npos) {
    Address = Text.substr(0, Slash);
    const std::optional<unsigned> Prefix = Number(Text.substr(Slash + 1));
    if (!Prefix || *Prefix > 32) {
      return std::nullopt;
    }
  }
  std::vector<uint8_t> Octets;
  size_t Start = 0;
  for (;;) {
    const size_t Dot = Address.find('.', Start);
    const std::optional<unsigned> Value =
        Number(Address.substr(Start, Dot == std::string::npos ? std::string::npos : Dot - Start));
    if (!Value || *Value > 255) {
      return std::nullopt;
    }
    Octets.push_back(uint8_t(*Value));
    if (Dot == std::string::npos) {
      break;
    }
    Start = Dot + 1;
  }
  if (Octets.size() != 4) {
    return std::nullopt;
  }
  return Octets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Text(reinterpret_cast<const char *>(Data), Size);
  Text = Text.substr(0, Text.find('\0'));
  const std::optional<std::vector<uint8_t>> Expected = Oracle(Text);
  UINT8 Octets[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  // A copy of exactly the text and its terminator: a read past it is seen.
  std::vector<char> Exact(Text.begin(), Text.end());
  Exact.push_back('\0');
  const EFI_STATUS Status = RemoteDiag::ParseIpv4Text(Exact.data(), Octets);
  fuzz::Expect((Status == EFI_SUCCESS) == Expected.has_value(), "accepted or refused against the reading");
  const std::vector<uint8_t> Got(Octets, Octets + 4);
  fuzz::Expect(Expected ? Got == *Expected : Got == std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4},
               Expected ? "other octets than the text's" : "the octets were written for a refused text");
  return 0;
}
