// Formatted output with the semantics of the EDK II print library, so that our
// drivers print exactly what firmware built on that library prints.
//
// One engine serves every entry point: it reads the format as CHAR8 or CHAR16
// and writes CHAR8 or CHAR16 (or only counts). Each conversion is reduced to
// the same few quantities, and the output is assembled from them:
//
//   Width      the minimum field width (only with PadToWidth, i.e. given)
//   Precision  for numbers the minimum number of characters of sign and
//              digits, for text the most characters taken from the argument
//              (defaults: 1 for numbers and single characters, "whole
//              string" for %a/%s)
//   Count      the characters the argument itself produces (sign included)
//   Prefix     '-', '+' or ' ' in front of a number
//   ZeroPad    numbers fill up to Precision with '0' after the prefix; text
//              fills up to Precision with ' ' before itself
//
//   [Width - Precision spaces unless '-'] [prefix] [Precision - Count zeros
//   (numbers) or spaces (text)] [argument] [Width - Precision spaces if '-']
//
// Behaviours that follow from this and that callers see (all as EDK II):
//   - %x and %X print uppercase digits; %X is %x with the '0' flag, which only
//     matters together with a width: "%X" of 0x1F is "1F", "%4X" is "001F",
//     "%4x" is "  1F". "%0x" is "%x" ("1F"; "0" for zero).
//   - '0' with a width makes the width the precision: the zeros come after the
//     sign and the sign counts towards the width. "%05d" of -42 is "-0042",
//     "%02d" of 5 is "05", "%+02d" of 5 is "+5" and of -5 is "-5" (the sign
//     fills the width; no zero is added), "%+03d" of 5 is "+05", "%016LX" of
//     0x1234 is "0000000000001234". With '-' or with an explicit precision the
//     '0' flag has no effect on the width ("%08.3d" of 5 is "     005").
//   - '+' and ' ' also apply to %x/%X ("%+x" of 31 is "+1F"); %u drops '+'
//     but keeps ' '. ',' groups decimal digits by three, turns '0' off and
//     resets the precision to 1; it is ignored for hexadecimal.
//   - "%.0d" of 0 prints nothing (precision 0 and value 0).
//   - %d/%u/%x/%X take an int (INT32/UINT32) unless 'l' or 'L' is given (then
//     INT64/UINT64); %c takes an int and prints its low 16 bits; '*' takes a
//     UINTN.
//   - %p prints the pointer in hexadecimal without leading zeros ("%p" of
//     0x7E1A2000 is "7E1A2000"), zero-filled only up to a given width
//     ("%16p"); '+', ' ' and 'l'/'L' are ignored.
//   - A precision on text is a limit *and* a minimum: "%.2a" of "abc" is "ab",
//     "%.5a" of "ab" is "   ab" (right-aligned in the precision). The '0' flag
//     never zero-fills text.
//   - %c of 0 prints one space (the default precision of 1 is padded).
//   - %r prints the status name; a status the table does not name prints as
//     "%08X" of the status, and since that argument is read as an int only the
//     low 32 bits appear: 0x8000000000000064 prints "00000064".
//   - %g prints "8BE4DF61-93CA-11D2-AA0D-00E098032B8C" (uppercase); %t prints
//     "MM/DD/YYYY  HH:MM" (two spaces); NULL prints "<null string>",
//     "<null guid>" or "<null time>".
//   - In the format string (not in arguments) "\n" and "\n\r" become "\r\n",
//     "\r\n" stays, "\r" alone stays: console text needs both.
//   - An unknown conversion character prints itself ("%q" is "q", "%%" is
//     "%"); a format that ends inside a conversion prints only its padding.
//   - Writing CHAR16 text into CHAR8 output keeps the low byte of each
//     character; CHAR8 text into CHAR16 output widens each byte (0xE9 is
//     U+00E9).
//
// Sizes: a buffer of BufferSize bytes holds BufferSize / sizeof(character)
// characters including the terminator. Output stops one character short of
// that and is terminated; with no room for even the terminator nothing is
// written. The return value is the number of characters written.
//
// Where EDK II and this library differ: the counting functions (SPrintLength,
// CatSPrint's sizing) count exactly what would be written, including fields
// whose argument is wider than their width; string arguments are read for at
// most MAX_STRING_LENGTH characters.
#include <Library/PrintLib.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// --- Status names -----------------------------------------------------------------

