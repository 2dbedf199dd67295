// The formatter: one table of conversions run through every entry point (CHAR16
// and CHAR8 output, CHAR16 and CHAR8 format), then through every buffer size.
#include <Library/BaseLib.h>
#include <Library/PrintLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LibTestUtil.h"

using libtest::Narrow;
using libtest::Wide;

namespace {

// The four combinations of output width and format width. The helpers below map an entry to its
// name, its output width and its format width, so the tests can treat all four alike.
enum class Entry { Unicode, UnicodeAsciiFormat, Ascii, AsciiUnicodeFormat };
constexpr Entry kEntries[] = {Entry::Unicode, Entry::UnicodeAsciiFormat, Entry::Ascii,
                              Entry::AsciiUnicodeFormat};

const char *EntryName(Entry Which) {
  switch (Which) {
  case Entry::Unicode:
    return "UnicodeSPrint";
  case Entry::UnicodeAsciiFormat:
    return "UnicodeSPrintAsciiFormat";
  case Entry::Ascii:
    return "AsciiSPrint";
  case Entry::AsciiUnicodeFormat:
    return "AsciiSPrintUnicodeFormat";
  }
  return "?";
}

bool WideOutput(Entry Which) {
  return Which == Entry::Unicode || Which == Entry::UnicodeAsciiFormat;
}
// Not the same set as WideOutput: the two mixed entry points differ in which side is CHAR16.
// AsciiUnicodeFormat reads a CHAR16 format and writes CHAR8.
bool WideFormat(Entry Which) {
  return Which == Entry::Unicode || Which == Entry::AsciiUnicodeFormat;
}

// SPrintLength takes a VA_LIST, so this wrapper turns ordinary arguments into one. VA_END must run
// before the return, hence the local for the result.
UINTN CountWideFormat(const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Length = SPrintLength(Format, Marker);
  VA_END(Marker);
  return Length;
}

UINTN CountAsciiFormat(const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Length = SPrintLengthAsciiFormat(Format, Marker);
  VA_END(Marker);
  return Length;
}

// One row: the format (ASCII; widened for the CHAR16-format entry points), the
// text EDK II prints, and the call with the row's arguments.
struct FormatCase {
  std::string Format;
  std::string Expected;
  // Takes the entry point, the buffer, its size in bytes and the format. The format arrives
  // untyped and must have the width that WideFormat reports for the entry, because the call casts
  // it without a check.
  std::function<UINTN(Entry, VOID *, UINTN, const VOID *)> Print;
  // The flag is true for a CHAR16 format and selects SPrintLength; false selects
  // SPrintLengthAsciiFormat.
  std::function<UINTN(bool, const VOID *)> Count;
};

// Binds a row's arguments so that the same call can be replayed for each entry point and buffer
// size. Args are deduced by value, so string literals become pointers. The deduced types are also
// what the variadic calls receive: a row has to pass INT64 or UINT64 for %ld and %lx, and UINTN
// for a * width, or the formatter would read the argument at the wrong size.
template <typename... Args> FormatCase Case(std::string Format, std::string Expected, Args... Arguments) {
  FormatCase Row;
  Row.Format = std::move(Format);
  Row.Expected = std::move(Expected);
  // Captures the pack by value, since the lambda is stored in the row and runs long after Case has
  // returned. Pointers are copied as pointers, so what they refer to must live as long as the
  // table.
  Row.Print = [=](Entry Which, VOID *Buffer, UINTN Size, const VOID *Fmt) -> UINTN {
    switch (Which) {
    case Entry::Unicode:
      return UnicodeSPrint(static_cast<CHAR16 *>(Buffer), Size, static_cast<const CHAR16 *>(Fmt),
                           Arguments...);
    case Entry::UnicodeAsciiFormat:
      return UnicodeSPrintAsciiFormat(static_cast<CHAR16 *>(Buffer), Size, static_cast<const CHAR8 *>(Fmt),
                                      Arguments...);
    case Entry::Ascii:
      return AsciiSPrint(static_cast<CHAR8 *>(Buffer), Size, static_cast<const CHAR8 *>(Fmt), Arguments...);
    case Entry::AsciiUnicodeFormat:
      return AsciiSPrintUnicodeFormat(static_cast<CHAR8 *>(Buffer), Size, static_cast<const CHAR16 *>(Fmt),
                                      Arguments...);
    }
    // Reached just for a value outside the enumeration, as the four cases all return.
    return 0;
  };
  Row.Count = [=](bool Wide, const VOID *Fmt) -> UINTN {
    return Wide ? CountWideFormat(static_cast<const CHAR16 *>(Fmt), Arguments...)
                : CountAsciiFormat(static_cast<const CHAR8 *>(Fmt), Arguments...);
  };
  return Row;
}

// At namespace scope because the table keeps its address and is itself static.
const EFI_GUID kGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// The expected text for %t is "03/07/2024  09:05": month, day, year, then hour and minute. The 59
// seconds set here must not show up, not even by rounding.
const EFI_TIME kTime = {2024, 3, 7, 9, 5, 59, 0, 0, 60, 0, 0};
// Typed null pointers, so that a row passes the pointer type its conversion reads. A null string,
// GUID or time prints a placeholder, and precision cuts that too: "%.4s" gives "<nul".
const CHAR8 *const kNullAscii = nullptr;
const CHAR16 *const kNullWide = nullptr;
const EFI_GUID *const kNullGuid = nullptr;
const EFI_TIME *const kNullTime = nullptr;

// Built on first use and returned by reference, so both table tests share the same rows. Expected
// texts are ASCII, which lets their size serve as the character count for either output width. A
// row added here is tried with all four entry points, both counting functions and a range of
// buffer sizes.
const std::vector<FormatCase> &Table() {
  // Rows that look alike but differ: the sign counts towards a zero-filled width, so "%+02d" of 5
  // is "+5" and "%+03d" is "+05". A precision or a comma turns zero fill off: "%08.3d" pads 005
  // with spaces, and "%,010d" pads 1,234 with five. "%4X" fills with zeros where "%4x" uses
  // spaces. "%.0d" prints nothing for 0, while "%.d" prints "0". A string precision above the text
  // length pads on the left: "%.5a" of "ab" is three spaces and "ab".
  static const std::vector<FormatCase> Rows = {
      // Integers: sizes and signedness
      Case("%d", "0", 0),
      Case("%d", "-1", -1),
      Case("%d", "-2147483648", INT32(0x80000000)),
      Case("%u", "4294967295", -1),
      Case("%ld", "-9223372036854775808", INT64(0x8000000000000000ull)),
      Case("%Ld", "1099511627776", INT64(1) << 40),
      Case("%lu", "18446744073709551615", MAX_UINT64),
      Case("%d|%ld|%d", "7|8589934592|-3", 7, INT64(1) << 33, -3),
      Case("%ld|%d", "-1|7", INT64(-1), 7),
      // Hexadecimal: always uppercase, int unless l/L
      Case("%x", "ABCDEF", 0xABCDEF),
      Case("%X", "1F", 0x1F),
      Case("%x", "FFFFFFFF", -1),
      Case("%lx", "123456789ABCDEF0", UINT64(0x123456789ABCDEF0ull)),
      Case("%lX", "FFFFFFFFFFFFFFFF", MAX_UINT64),
      Case("%Lx", "ABC", UINT64(0xABC)),
      Case("%LX", "0", UINT64(0)),
      Case("%016LX", "0000000000001234", UINT64(0x1234)),
      Case("%016LX", "FEDCBA9876543210", UINT64(0xFEDCBA9876543210ull)),
      Case("%0x", "1F", 0x1F),
      Case("%0x", "0", 0),
      Case("%4X", "001F", 0x1F),
      Case("%4x", "  1F", 0x1F),
      Case("%-4X|", "1F  |", 0x1F),
      Case("%+x", "+1F", 31),
      Case("%02X", "0A", 0xA),
      Case("%%%02X", "%2F", 0x2F),
      Case("%,x", "12345", 0x12345),
      // Zero fill, sign and width
      Case("%02d", "05", 5),
      Case("%02d", "123", 123),
      Case("%02d", "-5", -5),
      Case("%+02d", "+5", 5),
      Case("%+02d", "-5", -5),
      Case("%+02d", "+0", 0),
      Case("%+03d", "+05", 5),
      Case("%05d", "-0042", -42),
      Case("%05d", "00042", 42),
      Case("%5d", "  -42", -42),
      Case("%-5d|", "-42  |", -42),
      Case("%-05d|", "42   |", 42),
      Case("% d", " 42", 42),
      Case("% d", "-42", -42),
      Case("% 05d", " 0042", 42),
      Case("%+d", "+42", 42),
      Case("%+u", "42", 42),
      Case("% u", " 42", 42),
      // Grouping
      Case("%,d", "1,234,567", 1234567),
      Case("%,d", "-1,234,567", -1234567),
      Case("%,d", "999", 999),
      Case("%,d", "1,000", 1000),
      Case("%,Ld", "-9,223,372,036,854,775,808", INT64(0x8000000000000000ull)),
      Case("%,010d", "     1,234", 1234),
      // Precision
      Case("%.3d", "005", 5),
      Case("%.3d", "-005", -5),
      Case("%+.3d", "+005", 5),
      Case("%8.3d", "     005", 5),
      Case("%08.3d", "     005", 5),
      Case("%-8.3d|", "005     |", 5),
      Case("%.3x", "01F", 0x1F),
      Case("%.0d", "", 0),
      Case("%+.0d", "+", 0),
      Case("%.0d", "7", 7),
      Case("%.d", "0", 0),
      // Width and precision from arguments
      Case("%*d", "    42", UINTN(6), 42),
      Case("%-*d|", "7   |", UINTN(4), 7),
      Case("%.*d", "0007", UINTN(4), 7),
      Case("%0*d", "0007", UINTN(4), 7),
      Case("%*.*d", "  007", UINTN(5), UINTN(3), 7),
      // Pointers
      Case("%p", "7E1A2000", reinterpret_cast<VOID *>(UINTN(0x7E1A2000))),
      Case("%p", "0", static_cast<VOID *>(nullptr)),
      Case("%p", "FFFFFFFFFFFFFFF0", reinterpret_cast<VOID *>(UINTN(0xFFFFFFFFFFFFFFF0ull))),
      Case("%16p", "0000000000001234", reinterpret_cast<VOID *>(UINTN(0x1234))),
      Case("%-6p|", "1234  |", reinterpret_cast<VOID *>(UINTN(0x1234))),
      Case("%+ p", "AB", reinterpret_cast<VOID *>(UINTN(0xAB))),
      // Formats the drivers show
      Case("%02d/%02d/%04d", "03/07/2024", 3, 7, 2024),
      Case("%02d:%02d:%02d", "09:05:00", 9, 5, 0),
      Case("(GMT %+02d:%02d)", "(GMT -5:30)", -5, 30),
      Case("(GMT %+02d:%02d)", "(GMT +1:00)", 1, 0),
      Case("(GMT %+03d:%02d)", "(GMT -05:30)", -5, 30),
      Case("Error description: %r", "Error description: Invalid Parameter", EFI_INVALID_PARAMETER),
      // Strings
      Case("%a", "abc", "abc"),
      Case("%s", "abc", u"abc"),
      Case("%S", "abc", u"abc"),
      Case("%a", "<null string>", kNullAscii),
      Case("%s", "<null string>", kNullWide),
      Case("%.4s", "<nul", kNullWide),
      Case("%6a|", "    ab|", "ab"),
      Case("%-6a|", "ab    |", "ab"),
      Case("%.2a", "ab", "abc"),
      Case("%.5a|", "   ab|", "ab"),
      Case("%-6.2s|", "ab    |", u"abcdef"),
      Case("%06a", "    ab", "ab"),
      Case("%.*a", "x", UINTN(1), "xyz"),
      Case("%.0a|", "|", "abc"),
      Case("%a", "", ""),
      Case("%a", "x\ny", "x\ny"),
      Case("[%s|%a]", "[wide|narrow]", u"wide", "narrow"),
      // Characters
      Case("%c", "A", 'A'),
      Case("%c", "Z", u'Z'),
      Case("%3c", "  A", 'A'),
      Case("%-3c|", "B  |", 'B'),
      Case("%c", " ", 0),
      Case("%c%c", "OK", 'O', 'K'),
      Case("%c", "A", 0x10041),
      // Statuses
      Case("%r", "Success", EFI_SUCCESS),
      Case("%r", "Load Error", EFI_LOAD_ERROR),
      Case("%r", "Invalid Parameter", EFI_INVALID_PARAMETER),
      Case("%r", "Out of Resources", EFI_OUT_OF_RESOURCES),
      Case("%r", "Not Found", EFI_NOT_FOUND),
      Case("%r", "Volume Corrupt", EFI_VOLUME_CORRUPTED),
      Case("%r", "Media changed", EFI_MEDIA_CHANGED),
      Case("%r", "Time out", EFI_TIMEOUT),
      Case("%r", "Security Violation", EFI_SECURITY_VIOLATION),
      Case("%r", "HTTP Error", EFI_HTTP_ERROR),
      Case("%r", "Reserved (29)", EncodeError(29)),
      Case("%r", "Warning Unknown Glyph", EFI_WARN_UNKNOWN_GLYPH),
      Case("%r", "Warning Buffer Too Small", EFI_WARN_BUFFER_TOO_SMALL),
      Case("%r", "Warning Reset Required", EFI_WARN_RESET_REQUIRED),
      Case("%r", "00000024", EncodeError(36)),
      Case("%r", "00000000", EncodeError(0)),
      Case("%r", "00000008", EncodeWarning(8)),
      Case("%r", "DEADBEEF", EFI_STATUS(0xA0000000DEADBEEFull)),
      Case("%12r|", "   Not Found|", EFI_NOT_FOUND),
      Case("%-12r|", "Not Found   |", EFI_NOT_FOUND),
      Case("%.3r", "Suc", EFI_SUCCESS),
      // GUIDs and times
      Case("%g", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", &kGuid),
      Case("%g", "<null guid>", kNullGuid),
      Case("%t", "03/07/2024  09:05", &kTime),
      Case("%t", "<null time>", kNullTime),
      // Percent signs, unknown conversions, unfinished conversions
      Case("%%", "%"),
      Case("100%%", "100%"),
      Case("%5%", "    %"),
      Case("%q", "q"),
      Case("abc%", "abc"),
      Case("abc%5", "abc     "),
      Case("abc%l", "abc"),
      // Line ends of the format become CR LF
      Case("a\nb", "a\r\nb"),
      Case("a\r\nb", "a\r\nb"),
      Case("a\n\rb", "a\r\nb"),
      Case("a\rb", "a\rb"),
      Case("\n\n", "\r\n\r\n"),
      Case("%\n", "\r\n"),
      Case("", ""),
      Case("plain text", "plain text"),
      Case("%d %a %r %X", "1 two Success F", 1, "two", EFI_SUCCESS, 0xF),
  };
  // More rules the rows above fix: a status without a name prints its low 32 bits as eight hex
  // digits, so EncodeError(36) gives 00000024. A line feed in the format becomes CR LF, and an
  // existing pair in either order gives a single CR LF, but a line feed inside a string argument
  // is left alone. "%c" keeps 16 bits of its argument, so 0x10041 prints as A, and 0 prints as a
  // space. An unfinished "%5" still pads with five spaces.
  return Rows;
}

// The row's format in the width an entry point takes.
struct FormatText {
  std::string Narrow;
  std::u16string Wide;
  // The pointer refers to this object's own strings, so the FormatText has to outlive the call it
  // is passed to.
  const VOID *For(bool WideFormat) const {
    return WideFormat ? static_cast<const VOID *>(Wide.c_str()) : static_cast<const VOID *>(Narrow.c_str());
  }
};

// Text in the buffer as a std::u16string (CHAR16 output) or widened bytes.
std::u16string Read(const std::vector<UINT8> &Buffer, bool WideOutput, UINTN Characters) {
  // Characters counts characters, not bytes, and the caller keeps it within the buffer. Reading
  // one past the text, as the tests do, brings the terminator along.
  std::u16string Result;
  for (UINTN Index = 0; Index < Characters; Index++) {
    if (WideOutput) {
      CHAR16 Char;
      // The storage is a byte vector, so the two bytes are copied out rather than read through a
      // CHAR16 pointer.
      std::memcpy(&Char, Buffer.data() + Index * 2, 2);
      Result.push_back(Char);
    } else {
      Result.push_back(Buffer[Index]);
    }
  }
  return Result;
}

// Not zero, so a byte that was never written cannot pass for a terminator.
constexpr UINT8 kGuard = 0xA5;

TEST(PrintLibFormat, EveryEntryPointPrintsTheTable) {
  for (const FormatCase &Row : Table()) {
    FormatText Format{Row.Format, Wide(Row.Format)};
    for (Entry Which : kEntries) {
      SCOPED_TRACE(std::string(EntryName(Which)) + " \"" + Narrow(Row.Format) + "\"");
      // Room for 256 CHAR16 characters, far more than any row prints, so nothing is truncated in
      // this test.
      std::vector<UINT8> Buffer(512, kGuard);
      UINTN Length = Row.Print(Which, Buffer.data(), Buffer.size(), Format.For(WideFormat(Which)));
      std::u16string Text = Read(Buffer, WideOutput(Which), Length + 1);
      // Both sides go through Narrow so that a mismatch prints readable text, with control
      // characters such as CR and LF shown as escapes.
      EXPECT_EQ(Narrow(Text.substr(0, Length)), Narrow(Row.Expected));
      EXPECT_EQ(Length, Row.Expected.size());
      EXPECT_EQ(Text[Length], 0) << "not terminated";
    }
    // The counting functions leave the terminator out, as the print functions' return values do.
    EXPECT_EQ(Row.Count(true, Format.For(true)), Row.Expected.size())
        << "SPrintLength of " << Narrow(Row.Format);
    EXPECT_EQ(Row.Count(false, Format.For(false)), Row.Expected.size())
        << "SPrintLengthAsciiFormat of " << Narrow(Row.Format);
  }
}

// Every buffer size from 0 bytes to past the full output: nothing beyond
// BufferSize changes, the output is the longest prefix that fits with its
// terminator, and the return value counts what was written.
TEST(PrintLibFormat, TruncatesAtEveryBufferSize) {
  for (const FormatCase &Row : Table()) {
    FormatText Format{Row.Format, Wide(Row.Format)};
    for (Entry Which : kEntries) {
      UINTN CharSize = WideOutput(Which) ? 2 : 1;
      UINTN Full = Row.Expected.size();
      // Goes in single bytes, so CHAR16 output also gets odd sizes, and stops two characters above
      // the text length, one more than text and terminator need.
      for (UINTN Size = 0; Size <= (Full + 2) * CharSize; Size++) {
        SCOPED_TRACE(std::string(EntryName(Which)) + " \"" + Narrow(Row.Format) + "\" BufferSize " +
                     std::to_string(Size));
        // The 16 extra bytes catch writes past Size. They also keep the pointer non-null when Size
        // is 0, so that case is not mistaken for a NULL buffer.
        std::vector<UINT8> Buffer(Size + 16, kGuard);
        UINTN Length = Row.Print(Which, Buffer.data(), Size, Format.For(WideFormat(Which)));
        UINTN Capacity = Size / CharSize;
        // One character is reserved for the terminator. For a 5-character text as CHAR16 in 7
        // bytes, Capacity is 3, so 2 characters fit. Testing for 0 first keeps Capacity - 1 from
        // wrapping.
        UINTN Fits = Capacity == 0 ? 0 : std::min<UINTN>(Full, Capacity - 1);
        ASSERT_EQ(Length, Fits);
        // With no room for a single character not even a terminator may be written. In the 7-byte
        // example 6 bytes are touched, and the odd seventh must keep its guard value like the
        // bytes beyond the buffer.
        UINTN Touched = Capacity == 0 ? 0 : (Fits + 1) * CharSize;
        for (UINTN Index = Touched; Index < Buffer.size(); Index++) {
          ASSERT_EQ(Buffer[Index], kGuard) << "byte " << Index << " written";
        }
        if (Capacity != 0) {
          std::u16string Text = Read(Buffer, CharSize == 2, Fits + 1);
          ASSERT_EQ(Narrow(Text.substr(0, Fits)), Narrow(Row.Expected.substr(0, Fits)));
          ASSERT_EQ(Text[Fits], 0) << "not terminated";
        }
      }
    }
  }
}

TEST(PrintLibFormat, CharactersBeyondAsciiKeepTheirValueOrLowByte) {
  CHAR8 Narrow8[16];
  CHAR16 Wide16[16];

  // CHAR16 text into CHAR8 output keeps the low byte.
  ASSERT_EQ(AsciiSPrint(Narrow8, sizeof Narrow8, "%s", u"\u00E9\u20AC"), 2u);
  EXPECT_EQ(UINT8(Narrow8[0]), 0xE9);
  // U+20AC loses its high byte and leaves 0xAC; it is not replaced by a question mark or skipped.
  EXPECT_EQ(UINT8(Narrow8[1]), 0xAC);
  // CHAR8 text into CHAR16 output is widened without sign extension.
  ASSERT_EQ(UnicodeSPrint(Wide16, sizeof Wide16, u"%a", "\xE9"), 1u);
  // Where CHAR8 is signed, widening it directly would give 0xFFE9.
  EXPECT_EQ(Wide16[0], 0x00E9);
  // Format characters are copied at their width.
  ASSERT_EQ(UnicodeSPrint(Wide16, sizeof Wide16, u"\u20AC%d", 1), 2u);
  EXPECT_EQ(Wide16[0], 0x20AC);
  ASSERT_EQ(UnicodeSPrintAsciiFormat(Wide16, sizeof Wide16, "\xB0%c", u'\u03A9'), 2u);
  EXPECT_EQ(Wide16[0], 0x00B0);
  // The format is CHAR8, but a %c argument keeps its full 16 bits because the output is CHAR16.
  EXPECT_EQ(Wide16[1], 0x03A9);
  ASSERT_EQ(AsciiSPrintUnicodeFormat(Narrow8, sizeof Narrow8, u"\u00FC"), 1u);
  EXPECT_EQ(UINT8(Narrow8[0]), 0xFC);
}

TEST(PrintLibFormat, NullBufferOrFormat) {
  CHAR16 Wide16[4] = {u'x', u'x', u'x', u'x'};
  CHAR8 Narrow8[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(UnicodeSPrint(nullptr, 100, u"abc"), 0u);
  EXPECT_EQ(AsciiSPrint(nullptr, 100, "abc"), 0u);
  EXPECT_EQ(UnicodeSPrint(Wide16, sizeof Wide16, nullptr), 0u);
  // A missing format still terminates a usable buffer, so the caller finds an empty string and not
  // the old x.
  EXPECT_EQ(Wide16[0], 0);
  EXPECT_EQ(AsciiSPrint(Narrow8, sizeof Narrow8, nullptr), 0u);
  EXPECT_EQ(Narrow8[0], 0);
  EXPECT_EQ(CountWideFormat(nullptr), 0u);
}

// The first count is 5 + 1 + 6 = 12 characters: both arguments are printed in full despite widths
// of 2 and 1, and the bar adds one.
TEST(PrintLibFormat, CountIncludesFieldsWiderThanTheirWidth) {
  // A field whose argument is wider than the width must not shrink the count.
  EXPECT_EQ(CountAsciiFormat("%2d|%1a", 12345, "abcdef"), 12u);
  // Counting has no buffer that could cap it, so a width of 3000 is counted in full: 2999 spaces
  // and one digit.
  EXPECT_EQ(CountWideFormat(u"%*d", UINTN(3000), 1), 3000u);
}

TEST(PrintLibStatus, EveryStandardCodeHasAName) {
  std::vector<std::string> Names;
  // Starts at 0 because the warning encoding of 0 is plain success, which has a name too.
  for (UINTN Code = 0; Code <= 7; Code++) {
    const CHAR8 *Name = EfiStatusToString(EncodeWarning(Code));
    ASSERT_NE(Name, nullptr) << "warning " << Code;
    Names.push_back(Name);
  }
  // Starts at 1: an error with code 0 has no name and is among the unknown values below.
  for (UINTN Code = 1; Code <= 35; Code++) {
    const CHAR8 *Name = EfiStatusToString(EncodeError(Code));
    ASSERT_NE(Name, nullptr) << "error " << Code;
    Names.push_back(Name);
  }
  // Compares all pairs of the 8 + 35 = 43 names, which would expose an entry entered twice.
  for (UINTN First = 0; First < Names.size(); First++) {
    for (UINTN Second = First + 1; Second < Names.size(); Second++) {
      EXPECT_NE(Names[First], Names[Second]);
    }
  }
  // Besides codes just outside the two ranges, this tries values with extra high bits. The last
  // one ends in code 1, yet must not be taken for error 1: the whole value counts, not its low
  // bits.
  for (EFI_STATUS Unknown : {EncodeWarning(8), EncodeError(0), EncodeError(36), EFI_STATUS(0x20000000ull),
                             EFI_STATUS(0xC000000000000001ull)}) {
    EXPECT_EQ(EfiStatusToString(Unknown), nullptr) << std::hex << Unknown;
  }
}

// --- UnicodeValueToStringS / AsciiValueToStringS ---------------------------------

struct ValueCase {
  UINTN Flags;
  INT64 Value;
  // An upper bound on the characters produced, sign and commas included, with 0 for no bound. It
  // pads just when PREFIX_ZERO is set.
  UINTN Width;
  std::string Expected;
};

// Width works differently from a printf width. 42 with width 5 stays "42" unless PREFIX_ZERO is
// given, and then becomes "00042". Digits beyond the width are dropped from the right: -12345 with
// width 3 is "-12", and 1234567 with commas and width 4 is "1,23". Commas cancel the zero fill, so
// 1234 with width 8 is "1,234". Hex takes the value as 64 unsigned bits, which makes -1 sixteen
// Fs.
const ValueCase kValueCases[] = {
    {0, 0, 0, "0"},
    {0, 12345, 0, "12345"},
    {0, -12345, 0, "-12345"},
    {0, INT64(0x8000000000000000ull), 0, "-9223372036854775808"},
    {COMMA_TYPE, 1234567, 0, "1,234,567"},
    {COMMA_TYPE, -1234567, 0, "-1,234,567"},
    {COMMA_TYPE, 123, 0, "123"},
    {COMMA_TYPE, 1000, 0, "1,000"},
    {COMMA_TYPE, INT64(0x8000000000000000ull), 0, "-9,223,372,036,854,775,808"},
    {PREFIX_ZERO, 42, 5, "00042"},
    {PREFIX_ZERO, -42, 5, "-0042"},
    {PREFIX_ZERO, 42, 0, "42"},
    {PREFIX_ZERO | COMMA_TYPE, 1234, 8, "1,234"},
    {PREFIX_ZERO, 5, 37, std::string(36, '0') + "5"},
    {0, 42, 5, "42"},
    {LEFT_JUSTIFY, 42, 5, "42"},
    // More digits than the width: the most significant ones.
    {0, 12345, 3, "123"},
    {0, -12345, 3, "-12"},
    {COMMA_TYPE, 1234567, 4, "1,23"},
    {RADIX_HEX | PREFIX_ZERO, 0x12345, 3, "123"},
    {RADIX_HEX, 255, 0, "FF"},
    {RADIX_HEX | PREFIX_ZERO, 255, 4, "00FF"},
    {RADIX_HEX, -1, 0, "FFFFFFFFFFFFFFFF"},
};

TEST(PrintLibValueToString, ConvertsIntoExactlySizedBuffers) {
  for (const ValueCase &Row : kValueCases) {
    SCOPED_TRACE("flags " + std::to_string(Row.Flags) + " value " + std::to_string(Row.Value) + " width " +
                 std::to_string(Row.Width));
    // Includes the terminator, so the stated buffer size is the smallest that can succeed.
    UINTN Characters = Row.Expected.size() + 1;

    // Four elements more than the function is told about; the first of them is checked for an
    // overrun afterwards.
    std::vector<CHAR16> Wide16(Characters + 4, 0xA5A5);
    ASSERT_EQ(UnicodeValueToStringS(Wide16.data(), Characters * 2, Row.Flags, Row.Value, Row.Width),
              RETURN_SUCCESS);
    EXPECT_EQ(Narrow(std::u16string(Wide16.data())), Row.Expected);
    EXPECT_EQ(Wide16[Characters], 0xA5A5);
    // Sizes are in bytes here. One byte less leaves half a character, which must not count as room
    // for the terminator; the call after it is a whole character short. Both come after the text
    // was checked, so what they do to the buffer does not matter.
    EXPECT_EQ(UnicodeValueToStringS(Wide16.data(), Characters * 2 - 1, Row.Flags, Row.Value, Row.Width),
              RETURN_BUFFER_TOO_SMALL);
    EXPECT_EQ(UnicodeValueToStringS(Wide16.data(), Characters * 2 - 2, Row.Flags, Row.Value, Row.Width),
              RETURN_BUFFER_TOO_SMALL);

    std::vector<CHAR8> Narrow8(Characters + 4, CHAR8(0xA5));
    ASSERT_EQ(AsciiValueToStringS(Narrow8.data(), Characters, Row.Flags, Row.Value, Row.Width),
              RETURN_SUCCESS);
    EXPECT_EQ(std::string(Narrow8.data()), Row.Expected);
    EXPECT_EQ(UINT8(Narrow8[Characters]), 0xA5);
    // For CHAR8 a byte is a character, so there is a single too-small case.
    EXPECT_EQ(AsciiValueToStringS(Narrow8.data(), Characters - 1, Row.Flags, Row.Value, Row.Width),
              RETURN_BUFFER_TOO_SMALL);
  }
}

TEST(PrintLibValueToString, RefusesInvalidArguments) {
  CHAR16 Wide16[64];
  CHAR8 Narrow8[64];
  // One table serves both functions. Value is fixed at 1, which would convert without trouble, so
  // the refusal must come from the argument named in the row.
  struct {
    const char *What;
    CHAR16 *Buffer;
    UINTN Size;
    UINTN Flags;
    UINTN Width;
  } const Rows[] = {
      {"NULL buffer", nullptr, sizeof Wide16, 0, 0},
      {"unknown flag", Wide16, sizeof Wide16, 0x02, 0},
      {"hex with commas", Wide16, sizeof Wide16, RADIX_HEX | COMMA_TYPE, 0},
      {"width too large", Wide16, sizeof Wide16, 0, MAXIMUM_VALUE_CHARACTERS},
      {"buffer too large", Wide16, MAX_STRING_LENGTH * 2 + 2, 0, 0},
  };
  for (const auto &Row : Rows) {
    EXPECT_EQ(UnicodeValueToStringS(Row.Buffer, Row.Size, Row.Flags, 1, Row.Width), RETURN_INVALID_PARAMETER)
        << Row.What;
    // Translates the row for CHAR8: a NULL buffer stays NULL, the normal size becomes that of
    // Narrow8, and the oversized row becomes MAX_STRING_LENGTH + 1. That last size is a claim far
    // from the array's real one, so the function has to refuse it before writing.
    EXPECT_EQ(AsciiValueToStringS(Row.Buffer == nullptr ? nullptr : Narrow8,
                                  Row.Size == sizeof Wide16 ? sizeof Narrow8 : MAX_STRING_LENGTH + 1,
                                  Row.Flags, 1, Row.Width),
              RETURN_INVALID_PARAMETER)
        << Row.What;
  }
  // A size of 0 with otherwise valid arguments is reported as too small, not as invalid, unlike
  // the rows above.
  EXPECT_EQ(UnicodeValueToStringS(Wide16, 0, 0, 1, 0), RETURN_BUFFER_TOO_SMALL);
}

} // namespace
