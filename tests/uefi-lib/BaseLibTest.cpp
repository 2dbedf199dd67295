// Safe-string functions, conversions and number parsing of the base library.
// The CHAR16 and CHAR8 families share every table through a traits type.
#include <Library/BaseLib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LibTestUtil.h"

using libtest::Narrow;
using libtest::Wide;

namespace {

// Gives the CHAR16 functions the short names the typed tests call, so T::CpyS means StrCpyS here.
// AsciiStrings must offer the same names with matching parameter orders, because every test body
// is compiled against both.
struct WideStrings {
  using Char = CHAR16;
  using String = std::u16string;
  // Test texts are written once as narrow literals and widened here for the CHAR16 functions.
  static String Make(const std::string &Ascii) { return Wide(Ascii); }
  static constexpr auto Len = StrLen;
  static constexpr auto Size = StrSize;
  static constexpr auto LenS = StrnLenS;
  static constexpr auto SizeS = StrnSizeS;
  static constexpr auto Cmp = StrCmp;
  static constexpr auto NCmp = StrnCmp;
  static constexpr auto CpyS = StrCpyS;
  static constexpr auto NCpyS = StrnCpyS;
  static constexpr auto CatS = StrCatS;
  static constexpr auto NCatS = StrnCatS;
  static constexpr auto Find = StrStr;
  static constexpr auto Upper = CharToUpper;
  static constexpr auto DecimalS = StrDecimalToUintnS;
  static constexpr auto HexS = StrHexToUintnS;
};

struct AsciiStrings {
  using Char = CHAR8;
  using String = std::string;
  // CHAR8 needs no conversion; Make exists so that the tests can call it for either family.
  static String Make(const std::string &Ascii) { return Ascii; }
  static constexpr auto Len = AsciiStrLen;
  static constexpr auto Size = AsciiStrSize;
  static constexpr auto LenS = AsciiStrnLenS;
  static constexpr auto SizeS = AsciiStrnSizeS;
  static constexpr auto Cmp = AsciiStrCmp;
  static constexpr auto NCmp = AsciiStrnCmp;
  static constexpr auto CpyS = AsciiStrCpyS;
  static constexpr auto NCpyS = AsciiStrnCpyS;
  static constexpr auto CatS = AsciiStrCatS;
  static constexpr auto NCatS = AsciiStrnCatS;
  static constexpr auto Find = AsciiStrStr;
  static constexpr auto Upper = AsciiCharToUpper;
  static constexpr auto DecimalS = AsciiStrDecimalToUintnS;
  static constexpr auto HexS = AsciiStrHexToUintnS;
};

template <typename T> class SafeString : public ::testing::Test {};
using Families = ::testing::Types<WideStrings, AsciiStrings>;
// Instantiates each TYPED_TEST below once for each family, with the traits struct as TypeParam.
TYPED_TEST_SUITE(SafeString, Families);

// Not zero, so that a stray terminator written past DestMax is noticed as well as a stray
// character.
constexpr UINT8 kGuardByte = 0x5A;

// A destination of DestMax characters followed by guard characters, so that a
// write past DestMax shows.
template <typename T> struct Destination {
  using Char = typename T::Char;
  // Storage is declared before DestMax and so is initialised first; the DestMax in its size is the
  // parameter, not the member. Initial is cut at DestMax so that the eight guard characters stay
  // whole.
  explicit Destination(UINTN DestMax, const std::string &Initial = "x")
      : Storage(DestMax + 8, Char(kGuardByte)), DestMax(DestMax) {
    for (UINTN Index = 0; Index < Initial.size() && Index < DestMax; Index++) {
      Storage[Index] = Char(Initial[Index]);
    }
    // A text that fills all DestMax characters gets no terminator. The unterminated row of
    // kCatCases depends on this: four 'q' in a DestMax of 4.
    if (Initial.size() < DestMax) {
      Storage[Initial.size()] = 0;
    }
  }
  Char *Data() { return Storage.data(); }
  // Reads up to the first zero, so a terminator must be somewhere in Storage; rows without a
  // defined result skip this call.
  std::string Text() const { return Narrow(typename T::String(Storage.data())); }
  bool GuardsIntact() const {
    for (UINTN Index = DestMax; Index < Storage.size(); Index++) {
      if (Storage[Index] != Char(kGuardByte)) {
        return false;
      }
    }
    return true;
  }
  std::vector<Char> Storage;
  UINTN DestMax;
};

TYPED_TEST(SafeString, LengthsAreCappedAndNullSafe) {
  using T = TypeParam;
  auto Abc = T::Make("abc");
  EXPECT_EQ(T::Len(Abc.c_str()), 3u);
  // Size is in bytes and includes the terminator: "abc" is 4 characters, which makes 8 bytes for
  // CHAR16 and 4 for CHAR8.
  EXPECT_EQ(T::Size(Abc.c_str()), 4 * sizeof(typename T::Char));
  EXPECT_EQ(T::Len(nullptr), 0u);
  EXPECT_EQ(T::Size(nullptr), 0u);
  EXPECT_EQ(T::LenS(Abc.c_str(), 2), 2u);
  EXPECT_EQ(T::LenS(Abc.c_str(), 0), 0u);
  EXPECT_EQ(T::LenS(nullptr, 10), 0u);
  // When the cap of 2 cuts the string, the size still counts one more character, hence 3.
  EXPECT_EQ(T::SizeS(Abc.c_str(), 2), 3 * sizeof(typename T::Char));
  EXPECT_EQ(T::SizeS(Abc.c_str(), 10), 4 * sizeof(typename T::Char));
  // A cap of 0 gives size 0, not the size of a lone terminator.
  EXPECT_EQ(T::SizeS(Abc.c_str(), 0), 0u);

  // An unterminated string is read for MAX_STRING_LENGTH characters and no further
  // (the heap block ends there; the sanitizer build catches a longer read).
  std::unique_ptr<typename T::Char[]> Unterminated(new typename T::Char[MAX_STRING_LENGTH]);
  std::fill_n(Unterminated.get(), MAX_STRING_LENGTH, typename T::Char('a'));
  EXPECT_EQ(T::Len(Unterminated.get()), MAX_STRING_LENGTH);
  EXPECT_EQ(T::LenS(Unterminated.get(), MAX_STRING_LENGTH), MAX_STRING_LENGTH);
}

// One source run through both the plain copy and the n-copy, which may differ in status and
// result. A null Result or NResult means that the destination's text is not checked.
struct CopyCase {
  const char *What;
  const char *Source;
  UINTN DestMax;
  UINTN Length; // for the n-forms
  RETURN_STATUS CopyStatus;
  RETURN_STATUS NCopyStatus;
  const char *Result;  // of the copy
  const char *NResult; // of the n-copy
};

// A copy needs room for its terminator. "abcd" takes 5 characters, so a DestMax of 4 is one short,
// while the n-copy of 3 characters from "abcdef" fits in 4. The plain copy ignores Length, which
// is why the last row succeeds there and fails only in the n-form.
const CopyCase kCopyCases[] = {
    {"exact fit", "abcd", 5, 4, RETURN_SUCCESS, RETURN_SUCCESS, "abcd", "abcd"},
    {"one short", "abcd", 4, 4, RETURN_BUFFER_TOO_SMALL, RETURN_BUFFER_TOO_SMALL, "", ""},
    {"empty source", "", 1, 0, RETURN_SUCCESS, RETURN_SUCCESS, "", ""},
    {"n-copy takes Length characters", "abcdef", 8, 3, RETURN_SUCCESS, RETURN_SUCCESS, "abcdef", "abc"},
    {"n-copy Length below DestMax of long source", "abcdef", 4, 3, RETURN_BUFFER_TOO_SMALL, RETURN_SUCCESS,
     "", "abc"},
    {"n-copy Length equals DestMax", "abcdef", 4, 4, RETURN_BUFFER_TOO_SMALL, RETURN_BUFFER_TOO_SMALL, "",
     ""},
    {"n-copy Length beyond source", "ab", 8, 100, RETURN_SUCCESS, RETURN_SUCCESS, "ab", "ab"},
    {"DestMax 0", "a", 0, 1, RETURN_INVALID_PARAMETER, RETURN_INVALID_PARAMETER, nullptr, nullptr},
    {"DestMax at the limit", "abc", MAX_STRING_LENGTH, 3, RETURN_SUCCESS, RETURN_SUCCESS, "abc", "abc"},
    {"DestMax beyond the limit", "abc", MAX_STRING_LENGTH + 1, 3, RETURN_INVALID_PARAMETER,
     RETURN_INVALID_PARAMETER, nullptr, nullptr},
    {"Length beyond the limit", "abc", 8, MAX_STRING_LENGTH + 1, RETURN_SUCCESS, RETURN_INVALID_PARAMETER,
     "abc", ""},
};

TYPED_TEST(SafeString, CopiesWithinDestMax) {
  using T = TypeParam;
  for (const CopyCase &Row : kCopyCases) {
    SCOPED_TRACE(Row.What);
    auto Source = T::Make(Row.Source);
    // Huge DestMax values are never written up to: a small real buffer suffices
    // for the cases that succeed or fail before writing.
    UINTN Real = std::min<UINTN>(Row.DestMax, 64);

    // The "old" text tells a destination that was emptied by the failing call from one that was
    // left alone.
    Destination<T> Copy(Real, "old");
    EXPECT_EQ(T::CpyS(Copy.Data(), Row.DestMax, Source.c_str()), Row.CopyStatus);
    if (Row.Result != nullptr) {
      EXPECT_EQ(Copy.Text(), Row.Result);
    }
    // With DestMax 0 the whole storage is guard characters, so this then proves that nothing was
    // written.
    EXPECT_TRUE(Copy.GuardsIntact());

    // A second destination keeps the result of the plain copy from hiding what the n-copy did.
    Destination<T> NCopy(Real, "old");
    EXPECT_EQ(T::NCpyS(NCopy.Data(), Row.DestMax, Source.c_str(), Row.Length), Row.NCopyStatus);
    if (Row.NResult != nullptr) {
      EXPECT_EQ(NCopy.Text(), Row.NResult);
    }
    EXPECT_TRUE(NCopy.GuardsIntact());
  }
}

TYPED_TEST(SafeString, RefusesNullPointers) {
  using T = TypeParam;
  auto Source = T::Make("abc");
  Destination<T> Dest(8, "old");
  UINTN Ignored = 0;
  EXPECT_EQ(T::CpyS(nullptr, 8, Source.c_str()), RETURN_INVALID_PARAMETER);
  // A null source is refused only after the valid destination has been emptied, as the next check
  // shows.
  EXPECT_EQ(T::CpyS(Dest.Data(), 8, nullptr), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(Dest.Text(), "") << "a failed copy leaves an empty string";
  EXPECT_EQ(T::NCpyS(nullptr, 8, Source.c_str(), 3), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(T::CatS(nullptr, 8, Source.c_str()), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(T::NCatS(Dest.Data(), 8, nullptr, 3), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(T::DecimalS(nullptr, nullptr, &Ignored), RETURN_INVALID_PARAMETER);
  // The string is valid here; it is the missing result pointer that must be refused. A null end
  // pointer alone is accepted, as RunParseTable checks.
  EXPECT_EQ(T::HexS(Source.c_str(), nullptr, nullptr), RETURN_INVALID_PARAMETER);
}

TYPED_TEST(SafeString, UnterminatedSourceIsReadOnlyUpToDestMax) {
  using T = TypeParam;
  // Exactly 6 characters of heap, no terminator: a read of a 7th is a sanitizer error.
  std::unique_ptr<typename T::Char[]> Source(new typename T::Char[6]);
  std::fill_n(Source.get(), 6, typename T::Char('s'));
  Destination<T> Dest(6, "old");
  // No terminator turns up within the 6 characters that DestMax allows, so the source counts as
  // too long without a 7th being read.
  EXPECT_EQ(T::CpyS(Dest.Data(), 6, Source.get()), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Dest.Text(), "");
  EXPECT_EQ(T::NCpyS(Dest.Data(), 6, Source.get(), 6), RETURN_BUFFER_TOO_SMALL);
  // Length 5 stops the read before the end of the block, and the function adds the terminator
  // itself.
  EXPECT_EQ(T::NCpyS(Dest.Data(), 8, Source.get(), 5), RETURN_SUCCESS);
  EXPECT_EQ(Dest.Text(), "sssss");
  // "ab" leaves two of the four places, one of them for the terminator, so the source cannot fit.
  Destination<T> Cat(4, "ab");
  EXPECT_EQ(T::CatS(Cat.Data(), 4, Source.get()), RETURN_BUFFER_TOO_SMALL);
  EXPECT_TRUE(Cat.GuardsIntact());
}

// The concatenating counterpart of CopyCase: the same null rule for the results, plus the text
// that is already in the destination.
struct CatCase {
  const char *What;
  const char *Initial; // nullptr: DestMax characters without a terminator
  const char *Source;
  UINTN DestMax;
  UINTN Length;
  RETURN_STATUS CatStatus;
  RETURN_STATUS NCatStatus;
  const char *Result;
  const char *NResult;
};

// What counts is old text plus added text plus terminator: 2 + 2 + 1 fits a DestMax of 5 but not
// 4, and with Length 1 the sum is 4 and fits. A full destination still accepts an empty source, 3
// + 0 + 1. A destination without a terminator has its own status and is emptied.
const CatCase kCatCases[] = {
    {"exact fit", "ab", "cd", 5, 2, RETURN_SUCCESS, RETURN_SUCCESS, "abcd", "abcd"},
    {"one short", "ab", "cd", 4, 2, RETURN_BUFFER_TOO_SMALL, RETURN_BUFFER_TOO_SMALL, "", ""},
    {"n-cat Length below the room", "ab", "cd", 4, 1, RETURN_BUFFER_TOO_SMALL, RETURN_SUCCESS, "", "abc"},
    {"n-cat takes Length characters", "ab", "cdef", 8, 1, RETURN_SUCCESS, RETURN_SUCCESS, "abcdef", "abc"},
    {"n-cat Length too long for the room", "ab", "cdef", 4, 3, RETURN_BUFFER_TOO_SMALL,
     RETURN_BUFFER_TOO_SMALL, "", ""},
    {"empty destination", "", "xyz", 4, 3, RETURN_SUCCESS, RETURN_SUCCESS, "xyz", "xyz"},
    {"full destination", "abc", "", 4, 0, RETURN_SUCCESS, RETURN_SUCCESS, "abc", "abc"},
    {"unterminated destination", nullptr, "x", 4, 1, EFI_BAD_BUFFER_SIZE, EFI_BAD_BUFFER_SIZE, "", ""},
    {"DestMax 0", "", "x", 0, 1, RETURN_INVALID_PARAMETER, RETURN_INVALID_PARAMETER, nullptr, nullptr},
    {"DestMax beyond the limit", "", "x", MAX_STRING_LENGTH + 1, 1, RETURN_INVALID_PARAMETER,
     RETURN_INVALID_PARAMETER, nullptr, nullptr},
};

TYPED_TEST(SafeString, ConcatenatesWithinDestMax) {
  using T = TypeParam;
  for (const CatCase &Row : kCatCases) {
    SCOPED_TRACE(Row.What);
    auto Source = T::Make(Row.Source);
    // Caps the real buffer as in the copy test; the huge DestMax is passed to the function but
    // never allocated.
    UINTN Real = std::min<UINTN>(Row.DestMax, 64);
    // A null Initial becomes exactly Real characters, which leaves Destination no room to add a
    // terminator.
    std::string Initial = Row.Initial != nullptr ? Row.Initial : std::string(Real, 'q');

    Destination<T> Cat(Real, Initial);
    EXPECT_EQ(T::CatS(Cat.Data(), Row.DestMax, Source.c_str()), Row.CatStatus);
    if (Row.Result != nullptr) {
      EXPECT_EQ(Cat.Text(), Row.Result);
    }
    EXPECT_TRUE(Cat.GuardsIntact());

    Destination<T> NCat(Real, Initial);
    EXPECT_EQ(T::NCatS(NCat.Data(), Row.DestMax, Source.c_str(), Row.Length), Row.NCatStatus);
    if (Row.NResult != nullptr) {
      EXPECT_EQ(NCat.Text(), Row.NResult);
    }
    EXPECT_TRUE(NCat.GuardsIntact());
  }
}

TYPED_TEST(SafeString, RefusesOverlap) {
  using T = TypeParam;
  using Char = typename T::Char;
  // The buffer has 32 characters, of which Fill sets the first eight to "abcdefgh"; the zeros
  // after them terminate the string.
  std::vector<Char> Buffer(32, 0);
  auto Fill = [&] {
    std::fill(Buffer.begin(), Buffer.end(), Char(0));
    for (int Index = 0; Index < 8; Index++) {
      Buffer[Index] = Char('a' + Index);
    }
  };

  // The buffer is refilled before each call because the previous one may have changed it.
  Fill();
  // Source inside the destination's DestMax range.
  EXPECT_EQ(T::CpyS(Buffer.data(), 16, Buffer.data() + 2), RETURN_ACCESS_DENIED);
  Fill();
  // Source starting at the last character of the destination's range.
  EXPECT_EQ(T::CpyS(Buffer.data(), 8, Buffer.data() + 7), RETURN_ACCESS_DENIED);
  Fill();
  // Destination inside the source string.
  EXPECT_EQ(T::CpyS(Buffer.data() + 4, 16, Buffer.data()), RETURN_ACCESS_DENIED);
  Fill();
  // The eight source characters at 0 to 7 run into the destination, which starts at 4.
  EXPECT_EQ(T::NCpyS(Buffer.data() + 4, 16, Buffer.data(), 8), RETURN_ACCESS_DENIED);
  Fill();
  // Here the source is the tail of the destination's own string, so appending would overwrite the
  // terminator being looked for.
  EXPECT_EQ(T::CatS(Buffer.data(), 16, Buffer.data() + 1), RETURN_ACCESS_DENIED);
  Fill();
  EXPECT_EQ(T::NCatS(Buffer.data(), 16, Buffer.data() + 1, 2), RETURN_ACCESS_DENIED);

  // Adjacent but disjoint: the source starts right after DestMax characters.
  Fill();
  // The destination covers 12 to 15 and the source starts at 16, where Fill left a zero. The
  // copied string is empty; the case is about the boundary only.
  EXPECT_EQ(T::CpyS(Buffer.data() + 12, 4, Buffer.data() + 16), RETURN_SUCCESS);
  Fill();
  // Source ending right before the destination: "abcd" + terminator at 0..4.
  Buffer[4] = 0;
  // The destination starts at 5, directly after the source's terminator at 4, so the ranges touch
  // without sharing a character.
  EXPECT_EQ(T::CpyS(Buffer.data() + 5, 8, Buffer.data()), RETURN_SUCCESS);
  EXPECT_EQ(Narrow(typename T::String(Buffer.data() + 5)), "abcd");
}

TYPED_TEST(SafeString, ComparesAsUnsignedCharacters) {
  using T = TypeParam;
  using Char = typename T::Char;
  // The temporary strings live until the end of the full expression, so c_str() stays valid during
  // each comparison.
  auto S = [](const char *Text) { return T::Make(Text); };
  EXPECT_EQ(T::Cmp(S("abc").c_str(), S("abc").c_str()), 0);
  EXPECT_LT(T::Cmp(S("abc").c_str(), S("abd").c_str()), 0);
  EXPECT_GT(T::Cmp(S("abcd").c_str(), S("abc").c_str()), 0);
  EXPECT_LT(T::Cmp(S("").c_str(), S("a").c_str()), 0);
  // A null string compares as an empty one: below "a" and, in the next check, equal to "".
  EXPECT_LT(T::Cmp(nullptr, S("a").c_str()), 0);
  EXPECT_EQ(T::Cmp(nullptr, S("").c_str()), 0);
  // The strings differ only at the fourth character, so a count of 3 finds them equal and a count
  // of 4 does not.
  EXPECT_EQ(T::NCmp(S("abcx").c_str(), S("abcy").c_str(), 3), 0);
  EXPECT_LT(T::NCmp(S("abcx").c_str(), S("abcy").c_str(), 4), 0);
  // With a count of 0 nothing is compared, so even different strings are equal.
  EXPECT_EQ(T::NCmp(S("a").c_str(), S("b").c_str(), 0), 0);
  // A character above 0x7F sorts after ASCII.
  Char High[2] = {Char(0xE9), 0};
  // Where CHAR8 is a signed type, 0xE9 holds -23 and a plain comparison would put it before 'z'
  // (0x7A).
  EXPECT_GT(T::Cmp(High, S("z").c_str()), 0);
}

TYPED_TEST(SafeString, FindsSubstrings) {
  using T = TypeParam;
  auto Haystack = T::Make("one two two");
  auto Two = T::Make("two");
  auto Empty = T::Make("");
  auto Missing = T::Make("three");
  // The needle occurs at offsets 4 and 8; the first one is wanted.
  EXPECT_EQ(T::Find(Haystack.c_str(), Two.c_str()), Haystack.c_str() + 4);
  // An empty needle matches at the very start.
  EXPECT_EQ(T::Find(Haystack.c_str(), Empty.c_str()), Haystack.c_str());
  EXPECT_EQ(T::Find(Haystack.c_str(), Missing.c_str()), nullptr);
  // A needle longer than the text is simply not found.
  EXPECT_EQ(T::Find(Two.c_str(), Haystack.c_str()), nullptr);
  EXPECT_EQ(T::Find(nullptr, Two.c_str()), nullptr);
  EXPECT_EQ(T::Upper('q'), 'Q');
  EXPECT_EQ(T::Upper('Q'), 'Q');
  EXPECT_EQ(T::Upper('1'), '1');
}

// One input for the number parsers. End counts characters from the start of Input, including
// skipped blanks and prefix.
struct ParseCase {
  const char *Input;
  RETURN_STATUS Status;
  UINT64 Value;
  UINTN End; // offset EndPointer is left at
};

// Without digits the result is 0 and still a success. Leading blanks are skipped, so "   x" ends
// at 3, and a minus sign is not a digit, so "-5" ends at 0. On overflow the value is MAX_UINT64
// and End stays on the digit that did not fit: the first 19 digits of 18446744073709551616 are
// accepted and the 20th, at offset 19, is not.
const ParseCase kDecimalCases[] = {
    {"0", RETURN_SUCCESS, 0, 1},
    {"123abc", RETURN_SUCCESS, 123, 3},
    {" \t 42", RETURN_SUCCESS, 42, 5},
    {"", RETURN_SUCCESS, 0, 0},
    {"abc", RETURN_SUCCESS, 0, 0},
    {"   x", RETURN_SUCCESS, 0, 3},
    {"-5", RETURN_SUCCESS, 0, 0},
    {"000000000000000000000000001", RETURN_SUCCESS, 1, 27},
    {"18446744073709551615", RETURN_SUCCESS, MAX_UINT64, 20},
    {"18446744073709551616", RETURN_UNSUPPORTED, MAX_UINT64, 19},
    {"99999999999999999999", RETURN_UNSUPPORTED, MAX_UINT64, 19},
};

// Zeros before the x are skipped, so "00x10" is 0x10 with End at 5. An x without a zero before it
// is no prefix, and End then goes back to 0 even past a blank, unlike the decimal "   x". Leading
// zeros do not count towards overflow: 18 digits after "0x" still give 0xFF, while the 17th digit
// of "10000000000000000" does not fit.
const ParseCase kHexCases[] = {
    {"1F", RETURN_SUCCESS, 0x1F, 2},
    {"0x1F", RETURN_SUCCESS, 0x1F, 4},
    {"0X1f", RETURN_SUCCESS, 0x1F, 4},
    {"\t 0xAbC ", RETURN_SUCCESS, 0xABC, 7},
    {"00x10", RETURN_SUCCESS, 0x10, 5},
    {"0x", RETURN_SUCCESS, 0, 2},
    {"x1F", RETURN_SUCCESS, 0, 0},
    {" x1F", RETURN_SUCCESS, 0, 0},
    {"12g", RETURN_SUCCESS, 0x12, 2},
    {"", RETURN_SUCCESS, 0, 0},
    {"FFFFFFFFFFFFFFFF", RETURN_SUCCESS, MAX_UINT64, 16},
    {"0x0000000000000000FF", RETURN_SUCCESS, 0xFF, 20},
    {"10000000000000000", RETURN_UNSUPPORTED, MAX_UINT64, 16},
};

// T picks the character type and Parse the function, so one body serves decimal and hexadecimal in
// both families. The MAX_UINT64 rows need a 64-bit UINTN.
template <typename T, typename Function, UINTN N>
void RunParseTable(Function Parse, const ParseCase (&Cases)[N]) {
  for (const ParseCase &Row : Cases) {
    SCOPED_TRACE(std::string("\"") + Row.Input + "\"");
    auto Input = T::Make(Row.Input);
    typename T::Char *End = nullptr;
    // No row expects 12345, so a parser that leaves the result unwritten is caught.
    UINTN Value = 12345;
    EXPECT_EQ(Parse(Input.c_str(), &End, &Value), Row.Status);
    EXPECT_EQ(Value, Row.Value);
    // Pointer subtraction counts characters, not bytes, so the same End holds for CHAR8 and
    // CHAR16.
    EXPECT_EQ(End - Input.c_str(), INTN(Row.End));
    // EndPointer is optional.
    EXPECT_EQ(Parse(Input.c_str(), nullptr, &Value), Row.Status);
  }
}

TYPED_TEST(SafeString, ParsesDecimal) {
  RunParseTable<TypeParam>(TypeParam::DecimalS, kDecimalCases);
}

TYPED_TEST(SafeString, ParsesHexadecimal) {
  RunParseTable<TypeParam>(TypeParam::HexS, kHexCases);
}

TYPED_TEST(SafeString, RefusesToParseOverlongStrings) {
  using T = TypeParam;
  using Char = typename T::Char;
  // Two extra places allow the terminator to sit first at MAX_STRING_LENGTH, the longest accepted
  // string, and then one further on.
  std::vector<Char> Zeros(MAX_STRING_LENGTH + 2, Char('0'));
  Zeros[MAX_STRING_LENGTH] = 0;
  UINTN Value = 7;
  Char *End = nullptr;
  EXPECT_EQ(T::DecimalS(Zeros.data(), &End, &Value), RETURN_SUCCESS);
  EXPECT_EQ(End, Zeros.data() + MAX_STRING_LENGTH);
  // Overwriting the first terminator makes the string one character too long.
  Zeros[MAX_STRING_LENGTH] = Char('0');
  Zeros[MAX_STRING_LENGTH + 1] = 0;
  // Cleared again so that the last check can tell whether the refused call wrote to it.
  End = nullptr;
  EXPECT_EQ(T::HexS(Zeros.data(), &End, &Value), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(End, nullptr) << "EndPointer untouched on invalid input";
}

// Runs the same tables through the CHAR16 Uint64 functions and the plain ones, so a changed row
// affects these as well.
TEST(BaseLibParse, Uint64FormsAndPlainFormsAgreeWithTheTables) {
  for (const ParseCase &Row : kDecimalCases) {
    auto Input = Wide(Row.Input);
    CHAR16 *End = nullptr;
    UINT64 Value = 0;
    EXPECT_EQ(StrDecimalToUint64S(Input.c_str(), &End, &Value), Row.Status) << Row.Input;
    EXPECT_EQ(Value, Row.Value) << Row.Input;
    // The plain form has no status to return; on overflow it gives 0, where the S form stores
    // MAX_UINT64.
    EXPECT_EQ(StrDecimalToUintn(Input.c_str()), Row.Status == RETURN_SUCCESS ? Row.Value : 0) << Row.Input;
  }
  for (const ParseCase &Row : kHexCases) {
    auto Input = Wide(Row.Input);
    CHAR16 *End = nullptr;
    UINT64 Value = 0;
    EXPECT_EQ(StrHexToUint64S(Input.c_str(), &End, &Value), Row.Status) << Row.Input;
    EXPECT_EQ(Value, Row.Value) << Row.Input;
    EXPECT_EQ(StrHexToUintn(Input.c_str()), Row.Status == RETURN_SUCCESS ? Row.Value : 0) << Row.Input;
  }
  // Null also gives 0, so a caller of the plain forms cannot tell it from a parsed zero.
  EXPECT_EQ(StrDecimalToUintn(nullptr), 0u);
  EXPECT_EQ(StrHexToUintn(nullptr), 0u);
}

// --- Conversions ------------------------------------------------------------------

TEST(BaseLibConvert, UnicodeToAscii) {
  CHAR8 Out[8];
  std::fill_n(Out, 8, 'q');
  // U+00E9 fits in one byte and becomes 0xE9; four characters and the terminator fill the 5
  // exactly.
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"abc\u00E9", Out, 5), RETURN_SUCCESS);
  EXPECT_EQ(std::string(Out), "abc\xE9");
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"abcd", Out, 4), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Out[0], 0);
  // The refill lets the checks below see which places the refused call touched: only the first,
  // which is cleared.
  std::fill_n(Out, 8, 'q');
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"ab\u0100", Out, 8), RETURN_INVALID_PARAMETER) << "not representable";
  EXPECT_EQ(Out[0], 0);
  EXPECT_EQ(Out[1], 'q') << "nothing converted before the refusal";
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"a", Out, 0), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"a", nullptr, 8), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(UnicodeStrToAsciiStrS(nullptr, Out, 8), RETURN_INVALID_PARAMETER);

  UINTN Length = 99;
  // Length receives the number of converted characters without the terminator, so 3 and not 4.
  EXPECT_EQ(UnicodeStrnToAsciiStrS(u"abcdef", 3, Out, 8, &Length), RETURN_SUCCESS);
  EXPECT_EQ(std::string(Out), "abc");
  EXPECT_EQ(Length, 3u);
  // Three characters and a terminator need 4 places. The failure also resets Length, which still
  // held 3 from the call before.
  EXPECT_EQ(UnicodeStrnToAsciiStrS(u"abcdef", 3, Out, 3, &Length), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 0u);
  EXPECT_EQ(UnicodeStrnToAsciiStrS(u"abcdef", 2, Out, 3, &Length), RETURN_SUCCESS);
  EXPECT_EQ(Length, 2u);
  // The length pointer is required, even where the conversion itself would fit.
  EXPECT_EQ(UnicodeStrnToAsciiStrS(u"abc", 3, Out, 8, nullptr), RETURN_INVALID_PARAMETER);

  // The CHAR8 destination overlapping the CHAR16 source.
  CHAR16 Shared[8] = {u'a', u'b', u'c', 0};
  // The source fills bytes 0 to 7 with its terminator, and the destination starts at byte 2.
  EXPECT_EQ(UnicodeStrToAsciiStrS(Shared, reinterpret_cast<CHAR8 *>(Shared) + 2, 8), RETURN_ACCESS_DENIED);
}

