// The network companions of a remote diagnostics run on the emulated
// machine's interfaces: the preparation connects the platform's controllers
// and balances Prepare with Release; the wireless connection brings up the
// first wireless interface and reports its link; the address source answers
// from each interface's own IPv4 configuration and waits for DHCP; the host
// transfer engine keeps its options in their forms and serves and records
// transfers.
#include "MachineTest.h"

#include "HostNetwork.h"
#include "IpConfigSourceDxe.h"
#include "NetworkPrepareDxe.h"
#include "NetworkTransferHost.h"
#include "WirelessConnectDxe.h"

#include <host/DevicePaths.h>

#include <Library/MemoryAllocationLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/NetworkPrepare.h>

#include <algorithm>
#include <cstring>

namespace {

using testsupport::Ipv4;

template <typename T> T *Located(EFI_BOOT_SERVICES *Bs, const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, Bs->LocateProtocol(&Guid, nullptr, &Interface));
  return static_cast<T *>(Interface);
}

class NetworkCompanionsTest : public MachineTest {
protected:
  testsupport::HostNetwork Network{Machine()};
};

// --- NetworkPrepareProtocol ----------------------------------------------------------------------

TEST_F(NetworkCompanionsTest, PrepareConnectsEveryControllerAndReleaseBalancesIt) {
  host::DevicePath PciPath;
  const EFI_HANDLE Pci = Machine().InstallProtocol(gEfiDevicePathProtocolGuid, PciPath.Pci(1, 0).Get());
  testsupport::Nic &Wired = Network.Add({.Name = "eth0"});
  ASSERT_STATUS(EFI_SUCCESS, NetworkPrepareDxeEntry(Machine().NewImageHandle("NetworkPrepareDxe"), ST));
  auto *Prepare = Located<NETWORK_PREPARE_PROTOCOL>(BS, gNetworkPrepareProtocolGuid);
  ASSERT_NE(nullptr, Prepare);

  EXPECT_STATUS(EFI_NOT_READY, Prepare->Release()) << "nothing to release yet";
  Machine().Images().ClearCallRecords();
  EXPECT_STATUS(EFI_SUCCESS, Prepare->Prepare());
  std::vector<EFI_HANDLE> Connected;
  for (const host::ConnectCall &Call : Machine().Images().ConnectCalls()) {
    EXPECT_TRUE(Call.Recursive);
    Connected.push_back(Call.Controller);
  }
  EXPECT_EQ((std::vector<EFI_HANDLE>{Pci, Wired.Handle}), Connected);
  EXPECT_EQ(1u, NetworkPrepareOutstanding());
  EXPECT_STATUS(EFI_SUCCESS, Prepare->Prepare());
  EXPECT_STATUS(EFI_SUCCESS, Prepare->Release());
  EXPECT_STATUS(EFI_SUCCESS, Prepare->Release());
  EXPECT_STATUS(EFI_NOT_READY, Prepare->Release());

  EXPECT_STATUS(EFI_ALREADY_STARTED,
                NetworkPrepareDxeEntry(Machine().NewImageHandle("NetworkPrepareDxe"), ST));
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Prepare->Prepare()) << "the handle buffer";
  EXPECT_EQ(0u, NetworkPrepareOutstanding()) << "a failed Prepare owes no Release";
}

// --- WirelessConnectProtocol ---------------------------------------------------------------------

