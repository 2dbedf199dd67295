// The IPv4 texts the transfer engine keeps for a static configuration.
#include "run/network/NetworkConfiguration.h"

#include <Library/BaseLib.h>

namespace RemoteDiag {

namespace {

// One decimal number starting at Text[*Index], at most Limit; leading zeros
// are allowed and do not count. *Index moves past the digits.
BOOLEAN ReadNumber(const CHAR8 *Text, UINTN *Index, UINT32 Limit, UINT32 *Value) {
  UINTN Position = *Index;
  if (Text[Position] < '0' || Text[Position] > '9') {
    return FALSE;
  }
  UINT32 Number = 0;
  for (; Position < MAX_STRING_LENGTH && Text[Position] >= '0' && Text[Position] <= '9'; ++Position) {
    Number = Number * 10 + UINT32(Text[Position] - '0');
    if (Number > Limit) {
      return FALSE;
    }
  }
  *Value = Number;
  *Index = Position;
  return TRUE;
}

} // namespace

EFI_STATUS ParseIpv4Text(const CHAR8 *Text, UINT8 Octets[4]) {
  if (Text == nullptr || Octets == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Read[4];
  UINTN Index = 0;
  for (UINTN Octet = 0; Octet < 4; ++Octet) {
    if (Octet != 0) {
      if (Text[Index] != '.') {
        return EFI_INVALID_PARAMETER;
      }
      ++Index;
    }
    UINT32 Value = 0;
    if (!ReadNumber(Text, &Index, 255, &Value)) {
      return EFI_INVALID_PARAMETER;
    }
    Read[Octet] = UINT8(Value);
  }
  if (Text[Index] == '/') {
    ++Index;
    UINT32 PrefixLength = 0;
    if (!ReadNumber(Text, &Index, 32, &PrefixLength)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Text[Index] != '\0') {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Octet = 0; Octet < 4; ++Octet) {
    Octets[Octet] = Read[Octet];
  }
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
