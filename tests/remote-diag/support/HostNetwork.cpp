#include "HostNetwork.h"

#include <host/DevicePaths.h>

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

struct Nic::ServiceBinding : host::ProtocolInstance<EFI_SERVICE_BINDING_PROTOCOL, ServiceBinding> {
  Nic *Owner = nullptr;
  host::Machine *Machine = nullptr;
};
struct Nic::Managed : host::ProtocolInstance<EFI_MANAGED_NETWORK_PROTOCOL, Managed> {
  Nic *Owner = nullptr;
  EFI_HANDLE Handle = nullptr;
};
struct Nic::Config2 : host::ProtocolInstance<EFI_IP4_CONFIG2_PROTOCOL, Config2> {
  Nic *Owner = nullptr;
  host::Machine *Machine = nullptr;
};

namespace {

std::vector<uint8_t> Raw(const void *Data, size_t Size) {
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  return std::vector<uint8_t>(Bytes, Bytes + Size);
}

EFI_STATUS EFIAPI GetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                              EFI_SIMPLE_NETWORK_MODE *Mode) {
  Nic &N = *Nic::Managed::From(This).Owner;
  ++N.GetModeDataCalls;
  const EFI_STATUS Status = N.Spec.GetModeData;
  if (Mode != nullptr && (Status == EFI_SUCCESS || Status == EFI_NOT_STARTED)) {
    std::memset(Mode, 0, sizeof *Mode);
    Mode->MediaPresentSupported = N.Spec.MediaPresentSupported;
    Mode->MediaPresent = N.Spec.MediaPresent;
  }
  return Status;
}

