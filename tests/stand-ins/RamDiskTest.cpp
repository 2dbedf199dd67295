// The RAM disk image: its load options give the size; started from the
// firmware volume it makes a disk on its own image handle that
// ConnectController turns into a writable file system there, and unloading
// it removes both. The FAT16 layout of the EFI build is checked with mtools,
// which reads and writes it as any FAT volume.
#include "MachineTest.h"

#include "FatFormat.h"
#include "RamDiskHost.h"
#include "RamDiskImageDxe.h"

#include <host/DevicePaths.h>

#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LoadedImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr UINT64 MiB = 1024 * 1024;
constexpr EFI_GUID kVolumeGuid = {
    0x1D0C8E2B, 0x5A44, 0x4C8F, {0x8B, 0x1E, 0x60, 0x2D, 0x7E, 0x93, 0xA1, 0x55}};
constexpr EFI_GUID kRamDiskFile = {
    0x7BF444F5, 0xCB15, 0x4DEF, {0x99, 0xDF, 0xE7, 0x25, 0xD9, 0xA8, 0xE3, 0x80}};

TEST(RamDiskOptionsTest, TheLoadOptionsGiveTheSizeInMebibytes) {
  const struct {
    std::u16string Options; // passed with their terminator
    EFI_STATUS Status;
    UINT64 Mib;
  } Cases[] = {
      {u" 100", EFI_SUCCESS, 100},         {u"100", EFI_SUCCESS, 100},
      {u"  64  ", EFI_SUCCESS, 64},        {u"4", EFI_SUCCESS, 4},
      {u"1024", EFI_SUCCESS, 1024},        {u"3", EFI_INVALID_PARAMETER, 0},
      {u"1025", EFI_INVALID_PARAMETER, 0}, {u"99999999999999999999", EFI_INVALID_PARAMETER, 0},
      {u" ", EFI_INVALID_PARAMETER, 0},    {u"10x", EFI_INVALID_PARAMETER, 0},
      {u"1 0", EFI_INVALID_PARAMETER, 0},  {u"-5", EFI_INVALID_PARAMETER, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(host::Utf8(C.Options));
    UINT64 Bytes = 0;
    EXPECT_STATUS(C.Status,
                  RamDiskSizeFromOptions(C.Options.c_str(), UINT32((C.Options.size() + 1) * 2), &Bytes));
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(C.Mib * MiB, Bytes);
    }
  }
  UINT64 Bytes = 0;
  ASSERT_STATUS(EFI_SUCCESS, RamDiskSizeFromOptions(nullptr, 0, &Bytes));
  EXPECT_EQ(RAM_DISK_DEFAULT_MIB * MiB, Bytes);
  // Nothing is read past the options' size: "12" of "123" without a terminator.
  ASSERT_STATUS(EFI_SUCCESS, RamDiskSizeFromOptions(u"123", 4, &Bytes));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RamDiskSizeFromOptions(u"123", 2, &Bytes)) << "1 MiB is too small";
}

// --- The FAT16 layout of the EFI build -----------------------------------------------------------

TEST(FatFormatTest, EverySizeGetsAClusterCountInFat16sRange) {
  for (UINT64 Mib : {4ull, 5ull, 32ull, 33ull, 100ull, 512ull, 1000ull, 1024ull}) {
    SCOPED_TRACE(Mib);
    FAT_LAYOUT Layout{};
    ASSERT_STATUS(EFI_SUCCESS, FatLayoutFor(Mib * MiB, &Layout));
    EXPECT_GE(Layout.Clusters, 4085u);
    EXPECT_LE(Layout.Clusters, 65524u);
    // The FATs hold an entry for every cluster and the two reserved ones.
    EXPECT_GE(UINT64(Layout.FatSectors) * 256, UINT64(Layout.Clusters) + 2);
    EXPECT_LE(UINT64(Layout.FirstDataSector) + UINT64(Layout.Clusters) * Layout.SectorsPerCluster,
              Layout.TotalSectors);
  }
  FAT_LAYOUT Layout{};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, FatLayoutFor(4 * MiB - 512, &Layout));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, FatLayoutFor(1024 * MiB + 512, &Layout));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, FatLayoutFor(8 * MiB + 100, &Layout));
}

int Mtools(const std::string &Arguments) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + Arguments + " >/dev/null 2>&1").c_str());
}

TEST(FatFormatTest, MtoolsReadsAndWritesTheVolume) {
  namespace fs = std::filesystem;
  for (UINT64 Mib : {4ull, 100ull}) {
    SCOPED_TRACE(Mib);
    std::vector<uint8_t> Disk(Mib * MiB, 0xAF);
    ASSERT_STATUS(EFI_SUCCESS, FormatFatVolume(Disk.data(), Disk.size(), 0x12345678, "QUILLET"));
    EXPECT_EQ(0x55, Disk[510]);
    EXPECT_EQ(0xAA, Disk[511]);
    EXPECT_EQ(0, std::memcmp(Disk.data() + 54, "FAT16   ", 8));

    const fs::path Dir =
        fs::temp_directory_path() / ("fat-" + std::to_string(::getpid()) + "-" + std::to_string(Mib));
    fs::create_directories(Dir);
    const std::string Image = (Dir / "disk.img").string();
    {
      std::ofstream Out(Image, std::ios::binary);
      Out.write(reinterpret_cast<const char *>(Disk.data()), std::streamsize(Disk.size()));
    }
    const std::string Source = (Dir / "in.txt").string();
    std::ofstream(Source) << std::string(5000, 'q');
    EXPECT_EQ(0, Mtools("minfo -i " + Image + " ::"));
    EXPECT_EQ(0, Mtools("mmd -i " + Image + " ::/Logs"));
    EXPECT_EQ(0, Mtools("mcopy -i " + Image + " " + Source + " ::/Logs/factory.csv"));
    EXPECT_EQ(0, Mtools("mcopy -i " + Image + " ::/Logs/factory.csv " + (Dir / "out.txt").string()));
    std::ifstream In(Dir / "out.txt");
    EXPECT_EQ(std::string(5000, 'q'), std::string(std::istreambuf_iterator<char>(In), {}));
    // The label and the type as mtools reads them.
    const std::string Info = (Dir / "info.txt").string();
    std::system(("MTOOLS_SKIP_CHECK=1 minfo -i " + Image + " :: >" + Info + " 2>&1").c_str());
    std::ifstream InfoIn(Info);
    const std::string Text((std::istreambuf_iterator<char>(InfoIn)), {});
    EXPECT_NE(std::string::npos, Text.find("FAT16")) << Text;
    EXPECT_NE(std::string::npos, Text.find("QUILLET")) << Text;
    fs::remove_all(Dir);
  }
}