// Indexed by the code without the error bit: warnings from 0, errors from 1.
constexpr const CHAR8 *mWarningNames[] = {
    "Success",                  // EFI_SUCCESS
    "Warning Unknown Glyph",    // EFI_WARN_UNKNOWN_GLYPH
    "Warning Delete Failure",   // EFI_WARN_DELETE_FAILURE
    "Warning Write Failure",    // EFI_WARN_WRITE_FAILURE
    "Warning Buffer Too Small", // EFI_WARN_BUFFER_TOO_SMALL
    "Warning Stale Data",       // EFI_WARN_STALE_DATA
    "Warning File System",      // EFI_WARN_FILE_SYSTEM
    "Warning Reset Required",   // EFI_WARN_RESET_REQUIRED
};

constexpr const CHAR8 *mErrorNames[] = {
    "Load Error",           // 1  EFI_LOAD_ERROR
    "Invalid Parameter",    // 2  EFI_INVALID_PARAMETER
    "Unsupported",          // 3  EFI_UNSUPPORTED
    "Bad Buffer Size",      // 4  EFI_BAD_BUFFER_SIZE
    "Buffer Too Small",     // 5  EFI_BUFFER_TOO_SMALL
    "Not Ready",            // 6  EFI_NOT_READY
    "Device Error",         // 7  EFI_DEVICE_ERROR
    "Write Protected",      // 8  EFI_WRITE_PROTECTED
    "Out of Resources",     // 9  EFI_OUT_OF_RESOURCES
    "Volume Corrupt",       // 10 EFI_VOLUME_CORRUPTED
    "Volume Full",          // 11 EFI_VOLUME_FULL
    "No Media",             // 12 EFI_NO_MEDIA
    "Media changed",        // 13 EFI_MEDIA_CHANGED
    "Not Found",            // 14 EFI_NOT_FOUND
    "Access Denied",        // 15 EFI_ACCESS_DENIED
    "No Response",          // 16 EFI_NO_RESPONSE
    "No mapping",           // 17 EFI_NO_MAPPING
    "Time out",             // 18 EFI_TIMEOUT
    "Not started",          // 19 EFI_NOT_STARTED
    "Already started",      // 20 EFI_ALREADY_STARTED
    "Aborted",              // 21 EFI_ABORTED
    "ICMP Error",           // 22 EFI_ICMP_ERROR
    "TFTP Error",           // 23 EFI_TFTP_ERROR
    "Protocol Error",       // 24 EFI_PROTOCOL_ERROR
    "Incompatible Version", // 25 EFI_INCOMPATIBLE_VERSION
    "Security Violation",   // 26 EFI_SECURITY_VIOLATION
    "CRC Error",            // 27 EFI_CRC_ERROR
    "End of Media",         // 28 EFI_END_OF_MEDIA
    "Reserved (29)",        // 29 (no status)
    "Reserved (30)",        // 30 (no status)
    "End of File",          // 31 EFI_END_OF_FILE
    "Invalid Language",     // 32 EFI_INVALID_LANGUAGE
    "Compromised Data",     // 33 EFI_COMPROMISED_DATA
    "IP Address Conflict",  // 34 EFI_IP_ADDRESS_CONFLICT
    "HTTP Error",           // 35 EFI_HTTP_ERROR
};

// --- Characters -------------------------------------------------------------------

inline UINT32 CharValue(CHAR8 Char) {
  return UINT8(Char);
}
inline UINT32 CharValue(CHAR16 Char) {
  return Char;
}

constexpr CHAR8 mDigits[] = "0123456789ABCDEF";

// --- Output -------------------------------------------------------------------------

// Writes characters into a buffer (or nowhere, when only counting) and counts
// what the whole output needs.
class Output {
public:
  // Capacity: characters the buffer holds including the terminator.
  Output(VOID *Buffer, UINTN CharSize, UINTN Capacity)
      : mBuffer(Buffer), mCharSize(CharSize), mRoom(Capacity == 0 ? 0 : Capacity - 1) {}

