// The network of a run on the emulated machine's interfaces: which
// interface is chosen, how the engine's IPv4 settings are checked and
// applied, what reaches the engine's DNS list, what is saved and put back,
// and that every change happens inside the SuppressNetworkConfigBackup
// bracket.
#include "MachineTest.h"

#include "HostNetwork.h"
#include "NetworkTransferHost.h"
#include "entry/RemoteDiagModule.h"
#include "run/network/NetworkConfiguration.h"

#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/WirelessConnect.h>

#include <cstring>
#include <string>
#include <vector>

using namespace RemoteDiag;
using testsupport::Ipv4;
using testsupport::Nic;

namespace {

// WirelessConnectProtocol, scripted: records each call with the
// announcements seen around it.
struct ScriptedWireless {
  static inline std::vector<std::string> Events;
  static inline EFI_STATUS Answer = EFI_SUCCESS;
  static inline std::vector<BOOLEAN> AllowDialog;
  static EFI_STATUS EFIAPI Connect(VOID *Scratch, BOOLEAN Allow) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Scratch);
    bool Zero = true;
    for (UINTN Index = 0; Index < WIRELESS_CONNECT_SCRATCH_SIZE; ++Index) {
      Zero &= Bytes[Index] == 0;
    }
    Events.push_back(Zero ? "Connect" : "Connect with a scratch area that is not zeroed");
    AllowDialog.push_back(Allow);
    return Answer;
  }
  static void EFIAPI Before(EFI_EVENT, VOID *) { Events.push_back("Before"); }
  static void EFIAPI After(EFI_EVENT, VOID *) { Events.push_back("After"); }
  WIRELESS_CONNECT_PROTOCOL Protocol = {Connect};
};

class NetworkConfigurationTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    gModule = {};
    StartModule(ImageHandle, ST);
    gNetworkState = NETWORK_STATE_AT_LOAD;
    ScriptedWireless::Events.clear();
    ScriptedWireless::AllowDialog.clear();
    ScriptedWireless::Answer = EFI_SUCCESS;
  }
  void TearDown() override {
    FreePoolAndClear(&gNetworkState.SavedInterfaceInfo);
    FreePoolAndClear(&gNetworkState.SavedGateway);
    FreePoolAndClear(&gNetworkState.SavedDnsServers);
    MachineTest::TearDown();
  }

  Nic &Add(testsupport::NicSpec Spec) {
    Spec.ScriptedSource = true;
    return Network.Add(Spec);
  }
  void InstallWireless() {
    ScriptedWireless &W = Machine().Emplace<ScriptedWireless>();
    Machine().InstallProtocol(gWirelessConnectProtocolGuid, &W.Protocol);
    const std::pair<const EFI_GUID *, EFI_EVENT_NOTIFY> Announcements[] = {
        {&gBeforeWirelessConnectGuid, ScriptedWireless::Before},
        {&gAfterWirelessConnectGuid, ScriptedWireless::After}};
    for (const auto &[Guid, Notify] : Announcements) {
      EFI_EVENT Event = nullptr;
      VOID *Registration = nullptr;
      ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, nullptr, &Event));
      ASSERT_STATUS(EFI_SUCCESS, BS->RegisterProtocolNotify(Guid, Event, &Registration));
    }
  }
  // The engine's static settings.
  void Static(const std::string &Address, const std::string &Mask, const std::string &Gateway) {
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, NETWORK_TRANSFER_IPV4_STATIC);
    Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, Address);
    Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK, Mask);
    Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_GATEWAY, Gateway);
  }
  bool Bracketed() {
    auto V = Machine().Variables().Find(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME, gNetworkVariableGuid);
    return V && V->Data == std::vector<uint8_t>{1} &&
           V->Attributes == SUPPRESS_NETWORK_CONFIG_BACKUP_ATTRIBUTES;
  }
  // Every SetData on Interface must happen inside the bracket.
  void WatchBracket(Nic &Interface) {
    Interface.OnSetData = [this](EFI_IP4_CONFIG2_DATA_TYPE Type) {
      EXPECT_TRUE(Bracketed()) << "SetData of type " << Type << " outside SuppressNetworkConfigBackup";
    };
  }
  std::vector<EFI_IP4_CONFIG2_DATA_TYPE> SetTypes(const Nic &Interface) {
    std::vector<EFI_IP4_CONFIG2_DATA_TYPE> Types;
    for (const testsupport::SetDataCall &Call : Interface.SetDataCalls) {
      Types.push_back(Call.Type);
    }
    return Types;
  }

  testsupport::HostNetwork Network{Machine()};
  transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
};

