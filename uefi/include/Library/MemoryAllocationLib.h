// Pool allocation on top of the boot services (EfiBootServicesData).
// Every allocation returns NULL when it fails or before LibraryInitialize;
// FreePool(NULL) and FreePages(NULL, ...) do nothing.
#pragma once

#include <Uefi.h>

VOID *AllocatePool(UINTN AllocationSize);
VOID *AllocateZeroPool(UINTN AllocationSize);
VOID *AllocateCopyPool(UINTN AllocationSize, const VOID *Buffer);
// Copies min(OldSize, NewSize) bytes, zero-fills the rest, frees the old buffer.
// On failure returns NULL and leaves OldBuffer allocated.
VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
VOID FreePool(VOID *Buffer);

VOID *AllocatePages(UINTN Pages);
VOID FreePages(VOID *Buffer, UINTN Pages);

// Frees *Buffer when it is not NULL and sets *Buffer to NULL.
VOID FreePoolAndClear(VOID **Buffer);
// Fills a NULL *Buffer with a new zeroed buffer of Size bytes.
// EFI_INVALID_PARAMETER when Buffer is NULL, *Buffer is already set or Size is 0;
// EFI_OUT_OF_RESOURCES when the allocation fails.
EFI_STATUS AllocateZeroPoolInto(VOID **Buffer, UINTN Size);

template <typename T> inline VOID FreePoolAndClear(T **Buffer) {
  if (Buffer == nullptr) {
    return;
  }
  VOID *Raw = *Buffer;
  FreePoolAndClear(&Raw);
  *Buffer = nullptr;
}
template <typename T> inline EFI_STATUS AllocateZeroPoolInto(T **Buffer, UINTN Size) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Raw = *Buffer;
  EFI_STATUS Status = AllocateZeroPoolInto(&Raw, Size);
  *Buffer = static_cast<T *>(Raw);
  return Status;
}
