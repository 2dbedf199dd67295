// String and conversion functions of the base library, with the semantics of
// the EDK II BaseLib safe-string functions.
//
// Every length scan stops after MAX_STRING_LENGTH characters: a string with no
// terminator in that range counts as MAX_STRING_LENGTH characters long, and the
// *S functions refuse it. Sizes of destination buffers are in characters
// (DestMax), never bytes. No function writes past DestMax characters, and every
// successful copy or concatenation leaves a terminated string; a failing one
// leaves Destination[0] = 0 when Destination and DestMax are usable (stricter
// than EDK II, which leaves Destination as it was). The statuses and the order
// of the checks are EDK II's (see BaseLib.cpp); overlapping Source and
// Destination give RETURN_ACCESS_DENIED, a concatenation onto a Destination not
// terminated within DestMax gives EFI_BAD_BUFFER_SIZE.
//
// Comparisons treat a NULL string as empty and compare characters as unsigned
// values. Number parsers skip spaces and tabs, then leading zeros; the hex
// parsers accept a "0x"/"0X" prefix. An overflowing number stores MAX_UINT64
// (MAX_UINTN), leaves EndPointer at the digit that overflowed and returns
// RETURN_UNSUPPORTED; a string without digits gives 0 and RETURN_SUCCESS.
#pragma once

#include <Uefi/UefiBaseType.h>

constexpr UINTN MAX_STRING_LENGTH = 1000000;

// --- CHAR16 -----------------------------------------------------------------
UINTN StrLen(const CHAR16 *String);                    // NULL -> 0
UINTN StrSize(const CHAR16 *String);                   // bytes with terminator; NULL -> 0
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);   // NULL or MaxSize 0 -> 0
UINTN StrnSizeS(const CHAR16 *String, UINTN MaxSize);  // (StrnLenS + 1) * 2
INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString);
INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
RETURN_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
RETURN_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
RETURN_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
RETURN_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);
CHAR16 CharToUpper(CHAR16 Char);
RETURN_STATUS StrDecimalToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
RETURN_STATUS StrDecimalToUint64S(const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data);
RETURN_STATUS StrHexToUintnS(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
RETURN_STATUS StrHexToUint64S(const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data);
// 0 on any error, overflow included (EDK II returns MAX_UINTN on overflow).
UINTN StrDecimalToUintn(const CHAR16 *String);
UINTN StrHexToUintn(const CHAR16 *String);
// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
INTN HexDigitValue(CHAR16 Char);

// --- CHAR8 ------------------------------------------------------------------
UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
UINTN AsciiStrnSizeS(const CHAR8 *String, UINTN MaxSize);
INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
RETURN_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
RETURN_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
RETURN_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
RETURN_STATUS AsciiStrnCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString);
CHAR8 AsciiCharToUpper(CHAR8 Char);
RETURN_STATUS AsciiStrDecimalToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);
RETURN_STATUS AsciiStrHexToUintnS(const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);

// --- Conversions --------------------------------------------------------------
// CHAR16 -> CHAR8 keeps the low byte of each character (EDK II UnicodeStrToAsciiStrS
// refuses characters above 0xFF; so does this one, with RETURN_INVALID_PARAMETER).
RETURN_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax);
RETURN_STATUS UnicodeStrnToAsciiStrS(const CHAR16 *Source, UINTN Length, CHAR8 *Destination,
                                     UINTN DestMax, UINTN *DestinationLength);
RETURN_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);
RETURN_STATUS AsciiStrnToUnicodeStrS(const CHAR8 *Source, UINTN Length, CHAR16 *Destination,
                                     UINTN DestMax, UINTN *DestinationLength);

// --- Small arithmetic helpers -------------------------------------------------
// A zero Divisor gives 0 (and a zero remainder) rather than a divide fault.
UINT64 DivU64x32(UINT64 Dividend, UINT32 Divisor);
UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);
UINT64 MultU64x32(UINT64 Multiplicand, UINT32 Multiplier);
UINT16 SwapBytes16(UINT16 Value);
UINT32 SwapBytes32(UINT32 Value);
UINT64 SwapBytes64(UINT64 Value);
UINT16 ReadUnaligned16(const UINT16 *Buffer);
UINT32 ReadUnaligned32(const UINT32 *Buffer);
UINT64 ReadUnaligned64(const UINT64 *Buffer);
UINT16 WriteUnaligned16(UINT16 *Buffer, UINT16 Value);
UINT32 WriteUnaligned32(UINT32 *Buffer, UINT32 Value);
UINT64 WriteUnaligned64(UINT64 *Buffer, UINT64 Value);
