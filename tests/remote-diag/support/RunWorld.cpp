#include "RunWorld.h"

#include "DiagLauncherDxe.h"
#include "DynamicPcdDxe.h"
#include "MemoryVolume.h"
#include "RamDiskImageDxe.h"
#include "TarArchiveDxe.h"
#include "entry/RemoteDiagModule.h"
#include "run/pipeline/RunPipeline.h"

#include <Guid/RemoteDiagPcds.h>
#include <Guid/SetupVariables.h>
#include <Library/DevicePathLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>
#include <Protocol/SimpleFileSystem.h>

#include <RemoteDiagBuildSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

constexpr EFI_GUID kVolumeGuid = {
    0x4B1D6F3A, 0x2C8E, 0x4F05, {0x9E, 0x7D, 0x31, 0xA2, 0x5C, 0x60, 0x8B, 0x14}};
constexpr EFI_GUID kDriverFile = {
    0xC24FFC6D, 0x477E, 0x4E3D, {0x8D, 0x42, 0x97, 0x42, 0xAB, 0x39, 0x5E, 0xA2}};

std::vector<uint8_t> FileNode(const EFI_GUID &File) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(&File),
                              reinterpret_cast<const uint8_t *>(&File) + sizeof File);
}

// The driver's image is loaded, never started: its module state is set up
// by the test.
EFI_STATUS EFIAPI DriverNotStarted(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_SUCCESS;
}

void EFIAPI RecordPi(const EFI_GUID *, UINTN Token, VOID *Data, UINTN) {
  PcdLog::Sets.emplace_back(Token, *static_cast<BOOLEAN *>(Data));
}

// Writes one file with its directories through EFI_FILE_PROTOCOL.
void WriteLog(EFI_FILE_PROTOCOL *Root, const std::u16string &Path, const std::string &Content) {
  for (size_t Slash = Path.find(u'\\'); Slash != std::u16string::npos; Slash = Path.find(u'\\', Slash + 1)) {
    EFI_FILE_PROTOCOL *Directory = nullptr;
    const std::u16string Parent = Path.substr(0, Slash);
    if (!EFI_ERROR(Root->Open(Root, &Directory, Parent.c_str(),
                              EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                              EFI_FILE_DIRECTORY))) {
      Directory->Close(Directory);
    }
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  if (EFI_ERROR(Root->Open(Root, &File, Path.c_str(),
                           EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    ADD_FAILURE() << "the application could not write " << host::Utf8(Path);
    return;
  }
  UINTN Size = Content.size();
  File->Write(File, &Size, Content.data());
  File->Close(File);
}

} // namespace

void FixtureApp::Reset() {
  Logs.clear();
  ExitStatus = EFI_SUCCESS;
  Runs = 0;
  LoadOptions.reset();
  LoadOptionsSize = 0;
  FilesSeen.clear();
}

EFI_STATUS EFIAPI FixtureApp::Entry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *Bs = SystemTable->BootServices;
  ++Runs;
  VOID *Interface = nullptr;
  if (EFI_ERROR(Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface))) {
    return EFI_LOAD_ERROR;
  }
  auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  LoadOptionsSize = Loaded->LoadOptionsSize;
  LoadOptions = Loaded->LoadOptions == nullptr
                    ? std::nullopt
                    : std::optional<std::u16string>(std::u16string(
                          static_cast<const char16_t *>(Loaded->LoadOptions), Loaded->LoadOptionsSize / 2));
  // The RAM disk it was loaded from.
  if (EFI_ERROR(Bs->HandleProtocol(Loaded->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, &Interface))) {
    return EFI_NOT_FOUND;
  }
  auto *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  if (ramdisk::MemoryVolume *Volume = ramdisk::VolumeOf(FileSystem)) {
    FilesSeen = Volume->Paths();
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return EFI_DEVICE_ERROR;
  }
  for (const auto &[Path, Content] : Logs) {
    WriteLog(Root, Path, Content);
  }
  Root->Close(Root);
  return ExitStatus;
}

