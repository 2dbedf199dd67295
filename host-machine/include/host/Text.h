// Text, GUID and status helpers shared by the machine and the tests.
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// UTF-8 <-> UTF-16 (CHAR16). Invalid UTF-8 becomes U+FFFD; unpaired
// surrogates in UTF-16 become U+FFFD in UTF-8.
std::u16string Utf16(std::string_view Utf8);
std::string Utf8(std::u16string_view Utf16);
// A terminated CHAR16 string; NULL gives "(null)".
std::string Utf8(const CHAR16 *String);
// A terminated CHAR16 string as a view (NULL gives an empty view).
std::u16string_view View(const CHAR16 *String);

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
std::string GuidToString(const EFI_GUID &Guid);
// "EFI_NOT_FOUND"; unknown codes as hexadecimal ("0x8000000000000063").
std::string StatusToString(EFI_STATUS Status);
// "EfiBootServicesData"
std::string MemoryTypeName(UINT32 Type);

// Orders GUIDs for use as map keys.
struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const;
};

// CRC-32 as CalculateCrc32 computes it (IEEE 802.3 polynomial, reflected,
// initial value and final XOR 0xFFFFFFFF).
UINT32 Crc32(const void *Data, size_t Size);

// The bytes of a value or of a string's characters (no terminator), for
// content searches such as MemoryServices::WasEverFreedContaining.
std::string_view BytesOf(std::u16string_view Text);
std::string_view BytesOf(std::string_view Text);

} // namespace host