TEST_F(NetworkCompanionsTest, ConnectBringsUpTheFirstWirelessInterfaceAndReportsItsLink) {
  ASSERT_STATUS(EFI_SUCCESS, WirelessConnectDxeEntry(Machine().NewImageHandle("WirelessConnectDxe"), ST));
  auto *Wireless = Located<WIRELESS_CONNECT_PROTOCOL>(BS, gWirelessConnectProtocolGuid);
  ASSERT_NE(nullptr, Wireless);
  UINT8 Scratch[WIRELESS_CONNECT_SCRATCH_SIZE] = {};

  EXPECT_STATUS(EFI_NOT_FOUND, Wireless->Connect(Scratch, TRUE)) << "no interface at all";
  testsupport::Nic &Wired = Network.Add({.Name = "eth0", .MediaPresent = true});
  EXPECT_STATUS(EFI_NOT_FOUND, Wireless->Connect(Scratch, TRUE)) << "no wireless interface";
  testsupport::Nic &First = Network.Add({.Name = "wlan0", .MediaPresent = false, .Wireless = true});
  testsupport::Nic &Second = Network.Add({.Name = "wlan1", .MediaPresent = true, .Wireless = true});
  Machine().Images().ClearCallRecords();
  EXPECT_STATUS(EFI_NOT_READY, Wireless->Connect(Scratch, FALSE)) << "the first one has no link";
  ASSERT_EQ(1u, Machine().Images().ConnectCalls().size());
  EXPECT_EQ(First.Handle, Machine().Images().ConnectCalls()[0].Controller);
  EXPECT_TRUE(Machine().Images().ConnectCalls()[0].Recursive);
  EXPECT_EQ(0u, Second.CreateChildCalls);
  EXPECT_EQ(0u, Wired.CreateChildCalls);
  EXPECT_TRUE(First.LiveChildren.empty());

  First.Spec.MediaPresent = true;
  EXPECT_STATUS(EFI_SUCCESS, Wireless->Connect(Scratch, TRUE));
}

// --- IpConfigSourceProtocol ----------------------------------------------------------------------

IP_CONFIG_SOURCE_PROTOCOL *SourceOn(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  return EFI_ERROR(Bs->HandleProtocol(Handle, &gIpConfigSourceProtocolGuid, &Interface))
             ? nullptr
             : static_cast<IP_CONFIG_SOURCE_PROTOCOL *>(Interface);
}

Ipv4 First4(const IP_CONFIG_SOURCE_ADDRESS &A) {
  return {A.Addr[0], A.Addr[1], A.Addr[2], A.Addr[3]};
}

TEST_F(NetworkCompanionsTest, TheAddressSourceServesEveryInterfaceFromItsOwnConfiguration) {
  testsupport::Nic &Before = Network.Add({.Name = "eth0"});
  testsupport::Nic &Bare = Network.Add({.Name = "eth1", .Ip4Config2 = false});
  ASSERT_STATUS(EFI_SUCCESS, IpConfigSourceDxeEntry(Machine().NewImageHandle("IpConfigSourceDxe"), ST));
  testsupport::Nic &After = Network.Add({.Name = "eth2"});
  ASSERT_NE(nullptr, SourceOn(BS, Before.Handle));
  EXPECT_EQ(nullptr, SourceOn(BS, Bare.Handle)) << "no IPv4 configuration, no source";
  IP_CONFIG_SOURCE_PROTOCOL *Source = SourceOn(BS, After.Handle);
  ASSERT_NE(nullptr, Source) << "an interface that appears later is served too";

  After.Config.Station = {192, 168, 4, 20};
  After.Config.Mask = {255, 255, 252, 0};
  After.Config.Gateways = {{192, 168, 4, 1}, {192, 168, 4, 2}};
  IP_CONFIG_SOURCE_ADDRESS Address, Mask, Gateway;
  std::memset(&Address, 0xEE, sizeof Address);
  std::memset(&Mask, 0xEE, sizeof Mask);
  std::memset(&Gateway, 0xEE, sizeof Gateway);
  ASSERT_STATUS(EFI_SUCCESS, Source->GetAddresses(Source, &Address, &Mask, &Gateway));
  EXPECT_EQ((Ipv4{192, 168, 4, 20}), First4(Address));
  EXPECT_EQ((Ipv4{255, 255, 252, 0}), First4(Mask));
  EXPECT_EQ((Ipv4{192, 168, 4, 1}), First4(Gateway));
  EXPECT_EQ(0, Address.Addr[15]) << "the rest of each buffer is zeroed";

  After.Config.Gateways.clear();
  ASSERT_STATUS(EFI_SUCCESS, Source->GetAddresses(Source, &Address, &Mask, &Gateway));
  EXPECT_EQ((Ipv4{0, 0, 0, 0}), First4(Gateway));
  After.GetDataFailures[Ip4Config2DataTypeInterfaceInfo] = EFI_DEVICE_ERROR;
  EXPECT_STATUS(EFI_DEVICE_ERROR, Source->GetAddresses(Source, &Address, &Mask, &Gateway));

  BOOLEAN HasSecond = TRUE;
  EFI_IPv4_ADDRESS Dns1{}, Dns2{};
  EXPECT_STATUS(EFI_NOT_FOUND, Source->GetDnsServers(Source, &HasSecond, &Dns1, &Dns2));
  After.Config.Dns = {{9, 9, 9, 9}};
  ASSERT_STATUS(EFI_SUCCESS, Source->GetDnsServers(Source, &HasSecond, &Dns1, &Dns2));
  EXPECT_FALSE(HasSecond);
  EXPECT_EQ(0, std::memcmp(Dns1.Addr, "\x09\x09\x09\x09", 4));
  After.Config.Dns = {{9, 9, 9, 9}, {1, 0, 0, 1}};
  ASSERT_STATUS(EFI_SUCCESS, Source->GetDnsServers(Source, &HasSecond, &Dns1, &Dns2));
  EXPECT_TRUE(HasSecond);
  EXPECT_EQ(0, std::memcmp(Dns2.Addr, "\x01\x00\x00\x01", 4));
}

