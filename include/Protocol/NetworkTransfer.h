// NetworkTransferProtocol: the transfer engine of another firmware driver.
// It downloads a resource by URL into memory, uploads a buffer, keeps the
// transfer and IPv4 options, and describes its own status codes. The
// interface is a table of functions; GetStatusText is called without a This
// pointer, the others with one.
#pragma once

#include <Uefi.h>
#include <Protocol/RemoteDiag.h>

inline constexpr EFI_GUID gNetworkTransferProtocolGuid = {
    0x53CBAB05, 0xDEE2, 0x47AB, {0xAA, 0x57, 0xA8, 0xC8, 0x5A, 0xE8, 0x0D, 0x60}};

// The engine's own status codes have every bit of this mask set.
inline constexpr EFI_STATUS NETWORK_TRANSFER_STATUS_MASK = 0xC000000000010000ull;
// Download or Upload: the URL is not valid.
inline constexpr EFI_STATUS NETWORK_TRANSFER_STATUS_INVALID_URL = 0xC00000000001006Full;

// Options of SetOption / GetOption; the value's form is noted with each.
inline constexpr UINTN NETWORK_TRANSFER_OPTION_RUN_SETTING = 3;        // UINT64, 40 before every run
inline constexpr UINTN NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT = 4;     // UINT64, bytes
inline constexpr UINTN NETWORK_TRANSFER_OPTION_UPLOAD_MODE = 6;        // UINT8, NETWORK_TRANSFER_UPLOAD_*
inline constexpr UINTN NETWORK_TRANSFER_OPTION_DNS_SERVERS = 7;        // ASCII "a.b.c.d" or "a.b.c.d,e.f.g.h"
inline constexpr UINTN NETWORK_TRANSFER_OPTION_SETTING_11 = 11;        // UINT16, 1 when unset
inline constexpr UINTN NETWORK_TRANSFER_OPTION_SETTING_12 = 12;        // UINT16, 30 when unset
inline constexpr UINTN NETWORK_TRANSFER_OPTION_DNS_MODE = 19;          // UINT8, NETWORK_TRANSFER_DNS_*
inline constexpr UINTN NETWORK_TRANSFER_OPTION_IPV4_ADDRESS = 20;      // pointer to ASCII dotted decimal
inline constexpr UINTN NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK = 21;  // pointer to ASCII dotted decimal
inline constexpr UINTN NETWORK_TRANSFER_OPTION_IPV4_GATEWAY = 22;      // pointer to ASCII dotted decimal
inline constexpr UINTN NETWORK_TRANSFER_OPTION_IPV4_METHOD = 23;       // UINT8, NETWORK_TRANSFER_IPV4_*

// NETWORK_TRANSFER_OPTION_UPLOAD_MODE values.
inline constexpr UINT8 NETWORK_TRANSFER_UPLOAD_NAMED_FILE = 0; // the URL names the remote file (FTP)
inline constexpr UINT8 NETWORK_TRANSFER_UPLOAD_URL_AS_IS = 1;  // the URL is used unchanged
// NETWORK_TRANSFER_OPTION_DNS_MODE: automatic; any other value is manual.
inline constexpr UINT8 NETWORK_TRANSFER_DNS_AUTOMATIC = 0;
// NETWORK_TRANSFER_OPTION_IPV4_METHOD: static; any other value is automatic.
inline constexpr UINT8 NETWORK_TRANSFER_IPV4_STATIC = 1;

struct NETWORK_TRANSFER_PROTOCOL;

// Slot 0, no This: for one of the engine's own statuses, *Text = a new pool
// string describing it, which the caller frees; *Text is left as it was
// (NULL from our callers) when the engine has no text.
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_GET_STATUS_TEXT)(EFI_STATUS Status, CHAR16 **Text);

// Slot 2: the whole resource at Url (ASCII) in a new pool buffer *Buffer of
// *Size bytes, which the caller frees. Progress (Total, Done) while it runs.
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_DOWNLOAD)(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Url,
                                                      VOID **Buffer, UINT64 *Size, REMOTE_DIAG_PROGRESS Progress);

// Slot 3: sends Size bytes of Data as Name (ASCII) to Url (ASCII).
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_UPLOAD)(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Name,
                                                    const CHAR8 *Url, const VOID *Data, UINT64 Size,
                                                    REMOTE_DIAG_PROGRESS Progress);

// Slot 6: stores the option's value, read from *Value in the option's form.
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_SET_OPTION)(NETWORK_TRANSFER_PROTOCOL *This, UINTN OptionId,
                                                        VOID *Value);
// Slot 7: the option's current value into *Value; EFI_NOT_FOUND when it has none.
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_GET_OPTION)(NETWORK_TRANSFER_PROTOCOL *This, UINTN OptionId,
                                                        VOID *Value);

// Slots 1, 4 and 5: never called by our drivers; they keep the positions.
typedef EFI_STATUS(EFIAPI *NETWORK_TRANSFER_UNUSED)(VOID);

struct NETWORK_TRANSFER_PROTOCOL {
  NETWORK_TRANSFER_GET_STATUS_TEXT GetStatusText; // 0x00
  NETWORK_TRANSFER_UNUSED Unused1;                // 0x08
  NETWORK_TRANSFER_DOWNLOAD Download;             // 0x10
  NETWORK_TRANSFER_UPLOAD Upload;                 // 0x18
  NETWORK_TRANSFER_UNUSED Unused4;                // 0x20
  NETWORK_TRANSFER_UNUSED Unused5;                // 0x28
  NETWORK_TRANSFER_SET_OPTION SetOption;          // 0x30
  NETWORK_TRANSFER_GET_OPTION GetOption;          // 0x38
};
static_assert(offsetof(NETWORK_TRANSFER_PROTOCOL, GetStatusText) == 0x00 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, Unused1) == 0x08 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, Download) == 0x10 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, Upload) == 0x18 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, Unused4) == 0x20 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, Unused5) == 0x28 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, SetOption) == 0x30 &&
                  offsetof(NETWORK_TRANSFER_PROTOCOL, GetOption) == 0x38 &&
                  sizeof(NETWORK_TRANSFER_PROTOCOL) == 0x40,
              "NETWORK_TRANSFER_PROTOCOL layout");
