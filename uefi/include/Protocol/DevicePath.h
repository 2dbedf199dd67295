// EFI_DEVICE_PATH_PROTOCOL and the device-path nodes the drivers build or
// read (UEFI specification, chapter 10 "Device Path Protocol").
#pragma once

#include <Uefi/UefiBaseType.h>

// Describes device paths as packed, variable-length nodes laid end to end, with helpers for their
// common header. A walker picks the node struct by Type and SubType together, then adds the node
// length to reach the next node, until the node that ends the entire path. Packing fixes the byte
// layout, so a node can start at any address and its wider fields may be unaligned.
inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

#pragma pack(push, 1)
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Two bytes rather than a UINT16, so the field reads the same at an odd address;
  // DevicePathNodeLength joins them.
  UINT8 Length[2]; // little-endian length of the whole node, header included
};
#pragma pack(pop)
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path header is 4 bytes");
typedef EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

// Node types
constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 BBS_DEVICE_PATH = 0x05;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;

// Sub-types
constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 HW_MEMMAP_DP = 0x03;
// Sub-type numbers have a meaning only within their node type: 0x04 is a vendor node under
// hardware but a file path under media, so both bytes must be compared.
constexpr UINT8 HW_VENDOR_DP = 0x04;
constexpr UINT8 HW_CONTROLLER_DP = 0x05;
constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
constexpr UINT8 MSG_IPv4_DP = 0x0C;
constexpr UINT8 MSG_VENDOR_DP = 0x0A;
constexpr UINT8 MSG_URI_DP = 0x18;
constexpr UINT8 MSG_WIFI_DP = 0x1C;
constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
constexpr UINT8 MEDIA_CDROM_DP = 0x02;
constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
// Closes one instance of a multi-instance path. Another instance follows, so a walk over the whole
// path continues past it.
constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

constexpr UINTN END_DEVICE_PATH_LENGTH = sizeof(EFI_DEVICE_PATH_PROTOCOL);

#pragma pack(push, 1)
// The 20 bytes are the fixed part; vendor data may follow the GUID and is then counted in the
// header's Length.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};

// sizeof includes one character of the name, so it is not the node's length. A 5-character name
// needs 4 + (5 + 1) * 2 = 16 bytes, counted from the offset of PathName.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1]; // variable length, zero-terminated
};

// A file of a firmware volume (PIWG firmware file node), named by its file
// GUID; it follows the volume's own device path.
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};

struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A 64-bit address held as two 32-bit words, low word first.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
};

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual device.function notation: device 31,
  // function 2 is stored as the bytes 2, 31.
  UINT8 Function;
  UINT8 Device;
};

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The address field takes 32 bytes however short the real address is, which puts IfType at 4 +
  // 32 = 36.
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
};
#pragma pack(pop)

static_assert(sizeof(VENDOR_DEVICE_PATH) == 20 && offsetof(VENDOR_DEVICE_PATH, Guid) == 4,
              "VENDOR_DEVICE_PATH layout");
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24 && offsetof(MEMMAP_DEVICE_PATH, MemoryType) == 4 &&
                  offsetof(MEMMAP_DEVICE_PATH, StartingAddress) == 8 &&
                  offsetof(MEMMAP_DEVICE_PATH, EndingAddress) == 16,
              "MEMMAP_DEVICE_PATH layout");
static_assert(offsetof(FILEPATH_DEVICE_PATH, PathName) == 4, "FILEPATH_DEVICE_PATH layout");
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20 &&
                  offsetof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName) == 4,
              "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH layout");
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38 &&
                  offsetof(MEDIA_RAM_DISK_DEVICE_PATH, StartingAddr) == 4 &&
                  offsetof(MEDIA_RAM_DISK_DEVICE_PATH, EndingAddr) == 12 &&
                  offsetof(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid) == 20 &&
                  offsetof(MEDIA_RAM_DISK_DEVICE_PATH, Instance) == 36,
              "MEDIA_RAM_DISK_DEVICE_PATH layout");
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI_DEVICE_PATH layout");
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37 && offsetof(MAC_ADDR_DEVICE_PATH, IfType) == 36,
              "MAC_ADDR_DEVICE_PATH layout");

// Node accessors (header-only so that both builds and tests share them).
constexpr UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type; }
constexpr UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->SubType; }
// Builds the value bytewise, so neither alignment nor host byte order matters: bytes 0x2C, 0x01
// give 0x012C, or 300. The result is not checked; a caller that advances by it has to stop on a
// length below 4, since 0 would keep it on the same node.
constexpr UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return UINTN(Node->Length[0]) | (UINTN(Node->Length[1]) << 8);
}
// Keeps the low 16 bits only, so Length must not exceed 65535: 0x10004 would be stored as 4.
inline void SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length) {
  Node->Length[0] = UINT8(Length & 0xFF);
  Node->Length[1] = UINT8((Length >> 8) & 0xFF);
}
// Ignores the sub-type, so it is true for the end of an instance as well as for the end of the
// path.
constexpr bool IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}
constexpr bool IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
constexpr bool IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
}
// Sets all four header bytes, giving 7F FF 04 00, so the target needs room for them but no earlier
// initialisation.
inline void SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, END_DEVICE_PATH_LENGTH);
}
