// The TAR reader behind TarArchiveProtocol: POSIX ustar archives (with the
// prefix field), pax archives (extended headers with path and size records)
// and GNU archives (long-name entries, base-256 sizes), as GNU tar writes
// them in its ustar, pax and gnu formats.
//
// What is listed: regular files (type '0', NUL, '7' and unknown types, which
// POSIX reads as regular files). What is not: directories (type '5', or a
// name ending in "/"), hard and symbolic links, devices, FIFOs, GNU
// dump-directories and volume labels. Their data, if any, is skipped. GNU
// sparse files and multi-volume continuations cannot be rebuilt from the
// archive alone: EFI_UNSUPPORTED.
//
// What is refused as not an archive (TAR_ARCHIVE_STATUS_NOT_TAR): a header
// whose checksum does not match (the unsigned and the historic signed sums
// are both accepted), a size or number field that is not octal or base-256,
// an entry whose data runs past the buffer, a header cut short, a pax record
// that does not parse, and a name that is empty or holds a NUL. The archive
// ends at the first all-zero block, or at the end of the buffer after a
// complete entry.
#pragma once

#include <Uefi.h>
#include <Protocol/TarArchive.h>

// Lists the files of the archive in Buffer (Size bytes) at the end of the
// list at ListHead, as TarArchiveProtocol.ParseArchive does.
EFI_STATUS TarReadArchive(const UINT8 *Buffer, UINT64 Size, LIST_ENTRY *ListHead,
                          REMOTE_DIAG_PROGRESS Progress);

// EFI_SUCCESS when Buffer starts with a header the reader accepts or with
// the end-of-archive block; TAR_ARCHIVE_STATUS_NOT_TAR otherwise.
EFI_STATUS TarIdentify(const UINT8 *Buffer, UINT64 Size);

// Frees every entry of the list (its name, its data and the record) and
// leaves the list empty.
VOID TarFreeEntries(LIST_ENTRY *ListHead);
