// The managed network service binding and EFI_MANAGED_NETWORK_PROTOCOL
// (UEFI specification, section 25.1), with the simple network mode record
// GetModeData fills (section 24.1). Only GetModeData is called here; the
// packet members keep their positions.
#pragma once

#include <Uefi/UefiBaseType.h>
#include <Protocol/ServiceBinding.h>

inline constexpr EFI_GUID gEfiManagedNetworkServiceBindingProtocolGuid = {
    0xF36FF770, 0xA7E1, 0x42CF, {0x9E, 0xD2, 0x56, 0xF0, 0xF2, 0x71, 0xF4, 0x4C}};
inline constexpr EFI_GUID gEfiManagedNetworkProtocolGuid = {
    0x7AB33A91, 0xACE5, 0x4326, {0xB5, 0x72, 0xE7, 0xEE, 0x33, 0xD3, 0x9F, 0x16}};

constexpr UINTN MAX_MCAST_FILTER_CNT = 16;

struct EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MCastFilter) == 40 &&
                  offsetof(EFI_SIMPLE_NETWORK_MODE, IfType) == 648 &&
                  offsetof(EFI_SIMPLE_NETWORK_MODE, MediaPresentSupported) == 651 &&
                  offsetof(EFI_SIMPLE_NETWORK_MODE, MediaPresent) == 652 &&
                  sizeof(EFI_SIMPLE_NETWORK_MODE) == 656,
              "EFI_SIMPLE_NETWORK_MODE layout");

// The configuration record of the managed network; GetModeData may be asked
// for it (the callers here pass NULL).
struct EFI_MANAGED_NETWORK_CONFIG_DATA {
  UINT32 ReceivedQueueTimeoutValue;
  UINT32 TransmitQueueTimeoutValue;
  UINT16 ProtocolTypeFilter;
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_CONFIG_DATA) == 20, "EFI_MANAGED_NETWORK_CONFIG_DATA layout");

struct EFI_MANAGED_NETWORK_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GET_MODE_DATA)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                              EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                              EFI_SIMPLE_NETWORK_MODE *SnpModeData);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_UNUSED)(VOID);

struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA GetModeData;
  EFI_MANAGED_NETWORK_UNUSED Configure;
  EFI_MANAGED_NETWORK_UNUSED McastIpToMac;
  EFI_MANAGED_NETWORK_UNUSED Groups;
  EFI_MANAGED_NETWORK_UNUSED Transmit;
  EFI_MANAGED_NETWORK_UNUSED Receive;
  EFI_MANAGED_NETWORK_UNUSED Cancel;
  EFI_MANAGED_NETWORK_UNUSED Poll;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_PROTOCOL) == 64, "EFI_MANAGED_NETWORK_PROTOCOL layout");
