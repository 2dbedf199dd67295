// Whole files through EFI_FILE_PROTOCOL.
#pragma once

#include <Uefi.h>
#include <Protocol/SimpleFileSystem.h>

// The whole file Name (relative to Root) in a new zeroed pool buffer *Data
// of *Size bytes, which the caller frees: its size from seeking to its end,
// then one read from the start. The failure of Open as it is (EFI_NOT_FOUND
// for a missing file) or of the seeking; EFI_OUT_OF_RESOURCES;
// EFI_BAD_BUFFER_SIZE when the read fails or gives fewer bytes. The file is
// closed in every case; without another failure the result is Close's.
// *Data is NULL and *Size 0 on every failure.
EFI_STATUS ReadEntireFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, VOID **Data, UINTN *Size);