EFI_STATUS EFIAPI NotUsed() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Child) {
  Nic::ServiceBinding &B = Nic::ServiceBinding::From(This);
  Nic &N = *B.Owner;
  ++N.CreateChildCalls;
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(N.Spec.CreateChild)) {
    return N.Spec.CreateChild;
  }
  auto M = std::make_unique<Nic::Managed>();
  M->Owner = &N;
  M->Protocol.GetModeData = GetModeData;
  M->Protocol.Configure = M->Protocol.McastIpToMac = M->Protocol.Groups = M->Protocol.Transmit =
      M->Protocol.Receive = M->Protocol.Cancel = M->Protocol.Poll = NotUsed;
  EFI_HANDLE Handle = *Child;
  const EFI_STATUS Status = B.Machine->BootServices()->InstallProtocolInterface(
      &Handle, &gEfiManagedNetworkProtocolGuid, EFI_NATIVE_INTERFACE, &M->Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  M->Handle = Handle;
  *Child = Handle;
  N.LiveChildren.push_back(Handle);
  N.Children.push_back(std::move(M));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Child) {
  Nic::ServiceBinding &B = Nic::ServiceBinding::From(This);
  Nic &N = *B.Owner;
  ++N.DestroyChildCalls;
  auto It = std::find_if(N.Children.begin(), N.Children.end(),
                         [Child](const std::unique_ptr<Nic::Managed> &M) { return M->Handle == Child; });
  if (It == N.Children.end()) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_STATUS Status = B.Machine->BootServices()->UninstallProtocolInterface(
      Child, &gEfiManagedNetworkProtocolGuid, &(*It)->Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  N.Children.erase(It);
  N.LiveChildren.erase(std::remove(N.LiveChildren.begin(), N.LiveChildren.end(), Child),
                       N.LiveChildren.end());
  return EFI_SUCCESS;
}

void SignalInterfaceInfo(Nic &N, host::Machine &M) {
  for (EFI_EVENT Event : N.Notifications[Ip4Config2DataTypeInterfaceInfo]) {
    M.BootServices()->SignalEvent(Event);
  }
}

void ApplyLease(Nic &N, host::Machine &M) {
  N.Config.LeasePending = false;
  N.Config.Station = N.Config.LeaseStation;
  N.Config.Mask = N.Config.LeaseMask;
  N.Config.Gateways = N.Config.LeaseGateways;
  N.Config.Dns = N.Config.LeaseDns;
  SignalInterfaceInfo(N, M);
}

void EFIAPI LeaseArrives(EFI_EVENT Event, VOID *Context) {
  auto *C = static_cast<Nic::Config2 *>(Context);
  if (C->Owner->Config.LeasePending) {
    ApplyLease(*C->Owner, *C->Machine);
  }
  C->Machine->BootServices()->CloseEvent(Event);
  C->Owner->LeaseTimer = nullptr;
}

void CancelLease(Nic &N, host::Machine &M) {
  N.Config.LeasePending = false;
  if (N.LeaseTimer != nullptr) {
    M.BootServices()->CloseEvent(N.LeaseTimer);
    N.LeaseTimer = nullptr;
  }
}

EFI_STATUS SetDataOf(Nic::Config2 &C, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size, const VOID *Data) {
  Nic &N = *C.Owner;
  Ip4Config &Config = N.Config;
  if (auto Failure = N.SetDataFailures.find(Type); Failure != N.SetDataFailures.end()) {
    return Failure->second;
  }
  if (Data == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Type) {
  case Ip4Config2DataTypePolicy: {
    if (Size != sizeof(UINT32)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    UINT32 Policy = 0;
    std::memcpy(&Policy, Data, sizeof Policy);
    if (Policy >= Ip4Config2PolicyMax) {
      return EFI_INVALID_PARAMETER;
    }
    if (Policy == Config.Policy) {
      return EFI_SUCCESS;
    }
    CancelLease(N, *C.Machine);
    Config.Policy = EFI_IP4_CONFIG2_POLICY(Policy);
    Config.Manual.reset();
    Config.Gateways.clear();
    Config.Dns.clear();
    Config.Station = {};
    Config.Mask = {};
    SignalInterfaceInfo(N, *C.Machine);
    if (Config.Policy == Ip4Config2PolicyDhcp) {
      Config.LeasePending = true;
      if (Config.LeaseDelay == 0) {
        ApplyLease(N, *C.Machine);
      } else {
        EFI_BOOT_SERVICES *Bs = C.Machine->BootServices();
        Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LeaseArrives, &C, &N.LeaseTimer);
        Bs->SetTimer(N.LeaseTimer, TimerRelative, Config.LeaseDelay);
      }
    }
    return EFI_SUCCESS;
  }
  case Ip4Config2DataTypeManualAddress: {
    if (Config.Policy != Ip4Config2PolicyStatic) {
      return EFI_WRITE_PROTECTED;
    }
    if (Size != sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual;
    std::memcpy(&Manual, Data, sizeof Manual);
    Config.Manual = Manual;
    std::memcpy(Config.Station.data(), Manual.Address.Addr, 4);
    std::memcpy(Config.Mask.data(), Manual.SubnetMask.Addr, 4);
    SignalInterfaceInfo(N, *C.Machine);
    return EFI_SUCCESS;
  }
  case Ip4Config2DataTypeGateway:
  case Ip4Config2DataTypeDnsServer: {
    if (Config.Policy != Ip4Config2PolicyStatic) {
      return EFI_WRITE_PROTECTED;
    }
    if (Size % 4 != 0) {
      return EFI_BAD_BUFFER_SIZE;
    }
    std::vector<Ipv4> &List = Type == Ip4Config2DataTypeGateway ? Config.Gateways : Config.Dns;
    List.assign(Size / 4, Ipv4{});
    std::memcpy(List.data(), Data, Size);
    return EFI_SUCCESS;
  }
  case Ip4Config2DataTypeInterfaceInfo:
    return EFI_WRITE_PROTECTED;
  default:
    return EFI_UNSUPPORTED;
  }
}

EFI_STATUS EFIAPI SetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size,
                          VOID *Data) {
  Nic::Config2 &C = Nic::Config2::From(This);
  if (C.Owner->OnSetData) {
    C.Owner->OnSetData(Type);
  }
  const EFI_STATUS Status = SetDataOf(C, Type, Size, Data);
  C.Owner->SetDataCalls.push_back({Type, Data == nullptr ? std::vector<uint8_t>{} : Raw(Data, Size), Status});
  return Status;
}

EFI_STATUS Answer(const std::vector<uint8_t> &Record, UINTN *Size, VOID *Data) {
  if (*Size < Record.size() || Data == nullptr) {
    *Size = Record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Record.data(), Record.size());
  *Size = Record.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN *Size,
                          VOID *Data) {
  Nic &N = *Nic::Config2::From(This).Owner;
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto Failure = N.GetDataFailures.find(Type); Failure != N.GetDataFailures.end()) {
    return Failure->second;
  }
  const Ip4Config &Config = N.Config;
  switch (Type) {
  case Ip4Config2DataTypeInterfaceInfo: {
    EFI_IP4_CONFIG2_INTERFACE_INFO Info{};
    for (size_t Index = 0; Index < N.Spec.Name.size() && Index + 1 < EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE;
         ++Index) {
      Info.Name[Index] = CHAR16(N.Spec.Name[Index]);
    }
    Info.IfType = 1;
    Info.HwAddressSize = 6;
    std::memcpy(Info.StationAddress.Addr, Config.Station.data(), 4);
    std::memcpy(Info.SubnetMask.Addr, Config.Mask.data(), 4);
    return Answer(Raw(&Info, sizeof Info), Size, Data);
  }
  case Ip4Config2DataTypePolicy: {
    const UINT32 Policy = Config.Policy;
    return Answer(Raw(&Policy, sizeof Policy), Size, Data);
  }
  case Ip4Config2DataTypeManualAddress:
    if (!Config.Manual) {
      return EFI_NOT_FOUND;
    }
    return Answer(Raw(&*Config.Manual, sizeof *Config.Manual), Size, Data);
  case Ip4Config2DataTypeGateway:
  case Ip4Config2DataTypeDnsServer: {
    const std::vector<Ipv4> &List = Type == Ip4Config2DataTypeGateway ? Config.Gateways : Config.Dns;
    if (List.empty()) {
      return EFI_NOT_FOUND;
    }
    return Answer(Raw(List.data(), List.size() * 4), Size, Data);
  }
  default:
    return EFI_UNSUPPORTED;
  }
}

