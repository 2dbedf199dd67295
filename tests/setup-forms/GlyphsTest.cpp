// The glyph package the driver adds with its strings: every character above
// U+00FF that any language of the setup, remote-diagnostics or button strings
// uses has exactly one glyph, Cyrillic narrow and CJK wide, none of them blank.
#include "SetupForms.h"

#include <SetupPagesFont.h>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <hii/Unicode.h>

#include <cstring>
#include <set>

namespace {

using namespace setupforms;

// Both maps are keyed by character code and point into SetupPagesFontPackages, so the glyph data
// is not copied.
struct Glyphs {
  std::map<char16_t, const EFI_NARROW_GLYPH *> Narrow;
  std::map<char16_t, const EFI_WIDE_GLYPH *> Wide;
};

// Walks the package array in storage order: a 4-byte total length, the font header, the narrow
// glyphs, then the wide ones. Its checks are EXPECTs, so a mismatch is reported and reading goes
// on.
Glyphs Read() {
  Glyphs Result;
  UINT32 ArrayLength;
  // Copied bytewise because a byte array need not be aligned for a UINT32.
  std::memcpy(&ArrayLength, SetupPagesFontPackages, 4);
  EXPECT_EQ(SetupPagesFontPackagesSize, ArrayLength);
  const auto *Header = reinterpret_cast<const EFI_HII_SIMPLE_FONT_PACKAGE_HDR *>(SetupPagesFontPackages + 4);
  EXPECT_EQ(EFI_HII_PACKAGE_SIMPLE_FONTS, Header->Header.Type);
  // The total counts its own 4 bytes; the single font package must fill all the rest.
  EXPECT_EQ(ArrayLength - 4, HiiPackageLength(Header->Header));
  // For example, 2 narrow glyphs of 22 bytes and 1 wide glyph of 44 after the 8-byte header make
  // 96.
  EXPECT_EQ(HiiPackageLength(Header->Header), sizeof(*Header) + Header->NumberOfNarrowGlyphs * sizeof(EFI_NARROW_GLYPH) +
                                                  Header->NumberOfWideGlyphs * sizeof(EFI_WIDE_GLYPH));
  const auto *Narrow = reinterpret_cast<const EFI_NARROW_GLYPH *>(Header + 1);
  for (UINT16 Index = 0; Index < Header->NumberOfNarrowGlyphs; Index++) {
    // emplace refuses a code already present, so a duplicate glyph fails here and the first one
    // stays.
    EXPECT_TRUE(Result.Narrow.emplace(Narrow[Index].UnicodeWeight, &Narrow[Index]).second);
  }
  // The wide table has no offset of its own; its start depends on the narrow count.
  const auto *Wide = reinterpret_cast<const EFI_WIDE_GLYPH *>(Narrow + Header->NumberOfNarrowGlyphs);
  for (UINT16 Index = 0; Index < Header->NumberOfWideGlyphs; Index++) {
    EXPECT_TRUE(Result.Wide.emplace(Wide[Index].UnicodeWeight, &Wide[Index]).second);
  }
  return Result;
}

bool Blank(const UINT8 *Rows, size_t Count) {
  for (size_t Index = 0; Index < Count; Index++) {
    if (Rows[Index] != 0) {
      return false;
    }
  }
  return true;
}

TEST(SetupGlyphs, EveryCharacterBeyondLatin1HasOneGlyph) {
  Glyphs Font = Read();
  std::set<char16_t> Used;
  for (const hii::StringPackage &Package : Strings().StringPackages) {
    // The upper bound is fixed: strings with higher IDs are not scanned. IDs a package lacks are
    // skipped.
    for (EFI_STRING_ID Id = 1; Id <= 1184; Id++) {
      if (const std::u16string *Text = Package.Find(Id)) {
        for (char16_t Code : *Text) {
          if (Code > 0xFF) {
            Used.insert(Code);
          }
        }
      }
    }
  }
  std::set<char16_t> Covered;
  // The pad before each wide character: blank and non-spacing.
  ASSERT_TRUE(Font.Narrow.count(hii::WideCharacterPad));
  // operator[] would insert a null pointer for a missing pad, so the ASSERT has to come first.
  EXPECT_EQ(EFI_GLYPH_NON_SPACING, Font.Narrow[hii::WideCharacterPad]->Attributes);
  EXPECT_TRUE(Blank(Font.Narrow[hii::WideCharacterPad]->GlyphCol1, EFI_GLYPH_HEIGHT));
  Covered.insert(hii::WideCharacterPad);
  for (const auto &[Code, Glyph] : Font.Narrow) {
    if (Code == hii::WideCharacterPad) {
      continue;
    }
    EXPECT_EQ(0, Glyph->Attributes) << std::hex << unsigned(Code);
    // U+3000 is the ideographic space, which is rightly blank.
    EXPECT_FALSE(Blank(Glyph->GlyphCol1, EFI_GLYPH_HEIGHT) && Code != 0x3000) << "blank glyph " << std::hex << unsigned(Code);
    EXPECT_TRUE(Font.Wide.find(Code) == Font.Wide.end()) << "narrow and wide " << std::hex << unsigned(Code);
    Covered.insert(Code);
  }
  for (const auto &[Code, Glyph] : Font.Wide) {
    EXPECT_EQ(EFI_GLYPH_WIDE, Glyph->Attributes) << std::hex << unsigned(Code);
    // One empty half is fine; only a glyph with both halves empty fails.
    EXPECT_FALSE(Blank(Glyph->GlyphCol1, EFI_GLYPH_HEIGHT) && Blank(Glyph->GlyphCol2, EFI_GLYPH_HEIGHT) &&
                 Code != 0x3000)
        << "blank glyph " << std::hex << unsigned(Code);
    Covered.insert(Code);
  }
  // This runs one way: a glyph that no string uses still passes.
  for (char16_t Code : Used) {
    EXPECT_TRUE(Covered.count(Code)) << "no glyph for U+" << std::hex << unsigned(Code);
  }
  // Cyrillic is drawn narrow, CJK ideographs and kana wide.
  for (char16_t Code : Used) {
    if (Code >= 0x0400 && Code <= 0x04FF) {
      EXPECT_TRUE(Font.Narrow.count(Code)) << std::hex << unsigned(Code);
    }
    // Codes outside these ranges, such as U+3001, may be in either map.
    if ((Code >= 0x3040 && Code <= 0x30FF) || (Code >= 0x4E00 && Code <= 0x9FFF)) {
      EXPECT_TRUE(Font.Wide.count(Code)) << std::hex << unsigned(Code);
    }
  }
}

} // namespace
