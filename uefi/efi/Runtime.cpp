// The freestanding runtime of the images: the few symbols the compiler may
// call or reference on its own, with no C or C++ library behind them.
//
//   memcpy, memset     struct copies and zero-initialisation (at every -O level)
//   memmove, memcmp    copies and comparisons the optimiser turns into calls
//   _fltused           referenced by any object that uses floating point
//   _purecall          vtable slot of a pure virtual function (Microsoft ABI);
//   __cxa_pure_virtual the same slot in the Itanium ABI
//   operator delete    referenced by the deleting destructor every class with
//                      a virtual destructor has
//
// gEfiImageRelocationAnchor gives every image at least one base relocation.
//
// No `operator new` is provided: objects are constructed in pool memory with
// placement new (Library/PlacementNew.h), so a delete expression is a fault.
#include <Uefi.h>

// The copies and fills use the string instructions: they are short, fast on
// every processor UEFI runs on, and cannot be turned back into a call to the
// very function being defined. UEFI calls images with the direction flag
// clear and expects it clear on return.
extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) {
  void *Result = Destination;
  __asm__ __volatile__("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  UINTN Target = reinterpret_cast<UINTN>(Destination);
  UINTN From = reinterpret_cast<UINTN>(Source);
  if (Length == 0 || Target <= From || Target - From >= Length) {
    return memcpy(Destination, Source, Length);
  }
  // The destination overlaps the source from above: copy backwards, from the
  // last byte down.
  UINT8 *LastTarget = static_cast<UINT8 *>(Destination) + Length - 1;
  const UINT8 *LastFrom = static_cast<const UINT8 *>(Source) + Length - 1;
  __asm__ __volatile__("std\n\t"
                       "rep movsb\n\t"
                       "cld"
                       : "+D"(LastTarget), "+S"(LastFrom), "+c"(Length)
                       :
                       : "memory");
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  void *Result = Buffer;
  __asm__ __volatile__("rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(static_cast<UINT8>(Value)) : "memory");
  return Result;
}

int memcmp(const void *First, const void *Second, size_t Length) {
  const UINT8 *Left = static_cast<const UINT8 *>(First);
  const UINT8 *Right = static_cast<const UINT8 *>(Second);
  for (size_t Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return Left[Index] < Right[Index] ? -1 : 1;
    }
  }
  return 0;
}

// Its presence is all the linker needs; the value is never read.
constinit int _fltused = 0;

// Calling a pure virtual function means an object was used during its
// construction or after its destruction: stop on an invalid-opcode
// exception, which the firmware reports with the faulting address.
[[noreturn]] void _purecall() {
  __builtin_trap();
}
[[noreturn]] void __cxa_pure_virtual() {
  __builtin_trap();
}

} // extern "C"

// An absolute address, so the linker always writes a base-relocation entry.
// The firmware loads an image wherever it finds memory, so every address in
// the image's data must be fixed up through its relocations. OVMF loads an
// image without any when nothing in it needs one, but an empty relocation
// directory is also what an image linked with its relocations stripped looks
// like, and the image check refuses both. A driver with no pointer in its
// data keeps this one (/include in cmake/FirmwareDriver.cmake).
extern "C" constinit const void *const gEfiImageRelocationAnchor = &gEfiImageRelocationAnchor;

void operator delete(void *Pointer) noexcept {
  __builtin_trap();
}
void operator delete(void *Pointer, size_t Size) noexcept {
  __builtin_trap();
}
void operator delete[](void *Pointer) noexcept {
  __builtin_trap();
}
void operator delete[](void *Pointer, size_t Size) noexcept {
  __builtin_trap();
}
