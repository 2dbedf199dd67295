// Character widths as firmware consoles draw them: a character of the East
// Asian wide or fullwidth classes takes two columns and a wide glyph; every
// other character one column and a narrow glyph.
#pragma once

#include <string>

namespace hii {

bool IsWideCharacter(char16_t Code);

// What precedes every wide character in the compiled strings: U+200B (zero
// width space), which the glyph package draws as a blank non-spacing glyph.
// Firmware consoles advance their cursor one column for each character while
// drawing a wide glyph over two columns, and form browsers lay text out one
// column per character: with the pad a wide character is two characters, two
// columns for both, and the next text lands after it instead of over its
// right half. Before the character rather than after it: a browser that
// breaks a line between the two then leaves the blank pad at the end of the
// line and moves the whole character to the next.
constexpr char16_t WideCharacterPad = 0x200B;

// Text with WideCharacterPad before each wide character; other text as it is.
std::u16string PadWideCharacters(const std::u16string &Text);

} // namespace hii
