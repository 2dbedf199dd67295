// The image handle and the system, boot-services and runtime-services tables
// of the running image. LibraryInitialize sets them at the driver's entry;
// nothing is set by a global constructor.
#pragma once

#include <Uefi.h>

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Called first by every entry point. Returns EFI_INVALID_PARAMETER for a NULL
// or malformed system table (wrong signature or missing service tables).
EFI_STATUS LibraryInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
