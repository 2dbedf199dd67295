// Unpacking the diagnostics package: the archive reader lists its files, and
// each one is written onto the RAM disk's file system with the directories
// its path needs.
//
// The package comes from the network, so every name is checked before
// anything is written for it: a name that is not well-formed UTF-8 within
// the Basic Multilingual Plane, is absolute ("/x", "\x"), names a drive (any
// ":"), has a ".." component (or one of dots and spaces alone, which FAT
// reads as ".."), or is nested deeper than EXTRACT_MAX_PATH_COMPONENTS, is
// refused with EFI_INVALID_PARAMETER and ends the extraction. Files written
// before it stay (the RAM disk goes away with the run).
#pragma once

#include <Uefi.h>
#include <Protocol/RemoteDiag.h>
#include <Protocol/SimpleFileSystem.h>

namespace RemoteDiag {

// The deepest path an archive entry may have, in components (the file's own
// name included). Deeper ones are refused before any directory is made.
inline constexpr UINTN EXTRACT_MAX_PATH_COMPONENTS = 64;
// How often one step (the directories of an entry, or its file) is tried
// again after the volume reported EFI_MEDIA_CHANGED, reopening it each time.
// A volume that keeps reporting it ends the extraction with that status.
inline constexpr UINTN EXTRACT_MEDIA_CHANGED_RETRIES = 3;
// GetInfo buffer of the directory check: an EFI_FILE_INFO with a name of up
// to 515 characters.
inline constexpr UINTN EXTRACT_FILE_INFO_SIZE = 1112;

// Lists the archive in Buffer (Size bytes) through TarArchiveProtocol, with
// Progress handed to the reader, and writes every file onto FileSystem. An
// archive that names the same file twice leaves the later content (as tar
// does). EFI_INVALID_PARAMETER for a NULL FileSystem or Buffer, a zero Size
// or a refused name; the reader's status (TAR_ARCHIVE_STATUS_NOT_TAR for
// what is not an archive); the first file-system failure. Every entry the
// reader made is freed on every path.
EFI_STATUS ExtractArchive(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const VOID *Buffer, UINT64 Size,
                          REMOTE_DIAG_PROGRESS Progress);

// Makes every directory above the file Path (relative to Root, "\" between
// components): EFI_SUCCESS when they exist or were made (or Path has no
// directory part), EFI_INVALID_PARAMETER when a file stands where a directory
// is needed (or for a NULL or empty argument), EFI_ABORTED when a directory
// cannot be read or made, EFI_MEDIA_CHANGED as soon as the volume reports it,
// EFI_OUT_OF_RESOURCES when a path cannot be allocated.
EFI_STATUS EnsureParentDirectories(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path);

// The length in characters of the directory part of Path (up to its last
// "\"; 0 when there is none or only a leading one), and that part in *Parent
// as a new pool string the caller frees. *Parent is NULL when the length is
// 0, and also when the string cannot be allocated.
UINTN GetParentPath(CHAR16 **Parent, const CHAR16 *Path);

// The file-system path of an archive name, in a new pool string the caller
// frees: UTF-8 decoded to UCS-2, every "/" made "\". EFI_INVALID_PARAMETER
// for a name refused as described above, EFI_OUT_OF_RESOURCES.
EFI_STATUS ArchivePathFromName(const CHAR8 *Name, CHAR16 **Path);

} // namespace RemoteDiag
