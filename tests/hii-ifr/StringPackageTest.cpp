// String packages: header, every block kind the parser reads, string IDs
// through SKIP runs, and malformed packages.
#include "IfrBytes.h"

using namespace ifrtest;

namespace {

// The offsets noted on the right count from the start of the package: 46 fixed header bytes and
// the 6 bytes of "en-US" with its terminator put the first block at 52. A changed text or an added
// block moves all later offsets and IDs, and the tables in the next test with them.
Bytes AllBlocks() {
  Bytes Blocks;
  Blocks.Add(Ucs2Block(u"English"))                            // 52: ID 1
      .U8(EFI_HII_SIBT_SKIP1).U8(3)                            // 69: IDs 2-4
      .Add(Ucs2Block(u"Five"))                                 // 71: ID 5
      .U8(EFI_HII_SIBT_SKIP2).U16(0x100)                       // 82: IDs 6-261
      .U8(EFI_HII_SIBT_STRINGS_UCS2).U16(2).Ucs2(u"A").Ucs2(u"BC") // 85: IDs 262, 263
      .U8(EFI_HII_SIBT_DUPLICATE).U16(5)                       // 98: ID 264
      .U8(EFI_HII_SIBT_EXT2).U8(EFI_HII_SIBT_FONT).U16(15)     // 101: font 1, 19 px, "F"
      .U8(1).U16(19).U32(0).Ucs2(u"F")
      .U8(EFI_HII_SIBT_STRING_UCS2_FONT).U8(1).Ucs2(u"x\u00e9") // 116: ID 265
      .U8(EFI_HII_SIBT_STRING_SCSU).Ascii("Hi")                // 124: ID 266
      .Add(EndBlock());                                        // 128
  return Blocks;
}

TEST(StringPackage, DecodesHeaderBlocksAndIds) {
  Bytes Package = StringPackage("en-US", AllBlocks());
  // Checked before parsing, so that a slip in the byte builder is not mistaken for a parser error.
  ASSERT_EQ(129u, Package.size());
  hii::Result<hii::StringPackage> Parsed = hii::ParseStringPackage(Package.Span(), 0);
  ASSERT_TRUE(Parsed.Ok()) << Parsed.Error().ToString();
  const hii::StringPackage &P = *Parsed;
  EXPECT_EQ(129u, P.Length);
  EXPECT_EQ(52u, P.HdrSize);
  EXPECT_EQ(52u, P.StringInfoOffset);
  EXPECT_EQ("en-US", P.Language);
  EXPECT_EQ(1, P.LanguageName);
  EXPECT_EQ(std::u16string(16, u'\0'), P.LanguageWindow);

  // Skipped IDs have no entry at all. ID 264 holds the text of ID 5, which its DUPLICATE block
  // refers to, and ID 265 holds only the text of its block, without the font number.
  std::map<EFI_STRING_ID, std::u16string> Expected = {
      {1, u"English"}, {5, u"Five"}, {262, u"A"}, {263, u"BC"}, {264, u"Five"}, {265, u"x\u00e9"}, {266, u"Hi"}};
  EXPECT_EQ(Expected, P.Strings);
  // ID 2 lies in the first skipped run, so the lookup gives null, not an empty string.
  EXPECT_EQ(nullptr, P.Find(2));
  ASSERT_NE(nullptr, P.Find(5));
  EXPECT_EQ(u"Five", *P.Find(5));
  // The SCSU text "Hi" is plain ASCII and decodes exactly, so it is not listed as approximate.
  EXPECT_TRUE(P.ApproximateStrings.empty());

  // Blocks follow each other without gaps, so offset plus length gives the next offset: 52 + 17 =
  // 69. FirstId is the next free ID when the block starts. A block that uses up no ID, such as the
  // font or END, still records it, with a count of 0.
  struct Block {
    size_t Offset, Length;
    UINT8 Type;
    EFI_STRING_ID FirstId;
    UINT32 IdCount;
  } Blocks[] = {
      {52, 17, EFI_HII_SIBT_STRING_UCS2, 1, 1},   {69, 2, EFI_HII_SIBT_SKIP1, 2, 3},
      {71, 11, EFI_HII_SIBT_STRING_UCS2, 5, 1},   {82, 3, EFI_HII_SIBT_SKIP2, 6, 256},
      {85, 13, EFI_HII_SIBT_STRINGS_UCS2, 262, 2}, {98, 3, EFI_HII_SIBT_DUPLICATE, 264, 1},
      {101, 15, EFI_HII_SIBT_EXT2, 265, 0},       {116, 8, EFI_HII_SIBT_STRING_UCS2_FONT, 265, 1},
      {124, 4, EFI_HII_SIBT_STRING_SCSU, 266, 1}, {128, 1, EFI_HII_SIBT_END, 267, 0},
  };
  // Fatal, because the loop indexes both tables up to the expected count.
  ASSERT_EQ(std::size(Blocks), P.Blocks.size());
  for (size_t Index = 0; Index < std::size(Blocks); Index++) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Blocks[Index].Offset, P.Blocks[Index].Offset);
    EXPECT_EQ(Blocks[Index].Length, P.Blocks[Index].Length);
    EXPECT_EQ(Blocks[Index].Type, P.Blocks[Index].BlockType);
    EXPECT_EQ(Blocks[Index].FirstId, P.Blocks[Index].FirstId);
    EXPECT_EQ(Blocks[Index].IdCount, P.Blocks[Index].IdCount);
  }
  // Block 6 is the EXT2 block. Its BlockType only says that it is extended; the kind of content is
  // in the second type byte.
  EXPECT_EQ(EFI_HII_SIBT_FONT, P.Blocks[6].BlockType2);
}

