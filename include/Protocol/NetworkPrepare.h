// NetworkPrepareProtocol: another firmware driver that readies the network
// for a diagnostics run and lets it go afterwards. Both functions take no
// arguments. EFI_SUCCESS from Prepare means Release is owed; EFI_SUCCESS
// from Release discharges it.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gNetworkPrepareProtocolGuid = {
    0xD712FB9D, 0x82CC, 0x446A, {0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42}};

typedef EFI_STATUS(EFIAPI *NETWORK_PREPARE_PREPARE)(VOID);
typedef EFI_STATUS(EFIAPI *NETWORK_PREPARE_RELEASE)(VOID);

struct NETWORK_PREPARE_PROTOCOL {
  NETWORK_PREPARE_PREPARE Prepare;
  NETWORK_PREPARE_RELEASE Release;
};
static_assert(sizeof(NETWORK_PREPARE_PROTOCOL) == 16, "NETWORK_PREPARE_PROTOCOL layout");
