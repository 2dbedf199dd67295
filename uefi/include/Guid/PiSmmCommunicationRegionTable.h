// The EDK II PI SMM communication region table: a configuration table that
// lists the memory regions the SMM side accepts as communication buffers,
// each as an EFI_MEMORY_DESCRIPTOR following the header.
#pragma once

#include <Uefi/UefiSpec.h>

inline constexpr EFI_GUID gEdkiiPiSmmCommunicationRegionTableGuid = {
    0x4E28CA50, 0xD582, 0x44AC, {0xA1, 0x1F, 0xE3, 0xD5, 0x65, 0x26, 0xDB, 0x34}};

constexpr UINT32 EDKII_PI_SMM_COMMUNICATION_REGION_TABLE_REVISION = 1;

struct EDKII_PI_SMM_COMMUNICATION_REGION_TABLE {
  UINT32 Version;
  UINT32 NumberOfEntries;
  UINT32 DescriptorSize;
  UINT32 Reserved;
  // NumberOfEntries descriptors follow.
};
static_assert(sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) == 16 &&
                  offsetof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE, NumberOfEntries) == 4 &&
                  offsetof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE, DescriptorSize) == 8 &&
                  offsetof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE, Reserved) == 12,
              "EDKII_PI_SMM_COMMUNICATION_REGION_TABLE layout");
