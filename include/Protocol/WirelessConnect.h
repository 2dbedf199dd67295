// WirelessConnectProtocol: another firmware driver that brings a wireless
// network interface up. Called without a This pointer. Around each call the
// caller announces it with the two GUIDs below, each installed with a NULL
// interface on a new handle and uninstalled at once, so that the protocol
// notifications of other firmware run.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gWirelessConnectProtocolGuid = {
    0x61AC1E6C, 0x4ECA, 0x4925, {0x8C, 0xF8, 0x11, 0x30, 0xE7, 0x9C, 0x10, 0x49}};
inline constexpr EFI_GUID gBeforeWirelessConnectGuid = {
    0x61F76D61, 0x030F, 0x4716, {0xB5, 0x06, 0x93, 0x4C, 0xEB, 0x88, 0xE2, 0x3F}};
inline constexpr EFI_GUID gAfterWirelessConnectGuid = {
    0xA4C6EA9A, 0x1A5E, 0x4F4E, {0x9F, 0x40, 0x88, 0xF1, 0x9B, 0x94, 0x62, 0x35}};

// Bytes of the scratch area Connect receives (zeroed by the caller, not
// read afterwards).
inline constexpr UINTN WIRELESS_CONNECT_SCRATCH_SIZE = 16;

// EFI_SUCCESS: a wireless interface is connected and usable. AllowDialog:
// the component may ask the user (an interactive run).
typedef EFI_STATUS(EFIAPI *WIRELESS_CONNECT)(VOID *Scratch, BOOLEAN AllowDialog);

struct WIRELESS_CONNECT_PROTOCOL {
  WIRELESS_CONNECT Connect;
};
static_assert(sizeof(WIRELESS_CONNECT_PROTOCOL) == 8, "WIRELESS_CONNECT_PROTOCOL layout");
