// The run pipeline on the emulated platform: from the stored settings to the
// uploaded logs, through the engine's download, the RAM disk image started
// from the driver's own volume, the package unpacked onto it and the
// application the launcher verified; every failure after the RAM disk exists
// still unloads it, and what the run holds is released in its order.
#include "MachineTest.h"

#include "MemoryVolume.h"
#include "ProgressLog.h"
#include "RamDiskHost.h"
#include "RunWorld.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/pipeline/RunPipeline.h"
#include "run/upload/LogUpload.h"

#include <Protocol/TarArchive.h>

#include <Guid/RemoteDiagPcds.h>
#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DiagLauncher.h>
#include <Protocol/LoadedImage.h>

#include <RemoteDiagBuildSettings.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

using namespace RemoteDiag;
using testsupport::FixtureApp;
using testsupport::PcdLog;
using testsupport::RunWorld;

namespace {

constexpr char kUpload[] = "https://logs.example.invalid/upload";

class RunPipelineTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    World.emplace(Machine());
    World->PutSettings(RunWorld::Settings(u"https://logs.example.invalid/upload"));
    World->ServePackage(RunWorld::DefaultUrl());
    FixtureApp::Logs = {{u"SystemDiags.log", "diagnostics passed\n"}};
  }

  EFI_STATUS RunOnce(BOOLEAN Upload = TRUE) {
    return RemoteDiag::Run(&gRemoteDiagProtocol, Upload, testsupport::ProgressLog::Record,
                           testsupport::ProgressLog::Record, testsupport::ProgressLog::Record);
  }
  std::optional<RunWorld> World;
};

// --- Whole runs ----------------------------------------------------------------------------------