TEST(BaseLibConvert, AsciiToUnicode) {
  CHAR16 Out[8];
  std::fill_n(Out, 8, u'q');
  EXPECT_EQ(AsciiStrToUnicodeStrS("ab\xE9", Out, 4), RETURN_SUCCESS);
  // A sign-extended 0xE9 would become U+FFE9 instead of U+00E9.
  EXPECT_EQ(std::u16string(Out), u"ab\u00E9") << "bytes above 0x7F widen without sign";
  EXPECT_EQ(AsciiStrToUnicodeStrS("abcd", Out, 4), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Out[0], 0);
  EXPECT_EQ(AsciiStrToUnicodeStrS("a", Out, MAX_STRING_LENGTH + 1), RETURN_INVALID_PARAMETER);

  UINTN Length = 99;
  EXPECT_EQ(AsciiStrnToUnicodeStrS("abcdef", 4, Out, 8, &Length), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(Out), u"abcd");
  EXPECT_EQ(Length, 4u);
  // Length 8 goes beyond the source, so all six characters count; with the terminator they need 7
  // places and 4 are given.
  EXPECT_EQ(AsciiStrnToUnicodeStrS("abcdef", 8, Out, 4, &Length), RETURN_BUFFER_TOO_SMALL);

  // Aligned to 2 because a CHAR16 pointer into it is formed below. The source takes bytes 0 to 3,
  // and the destination begins at byte 2.
  alignas(2) CHAR8 Shared[16] = "abc";
  EXPECT_EQ(AsciiStrToUnicodeStrS(Shared, reinterpret_cast<CHAR16 *>(Shared + 2), 4), RETURN_ACCESS_DENIED);
}

