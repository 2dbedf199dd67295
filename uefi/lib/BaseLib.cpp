// String, conversion and arithmetic functions of the base library.
//
// The safe-string (*S) functions check their arguments in the order and with
// the statuses of the EDK II base library:
//   RETURN_INVALID_PARAMETER  a NULL pointer, DestMax (or Length) above
//                             MAX_STRING_LENGTH, DestMax 0, and, for the
//                             number parsers, a String longer than
//                             MAX_STRING_LENGTH characters
//   EFI_BAD_BUFFER_SIZE       (concatenation) Destination has no terminator
//                             within DestMax characters
//   RETURN_BUFFER_TOO_SMALL   the result with its terminator does not fit
//   RETURN_ACCESS_DENIED      Source and Destination overlap
//
// Stricter than EDK II: every failing copy, concatenation or conversion sets
// Destination[0] = 0 when Destination is not NULL and DestMax is within
// 1..MAX_STRING_LENGTH (EDK II leaves Destination untouched), so that a caller
// that ignores the status never shows a half-built or stale string. This also
// applies to a concatenation whose result would not fit: the existing text is
// dropped.
#include <Library/BaseLib.h>

namespace {

// Length of String, reading at most MaxSize characters; MaxSize when no
// terminator appears among them.
template <typename CharT> UINTN BoundedLength(const CharT *String, UINTN MaxSize) {
  // Both tests come before any read, so a NULL string and a zero limit count as length 0. Callers
  // that must tell NULL from an empty string test for it themselves.
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  UINTN Length = 0;
  // The limit is tested before the character, so String[MaxSize] is never read. With MaxSize 4,
  // "abc" gives 3, while "abcd" and "abcdef" both give 4.
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// TRUE when the byte ranges [Base1, Base1 + Size1) and [Base2, Base2 + Size2) share a byte.
bool RangesOverlap(const VOID *Base1, UINTN Size1, const VOID *Base2, UINTN Size2) {
  UINTN Start1 = reinterpret_cast<UINTN>(Base1);
  UINTN Start2 = reinterpret_cast<UINTN>(Base2);
  // Half-open ranges that merely touch do not overlap: [100, 110) and [110, 120) give false
  // because 110 < 110 fails. Sizes are in bytes, so callers multiply character counts by the
  // character size.
  return Start1 < Start2 + Size2 && Start2 < Start1 + Size1;
}

// Tells whether Destination[0] may be written. Fail needs this because it is also called for the
// very arguments that were just rejected, such as a NULL Destination or a DestMax of 0.
template <typename CharT> bool DestinationUsable(const CharT *Destination, UINTN DestMax) {
  return Destination != nullptr && DestMax != 0 && DestMax <= MAX_STRING_LENGTH;
}

// Ends a failing operation: leaves an empty string behind when that is safe.
template <typename CharT> RETURN_STATUS Fail(CharT *Destination, UINTN DestMax, RETURN_STATUS Status) {
  // Status is passed through unchanged, so callers can clear the buffer and return in one
  // statement.
  if (DestinationUsable(Destination, DestMax)) {
    Destination[0] = 0;
  }
  return Status;
}

constexpr UINTN Minimum(UINTN A, UINTN B) {
  return A < B ? A : B;
}

// Unsigned value of a character: CHAR8 is signed on x86-64, so a byte above
// 0x7F must not compare or widen as a negative number.
inline UINT32 CharValue(CHAR8 Char) {
  return UINT8(Char);
}
inline UINT32 CharValue(CHAR16 Char) {
  return Char;
}

// Only 'a' to 'z' change; accented letters and everything else pass through. A CHAR8 above 0x7F is
// negative, hence below 'a', and is returned as it is.
template <typename CharT> CharT ToUpper(CharT Char) {
  if (Char >= CharT('a') && Char <= CharT('z')) {
    return CharT(Char - (CharT('a') - CharT('A')));
  }
  return Char;
}

// --- Copy and concatenation ---------------------------------------------------

template <typename CharT> RETURN_STATUS CopyS(CharT *Destination, UINTN DestMax, const CharT *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0 || DestMax > MAX_STRING_LENGTH) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  // Scanning stops at DestMax, since a longer Source cannot fit anyway. With DestMax 4, "abc"
  // gives 3 and leaves one place for the terminator, while "abcd" gives 4 and is refused rather
  // than truncated.
  UINTN SourceLength = BoundedLength(Source, DestMax);
  if (SourceLength >= DestMax) {
    return Fail(Destination, DestMax, RETURN_BUFFER_TOO_SMALL);
  }
  // The test covers the whole of Destination, not just the part to be written, so a Source lying
  // in its unused tail is refused too. It needs SourceLength and must run before the first write,
  // because copying over an overlapping Source could change characters not yet read.
  if (RangesOverlap(Destination, DestMax * sizeof(CharT), Source, (SourceLength + 1) * sizeof(CharT))) {
    return Fail(Destination, DestMax, RETURN_ACCESS_DENIED);
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = Source[Index];
  }
  Destination[SourceLength] = 0;
  return RETURN_SUCCESS;
}

// Copies at most Length characters and always adds a terminator on success. Cutting Source at
// Length is a success; running out of room in Destination is not.
template <typename CharT>
RETURN_STATUS CopyNS(CharT *Destination, UINTN DestMax, const CharT *Source, UINTN Length) {
  if (Destination == nullptr || Source == nullptr || DestMax > MAX_STRING_LENGTH ||
      Length > MAX_STRING_LENGTH || DestMax == 0) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  // At most Length characters are copied; Source need not be terminated within them.
  UINTN SourceLength = BoundedLength(Source, Minimum(DestMax, Length));
  // A Length below DestMax always fits, since SourceLength cannot exceed it. With DestMax 4 and
  // Source "abcdef", Length 3 stores "abc" but Length 4 fails; Length 10 with Source "ab" succeeds
  // because the string itself is short.
  if (Length >= DestMax && SourceLength >= DestMax) {
    return Fail(Destination, DestMax, RETURN_BUFFER_TOO_SMALL);
  }
  if (RangesOverlap(Destination, DestMax * sizeof(CharT), Source, (SourceLength + 1) * sizeof(CharT))) {
    return Fail(Destination, DestMax, RETURN_ACCESS_DENIED);
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = Source[Index];
  }
  Destination[SourceLength] = 0;
  return RETURN_SUCCESS;
}

// Appends Source to the text already in Destination. DestMax is the size of the whole buffer
// including that text, not the room left over.
template <typename CharT> RETURN_STATUS CatS(CharT *Destination, UINTN DestMax, const CharT *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax > MAX_STRING_LENGTH || DestMax == 0) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  UINTN DestinationLength = BoundedLength(Destination, DestMax);
  // Room from the existing terminator to the end of the buffer, counting the place for the new
  // terminator. With DestMax 8 and "abc" in Destination it is 5, so up to 4 characters can be
  // appended.
  UINTN CopyLength = DestMax - DestinationLength;
  // Zero room means the scan reached DestMax without finding a terminator, so there is no known
  // end to append to.
  if (CopyLength == 0) {
    return Fail(Destination, DestMax, EFI_BAD_BUFFER_SIZE);
  }
  UINTN SourceLength = BoundedLength(Source, CopyLength);
  if (SourceLength >= CopyLength) {
    return Fail(Destination, DestMax, RETURN_BUFFER_TOO_SMALL);
  }
  if (RangesOverlap(Destination, DestMax * sizeof(CharT), Source, (SourceLength + 1) * sizeof(CharT))) {
    return Fail(Destination, DestMax, RETURN_ACCESS_DENIED);
  }
  // Writing starts on the old terminator. SourceLength was measured beforehand, so the loop does
  // not depend on finding an end while it overwrites.
  CharT *End = Destination + DestinationLength;
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    End[Index] = Source[Index];
  }
  End[SourceLength] = 0;
  return RETURN_SUCCESS;
}

