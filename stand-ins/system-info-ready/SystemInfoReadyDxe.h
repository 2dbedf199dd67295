// SystemInfoReadyDxe: the platform's signal that the System Information
// pages can be filled. It installs SystemInfoReadyProtocol at its entry; in
// a firmware volume its dependency expression holds it back until what the
// page builder needs is up (the SMBIOS protocol, SystemInfoStringProtocol
// and SetupPagesDxe's SystemInfoItemProtocol), so the builder that
// SetupPagesDxe armed runs exactly then. The same code is a boot-service
// driver image in the EFI build and a library in the host build.
#pragma once

#include <Protocol/SystemInfoReady.h>

// Installs SystemInfoReadyProtocol (an empty interface) on a new handle.
// EFI_ALREADY_STARTED when one is installed already: the builder runs once.
EFI_STATUS EFIAPI SystemInfoReadyDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
