// TarArchiveDxe: TarArchiveProtocol, the reader of the remote diagnostics
// package (TarReader.h), installed on a new handle at the entry. The same
// code is a boot-service driver image in the EFI build and a library in the
// host build.
#pragma once

#include <Uefi.h>
#include <Protocol/TarArchive.h>

EFI_STATUS EFIAPI TarArchiveDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The instance the entry installs.
extern TAR_ARCHIVE_PROTOCOL gTarArchive;