// Appends at most Length characters of Source. It combines the room calculation of CatS with the
// cut-off rule of CopyNS.
template <typename CharT>
RETURN_STATUS CatNS(CharT *Destination, UINTN DestMax, const CharT *Source, UINTN Length) {
  if (Destination == nullptr || Source == nullptr || DestMax > MAX_STRING_LENGTH ||
      Length > MAX_STRING_LENGTH || DestMax == 0) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  UINTN DestinationLength = BoundedLength(Destination, DestMax);
  UINTN CopyLength = DestMax - DestinationLength;
  if (CopyLength == 0) {
    return Fail(Destination, DestMax, EFI_BAD_BUFFER_SIZE);
  }
  // Neither the remaining room nor Length is exceeded while reading, so Source may lack a
  // terminator as long as it has that many characters.
  UINTN SourceLength = BoundedLength(Source, Minimum(CopyLength, Length));
  // Fails only when the characters to append fill all the room. With 5 places left, Length 4
  // always fits, while Length 5 fits only if Source ends within its first 4 characters.
  if (Length >= CopyLength && SourceLength >= CopyLength) {
    return Fail(Destination, DestMax, RETURN_BUFFER_TOO_SMALL);
  }
  if (RangesOverlap(Destination, DestMax * sizeof(CharT), Source, (SourceLength + 1) * sizeof(CharT))) {
    return Fail(Destination, DestMax, RETURN_ACCESS_DENIED);
  }
  CharT *End = Destination + DestinationLength;
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    End[Index] = Source[Index];
  }
  End[SourceLength] = 0;
  return RETURN_SUCCESS;
}