EFI_STATUS EFIAPI RegisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type,
                                     EFI_EVENT Event) {
  Nic &N = *Nic::Config2::From(This).Owner;
  std::vector<EFI_EVENT> &Events = N.Notifications[Type];
  if (std::find(Events.begin(), Events.end(), Event) != Events.end()) {
    return EFI_ACCESS_DENIED;
  }
  Events.push_back(Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type,
                                       EFI_EVENT Event) {
  Nic &N = *Nic::Config2::From(This).Owner;
  std::vector<EFI_EVENT> &Events = N.Notifications[Type];
  auto It = std::find(Events.begin(), Events.end(), Event);
  if (It == Events.end()) {
    return EFI_NOT_FOUND;
  }
  Events.erase(It);
  return EFI_SUCCESS;
}

void Copy4(IP_CONFIG_SOURCE_ADDRESS *To, const Ipv4 &From) {
  if (To != nullptr) {
    std::memcpy(To->Addr, From.data(), 4);
  }
}

EFI_STATUS EFIAPI SourceGetAddresses(IP_CONFIG_SOURCE_PROTOCOL *This, IP_CONFIG_SOURCE_ADDRESS *Address,
                                     IP_CONFIG_SOURCE_ADDRESS *Mask, IP_CONFIG_SOURCE_ADDRESS *Gateway) {
  ScriptedSource &S = ScriptedSource::From(This);
  ++S.AddressCalls;
  if (S.AddressesStatus == EFI_SUCCESS) {
    Copy4(Address, S.Address);
    Copy4(Mask, S.Mask);
    Copy4(Gateway, S.Gateway);
  }
  return S.AddressesStatus;
}

EFI_STATUS EFIAPI SourceGetDnsServers(IP_CONFIG_SOURCE_PROTOCOL *This, BOOLEAN *HasSecond,
                                      EFI_IPv4_ADDRESS *Dns1, EFI_IPv4_ADDRESS *Dns2) {
  ScriptedSource &S = ScriptedSource::From(This);
  ++S.DnsCalls;
  if (S.DnsStatus == EFI_SUCCESS) {
    *HasSecond = S.HasSecond;
    std::memcpy(Dns1->Addr, S.Dns1.data(), 4);
    std::memcpy(Dns2->Addr, S.Dns2.data(), 4);
  }
  return S.DnsStatus;
}

EFI_STATUS EFIAPI SourceComplete(IP_CONFIG_SOURCE_PROTOCOL *This) {
  ++ScriptedSource::From(This).CompleteCalls;
  return EFI_SUCCESS;
}

} // namespace

