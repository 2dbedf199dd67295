// What both transfer engines share (the host tests' and the EFI driver on the
// firmware's HTTP stack): the engine's own status codes with their texts, and
// the form of each option's value.
#pragma once

#include <Protocol/NetworkTransfer.h>

namespace transfer {

// The engine's codes besides NETWORK_TRANSFER_STATUS_INVALID_URL. An HTTP
// answer that fails a transfer is TRANSFER_STATUS_HTTP_BASE | its code
// (404 is TRANSFER_STATUS_NOT_ON_SERVER).
inline constexpr EFI_STATUS TRANSFER_STATUS_UNREACHABLE = 0xC000000000010011ull;
inline constexpr EFI_STATUS TRANSFER_STATUS_FTP_NOT_SUPPORTED = 0xC000000000010070ull;
inline constexpr EFI_STATUS TRANSFER_STATUS_TOO_LARGE = 0xC000000000010071ull;
inline constexpr EFI_STATUS TRANSFER_STATUS_NO_LENGTH = 0xC000000000010072ull;
inline constexpr EFI_STATUS TRANSFER_STATUS_HTTP_BASE = 0xC000000000010000ull;
inline constexpr EFI_STATUS TRANSFER_STATUS_NOT_ON_SERVER = TRANSFER_STATUS_HTTP_BASE | 404;
inline constexpr EFI_STATUS TRANSFER_STATUS_NO_SERVICE = 0xC00000000001010Eull;

struct TRANSFER_STATUS_TEXT {
  EFI_STATUS Status;
  const char16_t *Text;
};

inline constexpr TRANSFER_STATUS_TEXT TRANSFER_STATUS_TEXTS[] = {
    {TRANSFER_STATUS_UNREACHABLE, u"The server cannot be reached."},
    {0xC00000000001006Dull, u"Mail servers cannot take uploads."},
    {NETWORK_TRANSFER_STATUS_INVALID_URL, u"The URL is not valid."},
    {TRANSFER_STATUS_FTP_NOT_SUPPORTED, u"FTP transfers are not supported."},
    {TRANSFER_STATUS_TOO_LARGE, u"The file is larger than the download limit."},
    {TRANSFER_STATUS_NO_LENGTH, u"The server did not give the file's size."},
    {0xC000000000010093ull, u"A static IPv4 setting is not a valid address."},
    {0xC000000000010094ull, u"The static gateway is outside the address's subnet."},
    {0xC000000000010095ull, u"The static address is the network or broadcast address of its subnet."},
    {0xC000000000010096ull, u"The static subnet mask is not valid."},
    {0xC000000000010097ull, u"The static gateway is the network or broadcast address of its subnet."},
    {TRANSFER_STATUS_NO_SERVICE, u"No network service is available."},
    {0xC00000000001010Full, u"No network interface is connected."},
    {TRANSFER_STATUS_NOT_ON_SERVER, u"The server does not have the file."},
};

// The engine's text of Status, or NULL.
constexpr const char16_t *FindTransferStatusText(EFI_STATUS Status) {
  for (const TRANSFER_STATUS_TEXT &Entry : TRANSFER_STATUS_TEXTS) {
    if (Entry.Status == Status) {
      return Entry.Text;
    }
  }
  return nullptr;
}

// The form of an option's value in SetOption and GetOption.
enum class TRANSFER_OPTION_FORM : UINT8 { None, U8, U16, U64, Text };

constexpr TRANSFER_OPTION_FORM TransferOptionForm(UINTN Id) {
  switch (Id) {
  case NETWORK_TRANSFER_OPTION_RUN_SETTING:
  case NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT:
    return TRANSFER_OPTION_FORM::U64;
  case NETWORK_TRANSFER_OPTION_UPLOAD_MODE:
  case NETWORK_TRANSFER_OPTION_DNS_MODE:
  case NETWORK_TRANSFER_OPTION_IPV4_METHOD:
    return TRANSFER_OPTION_FORM::U8;
  case NETWORK_TRANSFER_OPTION_SETTING_11:
  case NETWORK_TRANSFER_OPTION_SETTING_12:
    return TRANSFER_OPTION_FORM::U16;
  case NETWORK_TRANSFER_OPTION_DNS_SERVERS:
  case NETWORK_TRANSFER_OPTION_IPV4_ADDRESS:
  case NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK:
  case NETWORK_TRANSFER_OPTION_IPV4_GATEWAY:
    return TRANSFER_OPTION_FORM::Text;
  default:
    return TRANSFER_OPTION_FORM::None;
  }
}

// The options the engines keep, in table order.
inline constexpr UINTN TRANSFER_OPTION_IDS[] = {
    NETWORK_TRANSFER_OPTION_RUN_SETTING,     NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT,
    NETWORK_TRANSFER_OPTION_UPLOAD_MODE,     NETWORK_TRANSFER_OPTION_DNS_SERVERS,
    NETWORK_TRANSFER_OPTION_SETTING_11,      NETWORK_TRANSFER_OPTION_SETTING_12,
    NETWORK_TRANSFER_OPTION_DNS_MODE,        NETWORK_TRANSFER_OPTION_IPV4_ADDRESS,
    NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK, NETWORK_TRANSFER_OPTION_IPV4_GATEWAY,
    NETWORK_TRANSFER_OPTION_IPV4_METHOD};

} // namespace transfer
