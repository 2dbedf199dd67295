// SystemInfoStringsDxe: our SystemInfoStringProtocol. Each text it is given
// is stored in the setup pages' own string package, under the string ID that
// SetupPagesDxe's SystemInfoItemProtocol names for the item, in every
// language of that package list, so the form browser shows it whatever the
// platform language. The same code is a boot-service driver image in the EFI
// build and a library in the host build.
#pragma once

#include <Protocol/SystemInfoString.h>

// Installs SystemInfoStringProtocol on a new handle. EFI_ALREADY_STARTED when
// one is installed already. SystemInfoItemProtocol is looked up at each call,
// so this may start before SetupPagesDxe.
EFI_STATUS EFIAPI SystemInfoStringsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
