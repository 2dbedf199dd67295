/*
 * Loads a whole file into one pool buffer that passes to the caller, learning the size by seeking
 * to the end and then rewinding to read.
 */
#include <Library/FileLib.h>

#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

EFI_STATUS ReadEntireFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, VOID **Data, UINTN *Size) {
  if (Root == nullptr || Name == nullptr || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = Root->Open(Root, &File, Name, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 End = 0;
  Status = File->SetPosition(File, EFI_FILE_POSITION_END);
  if (!EFI_ERROR(Status)) {
    Status = File->GetPosition(File, &End);
  }
  PoolPtr<UINT8> Buffer;
  if (!EFI_ERROR(Status)) {
    // The buffer frees itself on each failure path, until Release hands it over.
    Buffer.Reset(AllocateZeroPool(UINTN(End)));
    Status = Buffer ? File->SetPosition(File, 0) : EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status)) {
    UINTN Read = UINTN(End);
    Status = File->Read(File, &Read, Buffer.Get());
    // A short read counts as a failure, and a read error is reported under this same status.
    if (EFI_ERROR(Status) || Read != End) {
      Status = EFI_BAD_BUFFER_SIZE;
    }
  }
  const EFI_STATUS Closed = File->Close(File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Data = Buffer.Release();
  *Size = UINTN(End);
  return Closed;
}
