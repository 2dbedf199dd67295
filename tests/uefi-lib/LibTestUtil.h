// Small helpers shared by the library tests: CHAR16 strings from ASCII and back.
#pragma once

#include <Uefi.h>

#include <string>
#include <vector>

namespace libtest {

inline std::u16string Wide(const std::string &Ascii) {
  std::u16string Result;
  for (char Char : Ascii) {
    Result.push_back(char16_t(static_cast<unsigned char>(Char)));
  }
  return Result;
}

// Readable form of a CHAR16 string for failure messages; characters outside
// ASCII show as \uXXXX.
inline std::string Narrow(const std::u16string &String) {
  std::string Result;
  for (char16_t Char : String) {
    if (Char >= 0x20 && Char < 0x7F) {
      Result.push_back(char(Char));
    } else if (Char == '\r') {
      Result += "\\r";
    } else if (Char == '\n') {
      Result += "\\n";
    } else {
      char Escape[8];
      static const char Hex[] = "0123456789ABCDEF";
      Escape[0] = '\\';
      Escape[1] = 'u';
      for (int Index = 0; Index < 4; Index++) {
        Escape[2 + Index] = Hex[(Char >> (12 - 4 * Index)) & 0xF];
      }
      Result.append(Escape, 6);
    }
  }
  return Result;
}

inline std::string Narrow(const std::string &String) {
  return Narrow(Wide(String));
}

} // namespace libtest