TEST_F(RunPipelineTest, AnInteractiveRunDownloadsUnpacksLaunchesAndUploads) {
  testsupport::ProgressLog::Calls.clear();
  ASSERT_STATUS(EFI_SUCCESS, RunOnce());

  transfer::NetworkTransferHost &Engine = World->Engine;
  ASSERT_EQ(1u, Engine.Downloads.size());
  EXPECT_EQ(RunWorld::DefaultUrl(), Engine.Downloads[0].Url);
  EXPECT_EQ(std::optional<UINT64>(DOWNLOAD_LIMIT), Engine.Number(NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT));
  EXPECT_EQ(std::optional<UINT64>(40), Engine.Number(NETWORK_TRANSFER_OPTION_RUN_SETTING));
  EXPECT_EQ(std::optional<UINT64>(1), Engine.Number(NETWORK_TRANSFER_OPTION_SETTING_11));
  EXPECT_EQ(std::optional<UINT64>(30), Engine.Number(NETWORK_TRANSFER_OPTION_SETTING_12));

  // The application ran from the unpacked package, without load options.
  EXPECT_EQ(1u, FixtureApp::Runs);
  EXPECT_FALSE(FixtureApp::LoadOptions.has_value());
  EXPECT_EQ((std::vector<std::u16string>{u"\\SysDiags.efi", u"\\config\\", u"\\config\\empty.cfg",
                                         u"\\config\\tests.cfg"}),
            FixtureApp::FilesSeen);

  ASSERT_EQ(1u, Engine.Uploads.size());
  EXPECT_EQ(kUpload, Engine.Uploads[0].Url);
  EXPECT_EQ(testsupport::BytesOf("diagnostics passed\n"), Engine.Uploads[0].Data);
  // UploadActivePcd held while the logs went.
  EXPECT_EQ((std::vector<std::pair<UINTN, BOOLEAN>>{{UPLOAD_ACTIVE_PCD_TOKEN, TRUE},
                                                    {UPLOAD_ACTIVE_PCD_TOKEN, FALSE}}),
            PcdLog::Sets);

  // The RAM disk of 100 MiB went with the run, the package and the log on it.
  ASSERT_EQ(1u, ramdisk::RemovedRamDisks().size());
  const ramdisk::RamDiskRemoved &Disk = ramdisk::RemovedRamDisks()[0];
  EXPECT_EQ(100ull * 1024 * 1024, Disk.Capacity);
  EXPECT_EQ(1u, Disk.Files.count(u"\\SystemDiags.log"));
  EXPECT_EQ(0u, Disk.OpenHandles);
  EXPECT_TRUE(Machine().Protocols().HandlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  EXPECT_FALSE(testsupport::ProgressLog::Calls.empty())
      << "the download, extraction and upload report progress";
}

TEST_F(RunPipelineTest, AnUnattendedRunGivesTheApplicationItsFactoryOptionsAndSendsItsLogList) {
  gModule.UnattendedRun = TRUE;
  FixtureApp::Logs = {{u"Logs\\factory.csv", "a,b\n"}, {u"SystemCheck.log", "ok"}};
  ASSERT_STATUS(EFI_SUCCESS, RunOnce());
  EXPECT_EQ(std::optional<std::u16string>(std::u16string(u" /factory\0", 10)), FixtureApp::LoadOptions);
  EXPECT_EQ(20u, FixtureApp::LoadOptionsSize);
  ASSERT_EQ(2u, World->Engine.Uploads.size());
  EXPECT_EQ(0u, World->Engine.Uploads[0].Name.find("UNKNOWNSERIAL_factory.csv_"));
}

TEST_F(RunPipelineTest, WhatDecidesWhetherTheLogsAreSent) {
  const struct {
    const char *What;
    std::u16string UploadUrl;
    BOOLEAN Upload;
    size_t Uploads;
  } Cases[] = {
      {"a URL and Upload", u"https://logs.example.invalid/upload", TRUE, 1},
      {"Upload FALSE: nothing sent though a URL is there", u"https://logs.example.invalid/upload", FALSE, 0},
      {"interactive without a URL: nothing sent", u"", TRUE, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    World->Engine.Uploads.clear();
    PcdLog::Sets.clear();
    World->PutSettings(RunWorld::Settings(C.UploadUrl));
    ASSERT_STATUS(EFI_SUCCESS, RunOnce(C.Upload));
    EXPECT_EQ(C.Uploads, World->Engine.Uploads.size());
    EXPECT_EQ(C.Uploads == 0, PcdLog::Sets.empty());
  }
  EXPECT_EQ(3u, FixtureApp::Runs) << "the application runs every time";
}

TEST_F(RunPipelineTest, TheApplicationsPathComesFromTheDownloadUrl) {
  const struct {
    std::u16string Url;
    std::string Served; // the name the application has in the package
  } Cases[] = {
      {u"http://mirror.example.invalid/diags/x.tar", "x.efi"},
      {u"http://mirror.example.invalid/quillet", "quillet"},
      {u"http://mirror.example.invalid/a.tar.gz", "a.efi"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(host::Utf8(C.Url));
    World->PutSettings(RunWorld::Settings(u"", u"", u"", DOWNLOAD_SOURCE_CUSTOM, C.Url));
    World->ServePackage(host::Utf8(C.Url), RunWorld::Package(C.Served));
    const unsigned Before = FixtureApp::Runs;
    ASSERT_STATUS(EFI_SUCCESS, RunOnce());
    EXPECT_EQ(Before + 1, FixtureApp::Runs);
  }
}

// --- Failures ------------------------------------------------------------------------------------

TEST_F(RunPipelineTest, FailuresBeforeTheRamDiskLeaveNone) {
  const struct {
    const char *What;
    RemoteDiag::REMOTE_DIAG_SETTINGS Settings;
    std::function<void(RunWorld &)> Arrange;
    EFI_STATUS Status;
    size_t Downloads;
  } Cases[] = {
      {"a custom download URL that is empty", RunWorld::Settings(u"", u"", u"", DOWNLOAD_SOURCE_CUSTOM),
       [](RunWorld &) {}, REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL, 0},
      {"a custom download URL beyond ASCII",
       RunWorld::Settings(u"", u"", u"", DOWNLOAD_SOURCE_CUSTOM, u"http://\u0127ost/x.tar"),
       [](RunWorld &) {}, REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL, 0},
      {"a mail upload URL", RunWorld::Settings(u"smtp://mail.example.invalid"), [](RunWorld &) {},
       UPLOAD_STATUS_MAIL_URL, 0},
      {"the engine finds the URL not valid", RunWorld::Settings(u""),
       [](RunWorld &W) {
         W.Engine.FailDownloads(RunWorld::DefaultUrl(), NETWORK_TRANSFER_STATUS_INVALID_URL);
       },
       REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL, 1},
      {"the server cannot be reached", RunWorld::Settings(u""),
       [](RunWorld &W) { W.Engine.FailDownloads("", transfer::TRANSFER_STATUS_UNREACHABLE); },
       transfer::TRANSFER_STATUS_UNREACHABLE, 1},
      {"the download limit cannot be set", RunWorld::Settings(u""),
       [](RunWorld &W) { W.Engine.FailSetOption(NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, EFI_DEVICE_ERROR); },
       EFI_DEVICE_ERROR, 0},
      {"a default that cannot be read", RunWorld::Settings(u""),
       [](RunWorld &W) { W.Engine.FailGetOption(NETWORK_TRANSFER_OPTION_SETTING_12, EFI_DEVICE_ERROR); },
       EFI_DEVICE_ERROR, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    World->Engine.Downloads.clear();
    World->Engine.DownloadFailures.clear();
    World->Engine.SetFailures.clear();
    World->Engine.GetFailures.clear();
    World->PutSettings(C.Settings);
    C.Arrange(*World);
    EXPECT_STATUS(C.Status, RunOnce());
    EXPECT_EQ(C.Downloads, World->Engine.Downloads.size());
    EXPECT_EQ(0u, Machine().Images().StartCount(World->RamDiskSpec));
  }
}

TEST_F(RunPipelineTest, SettingsThatCannotBeReadEndTheRunAtOnce) {
  Machine().Variables().Erase(SETTINGS_VARIABLE_NAME, gSetupVariableGuid);
  EXPECT_STATUS(EFI_NOT_FOUND, RunOnce());
  Machine().Variables().Put(SETTINGS_VARIABLE_NAME, gSetupVariableGuid, SETTINGS_VARIABLE_ATTRIBUTES,
                            std::vector<uint8_t>(100, 0));
  EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, RunOnce());
  EXPECT_TRUE(World->Engine.Downloads.empty());
}

TEST_F(RunPipelineTest, EveryFailureAfterTheRamDiskExistsStillUnloadsIt) {
  const struct {
    const char *What;
    std::function<void(RunWorld &)> Arrange;
    EFI_STATUS Status;
  } Cases[] = {
      {"the package is no archive",
       [](RunWorld &W) { W.ServePackage(RunWorld::DefaultUrl(), std::vector<uint8_t>(4096, 'x')); },
       TAR_ARCHIVE_STATUS_NOT_TAR},
      {"the package names a file outside the disk",
       [](RunWorld &W) {
         testsupport::GnuTarTree Tree;
         Tree.File("x", "x");
         W.ServePackage(RunWorld::DefaultUrl(),
                        Tree.Archive("pax", {"x"}, {"--absolute-names", "--transform=s|^x$|../x|"}));
       },
       EFI_INVALID_PARAMETER},
      {"the package has no application",
       [](RunWorld &W) { W.ServePackage(RunWorld::DefaultUrl(), RunWorld::Package("other.efi")); },
       EFI_NOT_FOUND},
      {"the application is not on the allow-list",
       [](RunWorld &W) {
         testsupport::GnuTarTree Tree;
         std::vector<uint8_t> Other = testsupport::FixtureApplication();
         Other[0x1F0] ^= 1;
         Tree.File("SysDiags.efi", std::string(Other.begin(), Other.end()));
         W.ServePackage(RunWorld::DefaultUrl(), Tree.Archive("gnu", {"SysDiags.efi"}));
       },
       DIAG_LAUNCHER_STATUS_BAD_SIGNATURE},
      {"the application fails", [](RunWorld &) { FixtureApp::ExitStatus = EFI_DEVICE_ERROR; },
       EFI_DEVICE_ERROR},
      {"no log was written", [](RunWorld &) { FixtureApp::Logs.clear(); }, REMOTE_DIAG_STATUS_NO_LOGS},
      {"the engine finds the upload URL not valid",
       [](RunWorld &W) { W.Engine.FailUpload(NETWORK_TRANSFER_STATUS_INVALID_URL); },
       REMOTE_DIAG_STATUS_BAD_UPLOAD_URL},
      {"the upload fails", [](RunWorld &W) { W.Engine.FailUpload(transfer::TRANSFER_STATUS_UNREACHABLE); },
       transfer::TRANSFER_STATUS_UNREACHABLE},
  };
  size_t Removed = 0;
  const size_t LoadedBefore = Machine().Images().LoadedImages().size();
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    World->ServePackage(RunWorld::DefaultUrl());
    FixtureApp::Logs = {{u"SystemDiags.log", "log"}};
    FixtureApp::ExitStatus = EFI_SUCCESS;
    World->Engine.UploadFailures.clear();
    C.Arrange(*World);
    EXPECT_STATUS(C.Status, RunOnce());
    EXPECT_EQ(++Removed, ramdisk::RemovedRamDisks().size()) << "the RAM disk went with the run";
    EXPECT_EQ(LoadedBefore, Machine().Images().LoadedImages().size()) << "the RAM disk image was unloaded";
    EXPECT_TRUE(Machine().Protocols().HandlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  }
}

// An image that starts, makes no disk, and can be unloaded.
EFI_STATUS EFIAPI UnloadNothing(EFI_HANDLE) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI NoDiskEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Interface = nullptr;
  SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->Unload = UnloadNothing;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FailingEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(RunPipelineTest, ARamDiskImageThatLoadsButGivesNoFileSystemIsUnloadedToo) {
  const struct {
    const char *What;
    EFI_IMAGE_ENTRY_POINT Entry;
    EFI_STATUS Load;
    EFI_STATUS Status;
  } Cases[] = {
      {"no disk: nothing to connect", NoDiskEntry, EFI_SUCCESS, EFI_NOT_FOUND},
      {"the entry fails", FailingEntry, EFI_SUCCESS, EFI_OUT_OF_RESOURCES},
      {"a security violation loads the image all the same", NoDiskEntry, EFI_SECURITY_VIOLATION,
       EFI_SECURITY_VIOLATION},
      {"the image cannot be loaded", NoDiskEntry, EFI_LOAD_ERROR, EFI_LOAD_ERROR},
  };
  const size_t LoadedBefore = Machine().Images().LoadedImages().size();
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Machine().Images().Spec(World->RamDiskSpec).Entry = C.Entry;
    Machine().Images().Spec(World->RamDiskSpec).LoadStatus = C.Load;
    EXPECT_STATUS(C.Status, RunOnce());
    EXPECT_EQ(LoadedBefore, Machine().Images().LoadedImages().size()) << "no image of the RAM disk is left";
    EXPECT_EQ(0u, FixtureApp::Runs);
  }
}

// --- The steps -----------------------------------------------------------------------------------

TEST_F(RunPipelineTest, WhatTheRunHoldsIsReleasedInItsOrderTheRamDiskLast) {
  World->PutSettings(RunWorld::Settings(u"https://logs.example.invalid/upload"));
  Machine().Memory().ForgetFreedBuffers();
  ASSERT_STATUS(EFI_SUCCESS, RunOnce());
  const std::vector<host::FreedBuffer> &Freed = Machine().Memory().FreedBuffers();
  auto Last = [&](const std::function<bool(const host::FreedBuffer &)> &Is) {
    for (size_t Index = Freed.size(); Index-- > 0;) {
      if (Is(Freed[Index])) {
        return Index;
      }
    }
    ADD_FAILURE() << "a buffer of the run was not freed";
    return size_t(0);
  };
  auto Holds = [](const host::FreedBuffer &B, const std::string &Text) {
    return std::search(B.Content.begin(), B.Content.end(), Text.begin(), Text.end()) != B.Content.end();
  };
  const size_t Settings =
      Last([](const host::FreedBuffer &B) { return B.Was.Size == sizeof(REMOTE_DIAG_SETTINGS); });
  const size_t UploadUrl = Last([](const host::FreedBuffer &B) { return B.Was.Size == sizeof kUpload; });
  const size_t DownloadUrl = Last([&](const host::FreedBuffer &B) {
    return B.Was.Size == RunWorld::DefaultUrl().size() + 1 && Holds(B, RunWorld::DefaultUrl());
  });
  const std::u16string App = u"\\SysDiags.efi";
  const size_t Application =
      Last([&](const host::FreedBuffer &B) { return B.Was.Size == (App.size() + 1) * 2; });
  const size_t Package =
      Last([&](const host::FreedBuffer &B) { return B.Was.Size == RunWorld::Package().size(); });
  EXPECT_LT(Settings, UploadUrl);
  EXPECT_LT(UploadUrl, DownloadUrl);
  EXPECT_LT(DownloadUrl, Application);
  EXPECT_LT(Application, Package);
  ASSERT_EQ(1u, ramdisk::RemovedRamDisks().size());
  EXPECT_LT(Package, ramdisk::RemovedRamDisks()[0].FreedBefore) << "the RAM disk goes after the package";
  // The settings' copy held the password: it was zeroed first.
  EXPECT_TRUE(std::all_of(Freed[Settings].Content.begin(), Freed[Settings].Content.end(),
                          [](uint8_t B) { return B == 0; }));
}

TEST_F(RunPipelineTest, ThePasswordLeavesNoTraceInAWholeRun) {
  World->PutSettings(RunWorld::Settings(u"ftp://files.example.invalid/in", u"operator", u"s3cr3t-PW!"));
  ASSERT_STATUS(EFI_SUCCESS, RunOnce());
  ASSERT_EQ(1u, World->Engine.Uploads.size());
  EXPECT_EQ(0u, World->Engine.Uploads[0].Url.find("ftp://operator:s3cr3t-PW%21@files.example.invalid/in/"));
  EXPECT_EQ("", FreedSecretForm(u"s3cr3t-PW!"));
  EXPECT_EQ("", FreedSecretForm(u"s3cr3t-PW%21"));
  EXPECT_EQ(std::string::npos, host::Utf8(Machine().ConOut().Text16()).find("s3cr3t"));
}

TEST_F(RunPipelineTest, DownloadUrlsAndApplicationPaths) {
  const struct {
    RemoteDiag::REMOTE_DIAG_SETTINGS Settings;
    EFI_STATUS Status;
    std::string Url;
  } Urls[] = {
      {RunWorld::Settings(u""), EFI_SUCCESS, RunWorld::DefaultUrl()},
      {RunWorld::Settings(u"", u"", u"", DOWNLOAD_SOURCE_CUSTOM, u"http://m.invalid/p.tar"), EFI_SUCCESS,
       "http://m.invalid/p.tar"},
      {RunWorld::Settings(u"", u"", u"", 7, u"http://m.invalid/q.tar"), EFI_SUCCESS,
       "http://m.invalid/q.tar"},
      {RunWorld::Settings(u"", u"", u"", DOWNLOAD_SOURCE_CUSTOM), REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL,
       "(none)"},
  };
  for (const auto &C : Urls) {
    CHAR8 *Url = nullptr;
    EXPECT_STATUS(C.Status, GetDownloadUrl(&C.Settings, &Url));
    EXPECT_EQ(C.Url, Url == nullptr ? std::string("(none)") : std::string(Url));
    FreePool(Url);
  }
  EXPECT_EQ(0u, std::string(RunWorld::DefaultUrl()).find("http")) << "the build's default";
  EXPECT_NE(std::string::npos, std::string(RunWorld::DefaultUrl()).find(".invalid/"))
      << "no real server is named";

  const struct {
    const char *Url;
    std::u16string Path;
  } Paths[] = {
      {"http://h/pub/pcbios/diags/SysDiags.tar", u"\\SysDiags.efi"},
      {"http://h/x.tar", u"\\x.efi"},
      {"http://h/quillet", u"\\quillet"},
      {"http://h/a.tar.gz", u"\\a.efi"},
      {"http://h/dir/", u"\\"},
      {"noslash.tar", u"\\noslash.efi"},
      {"http://h/.tar", u"\\.efi"},
  };
  for (const auto &C : Paths) {
    SCOPED_TRACE(C.Url);
    CHAR16 *Path = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, GetApplicationPath(&Path, C.Url));
    EXPECT_EQ(C.Path, host::testing::TakePoolText(Path));
  }
}

TEST_F(RunPipelineTest, TransferDefaultsFillOnlyWhatTheEngineLacks) {
  World->Engine.SetNumber(NETWORK_TRANSFER_OPTION_SETTING_11, 4);
  ASSERT_STATUS(EFI_SUCCESS, ConfigureTransferDefaults());
  EXPECT_EQ(std::optional<UINT64>(4), World->Engine.Number(NETWORK_TRANSFER_OPTION_SETTING_11)) << "kept";
  EXPECT_EQ(std::optional<UINT64>(30), World->Engine.Number(NETWORK_TRANSFER_OPTION_SETTING_12));
  EXPECT_EQ(std::optional<UINT64>(40), World->Engine.Number(NETWORK_TRANSFER_OPTION_RUN_SETTING));
  World->Engine.FailSetOption(NETWORK_TRANSFER_OPTION_RUN_SETTING, EFI_WRITE_PROTECTED);
  EXPECT_STATUS(EFI_WRITE_PROTECTED, ConfigureTransferDefaults());
  World->Engine.Unset(NETWORK_TRANSFER_OPTION_SETTING_11);
  World->Engine.FailSetOption(NETWORK_TRANSFER_OPTION_SETTING_11, EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_DEVICE_ERROR, ConfigureTransferDefaults());
}

TEST_F(RunPipelineTest, TheRamDiskImageStartsWithItsOptionsWhichItDoesNotKeep) {
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, StartRamDiskImage(sizeof RAM_DISK_LOAD_OPTIONS, &Image));
  ASSERT_NE(nullptr, Image);
  ramdisk::MemoryVolume *Disk = ramdisk::RamDiskVolumeOf(Image);
  ASSERT_NE(nullptr, Disk);
  EXPECT_EQ(100ull * 1024 * 1024, Disk->Capacity()) << "\" 100\" reached the image";
  EXPECT_EQ(nullptr, Machine().Images().LoadedImage(Image)->LoadOptions) << "the freed copy is taken back";
  EXPECT_STATUS(EFI_INVALID_PARAMETER, StartRamDiskImage(sizeof RAM_DISK_LOAD_OPTIONS, &Image))
      << "a handle held";
  EXPECT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image));
  Image = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, StartRamDiskImage(sizeof RAM_DISK_LOAD_OPTIONS + 2, &Image));
  // Without options the image takes its default size.
  ASSERT_STATUS(EFI_SUCCESS, StartRamDiskImage(0, &Image));
  EXPECT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image));
}

} // namespace
