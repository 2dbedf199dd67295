// PlatformFeatureDxe: our PlatformFeatureProtocol, the platform's report of
// which features the machine has, as a 32-byte feature record. The same code
// is a boot-service driver image in the EFI build and a library in the host
// build.
#pragma once

#include <Protocol/PlatformFeature.h>

// Installs PlatformFeatureProtocol on a new handle. EFI_ALREADY_STARTED when
// one is installed already.
EFI_STATUS EFIAPI PlatformFeatureDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Positions in the record of the features the VM desktop reports.
enum PLATFORM_FEATURE : UINT8 {
  PLATFORM_FEATURE_ME_FIRMWARE = 8,       // management-engine firmware
  PLATFORM_FEATURE_EMBEDDED_CONTROLLER = 9,
  PLATFORM_FEATURE_RAID = 10,
  PLATFORM_FEATURE_SERIAL_PORT_A = 11,
  PLATFORM_FEATURE_PARALLEL_PORT_A = 15,
  PLATFORM_FEATURE_TPM_SECURITY = 17,
  PLATFORM_FEATURE_TPM_DEVICE = 18,
  PLATFORM_FEATURE_EMBEDDED_LAN = 22,
  PLATFORM_FEATURE_USB_RESTRICTED = 23,   // final at End-of-DXE
  PLATFORM_FEATURE_DUST_FILTER = 28,
  PLATFORM_FEATURE_CDROM_BOOT = 29,       // final at End-of-DXE
  PLATFORM_FEATURE_PANEL = 30,
};

struct PLATFORM_FEATURE_RECORD {
  UINT8 Bytes[PLATFORM_FEATURE_RECORD_SIZE];
};

// The VM desktop: management-engine firmware, an embedded controller, RAID
// support, serial port A and parallel port A, a TPM, an embedded LAN
// controller, a dust filter, CD-ROM boot and a panel; no batteries, no second
// MAC address, no USB restriction.
inline constexpr PLATFORM_FEATURE_RECORD PLATFORM_FEATURE_DESKTOP_RECORD = [] {
  PLATFORM_FEATURE_RECORD Record = {};
  constexpr PLATFORM_FEATURE kPresent[] = {
      PLATFORM_FEATURE_ME_FIRMWARE,   PLATFORM_FEATURE_EMBEDDED_CONTROLLER, PLATFORM_FEATURE_RAID,
      PLATFORM_FEATURE_SERIAL_PORT_A, PLATFORM_FEATURE_PARALLEL_PORT_A,     PLATFORM_FEATURE_TPM_SECURITY,
      PLATFORM_FEATURE_TPM_DEVICE,    PLATFORM_FEATURE_EMBEDDED_LAN,        PLATFORM_FEATURE_DUST_FILTER,
      PLATFORM_FEATURE_CDROM_BOOT,    PLATFORM_FEATURE_PANEL,
  };
  for (PLATFORM_FEATURE Feature : kPresent) {
    Record.Bytes[Feature] = 1;
  }
  return Record;
}();

// Byte n holds n: a record in which every byte says where it came from, for
// the checks of the flag variables built from it (PlatformFeatureIdentityDxe).
inline constexpr PLATFORM_FEATURE_RECORD PLATFORM_FEATURE_IDENTITY_RECORD = [] {
  PLATFORM_FEATURE_RECORD Record = {};
  for (UINTN Index = 0; Index < PLATFORM_FEATURE_RECORD_SIZE; Index++) {
    Record.Bytes[Index] = UINT8(Index);
  }
  return Record;
}();
