#include <hii/Unicode.h>

namespace hii {

bool IsWideCharacter(char16_t Code) {
  // The wide (W) and fullwidth (F) ranges of the Basic Multilingual Plane.
  struct Range {
    char16_t First, Last;
  };
  static constexpr Range Wide[] = {
      {0x1100, 0x115F}, // Hangul Jamo initial consonants
      {0x2E80, 0x303E}, // CJK radicals, Kangxi radicals, ideographic description, CJK symbols and punctuation
      {0x3041, 0x33FF}, // Hiragana, Katakana, Bopomofo, Hangul compatibility Jamo, Kanbun, CJK compatibility
      {0x3400, 0x4DBF}, // CJK unified ideographs extension A
      {0x4E00, 0x9FFF}, // CJK unified ideographs
      {0xA000, 0xA4CF}, // Yi
      {0xAC00, 0xD7A3}, // Hangul syllables
      {0xF900, 0xFAFF}, // CJK compatibility ideographs
      {0xFE30, 0xFE4F}, // CJK compatibility forms
      {0xFF00, 0xFF60}, // fullwidth forms
      {0xFFE0, 0xFFE6}, // fullwidth signs
  };
  for (const Range &R : Wide) {
    if (Code >= R.First && Code <= R.Last) {
      return true;
    }
  }
  return false;
}

std::u16string PadWideCharacters(const std::u16string &Text) {
  std::u16string Out;
  for (char16_t Code : Text) {
    if (IsWideCharacter(Code)) {
      Out += WideCharacterPad;
    }
    Out += Code;
  }
  return Out;
}

} // namespace hii
