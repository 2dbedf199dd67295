// Pool and page allocation on top of the boot services. Every buffer is
// EfiBootServicesData: nothing these drivers allocate outlives boot services.
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Turns the boot services' status-returning allocators into calls that return a pointer, or
// nullptr on failure. The pool helpers build on AllocatePool and release through FreePool, while
// the page pair calls boot services directly. All of them depend on gBS: while it is null,
// allocations return nullptr and frees do nothing.
VOID *AllocatePool(UINTN AllocationSize) {
  if (gBS == nullptr) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, AllocationSize, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN AllocationSize) {
  VOID *Buffer = AllocatePool(AllocationSize);
  if (Buffer != nullptr) {
    ZeroMem(Buffer, AllocationSize);
  }
  return Buffer;
}

VOID *AllocateCopyPool(UINTN AllocationSize, const VOID *Buffer) {
  if (Buffer == nullptr && AllocationSize != 0) {
    return nullptr;
  }
  VOID *Copy = AllocatePool(AllocationSize);
  if (Copy != nullptr) {
    CopyMem(Copy, Buffer, AllocationSize);
  }
  return Copy;
}

VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  // On failure the old buffer is neither freed nor changed, so the caller still owns it.
  VOID *NewBuffer = AllocateZeroPool(NewSize);
  if (NewBuffer != nullptr && OldBuffer != nullptr) {
    // Growing from 16 to 24 bytes copies 16 and leaves the last 8 zero; shrinking to 8 copies just
    // 8.
    CopyMem(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    FreePool(OldBuffer);
  }
  return NewBuffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer == nullptr || gBS == nullptr) {
    return;
  }
  gBS->FreePool(Buffer);
}

VOID *AllocatePages(UINTN Pages) {
  if (Pages == 0 || gBS == nullptr) {
    return nullptr;
  }
  EFI_PHYSICAL_ADDRESS Memory = 0;
  if (EFI_ERROR(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, Pages, &Memory))) {
    return nullptr;
  }
  return reinterpret_cast<VOID *>(UINTN(Memory));
}

VOID FreePages(VOID *Buffer, UINTN Pages) {
  if (Buffer == nullptr || Pages == 0 || gBS == nullptr) {
    return;
  }
  gBS->FreePages(EFI_PHYSICAL_ADDRESS(reinterpret_cast<UINTN>(Buffer)), Pages);
}

VOID FreePoolAndClear(VOID **Buffer) {
  if (Buffer == nullptr) {
    return;
  }
  FreePool(*Buffer);
  *Buffer = nullptr;
}

EFI_STATUS AllocateZeroPoolInto(VOID **Buffer, UINTN Size) {
  // A non-null *Buffer is refused, so a live allocation is not overwritten and leaked.
  if (Buffer == nullptr || *Buffer != nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = AllocateZeroPool(Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