// --- Comparison and search --------------------------------------------------------

// A NULL string compares as the empty string. At most MAX_STRING_LENGTH
// characters take part.
template <typename CharT> INTN CompareN(const CharT *First, const CharT *Second, UINTN Length) {
  static constexpr CharT Empty[1] = {0};
  if (First == nullptr) {
    First = Empty;
  }
  if (Second == nullptr) {
    Second = Empty;
  }
  Length = Minimum(Length, MAX_STRING_LENGTH);
  for (UINTN Index = 0; Index < Length; Index++) {
    // Testing First alone for the terminator suffices, because past the first condition both
    // characters are equal. The loop therefore never runs beyond the end of the shorter string.
    if (First[Index] != Second[Index] || First[Index] == 0) {
      // The result is the difference of the first unequal characters, not just -1, 0 or 1: "ab"
      // against "abc" gives 0 - 99 = -99. Equal strings end here too, with 0.
      return INTN(CharValue(First[Index])) - INTN(CharValue(Second[Index]));
    }
  }
  return 0;
}

// Like CompareN over the full length limit, but both characters are raised to upper case first.
// Since only ASCII letters are folded, other characters must match exactly.
template <typename CharT> INTN CompareNoCase(const CharT *First, const CharT *Second) {
  static constexpr CharT Empty[1] = {0};
  if (First == nullptr) {
    First = Empty;
  }
  if (Second == nullptr) {
    Second = Empty;
  }
  for (UINTN Index = 0; Index < MAX_STRING_LENGTH; Index++) {
    // Folding happens on the original character type and widening afterwards, so bytes above 0x7F
    // are ordered as 128 to 255.
    UINT32 A = CharValue(ToUpper(First[Index]));
    UINT32 B = CharValue(ToUpper(Second[Index]));
    if (A != B || A == 0) {
      return INTN(A) - INTN(B);
    }
  }
  return 0;
}

template <typename CharT> CharT *Find(const CharT *String, const CharT *SearchString) {
  if (String == nullptr || SearchString == nullptr) {
    return nullptr;
  }
  if (SearchString[0] == 0) {
    return const_cast<CharT *>(String);
  }
  for (UINTN Start = 0; Start < MAX_STRING_LENGTH && String[Start] != 0; Start++) {
    if (String[Start] != SearchString[0]) {
      continue;
    }
    UINTN Index = 0;
    while (SearchString[Index] != 0 && Start + Index < MAX_STRING_LENGTH &&
           String[Start + Index] == SearchString[Index]) {
      Index++;
    }
    if (SearchString[Index] == 0) {
      return const_cast<CharT *>(String + Start);
    }
  }
  return nullptr;
}

// --- Number parsing ------------------------------------------------------------------

template <typename CharT> bool IsDecimalDigit(CharT Char) {
  return Char >= CharT('0') && Char <= CharT('9');
}

// Value of a hexadecimal digit, or -1.
template <typename CharT> INTN HexDigitOf(CharT Char) {
  if (IsDecimalDigit(Char)) {
    return INTN(Char - CharT('0'));
  }
  CharT Upper = ToUpper(Char);
  if (Upper >= CharT('A') && Upper <= CharT('F')) {
    return INTN(Upper - CharT('A')) + 10;
  }
  return -1;
}