// --- The host image on the emulated machine ------------------------------------------------------

class RamDiskImageTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    Volume = Machine().InstallProtocol(gEfiDevicePathProtocolGuid, VolumePath.Vendor(kVolumeGuid).Get());
    host::ImageSpec Spec;
    Spec.Name = "RamDiskImageDxe";
    Spec.Entry = RamDiskImageDxeEntry;
    Spec.DevicePath = host::DevicePath(VolumePath.Get())
                          .Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &kRamDiskFile, sizeof kRamDiskFile)
                          .Bytes();
    Machine().Images().Register(Spec);
  }

  // Loads and starts the image as a run does, with Options (and their
  // terminator) as load options.
  EFI_STATUS Start(const std::u16string &Options, EFI_HANDLE *Image) {
    EFI_DEVICE_PATH_PROTOCOL *Path = FirmwareFileDevicePath(Volume, &kRamDiskFile);
    EFI_STATUS Status = BS->LoadImage(TRUE, ImageHandle, Path, nullptr, 0, Image);
    FreePool(Path);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    auto *Loaded = Machine().Images().LoadedImage(*Image);
    Loaded->LoadOptions = const_cast<char16_t *>(Options.c_str());
    Loaded->LoadOptionsSize = UINT32((Options.size() + 1) * 2);
    Status = BS->StartImage(*Image, nullptr, nullptr);
    return Status;
  }

  host::DevicePath VolumePath;
  EFI_HANDLE Volume = nullptr;
};

TEST_F(RamDiskImageTest, ConnectingTheImageHandleGivesAWritableFileSystemThatUnloadingRemoves) {
  const std::u16string Options = u" 100";
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Start(Options, &Image));
  ramdisk::MemoryVolume *Disk = ramdisk::RamDiskVolumeOf(Image);
  ASSERT_NE(nullptr, Disk);
  EXPECT_EQ(100 * MiB, Disk->Capacity());
  EXPECT_TRUE(Machine().Protocols().Has(Image, gEfiDevicePathProtocolGuid));
  EXPECT_FALSE(Machine().Protocols().Has(Image, gEfiSimpleFileSystemProtocolGuid))
      << "not before the connection";

  ASSERT_STATUS(EFI_SUCCESS, BS->ConnectController(Image, nullptr, nullptr, FALSE));
  VOID *Interface = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->HandleProtocol(Image, &gEfiSimpleFileSystemProtocolGuid, &Interface));
  auto *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, FileSystem->OpenVolume(FileSystem, &Root));
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Root->Open(Root, &File, u"SysDiags.log",
                                        EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0));
  UINTN Size = 5;
  EXPECT_STATUS(EFI_SUCCESS, File->Write(File, &Size, "hello"));
  File->Close(File);
  Root->Close(Root);
  EXPECT_EQ(std::vector<std::u16string>{u"\\SysDiags.log"}, Disk->Paths());
  // A second connection finds the file system there already.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->ConnectController(Image, nullptr, nullptr, FALSE));

  ASSERT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image));
  const std::vector<EFI_HANDLE> Loaded = Machine().Images().LoadedImages();
  EXPECT_EQ(Loaded.end(), std::find(Loaded.begin(), Loaded.end(), Image)) << "the image is gone";
  EXPECT_EQ(nullptr, ramdisk::RamDiskVolumeOf(Image));
  ASSERT_EQ(1u, ramdisk::RemovedRamDisks().size());
  const ramdisk::RamDiskRemoved &Removed = ramdisk::RemovedRamDisks()[0];
  EXPECT_EQ(Image, Removed.ImageHandle);
  EXPECT_EQ((std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), Removed.Files.at(u"\\SysDiags.log"));
  EXPECT_EQ(0u, Removed.OpenHandles);
  EXPECT_TRUE(Machine().Protocols().HandlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  EXPECT_TRUE(Machine().Protocols().HandlesWith(ramdisk::gRamDiskHostMediumGuid).empty());
}

TEST_F(RamDiskImageTest, OptionsThatAreNoSizeEndTheEntryAndTheImageGoesAway) {
  EFI_HANDLE Image = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Start(u" lots", &Image));
  EXPECT_EQ(nullptr, ramdisk::RamDiskVolumeOf(Image));
  EXPECT_TRUE(Machine().Protocols().HandlesWith(ramdisk::gRamDiskHostMediumGuid).empty());
  EXPECT_EQ(std::vector<EFI_HANDLE>{Volume}, Machine().Protocols().HandlesWith(gEfiDevicePathProtocolGuid));
}

} // namespace
