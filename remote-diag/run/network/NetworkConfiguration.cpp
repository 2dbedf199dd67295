// Choosing, configuring and restoring the network interface of a run.
#include "run/network/NetworkConfiguration.h"

#include "entry/RemoteDiagModule.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetworkLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/WirelessConnect.h>

namespace RemoteDiag {

constinit NETWORK_STATE gNetworkState = NETWORK_STATE_AT_LOAD;

namespace {

EFI_BOOT_SERVICES *Bs() {
  return gModule.BootServices;
}

// Installs Guid with a NULL interface on a new handle and takes it away at
// once: listeners of other firmware run in between.
VOID Announce(const EFI_GUID &Guid) {
  EFI_HANDLE Handle = nullptr;
  if (!EFI_ERROR(Bs()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, nullptr))) {
    Bs()->UninstallProtocolInterface(Handle, &Guid, nullptr);
  }
}

UINT32 ToNumber(const IP_CONFIG_SOURCE_ADDRESS &Address) {
  return (UINT32(Address.Addr[0]) << 24) | (UINT32(Address.Addr[1]) << 16) | (UINT32(Address.Addr[2]) << 8) |
         UINT32(Address.Addr[3]);
}

// The checks of a static configuration: a contiguous mask that is neither
// empty nor a single host, an address and a gateway that are neither the
// network nor the broadcast address, a gateway inside the address's subnet.
EFI_STATUS CheckStaticSettings(const IP_CONFIG_SOURCE_ADDRESS &Address, const IP_CONFIG_SOURCE_ADDRESS &Mask,
                               const IP_CONFIG_SOURCE_ADDRESS &Gateway) {
  const UINT32 M = ToNumber(Mask);
  const UINT32 Hosts = ~M;
  if (M == 0 || M == 0xFFFFFFFF || (Hosts & (Hosts + 1)) != 0) {
    return NETWORK_STATUS_BAD_SUBNET_MASK;
  }
  const UINT32 A = ToNumber(Address);
  const UINT32 G = ToNumber(Gateway);
  if ((A & Hosts) == 0 || (A & Hosts) == Hosts) {
    return NETWORK_STATUS_BAD_STATIC_ADDRESS;
  }
  if ((G & Hosts) == 0 || (G & Hosts) == Hosts) {
    return NETWORK_STATUS_BAD_GATEWAY;
  }
  if ((G & M) != (A & M)) {
    return NETWORK_STATUS_GATEWAY_OUTSIDE_SUBNET;
  }
  return EFI_SUCCESS;
}

// Reads one data type of the configuration into a new pool buffer: the size
// first, then the data. FALSE on any failure, with nothing allocated.
BOOLEAN ReadConfigData(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_DATA_TYPE Type, VOID **Data,
                       UINTN *Size) {
  *Data = nullptr;
  *Size = 0;
  UINTN Needed = 0;
  if (Config->GetData(Config, Type, &Needed, nullptr) != EFI_BUFFER_TOO_SMALL || Needed == 0) {
    return FALSE;
  }
  PoolPtr<UINT8> Buffer(AllocateZeroPool(Needed));
  if (!Buffer) {
    return FALSE;
  }
  UINTN Read = Needed;
  if (EFI_ERROR(Config->GetData(Config, Type, &Read, Buffer.Get())) || Read > Needed) {
    return FALSE;
  }
  *Size = Read;
  *Data = Buffer.Release();
  return TRUE;
}

VOID ForgetSavedConfig() {
  NETWORK_STATE &S = gNetworkState;
  FreePoolAndClear(&S.SavedInterfaceInfo);
  FreePoolAndClear(&S.SavedGateway);
  FreePoolAndClear(&S.SavedDnsServers);
  S.SavedInterfaceInfoSize = S.SavedGatewaySize = S.SavedDnsServersSize = 0;
  S.SavedPolicy = SAVED_POLICY_NONE;
  S.SavedIp4Config2 = nullptr;
}

// The protocols of Handle, looked up when the handle is not the one held.
EFI_STATUS HoldInterface(EFI_HANDLE Handle) {
  NETWORK_STATE &S = gNetworkState;
  if (S.Interface != Handle) {
    S.Interface = Handle;
    S.AddressSource = nullptr;
    S.Ip4Config2 = nullptr;
  }
  VOID *Interface = nullptr;
  if (S.AddressSource == nullptr) {
    EFI_STATUS Status = Bs()->HandleProtocol(Handle, &gIpConfigSourceProtocolGuid, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    S.AddressSource = static_cast<IP_CONFIG_SOURCE_PROTOCOL *>(Interface);
  }
  if (S.Ip4Config2 == nullptr) {
    EFI_STATUS Status = Bs()->HandleProtocol(Handle, &gEfiIp4Config2ProtocolGuid, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    S.Ip4Config2 = static_cast<EFI_IP4_CONFIG2_PROTOCOL *>(Interface);
  }
  if (S.Transfer == nullptr) {
    EFI_STATUS Status = Bs()->LocateProtocol(&gNetworkTransferProtocolGuid, nullptr, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    S.Transfer = static_cast<NETWORK_TRANSFER_PROTOCOL *>(Interface);
  }
  return EFI_SUCCESS;
}

} // namespace

SuppressedNetworkConfigBackup::SuppressedNetworkConfigBackup() {
  UINT8 One = 1;
  gModule.RuntimeServices->SetVariable(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME, &gNetworkVariableGuid,
                                       SUPPRESS_NETWORK_CONFIG_BACKUP_ATTRIBUTES, sizeof One, &One);
}

SuppressedNetworkConfigBackup::~SuppressedNetworkConfigBackup() {
  gModule.RuntimeServices->SetVariable(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME, &gNetworkVariableGuid,
                                       SUPPRESS_NETWORK_CONFIG_BACKUP_ATTRIBUTES, 0, nullptr);
}

EFI_STATUS SelectNetworkInterface(BOOLEAN AllowDialog) {
  UINTN Count = 0;
  EFI_HANDLE *Raw = nullptr;
  if (EFI_ERROR(Bs()->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr,
                                         &Count, &Raw)) ||
      Raw == nullptr) {
    return NETWORK_STATUS_NO_SERVICE;
  }
  PoolPtr<EFI_HANDLE> Handles(Raw);

  // A wired interface with a link wins; an interface that cannot tell is
  // kept for the end.
  BOOLEAN Chosen = FALSE;
  UINTN Choice = 0;
  BOOLEAN HasFallback = FALSE;
  UINTN Fallback = 0;
  for (UINTN Index = 0; Index < Count && !Chosen; ++Index) {
    NETWORK_LINK_STATE Link = {};
    if (EFI_ERROR(GetNetworkLinkState(gModule.ImageHandle, Handles[Index], &Link))) {
      continue;
    }
    if (!Link.DetectionSupported) {
      if (!HasFallback) {
        HasFallback = TRUE;
        Fallback = Index;
      }
      continue;
    }
    if (Link.Present) {
      Chosen = TRUE;
      Choice = Index;
    }
  }
  if (!Chosen) {
    Chosen = ConnectWirelessInterface(Handles.Get(), Count, AllowDialog, &Choice);
  }
  if (!Chosen && HasFallback) {
    Chosen = TRUE;
    Choice = Fallback;
  }
  if (!Chosen) {
    return NETWORK_STATUS_NO_INTERFACE;
  }
  SuppressedNetworkConfigBackup Bracket;
  return ConfigureInterface(Handles[Choice]);
}

BOOLEAN ConnectWirelessInterface(const EFI_HANDLE *Handles, UINTN Count, BOOLEAN AllowDialog, UINTN *Index) {
  if (Handles == nullptr || Index == nullptr) {
    return FALSE;
  }
  for (UINTN Position = 0; Position < Count; ++Position) {
    if (!IsWirelessInterface(Handles[Position])) {
      continue;
    }
    // Only the first wireless interface is tried.
    VOID *Interface = nullptr;
    if (EFI_ERROR(Bs()->LocateProtocol(&gWirelessConnectProtocolGuid, nullptr, &Interface)) ||
        Interface == nullptr) {
      return FALSE;
    }
    auto *Wireless = static_cast<WIRELESS_CONNECT_PROTOCOL *>(Interface);
    UINT8 Scratch[WIRELESS_CONNECT_SCRATCH_SIZE] = {};
    Announce(gBeforeWirelessConnectGuid);
    const EFI_STATUS Status = Wireless->Connect(Scratch, AllowDialog);
    Announce(gAfterWirelessConnectGuid);
    if (Status != EFI_SUCCESS) {
      return FALSE;
    }
    *Index = Position;
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS ConfigureInterface(EFI_HANDLE Handle) {
  IP_CONFIG_SOURCE_ADDRESS Address = {};
  IP_CONFIG_SOURCE_ADDRESS Mask = {};
  IP_CONFIG_SOURCE_ADDRESS Gateway = {};
  EFI_STATUS Status = HoldInterface(Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NETWORK_STATE &S = gNetworkState;
  SaveIp4Config();

  UINT8 Method = 0;
  Status = S.Transfer->GetOption(S.Transfer, NETWORK_TRANSFER_OPTION_IPV4_METHOD, &Method);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Method == NETWORK_TRANSFER_IPV4_STATIC) {
    // The first option that cannot be read ends the reading; only a text
    // that is no address is reported, the others leave zeros.
    Status = GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, &Address);
    if (!EFI_ERROR(Status)) {
      Status = GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK, &Mask);
    }
    if (!EFI_ERROR(Status)) {
      Status = GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_GATEWAY, &Gateway);
    }
    if (Status == EFI_INVALID_PARAMETER) {
      return NETWORK_STATUS_BAD_STATIC_SETTING;
    }
    Status = CheckStaticSettings(Address, Mask, Gateway);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    Status = S.AddressSource->GetAddresses(S.AddressSource, &Address, &Mask, &Gateway);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = ApplyIp4Settings(&Address, &Mask, &Gateway, Method);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Method == 0) {
    // Without the DNS list the engine keeps the one it has.
    PublishAutomaticDns();
  }
  S.AddressSource->Complete(S.AddressSource);
  return EFI_SUCCESS;
}

EFI_STATUS ApplyIp4Settings(const IP_CONFIG_SOURCE_ADDRESS *Address, const IP_CONFIG_SOURCE_ADDRESS *Mask,
                            const IP_CONFIG_SOURCE_ADDRESS *Gateway, UINT8 Method) {
  EFI_IP4_CONFIG2_PROTOCOL *Config = gNetworkState.Ip4Config2;
  if (Config == nullptr || Address == nullptr || Mask == nullptr || Gateway == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Method == 0) {
    UINT32 Policy = Ip4Config2PolicyDhcp;
    return Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Policy, &Policy);
  }
  UINT32 Policy = Ip4Config2PolicyStatic;
  EFI_STATUS Status = Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Policy, &Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual;
  CopyMem(Manual.Address.Addr, Address->Addr, 4);
  CopyMem(Manual.SubnetMask.Addr, Mask->Addr, 4);
  // The address may be taken later (address conflict detection): not an error here.
  Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof Manual, &Manual);
  EFI_IPv4_ADDRESS Router;
  CopyMem(Router.Addr, Gateway->Addr, 4);
  return Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof Router, &Router);
}