// Shared checks and prefix skipping of the parsers: blanks (space, tab), then
// leading zeros. EndPointer first points at String itself.
template <typename CharT>
RETURN_STATUS BeginParse(const CharT *String, CharT **EndPointer, const UINT64 *Data) {
  // On either failure in this function EndPointer and Data are left untouched, unlike an overflow,
  // which sets both.
  if (String == nullptr || Data == nullptr) {
    return RETURN_INVALID_PARAMETER;
  }
  // Scanning one character past the limit separates a string of exactly MAX_STRING_LENGTH
  // characters, which is accepted, from a longer one. It also proves that a terminator exists,
  // which the unbounded loops of SkipBlanks and the parsers rely on.
  if (BoundedLength(String, MAX_STRING_LENGTH + 1) > MAX_STRING_LENGTH) {
    return RETURN_INVALID_PARAMETER;
  }
  if (EndPointer != nullptr) {
    *EndPointer = const_cast<CharT *>(String);
  }
  return RETURN_SUCCESS;
}

// Has no length limit of its own; it stops at the terminator, which is not a blank. Only call it
// on a string that BeginParse has accepted.
template <typename CharT> const CharT *SkipBlanks(const CharT *String) {
  while (*String == CharT(' ') || *String == CharT('\t')) {
    String++;
  }
  return String;
}

// Decimal: [blanks][digits]. On overflow *Data = MAX_UINT64, EndPointer points
// at the digit that overflowed and RETURN_UNSUPPORTED is returned. No digits at
// all is not an error: *Data = 0 and EndPointer points after the blanks.
template <typename CharT> RETURN_STATUS ParseDecimal(const CharT *String, CharT **EndPointer, UINT64 *Data) {
  RETURN_STATUS Status = BeginParse(String, EndPointer, Data);
  if (RETURN_ERROR(Status)) {
    return Status;
  }
  String = SkipBlanks(String);
  while (*String == CharT('0')) {
    String++;
  }
  *Data = 0;
  // Parsing ends quietly at the first non-digit: "  0042abc" gives 42 with EndPointer at 'a'.
  // Callers that want the whole string to be a number must check what EndPointer points at.
  while (IsDecimalDigit(*String)) {
    UINT64 Digit = UINT64(*String - CharT('0'));
    // Tests before multiplying, since the product would wrap unnoticed. With 1844674407370955161
    // so far, a digit 5 passes and gives exactly MAX_UINT64; for a digit 6 the limit drops to
    // 1844674407370955160 and the overflow is reported.
    if (*Data > (MAX_UINT64 - Digit) / 10) {
      *Data = MAX_UINT64;
      if (EndPointer != nullptr) {
        *EndPointer = const_cast<CharT *>(String);
      }
      return RETURN_UNSUPPORTED;
    }
    *Data = *Data * 10 + Digit;
    String++;
  }
  if (EndPointer != nullptr) {
    *EndPointer = const_cast<CharT *>(String);
  }
  return RETURN_SUCCESS;
}

// Hexadecimal: [blanks][zeros][x|X][hex digits]. An 'x' is a prefix only after a
// zero: "x1F" and " x1F" give 0 with EndPointer left at the start of String.
// Overflow as for decimal.
template <typename CharT> RETURN_STATUS ParseHex(const CharT *String, CharT **EndPointer, UINT64 *Data) {
  RETURN_STATUS Status = BeginParse(String, EndPointer, Data);
  if (RETURN_ERROR(Status)) {
    return Status;
  }
  String = SkipBlanks(String);
  // Remembered to find out below whether at least one zero came before an 'x'.
  const CharT *AfterBlanks = String;
  while (*String == CharT('0')) {
    String++;
  }
  if (ToUpper(*String) == CharT('X')) {
    // No zero was skipped, so the 'x' is ordinary text. EndPointer still holds the start of String
    // from BeginParse, which differs from other input without digits, where it ends up after the
    // blanks.
    if (String == AfterBlanks) {
      *Data = 0;
      return RETURN_SUCCESS;
    }
    // Any number of zeros may precede the 'x', so "0x1F" and "00x1F" both give 31. A bare "0x"
    // succeeds with 0 and EndPointer after the 'x'.
    String++;
  }
  *Data = 0;
  for (INTN Digit = HexDigitOf(*String); Digit >= 0; Digit = HexDigitOf(*String)) {
    // Shifting by 4 must not lose bits at the top. 0x0FFFFFFFFFFFFFFF followed by 'F' still passes
    // and gives MAX_UINT64; any seventeenth digit after the leading zeros fails.
    if (*Data > ((MAX_UINT64 - UINT64(Digit)) >> 4)) {
      *Data = MAX_UINT64;
      if (EndPointer != nullptr) {
        *EndPointer = const_cast<CharT *>(String);
      }
      return RETURN_UNSUPPORTED;
    }
    *Data = (*Data << 4) + UINT64(Digit);
    String++;
  }
  if (EndPointer != nullptr) {
    *EndPointer = const_cast<CharT *>(String);
  }
  return RETURN_SUCCESS;
}

