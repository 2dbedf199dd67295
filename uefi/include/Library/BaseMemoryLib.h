// Memory functions. All accept Length 0 with any pointers.
#pragma once

#include <Uefi/UefiBaseType.h>

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length); // overlap-safe
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
// 0 for equal buffers, otherwise the first differing byte of Buffer1 minus
// that of Buffer2 (as unsigned bytes).
INTN CompareMem(const VOID *Buffer1, const VOID *Buffer2, UINTN Length);
// Zeroes through volatile stores so that the compiler cannot drop a wipe of a
// buffer that is about to be freed or go out of scope.
VOID *SecureZeroMem(VOID *Buffer, UINTN Length);

// GUID helpers accept unaligned GUIDs. A NULL GUID equals nothing and is not
// the zero GUID; CopyGuid with a NULL pointer copies nothing.
BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2);
EFI_GUID *CopyGuid(EFI_GUID *DestinationGuid, const EFI_GUID *SourceGuid);
BOOLEAN IsZeroGuid(const EFI_GUID *Guid);