// --- Which interface -----------------------------------------------------------------------------

TEST_F(NetworkConfigurationTest, TheFirstWiredInterfaceWithALinkIsChosenTheOthersOnlyProbed) {
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  Nic &First = Add({.Name = "eth0", .MediaPresent = false});
  Nic &Second = Add({.Name = "eth1", .MediaPresent = true});
  Nic &Third = Add({.Name = "eth2", .MediaPresent = true});
  WatchBracket(Second);
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  EXPECT_TRUE(First.SetDataCalls.empty());
  EXPECT_EQ(std::vector<EFI_IP4_CONFIG2_DATA_TYPE>{Ip4Config2DataTypePolicy}, SetTypes(Second));
  EXPECT_EQ(Ip4Config2PolicyDhcp, Second.Config.Policy);
  EXPECT_EQ(0u, Third.CreateChildCalls) << "the walk stops at the choice";
  for (const Nic *N : {&First, &Second}) {
    EXPECT_EQ(1u, N->CreateChildCalls);
    EXPECT_EQ(1u, N->DestroyChildCalls);
    EXPECT_TRUE(N->LiveChildren.empty());
  }
  EXPECT_EQ(1u, Second.Source.CompleteCalls);
  EXPECT_FALSE(Bracketed()) << "the bracket is gone afterwards";
  EXPECT_EQ(2u, Machine().Variables().WritesOf(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME).size());
}

TEST_F(NetworkConfigurationTest, WithoutALinkAWirelessInterfaceIsConnectedElseOneThatCannotTell) {
  const struct {
    const char *What;
    bool Wireless;      // a wireless interface among them
    bool Service;       // WirelessConnectProtocol installed
    EFI_STATUS Connect; // its answer
    bool Unknowing;     // an interface without link detection
    BOOLEAN AllowDialog;
    int Chosen; // 0 wired, 1 unknowing, 2 wireless, -1 none
  } Cases[] = {
      {"wireless connected, interactive", true, true, EFI_SUCCESS, true, TRUE, 2},
      {"wireless connected, unattended", true, true, EFI_SUCCESS, true, FALSE, 2},
      {"wireless fails, one cannot tell", true, true, EFI_NOT_READY, true, TRUE, 1},
      {"wireless fails, nothing else", true, true, EFI_NOT_READY, false, FALSE, -1},
      {"no wireless service, one cannot tell", true, false, EFI_SUCCESS, true, TRUE, 1},
      {"no wireless interface, nothing", false, true, EFI_SUCCESS, false, TRUE, -1},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Reboot();
    StartModule(ImageHandle, ST);
    gNetworkState = NETWORK_STATE_AT_LOAD;
    testsupport::HostNetwork Local(Machine());
    transfer::NetworkTransferHost::Install(Machine()).SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
    ScriptedWireless::Events.clear();
    ScriptedWireless::AllowDialog.clear();
    ScriptedWireless::Answer = C.Connect;
    if (C.Service) {
      InstallWireless();
    }
    std::vector<Nic *> Nics = {&Local.Add({.Name = "wired", .MediaPresent = false, .ScriptedSource = true})};
    Nics.push_back(C.Unknowing
                       ? &Local.Add({.Name = "usb", .MediaPresentSupported = false, .ScriptedSource = true})
                       : nullptr);
    Nics.push_back(
        C.Wireless
            ? &Local.Add({.Name = "wlan", .MediaPresent = false, .Wireless = true, .ScriptedSource = true})
            : nullptr);
    EXPECT_STATUS(C.Chosen < 0 ? NETWORK_STATUS_NO_INTERFACE : EFI_SUCCESS,
                  SelectNetworkInterface(C.AllowDialog));
    for (int Index = 0; Index < 3; ++Index) {
      if (Nics[Index] != nullptr) {
        EXPECT_EQ(Index == C.Chosen, !Nics[Index]->SetDataCalls.empty()) << Nics[Index]->Spec.Name;
      }
    }
    if (C.Wireless && C.Service) {
      EXPECT_EQ((std::vector<std::string>{"Before", "Connect", "After"}), ScriptedWireless::Events);
      EXPECT_EQ(std::vector<BOOLEAN>{C.AllowDialog}, ScriptedWireless::AllowDialog);
    } else {
      EXPECT_TRUE(ScriptedWireless::Events.empty());
    }
    EXPECT_TRUE(Machine().Protocols().HandlesWith(gBeforeWirelessConnectGuid).empty());
    EXPECT_TRUE(Machine().Protocols().HandlesWith(gAfterWirelessConnectGuid).empty());
    FreePoolAndClear(&gNetworkState.SavedInterfaceInfo);
    FreePoolAndClear(&gNetworkState.SavedGateway);
    FreePoolAndClear(&gNetworkState.SavedDnsServers);
  }
}