ScriptedSource::ScriptedSource() {
  Protocol = {SourceGetAddresses, SourceGetDnsServers, SourceComplete};
}

HostNetwork::HostNetwork(host::Machine &Owner) : mOwner(Owner) {}

HostNetwork::~HostNetwork() {
  for (auto &N : mNics) {
    if (N->LeaseTimer != nullptr && host::Machine::CurrentOrNull() == &mOwner &&
        mOwner.Events().IsEvent(N->LeaseTimer)) {
      mOwner.BootServices()->CloseEvent(N->LeaseTimer);
    }
  }
}

Nic &HostNetwork::Add(const NicSpec &Spec) {
  auto N = std::make_unique<Nic>();
  N->Spec = Spec;
  const UINT8 Device = UINT8(mNics.size() + 3);
  host::DevicePath Path;
  Path.Pci(Device, 0);
  if (Spec.Wireless) {
    UINT8 Ssid[32] = {'l', 'a', 'b'};
    Path.Node(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, Ssid, sizeof Ssid);
  } else {
    UINT8 Mac[33] = {0x52, 0x54, 0x00, 0x12, 0x34, Device};
    Mac[32] = 1;
    Path.Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Mac, sizeof Mac);
  }
  N->Path = Path.Bytes();

  EFI_BOOT_SERVICES *Bs = mOwner.BootServices();
  EFI_HANDLE Handle = nullptr;
  if (Spec.DevicePath) {
    Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, N->Path.data());
  }
  N->Binding = std::make_unique<Nic::ServiceBinding>();
  N->Binding->Owner = N.get();
  N->Binding->Machine = &mOwner;
  N->Binding->Protocol = {CreateChild, DestroyChild};
  Bs->InstallProtocolInterface(&Handle, &gEfiManagedNetworkServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                               &N->Binding->Protocol);
  if (Spec.Ip4Config2) {
    N->Ip4 = std::make_unique<Nic::Config2>();
    N->Ip4->Owner = N.get();
    N->Ip4->Machine = &mOwner;
    N->Ip4->Protocol = {SetData, GetData, RegisterDataNotify, UnregisterDataNotify};
    Bs->InstallProtocolInterface(&Handle, &gEfiIp4Config2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                 &N->Ip4->Protocol);
  }
  if (Spec.ScriptedSource) {
    Bs->InstallProtocolInterface(&Handle, &gIpConfigSourceProtocolGuid, EFI_NATIVE_INTERFACE,
                                 &N->Source.Protocol);
  }
  N->Handle = Handle;
  mNics.push_back(std::move(N));
  return *mNics.back();
}

Nic *HostNetwork::Find(EFI_HANDLE Handle) {
  for (auto &N : mNics) {
    if (N->Handle == Handle) {
      return N.get();
    }
  }
  return nullptr;
}

std::string Text(const Ipv4 &Address) {
  return std::to_string(Address[0]) + "." + std::to_string(Address[1]) + "." + std::to_string(Address[2]) +
         "." + std::to_string(Address[3]);
}

} // namespace testsupport
