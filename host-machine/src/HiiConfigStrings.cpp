// Config-string reading and writing shared by the routing protocol, the
// browser and the tests.
#include <host/DevicePaths.h>
#include <host/HiiConfigStrings.h>

#include "HiiInternal.h"

namespace host {

namespace hii_detail {

// Counts characters up to the terminating zero, which is left out. Text must not be null and must
// be terminated, since nothing else stops the loop.
size_t Length16(const CHAR16 *Text) {
  size_t Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Bytes holds the least significant byte first, so the walk goes from the last byte down: {0x34,
// 0x12} gives 0x1234. Bytes past the eighth must be zero, so long fields with leading zeros still
// fit. An empty field gives 0, which is why callers test Valid as well.
std::optional<uint64_t> HexField::Number() const {
  uint64_t Value = 0;
  for (size_t Index = Bytes.size(); Index-- > 0;) {
    if (Index >= sizeof(uint64_t)) {
      if (Bytes[Index] != 0) {
        return std::nullopt;
      }
      continue;
    }
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

HexField ReadHexField(const CHAR16 *Text) {
  HexField Field;
  size_t Length = 0;
  while (Text[Length] != 0 && Text[Length] != u'&') {
    // On a bad digit Length counts the good digits before it, and the field comes back without
    // Valid being set.
    if (HexValue(Text[Length]) < 0) {
      Field.Length = Length;
      return Field;
    }
    Length++;
  }
  Field.Length = Length;
  if (Length == 0) {
    return Field;
  }
  // From the last digit back: two digits per byte, a lone first digit last.
  for (size_t End = Length; End > 0;) {
    // For "123" the first round takes "23" and the second only "1", so Bytes becomes {0x23, 0x01},
    // least significant byte first.
    const size_t Start = End >= 2 ? End - 2 : 0;
    uint8_t Byte = 0;
    for (size_t Index = Start; Index < End; Index++) {
      Byte = uint8_t((Byte << 4) | HexValue(Text[Index]));
    }
    Field.Bytes.push_back(Byte);
    End = Start;
  }
  Field.Valid = true;
  return Field;
}

namespace {

// Hex digits in memory order (two per byte, first digit high), up to '&' or
// the end. Nothing for an odd count or a non-hex digit.
std::optional<std::vector<uint8_t>> ReadHexBytes(const CHAR16 *Text, size_t &Length) {
  // Length is the whole field even when the digits turn out to be bad, so ReadConfigHeader can
  // still step over a malformed GUID.
  Length = 0;
  while (Text[Length] != 0 && Text[Length] != u'&') {
    Length++;
  }
  if (Length % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> Bytes;
  for (size_t Index = 0; Index < Length; Index += 2) {
    const int High = HexValue(Text[Index]);
    const int Low = HexValue(Text[Index + 1]);
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    Bytes.push_back(uint8_t(High << 4 | Low));
  }
  return Bytes;
}

} // namespace

// Gives a header only if the text starts with GUID= and reaches a PATH holding one complete device
// path. A malformed GUID or NAME does not fail the call; it just leaves HasGuid or HasName unset.
// Header.Length is the offset right after the path, where the blocks begin.
std::optional<ConfigHeader> ReadConfigHeader(const CHAR16 *Text) {
  if (!StartsWith(Text, u"GUID=")) {
    return std::nullopt;
  }
  ConfigHeader Header;
  size_t Pos = 5;
  size_t Length = 0;
  auto Guid = ReadHexBytes(Text + Pos, Length);
  if (Guid && Guid->size() == sizeof(EFI_GUID)) {
    Header.HasGuid = true;
    std::copy(Guid->begin(), Guid->end(), reinterpret_cast<uint8_t *>(&Header.Guid));
  }
  Pos += Length;
  // The other fields up to PATH, which ends the header.
  while (Text[Pos] == u'&') {
    const CHAR16 *Field = Text + Pos + 1;
    if (StartsWith(Field, u"NAME=")) {
      size_t NameLength = 0;
      while (Field[5 + NameLength] != 0 && Field[5 + NameLength] != u'&') {
        NameLength++;
      }
      // Each name character is four hex digits, high digit first, so "0041" is the letter A. An
      // empty name counts as valid.
      bool Valid = NameLength % 4 == 0;
      std::u16string Name;
      for (size_t Index = 0; Valid && Index < NameLength; Index += 4) {
        uint32_t Char = 0;
        for (size_t Digit = 0; Digit < 4; Digit++) {
          const int Value = HexValue(Field[5 + Index + Digit]);
          Valid = Valid && Value >= 0;
          Char = (Char << 4) | uint32_t(Value < 0 ? 0 : Value);
        }
        Name.push_back(CHAR16(Char));
      }
      if (Valid) {
        Header.HasName = true;
        Header.Name = std::move(Name);
      }
      // One for the '&', five for "NAME=", then the digits, whether or not they were valid.
      Pos += 1 + 5 + NameLength;
      continue;
    }
    if (StartsWith(Field, u"PATH=")) {
      auto Path = ReadHexBytes(Field + 5, Length);
      // An empty path is refused before its data is looked at, and the path's own length must
      // match the decoded bytes exactly.
      if (!Path || Path->empty() ||
          DevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path->data()), Path->size()) !=
              Path->size()) {
        return std::nullopt;
      }
      Header.HasPath = true;
      Header.Path = std::move(*Path);
      Header.Length = Pos + 1 + 5 + Length;
      return Header;
    }
    // Blocks or another header begin here, so this header has no PATH and the result is nothing.
    if (StartsWith(Field, u"OFFSET=") || StartsWith(Field, u"GUID=")) {
      break;
    }
    // Some other field before PATH: skip it.
    size_t Skip = 0;
    while (Field[Skip] != 0 && Field[Skip] != u'&') {
      Skip++;
    }
    Pos += 1 + Skip;
  }
  return std::nullopt;
}

} // namespace hii_detail

std::u16string HiiHexBytes(const void *Data, size_t Size) {
  static constexpr char16_t Digits[] = u"0123456789abcdef";
  std::u16string Out;
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  for (size_t Index = 0; Index < Size; Index++) {
    Out.push_back(Digits[Bytes[Index] >> 4]);
    Out.push_back(Digits[Bytes[Index] & 0xF]);
  }
  return Out;
}

// Turns a least-significant-first value into a number as written: {0x34, 0x12} becomes "1234".
// This is the reverse of ReadHexField, while HiiHexBytes keeps memory order.
std::u16string HiiHexValue(const std::vector<uint8_t> &Bytes) {
  std::vector<uint8_t> Reversed(Bytes.rbegin(), Bytes.rend());
  return HiiHexBytes(Reversed.data(), Reversed.size());
}

std::u16string HiiConfigHdr(const EFI_GUID &Guid, std::u16string_view Name,
                            const std::vector<uint8_t> &DevicePath) {
  static constexpr char16_t Digits[] = u"0123456789abcdef";
  std::u16string Out = u"GUID=" + HiiHexBytes(&Guid, sizeof Guid) + u"&NAME=";
  for (CHAR16 C : Name) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Out.push_back(Digits[(C >> Shift) & 0xF]);
    }
  }
  Out += u"&PATH=" + HiiHexBytes(DevicePath.data(), DevicePath.size());
  return Out;
}

std::u16string HiiConfigHdr(const EFI_GUID &Guid, std::u16string_view Name,
                            const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  std::vector<uint8_t> Bytes;
  // A null path leaves "&PATH=" empty, which ReadConfigHeader does not accept as a header.
  if (DevicePath != nullptr) {
    const auto *Start = reinterpret_cast<const uint8_t *>(DevicePath);
    Bytes.assign(Start, Start + DevicePathSize(DevicePath));
  }
  return HiiConfigHdr(Guid, Name, Bytes);
}

std::optional<HiiConfig> HiiParseConfig(std::u16string_view Text) {
  using namespace hii_detail;
  // The readers stop at a terminating zero, which a view need not have. P points into this copy,
  // so it must outlive the parsing.
  std::u16string Copy(Text);
  auto Header = ReadConfigHeader(Copy.c_str());
  if (!Header || !Header->HasGuid) {
    return std::nullopt;
  }
  HiiConfig Config;
  Config.Guid = Header->Guid;
  Config.Name = Header->Name;
  Config.Path = Header->Path;
  const CHAR16 *P = Copy.c_str() + Header->Length;
  // Reads one key and its number at P and moves P past both. After a failure P may already stand
  // behind the key, so the caller has to give up.
  auto Number = [&](std::u16string_view Key, uint64_t &Value) {
    if (!StartsWith(P, Key)) {
      return false;
    }
    P += Key.size();
    HexField Field = ReadHexField(P);
    auto N = Field.Number();
    if (!Field.Valid || !N) {
      return false;
    }
    Value = *N;
    P += Field.Length;
    return true;
  };
  // Each block is OFFSET, then WIDTH, then perhaps VALUE. Any other key fails the whole parse,
  // including a second "&GUID=", so text with several configs goes through HiiSplitConfigs first.
  while (*P != 0) {
    HiiConfigBlock Block;
    if (!Number(u"&OFFSET=", Block.Offset) || !Number(u"&WIDTH=", Block.Width) || Block.Width == 0) {
      return std::nullopt;
    }
    if (StartsWith(P, u"&VALUE=")) {
      P += 7;
      HexField Field = ReadHexField(P);
      if (!Field.Valid) {
        return std::nullopt;
      }
      Field.Bytes.resize(size_t(Block.Width), 0);
      Block.Value = std::move(Field.Bytes);
      P += Field.Length;
    }
    Config.Blocks.push_back(std::move(Block));
  }
  return Config;
}

// Cuts before each later GUID= and drops the joining '&': "GUID=1&A&GUID=2" gives "GUID=1&A" and
// "GUID=2". Empty text gives one empty part.
std::vector<std::u16string> HiiSplitConfigs(std::u16string_view Text) {
  std::vector<std::u16string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t Next = Text.find(u"&GUID=", Start);
    if (Next == std::u16string_view::npos) {
      Parts.emplace_back(Text.substr(Start));
      return Parts;
    }
    Parts.emplace_back(Text.substr(Start, Next - Start));
    Start = Next + 1;
  }
}

} // namespace host
