// The platform a remote diagnostics run needs, on the emulated machine:
// RemoteDiagDxe's image in a firmware volume of its own (its module state
// started on that image, so that the RAM disk image is found beside it),
// the RAM disk image registered in that volume, the TAR reader, the tests'
// diagnostics launcher, the dynamic PCDs, the host transfer engine, and the
// fixture application (fixtures/SysDiags.efi) with a scripted behaviour.
//
//   testsupport::RunWorld World(Machine());
//   World.PutSettings(testsupport::RunWorld::Settings(u"https://logs.invalid/up"));
//   World.ServePackage(World.DefaultUrl());
//   FixtureApp::Logs = {{u"SystemDiags.log", "log"}};
//   EXPECT_STATUS(EFI_SUCCESS, RemoteDiag::Run(nullptr, TRUE, nullptr, nullptr, nullptr));
#pragma once

#include "GnuTar.h"
#include "NetworkTransferHost.h"
#include "settings/RemoteDiagSettings.h"

#include <host/DevicePaths.h>
#include <host/Machine.h>

#include <Uefi.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What the fixture application does when the launcher starts it: writes
// Logs onto the device it was loaded from, records what it was given and
// saw, and returns ExitStatus.
struct FixtureApp {
  static inline std::vector<std::pair<std::u16string, std::string>> Logs;
  static inline EFI_STATUS ExitStatus = EFI_SUCCESS;
  static inline unsigned Runs = 0;
  static inline std::optional<std::u16string> LoadOptions; // of the last run, as text; none: NULL
  static inline UINT32 LoadOptionsSize = 0;
  static inline std::vector<std::u16string> FilesSeen; // the RAM disk's paths when it ran
  static void Reset();
  static EFI_STATUS EFIAPI Entry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
};

// The bytes of fixtures/SysDiags.efi.
std::vector<uint8_t> FixtureApplication();

// The sets of the dynamic PCDs in order: (token, value).
struct PcdLog {
  static inline std::vector<std::pair<UINTN, BOOLEAN>> Sets;
};

class RunWorld {
public:
  explicit RunWorld(host::Machine &Owner);

  // The settings record: upload URL and login, the download source.
  static RemoteDiag::REMOTE_DIAG_SETTINGS Settings(const std::u16string &UploadUrl,
                                                   const std::u16string &User = u"",
                                                   const std::u16string &Password = u"",
                                                   UINT8 DownloadSource = 0,
                                                   const std::u16string &CustomDownloadUrl = u"");
  void PutSettings(const RemoteDiag::REMOTE_DIAG_SETTINGS &Settings);

  // A package as GNU tar makes it: the fixture application under
  // ApplicationName and a test configuration in a folder.
  static std::vector<uint8_t> Package(const std::string &ApplicationName = "SysDiags.efi");
  // Serves Package() (or Bytes) at Url.
  void ServePackage(const std::string &Url, std::optional<std::vector<uint8_t>> Bytes = std::nullopt);
  static std::string DefaultUrl();

  host::Machine &Machine;
  EFI_HANDLE Volume = nullptr;      // the firmware volume's handle
  EFI_HANDLE DriverImage = nullptr; // RemoteDiagDxe's image in it
  size_t RamDiskSpec = 0;           // the RAM disk image's registration
  size_t ApplicationSpec = 0;       // the fixture application's
  transfer::NetworkTransferHost &Engine;

private:
  host::DevicePath mVolumePath;
};

} // namespace testsupport