TEST_F(NetworkConfigurationTest, OnlyTheFirstWirelessInterfaceIsTried) {
  InstallWireless();
  ScriptedWireless::Answer = EFI_NOT_READY;
  Add({.Name = "wlan0", .Wireless = true});
  Add({.Name = "wlan1", .Wireless = true});
  EXPECT_STATUS(NETWORK_STATUS_NO_INTERFACE, SelectNetworkInterface(TRUE));
  EXPECT_EQ((std::vector<std::string>{"Before", "Connect", "After"}), ScriptedWireless::Events);
}

TEST_F(NetworkConfigurationTest, InterfacesThatCannotBeProbedAreSkipped) {
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  Nic &NoChild = Add({.Name = "a", .MediaPresent = true, .CreateChild = EFI_OUT_OF_RESOURCES});
  Nic &NoMode = Add({.Name = "b", .MediaPresent = true, .GetModeData = EFI_DEVICE_ERROR});
  Nic &NotStarted = Add({.Name = "c", .MediaPresent = true, .GetModeData = EFI_NOT_STARTED});
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  EXPECT_TRUE(NoChild.SetDataCalls.empty());
  EXPECT_TRUE(NoMode.SetDataCalls.empty());
  EXPECT_FALSE(NotStarted.SetDataCalls.empty()) << "a managed network not started still answers";
  EXPECT_TRUE(NoMode.LiveChildren.empty()) << "the child is destroyed after a failed question too";
}

TEST_F(NetworkConfigurationTest, WithoutAnyServiceBindingThereIsNoService) {
  EXPECT_STATUS(NETWORK_STATUS_NO_SERVICE, SelectNetworkInterface(TRUE));
  EXPECT_TRUE(Machine().Variables().WritesOf(SUPPRESS_NETWORK_CONFIG_BACKUP_NAME).empty());
}

TEST_F(NetworkConfigurationTest, TheProtocolsOfTheChosenInterfaceMustBeThere) {
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  Network.Add({.Name = "no source", .MediaPresent = true});
  EXPECT_STATUS(EFI_UNSUPPORTED, SelectNetworkInterface(TRUE));
  EXPECT_FALSE(Bracketed());
}

TEST_F(NetworkConfigurationTest, ALaterRunOnAnotherInterfaceConfiguresThatOne) {
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  Nic &First = Add({.Name = "eth0", .MediaPresent = true});
  Nic &Second = Add({.Name = "eth1", .MediaPresent = false});
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  {
    SuppressedNetworkConfigBackup Bracket;
    RestoreIp4Config();
  }
  First.Spec.MediaPresent = false;
  Second.Spec.MediaPresent = true;
  First.SetDataCalls.clear();
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  EXPECT_TRUE(First.SetDataCalls.empty());
  EXPECT_FALSE(Second.SetDataCalls.empty());
  EXPECT_EQ(1u, Second.Source.CompleteCalls);
}

// --- The settings applied ------------------------------------------------------------------------

