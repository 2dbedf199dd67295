// Run: one remote diagnostics run, and the steps of it that are its own.
#include "run/pipeline/RunPipeline.h"

#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/extraction/ArchiveExtraction.h"
#include "run/pipeline/RunPcds.h"
#include "run/upload/LogUpload.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiagLauncher.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/NetworkTransfer.h>
#include <Protocol/SimpleFileSystem.h>

#include <RemoteDiagBuildSettings.h>

namespace RemoteDiag {

namespace {

EFI_BOOT_SERVICES *Bs() {
  return gModule.BootServices;
}

NETWORK_TRANSFER_PROTOCOL *LocateEngine(EFI_STATUS *Status) {
  VOID *Interface = nullptr;
  *Status = Bs()->LocateProtocol(&gNetworkTransferProtocolGuid, nullptr, &Interface);
  if (!EFI_ERROR(*Status) && Interface == nullptr) {
    *Status = EFI_NOT_FOUND;
  }
  return EFI_ERROR(*Status) ? nullptr : static_cast<NETWORK_TRANSFER_PROTOCOL *>(Interface);
}

// An option that gets Default only when it has no value.
EFI_STATUS DefaultOption(NETWORK_TRANSFER_PROTOCOL *Engine, UINTN Id, UINT16 Default) {
  UINT16 Value = 0;
  EFI_STATUS Status = Engine->GetOption(Engine, Id, &Value);
  if (Status == EFI_NOT_FOUND) {
    Value = Default;
    return Engine->SetOption(Engine, Id, &Value);
  }
  return Status;
}

// The RAM disk image of a run, unloaded (with everything on its disk) when
// the run ends, whatever way it ends.
class RamDisk {
public:
  RamDisk() = default;
  ~RamDisk() {
    if (mHandle != nullptr) {
      Bs()->UnloadImage(mHandle);
    }
  }
  RamDisk(const RamDisk &) = delete;
  RamDisk &operator=(const RamDisk &) = delete;
  EFI_HANDLE *Out() { return &mHandle; }
  EFI_HANDLE Get() const { return mHandle; }

private:
  EFI_HANDLE mHandle = nullptr;
};

// A URL that may carry the upload login: zeroed before it is freed.
class UrlText {
public:
  UrlText() = default;
  ~UrlText() { Reset(); }
  UrlText(const UrlText &) = delete;
  UrlText &operator=(const UrlText &) = delete;
  CHAR8 **Out() {
    Reset();
    return &mText;
  }
  const CHAR8 *Get() const { return mText; }
  explicit operator bool() const { return mText != nullptr; }

private:
  VOID Reset() {
    if (mText != nullptr) {
      SecureZeroMem(mText, AsciiStrSize(mText));
      FreePool(mText);
      mText = nullptr;
    }
  }
  CHAR8 *mText = nullptr;
};

// The package download and the path of the application in it (step 5).
EFI_STATUS Download(const CHAR8 *Url, REMOTE_DIAG_PROGRESS Progress, PoolPtr<UINT8> *Package, UINT64 *Size,
                    PoolPtr<CHAR16> *Application) {
  EFI_STATUS Status = EFI_SUCCESS;
  NETWORK_TRANSFER_PROTOCOL *Engine = LocateEngine(&Status);
  if (Engine == nullptr) {
    return Status;
  }
  UINT64 Limit = DOWNLOAD_LIMIT;
  Status = Engine->SetOption(Engine, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Limit);
  if (!EFI_ERROR(Status)) {
    VOID *Buffer = nullptr;
    Status = Engine->Download(Engine, Url, &Buffer, Size, Progress);
    Package->Reset(Buffer);
  }
  if (!EFI_ERROR(Status)) {
    CHAR16 *Path = nullptr;
    Status = GetApplicationPath(&Path, Url);
    Application->Reset(Path);
  }
  return Status == NETWORK_TRANSFER_STATUS_INVALID_URL ? REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL : Status;
}

// The RAM disk made and connected, and its file system (step 6).
EFI_STATUS PrepareRamDisk(RamDisk *Disk, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL **FileSystem) {
  EFI_STATUS Status = StartRamDiskImage(sizeof RAM_DISK_LOAD_OPTIONS, Disk->Out());
  if (!EFI_ERROR(Status)) {
    Status = Bs()->ConnectController(Disk->Get(), nullptr, nullptr, FALSE);
  }
  VOID *Interface = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = Bs()->HandleProtocol(Disk->Get(), &gEfiSimpleFileSystemProtocolGuid, &Interface);
  }
  if (!EFI_ERROR(Status) && Interface == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  return Status;
}

// The diagnostics application started from the RAM disk (step 8).
EFI_STATUS Launch(EFI_HANDLE Disk, const CHAR16 *Application) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = Bs()->LocateProtocol(&gDiagLauncherProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Launcher = static_cast<DIAG_LAUNCHER_PROTOCOL *>(Interface);
  if (Launcher == nullptr || Launcher->LaunchImage == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (gModule.UnattendedRun) {
    return Launcher->LaunchImage(Disk, Application, UNATTENDED_LOAD_OPTIONS, sizeof UNATTENDED_LOAD_OPTIONS);
  }
  return Launcher->LaunchImage(Disk, Application, nullptr, 0);
}

} // namespace

EFI_STATUS GetDownloadUrl(const REMOTE_DIAG_SETTINGS *Settings, CHAR8 **Url) {
  if (Settings == nullptr || Url == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Url = nullptr;
  if (Settings->DownloadSource == DOWNLOAD_SOURCE_DEFAULT) {
    *Url = static_cast<CHAR8 *>(AllocateCopyPool(sizeof DEFAULT_DOWNLOAD_URL, DEFAULT_DOWNLOAD_URL));
    return *Url == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  CHAR16 Custom[SETTINGS_STRING_CHARS];
  CopyMem(Custom, Settings->CustomDownloadUrl, sizeof Custom);
  Custom[SETTINGS_STRING_CHARS - 1] = u'\0';
  const UINTN Length = StrnLenS(Custom, SETTINGS_STRING_CHARS);
  if (Length == 0) {
    return REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL;
  }
  // A character beyond ASCII has no byte in a URL (its low byte would name
  // another one).
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Custom[Index] > 0x7F) {
      return REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL;
    }
  }
  auto *Ascii = static_cast<CHAR8 *>(AllocateZeroPool(DOWNLOAD_URL_BUFFER_SIZE));
  if (Ascii == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    Ascii[Index] = CHAR8(Custom[Index]);
  }
  *Url = Ascii;
  return EFI_SUCCESS;
}

EFI_STATUS ConfigureTransferDefaults() {
  EFI_STATUS Status = EFI_SUCCESS;
  NETWORK_TRANSFER_PROTOCOL *Engine = LocateEngine(&Status);
  if (Engine == nullptr) {
    return Status;
  }
  Status = DefaultOption(Engine, NETWORK_TRANSFER_OPTION_SETTING_11, TRANSFER_DEFAULT_SETTING_11);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = DefaultOption(Engine, NETWORK_TRANSFER_OPTION_SETTING_12, TRANSFER_DEFAULT_SETTING_12);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Value = TRANSFER_RUN_SETTING;
  return Engine->SetOption(Engine, NETWORK_TRANSFER_OPTION_RUN_SETTING, &Value);
}

EFI_STATUS StartRamDiskImage(UINT32 OptionsSize, EFI_HANDLE *ImageHandle) {
  if (ImageHandle == nullptr || *ImageHandle != nullptr || OptionsSize > sizeof RAM_DISK_LOAD_OPTIONS) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = Bs()->HandleProtocol(gModule.ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_HANDLE Volume = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->DeviceHandle;
  // The driver's volume must have a device path to name the file in it.
  Status = Bs()->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FirmwareFileDevicePath(Volume, &gRamDiskImageFileGuid));
  if (!Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Bs()->LoadImage(TRUE, gModule.ImageHandle, Path.Get(), nullptr, 0, ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<CHAR16> Options;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (OptionsSize != 0) {
    Status = Bs()->HandleProtocol(*ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    Options.Reset(AllocateCopyPool(OptionsSize, RAM_DISK_LOAD_OPTIONS));
    if (!Options) {
      return EFI_OUT_OF_RESOURCES;
    }
    Loaded->LoadOptions = Options.Get();
    Loaded->LoadOptionsSize = OptionsSize;
  }
  Status = Bs()->StartImage(*ImageHandle, nullptr, nullptr);
  // The copy goes now; an image still loaded must not keep pointing at it.
  if (Loaded != nullptr &&
      !EFI_ERROR(Bs()->HandleProtocol(*ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface)) &&
      Interface == Loaded) {
    Loaded->LoadOptions = nullptr;
    Loaded->LoadOptionsSize = 0;
  }
  return Status;
}

EFI_STATUS GetApplicationPath(CHAR16 **Path, const CHAR8 *Url) {
  if (Path == nullptr || Url == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Path = nullptr;
  const UINTN Length = AsciiStrnLenS(Url, MAX_STRING_LENGTH);
  UINTN Start = Length;
  while (Start > 0 && Url[Start - 1] != '/') {
    --Start;
  }
  const CHAR8 *Segment = Url + Start;
  UINTN SegmentLength = Length - Start;
  BOOLEAN Cut = FALSE;
  for (UINTN Index = 0; Index + 4 <= SegmentLength; ++Index) {
    if (CompareMem(Segment + Index, ".tar", 4) == 0) {
      SegmentLength = Index;
      Cut = TRUE;
      break;
    }
  }
  const UINTN Total = 1 + SegmentLength + (Cut ? 4 : 0);
  auto *Result = static_cast<CHAR16 *>(AllocatePool((Total + 1) * sizeof(CHAR16)));
  if (Result == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Out = 0;
  Result[Out++] = u'\\';
  for (UINTN Index = 0; Index < SegmentLength; ++Index) {
    Result[Out++] = CHAR16(UINT8(Segment[Index]));
  }
  if (Cut) {
    static constexpr CHAR16 Extension[] = u".efi";
    for (UINTN Index = 0; Index < 4; ++Index) {
      Result[Out++] = Extension[Index];
    }
  }
  Result[Out] = u'\0';
  *Path = Result;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Run(REMOTE_DIAG_PROTOCOL *This, BOOLEAN Upload, REMOTE_DIAG_PROGRESS UploadProgress,
                      REMOTE_DIAG_PROGRESS ExtractProgress, REMOTE_DIAG_PROGRESS DownloadProgress) {
  (void)This;
  // What the run holds, released in this order whatever way it ends: the
  // settings, the upload URL, the download URL, the application's path, the
  // package, and last the RAM disk with everything unpacked onto it.
  RamDisk Disk;
  PoolPtr<UINT8> Package;
  PoolPtr<CHAR16> Application;
  PoolPtr<CHAR8> DownloadUrl;
  UrlText UploadUrl;
  SecretPoolPtr<REMOTE_DIAG_SETTINGS> Settings;
  EFI_STATUS Status = ReadStoredSettings(&Settings);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = BuildUploadUrl(Settings.Get(), UploadUrl.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = GetDownloadUrl(Settings.Get(), DownloadUrl.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ConfigureTransferDefaults();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 PackageSize = 0;
  Status = Download(DownloadUrl.Get(), DownloadProgress, &Package, &PackageSize, &Application);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status = PrepareRamDisk(&Disk, &FileSystem);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ExtractArchive(FileSystem, Package.Get(), PackageSize, ExtractProgress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Launch(Disk.Get(), Application.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Upload || (!gModule.UnattendedRun && !UploadUrl)) {
    return EFI_SUCCESS;
  }
  SetUploadActivePcd(TRUE);
  Status = UploadLogs(FileSystem, UploadUrl.Get(), UploadProgress);
  SetUploadActivePcd(FALSE);
  return Status == NETWORK_TRANSFER_STATUS_INVALID_URL ? REMOTE_DIAG_STATUS_BAD_UPLOAD_URL : Status;
}

} // namespace RemoteDiag