// --- Conversions ----------------------------------------------------------------------

// Narrows or widens Source into Destination (DestMax characters of DestT).
// Length is the most characters to take (MAX_STRING_LENGTH for a whole string).
template <typename SourceT, typename DestT>
RETURN_STATUS ConvertS(const SourceT *Source, UINTN Length, DestT *Destination, UINTN DestMax,
                       UINTN *DestinationLength) {
  // Cleared before any check, so every failure below reports a length of 0.
  if (DestinationLength != nullptr) {
    *DestinationLength = 0;
  }
  if (Source == nullptr || Destination == nullptr || DestMax > MAX_STRING_LENGTH ||
      Length > MAX_STRING_LENGTH || DestMax == 0) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  UINTN SourceLength = BoundedLength(Source, Minimum(DestMax, Length));
  // Same rule as in CopyNS. Whole-string callers pass MAX_STRING_LENGTH, which is never below an
  // accepted DestMax, so for them a Source that does not fit is always an error.
  if (Length >= DestMax && SourceLength >= DestMax) {
    return Fail(Destination, DestMax, RETURN_BUFFER_TOO_SMALL);
  }
  // The two sides use different character sizes, so each length is scaled by its own type before
  // the byte ranges are compared.
  if (RangesOverlap(Destination, DestMax * sizeof(DestT), Source, (SourceLength + 1) * sizeof(SourceT))) {
    return Fail(Destination, DestMax, RETURN_ACCESS_DENIED);
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    // When narrowing, a character above 0xFF has no one-byte form. All characters are checked
    // before any is written, so the copy loop cannot fail halfway. Values 0x80 to 0xFF are
    // accepted and kept as single bytes.
    if (CharValue(Source[Index]) > 0xFF && sizeof(DestT) == 1) {
      return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
    }
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    // Going through CharValue keeps high bytes from being sign-extended: the byte 0xE9 widens to
    // 0x00E9, where a direct cast of the signed CHAR8 would give 0xFFE9.
    Destination[Index] = DestT(CharValue(Source[Index]));
  }
  Destination[SourceLength] = 0;
  if (DestinationLength != nullptr) {
    *DestinationLength = SourceLength;
  }
  return RETURN_SUCCESS;
}

} // namespace

// --- CHAR16 -----------------------------------------------------------------

UINTN StrLen(const CHAR16 *String) {
  // NULL gives 0, and a string without a terminator in the first MAX_STRING_LENGTH characters
  // gives that limit.
  return BoundedLength(String, MAX_STRING_LENGTH);
}

UINTN StrSize(const CHAR16 *String) {
  // Size in bytes with the terminator: "abc" gives 8, an empty string 2 and NULL 0.
  return String == nullptr ? 0 : (StrLen(String) + 1) * sizeof(CHAR16);
}

UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) {
  return BoundedLength(String, MaxSize);
}

UINTN StrnSizeS(const CHAR16 *String, UINTN MaxSize) {
  // NULL and a zero limit must give 0 here; the formula below would turn their length of 0 into 2
  // bytes.
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  // One terminator is counted even if none was found, so the result can exceed MaxSize characters:
  // "abcdef" with MaxSize 4 gives 10 bytes.
  return (BoundedLength(String, MaxSize) + 1) * sizeof(CHAR16);
}

INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  return CompareN(FirstString, SecondString, MAX_STRING_LENGTH);
}

INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length) {
  // A Length of 0 compares as equal whatever the strings hold.
  return CompareN(FirstString, SecondString, Length);
}

RETURN_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return CopyS(Destination, DestMax, Source);
}

RETURN_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return CopyNS(Destination, DestMax, Source, Length);
}

RETURN_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return CatS(Destination, DestMax, Source);
}

RETURN_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return CatNS(Destination, DestMax, Source, Length);
}

CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) {
  return Find(String, SearchString);
}

CHAR16 CharToUpper(CHAR16 Char) {
  return ToUpper(Char);
}