  VOID Put(UINT32 Char) {
    if (mBuffer != nullptr && mWritten < mRoom) {
      Store(mWritten, Char);
      mWritten++;
    }
    mNeeded++;
  }
  VOID Repeat(UINTN Count, UINT32 Char) {
    if (mBuffer != nullptr) {
      for (UINTN Index = 0; Index < Count && mWritten < mRoom; Index++) {
        Store(mWritten, Char);
        mWritten++;
      }
    }
    mNeeded += Count;
  }
  // TRUE once a buffer is full: nothing more can appear.
  bool Full() const { return mBuffer != nullptr && mWritten >= mRoom; }
  VOID Terminate() {
    if (mBuffer != nullptr) {
      Store(mWritten, 0);
    }
  }
  UINTN Written() const { return mWritten; }
  UINTN Needed() const { return mNeeded; }

private:
  VOID Store(UINTN Index, UINT32 Char) {
    if (mCharSize == 1) {
      static_cast<CHAR8 *>(mBuffer)[Index] = CHAR8(Char & 0xFF);
    } else {
      static_cast<CHAR16 *>(mBuffer)[Index] = CHAR16(Char & 0xFFFF);
    }
  }

  VOID *mBuffer;
  UINTN mCharSize;
  UINTN mRoom;
  UINTN mWritten = 0;
  UINTN mNeeded = 0;
};

// --- Conversion state ---------------------------------------------------------------

enum : UINT32 {
  FlagLeftJustify = 1u << 0,
  FlagPrefixSign = 1u << 1,
  FlagPrefixBlank = 1u << 2,
  FlagPrefixZero = 1u << 3,
  FlagComma = 1u << 4,
  FlagLong = 1u << 5,
  FlagPadToWidth = 1u << 6,
  FlagPrecision = 1u << 7,
  FlagHex = 1u << 8,
  FlagUnsigned = 1u << 9,
};

// Text of one conversion: CHAR8 or CHAR16 characters, read up to a NUL or Count.
struct Text {
  const VOID *Data = nullptr;
  UINTN CharSize = 1;

  UINT32 At(UINTN Index) const {
    return CharSize == 1 ? CharValue(static_cast<const CHAR8 *>(Data)[Index])
                         : CharValue(static_cast<const CHAR16 *>(Data)[Index]);
  }
  // Characters before the terminator, at most Limit.
  UINTN Length(UINTN Limit) const {
    UINTN Length = 0;
    while (Length < Limit && At(Length) != 0) {
      Length++;
    }
    return Length;
  }
};

struct Conversion {
  UINT32 Flags = 0;
  UINTN Width = 0;
  UINTN Precision = 1;
  UINT32 Prefix = 0;
  bool ZeroPad = false;
  Text Argument;
  UINTN Count = 0; // characters of the argument, prefix included
};

// Scratch space for the text a conversion builds: a grouped 64-bit decimal
// ("18,446,744,073,709,551,615"), a GUID (36), a time (17), a status (8).
struct Scratch {
  CHAR8 Chars[40];
  UINTN Length = 0;

  VOID Append(CHAR8 Char) {
    if (Length + 1 < sizeof(Chars)) {
      Chars[Length++] = Char;
      Chars[Length] = 0;
    }
  }
};

// Appends Value in Radix with at least MinimumDigits digits.
VOID AppendNumber(Scratch &Out, UINT64 Value, UINT32 Radix, UINTN MinimumDigits) {
  CHAR8 Reversed[24];
  UINTN Digits = 0;
  do {
    Reversed[Digits++] = mDigits[Value % Radix];
    Value /= Radix;
  } while (Value != 0);
  for (UINTN Index = Digits; Index < MinimumDigits; Index++) {
    Out.Append('0');
  }
  while (Digits > 0) {
    Out.Append(Reversed[--Digits]);
  }
}

VOID AppendGuid(Scratch &Out, const EFI_GUID *Guid) {
  // Read bytewise: a GUID inside a packed record may be unaligned.
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Guid);
  UINT32 Data1 =
      UINT32(Bytes[0]) | (UINT32(Bytes[1]) << 8) | (UINT32(Bytes[2]) << 16) | (UINT32(Bytes[3]) << 24);
  UINT32 Data2 = UINT32(Bytes[4]) | (UINT32(Bytes[5]) << 8);
  UINT32 Data3 = UINT32(Bytes[6]) | (UINT32(Bytes[7]) << 8);
  AppendNumber(Out, Data1, 16, 8);
  Out.Append('-');
  AppendNumber(Out, Data2, 16, 4);
  Out.Append('-');
  AppendNumber(Out, Data3, 16, 4);
  Out.Append('-');
  for (UINTN Index = 8; Index < 16; Index++) {
    if (Index == 10) {
      Out.Append('-');
    }
    AppendNumber(Out, Bytes[Index], 16, 2);
  }
}

