// Network interfaces on the emulated machine, as a platform's network stack
// publishes them: each on a handle of its own with a device path (a PCI and
// a MAC node, or a Wi-Fi node for a wireless one), the managed network
// service binding (CreateChild makes a child handle whose
// EFI_MANAGED_NETWORK_PROTOCOL reports the link in GetModeData), and
// EFI_IP4_CONFIG2_PROTOCOL. Optionally a scripted IpConfigSourceProtocol.
//
// The IPv4 configuration follows EDK II's Ip4Config2 where the drivers meet
// it: a policy change clears the manual address, the gateways and the DNS
// servers and the station address; addresses, gateways and DNS servers can
// be set only under the static policy (EFI_WRITE_PROTECTED otherwise); the
// DHCP policy obtains the lease after LeaseDelay of virtual time (data
// notifications of the interface info are signalled then). GetData answers
// EFI_BUFFER_TOO_SMALL with the size for a short or missing buffer, and
// EFI_NOT_FOUND for an empty gateway or DNS list and a missing manual
// address.
//
//   testsupport::HostNetwork Network(Machine());
//   testsupport::Nic &Wired = Network.Add({.Name = "eth0", .MediaPresent = true});
//   ... SelectNetworkInterface ...
//   EXPECT_EQ(Ip4Config2PolicyDhcp, Wired.Config.Policy);
#pragma once

#include <host/Machine.h>

#include <Protocol/IpConfigSource.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ManagedNetwork.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Ipv4 = std::array<UINT8, 4>;

struct NicSpec {
  std::string Name = "eth";
  bool MediaPresentSupported = true;
  bool MediaPresent = false;
  bool Wireless = false;
  bool DevicePath = true;
  EFI_STATUS CreateChild = EFI_SUCCESS; // what the service binding's CreateChild answers
  EFI_STATUS GetModeData = EFI_SUCCESS; // EFI_NOT_STARTED counts as an answer too
  bool Ip4Config2 = true;
  bool ScriptedSource = false; // a scripted IpConfigSourceProtocol on the handle
};

// The IPv4 configuration of one interface.
struct Ip4Config {
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyDhcp;
  Ipv4 Station{};
  Ipv4 Mask{};
  std::optional<EFI_IP4_CONFIG2_MANUAL_ADDRESS> Manual;
  std::vector<Ipv4> Gateways;
  std::vector<Ipv4> Dns;
  // What DHCP gives, LeaseDelay after the policy became DHCP.
  Ipv4 LeaseStation{10, 0, 2, 15};
  Ipv4 LeaseMask{255, 255, 255, 0};
  std::vector<Ipv4> LeaseGateways{{10, 0, 2, 2}};
  std::vector<Ipv4> LeaseDns{{10, 0, 2, 3}};
  uint64_t LeaseDelay = 0; // virtual ticks; 0: at once
  bool LeasePending = false;
};

struct SetDataCall {
  EFI_IP4_CONFIG2_DATA_TYPE Type;
  std::vector<uint8_t> Data;
  EFI_STATUS Status;
};

// A scripted IpConfigSourceProtocol: answers from its fields and records
// its calls.
struct ScriptedSource : host::ProtocolInstance<IP_CONFIG_SOURCE_PROTOCOL, ScriptedSource> {
  ScriptedSource();
  EFI_STATUS AddressesStatus = EFI_SUCCESS;
  Ipv4 Address{192, 168, 1, 20};
  Ipv4 Mask{255, 255, 255, 0};
  Ipv4 Gateway{192, 168, 1, 1};
  EFI_STATUS DnsStatus = EFI_SUCCESS;
  bool HasSecond = false;
  Ipv4 Dns1{192, 168, 1, 1};
  Ipv4 Dns2{8, 8, 8, 8};
  unsigned AddressCalls = 0, DnsCalls = 0, CompleteCalls = 0;
};

struct Nic {
  NicSpec Spec;
  EFI_HANDLE Handle = nullptr;
  Ip4Config Config;
  std::vector<SetDataCall> SetDataCalls;
  // Called at every SetData, before it takes effect.
  std::function<void(EFI_IP4_CONFIG2_DATA_TYPE)> OnSetData;
  std::map<EFI_IP4_CONFIG2_DATA_TYPE, EFI_STATUS> SetDataFailures; // that type's SetData answers this
  std::map<EFI_IP4_CONFIG2_DATA_TYPE, EFI_STATUS> GetDataFailures;
  unsigned CreateChildCalls = 0, DestroyChildCalls = 0, GetModeDataCalls = 0;
  std::vector<EFI_HANDLE> LiveChildren;
  ScriptedSource Source;

  // The instances the handle carries.
  struct ServiceBinding;
  struct Managed;
  struct Config2;
  std::unique_ptr<ServiceBinding> Binding;
  std::unique_ptr<Config2> Ip4;
  std::vector<uint8_t> Path;
  std::vector<std::unique_ptr<Managed>> Children;
  std::map<EFI_IP4_CONFIG2_DATA_TYPE, std::vector<EFI_EVENT>> Notifications;
  EFI_EVENT LeaseTimer = nullptr;
};

class HostNetwork {
public:
  explicit HostNetwork(host::Machine &Owner);
  ~HostNetwork();
  HostNetwork(const HostNetwork &) = delete;
  HostNetwork &operator=(const HostNetwork &) = delete;

  // A new interface on a new handle, in creation order.
  Nic &Add(const NicSpec &Spec);
  std::vector<std::unique_ptr<Nic>> &Nics() { return mNics; }
  // The interface whose handle this is, or nullptr.
  Nic *Find(EFI_HANDLE Handle);

private:
  host::Machine &mOwner;
  std::vector<std::unique_ptr<Nic>> mNics;
};

std::string Text(const Ipv4 &Address);

} // namespace testsupport
