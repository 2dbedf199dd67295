// The launcher and the dynamic PCDs of a run: the launcher starts from a
// file system only a PE32+ EFI application whose SHA-256 digest its
// allow-list holds, loaded from the very bytes it checked, with the
// caller's load options; the PCDs keep the run's two booleans behind both
// PCD protocols and tell their callbacks.
#include "MachineTest.h"

#include "DiagLauncherDxe.h"
#include "DynamicPcdDxe.h"
#include "MemoryVolume.h"
#include "RunWorld.h"

#include <host/DevicePaths.h>

#include <Guid/RemoteDiagPcds.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DiagLauncher.h>
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureApp;


class RunCompanionsTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    FixtureApp::Reset();
    ASSERT_STATUS(EFI_SUCCESS, DiagLauncherDxeEntry(Machine().NewImageHandle("DiagLauncherDxe"), ST));
    VOID *Interface = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gDiagLauncherProtocolGuid, nullptr, &Interface));
    Launcher = static_cast<DIAG_LAUNCHER_PROTOCOL *>(Interface);
    Disk = Machine().InstallProtocol(gEfiSimpleFileSystemProtocolGuid, Volume.FileSystem());
    BS->InstallProtocolInterface(&Disk, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                 DiskPath.Vendor(EFI_GUID{0x5B7A, 1, 2, {3}}).Get());
    host::ImageSpec App;
    App.Name = "SysDiags";
    App.Entry = FixtureApp::Entry;
    App.Source = testsupport::FixtureApplication();
    App.Application = true;
    Machine().Images().Register(App);
  }

  std::vector<uint8_t> Application() const { return testsupport::FixtureApplication(); }
  void Put(const std::u16string &Path, const std::vector<uint8_t> &Bytes) { Volume.AddFile(Path, Bytes); }

  ramdisk::MemoryVolume Volume;
  host::DevicePath DiskPath;
  EFI_HANDLE Disk = nullptr;
  DIAG_LAUNCHER_PROTOCOL *Launcher = nullptr;
};

TEST_F(RunCompanionsTest, TheLauncherStartsTheAllowedApplicationWithTheCallersOptions) {
  Put(u"SysDiags.efi", Application());
  const size_t Loaded = Machine().Images().LoadedImages().size();
  const CHAR16 Options[] = u" /factory";
  ASSERT_STATUS(EFI_SUCCESS, Launcher->LaunchImage(Disk, u"\\SysDiags.efi", Options, sizeof Options));
  EXPECT_EQ(1u, FixtureApp::Runs);
  EXPECT_EQ(std::optional<std::u16string>(std::u16string(u" /factory\0", 10)), FixtureApp::LoadOptions);
  EXPECT_EQ(std::vector<std::u16string>{u"\\SysDiags.efi"}, FixtureApp::FilesSeen)
      << "it ran from that device";
  EXPECT_EQ(Loaded, Machine().Images().LoadedImages().size())
      << "the application is unloaded when it returns";

  FixtureApp::ExitStatus = EFI_DEVICE_ERROR;
  EXPECT_STATUS(EFI_DEVICE_ERROR, Launcher->LaunchImage(Disk, u"\\SysDiags.efi", nullptr, 0));
  EXPECT_FALSE(FixtureApp::LoadOptions.has_value());
  const std::vector<uint8_t> Bytes = Application();
  EXPECT_STATUS(EFI_SUCCESS, Launcher->CheckImage(Bytes.data(), Bytes.size()));
}

TEST_F(RunCompanionsTest, TheLauncherRefusesEverythingElse) {
  const std::vector<uint8_t> Original = Application();
  auto Changed = [&](size_t Offset, uint8_t Value) {
    std::vector<uint8_t> Bytes = Application();
    Bytes[Offset] = Value;
    return Bytes;
  };
  const struct {
    const char *What;
    std::vector<uint8_t> File;
    EFI_STATUS Status;
  } Cases[] = {
      {"one byte of its text changed", Changed(0x1A0, 'q'), DIAG_LAUNCHER_STATUS_BAD_SIGNATURE},
      {"a boot-service driver", Changed(0x58 + 0x44, 11), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"a 32-bit image", Changed(0x59, 0x01), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"another machine", Changed(0x44, 0x4C), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"no PE signature", Changed(0x41, 'X'), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"a PE header beyond the file", Changed(0x3D, 0x7F), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"a text file", std::vector<uint8_t>(600, 'T'), DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"an empty file", {}, DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION},
      {"its headers alone", std::vector<uint8_t>(Original.begin(), Original.begin() + 0x9E),
       DIAG_LAUNCHER_STATUS_BAD_SIGNATURE},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Put(u"App.efi", C.File);
    EXPECT_STATUS(C.Status, Launcher->LaunchImage(Disk, u"\\App.efi", nullptr, 0));
    EXPECT_STATUS(C.Status, DiagLauncherCheckImage(C.File.data(), C.File.size()));
  }
  EXPECT_EQ(0u, FixtureApp::Runs);
  EXPECT_STATUS(EFI_NOT_FOUND, Launcher->LaunchImage(Disk, u"\\Missing.efi", nullptr, 0));
  EXPECT_STATUS(EFI_UNSUPPORTED, Launcher->LaunchImage(ImageHandle, u"\\SysDiags.efi", nullptr, 0))
      << "a handle without a file system";
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Launcher->LaunchImage(Disk, u"\\App.efi", nullptr, 4));
  EXPECT_EQ(0u, Volume.OpenHandles());
}