VOID AppendTime(Scratch &Out, const EFI_TIME *Time) {
  AppendNumber(Out, Time->Month, 10, 2);
  Out.Append('/');
  AppendNumber(Out, Time->Day, 10, 2);
  Out.Append('/');
  AppendNumber(Out, Time->Year, 10, 4);
  Out.Append(' ');
  Out.Append(' ');
  AppendNumber(Out, Time->Hour, 10, 2);
  Out.Append(':');
  AppendNumber(Out, Time->Minute, 10, 2);
}

// Writes one conversion.
VOID Emit(Output &Out, const Conversion &Item) {
  UINTN Precision = Item.Precision < Item.Count ? Item.Count : Item.Precision;
  bool Padded = (Item.Flags & FlagPadToWidth) != 0 && Item.Width > Precision;
  bool Left = (Item.Flags & FlagLeftJustify) != 0;
  if (Padded && !Left) {
    Out.Repeat(Item.Width - Precision, ' ');
  }
  if (Item.ZeroPad) {
    if (Item.Prefix != 0) {
      Out.Put(Item.Prefix);
    }
    Out.Repeat(Precision - Item.Count, '0');
  } else {
    Out.Repeat(Precision - Item.Count, ' ');
    if (Item.Prefix != 0) {
      Out.Put(Item.Prefix);
    }
  }
  // When counting, Full() is never TRUE: every character is counted.
  UINTN Body = Item.Count - (Item.Prefix != 0 ? 1 : 0);
  for (UINTN Index = 0; Index < Body && !Out.Full(); Index++) {
    Out.Put(Item.Argument.At(Index));
  }
  if (Padded && Left) {
    Out.Repeat(Item.Width - Precision, ' ');
  }
}

// Prepares a number conversion (d, u, x, X, p) from its argument.
VOID PrepareNumber(Conversion &Item, UINT32 Type, va_list *Args, Scratch &Digits) {
  if (Type == 'p') {
    Item.Flags &= ~(FlagPrefixBlank | FlagPrefixSign | FlagPrefixZero | FlagLong);
    Item.Flags |= FlagLong;
  }
  if (Type == 'p' || Type == 'X') {
    Item.Flags |= FlagPrefixZero;
  }
  if (Type == 'p' || Type == 'X' || Type == 'x') {
    Item.Flags |= FlagHex;
  }
  if ((Item.Flags & FlagHex) == 0 && Type == 'u') {
    Item.Flags &= ~FlagPrefixSign;
    Item.Flags |= FlagUnsigned;
  }

  INT64 Value;
  if (Type == 'p') {
    Value = INT64(reinterpret_cast<UINTN>(va_arg(*Args, VOID *)));
  } else if ((Item.Flags & FlagLong) != 0) {
    Value = va_arg(*Args, INT64);
  } else {
    Value = va_arg(*Args, int);
  }

  if ((Item.Flags & FlagPrefixBlank) != 0) {
    Item.Prefix = ' ';
  }
  if ((Item.Flags & FlagPrefixSign) != 0) {
    Item.Prefix = '+';
  }
  bool Comma = (Item.Flags & FlagComma) != 0;
  UINT64 Magnitude;
  UINT32 Radix;
  if ((Item.Flags & FlagHex) == 0) {
    Radix = 10;
    if (Comma) {
      Item.Flags &= ~FlagPrefixZero;
      Item.Precision = 1;
    }
    if (Value < 0 && (Item.Flags & FlagUnsigned) == 0) {
      Item.Flags |= FlagPrefixSign;
      Item.Prefix = '-';
      Magnitude = 0 - UINT64(Value);
    } else if ((Item.Flags & FlagUnsigned) != 0 && (Item.Flags & FlagLong) == 0) {
      Magnitude = UINT32(Value);
    } else {
      Magnitude = UINT64(Value);
    }
  } else {
    Radix = 16;
    Comma = false;
    Magnitude = (Item.Flags & FlagLong) == 0 ? UINT64(UINT32(Value)) : UINT64(Value);
  }

  // Digits, grouped by three from the right when asked.
  Scratch Plain;
  if (!(Magnitude == 0 && Item.Precision == 0)) {
    AppendNumber(Plain, Magnitude, Radix, 1);
  }
  for (UINTN Index = 0; Index < Plain.Length; Index++) {
    if (Comma && Index != 0 && (Plain.Length - Index) % 3 == 0) {
      Digits.Append(',');
    }
    Digits.Append(Plain.Chars[Index]);
  }
  Item.Argument.Data = Digits.Chars;
  Item.Argument.CharSize = 1;
  Item.Count = Digits.Length;
  if (Item.Prefix != 0) {
    Item.Count++;
    Item.Precision++;
  }
  Item.ZeroPad = true;
  if ((Item.Flags & (FlagPrefixZero | FlagLeftJustify | FlagPadToWidth | FlagPrecision)) ==
      (FlagPrefixZero | FlagPadToWidth)) {
    Item.Precision = Item.Width;
  }
}