TEST_F(NetworkConfigurationTest, StaticSettingsAreCheckedBeforeAnythingChanges) {
  const struct {
    const char *Address;
    const char *Mask;
    const char *Gateway;
    EFI_STATUS Status;
  } Cases[] = {
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", EFI_SUCCESS},
      {"10.0.0.5/24", "255.255.255.0", "10.0.0.1", EFI_SUCCESS},
      {"10.0.0.255", "255.255.255.0", "10.0.0.1", NETWORK_STATUS_BAD_STATIC_ADDRESS},
      {"10.0.0.0", "255.255.255.0", "10.0.0.1", NETWORK_STATUS_BAD_STATIC_ADDRESS},
      {"10.0.0.5", "255.0.255.0", "10.0.0.1", NETWORK_STATUS_BAD_SUBNET_MASK},
      {"10.0.0.5", "0.0.0.0", "10.0.0.1", NETWORK_STATUS_BAD_SUBNET_MASK},
      {"10.0.0.5", "255.255.255.255", "10.0.0.1", NETWORK_STATUS_BAD_SUBNET_MASK},
      {"10.0.0.5", "255.255.255.0", "10.0.1.1", NETWORK_STATUS_GATEWAY_OUTSIDE_SUBNET},
      {"10.0.0.5", "255.255.255.0", "10.0.0.0", NETWORK_STATUS_BAD_GATEWAY},
      {"10.0.0.5", "255.255.255.0", "10.0.0.255", NETWORK_STATUS_BAD_GATEWAY},
      {"10.0.0.5x", "255.255.255.0", "10.0.0.1", NETWORK_STATUS_BAD_STATIC_SETTING},
      {"10.0.0.5", "255.255.255", "10.0.0.1", NETWORK_STATUS_BAD_STATIC_SETTING},
      {"10.0.0.5", "255.255.255.0", "10.0.0.256", NETWORK_STATUS_BAD_STATIC_SETTING},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Address) + " " + C.Mask + " " + C.Gateway);
    Nic &Interface = Add({.MediaPresent = true});
    WatchBracket(Interface);
    Static(C.Address, C.Mask, C.Gateway);
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_DNS_MODE, NETWORK_TRANSFER_DNS_AUTOMATIC);
    EXPECT_STATUS(C.Status, SelectNetworkInterface(TRUE));
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ((std::vector<EFI_IP4_CONFIG2_DATA_TYPE>{
                    Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress, Ip4Config2DataTypeGateway}),
                SetTypes(Interface));
      EXPECT_EQ((Ipv4{10, 0, 0, 5}), Interface.Config.Station);
      EXPECT_EQ((Ipv4{255, 255, 255, 0}), Interface.Config.Mask);
      EXPECT_EQ(std::vector<Ipv4>{(Ipv4{10, 0, 0, 1})}, Interface.Config.Gateways);
      EXPECT_EQ(0u, Interface.Source.AddressCalls) << "the engine's addresses, not the interface's";
      EXPECT_EQ(0u, Interface.Source.DnsCalls) << "no DNS list for a static configuration";
    } else {
      EXPECT_TRUE(Interface.SetDataCalls.empty());
      EXPECT_EQ(0u, Interface.Source.CompleteCalls);
    }
    // The next case on an interface of its own.
    Interface.Spec.MediaPresent = false;
  }
}

TEST_F(NetworkConfigurationTest, StaticSettingsTheEngineCannotGiveLeaveZeros) {
  Nic &Interface = Add({.MediaPresent = true});
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, NETWORK_TRANSFER_IPV4_STATIC);
  Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, "10.0.0.5");
  // No mask: the reading stops, the mask stays 0.0.0.0.
  EXPECT_STATUS(NETWORK_STATUS_BAD_SUBNET_MASK, SelectNetworkInterface(TRUE));
  EXPECT_TRUE(Interface.SetDataCalls.empty());
}

TEST_F(NetworkConfigurationTest, AnotherMethodAppliesTheInterfacesOwnAddressesAsStatic) {
  Nic &Interface = Add({.MediaPresent = true});
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 2);
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_DNS_MODE, NETWORK_TRANSFER_DNS_AUTOMATIC);
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(FALSE));
  EXPECT_EQ(Ip4Config2PolicyStatic, Interface.Config.Policy);
  EXPECT_EQ(Interface.Source.Address, Interface.Config.Station);
  EXPECT_EQ(std::vector<Ipv4>{Interface.Source.Gateway}, Interface.Config.Gateways);
  EXPECT_EQ(0u, Interface.Source.DnsCalls);
}