EFI_STATUS PublishAutomaticDns() {
  NETWORK_STATE &S = gNetworkState;
  if (S.Transfer == nullptr || S.AddressSource == nullptr) {
    return EFI_NOT_READY;
  }
  UINT8 DnsMode = 0;
  EFI_STATUS Status = S.Transfer->GetOption(S.Transfer, NETWORK_TRANSFER_OPTION_DNS_MODE, &DnsMode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (DnsMode != NETWORK_TRANSFER_DNS_AUTOMATIC) {
    return EFI_SUCCESS;
  }
  BOOLEAN HasSecond = FALSE;
  EFI_IPv4_ADDRESS Dns1 = {};
  EFI_IPv4_ADDRESS Dns2 = {};
  Status = S.AddressSource->GetDnsServers(S.AddressSource, &HasSecond, &Dns1, &Dns2);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The engine keeps its own copy of the list.
  PoolPtr<CHAR8> Text(AllocateZeroPool(DNS_SERVER_TEXT_SIZE));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (HasSecond) {
    AsciiSPrint(Text.Get(), DNS_SERVER_TEXT_SIZE, "%d.%d.%d.%d,%d.%d.%d.%d", Dns1.Addr[0], Dns1.Addr[1],
                Dns1.Addr[2], Dns1.Addr[3], Dns2.Addr[0], Dns2.Addr[1], Dns2.Addr[2], Dns2.Addr[3]);
  } else {
    AsciiSPrint(Text.Get(), DNS_SERVER_TEXT_SIZE, "%d.%d.%d.%d", Dns1.Addr[0], Dns1.Addr[1], Dns1.Addr[2],
                Dns1.Addr[3]);
  }
  return S.Transfer->SetOption(S.Transfer, NETWORK_TRANSFER_OPTION_DNS_SERVERS, Text.Get());
}

EFI_STATUS GetIpv4Option(UINTN OptionId, IP_CONFIG_SOURCE_ADDRESS *Address) {
  NETWORK_TRANSFER_PROTOCOL *Transfer = gNetworkState.Transfer;
  if (Transfer == nullptr || Address == nullptr) {
    return EFI_NOT_READY;
  }
  CHAR8 *Raw = nullptr;
  EFI_STATUS Status = Transfer->GetOption(Transfer, OptionId, &Raw);
  PoolPtr<CHAR8> Text(Raw);
  if (EFI_ERROR(Status) || !Text) {
    return Status;
  }
  UINT8 Octets[4];
  Status = ParseIpv4Text(Text.Get(), Octets);
  if (!EFI_ERROR(Status)) {
    CopyMem(Address->Addr, Octets, sizeof Octets);
  }
  return Status;
}

VOID SaveIp4Config() {
  NETWORK_STATE &S = gNetworkState;
  ForgetSavedConfig();
  EFI_IP4_CONFIG2_PROTOCOL *Config = S.Ip4Config2;
  if (Config == nullptr) {
    return;
  }
  UINT32 Policy = 0;
  UINTN Size = sizeof Policy;
  if (EFI_ERROR(Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy)) || Size != sizeof Policy) {
    return;
  }
  S.SavedPolicy = Policy;
  S.SavedIp4Config2 = Config;
  if (!ReadConfigData(Config, Ip4Config2DataTypeInterfaceInfo, &S.SavedInterfaceInfo,
                      &S.SavedInterfaceInfoSize)) {
    return;
  }
  // An interface without a gateway has none to save.
  ReadConfigData(Config, Ip4Config2DataTypeGateway, &S.SavedGateway, &S.SavedGatewaySize);
  ReadConfigData(Config, Ip4Config2DataTypeDnsServer, &S.SavedDnsServers, &S.SavedDnsServersSize);
}