TEST(StringPackage, SkipRunsReachTheLastId) {
  // ID 1, 65533 skipped (2 to 0xFFFE), then 0xFFFF: the last ID there is.
  Bytes Blocks = Bytes().Add(Ucs2Block(u"English")).U8(EFI_HII_SIBT_SKIP2).U16(0xFFFD).Add(Ucs2Block(u"Last")).Add(EndBlock());
  Bytes Package = StringPackage("fr-FR", Blocks);
  hii::Result<hii::StringPackage> Parsed = hii::ParseStringPackage(Package.Span(), 0);
  // After "Last" the next ID would be 0x10000, which no longer fits into 16 bits. That must not be
  // an error as long as only END follows.
  ASSERT_TRUE(Parsed.Ok()) << Parsed.Error().ToString();
  // The 65533 skipped IDs add no entries; only the two texts are stored.
  EXPECT_EQ(2u, Parsed->Strings.size());
  ASSERT_NE(nullptr, Parsed->Find(0xFFFF));
  EXPECT_EQ(u"Last", *Parsed->Find(0xFFFF));
}

TEST(StringPackage, ScsuBeyondPlainBytesIsApproximate) {
  Bytes Blocks = Bytes().Add(Ucs2Block(u"English")).U8(EFI_HII_SIBT_STRING_SCSU).U8('a').U8(0x0F).U8(0xE9).U8(0).Add(EndBlock());
  Bytes Package = StringPackage("en-US", Blocks);
  hii::Result<hii::StringPackage> Parsed = hii::ParseStringPackage(Package.Span(), 0);
  ASSERT_TRUE(Parsed.Ok()) << Parsed.Error().ToString();
  // The byte 0x0F is not interpreted but replaced by U+FFFD, and reading goes on with the next
  // byte, so 0xE9 still comes out as U+00E9.
  EXPECT_EQ(u"a\uFFFD\u00e9", *Parsed->Find(2));
  EXPECT_EQ((std::vector<EFI_STRING_ID>{2}), Parsed->ApproximateStrings);
}

