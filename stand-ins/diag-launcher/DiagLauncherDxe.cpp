#include "DiagLauncherDxe.h"
#include <Library/Sha256Lib.h>

#include <DiagLauncherAllowList.h>

#include <Guid/FileInfo.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FileLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

constexpr UINT16 IMAGE_DOS_SIGNATURE = 0x5A4D;    // "MZ"
constexpr UINT32 IMAGE_NT_SIGNATURE = 0x00004550; // "PE\0\0"
constexpr UINT16 IMAGE_FILE_MACHINE_X64 = 0x8664;
constexpr UINT16 IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
constexpr UINT16 IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
// Offsets in the headers.
constexpr UINTN DOS_NEW_HEADER_OFFSET = 0x3C;
constexpr UINTN COFF_MACHINE = 4;
constexpr UINTN COFF_OPTIONAL_HEADER_SIZE = 20;
constexpr UINTN OPTIONAL_HEADER = 24;
constexpr UINTN OPTIONAL_SUBSYSTEM = 0x44;

constinit EFI_HANDLE gImage = nullptr;

UINT16 Read16(const UINT8 *Bytes) {
  return UINT16(Bytes[0] | (Bytes[1] << 8));
}
UINT32 Read32(const UINT8 *Bytes) {
  return UINT32(Bytes[0]) | (UINT32(Bytes[1]) << 8) | (UINT32(Bytes[2]) << 16) | (UINT32(Bytes[3]) << 24);
}

BOOLEAN IsEfiApplication(const UINT8 *Image, UINTN Size) {
  if (Size < DOS_NEW_HEADER_OFFSET + 4 || Read16(Image) != IMAGE_DOS_SIGNATURE) {
    return FALSE;
  }
  const UINT32 Pe = Read32(Image + DOS_NEW_HEADER_OFFSET);
  if (Pe > Size || Size - Pe < OPTIONAL_HEADER + OPTIONAL_SUBSYSTEM + 2 ||
      Read32(Image + Pe) != IMAGE_NT_SIGNATURE) {
    return FALSE;
  }
  const UINT8 *Coff = Image + Pe;
  const UINT8 *Optional = Coff + OPTIONAL_HEADER;
  return Read16(Coff + COFF_MACHINE) == IMAGE_FILE_MACHINE_X64 &&
         Read16(Coff + COFF_OPTIONAL_HEADER_SIZE) >= OPTIONAL_SUBSYSTEM + 2 &&
         Read16(Optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC &&
         Read16(Optional + OPTIONAL_SUBSYSTEM) == IMAGE_SUBSYSTEM_EFI_APPLICATION;
}

BOOLEAN IsAllowed(const UINT8 *Image, UINTN Size) {
  UINT8 Digest[SHA256_DIGEST_SIZE];
  Sha256(Image, Size, Digest);
  for (UINTN Index = 0; Index < DIAG_LAUNCHER_ALLOWED_COUNT; ++Index) {
    if (CompareMem(Digest, DIAG_LAUNCHER_ALLOWED_DIGESTS[Index], SHA256_DIGEST_SIZE) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The whole file Path on the file system of Device, in a new pool buffer.
EFI_STATUS ReadImage(EFI_HANDLE Device, const CHAR16 *Path, PoolPtr<UINT8> *Image, UINTN *Size) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Data = nullptr;
  Status = ReadEntireFile(Root, Path, &Data, Size);
  Root->Close(Root);
  Image->Reset(Data);
  return Status;
}

EFI_STATUS EFIAPI CheckImage(const VOID *Image, UINTN Size) {
  return DiagLauncherCheckImage(Image, Size);
}

EFI_STATUS EFIAPI Unused() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LaunchImage(EFI_HANDLE DeviceHandle, const CHAR16 *FilePath, const CHAR16 *LoadOptions,
                              UINT32 LoadOptionsSize) {
  if (DeviceHandle == nullptr || FilePath == nullptr || (LoadOptions == nullptr && LoadOptionsSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<UINT8> Image;
  UINTN Size = 0;
  EFI_STATUS Status = ReadImage(DeviceHandle, FilePath, &Image, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = DiagLauncherCheckImage(Image.Get(), Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FileDevicePath(DeviceHandle, FilePath));
  if (!Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Child = nullptr;
  Status = gBS->LoadImage(FALSE, gImage, Path.Get(), Image.Get(), Size, &Child);
  Image.Reset();
  if (EFI_ERROR(Status)) {
    // A security violation loads the image all the same.
    if (Child != nullptr) {
      gBS->UnloadImage(Child);
    }
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Child, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    gBS->UnloadImage(Child);
    return Status;
  }
  auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  // The caller's options stay valid while the application runs.
  Loaded->LoadOptions = const_cast<CHAR16 *>(LoadOptions);
  Loaded->LoadOptionsSize = LoadOptionsSize;
  UINTN ExitSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = gBS->StartImage(Child, &ExitSize, &ExitData);
  FreePool(ExitData);
  return Status;
}

constinit DIAG_LAUNCHER_PROTOCOL gDiagLauncher = {CheckImage, Unused, Unused, LaunchImage};

} // namespace

EFI_STATUS DiagLauncherCheckImage(const VOID *Image, UINTN Size) {
  const auto *Bytes = static_cast<const UINT8 *>(Image);
  if (Bytes == nullptr || !IsEfiApplication(Bytes, Size)) {
    return DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION;
  }
  return IsAllowed(Bytes, Size) ? EFI_SUCCESS : DIAG_LAUNCHER_STATUS_BAD_SIGNATURE;
}

EFI_STATUS EFIAPI DiagLauncherDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gImage = ImageHandle;
  return InstallSoleProtocolInterface(&gDiagLauncherProtocolGuid, &gDiagLauncher, nullptr);
}