VOID RestoreIp4Config() {
  NETWORK_STATE &S = gNetworkState;
  EFI_IP4_CONFIG2_PROTOCOL *Config = S.SavedIp4Config2;
  if (S.SavedInterfaceInfo != nullptr && Config != nullptr &&
      S.SavedInterfaceInfoSize >= sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) {
    const auto *Info = static_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO *>(S.SavedInterfaceInfo);
    static constexpr UINT8 Unset[4] = {0, 0, 0, 0};
    // A static configuration is put back from a clean slate: through DHCP
    // first, so that the policy really changes and drops the addresses, the
    // gateways and the DNS servers of the run (a saved configuration without
    // a gateway must not keep the run's). Addresses are put back only when
    // there was one.
    BOOLEAN Addresses = FALSE;
    if (S.SavedPolicy == Ip4Config2PolicyStatic) {
      UINT32 Dhcp = Ip4Config2PolicyDhcp;
      Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Dhcp, &Dhcp);
      Addresses = CompareMem(Info->StationAddress.Addr, Unset, 4) != 0;
    }
    UINT32 Policy = S.SavedPolicy;
    Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Policy, &Policy);
    if (Addresses) {
      EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual;
      CopyMem(&Manual.Address, &Info->StationAddress, sizeof Manual.Address);
      CopyMem(&Manual.SubnetMask, &Info->SubnetMask, sizeof Manual.SubnetMask);
      Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof Manual, &Manual);
      if (S.SavedGateway != nullptr && S.SavedGatewaySize != 0) {
        Config->SetData(Config, Ip4Config2DataTypeGateway, S.SavedGatewaySize, S.SavedGateway);
      }
      if (S.SavedDnsServers != nullptr && S.SavedDnsServersSize != 0) {
        Config->SetData(Config, Ip4Config2DataTypeDnsServer, S.SavedDnsServersSize, S.SavedDnsServers);
      }
    }
  }
  ForgetSavedConfig();
}

} // namespace RemoteDiag
