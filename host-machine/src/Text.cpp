// Text, GUID, status and CRC helpers.
#include <host/Errors.h>
#include <host/Text.h>

#include <hii/Ifr.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace host {

// Converts text between UTF-8 and UTF-16 and renders GUIDs, statuses, memory types and reset
// records as readable strings for messages. Values without a known name fall back to hexadecimal
// or a number, so they still show up in the output. The reset exception builds its message from
// these helpers. GUID ordering, CRC-32 and byte views work on raw bytes instead, so their results
// follow the memory layout rather than the printed form.
std::u16string Utf16(std::string_view Utf8Text) {
  std::u16string Out;
  size_t Index = 0;
  while (Index < Utf8Text.size()) {
    auto Byte = uint8_t(Utf8Text[Index]);
    uint32_t Code = 0xFFFD;
    size_t Length = 1;
    // The lead byte's high bits give the sequence length, and the mask keeps its payload bits. A
    // stray continuation byte or a lead of 0xF8 and above gets length 0.
    if (Byte < 0x80) {
      Code = Byte;
    } else if ((Byte & 0xE0) == 0xC0) {
      Length = 2;
      Code = Byte & 0x1F;
    } else if ((Byte & 0xF0) == 0xE0) {
      Length = 3;
      Code = Byte & 0x0F;
    } else if ((Byte & 0xF8) == 0xF0) {
      Length = 4;
      Code = Byte & 0x07;
    } else {
      Length = 0;
    }
    // A sequence cut off by the end of the text is replaced one byte at a time, so a trailing E2
    // 82 yields two replacement characters.
    if (Length == 0 || Index + Length > Utf8Text.size()) {
      Out.push_back(u'\uFFFD');
      Index++;
      continue;
    }
    bool Valid = true;
    for (size_t Next = 1; Next < Length; Next++) {
      auto Continuation = uint8_t(Utf8Text[Index + Next]);
      if ((Continuation & 0xC0) != 0x80) {
        Valid = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
      // sign.
      Code = (Code << 6) | (Continuation & 0x3F);
    }
    if (!Valid) {
      Out.push_back(u'\uFFFD');
      // Skipping only the lead byte lets decoding resume at the byte that broke the sequence: E2
      // 41 42 becomes a replacement character followed by "AB".
      Index++;
      continue;
    }
    Index += Length;
    // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction, giving 0xD800 + 0x3D and 0xDC00 + 0x200, that is D83D DE00.
    if (Code >= 0x10000) {
      Code -= 0x10000;
      Out.push_back(char16_t(0xD800 + (Code >> 10)));
      Out.push_back(char16_t(0xDC00 + (Code & 0x3FF)));
    } else {
      Out.push_back(char16_t(Code));
    }
  }
  return Out;
}

std::string Utf8(std::u16string_view Text) { return hii::ToUtf8(Text); }

std::string Utf8(const CHAR16 *String) {
  if (String == nullptr) {
    // A null pointer stays visible in messages, whereas View turns it into an empty view that
    // looks like an empty string.
    return "(null)";
  }
  return Utf8(View(String));
}

std::u16string_view View(const CHAR16 *String) {
  if (String == nullptr) {
    return {};
  }
  // The view ends at the first NUL and doesn't own the characters, so the string must outlive it.
  return std::u16string_view(String);
}

std::string GuidToString(const EFI_GUID &Guid) {
  // The text takes 36 characters plus the terminator. The first three fields print as numbers, so
  // on a little-endian host their digits run opposite to the bytes in memory.
  char Text[40];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(Guid.Data1),
                unsigned(Guid.Data2), unsigned(Guid.Data3), Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
                Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::string StatusToString(EFI_STATUS Status) {
  struct Name {
    EFI_STATUS Status;
    const char *Text;
  };
  static constexpr Name Names[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
      {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
      {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_NOT_READY, "EFI_NOT_READY"},
      {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
      {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
      {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED"},
      {EFI_VOLUME_FULL, "EFI_VOLUME_FULL"},
      {EFI_NO_MEDIA, "EFI_NO_MEDIA"},
      {EFI_MEDIA_CHANGED, "EFI_MEDIA_CHANGED"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
      {EFI_NO_RESPONSE, "EFI_NO_RESPONSE"},
      {EFI_NO_MAPPING, "EFI_NO_MAPPING"},
      {EFI_TIMEOUT, "EFI_TIMEOUT"},
      {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
      {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
      {EFI_ABORTED, "EFI_ABORTED"},
      {EFI_ICMP_ERROR, "EFI_ICMP_ERROR"},
      {EFI_TFTP_ERROR, "EFI_TFTP_ERROR"},
      {EFI_PROTOCOL_ERROR, "EFI_PROTOCOL_ERROR"},
      {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
      {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
      {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
      {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
      {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
      {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
      {EFI_COMPROMISED_DATA, "EFI_COMPROMISED_DATA"},
      {EFI_IP_ADDRESS_CONFLICT, "EFI_IP_ADDRESS_CONFLICT"},
      {EFI_HTTP_ERROR, "EFI_HTTP_ERROR"},
      {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
      {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
      {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
      {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
      {EFI_WARN_STALE_DATA, "EFI_WARN_STALE_DATA"},
      {EFI_WARN_FILE_SYSTEM, "EFI_WARN_FILE_SYSTEM"},
      {EFI_WARN_RESET_REQUIRED, "EFI_WARN_RESET_REQUIRED"},
  };
  // The full value is compared. Error codes carry the top bit and warnings don't, so
  // EFI_LOAD_ERROR and EFI_WARN_UNKNOWN_GLYPH stay apart although both have 1 in the low bits.
  for (const Name &Entry : Names) {
    if (Entry.Status == Status) {
      return Entry.Text;
    }
  }
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%016llX", static_cast<unsigned long long>(Status));
  return Text;
}

std::string MemoryTypeName(UINT32 Type) {
  // The position is the type's numeric value, for example 7 for EfiConventionalMemory, so entries
  // can't be reordered or dropped.
  static constexpr const char *Names[] = {"EfiReservedMemoryType",
                                          "EfiLoaderCode",
                                          "EfiLoaderData",
                                          "EfiBootServicesCode",
                                          "EfiBootServicesData",
                                          "EfiRuntimeServicesCode",
                                          "EfiRuntimeServicesData",
                                          "EfiConventionalMemory",
                                          "EfiUnusableMemory",
                                          "EfiACPIReclaimMemory",
                                          "EfiACPIMemoryNVS",
                                          "EfiMemoryMappedIO",
                                          "EfiMemoryMappedIOPortSpace",
                                          "EfiPalCode",
                                          "EfiPersistentMemory",
                                          "EfiUnacceptedMemoryType"};
  if (Type < sizeof Names / sizeof Names[0]) {
    return Names[Type];
  }
  // Types past the named range, such as 0x80000000, are shown by number.
  char Text[32];
  std::snprintf(Text, sizeof Text, "memory type 0x%08X", unsigned(Type));
  return Text;
}

bool GuidLess::operator()(const EFI_GUID &A, const EFI_GUID &B) const {
  // Byte order gives a consistent ordering for sorted containers, not a numeric one: on a
  // little-endian host a Data1 of 0x100 sorts before 1, because its first byte is 0.
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) < 0;
}

UINT32 Crc32(const void *Data, size_t Size) {
  // Built once, on the first call. Each entry is the result of shifting one byte value through
  // eight steps of the reflected CRC-32 polynomial; entry 1 is 0x77073096.
  static const std::array<UINT32, 256> Table = [] {
    std::array<UINT32, 256> Entries{};
    for (UINT32 Index = 0; Index < 256; Index++) {
      UINT32 Value = Index;
      for (int Bit = 0; Bit < 8; Bit++) {
        Value = (Value & 1) ? (Value >> 1) ^ 0xEDB88320u : Value >> 1;
      }
      Entries[Index] = Value;
    }
    return Entries;
  }();
  UINT32 Crc = 0xFFFFFFFFu;
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  for (size_t Index = 0; Index < Size; Index++) {
    // The low byte selects the table entry, which replaces eight single-bit steps. With the
    // initial and final inversion, the ASCII digits "123456789" give 0xCBF43926, and empty input
    // gives 0 without reading Data.
    Crc = Table[(Crc ^ Bytes[Index]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFu;
}

std::string_view BytesOf(std::u16string_view Text) {
  // The length is in bytes, so "AB" gives 4. Nothing is copied or converted: the bytes are in host
  // order and remain valid only as long as the original text.
  return std::string_view(reinterpret_cast<const char *>(Text.data()), Text.size() * sizeof(char16_t));
}

std::string_view BytesOf(std::string_view Text) {
  return Text;
}

std::string ToString(const ResetRecord &Record) {
  static constexpr const char *Types[] = {"EfiResetCold", "EfiResetWarm", "EfiResetShutdown",
                                          "EfiResetPlatformSpecific"};
  std::string Text = "ResetSystem(";
  // The bound guards the array index; type 5 reads "reset type 5". The description is added in
  // quotes only when there is one, so a plain warm reset gives "ResetSystem(EfiResetWarm,
  // EFI_SUCCESS)".
  Text += Record.Type < 4 ? Types[Record.Type] : "reset type " + std::to_string(Record.Type);
  Text += ", " + StatusToString(Record.Status);
  if (!Record.Description.empty()) {
    Text += ", \"" + Utf8(Record.Description) + "\"";
  }
  Text += ")";
  return Text;
}

// The message is built from mRecord because Record has already been moved from. Members initialize
// in declaration order, so mRecord has to stay declared ahead of mMessage.
ResetException::ResetException(ResetRecord Record)
    : mRecord(std::move(Record)),
      mMessage(ToString(mRecord) + " was called outside RunUntilReset/ExpectReset: the machine reset") {}

} // namespace host
