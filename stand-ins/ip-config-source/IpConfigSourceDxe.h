// IpConfigSourceDxe: IpConfigSourceProtocol on every network interface that
// has EFI_IP4_CONFIG2_PROTOCOL (those there at the entry, and each one that
// appears later), answered from that interface's own IPv4 configuration:
//   - GetAddresses: the station address and subnet mask of its interface
//     info and its first gateway (zeros where it has none);
//   - GetDnsServers: its first and second DNS servers (EFI_NOT_FOUND
//     without one);
//   - Complete: under the DHCP policy, waits until the interface has an
//     address, at most IP_CONFIG_SOURCE_COMPLETE_TIMEOUT seconds
//     (EFI_TIMEOUT then); at once otherwise.
// At most IP_CONFIG_SOURCE_MAX_INTERFACES interfaces are served; the
// instances are module storage for the life of the driver. The same code is
// a boot-service driver image in the EFI build and a library in the host
// build.
#pragma once

#include <Uefi.h>
#include <Protocol/IpConfigSource.h>

inline constexpr UINTN IP_CONFIG_SOURCE_MAX_INTERFACES = 16;
inline constexpr UINT64 IP_CONFIG_SOURCE_COMPLETE_TIMEOUT = 10;

EFI_STATUS EFIAPI IpConfigSourceDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