TEST_F(RunCompanionsTest, AnImageTheFirmwareRefusesIsUnloaded) {
  Put(u"SysDiags.efi", Application());
  Machine().Images().Spec(0).LoadStatus = EFI_SECURITY_VIOLATION;
  const size_t Before = Machine().Images().LoadedImages().size();
  EXPECT_STATUS(EFI_SECURITY_VIOLATION, Launcher->LaunchImage(Disk, u"\\SysDiags.efi", nullptr, 0));
  EXPECT_EQ(Before, Machine().Images().LoadedImages().size());
  EXPECT_EQ(0u, FixtureApp::Runs);
}

TEST_F(RunCompanionsTest, EachAllocationThatFailsEndsTheLaunchCleanly) {
  Put(u"SysDiags.efi", Application());
  const uint64_t Before = Machine().Memory().RequestCount();
  ASSERT_STATUS(EFI_SUCCESS, Launcher->LaunchImage(Disk, u"\\SysDiags.efi", nullptr, 0));
  const uint64_t Requests = Machine().Memory().RequestCount() - Before;
  for (uint64_t Failing = 1; Failing <= Requests; ++Failing) {
    SCOPED_TRACE(Failing);
    Machine().Memory().FailNthAllocation(Failing);
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Launcher->LaunchImage(Disk, u"\\SysDiags.efi", nullptr, 0));
    Machine().Memory().ClearAllocationFailures();
    EXPECT_EQ(0u, Volume.OpenHandles());
  }
}

// --- The dynamic PCDs ----------------------------------------------------------------------------

struct SetLog {
  static inline std::vector<std::pair<UINTN, BOOLEAN>> Sets;
  static void EFIAPI Record(const EFI_GUID *, UINTN Token, VOID *Data, UINTN Size) {
    EXPECT_EQ(sizeof(BOOLEAN), Size);
    Sets.emplace_back(Token, *static_cast<BOOLEAN *>(Data));
  }
};

TEST_F(RunCompanionsTest, TheRunsPcdsBehindBothProtocols) {
  DynamicPcdReset();
  SetLog::Sets.clear();
  ASSERT_STATUS(EFI_SUCCESS, DynamicPcdDxeEntry(Machine().NewImageHandle("DynamicPcdDxe"), ST));
  VOID *Interface = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, &Interface));
  auto *Pi = static_cast<EFI_PCD_PROTOCOL *>(Interface);
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface));
  auto *Edk = static_cast<PCD_PROTOCOL *>(Interface);

  EXPECT_FALSE(Pi->GetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN));
  ASSERT_STATUS(EFI_SUCCESS,
                Pi->CallbackOnSet(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, SetLog::Record));
  ASSERT_STATUS(EFI_SUCCESS, Edk->CallbackOnSet(nullptr, UPLOAD_ACTIVE_PCD_TOKEN, SetLog::Record));
  EXPECT_STATUS(EFI_SUCCESS, Pi->SetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, TRUE));
  EXPECT_TRUE(Pi->GetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN));
  EXPECT_TRUE(Edk->GetBoolEx(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN));
  EXPECT_FALSE(Edk->GetBool(RUN_ACTIVE_PCD_TOKEN)) << "another token space";
  EXPECT_STATUS(EFI_SUCCESS, Edk->SetBool(UPLOAD_ACTIVE_PCD_TOKEN, TRUE));
  EXPECT_TRUE(Edk->GetBool(UPLOAD_ACTIVE_PCD_TOKEN));
  EXPECT_STATUS(EFI_SUCCESS, Edk->SetBool(UPLOAD_ACTIVE_PCD_TOKEN, FALSE));
  EXPECT_EQ((std::vector<std::pair<UINTN, BOOLEAN>>{{RUN_ACTIVE_PCD_TOKEN, TRUE},
                                                    {UPLOAD_ACTIVE_PCD_TOKEN, TRUE},
                                                    {UPLOAD_ACTIVE_PCD_TOKEN, FALSE}}),
            SetLog::Sets);

  EXPECT_STATUS(EFI_NOT_FOUND, Edk->SetBool(0x1234, TRUE));
  EXPECT_STATUS(EFI_NOT_FOUND, Pi->SetBool(&gPcdProtocolGuid, RUN_ACTIVE_PCD_TOKEN, TRUE));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Edk->Set8(UPLOAD_ACTIVE_PCD_TOKEN, 1)) << "a boolean is no byte";
  EXPECT_EQ(sizeof(BOOLEAN), Pi->GetSize(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN));
  UINTN Token = 0;
  ASSERT_STATUS(EFI_SUCCESS, Pi->GetNextToken(&gRunActivePcdTokenSpaceGuid, &Token));
  EXPECT_EQ(RUN_ACTIVE_PCD_TOKEN, Token);
  EXPECT_STATUS(EFI_NOT_FOUND, Pi->GetNextToken(&gRunActivePcdTokenSpaceGuid, &Token));
  const EFI_GUID *Space = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Pi->GetNextTokenSpace(&Space));
  EXPECT_EQ(0, std::memcmp(Space, &gRunActivePcdTokenSpaceGuid, sizeof(EFI_GUID)));
  EXPECT_STATUS(EFI_NOT_FOUND, Pi->GetNextTokenSpace(&Space));
  ASSERT_STATUS(EFI_SUCCESS,
                Pi->CancelCallback(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, SetLog::Record));
  Pi->SetBool(&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, FALSE);
  EXPECT_EQ(3u, SetLog::Sets.size()) << "no callback after its cancellation";
}

} // namespace
