// Formatted output compatible with the EDK II print library.
//
// Format: %[flags][width][.precision][size]type
//   flags:  '-' left-justify, '+' sign, ' ' space for sign, '0' zero fill, ',' thousands
//   width/precision: digits or '*' (taken from a UINTN-sized int argument)
//   size:   'l' or 'L' = 64-bit argument (d, u, x, X)
//   type:   a (CHAR8 *), s / S (CHAR16 *), c (CHAR16, passed as int), d (INT32),
//           u (UINT32), x / X (UINT32 hex), p (pointer), r (EFI_STATUS name),
//           g (EFI_GUID *), t (EFI_TIME *), %% (a percent sign)
//   A NULL string, GUID or time pointer prints "<null string>" / "<null guid>" /
//   "<null time>".
//   Line ends in the format (not in arguments) are written as CR LF: "\n" and
//   "\n\r" become "\r\n".
//   Exact behaviour of flags, widths and precisions (EDK II's): see PrintLib.cpp.
//
// BufferSize is in bytes. The output never overruns the buffer and is always
// terminated when BufferSize allows one character; the return value is the
// number of characters written, terminator excluded. A NULL buffer returns 0;
// a NULL format writes an empty string.
#pragma once

#include <Uefi/UefiBaseType.h>
#include <stdarg.h>

typedef va_list VA_LIST;
#define VA_START(Marker, Parameter) va_start(Marker, Parameter)
#define VA_ARG(Marker, TYPE) va_arg(Marker, TYPE)
#define VA_END(Marker) va_end(Marker)
#define VA_COPY(Dest, Start) va_copy(Dest, Start)

UINTN UnicodeSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...);
UINTN UnicodeVSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString,
                     VA_LIST Marker);
UINTN UnicodeSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...);
UINTN UnicodeVSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString,
                                VA_LIST Marker);
UINTN AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...);
UINTN AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker);
UINTN AsciiSPrintUnicodeFormat(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...);
UINTN AsciiVSPrintUnicodeFormat(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString,
                                VA_LIST Marker);

// Pool strings: a new buffer the caller frees, NULL when allocation fails.
// CatSPrint appends the formatted text to String (which may be NULL) in a new
// buffer; String itself is neither changed nor freed.
CHAR16 *CatSPrint(CHAR16 *String, const CHAR16 *FormatString, ...);
CHAR16 *CatVSPrint(CHAR16 *String, const CHAR16 *FormatString, VA_LIST Marker);

// Number of characters the formatted output needs, terminator excluded.
UINTN SPrintLength(const CHAR16 *FormatString, VA_LIST Marker);
UINTN SPrintLengthAsciiFormat(const CHAR8 *FormatString, VA_LIST Marker);

// Value to text. Flags: LEFT_JUSTIFY, COMMA_TYPE, PREFIX_ZERO, RADIX_HEX.
// Width 0 means no width; hexadecimal is uppercase. BufferSize is in bytes.
// The text is left-aligned and never padded with spaces; at most Width
// characters appear (the most significant ones when the value is longer).
// PREFIX_ZERO (ignored with Width 0 or COMMA_TYPE) fills with '0' after the
// sign up to Width characters; LEFT_JUSTIFY is accepted and has no effect.
// RETURN_INVALID_PARAMETER: NULL Buffer, unknown flags, RADIX_HEX with
// COMMA_TYPE, Width >= MAXIMUM_VALUE_CHARACTERS, a BufferSize beyond
// MAX_STRING_LENGTH characters. RETURN_BUFFER_TOO_SMALL: the text and its
// terminator do not fit.
constexpr UINTN LEFT_JUSTIFY = 0x01;
constexpr UINTN COMMA_TYPE = 0x08;
constexpr UINTN PREFIX_ZERO = 0x20;
constexpr UINTN RADIX_HEX = 0x80;
// Characters, terminator included, of the longest text a value, GUID or time
// conversion produces (EDK II's value: 38).
constexpr UINTN MAXIMUM_VALUE_CHARACTERS = 38;
RETURN_STATUS UnicodeValueToStringS(CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value,
                                    UINTN Width);
RETURN_STATUS AsciiValueToStringS(CHAR8 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value,
                                  UINTN Width);

// The text %r prints for a status ("Success", "Invalid Parameter", ...), or
// NULL for a code the table does not name.
const CHAR8 *EfiStatusToString(EFI_STATUS Status);
