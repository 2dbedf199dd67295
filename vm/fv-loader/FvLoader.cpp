// Reading a firmware volume from the boot disk and handing it to the DXE
// core (see FvLoader.h).
#include "FvLoader.h"

#include <Guid/DxeServices.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Pi/FirmwareVolume.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

// An open file or directory, closed when the scope ends.
class ScopedFile {
public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile &) = delete;
  ScopedFile &operator=(const ScopedFile &) = delete;
  ~ScopedFile() {
    if (mFile != nullptr) {
      mFile->Close(mFile);
    }
  }
  EFI_FILE_PROTOCOL **Out() { return &mFile; }
  EFI_FILE_PROTOCOL *operator->() const { return mFile; }
  EFI_FILE_PROTOCOL *Get() const { return mFile; }

private:
  EFI_FILE_PROTOCOL *mFile = nullptr;
};

// The size of an open file: the position at its end.
EFI_STATUS FileSize(EFI_FILE_PROTOCOL *File, UINT64 *Size) {
  EFI_STATUS Status = File->SetPosition(File, EFI_FILE_POSITION_END);
  if (!EFI_ERROR(Status)) {
    Status = File->GetPosition(File, Size);
  }
  if (!EFI_ERROR(Status)) {
    Status = File->SetPosition(File, 0);
  }
  return Status;
}

// Reads exactly Size bytes; a file that gives fewer is cut short.
EFI_STATUS ReadAll(EFI_FILE_PROTOCOL *File, UINT8 *Buffer, UINTN Size) {
  UINTN Done = 0;
  while (Done < Size) {
    UINTN Chunk = Size - Done;
    EFI_STATUS Status = File->Read(File, &Chunk, Buffer + Done);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Chunk == 0) {
      return EFI_END_OF_FILE;
    }
    Done += Chunk;
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenOnImageDisk(EFI_HANDLE ImageHandle, const CHAR16 *Path, ScopedFile *Root, ScopedFile *File) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status = gBS->HandleProtocol(LoadedImage->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = FileSystem->OpenVolume(FileSystem, Root->Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return (*Root)->Open(Root->Get(), File->Out(), Path, EFI_FILE_MODE_READ, 0);
}

const DXE_SERVICES *FindDxeServices() {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = gST->ConfigurationTable[Index];
    if (Entry.VendorGuid == gEfiDxeServicesTableGuid) {
      const auto *Services = static_cast<const DXE_SERVICES *>(Entry.VendorTable);
      return Services != nullptr && Services->Hdr.Signature == DXE_SERVICES_SIGNATURE ? Services : nullptr;
    }
  }
  return nullptr;
}

} // namespace

EFI_STATUS LoadFirmwareVolumeFile(EFI_HANDLE ImageHandle, const CHAR16 *Path, VOID **Volume, UINTN *Size) {
  if (ImageHandle == nullptr || Path == nullptr || Volume == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Volume = nullptr;
  *Size = 0;
  ScopedFile Root, File;
  EFI_STATUS Status = OpenOnImageDisk(ImageHandle, Path, &Root, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Length = 0;
  Status = FileSize(File.Get(), &Length);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Length == 0 || Length > MAX_UINTN - EFI_PAGE_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT8 *Buffer = static_cast<UINT8 *>(AllocatePages(EFI_SIZE_TO_PAGES(UINTN(Length))));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = ReadAll(File.Get(), Buffer, UINTN(Length));
  if (EFI_ERROR(Status)) {
    FreePages(Buffer, EFI_SIZE_TO_PAGES(UINTN(Length)));
    return Status;
  }
  *Volume = Buffer;
  *Size = UINTN(Length);
  return EFI_SUCCESS;
}

VOID FreeFirmwareVolume(VOID *Volume, UINTN Size) {
  FreePages(Volume, EFI_SIZE_TO_PAGES(Size));
}

BOOLEAN FirmwareVolumeStillOurs(EFI_STATUS DispatchStatus) {
  return DispatchStatus == EFI_INVALID_PARAMETER || DispatchStatus == EFI_BAD_BUFFER_SIZE ||
                 DispatchStatus == EFI_UNSUPPORTED
             ? TRUE
             : FALSE;
}

EFI_STATUS DispatchFirmwareVolume(VOID *Volume, UINTN Size, EFI_HANDLE *FvHandle) {
  if (Volume == nullptr || FvHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FvHandle = nullptr;
  if (Size < EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_FIRMWARE_VOLUME_HEADER Header;
  CopyMem(&Header, Volume, EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE);
  if (Header.FvLength != Size) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Alignment = FvbRequiredAlignment(Header.Attributes);
  if (UINT64(reinterpret_cast<UINTN>(Volume)) % Alignment != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const DXE_SERVICES *Services = FindDxeServices();
  if (Services == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = Services->ProcessFirmwareVolume(Volume, Size, &Handle);
  if (EFI_ERROR(Status)) {
    // The DXE core may return a handle for a volume it refused: the error
    // decides, not the handle.
    return Status;
  }
  if (Handle == nullptr) {
    return EFI_VOLUME_CORRUPTED;
  }
  Status = Services->Dispatch();
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  *FvHandle = Handle;
  return Status;
}

EFI_STATUS FindImagesOfFile(EFI_HANDLE Volume, const EFI_GUID *File, FV_FILE_IMAGES *Images) {
  if (File == nullptr || Images == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Images = {};
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid,
                                      reinterpret_cast<VOID **>(&Image))) ||
        Image == nullptr || Image->FilePath == nullptr) {
      continue;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Node = Image->FilePath;
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_PIWG_FW_FILE_DP ||
        DevicePathNodeLength(Node) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      continue;
    }
    EFI_GUID Named;
    CopyMem(&Named, &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName, sizeof Named);
    if (!CompareGuid(&Named, File)) {
      continue;
    }
    Images->Count++;
    Images->OnVolume = Image->DeviceHandle == Volume ? TRUE : FALSE;
    Images->OneNode = IsDevicePathEnd(NextDevicePathNode(Node)) ? TRUE : FALSE;
  }
  FreePool(Handles);
  return EFI_SUCCESS;
}