template <typename FormatT> UINT32 At(const FormatT *Format) {
  return CharValue(*Format);
}

// Formats Format with Args into Out.
template <typename FormatT> VOID FormatAll(Output &Out, const FormatT *Format, va_list *Args) {
  static constexpr CHAR8 NullString[] = "<null string>";
  static constexpr CHAR8 NullGuid[] = "<null guid>";
  static constexpr CHAR8 NullTime[] = "<null time>";
  static constexpr CHAR8 NewLine[] = "\r\n";
  static constexpr CHAR8 Return[] = "\r";

  for (; At(Format) != 0 && !Out.Full(); Format++) {
    Conversion Item;
    Scratch Built;
    CHAR16 Single[2] = {0, 0};
    UINT32 Type = At(Format);

    if (Type == '%') {
      // Flags, width and precision, in any order as EDK II accepts them.
      for (bool Done = false; !Done;) {
        Format++;
        Type = At(Format);
        switch (Type) {
        case '.':
          Item.Flags |= FlagPrecision;
          break;
        case '-':
          Item.Flags |= FlagLeftJustify;
          break;
        case '+':
          Item.Flags |= FlagPrefixSign;
          break;
        case ' ':
          Item.Flags |= FlagPrefixBlank;
          break;
        case ',':
          Item.Flags |= FlagComma;
          break;
        case 'l':
        case 'L':
          Item.Flags |= FlagLong;
          break;
        case '*': {
          UINTN Value = va_arg(*Args, UINTN);
          if ((Item.Flags & FlagPrecision) == 0) {
            Item.Flags |= FlagPadToWidth;
            Item.Width = Value;
          } else {
            Item.Precision = Value;
          }
          break;
        }
        case '0':
          if ((Item.Flags & FlagPrecision) == 0) {
            Item.Flags |= FlagPrefixZero;
          }
          [[fallthrough]];
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
          UINTN Number = 0;
          while (Type >= '0' && Type <= '9') {
            Number = Number * 10 + (Type - '0');
            Format++;
            Type = At(Format);
          }
          Format--;
          if ((Item.Flags & FlagPrecision) == 0) {
            Item.Flags |= FlagPadToWidth;
            Item.Width = Number;
          } else {
            Item.Precision = Number;
          }
          break;
        }
        case 0:
          // The format ends inside the conversion: stay on the terminator.
          Format--;
          Item.Precision = 0;
          Done = true;
          break;
        default:
          Done = true;
          break;
        }
      }

      switch (Type) {
      case 'p':
      case 'X':
      case 'x':
      case 'u':
      case 'd':
        PrepareNumber(Item, Type, Args, Built);
        Emit(Out, Item);
        continue;
      case 's':
      case 'S':
      case 'a': {
        const VOID *String = va_arg(*Args, const VOID *);
        Item.Argument.CharSize = Type == 'a' ? 1 : 2;
        if (String == nullptr) {
          String = NullString;
          Item.Argument.CharSize = 1;
        }
        Item.Argument.Data = String;
        if ((Item.Flags & FlagPrecision) == 0) {
          Item.Precision = 0;
        }
        break;
      }
      case 'c':
        Single[0] = CHAR16(UINT32(va_arg(*Args, int)) & 0xFFFF);
        Item.Argument.Data = Single;
        Item.Argument.CharSize = 2;
        break;
      case 'g': {
        const EFI_GUID *Guid = va_arg(*Args, const EFI_GUID *);
        if (Guid == nullptr) {
          Item.Argument.Data = NullGuid;
        } else {
          AppendGuid(Built, Guid);
          Item.Argument.Data = Built.Chars;
        }
        break;
      }
      case 't': {
        const EFI_TIME *Time = va_arg(*Args, const EFI_TIME *);
        if (Time == nullptr) {
          Item.Argument.Data = NullTime;
        } else {
          AppendTime(Built, Time);
          Item.Argument.Data = Built.Chars;
        }
        break;
      }
      case 'r': {
        EFI_STATUS Status = va_arg(*Args, EFI_STATUS);
        const CHAR8 *Name = EfiStatusToString(Status);
        if (Name == nullptr) {
          AppendNumber(Built, UINT32(Status), 16, 8);
          Name = Built.Chars;
        }
        Item.Argument.Data = Name;
        break;
      }
      case '\r':
      case '\n':
        break; // handled below, as outside a conversion
      default:
        // '%' and unknown conversion characters print themselves.
        Single[0] = CHAR16(Type);
        Item.Argument.Data = Single;
        Item.Argument.CharSize = 2;
        break;
      }
    }

    if (Type == '\r') {
      if (At(Format + 1) == '\n') {
        Format++;
        Item.Argument.Data = NewLine;
      } else {
        Item.Argument.Data = Return;
      }
      Item.Argument.CharSize = 1;
    } else if (Type == '\n') {
      if (At(Format + 1) == '\r') {
        Format++;
      }
      Item.Argument.Data = NewLine;
      Item.Argument.CharSize = 1;
    } else if (Item.Argument.Data == nullptr) {
      // An ordinary character of the format.
      Single[0] = CHAR16(Type);
      Item.Argument.Data = Single;
      Item.Argument.CharSize = 2;
    }

    UINTN Limit = (Item.Flags & FlagPrecision) != 0 ? Item.Precision : MAX_STRING_LENGTH;
    Item.Count = Item.Argument.Length(Limit);
    Emit(Out, Item);
  }
}

