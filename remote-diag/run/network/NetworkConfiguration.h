// The network of a run: choosing the interface (a wired one with a link,
// else a wireless one brought up, else one that cannot tell), saving its
// IPv4 configuration, applying the IPv4 settings the transfer engine keeps
// (DHCP, or a static address checked against its mask and gateway; with
// automatic DNS the interface's DNS servers handed to the engine), and
// putting the saved configuration back after the run. Every change and
// restore happens while SuppressNetworkConfigBackup exists, which tells
// other firmware that the change is temporary.
#pragma once

#include <Uefi.h>
#include <Protocol/IpConfigSource.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/NetworkTransfer.h>

namespace RemoteDiag {

// Statuses of the transfer engine's code space that this part produces.
inline constexpr EFI_STATUS NETWORK_STATUS_BAD_STATIC_SETTING = 0xC000000000010093ull;
inline constexpr EFI_STATUS NETWORK_STATUS_GATEWAY_OUTSIDE_SUBNET = 0xC000000000010094ull;
inline constexpr EFI_STATUS NETWORK_STATUS_BAD_STATIC_ADDRESS = 0xC000000000010095ull;
inline constexpr EFI_STATUS NETWORK_STATUS_BAD_SUBNET_MASK = 0xC000000000010096ull;
inline constexpr EFI_STATUS NETWORK_STATUS_BAD_GATEWAY = 0xC000000000010097ull;
inline constexpr EFI_STATUS NETWORK_STATUS_NO_SERVICE = 0xC00000000001010Eull;
inline constexpr EFI_STATUS NETWORK_STATUS_NO_INTERFACE = 0xC00000000001010Full;

// The variable of the bracket: volatile, one byte of value 1 while it exists.
inline constexpr CHAR16 SUPPRESS_NETWORK_CONFIG_BACKUP_NAME[] = u"SuppressNetworkConfigBackup";
inline constexpr UINT32 SUPPRESS_NETWORK_CONFIG_BACKUP_ATTRIBUTES =
    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// "Nothing saved" as the saved policy.
inline constexpr UINT32 SAVED_POLICY_NONE = 2;

// The size of the DNS list text handed to the engine.
inline constexpr UINTN DNS_SERVER_TEXT_SIZE = 32;

// The state of this part for the life of the driver.
struct NETWORK_STATE {
  // The protocols of the interface configured last, with its handle: a later
  // run that chooses another interface looks them up again on it.
  EFI_HANDLE Interface;
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2;
  IP_CONFIG_SOURCE_PROTOCOL *AddressSource;
  NETWORK_TRANSFER_PROTOCOL *Transfer;
  // The configuration saved from SavedIp4Config2 before the change.
  EFI_IP4_CONFIG2_PROTOCOL *SavedIp4Config2;
  UINT32 SavedPolicy; // Ip4Config2Policy*, or SAVED_POLICY_NONE
  VOID *SavedInterfaceInfo;
  UINTN SavedInterfaceInfoSize;
  VOID *SavedGateway;
  UINTN SavedGatewaySize;
  VOID *SavedDnsServers;
  UINTN SavedDnsServersSize;
};
extern constinit NETWORK_STATE gNetworkState;
// The state at load: nothing held, nothing saved.
inline constexpr NETWORK_STATE NETWORK_STATE_AT_LOAD = {
    nullptr, nullptr, nullptr, nullptr, nullptr, SAVED_POLICY_NONE, nullptr, 0, nullptr, 0, nullptr, 0};

// While it lives, SuppressNetworkConfigBackup exists (written when it is
// made, deleted when it goes; the statuses of both are not reported).
class SuppressedNetworkConfigBackup {
public:
  SuppressedNetworkConfigBackup();
  ~SuppressedNetworkConfigBackup();
  SuppressedNetworkConfigBackup(const SuppressedNetworkConfigBackup &) = delete;
  SuppressedNetworkConfigBackup &operator=(const SuppressedNetworkConfigBackup &) = delete;
};

// Chooses the interface and configures it. AllowDialog: the run is
// interactive (handed to the wireless connection). NETWORK_STATUS_NO_SERVICE
// without any managed network service binding, NETWORK_STATUS_NO_INTERFACE
// when no interface qualifies, else the status of ConfigureInterface.
EFI_STATUS SelectNetworkInterface(BOOLEAN AllowDialog);

// Puts back what SaveIp4Config saved (nothing when nothing was saved) and
// forgets it. The caller holds the bracket.
VOID RestoreIp4Config();

// The first wireless interface among Handles (a Wi-Fi node in its device
// path), brought up through WirelessConnectProtocol between the two
// announcements; *Index is its position when Connect succeeded. FALSE when
// no index was found.
BOOLEAN ConnectWirelessInterface(const EFI_HANDLE *Handles, UINTN Count, BOOLEAN AllowDialog, UINTN *Index);

// Saves Handle's IPv4 configuration and applies the engine's settings to it.
EFI_STATUS ConfigureInterface(EFI_HANDLE Handle);

// Saves the policy, interface info, gateways and DNS servers of the held
// interface, replacing what was saved before.
VOID SaveIp4Config();

// Method 0: DHCP. Any other: static with Address (and Mask) and Gateway.
EFI_STATUS ApplyIp4Settings(const IP_CONFIG_SOURCE_ADDRESS *Address, const IP_CONFIG_SOURCE_ADDRESS *Mask,
                            const IP_CONFIG_SOURCE_ADDRESS *Gateway, UINT8 Method);

// With automatic DNS, the interface's DNS servers as the engine's DNS list.
EFI_STATUS PublishAutomaticDns();

// The engine's option OptionId (a dotted-decimal text) into the first four
// bytes of *Address; a NULL text leaves it as it was.
EFI_STATUS GetIpv4Option(UINTN OptionId, IP_CONFIG_SOURCE_ADDRESS *Address);

// Reads Text as four decimal numbers of at most 255 separated by single
// dots, each starting with a digit (leading zeros allowed), optionally
// followed by "/" and a prefix length of at most 32 (read, not used), and
// nothing else. EFI_INVALID_PARAMETER otherwise (Octets unchanged).
EFI_STATUS ParseIpv4Text(const CHAR8 *Text, UINT8 Octets[4]);

} // namespace RemoteDiag