std::vector<uint8_t> FixtureApplication() {
  std::ifstream In(std::string(REMOTE_RUN_FIXTURES) + "/SysDiags.efi", std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(512u, Bytes.size()) << "fixtures/SysDiags.efi";
  return Bytes;
}

RunWorld::RunWorld(host::Machine &Owner)
    : Machine(Owner), Engine(transfer::NetworkTransferHost::Install(Owner)) {
  FixtureApp::Reset();
  PcdLog::Sets.clear();
  DynamicPcdReset();
  EFI_BOOT_SERVICES *Bs = Owner.BootServices();
  EFI_SYSTEM_TABLE *St = Owner.SystemTable();

  // The firmware volume and the driver's image in it.
  Volume = Owner.InstallProtocol(gEfiDevicePathProtocolGuid, mVolumePath.Vendor(kVolumeGuid).Get());
  host::ImageSpec Driver;
  Driver.Name = "RemoteDiagDxe";
  Driver.Entry = DriverNotStarted;
  Driver.DevicePath = host::DevicePath(mVolumePath.Get())
                          .Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, FileNode(kDriverFile).data(), 16)
                          .Bytes();
  Owner.Images().Register(Driver);
  host::ImageSpec RamDisk;
  RamDisk.Name = "RamDiskImageDxe";
  RamDisk.Entry = RamDiskImageDxeEntry;
  RamDisk.DevicePath = host::DevicePath(mVolumePath.Get())
                           .Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP,
                                 FileNode(RemoteDiag::gRamDiskImageFileGuid).data(), 16)
                           .Bytes();
  RamDiskSpec = Owner.Images().Register(RamDisk);
  host::ImageSpec Application;
  Application.Name = "SysDiags";
  Application.Entry = FixtureApp::Entry;
  Application.Source = FixtureApplication();
  Application.Application = true;
  ApplicationSpec = Owner.Images().Register(Application);

  // The driver, as the dispatcher loads it from the volume.
  EFI_DEVICE_PATH_PROTOCOL *Path = FirmwareFileDevicePath(Volume, &kDriverFile);
  const EFI_HANDLE Parent = Owner.NewImageHandle("DxeCore");
  EXPECT_EQ(EFI_SUCCESS, Bs->LoadImage(FALSE, Parent, Path, nullptr, 0, &DriverImage));
  Bs->FreePool(Path);
  RemoteDiag::gModule = {};
  RemoteDiag::StartModule(DriverImage, St);

  EXPECT_EQ(EFI_SUCCESS, TarArchiveDxeEntry(Owner.NewImageHandle("TarArchiveDxe"), St));
  EXPECT_EQ(EFI_SUCCESS, DiagLauncherDxeEntry(Owner.NewImageHandle("DiagLauncherDxe"), St));
  EXPECT_EQ(EFI_SUCCESS, DynamicPcdDxeEntry(Owner.NewImageHandle("DynamicPcdDxe"), St));
  VOID *Interface = nullptr;
  if (!EFI_ERROR(Bs->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, &Interface))) {
    auto *Pcd = static_cast<EFI_PCD_PROTOCOL *>(Interface);
    Pcd->CallbackOnSet(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, RecordPi);
    Pcd->CallbackOnSet(nullptr, UPLOAD_ACTIVE_PCD_TOKEN, RecordPi);
  }
  // Library calls of the test code run on the test's own image.
}

RemoteDiag::REMOTE_DIAG_SETTINGS RunWorld::Settings(const std::u16string &UploadUrl,
                                                    const std::u16string &User,
                                                    const std::u16string &Password, UINT8 DownloadSource,
                                                    const std::u16string &CustomDownloadUrl) {
  RemoteDiag::REMOTE_DIAG_SETTINGS S;
  std::memset(&S, 0, sizeof S);
  auto Put = [](CHAR16 *Field, const std::u16string &Text) {
    std::memcpy(Field, Text.c_str(), std::min<size_t>(Text.size(), 255) * sizeof(CHAR16));
  };
  Put(S.UploadUrl, UploadUrl);
  Put(S.UploadUsername, User);
  Put(S.UploadPassword, Password);
  Put(S.CustomDownloadUrl, CustomDownloadUrl);
  S.DownloadSource = DownloadSource;
  return S;
}

void RunWorld::PutSettings(const RemoteDiag::REMOTE_DIAG_SETTINGS &S) {
  Machine.Variables().PutValue(RemoteDiag::SETTINGS_VARIABLE_NAME, gSetupVariableGuid,
                               RemoteDiag::SETTINGS_VARIABLE_ATTRIBUTES, S);
}

std::vector<uint8_t> RunWorld::Package(const std::string &ApplicationName) {
  GnuTarTree Tree;
  const std::vector<uint8_t> Application = FixtureApplication();
  Tree.File(ApplicationName, std::string(Application.begin(), Application.end()));
  Tree.File("config/tests.cfg", "cpu memory storage\n");
  Tree.File("config/empty.cfg", "");
  return Tree.Archive("gnu", {ApplicationName, "config"});
}

void RunWorld::ServePackage(const std::string &Url, std::optional<std::vector<uint8_t>> Bytes) {
  Engine.Serve(Url, Bytes ? *Bytes : Package());
}

std::string RunWorld::DefaultUrl() {
  return RemoteDiag::DEFAULT_DOWNLOAD_URL;
}

} // namespace testsupport