RETURN_STATUS StrDecimalToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  // Keeps the casts of Value to UINTN lossless, including the MAX_UINT64 stored on overflow. The
  // other UINTN parsers in this library depend on the same equality.
  static_assert(sizeof(UINTN) == sizeof(UINT64), "UINTN parsing shares the 64-bit parser");
  UINT64 Value = 0;
  // A NULL Data is forwarded as NULL so that the parser rejects it; passing &Value would hide the
  // mistake.
  RETURN_STATUS Status = ParseDecimal(String, EndPointer, Data == nullptr ? nullptr : &Value);
  // This status covers a NULL Data, so the write is skipped in that case, and *Data keeps its old
  // value for every rejected argument. An overflow has another status and does store MAX_UINT64.
  if (Status != RETURN_INVALID_PARAMETER) {
    *Data = UINTN(Value);
  }
  return Status;
}

RETURN_STATUS StrDecimalToUint64S(const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data) {
  return ParseDecimal(String, EndPointer, Data);
}

RETURN_STATUS StrHexToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  UINT64 Value = 0;
  RETURN_STATUS Status = ParseHex(String, EndPointer, Data == nullptr ? nullptr : &Value);
  if (Status != RETURN_INVALID_PARAMETER) {
    *Data = UINTN(Value);
  }
  return Status;
}

RETURN_STATUS StrHexToUint64S(const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data) {
  return ParseHex(String, EndPointer, Data);
}

UINTN StrDecimalToUintn(const CHAR16 *String) {
  UINTN Value = 0;
  // Overflow gives 0 here, not the maximum that StrDecimalToUintnS stores. Callers cannot tell a
  // failure from a parsed 0.
  return StrDecimalToUintnS(String, nullptr, &Value) == RETURN_SUCCESS ? Value : 0;
}

UINTN StrHexToUintn(const CHAR16 *String) {
  UINTN Value = 0;
  return StrHexToUintnS(String, nullptr, &Value) == RETURN_SUCCESS ? Value : 0;
}

// --- CHAR8 ------------------------------------------------------------------

UINTN AsciiStrLen(const CHAR8 *String) {
  return BoundedLength(String, MAX_STRING_LENGTH);
}

UINTN AsciiStrSize(const CHAR8 *String) {
  // Characters are one byte, so no scaling is needed. NULL gives 0, an empty string 1.
  return String == nullptr ? 0 : AsciiStrLen(String) + 1;
}

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize) {
  return BoundedLength(String, MaxSize);
}

UINTN AsciiStrnSizeS(const CHAR8 *String, UINTN MaxSize) {
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  return BoundedLength(String, MaxSize) + 1;
}

INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return CompareN(FirstString, SecondString, MAX_STRING_LENGTH);
}

INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length) {
  return CompareN(FirstString, SecondString, Length);
}

INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return CompareNoCase(FirstString, SecondString);
}

RETURN_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return CopyS(Destination, DestMax, Source);
}

RETURN_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  return CopyNS(Destination, DestMax, Source, Length);
}

RETURN_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return CatS(Destination, DestMax, Source);
}

RETURN_STATUS AsciiStrnCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  return CatNS(Destination, DestMax, Source, Length);
}

CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString) {
  return Find(String, SearchString);
}

CHAR8 AsciiCharToUpper(CHAR8 Char) {
  return ToUpper(Char);
}

RETURN_STATUS AsciiStrDecimalToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data) {
  UINT64 Value = 0;
  RETURN_STATUS Status = ParseDecimal(String, EndPointer, Data == nullptr ? nullptr : &Value);
  // As in StrDecimalToUintnS, this test is also what keeps a NULL Data from being written.
  if (Status != RETURN_INVALID_PARAMETER) {
    *Data = UINTN(Value);
  }
  return Status;
}

RETURN_STATUS AsciiStrHexToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data) {
  UINT64 Value = 0;
  RETURN_STATUS Status = ParseHex(String, EndPointer, Data == nullptr ? nullptr : &Value);
  if (Status != RETURN_INVALID_PARAMETER) {
    *Data = UINTN(Value);
  }
  return Status;
}

// --- Conversions --------------------------------------------------------------

RETURN_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax) {
  return ConvertS(Source, MAX_STRING_LENGTH, Destination, DestMax, nullptr);
}