template <typename FormatT>
UINTN PrintInto(VOID *Buffer, UINTN CharSize, UINTN BufferSize, const FormatT *Format, va_list Marker) {
  UINTN Capacity = BufferSize / CharSize;
  if (Buffer == nullptr || Capacity == 0) {
    return 0;
  }
  Output Out(Buffer, CharSize, Capacity);
  if (Format != nullptr) {
    va_list Args;
    va_copy(Args, Marker);
    FormatAll(Out, Format, &Args);
    va_end(Args);
  }
  Out.Terminate();
  return Out.Written();
}

template <typename FormatT> UINTN CountOutput(const FormatT *Format, va_list Marker) {
  if (Format == nullptr) {
    return 0;
  }
  Output Out(nullptr, 1, 0);
  va_list Args;
  va_copy(Args, Marker);
  FormatAll(Out, Format, &Args);
  va_end(Args);
  return Out.Needed();
}

template <typename CharT>
RETURN_STATUS ValueToStringS(CharT *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width) {
  constexpr UINTN KnownFlags = LEFT_JUSTIFY | COMMA_TYPE | PREFIX_ZERO | RADIX_HEX;
  // Largest buffer EDK II accepts: MAX_STRING_LENGTH characters plus a byte
  // (CHAR16), MAX_STRING_LENGTH bytes (CHAR8).
  constexpr UINTN LargestBuffer =
      sizeof(CharT) == 2 ? MAX_STRING_LENGTH * sizeof(CHAR16) + 1 : MAX_STRING_LENGTH;
  if (Buffer == nullptr || BufferSize > LargestBuffer || (Flags & ~KnownFlags) != 0 ||
      ((Flags & RADIX_HEX) != 0 && (Flags & COMMA_TYPE) != 0) || Width >= MAXIMUM_VALUE_CHARACTERS) {
    return RETURN_INVALID_PARAMETER;
  }
  if (Width == 0 || (Flags & COMMA_TYPE) != 0) {
    Flags &= ~PREFIX_ZERO;
  }
  if (Width == 0) {
    Width = MAXIMUM_VALUE_CHARACTERS - 1;
  }

  bool Hex = (Flags & RADIX_HEX) != 0;
  bool Negative = !Hex && Value < 0;
  UINT64 Magnitude = Negative ? 0 - UINT64(Value) : UINT64(Value);
  Scratch Plain;
  AppendNumber(Plain, Magnitude, Hex ? 16 : 10, 1);

  // The whole text; the caller sees its first Width characters.
  Scratch Full;
  if (Negative) {
    Full.Append('-');
  }
  if ((Flags & PREFIX_ZERO) != 0) {
    UINTN Used = Plain.Length + (Negative ? 1 : 0);
    for (UINTN Index = Used; Index < Width; Index++) {
      Full.Append('0');
    }
  }
  for (UINTN Index = 0; Index < Plain.Length; Index++) {
    if ((Flags & COMMA_TYPE) != 0 && Index != 0 && (Plain.Length - Index) % 3 == 0) {
      Full.Append(',');
    }
    Full.Append(Plain.Chars[Index]);
  }
  UINTN Length = Full.Length < Width ? Full.Length : Width;
  if ((Length + 1) > BufferSize / sizeof(CharT)) {
    return RETURN_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Buffer[Index] = CharT(Full.Chars[Index]);
  }
  Buffer[Length] = 0;
  return RETURN_SUCCESS;
}

} // namespace

