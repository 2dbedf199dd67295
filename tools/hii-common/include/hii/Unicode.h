// Character widths as firmware consoles draw them: a character of the East
// Asian wide or fullwidth classes takes two columns and a wide glyph; every
// other character one column and a narrow glyph.
#pragma once

#include <string>

namespace hii {

// The UEFI control characters that switch a console between narrow and wide
// glyphs for the characters that follow them.
constexpr char16_t NarrowChar = 0xFFF1;
constexpr char16_t WideChar = 0xFFF2;

bool IsWideCharacter(char16_t Code);

// Text as a firmware console must be given it: each run of wide characters
// preceded by WideChar and followed by NarrowChar, so that the browser counts
// two columns for each of them and the console draws them from wide glyphs
// (and is back to narrow glyphs after the run, also at the end of the text).
// Text without wide characters is returned as it is.
std::u16string MarkWideRuns(const std::u16string &Text);

} // namespace hii