TEST_F(NetworkConfigurationTest, TheInterfacesFailuresArePassedUp) {
  const struct {
    const char *What;
    EFI_STATUS Addresses;
    std::optional<EFI_STATUS> PolicyFailure;
    std::optional<EFI_STATUS> GatewayFailure;
    std::optional<EFI_STATUS> MethodFailure;
    UINT8 Method;
    EFI_STATUS Status;
  } Cases[] = {
      {"the user cancels", EFI_ABORTED, {}, {}, {}, 0, EFI_ABORTED},
      {"the addresses cannot be had", EFI_DEVICE_ERROR, {}, {}, {}, 0, EFI_DEVICE_ERROR},
      {"the method cannot be read", EFI_SUCCESS, {}, {}, EFI_NOT_FOUND, 0, EFI_NOT_FOUND},
      {"DHCP cannot be set", EFI_SUCCESS, EFI_DEVICE_ERROR, {}, {}, 0, EFI_DEVICE_ERROR},
      {"static cannot be set", EFI_SUCCESS, EFI_ACCESS_DENIED, {}, {}, 2, EFI_ACCESS_DENIED},
      {"the gateway cannot be set", EFI_SUCCESS, {}, EFI_INVALID_PARAMETER, {}, 2, EFI_INVALID_PARAMETER},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Nic &Interface = Add({.MediaPresent = true});
    Interface.Source.AddressesStatus = C.Addresses;
    if (C.PolicyFailure) {
      Interface.SetDataFailures[Ip4Config2DataTypePolicy] = *C.PolicyFailure;
    }
    if (C.GatewayFailure) {
      Interface.SetDataFailures[Ip4Config2DataTypeGateway] = *C.GatewayFailure;
    }
    Engine.GetFailures.clear();
    if (C.MethodFailure) {
      Engine.FailGetOption(NETWORK_TRANSFER_OPTION_IPV4_METHOD, *C.MethodFailure);
    }
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, C.Method);
    EXPECT_STATUS(C.Status, SelectNetworkInterface(TRUE));
    EXPECT_EQ(0u, Interface.Source.CompleteCalls);
    Interface.Spec.MediaPresent = false;
  }
}

TEST_F(NetworkConfigurationTest, AutomaticDnsHandsTheInterfacesServersToTheEngine) {
  const struct {
    const char *What;
    UINT8 DnsMode;
    bool HasSecond;
    EFI_STATUS Servers;
    std::optional<std::string> List;
  } Cases[] = {
      {"one server", NETWORK_TRANSFER_DNS_AUTOMATIC, false, EFI_SUCCESS, "192.168.1.1"},
      {"two servers", NETWORK_TRANSFER_DNS_AUTOMATIC, true, EFI_SUCCESS, "192.168.1.1,8.8.8.8"},
      {"manual DNS keeps the engine's list", 1, false, EFI_SUCCESS, "9.9.9.9"},
      {"servers unknown keeps the engine's list", NETWORK_TRANSFER_DNS_AUTOMATIC, false, EFI_NOT_FOUND,
       "9.9.9.9"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Nic &Interface = Add({.MediaPresent = true});
    Interface.Source.HasSecond = C.HasSecond;
    Interface.Source.DnsStatus = C.Servers;
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_DNS_MODE, C.DnsMode);
    Engine.SetText(NETWORK_TRANSFER_OPTION_DNS_SERVERS, "9.9.9.9");
    ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE)) << "the DNS list never fails the configuration";
    EXPECT_EQ(C.List, Engine.Text(NETWORK_TRANSFER_OPTION_DNS_SERVERS));
    EXPECT_EQ(1u, Interface.Source.CompleteCalls);
    Interface.Spec.MediaPresent = false;
  }
  // The DNS mode that cannot be read changes nothing either.
  Nic &Interface = Add({.MediaPresent = true});
  Engine.FailGetOption(NETWORK_TRANSFER_OPTION_DNS_MODE, EFI_NOT_FOUND);
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  EXPECT_EQ(0u, Interface.Source.DnsCalls);
}

// --- What is saved and put back ------------------------------------------------------------------

