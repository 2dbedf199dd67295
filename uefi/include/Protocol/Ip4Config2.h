// EFI_IP4_CONFIG2_PROTOCOL (UEFI specification, section 28.5): the IPv4
// configuration of one network interface, read and set by data type.
#pragma once

#include <Uefi/UefiBaseType.h>

// Declares one pair of get and set calls whose untyped buffer is interpreted by a data type
// number. The structures here are the layouts of those buffers for interface information and for
// the manual address. Some changes finish only later, so a caller can register an event for a data
// type before setting it and read the result back once the event is signalled.
inline constexpr EFI_GUID gEfiIp4Config2ProtocolGuid = {
    0x5B446ED1, 0xE30B, 0x4FAA, {0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80}};

// The numbers the firmware reads (measured in OVMF: 2 is the manual address,
// a 4-byte SetData of it answers EFI_BAD_BUFFER_SIZE).
enum EFI_IP4_CONFIG2_DATA_TYPE : UINT32 {
  Ip4Config2DataTypeInterfaceInfo = 0,
  Ip4Config2DataTypePolicy = 1,
  Ip4Config2DataTypeManualAddress = 2,
  Ip4Config2DataTypeGateway = 3,
  Ip4Config2DataTypeDnsServer = 4,
  // One past the last data type: a bound for range checks, not a type to request.
  Ip4Config2DataTypeMaximum = 5,
};

// The policy has to be static before a manual address can be set; under DHCP such a SetData is
// refused.
enum EFI_IP4_CONFIG2_POLICY : UINT32 {
  Ip4Config2PolicyStatic,
  Ip4Config2PolicyDhcp,
  Ip4Config2PolicyMax,
};

struct EFI_IP4_ROUTE_TABLE {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};

// Counts characters, not bytes: 32 CHAR16 fill 64 bytes, hence IfType at offset 64.
constexpr UINTN EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE = 32;

struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  // The number of valid bytes in HwAddress, 6 for Ethernet; the field itself takes 32.
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  // Counts entries, not bytes. With two routes of 12 bytes each, the record and its table need at
  // least 128 + 24 = 152 bytes, so a 128-byte buffer is not enough.
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable; // follows the record in GetData's buffer
};
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, IfType) == 64 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddressSize) == 68 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddress) == 72 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, StationAddress) == 104 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, SubnetMask) == 108 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTableSize) == 112 &&
                  offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTable) == 120 &&
                  sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) == 128,
              "EFI_IP4_CONFIG2_INTERFACE_INFO layout");

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS) == 8, "EFI_IP4_CONFIG2_MANUAL_ADDRESS layout");

struct EFI_IP4_CONFIG2_PROTOCOL;
// Setting a manual address can return EFI_NOT_READY, which means that the address is still being
// checked for duplicates, not that it was rejected.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                                     VOID *Data);
// DataSize is the buffer's capacity on entry; EFI_BUFFER_TOO_SMALL returns the size to allocate.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize,
                                                     VOID *Data);
// The caller still owns Event and should unregister it before closing it.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                            EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};
static_assert(sizeof(EFI_IP4_CONFIG2_PROTOCOL) == 32, "EFI_IP4_CONFIG2_PROTOCOL layout");
