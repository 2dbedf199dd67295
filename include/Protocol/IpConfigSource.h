// IpConfigSourceProtocol: another firmware driver's view of the IPv4
// addresses in use on one network interface, on that interface's handle.
// Its functions take a This pointer.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gIpConfigSourceProtocolGuid = {
    0x897FE5BE, 0x81DF, 0x4E41, {0xA9, 0xAC, 0xE0, 0xB0, 0xB4, 0x20, 0x30, 0x28}};

// An address buffer of GetAddresses: 16 bytes, of which the first 4 are an
// IPv4 address in network order.
struct IP_CONFIG_SOURCE_ADDRESS {
  UINT8 Addr[16];
};
static_assert(sizeof(IP_CONFIG_SOURCE_ADDRESS) == 16, "IP_CONFIG_SOURCE_ADDRESS layout");

struct IP_CONFIG_SOURCE_PROTOCOL;

// Slot 0: the interface's current address, subnet mask and gateway.
// EFI_ABORTED: the user cancelled.
typedef EFI_STATUS(EFIAPI *IP_CONFIG_SOURCE_GET_ADDRESSES)(IP_CONFIG_SOURCE_PROTOCOL *This,
                                                           IP_CONFIG_SOURCE_ADDRESS *Address,
                                                           IP_CONFIG_SOURCE_ADDRESS *Mask,
                                                           IP_CONFIG_SOURCE_ADDRESS *Gateway);
// Slot 1: the DNS servers in use; *Dns2 only when *HasSecond is TRUE.
typedef EFI_STATUS(EFIAPI *IP_CONFIG_SOURCE_GET_DNS_SERVERS)(IP_CONFIG_SOURCE_PROTOCOL *This,
                                                             BOOLEAN *HasSecond, EFI_IPv4_ADDRESS *Dns1,
                                                             EFI_IPv4_ADDRESS *Dns2);
// Slot 2: the configuration of the interface is done.
typedef EFI_STATUS(EFIAPI *IP_CONFIG_SOURCE_COMPLETE)(IP_CONFIG_SOURCE_PROTOCOL *This);

struct IP_CONFIG_SOURCE_PROTOCOL {
  IP_CONFIG_SOURCE_GET_ADDRESSES GetAddresses;
  IP_CONFIG_SOURCE_GET_DNS_SERVERS GetDnsServers;
  IP_CONFIG_SOURCE_COMPLETE Complete;
};
static_assert(offsetof(IP_CONFIG_SOURCE_PROTOCOL, GetDnsServers) == 8 &&
                  offsetof(IP_CONFIG_SOURCE_PROTOCOL, Complete) == 16 &&
                  sizeof(IP_CONFIG_SOURCE_PROTOCOL) == 24,
              "IP_CONFIG_SOURCE_PROTOCOL layout");
