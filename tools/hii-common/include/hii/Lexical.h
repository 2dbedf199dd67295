// Words and numbers as the HII source languages write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hii {

// A C identifier: letters, digits and '_', not starting with a digit.
inline bool IsIdentifier(const std::string &Text) {
  if (Text.empty() || (Text[0] >= '0' && Text[0] <= '9')) {
    return false;
  }
  for (char C : Text) {
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_')) {
      return false;
    }
  }
  return true;
}

// A decimal number, or a hexadecimal one with 0x; nothing else may follow.
// No value for an empty text, another character or a number past 64 bits.
inline std::optional<uint64_t> ParseNumber(const std::string &Text) {
  if (Text.empty()) {
    return std::nullopt;
  }
  bool IsHex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  uint64_t Base = IsHex ? 16 : 10;
  uint64_t Value = 0;
  for (size_t Index = IsHex ? 2 : 0; Index < Text.size(); Index++) {
    char C = Text[Index];
    uint64_t Digit;
    if (C >= '0' && C <= '9') {
      Digit = uint64_t(C - '0');
    } else if (IsHex && C >= 'a' && C <= 'f') {
      Digit = uint64_t(C - 'a' + 10);
    } else if (IsHex && C >= 'A' && C <= 'F') {
      Digit = uint64_t(C - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (Value > (UINT64_MAX - Digit) / Base) {
      return std::nullopt;
    }
    Value = Value * Base + Digit;
  }
  return Value;
}

} // namespace hii
