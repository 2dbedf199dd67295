/*
 * Converts GUIDs between text and EFI_GUID. Parsing takes the five dash-separated hex groups in
 * order and gives no value at the first mismatch; formatting writes the same groups, so the text
 * it makes parses back to the same GUID.
 */
#include <hii/Guid.h>

#include <hii/Lexical.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace hii {

std::optional<EFI_GUID> ParseGuid(const std::string &Text) {
  static constexpr size_t Groups[] = {8, 4, 4, 4, 12};
  std::vector<uint64_t> Parts;
  size_t At = 0;
  for (size_t Group = 0; Group < 5; Group++) {
    if (Group > 0) {
      if (At >= Text.size() || Text[At] != '-') {
        return std::nullopt;
      }
      At++;
    }
    std::string Digits = Text.substr(std::min(At, Text.size()), Groups[Group]);
    // The prefix makes ParseNumber read hex; the length test below rejects a group cut short by
    // the end of the text.
    std::optional<uint64_t> Part = ParseNumber("0x" + Digits);
    if (Digits.size() != Groups[Group] || !Part) {
      return std::nullopt;
    }
    Parts.push_back(*Part);
    At += Groups[Group];
  }
  if (At != Text.size()) {
    return std::nullopt;
  }
  EFI_GUID Guid{};
  Guid.Data1 = uint32_t(Parts[0]);
  Guid.Data2 = uint16_t(Parts[1]);
  Guid.Data3 = uint16_t(Parts[2]);
  Guid.Data4[0] = uint8_t(Parts[3] >> 8);
  Guid.Data4[1] = uint8_t(Parts[3]);
  // Highest byte first: 001122334455 fills Data4[2] to Data4[7] with 00 to 55.
  for (int Index = 0; Index < 6; Index++) {
    Guid.Data4[2 + Index] = uint8_t(Parts[4] >> (8 * (5 - Index)));
  }
  return Guid;
}

std::string GuidText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1,
                Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3],
                Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

} // namespace hii