TEST_F(NetworkCompanionsTest, CompleteWaitsForTheDhcpLeaseUpToItsTimeOut) {
  ASSERT_STATUS(EFI_SUCCESS, IpConfigSourceDxeEntry(Machine().NewImageHandle("IpConfigSourceDxe"), ST));
  const std::vector<EFI_EVENT> EventsBefore = Machine().Events().LiveEvents();
  const struct {
    const char *What;
    EFI_IP4_CONFIG2_POLICY Policy;
    uint64_t LeaseDelay;
    EFI_STATUS Status;
    uint64_t Waited;
  } Cases[] = {
      {"static: at once", Ip4Config2PolicyStatic, 0, EFI_SUCCESS, 0},
      {"a lease in 3 s", Ip4Config2PolicyDhcp, host::Seconds(3), EFI_SUCCESS, host::Seconds(3)},
      {"no lease within the time-out", Ip4Config2PolicyDhcp, host::Seconds(30), EFI_TIMEOUT,
       host::Seconds(IP_CONFIG_SOURCE_COMPLETE_TIMEOUT)},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    testsupport::Nic &N = Network.Add({.Name = "eth"});
    N.Config.Policy = Ip4Config2PolicyStatic;
    N.Config.LeaseDelay = C.LeaseDelay;
    if (C.Policy == Ip4Config2PolicyDhcp) {
      UINT32 Dhcp = Ip4Config2PolicyDhcp;
      VOID *Interface = nullptr;
      ASSERT_STATUS(EFI_SUCCESS, BS->HandleProtocol(N.Handle, &gEfiIp4Config2ProtocolGuid, &Interface));
      auto *Config = static_cast<EFI_IP4_CONFIG2_PROTOCOL *>(Interface);
      ASSERT_STATUS(EFI_SUCCESS, Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Dhcp, &Dhcp));
    }
    IP_CONFIG_SOURCE_PROTOCOL *Source = SourceOn(BS, N.Handle);
    ASSERT_NE(nullptr, Source);
    const uint64_t Start = Machine().Now();
    EXPECT_STATUS(C.Status, Source->Complete(Source));
    EXPECT_EQ(C.Waited, Machine().Now() - Start);
    EXPECT_TRUE(N.Notifications[Ip4Config2DataTypeInterfaceInfo].empty()) << "the notification is taken back";
  }
  // No event of the waits is left (the interfaces' lease timers may be).
  for (EFI_EVENT Event : Machine().Events().LiveEvents()) {
    if (std::find(EventsBefore.begin(), EventsBefore.end(), Event) == EventsBefore.end()) {
      EXPECT_NE(0u, Machine().Events().Info(Event)->Type & EVT_NOTIFY_SIGNAL) << "a wait event left open";
    }
  }
}

