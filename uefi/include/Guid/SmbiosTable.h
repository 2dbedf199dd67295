// The SMBIOS 3.0 entry point firmware publishes as a configuration table: it
// names the address and the size of the structure table, the records one
// after the other.
#pragma once

#include <Uefi/UefiBaseType.h>

// The 64-bit entry point ("_SM3_").
inline constexpr EFI_GUID gEfiSmbios3TableGuid = {
    0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};

#pragma pack(push, 1)
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5]; // "_SM3_"
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength; // 0x18
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18 &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointLength) == 0x06 &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0C &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10,
              "SMBIOS_TABLE_3_0_ENTRY_POINT layout");