TEST(BaseLibCompare, AsciiCaseInsensitive) {
  EXPECT_EQ(AsciiStriCmp("Hello", "hELLO"), 0);
  // Shows that folding applies to the order too: by raw codes 'B' (0x42) would come before 'a'
  // (0x61).
  EXPECT_LT(AsciiStriCmp("apple", "Banana"), 0);
  EXPECT_GT(AsciiStriCmp("abc", "AB"), 0);
  // '[' (0x5B) and '{' (0x7B) are 0x20 apart, just like the two cases of a letter, so folding by
  // that bit alone would make them equal.
  EXPECT_NE(AsciiStriCmp("[", "{"), 0) << "only letters fold";
}

// --- Arithmetic and byte order -------------------------------------------------------

TEST(BaseLibArithmetic, DivisionMultiplicationAndByteOrder) {
  UINT32 Remainder = 0;
  // The dividend is 18446744073709551615, that is 1844674407370955161 times 10 plus 5.
  EXPECT_EQ(DivU64x32Remainder(0xFFFFFFFFFFFFFFFFull, 10, &Remainder), 1844674407370955161ull);
  EXPECT_EQ(Remainder, 5u);
  EXPECT_EQ(DivU64x32(1000, 7), 142u);
  EXPECT_EQ(DivU64x32(1000, 0), 0u) << "no divide fault";
  // The product must keep its upper half; cut to 32 bits it would be 0.
  EXPECT_EQ(MultU64x32(0x100000000ull, 3), 0x300000000ull);
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);

  // Sixteen bytes hold an 8-byte access at the last offset, 7, which ends at byte 14. The
  // alignment makes offset 0 aligned for certain and the other seven misaligned.
  alignas(8) UINT8 Bytes[16] = {};
  for (UINTN Offset = 0; Offset < 8; Offset++) {
    WriteUnaligned64(reinterpret_cast<UINT64 *>(Bytes + Offset), 0x1122334455667788ull);
    EXPECT_EQ(Bytes[Offset], 0x88) << "little-endian";
    EXPECT_EQ(ReadUnaligned64(reinterpret_cast<UINT64 *>(Bytes + Offset)), 0x1122334455667788ull);
    // The narrower writes reuse the same offset and overwrite the earlier value, so each read has
    // to follow its own write.
    WriteUnaligned32(reinterpret_cast<UINT32 *>(Bytes + Offset), 0xAABBCCDDu);
    EXPECT_EQ(ReadUnaligned32(reinterpret_cast<UINT32 *>(Bytes + Offset)), 0xAABBCCDDu);
    WriteUnaligned16(reinterpret_cast<UINT16 *>(Bytes + Offset), 0xEEFF);
    EXPECT_EQ(ReadUnaligned16(reinterpret_cast<UINT16 *>(Bytes + Offset)), 0xEEFF);
  }
}

} // namespace