TEST_F(NetworkConfigurationTest, TheSavedConfigurationIsPutBackAfterTheRun) {
  const struct {
    const char *What;
    EFI_IP4_CONFIG2_POLICY Policy;
    Ipv4 Station;
    std::vector<Ipv4> Gateways;
    std::vector<Ipv4> Dns;
    std::vector<EFI_IP4_CONFIG2_DATA_TYPE> Restore; // SetData calls of the restore
  } Cases[] = {
      {"DHCP",
       Ip4Config2PolicyDhcp,
       {10, 0, 2, 15},
       {{10, 0, 2, 2}},
       {{10, 0, 2, 3}},
       {Ip4Config2DataTypePolicy}},
      {"static with everything",
       Ip4Config2PolicyStatic,
       {172, 16, 0, 9},
       {{172, 16, 0, 1}},
       {{172, 16, 0, 53}, {1, 1, 1, 1}},
       {Ip4Config2DataTypePolicy, Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress,
        Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer}},
      // The run's gateway and DNS servers must not stay behind.
      {"static without gateway or DNS",
       Ip4Config2PolicyStatic,
       {172, 16, 0, 9},
       {},
       {},
       {Ip4Config2DataTypePolicy, Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress}},
      {"static without an address: through DHCP, no addresses",
       Ip4Config2PolicyStatic,
       {0, 0, 0, 0},
       {},
       {},
       {Ip4Config2DataTypePolicy, Ip4Config2DataTypePolicy}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Nic &Interface = Add({.MediaPresent = true});
    WatchBracket(Interface);
    Interface.Config.Policy = C.Policy;
    Interface.Config.Station = C.Station;
    Interface.Config.Mask = {255, 255, 0, 0};
    Interface.Config.Gateways = C.Gateways;
    Interface.Config.Dns = C.Dns;
    if (C.Policy == Ip4Config2PolicyStatic && C.Station != Ipv4{}) {
      Interface.Config.Manual = EFI_IP4_CONFIG2_MANUAL_ADDRESS{};
    }
    // The run's own configuration: static, different addresses.
    Static("192.168.7.7", "255.255.255.0", "192.168.7.1");
    ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
    EXPECT_EQ((Ipv4{192, 168, 7, 7}), Interface.Config.Station);
    Interface.SetDataCalls.clear();
    {
      SuppressedNetworkConfigBackup Bracket;
      RestoreIp4Config();
    }
    EXPECT_EQ(C.Restore, SetTypes(Interface));
    EXPECT_EQ(C.Policy, Interface.Config.Policy);
    if (C.Policy == Ip4Config2PolicyStatic) {
      EXPECT_EQ(C.Station, Interface.Config.Station);
      EXPECT_EQ(C.Gateways, Interface.Config.Gateways);
      EXPECT_EQ(C.Dns, Interface.Config.Dns);
    } else {
      EXPECT_EQ(Interface.Config.LeaseStation, Interface.Config.Station) << "DHCP again";
    }
    EXPECT_EQ(nullptr, gNetworkState.SavedInterfaceInfo);
    EXPECT_EQ(SAVED_POLICY_NONE, gNetworkState.SavedPolicy);
    // A second restore has nothing left to put back.
    Interface.SetDataCalls.clear();
    RestoreIp4Config();
    EXPECT_TRUE(Interface.SetDataCalls.empty());
    Interface.Spec.MediaPresent = false;
  }
}

TEST_F(NetworkConfigurationTest, AConfigurationThatCannotBeReadIsNotRestored) {
  const struct {
    const char *What;
    EFI_IP4_CONFIG2_DATA_TYPE Failing;
    std::vector<EFI_IP4_CONFIG2_DATA_TYPE> Restore;
  } Cases[] = {
      {"the policy", Ip4Config2DataTypePolicy, {}},
      {"the interface info", Ip4Config2DataTypeInterfaceInfo, {}},
      // Without the gateways (or the DNS list) the rest is put back.
      {"the gateways",
       Ip4Config2DataTypeGateway,
       {Ip4Config2DataTypePolicy, Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress,
        Ip4Config2DataTypeDnsServer}},
      {"the DNS servers",
       Ip4Config2DataTypeDnsServer,
       {Ip4Config2DataTypePolicy, Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress,
        Ip4Config2DataTypeGateway}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Nic &Interface = Add({.MediaPresent = true});
    Interface.Config.Policy = Ip4Config2PolicyStatic;
    Interface.Config.Station = {172, 16, 0, 9};
    Interface.Config.Mask = {255, 255, 0, 0};
    Interface.Config.Gateways = {{172, 16, 0, 1}};
    Interface.Config.Dns = {{172, 16, 0, 53}};
    Interface.GetDataFailures[C.Failing] = EFI_DEVICE_ERROR;
    Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
    ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
    Interface.SetDataCalls.clear();
    RestoreIp4Config();
    EXPECT_EQ(C.Restore, SetTypes(Interface));
    Interface.Spec.MediaPresent = false;
  }
}

// --- The IPv4 texts ------------------------------------------------------------------------------

TEST_F(NetworkConfigurationTest, Ipv4TextsAreFourDecimalNumbersAndAnOptionalPrefix) {
  const struct {
    const char *Text;
    bool Valid;
    Ipv4 Octets;
  } Cases[] = {
      {"10.0.0.5", true, {10, 0, 0, 5}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"010.001.000.005", true, {10, 1, 0, 5}},
      {"0000000000010.0.0.1", true, {10, 0, 0, 1}},
      {"10.0.0.5/24", true, {10, 0, 0, 5}},
      {"10.0.0.5/0", true, {10, 0, 0, 5}},
      {"10.0.0.5/32", true, {10, 0, 0, 5}},
      {"10.0.0.5/33", false, {}},
      {"10.0.0.5/", false, {}},
      {"10.0.0.5/24x", false, {}},
      {"10.0.0.5x", false, {}},
      {"10.0.0.256", false, {}},
      {"10.0.0", false, {}},
      {"10.0.0.5.6", false, {}},
      {"10..0.5", false, {}},
      {".10.0.0.5", false, {}},
      {" 10.0.0.5", false, {}},
      {"10.0.0.5 ", false, {}},
      {"+10.0.0.5", false, {}},
      {"1e1.0.0.5", false, {}},
      {"99999999999999999999.0.0.1", false, {}},
      {"", false, {}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Text);
    UINT8 Octets[4] = {1, 2, 3, 4};
    EXPECT_STATUS(C.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER, ParseIpv4Text(C.Text, Octets));
    const Ipv4 Expected = C.Valid ? C.Octets : Ipv4{1, 2, 3, 4};
    EXPECT_EQ(Expected, (Ipv4{Octets[0], Octets[1], Octets[2], Octets[3]})) << "untouched when refused";
  }
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ParseIpv4Text(nullptr, nullptr));
}

TEST_F(NetworkConfigurationTest, AnIpv4OptionWithoutTextLeavesTheAddressAsItWas) {
  Add({.MediaPresent = true});
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE)); // holds the engine
  IP_CONFIG_SOURCE_ADDRESS Address = {{7, 7, 7, 7}};
  EXPECT_STATUS(EFI_NOT_FOUND, GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, &Address));
  Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, "1.2.3.4");
  EXPECT_STATUS(EFI_SUCCESS, GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, &Address));
  EXPECT_EQ(0, std::memcmp(Address.Addr, "\x01\x02\x03\x04", 4));
  Engine.SetText(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, "bad");
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetIpv4Option(NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, &Address));
  EXPECT_EQ(0, std::memcmp(Address.Addr, "\x01\x02\x03\x04", 4));
}

