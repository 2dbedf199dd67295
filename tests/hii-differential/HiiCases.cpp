// The case table (see HiiCases.h). Expected values are OVMF's answers; where
// they differ from what the UEFI specification describes, the case says so.
#include "HiiCases.h"

namespace {

// ---------------------------------------------------------------------------
// The string package list
// ---------------------------------------------------------------------------
struct STRING_DEF {
  EFI_STRING_ID Id;
  const CHAR16 *Text;
};
struct LANGUAGE_DEF {
  const CHAR8 *Tag;
  const STRING_DEF *Strings; // ascending IDs
  UINTN Count;
};

constexpr STRING_DEF kEnglish[] = {
    {1, u"English"},
    {2, u"Main"},
    {3, u"Advanced"},
    {10, u"Save & Exit"},
    {11, u"Quote \"x\", tab\t, backslash \\"},
};
constexpr STRING_DEF kJapanese[] = {
    {1, u"\u65E5\u672C\u8A9E"},                     // Japanese
    {2, u"\u30E1\u30A4\u30F3"},                     // main
    {3, u"\u8A73\u7D30"},                           // details
    {10, u"\u4FDD\u5B58\u3057\u3066\u7D42\u4E86"}, // save and exit
    {11, u"\u30D8\u30EB\u30D7"},                    // help
};
constexpr STRING_DEF kDanish[] = {
    {1, u"Dansk"}, {2, u"Hoved"}, {3, u"Avanceret"}, {10, u"Gem og afslut"}, {11, u"Hj\u00E6lp"},
};
constexpr STRING_DEF kSwedish[] = {
    {1, u"Svenska"}, {2, u"Huvud"}, {10, u"Spara och avsluta"}, {11, u"Hj\u00E4lp"},
};
constexpr STRING_DEF kNorwegian[] = {
    {1, u"Norsk"}, {2, u"Hovedmeny"}, {3, u"Avansert"}, {10, u"Lagre og avslutt"},
};
constexpr LANGUAGE_DEF kLanguages[] = {
    {"en-US", kEnglish, ARRAY_SIZE(kEnglish)},   {"ja-JA", kJapanese, ARRAY_SIZE(kJapanese)},
    {"da-DA", kDanish, ARRAY_SIZE(kDanish)},     {"sv-SV", kSwedish, ARRAY_SIZE(kSwedish)},
    {"no-NO", kNorwegian, ARRAY_SIZE(kNorwegian)},
};

constexpr EFI_GUID kListGuid = {0x5D1A3C2E, 0x8B47, 0x4F0E, {0x9A, 0x61, 0x2C, 0x3E, 0x7B, 0x90, 0x14, 0xD5}};

constexpr UINTN kListCapacity = 1024;
struct PACKAGE_LIST_BYTES {
  alignas(8) UINT8 Data[kListCapacity];
  UINTN Size;
};

// Writes little-endian fields into a byte array at compile time.
struct BYTE_WRITER {
  PACKAGE_LIST_BYTES &Out;
  constexpr void Put8(UINT32 Value) { Out.Data[Out.Size++] = UINT8(Value); }
  constexpr void Put16(UINT32 Value) {
    Put8(Value);
    Put8(Value >> 8);
  }
  constexpr void Put32(UINT32 Value) {
    Put16(Value);
    Put16(Value >> 16);
  }
  constexpr void Patch24(UINTN At, UINT32 Value) {
    Out.Data[At] = UINT8(Value);
    Out.Data[At + 1] = UINT8(Value >> 8);
    Out.Data[At + 2] = UINT8(Value >> 16);
  }
  constexpr void Patch32(UINTN At, UINT32 Value) {
    Patch24(At, Value);
    Out.Data[At + 3] = UINT8(Value >> 24);
  }
};

constexpr UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    ++Length;
  }
  return Length;
}

// One string package in the build tools' form: header with the tag, then a
// UCS-2 block per present ID, a SKIP2 block per run of missing IDs, the end
// block.
constexpr void PutSkips(BYTE_WRITER &W, UINT32 Missing) {
  while (Missing > 0) {
    const UINT32 Run = Missing > 0xFFFF ? 0xFFFF : Missing;
    W.Put8(EFI_HII_SIBT_SKIP2);
    W.Put16(Run);
    Missing -= Run;
  }
}

