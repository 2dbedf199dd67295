// TarArchiveProtocol: the archive reader of another firmware driver. It lists
// the files of a TAR archive held in memory, each as a TAR_FILE_ENTRY in pool
// memory that the caller owns afterwards.
#pragma once

#include <Uefi.h>
#include <Library/LinkedList.h>
#include <Protocol/RemoteDiag.h>

inline constexpr EFI_GUID gTarArchiveProtocolGuid = {
    0xE30D07AC, 0x1B59, 0x43D8, {0x98, 0x42, 0x92, 0x48, 0xE4, 0x76, 0x20, 0x65}};

// The reader's answer for a buffer that is not a TAR archive (also one cut
// short or damaged): "The specified file is not TAR file."
inline constexpr EFI_STATUS TAR_ARCHIVE_STATUS_NOT_TAR = 0xC200000000000007ull;

// Signature of every entry the reader makes ("TARF").
inline constexpr UINT64 TAR_FILE_ENTRY_SIGNATURE = 0x46524154;

// One file of the archive. The record, Name and Data are separate pool
// buffers; the caller frees all three (Data may be NULL for an empty file).
struct TAR_FILE_ENTRY {
  UINT64 Signature; // TAR_FILE_ENTRY_SIGNATURE
  CHAR8 *Name;      // the path in the archive, terminated, "/" between components
  UINT8 *Data;      // Size bytes
  UINT64 Size;
  LIST_ENTRY Link;
};
static_assert(offsetof(TAR_FILE_ENTRY, Name) == 8 && offsetof(TAR_FILE_ENTRY, Data) == 16 &&
                  offsetof(TAR_FILE_ENTRY, Size) == 24 && offsetof(TAR_FILE_ENTRY, Link) == 32 &&
                  sizeof(TAR_FILE_ENTRY) == 48,
              "TAR_FILE_ENTRY layout");
inline constexpr UINTN TAR_FILE_ENTRY_LINK_OFFSET = offsetof(TAR_FILE_ENTRY, Link);

struct TAR_ARCHIVE_PROTOCOL;

// Slot 0: EFI_SUCCESS when Buffer starts with an archive header the reader
// accepts (or the end-of-archive block), TAR_ARCHIVE_STATUS_NOT_TAR otherwise.
typedef EFI_STATUS(EFIAPI *TAR_ARCHIVE_IDENTIFY)(TAR_ARCHIVE_PROTOCOL *This, const VOID *Buffer, UINT64 Size);

// Slot 1: appends one TAR_FILE_ENTRY per file of the archive in Buffer to the
// list at ListHead, in archive order. Directories, links and device entries
// are not listed. Progress (may be NULL) is called with (Size, bytes read so
// far) as the reader goes. On a failure the entries appended before it stay
// in the list for the caller to free.
typedef EFI_STATUS(EFIAPI *TAR_ARCHIVE_PARSE)(TAR_ARCHIVE_PROTOCOL *This, const VOID *Buffer, UINT64 Size,
                                              LIST_ENTRY *ListHead, REMOTE_DIAG_PROGRESS Progress);

struct TAR_ARCHIVE_PROTOCOL {
  TAR_ARCHIVE_IDENTIFY Identify;  // 0x00
  TAR_ARCHIVE_PARSE ParseArchive; // 0x08
};
static_assert(offsetof(TAR_ARCHIVE_PROTOCOL, ParseArchive) == 8 && sizeof(TAR_ARCHIVE_PROTOCOL) == 16,
              "TAR_ARCHIVE_PROTOCOL layout");
