// The DXE services table, which the DXE core publishes in the system table's
// configuration table under gEfiDxeServicesTableGuid (Platform
// Initialization (PI) DXE core interface, volume 2, "UEFI System Table" and
// "Services - DXE Services"). This tree calls only its dispatcher services
// and ProcessFirmwareVolume; the memory and I/O space services keep their
// places in the table as untyped pointers.
#pragma once

#include <Uefi/UefiSpec.h>

inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

constexpr UINT64 DXE_SERVICES_SIGNATURE = 0x565245535F455844ull; // "DXE_SERV"

// Loads and starts every driver of the known volumes whose dependency
// expression holds, repeating until no more can start. EFI_SUCCESS when one
// or more drivers were dispatched, EFI_NOT_FOUND when none was,
// EFI_ALREADY_STARTED when called from inside a dispatch.
typedef EFI_STATUS(EFIAPI *EFI_DISPATCH)(VOID);
// Clears the Schedule On Request flag of a file, so that Dispatch may start it.
typedef EFI_STATUS(EFIAPI *EFI_SCHEDULE)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
// Promotes a file from untrusted to trusted.
typedef EFI_STATUS(EFIAPI *EFI_TRUST)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
// Makes a firmware volume in memory known: installs its block I/O and file
// access protocols on a new handle (*FirmwareVolumeHandle), so that the next
// Dispatch sees its drivers. The memory must stay as it is for as long as
// the firmware runs.
typedef EFI_STATUS(EFIAPI *EFI_PROCESS_FIRMWARE_VOLUME)(const VOID *FirmwareVolumeHeader, UINTN Size,
                                                        EFI_HANDLE *FirmwareVolumeHandle);

struct DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;

  // Global coherency domain services
  VOID *AddMemorySpace;
  VOID *AllocateMemorySpace;
  VOID *FreeMemorySpace;
  VOID *RemoveMemorySpace;
  VOID *GetMemorySpaceDescriptor;
  VOID *SetMemorySpaceAttributes;
  VOID *GetMemorySpaceMap;
  VOID *AddIoSpace;
  VOID *AllocateIoSpace;
  VOID *FreeIoSpace;
  VOID *RemoveIoSpace;
  VOID *GetIoSpaceDescriptor;
  VOID *GetIoSpaceMap;

  // Dispatcher services
  EFI_DISPATCH Dispatch;
  EFI_SCHEDULE Schedule;
  EFI_TRUST Trust;

  // Firmware volumes from elsewhere (a capsule, a file)
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;

  // Extension of the global coherency domain services
  VOID *SetMemorySpaceCapabilities;
};
typedef DXE_SERVICES EFI_DXE_SERVICES;
static_assert(offsetof(DXE_SERVICES, AddMemorySpace) == 24 && offsetof(DXE_SERVICES, GetIoSpaceMap) == 120 &&
                  offsetof(DXE_SERVICES, Dispatch) == 128 && offsetof(DXE_SERVICES, Schedule) == 136 &&
                  offsetof(DXE_SERVICES, Trust) == 144 &&
                  offsetof(DXE_SERVICES, ProcessFirmwareVolume) == 152 &&
                  offsetof(DXE_SERVICES, SetMemorySpaceCapabilities) == 160 && sizeof(DXE_SERVICES) == 168,
              "DXE_SERVICES layout");