RETURN_STATUS UnicodeStrnToAsciiStrS(const CHAR16 *Source, UINTN Length, CHAR8 *Destination, UINTN DestMax,
                                     UINTN *DestinationLength) {
  // ConvertS treats the length output as optional, but here it is required. The check sits outside
  // ConvertS, and Fail still empties Destination.
  if (DestinationLength == nullptr) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  return ConvertS(Source, Length, Destination, DestMax, DestinationLength);
}

RETURN_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax) {
  return ConvertS(Source, MAX_STRING_LENGTH, Destination, DestMax, nullptr);
}

RETURN_STATUS AsciiStrnToUnicodeStrS(const CHAR8 *Source, UINTN Length, CHAR16 *Destination, UINTN DestMax,
                                     UINTN *DestinationLength) {
  if (DestinationLength == nullptr) {
    return Fail(Destination, DestMax, RETURN_INVALID_PARAMETER);
  }
  // On success *DestinationLength receives the count of characters without the terminator, not the
  // size in bytes.
  return ConvertS(Source, Length, Destination, DestMax, DestinationLength);
}

// --- Small arithmetic helpers -------------------------------------------------

// A zero divisor gives 0 (and remainder 0) instead of a divide fault.
UINT64 DivU64x32(UINT64 Dividend, UINT32 Divisor) {
  return Divisor == 0 ? 0 : Dividend / Divisor;
}

UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  if (Divisor == 0) {
    // Remainder is optional in both branches and is set even for a zero divisor, so callers never
    // read an old value.
    if (Remainder != nullptr) {
      *Remainder = 0;
    }
    return 0;
  }
  if (Remainder != nullptr) {
    *Remainder = UINT32(Dividend % Divisor);
  }
  return Dividend / Divisor;
}

UINT64 MultU64x32(UINT64 Multiplicand, UINT32 Multiplier) {
  // Multiplier is widened to 64 bits first. A product beyond 64 bits wraps, keeping the low 64
  // bits, with no sign of the overflow.
  return Multiplicand * Multiplier;
}

UINT16 SwapBytes16(UINT16 Value) {
  // Reverses the byte order, so 0x1234 becomes 0x3412 and a second call restores the value.
  return __builtin_bswap16(Value);
}
UINT32 SwapBytes32(UINT32 Value) {
  return __builtin_bswap32(Value);
}
UINT64 SwapBytes64(UINT64 Value) {
  return __builtin_bswap64(Value);
}

namespace {
// Reads single bytes, so Buffer needs no alignment. T appears only in the return type and must be
// named by the caller. Buffer must hold sizeof(T) readable bytes, as NULL is not checked.
template <typename T> T ReadLittleEndian(const VOID *Buffer) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  T Value = 0;
  for (UINTN Index = 0; Index < sizeof(T); Index++) {
    // Each byte is widened to T before the shift; as a plain int, shifting by 32 or more for the
    // 64-bit case would be undefined. The bytes 0x34, 0x12 give 0x1234.
    Value = T(Value | (T(Bytes[Index]) << (8 * Index)));
  }
  return Value;
}
// Counterpart of ReadLittleEndian: stores the lowest byte first, so 0x1234 is written as 0x34,
// 0x12. T comes from Value, which therefore decides how many bytes are written.
template <typename T> T WriteLittleEndian(VOID *Buffer, T Value) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < sizeof(T); Index++) {
    Bytes[Index] = UINT8(Value >> (8 * Index));
  }
  return Value;
}
} // namespace

UINT16 ReadUnaligned16(const UINT16 *Buffer) {
  return ReadLittleEndian<UINT16>(Buffer);
}
UINT32 ReadUnaligned32(const UINT32 *Buffer) {
  return ReadLittleEndian<UINT32>(Buffer);
}
UINT64 ReadUnaligned64(const UINT64 *Buffer) {
  return ReadLittleEndian<UINT64>(Buffer);
}
UINT16 WriteUnaligned16(UINT16 *Buffer, UINT16 Value) {
  return WriteLittleEndian(Buffer, Value);
}
UINT32 WriteUnaligned32(UINT32 *Buffer, UINT32 Value) {
  return WriteLittleEndian(Buffer, Value);
}
UINT64 WriteUnaligned64(UINT64 *Buffer, UINT64 Value) {
  return WriteLittleEndian(Buffer, Value);
}

INTN HexDigitValue(CHAR16 Char) {
  // Both letter cases are accepted: 'f' and 'F' give 15, 'g' gives -1. Callers must test for a
  // negative result before using it as a digit.
  return HexDigitOf(Char);
}
