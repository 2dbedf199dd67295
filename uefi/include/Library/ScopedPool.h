// RAII owners for pool buffers and for memory that holds secrets.
//
//   PoolPtr<CHAR16> Name(AllocateZeroPool(Size));   // freed when Name dies
//   SecretPoolPtr<CHAR16> Password(...);            // zeroed, then freed
//   ScopedWipe Wipe(&StackRecord, sizeof StackRecord); // zeroed on scope exit
#pragma once

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

template <typename T, bool Secret = false> class PoolPtr {
public:
  PoolPtr() = default;
  explicit PoolPtr(VOID *Buffer, UINTN Size = 0) : mBuffer(static_cast<T *>(Buffer)), mSize(Size) {}
  PoolPtr(const PoolPtr &) = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  PoolPtr(PoolPtr &&Other) : mBuffer(Other.mBuffer), mSize(Other.mSize) {
    Other.mBuffer = nullptr;
    Other.mSize = 0;
  }
  PoolPtr &operator=(PoolPtr &&Other) {
    if (this != &Other) {
      Reset();
      mBuffer = Other.mBuffer;
      mSize = Other.mSize;
      Other.mBuffer = nullptr;
      Other.mSize = 0;
    }
    return *this;
  }
  ~PoolPtr() { Reset(); }

  // Frees the buffer now (wiping it first when secret) and optionally takes a new one.
  VOID Reset(VOID *Buffer = nullptr, UINTN Size = 0) {
    if (mBuffer != nullptr) {
      if (Secret) {
        SecureZeroMem(mBuffer, mSize);
      }
      FreePool(mBuffer);
    }
    mBuffer = static_cast<T *>(Buffer);
    mSize = Size;
  }
  // Hands the buffer to the caller, who frees it.
  T *Release() {
    T *Buffer = mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    return Buffer;
  }
  // For out-parameters: frees the current buffer and returns the slot to fill.
  // The size of a secret buffer must then be set with SetSize.
  T **Out() {
    Reset();
    return &mBuffer;
  }
  VOID SetSize(UINTN Size) { mSize = Size; }

  T *Get() const { return mBuffer; }
  UINTN Size() const { return mSize; }
  explicit operator bool() const { return mBuffer != nullptr; }
  T *operator->() const { return mBuffer; }
  T &operator[](UINTN Index) const { return mBuffer[Index]; }

private:
  T *mBuffer = nullptr;
  UINTN mSize = 0;
};

// A pool buffer holding a secret: its Size bytes are zeroed before it is freed.
template <typename T> using SecretPoolPtr = PoolPtr<T, true>;

// Zeroes a region (a stack copy of a record that held a password) when the
// scope ends, on every path.
class ScopedWipe {
public:
  ScopedWipe(VOID *Buffer, UINTN Size) : mBuffer(Buffer), mSize(Size) {}
  ScopedWipe(const ScopedWipe &) = delete;
  ScopedWipe &operator=(const ScopedWipe &) = delete;
  ~ScopedWipe() { SecureZeroMem(mBuffer, mSize); }

private:
  VOID *mBuffer;
  UINTN mSize;
};