TEST(StringPackage, MalformedPackagesGiveTheOffset) {
  // Writes the header by hand so that HdrSize and StringInfoOffset can be wrong while the package
  // length stays right. The tag bytes are copied as given with no terminator added, so callers
  // pass "en-US\0" with an explicit size of 6; without it the string would stop at the NUL.
  auto WithHeader = [](UINT32 HdrSize, UINT32 StringInfoOffset, const std::string &TagBytes, const Bytes &Blocks) {
    Bytes Out;
    // 46 is the size of the fields before the tag: 4 for the package header, 4 for each of the two
    // offsets, 32 for the language window and 2 for the language name.
    Out.U24(46 + TagBytes.size() + Blocks.size()).U8(EFI_HII_PACKAGE_STRINGS).U32(HdrSize).U32(StringInfoOffset);
    for (int Index = 0; Index < 16; Index++) {
      Out.U16(0);
    }
    Out.U16(1);
    for (char Char : TagBytes) {
      Out.U8(UINT8(Char));
    }
    return Out.Add(Blocks);
  };
  // One complete 17-byte block that uses ID 1. Cases that begin with it have their faulty block at
  // 52 + 17 = 69.
  Bytes Ok = Bytes().Add(Ucs2Block(u"English"));
  // An unterminated text is reported at the start of its block, a cut SKIP2 count at the count (69
  // + 1) and a bad header field at that field (4, 8 or 46). In the two ID cases, SKIP2 with 0xFFFE
  // moves the next ID from 2 to 0x10000. That alone is accepted; the error falls on the following
  // block, at 72, which tries to use or skip another ID. The upper bounds 70 and 69 come from a
  // package of 46 + 6 + 17 + 1 = 70 bytes.
  struct Case {
    const char *Name;
    Bytes Package;
    size_t Offset;
    const char *Message;
  } Cases[] = {
      {"unterminated string", StringPackage("en-US", Bytes().U8(EFI_HII_SIBT_STRING_UCS2).U16('A').U16('B')), 52,
       "string block: text is not terminated before the package end"},
      {"string cut inside a code unit", StringPackage("en-US", Bytes().U8(EFI_HII_SIBT_STRING_UCS2).U16('A').U8(0)), 52,
       "string block: text is not terminated before the package end"},
      {"unterminated in a STRINGS block", StringPackage("en-US", Bytes().U8(EFI_HII_SIBT_STRINGS_UCS2).U16(2).Ucs2(u"A").U16('B')), 52,
       "string block: text is not terminated before the package end"},
      {"unterminated SCSU", StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_STRING_SCSU).U8('A')), 69,
       "string block: text is not terminated before the package end"},
      {"no END block", StringPackage("en-US", Ok), 69, "string package: no END block before the package end"},
      {"bytes after END", StringPackage("en-US", Bytes().Add(Ok).Add(EndBlock()).U8(0)), 70,
       "string package: 1 byte after the END block"},
      {"unknown block type", StringPackage("en-US", Bytes().Add(Ok).U8(0x50).Add(EndBlock())), 69,
       "string block: unknown block type 0x50"},
      {"SKIP2 count cut", StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_SKIP2).U8(1)), 70,
       "SKIP2 block: needs 2 bytes, 1 left"},
      {"ID above 0xFFFF", StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_SKIP2).U16(0xFFFE).Add(Ucs2Block(u"X")).Add(EndBlock())),
       72, "string block defines a string ID above 0xFFFF"},
      {"SKIP past 0xFFFF",
       StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_SKIP2).U16(0xFFFE).U8(EFI_HII_SIBT_SKIP1).U8(1).Add(EndBlock())), 72,
       "SKIP block runs past string ID 0xFFFF"},
      {"EXT1 length below its header", StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_EXT1).U8(0x40).U8(2).Add(EndBlock())), 69,
       "extended string block: length 2 is below its header (3)"},
      {"EXT4 length past the end", StringPackage("en-US", Bytes().Add(Ok).U8(EFI_HII_SIBT_EXT4).U8(0x40).U32(0x10000).Add(EndBlock())),
       69, "extended string block: needs 65536 bytes, 7 left"},
      {"HdrSize below the header", WithHeader(46, 52, std::string("en-US\0", 6), Bytes().Add(Ok).Add(EndBlock())), 4,
       "string package: HdrSize 46 is outside 47..70"},
      {"HdrSize past the package", WithHeader(80, 52, std::string("en-US\0", 6), Bytes().Add(Ok).Add(EndBlock())), 4,
       "string package: HdrSize 80 is outside 47..70"},
      {"tag not terminated", WithHeader(52, 52, "en-USx", Bytes().Add(Ok).Add(EndBlock())), 46,
       "string package: language tag is not terminated within HdrSize"},
      {"StringInfoOffset inside the header", WithHeader(52, 50, std::string("en-US\0", 6), Bytes().Add(Ok).Add(EndBlock())), 8,
       "string package: StringInfoOffset 50 is outside 52..69"},
      {"StringInfoOffset at the end", WithHeader(52, 70, std::string("en-US\0", 6), Bytes().Add(Ok).Add(EndBlock())), 8,
       "string package: StringInfoOffset 70 is outside 52..69"},
      {"package shorter than the header", Bytes().U24(20).U8(EFI_HII_PACKAGE_STRINGS).U64(0).U64(0), 0,
       "string package: length 20 is below the 47-byte header"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    hii::Result<hii::StringPackage> Parsed = hii::ParseStringPackage(Each.Package.Span(), 0);
    // Fatal, because the error is read next and exists only when parsing failed.
    ASSERT_FALSE(Parsed.Ok());
    EXPECT_EQ(Each.Offset, Parsed.Error().Offset) << Parsed.Error().ToString();
    EXPECT_EQ(Each.Message, Parsed.Error().Message);
  }
}

} // namespace