TEST_F(NetworkConfigurationTest, EachAllocationThatFailsLeavesNothingBehind) {
  Nic &Interface = Add({.MediaPresent = true});
  Interface.Config.Policy = Ip4Config2PolicyStatic;
  Interface.Config.Station = {172, 16, 0, 9};
  Interface.Config.Gateways = {{172, 16, 0, 1}};
  Interface.Config.Dns = {{172, 16, 0, 53}};
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_IPV4_METHOD, 0);
  Engine.SetNumber(NETWORK_TRANSFER_OPTION_DNS_MODE, NETWORK_TRANSFER_DNS_AUTOMATIC);
  const uint64_t Before = Machine().Memory().RequestCount();
  ASSERT_STATUS(EFI_SUCCESS, SelectNetworkInterface(TRUE));
  RestoreIp4Config();
  const uint64_t Requests = Machine().Memory().RequestCount() - Before;
  ASSERT_GT(Requests, 3u);
  for (uint64_t Failing = 1; Failing <= Requests; ++Failing) {
    SCOPED_TRACE(Failing);
    Machine().Memory().FailNthAllocation(Failing);
    const EFI_STATUS Status = SelectNetworkInterface(TRUE);
    Machine().Memory().ClearAllocationFailures();
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == NETWORK_STATUS_NO_SERVICE) << host::StatusToString(Status);
    RestoreIp4Config();
  }
}

} // namespace
