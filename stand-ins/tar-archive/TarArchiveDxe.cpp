#include "TarArchiveDxe.h"
#include "TarReader.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

EFI_STATUS EFIAPI Identify(TAR_ARCHIVE_PROTOCOL *This, const VOID *Buffer, UINT64 Size) {
  (void)This;
  return TarIdentify(static_cast<const UINT8 *>(Buffer), Size);
}

EFI_STATUS EFIAPI ParseArchive(TAR_ARCHIVE_PROTOCOL *This, const VOID *Buffer, UINT64 Size,
                               LIST_ENTRY *ListHead, REMOTE_DIAG_PROGRESS Progress) {
  (void)This;
  return TarReadArchive(static_cast<const UINT8 *>(Buffer), Size, ListHead, Progress);
}

} // namespace

constinit TAR_ARCHIVE_PROTOCOL gTarArchive = {Identify, ParseArchive};

EFI_STATUS EFIAPI TarArchiveDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return InstallSoleProtocolInterface(&gTarArchiveProtocolGuid, &gTarArchive, nullptr);
}