// PadTo: the highest ID of the list; a package that ends earlier gets a SKIP2
// run up to it (as the database stores it), 0 for none.
constexpr void PutStringPackage(BYTE_WRITER &W, const LANGUAGE_DEF &Language, UINT32 PadTo) {
  const UINTN Start = W.Out.Size;
  const UINT32 HdrSize = UINT32(46 + AsciiLength(Language.Tag) + 1);
  W.Put32(0); // length and type, patched below
  W.Put32(HdrSize);
  W.Put32(HdrSize);
  for (UINTN I = 0; I < 16; ++I) {
    W.Put16(0); // LanguageWindow
  }
  W.Put16(1); // LanguageName: string 1
  for (const CHAR8 *C = Language.Tag; *C != 0; ++C) {
    W.Put8(UINT8(*C));
  }
  W.Put8(0);
  UINT32 Next = 1;
  for (UINTN I = 0; I < Language.Count; ++I) {
    const STRING_DEF &String = Language.Strings[I];
    PutSkips(W, String.Id - Next);
    W.Put8(EFI_HII_SIBT_STRING_UCS2);
    for (const CHAR16 *C = String.Text; *C != 0; ++C) {
      W.Put16(*C);
    }
    W.Put16(0);
    Next = String.Id + 1u;
  }
  if (PadTo >= Next) {
    PutSkips(W, PadTo + 1 - Next);
  }
  W.Put8(EFI_HII_SIBT_END);
  W.Patch24(Start, UINT32(W.Out.Size - Start));
  W.Out.Data[Start + 3] = EFI_HII_PACKAGE_STRINGS;
}

constexpr UINT32 HighestId() {
  UINT32 Highest = 0;
  for (const LANGUAGE_DEF &Language : kLanguages) {
    const UINT32 Last = Language.Strings[Language.Count - 1].Id;
    Highest = Last > Highest ? Last : Highest;
  }
  return Highest;
}

constexpr PACKAGE_LIST_BYTES BuildStringPackageList(BOOLEAN AsExported) {
  PACKAGE_LIST_BYTES List{};
  BYTE_WRITER W{List};
  W.Put32(kListGuid.Data1);
  W.Put16(kListGuid.Data2);
  W.Put16(kListGuid.Data3);
  for (UINT8 Byte : kListGuid.Data4) {
    W.Put8(Byte);
  }
  W.Put32(0); // PackageLength, patched below
  for (const LANGUAGE_DEF &Language : kLanguages) {
    PutStringPackage(W, Language, AsExported ? HighestId() : 0);
  }
  W.Put32(0); // the end package: length 4, type EFI_HII_PACKAGE_END
  W.Patch24(List.Size - 4, 4);
  List.Data[List.Size - 1] = EFI_HII_PACKAGE_END;
  W.Patch32(16, UINT32(List.Size));
  return List;
}

constexpr PACKAGE_LIST_BYTES kStringList = BuildStringPackageList(FALSE);
constexpr PACKAGE_LIST_BYTES kStringListExported = BuildStringPackageList(TRUE);

// The first package: HdrSize and StringInfoOffset 52 for "en-US", language
// name = string 1, the tag, then "English" as the first UCS-2 block.
static_assert(kStringList.Data[20 + 3] == EFI_HII_PACKAGE_STRINGS && kStringList.Data[24] == 52 &&
                  kStringList.Data[28] == 52 && kStringList.Data[20 + 44] == 1 &&
                  kStringList.Data[20 + 46] == 'e' && kStringList.Data[20 + 51] == 0 &&
                  kStringList.Data[20 + 52] == EFI_HII_SIBT_STRING_UCS2 && kStringList.Data[20 + 53] == 'E',
              "en-US string package header");
static_assert(kStringList.Size < kListCapacity, "string package list capacity");
static_assert(kStringListExported.Size == kStringList.Size + 3, "only no-NO is padded, by one SKIP2 block");

// ---------------------------------------------------------------------------
// Config strings
// ---------------------------------------------------------------------------
// A <ConfigHdr>: GUID and PATH are bytes in memory order, NAME four digits per
// character ("Data"), PATH an end-of-path node alone.
#define HDR u"GUID=00112233445566778899aabbccddeeff&NAME=0044006100740061&PATH=7fff0400"
constexpr INT32 kHdr = INT32(sizeof(HDR) / sizeof(CHAR16) - 1); // index of the '&' after the header
static_assert(kHdr == 73, "config header length");