// --- The host transfer engine --------------------------------------------------------------------

TEST_F(NetworkCompanionsTest, TheEngineKeepsEachOptionInItsFormAndServesTransfers) {
  transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
  NETWORK_TRANSFER_PROTOCOL *P = &Engine.Protocol;
  UINT16 Small = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, P->GetOption(P, NETWORK_TRANSFER_OPTION_SETTING_11, &Small));
  UINT64 Big = 0x4000000;
  EXPECT_STATUS(EFI_SUCCESS, P->SetOption(P, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Big));
  EXPECT_EQ(std::optional<UINT64>(0x4000000), Engine.Number(NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT));
  char List[] = "1.1.1.1";
  EXPECT_STATUS(EFI_SUCCESS, P->SetOption(P, NETWORK_TRANSFER_OPTION_DNS_SERVERS, List));
  List[0] = '9';
  EXPECT_EQ(std::optional<std::string>("1.1.1.1"), Engine.Text(NETWORK_TRANSFER_OPTION_DNS_SERVERS))
      << "a copy";
  CHAR8 *Text = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, P->GetOption(P, NETWORK_TRANSFER_OPTION_DNS_SERVERS, &Text));
  EXPECT_STREQ("1.1.1.1", Text);
  FreePool(Text);
  EXPECT_STATUS(EFI_UNSUPPORTED, P->SetOption(P, 99, &Big));

  Engine.Serve("http://host.invalid/a.tar", {1, 2, 3});
  VOID *Buffer = nullptr;
  UINT64 Size = 0;
  ASSERT_STATUS(EFI_SUCCESS, P->Download(P, "http://host.invalid/a.tar", &Buffer, &Size, nullptr));
  EXPECT_EQ(3u, Size);
  FreePool(Buffer);
  EXPECT_STATUS(NETWORK_TRANSFER_STATUS_INVALID_URL,
                P->Download(P, "host.invalid/a.tar", &Buffer, &Size, nullptr));
  EXPECT_STATUS(transfer::TRANSFER_STATUS_NOT_ON_SERVER,
                P->Download(P, "http://host.invalid/b.tar", &Buffer, &Size, nullptr));
  Big = 2;
  P->SetOption(P, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Big);
  EXPECT_STATUS(transfer::TRANSFER_STATUS_TOO_LARGE,
                P->Download(P, "http://host.invalid/a.tar", &Buffer, &Size, nullptr));

  UINT8 Mode = NETWORK_TRANSFER_UPLOAD_URL_AS_IS;
  P->SetOption(P, NETWORK_TRANSFER_OPTION_UPLOAD_MODE, &Mode);
  Engine.FailUpload(transfer::TRANSFER_STATUS_UNREACHABLE, 2);
  EXPECT_STATUS(EFI_SUCCESS, P->Upload(P, "one.log", "https://up.invalid/x", "ab", 2, nullptr));
  EXPECT_STATUS(transfer::TRANSFER_STATUS_UNREACHABLE,
                P->Upload(P, "two.log", "https://up.invalid/x", "c", 1, nullptr));
  ASSERT_EQ(2u, Engine.Uploads.size());
  EXPECT_EQ("one.log", Engine.Uploads[0].Name);
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b'}), Engine.Uploads[0].Data);
  EXPECT_EQ(std::optional<UINT8>(NETWORK_TRANSFER_UPLOAD_URL_AS_IS), Engine.Uploads[0].Mode);

  CHAR16 *Description = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, P->GetStatusText(NETWORK_TRANSFER_STATUS_INVALID_URL, &Description));
  EXPECT_EQ(u"The URL is not valid.", host::testing::TakePoolText(Description));
  Description = nullptr;
  EXPECT_STATUS(EFI_NOT_FOUND, P->GetStatusText(0xC000000000010001ull, &Description));
  EXPECT_EQ(nullptr, Description);
}

} // namespace
