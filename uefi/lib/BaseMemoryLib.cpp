// Memory functions of the base library.
//
// The image build copies and fills with the processor's string instructions:
// a plain byte loop would be turned back into a call to memcpy/memmove by the
// optimiser, and the image's own memcpy may well be written on top of CopyMem.
// The host build calls the compiler's builtins instead, so that the sanitizers
// see every access a caller makes through these functions.
#include <Library/BaseMemoryLib.h>

// Exposed (not declared in a public header) so that the host tests can run the
// string-instruction forms the images use.
VOID *InternalCopyMemStringOps(VOID *Destination, const VOID *Source, UINTN Length);
VOID *InternalSetMemStringOps(VOID *Buffer, UINTN Length, UINT8 Value);

VOID *InternalCopyMemStringOps(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0 || Destination == Source) {
    return Destination;
  }
  UINT8 *Dst = static_cast<UINT8 *>(Destination);
  const UINT8 *Src = static_cast<const UINT8 *>(Source);
  if (Dst < Src || Dst >= Src + Length) {
    // No harmful overlap: copy upwards, whole 8-byte words first, then the
    // bytes left. Each repetition is a step of its own for a processor that
    // is emulated (QEMU's TCG): words take an eighth of the steps.
    UINTN Words = Length / sizeof(UINT64);
    UINTN Bytes = Length % sizeof(UINT64);
    __asm__ volatile("rep movsq" : "+D"(Dst), "+S"(Src), "+c"(Words) : : "memory");
    __asm__ volatile("rep movsb" : "+D"(Dst), "+S"(Src), "+c"(Bytes) : : "memory");
  } else {
    // Destination starts inside Source: copy downwards from the last byte.
    Dst += Length - 1;
    Src += Length - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(Dst), "+S"(Src), "+c"(Length) : : "memory");
  }
  return Destination;
}

VOID *InternalSetMemStringOps(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
  UINT8 *Dst = static_cast<UINT8 *>(Buffer);
  __asm__ volatile("rep stosb" : "+D"(Dst), "+c"(Length) : "a"(Value) : "memory");
  return Buffer;
}

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0) {
    return Destination;
  }
#if __STDC_HOSTED__
  return __builtin_memmove(Destination, Source, Length);
#else
  return InternalCopyMemStringOps(Destination, Source, Length);
#endif
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
#if __STDC_HOSTED__
  return __builtin_memset(Buffer, Value, Length);
#else
  return InternalSetMemStringOps(Buffer, Length, Value);
#endif
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) {
  return SetMem(Buffer, Length, 0);
}

INTN CompareMem(const VOID *Buffer1, const VOID *Buffer2, UINTN Length) {
  if (Length == 0 || Buffer1 == Buffer2) {
    return 0;
  }
  const UINT8 *First = static_cast<const UINT8 *>(Buffer1);
  const UINT8 *Second = static_cast<const UINT8 *>(Buffer2);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (First[Index] != Second[Index]) {
      return INTN(First[Index]) - INTN(Second[Index]);
    }
  }
  return 0;
}

VOID *SecureZeroMem(VOID *Buffer, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = 0;
  }
  // Keeps the stores ordered before whatever frees or reuses the buffer.
  __asm__ volatile("" : : "r"(Buffer) : "memory");
  return Buffer;
}

BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  if (Guid1 == nullptr || Guid2 == nullptr) {
    return FALSE;
  }
  return CompareMem(Guid1, Guid2, sizeof(EFI_GUID)) == 0 ? TRUE : FALSE;
}

EFI_GUID *CopyGuid(EFI_GUID *DestinationGuid, const EFI_GUID *SourceGuid) {
  if (DestinationGuid == nullptr || SourceGuid == nullptr) {
    return DestinationGuid;
  }
  CopyMem(DestinationGuid, SourceGuid, sizeof(EFI_GUID));
  return DestinationGuid;
}

BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return FALSE;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}
