// SetupPagesDxe: publishes the firmware setup pages and answers the form browser.
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI SetupPagesDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