const CHAR8 *EfiStatusToString(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    UINTN Code = Status & ~EFI_MAX_BIT;
    if (Code >= 1 && Code <= ARRAY_SIZE(mErrorNames)) {
      return mErrorNames[Code - 1];
    }
    return nullptr;
  }
  if (Status < ARRAY_SIZE(mWarningNames)) {
    return mWarningNames[Status];
  }
  return nullptr;
}

UINTN UnicodeVSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, VA_LIST Marker) {
  return PrintInto(StartOfBuffer, sizeof(CHAR16), BufferSize, FormatString, Marker);
}

UINTN UnicodeSPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = UnicodeVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN UnicodeVSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString,
                                VA_LIST Marker) {
  return PrintInto(StartOfBuffer, sizeof(CHAR16), BufferSize, FormatString, Marker);
}

UINTN UnicodeSPrintAsciiFormat(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = UnicodeVSPrintAsciiFormat(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker) {
  return PrintInto(StartOfBuffer, sizeof(CHAR8), BufferSize, FormatString, Marker);
}

UINTN AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = AsciiVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN AsciiVSPrintUnicodeFormat(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString,
                                VA_LIST Marker) {
  return PrintInto(StartOfBuffer, sizeof(CHAR8), BufferSize, FormatString, Marker);
}

UINTN AsciiSPrintUnicodeFormat(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Length = AsciiVSPrintUnicodeFormat(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Length;
}

UINTN SPrintLength(const CHAR16 *FormatString, VA_LIST Marker) {
  return CountOutput(FormatString, Marker);
}

UINTN SPrintLengthAsciiFormat(const CHAR8 *FormatString, VA_LIST Marker) {
  return CountOutput(FormatString, Marker);
}

CHAR16 *CatVSPrint(CHAR16 *String, const CHAR16 *FormatString, VA_LIST Marker) {
  if (FormatString == nullptr) {
    return nullptr;
  }
  VA_LIST Counting;
  VA_COPY(Counting, Marker);
  UINTN Added = SPrintLength(FormatString, Counting);
  VA_END(Counting);

  UINTN Existing = String == nullptr ? 0 : StrLen(String);
  UINTN Characters = Existing + Added + 1;
  CHAR16 *Result = static_cast<CHAR16 *>(AllocatePool(Characters * sizeof(CHAR16)));
  if (Result == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Existing; Index++) {
    Result[Index] = String[Index];
  }
  UnicodeVSPrint(Result + Existing, (Added + 1) * sizeof(CHAR16), FormatString, Marker);
  return Result;
}

CHAR16 *CatSPrint(CHAR16 *String, const CHAR16 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  CHAR16 *Result = CatVSPrint(String, FormatString, Marker);
  VA_END(Marker);
  return Result;
}

RETURN_STATUS UnicodeValueToStringS(CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width) {
  return ValueToStringS(Buffer, BufferSize, Flags, Value, Width);
}

RETURN_STATUS AsciiValueToStringS(CHAR8 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width) {
  return ValueToStringS(Buffer, BufferSize, Flags, Value, Width);
}