constexpr HII_BLOCK_TO_CONFIG_CASE kBlockToConfig[] = {
    // Well-formed requests: the request comes back with VALUE after each
    // block: the block's bytes in reverse order (the number they hold,
    // little-endian), in lowercase digits.
    {u"b2c one block", HDR u"&OFFSET=0&WIDTH=4", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=4&VALUE=67452301"},
    {u"b2c odd width 3", HDR u"&OFFSET=1&WIDTH=3", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=1&WIDTH=3&VALUE=674523"},
    {u"b2c width 1 at last byte", HDR u"&OFFSET=1f&WIDTH=1", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=1f&WIDTH=1&VALUE=f0"},
    {u"b2c width 5 at odd offset", HDR u"&OFFSET=5&WIDTH=5", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=5&WIDTH=5&VALUE=dcfeefcdab"},
    {u"b2c width 9", HDR u"&OFFSET=0&WIDTH=9", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=9&VALUE=feefcdab8967452301"},
    {u"b2c whole block", HDR u"&OFFSET=0&WIDTH=20", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=20&VALUE=f0e1d2c3b4a5968778695a4b3c2d1e0f1032547698badcfeefcdab8967452301"},
    {u"b2c range ending at block end", HDR u"&OFFSET=1c&WIDTH=4", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=1c&WIDTH=4&VALUE=f0e1d2c3"},
    // The echoed request has its hex digits lowercased too.
    {u"b2c mixed-case hex", HDR u"&OFFSET=0000A&WIDTH=0002", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0000a&WIDTH=0002&VALUE=98ba"},
    {u"b2c upper-case hex", HDR u"&OFFSET=1E&WIDTH=2", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=1e&WIDTH=2&VALUE=f0e1"},
    {u"b2c upper-case header",
     u"GUID=00112233445566778899AABBCCDDEEFF&NAME=0044006100740061&PATH=7FFF0400&OFFSET=0&WIDTH=1", 32, FALSE,
     EFI_SUCCESS, HII_PROGRESS_END, HDR u"&OFFSET=0&WIDTH=1&VALUE=01"},
    {u"b2c odd digit counts", HDR u"&OFFSET=000&WIDTH=001", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=000&WIDTH=001&VALUE=01"},
    {u"b2c several blocks", HDR u"&OFFSET=0&WIDTH=2&OFFSET=8&WIDTH=3&OFFSET=1f&WIDTH=1", 32, FALSE,
     EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=2&VALUE=2301&OFFSET=8&WIDTH=3&VALUE=badcfe&OFFSET=1f&WIDTH=1&VALUE=f0"},
    {u"b2c header only", HDR, 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END, HDR},
    {u"b2c request with VALUE", HDR u"&OFFSET=0&WIDTH=1&VALUE=ff", 32, FALSE, EFI_INVALID_PARAMETER,
     kHdr + 17, nullptr},
    // Out of range: Progress is left at the terminator (the UEFI
    // specification leaves it undefined for EFI_DEVICE_ERROR).
    {u"b2c range past block end", HDR u"&OFFSET=1e&WIDTH=4", 32, FALSE, EFI_DEVICE_ERROR, HII_PROGRESS_END,
     nullptr},
    {u"b2c offset past block end", HDR u"&OFFSET=40&WIDTH=1", 32, FALSE, EFI_DEVICE_ERROR, HII_PROGRESS_END,
     nullptr},
    {u"b2c second block out of range", HDR u"&OFFSET=0&WIDTH=1&OFFSET=20&WIDTH=1", 32, FALSE,
     EFI_DEVICE_ERROR, HII_PROGRESS_END, nullptr},
    {u"b2c short block", HDR u"&OFFSET=2&WIDTH=4", 4, FALSE, EFI_DEVICE_ERROR, HII_PROGRESS_END, nullptr},
    // Malformed: a missing name, '=' or number fails at the '&' before the
    // element.
    {u"b2c missing '='", HDR u"&OFFSET0&WIDTH=4", 32, FALSE, EFI_INVALID_PARAMETER, kHdr, nullptr},
    {u"b2c missing WIDTH", HDR u"&OFFSET=0", 32, FALSE, EFI_INVALID_PARAMETER, kHdr, nullptr},
    {u"b2c empty WIDTH", HDR u"&OFFSET=0&WIDTH=", 32, FALSE, EFI_INVALID_PARAMETER, kHdr, nullptr},
    {u"b2c lower-case names", HDR u"&offset=0&width=1", 32, FALSE, EFI_INVALID_PARAMETER, kHdr, nullptr},
    // OVMF does not check the digits (the UEFI specification asks for
    // EFI_INVALID_PARAMETER at the '&' before a non-hex digit): a non-hex
    // digit counts as 0, the text is echoed as it was, and a width of 0
    // gives an empty VALUE.
    {u"b2c non-hex offset", HDR u"&OFFSET=0g&WIDTH=4", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0g&WIDTH=4&VALUE=67452301"},
    {u"b2c non-hex width", HDR u"&OFFSET=0&WIDTH=z", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=z&VALUE="},
    {u"b2c WIDTH=0", HDR u"&OFFSET=0&WIDTH=0", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=0&VALUE="},
    // A trailing '&' is kept after the last VALUE.
    {u"b2c trailing '&'", HDR u"&OFFSET=0&WIDTH=1&", 32, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     HDR u"&OFFSET=0&WIDTH=1&VALUE=01&"},
    // A header without PATH fails at its last character.
    {u"b2c truncated header", u"GUID=0011", 32, FALSE, EFI_INVALID_PARAMETER, 8, nullptr},
    {u"b2c no header", u"OFFSET=0&WIDTH=1", 32, FALSE, EFI_INVALID_PARAMETER, 0, nullptr},
    {u"b2c NULL request", nullptr, 32, FALSE, EFI_INVALID_PARAMETER, HII_PROGRESS_NULL, nullptr},
    {u"b2c NULL block", HDR u"&OFFSET=0&WIDTH=1", 32, TRUE, EFI_INVALID_PARAMETER, 0, nullptr},
};

// (offset, value) pairs of the bytes a ConfigToBlock case writes.
constexpr UINT8 kWriteOne[] = {0, 0x01, 1, 0x23, 2, 0x45, 3, 0x67};
constexpr UINT8 kWriteOdd[] = {2, 0xEF, 3, 0xCD, 4, 0xAB};
constexpr UINT8 kWriteSeveral[] = {0, 0x11, 4, 0x22, 5, 0x33, 7, 0x44};
constexpr UINT8 kWriteAtEnd[] = {4, 0x11, 5, 0x22, 6, 0x33, 7, 0x44};
constexpr UINT8 kWriteShortValue[] = {0, 0x12, 1, 0x00};
constexpr UINT8 kWriteLongValue[] = {0, 0x34};
constexpr UINT8 kWriteOddDigits[] = {0, 0x23, 1, 0x01};
constexpr UINT8 kWriteFirstOnly[] = {0, 0x11};
constexpr UINT8 kWriteNonHexValue[] = {0, 0x10};
constexpr UINT8 kWriteZero[] = {0, 0x00};
constexpr UINT8 kWriteSecondZero[] = {0, 0x11, 1, 0x00};

#define WRITES(Pairs) Pairs, sizeof(Pairs) / 2
#define NO_WRITES nullptr, 0

// On success *BlockSize becomes the index of the last byte written (as the
// UEFI specification says: the largest index modified), not a size; when
// the block is too small, the size it would need.
constexpr HII_CONFIG_TO_BLOCK_CASE kConfigToBlock[] = {
    {u"c2b one block", HDR u"&OFFSET=0&WIDTH=4&VALUE=67452301", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 3, WRITES(kWriteOne), 0},
    {u"c2b odd width, mixed-case value", HDR u"&OFFSET=2&WIDTH=3&VALUE=aBcDeF", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 4, WRITES(kWriteOdd), 0},
    {u"c2b several blocks", HDR u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=4&WIDTH=2&VALUE=3322&OFFSET=7&WIDTH=1&VALUE=44",
     8, FALSE, FALSE, EFI_SUCCESS, HII_PROGRESS_END, 7, WRITES(kWriteSeveral), 0},
    {u"c2b range ending at block end", HDR u"&OFFSET=4&WIDTH=4&VALUE=44332211", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 7, WRITES(kWriteAtEnd), 0},
    // VALUE is a number: fewer digits than the width hold fill the low
    // bytes. OVMF converts them into a buffer of (digits + 1) / 2 + 1 bytes
    // and copies Width bytes from it, so the bytes beyond are whatever its
    // pool held: not compared.
    {u"c2b value shorter than width", HDR u"&OFFSET=0&WIDTH=4&VALUE=12", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 3, WRITES(kWriteShortValue), 0x0C},
    {u"c2b value longer than width", HDR u"&OFFSET=0&WIDTH=1&VALUE=1234", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 0, WRITES(kWriteLongValue), 0},
    {u"c2b odd digit count", HDR u"&OFFSET=0&WIDTH=2&VALUE=123", 8, FALSE, FALSE, EFI_SUCCESS,
     HII_PROGRESS_END, 1, WRITES(kWriteOddDigits), 0},
    {u"c2b block too small", HDR u"&OFFSET=6&WIDTH=4&VALUE=01020304", 8, FALSE, FALSE, EFI_BUFFER_TOO_SMALL,
     HII_PROGRESS_END, 10, NO_WRITES, 0},
    {u"c2b second block too large", HDR u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=8&WIDTH=2&VALUE=3322", 8, FALSE,
     FALSE, EFI_BUFFER_TOO_SMALL, HII_PROGRESS_END, 10, WRITES(kWriteFirstOnly), 0},
    // A header alone is refused (Progress at its end).
    {u"c2b header only", HDR, 8, FALSE, FALSE, EFI_INVALID_PARAMETER, HII_PROGRESS_END, 8, NO_WRITES, 0},
    // Missing element or '=': refused at the '&' before the block.
    {u"c2b missing VALUE", HDR u"&OFFSET=0&WIDTH=1", 8, FALSE, FALSE, EFI_INVALID_PARAMETER, kHdr, 8, NO_WRITES,
     0},
    {u"c2b VALUE without '='", HDR u"&OFFSET=0&WIDTH=1&VALUE11", 8, FALSE, FALSE, EFI_INVALID_PARAMETER, kHdr,
     8, NO_WRITES, 0},
    {u"c2b empty VALUE", HDR u"&OFFSET=0&WIDTH=1&VALUE=", 8, FALSE, FALSE, EFI_INVALID_PARAMETER, kHdr, 8,
     NO_WRITES, 0},
    {u"c2b lower-case names", HDR u"&offset=0&width=1&value=00", 8, FALSE, FALSE, EFI_INVALID_PARAMETER, kHdr,
     8, NO_WRITES, 0},
    // OVMF does not check the digits (the UEFI specification asks for
    // EFI_INVALID_PARAMETER): a non-hex digit counts as 0.
    {u"c2b non-hex value", HDR u"&OFFSET=0&WIDTH=1&VALUE=1x", 8, FALSE, FALSE, EFI_SUCCESS, HII_PROGRESS_END, 0,
     WRITES(kWriteNonHexValue), 0},
    {u"c2b non-hex offset", HDR u"&OFFSET=q&WIDTH=1&VALUE=00", 8, FALSE, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     0, WRITES(kWriteZero), 0},
    {u"c2b second block malformed", HDR u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=1&WIDTH=1&VALUE=zz", 8, FALSE,
     FALSE, EFI_SUCCESS, HII_PROGRESS_END, 1, WRITES(kWriteSecondZero), 0},
    // WIDTH=0 writes nothing and succeeds; the "largest index" is then
    // offset + 0 - 1, which wraps to MAX_UINTN. An OVMF defect, kept here
    // because that is what drivers meet in the firmware.
    {u"c2b WIDTH=0", HDR u"&OFFSET=0&WIDTH=0&VALUE=00", 8, FALSE, FALSE, EFI_SUCCESS, HII_PROGRESS_END,
     MAX_UINTN, NO_WRITES, 0},
    // A header without PATH is refused with Progress at the terminator
    // (BlockToConfig points at the last character instead).
    {u"c2b truncated header", u"GUID=0011", 8, FALSE, FALSE, EFI_INVALID_PARAMETER, HII_PROGRESS_END, 8,
     NO_WRITES, 0},
    {u"c2b NULL response", nullptr, 8, FALSE, FALSE, EFI_INVALID_PARAMETER, HII_PROGRESS_NULL, 8, NO_WRITES, 0},
    // A NULL block is refused only after the walk: *BlockSize holds the size
    // needed and Progress the start of the response.
    {u"c2b NULL block, size 0", HDR u"&OFFSET=0&WIDTH=4&VALUE=67452301", 0, TRUE, FALSE,
     EFI_INVALID_PARAMETER, 0, 4, NO_WRITES, 0},
    {u"c2b NULL block size", HDR u"&OFFSET=0&WIDTH=1&VALUE=11", 8, FALSE, TRUE, EFI_INVALID_PARAMETER,
     HII_PROGRESS_UNTOUCHED, 8, NO_WRITES, 0},
};

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------
constexpr UINTN kRoomy = 512; // bytes offered when the size is not the point

constexpr HII_GET_STRING_CASE kGetString[] = {
    {u"string en-US", "en-US", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 10, u"Main"},
    {u"string ja-JA", "ja-JA", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 8, u"\u30E1\u30A4\u30F3"},
    {u"string da-DA", "da-DA", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 12, u"Hoved"},
    {u"string sv-SV", "sv-SV", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 12, u"Huvud"},
    {u"string no-NO", "no-NO", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 20, u"Hovedmeny"},
    {u"language name ja-JA", "ja-JA", 1, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 8,
     u"\u65E5\u672C\u8A9E"},
    {u"string after the SKIP2 run", "en-US", 10, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 24,
     u"Save & Exit"},
    {u"string with escapes", "en-US", 11, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 58,
     u"Quote \"x\", tab\t, backslash \\"},
    {u"Latin-1 text da-DA", "da-DA", 11, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 12, u"Hj\u00E6lp"},
    // Tags match without regard to case, but whole: no prefix matching.
    {u"language in other case", "EN-us", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_SUCCESS, 10, u"Main"},
    {u"language prefix", "en", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_LANGUAGE, kRoomy, nullptr},
    {u"absent language", "fr-FR", 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_LANGUAGE, kRoomy, nullptr},
    // An ID no language of the list has is EFI_NOT_FOUND, whatever the
    // language asked for; one that another language has is
    // EFI_INVALID_LANGUAGE (never a fallback to it).
    {u"absent language, ID in no language", "fr-FR", 5, HiiDiffHandleOurs, kRoomy, FALSE, EFI_NOT_FOUND, kRoomy,
     nullptr},
    {u"ID inside the SKIP2 run", "en-US", 5, HiiDiffHandleOurs, kRoomy, FALSE, EFI_NOT_FOUND, kRoomy, nullptr},
    {u"ID past the end", "en-US", 12, HiiDiffHandleOurs, kRoomy, FALSE, EFI_NOT_FOUND, kRoomy, nullptr},
    {u"ID skipped in sv-SV only", "sv-SV", 3, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_LANGUAGE, kRoomy,
     nullptr},
    {u"ID past the end of no-NO", "no-NO", 11, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_LANGUAGE, kRoomy,
     nullptr},
    {u"ID 0", "en-US", 0, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_PARAMETER, kRoomy, nullptr},
    {u"buffer too small", "en-US", 10, HiiDiffHandleOurs, 4, FALSE, EFI_BUFFER_TOO_SMALL, 24, nullptr},
    {u"buffer one character short", "en-US", 10, HiiDiffHandleOurs, 22, FALSE, EFI_BUFFER_TOO_SMALL, 24,
     nullptr},
    {u"buffer of the exact size", "en-US", 10, HiiDiffHandleOurs, 24, FALSE, EFI_SUCCESS, 24, u"Save & Exit"},
    {u"size query", "en-US", 2, HiiDiffHandleOurs, 0, TRUE, EFI_BUFFER_TOO_SMALL, 10, nullptr},
    {u"NULL buffer with a size", "en-US", 2, HiiDiffHandleOurs, 100, TRUE, EFI_INVALID_PARAMETER, 100, nullptr},
    {u"NULL language", nullptr, 2, HiiDiffHandleOurs, kRoomy, FALSE, EFI_INVALID_PARAMETER, kRoomy, nullptr},
    {u"NULL handle", "en-US", 2, HiiDiffHandleNull, kRoomy, FALSE, EFI_INVALID_PARAMETER, kRoomy, nullptr},
    {u"handle of no package list", "en-US", 2, HiiDiffHandleStale, kRoomy, FALSE, EFI_NOT_FOUND, kRoomy,
     nullptr},
};

// The tags in package order, ';'-separated. On success *LanguagesSize is left
// as it was (not set to the length used).
constexpr HII_GET_LANGUAGES_CASE kGetLanguages[] = {
    {u"languages", HiiDiffHandleOurs, 64, FALSE, EFI_SUCCESS, 64, "en-US;ja-JA;da-DA;sv-SV;no-NO"},
    {u"languages exact size", HiiDiffHandleOurs, 30, FALSE, EFI_SUCCESS, 30, "en-US;ja-JA;da-DA;sv-SV;no-NO"},
    {u"languages size query", HiiDiffHandleOurs, 0, TRUE, EFI_BUFFER_TOO_SMALL, 30, nullptr},
    {u"languages buffer too small", HiiDiffHandleOurs, 10, FALSE, EFI_BUFFER_TOO_SMALL, 30, nullptr},
    {u"languages NULL buffer with a size", HiiDiffHandleOurs, 64, TRUE, EFI_INVALID_PARAMETER, 64, nullptr},
    {u"languages NULL handle", HiiDiffHandleNull, 64, FALSE, EFI_INVALID_PARAMETER, 64, nullptr},
    {u"languages handle of no package list", HiiDiffHandleStale, 64, FALSE, EFI_NOT_FOUND, 64, nullptr},
};

// ---------------------------------------------------------------------------
// Routing through a driver
// ---------------------------------------------------------------------------
// Varstore GUID 8E2C9A41-1B6D-4F3A-9C5E-27D061B84A93, name "Data"; the driver
// handle's path: vendor node 2F7B3E18-C4A1-4D92-B60D-5A83E1279F4C, end node.
#define RHDR                                                                                             \
  u"GUID=419a2c8e6d1b3a4f9c5e27d061b84a93&NAME=0044006100740061&PATH=01041400183e7b2fa1c4924db60d5a83e1279f4c7fff" \
  u"0400"
#define RGUID u"GUID=419a2c8e6d1b3a4f9c5e27d061b84a93"
#define RPATH u"&PATH=01041400183e7b2fa1c4924db60d5a83e1279f4c7fff0400"
constexpr INT32 kRHdr = INT32(sizeof(RHDR) / sizeof(CHAR16) - 1);
static_assert(kRHdr == 113, "routing header length");

constexpr HII_ROUTE_CASE kRouting[] = {
    {u"extract one block", HiiRouteExtract, RHDR u"&OFFSET=0&WIDTH=1", EFI_SUCCESS, HII_PROGRESS_END,
     RHDR u"&OFFSET=0&WIDTH=1&VALUE=01", RHDR u"&OFFSET=0&WIDTH=1", 1},
    {u"extract whole varstore", HiiRouteExtract, RHDR u"&OFFSET=0&WIDTH=4", EFI_SUCCESS, HII_PROGRESS_END,
     RHDR u"&OFFSET=0&WIDTH=4&VALUE=12342a01", RHDR u"&OFFSET=0&WIDTH=4", 1},
    // A header alone asks for the whole varstore: the router writes the
    // request from the form package, one block per question in IFR order,
    // four-digit OFFSET and WIDTH, adjacent blocks not merged.
    {u"extract header only", HiiRouteExtract, RHDR, EFI_SUCCESS, HII_PROGRESS_END,
     RHDR u"&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0001&WIDTH=0001&VALUE=2a&OFFSET=0002&WIDTH=0002&VALUE=1234",
     RHDR u"&OFFSET=0000&WIDTH=0001&OFFSET=0001&WIDTH=0001&OFFSET=0002&WIDTH=0002", 1},
    // The header matches without regard to case; the driver gets the request
    // as written.
    {u"extract upper-case header", HiiRouteExtract,
     u"GUID=419A2C8E6D1B3A4F9C5E27D061B84A93&NAME=0044006100740061&PATH=01041400183E7B2FA1C4924DB60D5A83E1279F4C7FFF0400&OFFSET=0&WIDTH=1",
     EFI_SUCCESS, HII_PROGRESS_END, RHDR u"&OFFSET=0&WIDTH=1&VALUE=01",
     u"GUID=419A2C8E6D1B3A4F9C5E27D061B84A93&NAME=0044006100740061&PATH=01041400183E7B2FA1C4924DB60D5A83E1279F4C7FFF0400&OFFSET=0&WIDTH=1",
     1},
    {u"extract two requests", HiiRouteExtract, RHDR u"&OFFSET=0&WIDTH=1&" RHDR u"&OFFSET=2&WIDTH=2", EFI_SUCCESS,
     HII_PROGRESS_END, RHDR u"&OFFSET=0&WIDTH=1&VALUE=01&" RHDR u"&OFFSET=2&WIDTH=2&VALUE=1234",
     RHDR u"&OFFSET=2&WIDTH=2", 2},
    // The driver's failure comes back with Progress at the start of the
    // request.
    {u"extract past the varstore", HiiRouteExtract, RHDR u"&OFFSET=2&WIDTH=4", EFI_DEVICE_ERROR, 0, nullptr,
     RHDR u"&OFFSET=2&WIDTH=4", 1},
    // Routing goes by PATH alone: a GUID or NAME that no varstore of the
    // driver's forms has still reaches the driver, which has to check the
    // header itself.
    {u"extract other name", HiiRouteExtract, RGUID u"&NAME=004f00740068" RPATH u"&OFFSET=0&WIDTH=1", EFI_SUCCESS,
     HII_PROGRESS_END, RGUID u"&NAME=004f00740068" RPATH u"&OFFSET=0&WIDTH=1&VALUE=01",
     RGUID u"&NAME=004f00740068" RPATH u"&OFFSET=0&WIDTH=1", 1},
    {u"extract other GUID", HiiRouteExtract,
     u"GUID=00000000000000000000000000000001&NAME=0044006100740061" RPATH u"&OFFSET=0&WIDTH=1", EFI_SUCCESS,
     HII_PROGRESS_END, u"GUID=00000000000000000000000000000001&NAME=0044006100740061" RPATH u"&OFFSET=0&WIDTH=1&VALUE=01",
     u"GUID=00000000000000000000000000000001&NAME=0044006100740061" RPATH u"&OFFSET=0&WIDTH=1", 1},
    {u"extract unknown path", HiiRouteExtract,
     RGUID u"&NAME=0044006100740061&PATH=01041400000000000000000000000000000000007fff0400&OFFSET=0&WIDTH=1",
     EFI_NOT_FOUND, 0, nullptr, nullptr, 0},
    {u"extract without GUID", HiiRouteExtract, u"NAME=0044006100740061" RPATH u"&OFFSET=0&WIDTH=1",
     EFI_INVALID_PARAMETER, 0, nullptr, nullptr, 0},
    {u"route one block", HiiRouteRoute, RHDR u"&OFFSET=1&WIDTH=1&VALUE=7f", EFI_SUCCESS, HII_PROGRESS_END, nullptr,
     RHDR u"&OFFSET=1&WIDTH=1&VALUE=7f", 1},
    {u"route two configurations", HiiRouteRoute,
     RHDR u"&OFFSET=0&WIDTH=1&VALUE=00&" RHDR u"&OFFSET=2&WIDTH=2&VALUE=beef", EFI_SUCCESS, HII_PROGRESS_END,
     nullptr, RHDR u"&OFFSET=2&WIDTH=2&VALUE=beef", 2},
    {u"route unknown path", HiiRouteRoute,
     RGUID u"&NAME=0044006100740061&PATH=01041400000000000000000000000000000000007fff0400&OFFSET=0&WIDTH=1&VALUE=00",
     EFI_NOT_FOUND, 0, nullptr, nullptr, 0},
    {u"route without GUID", HiiRouteRoute, u"NAME=0044006100740061" RPATH u"&OFFSET=0&WIDTH=1&VALUE=00",
     EFI_INVALID_PARAMETER, 0, nullptr, nullptr, 0},
    {u"route past the varstore", HiiRouteRoute, RHDR u"&OFFSET=3&WIDTH=2&VALUE=0000", EFI_BUFFER_TOO_SMALL, 0,
     nullptr, RHDR u"&OFFSET=3&WIDTH=2&VALUE=0000", 1},
    {u"route other name", HiiRouteRoute, RGUID u"&NAME=004f00740068" RPATH u"&OFFSET=0&WIDTH=1&VALUE=00",
     EFI_SUCCESS, HII_PROGRESS_END, nullptr, RGUID u"&NAME=004f00740068" RPATH u"&OFFSET=0&WIDTH=1&VALUE=00", 1},
};

// The routing package list, byte by byte: list header (GUID, length), form
// package, end package.
#define ROUTING_LIST_LENGTH (20 + 4 + 39 + 27 + 6 + 14 + 17 + 20 + 2 + 2 + 4)
alignas(8) constexpr UINT8 kRoutingList[] = {
    // package list header: GUID 7C41D5E2-9A0B-4E63-8F27-1D5C6B90A3E4
    0xE2, 0xD5, 0x41, 0x7C, 0x0B, 0x9A, 0x63, 0x4E, 0x8F, 0x27, 0x1D, 0x5C, 0x6B, 0x90, 0xA3, 0xE4,
    UINT8(ROUTING_LIST_LENGTH), 0, 0, 0,
    // form package
    UINT8(ROUTING_LIST_LENGTH - 24), 0, 0, EFI_HII_PACKAGE_FORMS,
    // FORM_SET: GUID, title 2, help 3, one class GUID (platform setup); scope
    EFI_IFR_FORM_SET_OP, 0x80 | 39, 0x9F, 0x31, 0x6B, 0x0D, 0xE2, 0x4A, 0x58, 0x45, 0xA9, 0x1C, 0x73, 0x0E, 0x5D,
    0x88, 0x26, 0xB4, 2, 0, 3, 0, 1, 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32, 0xEB, 0x83,
    0x26, 0x04, 0x0E,
    // VARSTORE: GUID, id 1, size 4, "Data"
    EFI_IFR_VARSTORE_OP, 27, 0x41, 0x9A, 0x2C, 0x8E, 0x6D, 0x1B, 0x3A, 0x4F, 0x9C, 0x5E, 0x27, 0xD0, 0x61, 0xB8,
    0x4A, 0x93, 1, 0, 4, 0, 'D', 'a', 't', 'a', 0,
    // FORM 1, title 2; scope
    EFI_IFR_FORM_OP, 0x80 | 6, 1, 0, 2, 0,
    // CHECKBOX: prompt 2, help 3, question 1, varstore 1, offset 0, flags 0, checkbox flags 0
    EFI_IFR_CHECKBOX_OP, 14, 2, 0, 3, 0, 1, 0, 1, 0, 0, 0, 0, 0,
    // NUMERIC one byte at 1: question 2, 0..255 step 1, decimal
    EFI_IFR_NUMERIC_OP, 17, 2, 0, 3, 0, 2, 0, 1, 0, 1, 0, 0, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 0,
    0xFF, 1,
    // NUMERIC two bytes at 2: question 3, 0..0xFFFF step 1, hex
    EFI_IFR_NUMERIC_OP, 20, 2, 0, 3, 0, 3, 0, 1, 0, 2, 0, 0, EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_HEX, 0, 0,
    0xFF, 0xFF, 1, 0,
    EFI_IFR_END_OP, 2, // form
    EFI_IFR_END_OP, 2, // formset
    // end package
    4, 0, 0, EFI_HII_PACKAGE_END,
};
static_assert(sizeof(kRoutingList) == ROUTING_LIST_LENGTH, "routing package list length");
static_assert(ROUTING_LIST_LENGTH < 256, "one-byte lengths above");

} // namespace

const UINT8 gHiiDiffBlock[HII_DIFF_BLOCK_SIZE] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
    0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0,
};

const EFI_GUID gHiiDiffPackageListGuid = kListGuid;
const UINT8 *const gHiiDiffStringPackageList = kStringList.Data;
const UINTN gHiiDiffStringPackageListSize = kStringList.Size;
const UINT8 *const gHiiDiffStringPackageListExported = kStringListExported.Data;
const UINTN gHiiDiffStringPackageListExportedSize = kStringListExported.Size;

const UINT8 gHiiDiffDriverBlock[HII_DIFF_DRIVER_BLOCK_SIZE] = {0x01, 0x2A, 0x34, 0x12};
const UINT8 gHiiDiffDriverPath[24] = {
    0x01, 0x04, 20, 0, 0x18, 0x3E, 0x7B, 0x2F, 0xA1, 0xC4, 0x92, 0x4D,
    0xB6, 0x0D, 0x5A, 0x83, 0xE1, 0x27, 0x9F, 0x4C, 0x7F, 0xFF, 4, 0,
};
const UINT8 *const gHiiDiffRoutingPackageList = kRoutingList;
const UINTN gHiiDiffRoutingPackageListSize = sizeof(kRoutingList);
// The database adds a device path package (the driver handle's path) after
// the form package.
const CHAR16 *const gHiiDiffRoutingExportLayout = u"02:131 08:28 DF:4";

const HII_DIFF_TABLE gHiiDiffTable = {
    kBlockToConfig, ARRAY_SIZE(kBlockToConfig), kConfigToBlock, ARRAY_SIZE(kConfigToBlock),
    kGetString,     ARRAY_SIZE(kGetString),     kGetLanguages,  ARRAY_SIZE(kGetLanguages),
    kRouting,       ARRAY_SIZE(kRouting),
};
