// The HII services of the machine, as EDK II's HII database driver and setup
// browser publish them: EFI_HII_DATABASE_PROTOCOL, EFI_HII_STRING_PROTOCOL and
// EFI_HII_CONFIG_ROUTING_PROTOCOL on one handle, EFI_FORM_BROWSER2_PROTOCOL
// (a scripted browser, host/HiiBrowser.h) on another.
//
//   host::HiiServices Hii = host::InstallHii(Machine());
//   EFI_HII_HANDLE List = HiiAddPackages(&Guid, DriverHandle, Strings, nullptr);
//   EXPECT_EQ(u"Main", *Hii.StringOf(List, 2, "en-US"));
//
// OVMF (an EDK II build) is the judge: where its answers were measured (the
// VM differential test, tests/hii-differential) the services give the same
// ones, also where they differ from the UEFI specification. What drivers meet:
// - NewPackageList refuses a list that is malformed in any length (a package
//   that overruns the list, a string block that overruns its package, no end
//   package), a DriverHandle that is not a handle, two string packages of one
//   language (EFI_UNSUPPORTED), and a second list with the GUID and driver
//   handle of one already there (EDK II's rule; the same GUID with another
//   driver handle is accepted). A driver handle with a device path gives the
//   list a device-path package after the packages given. The string packages
//   of a list are brought to one highest string ID (a SKIP2 block before the
//   end block of a language that ends early), as OVMF stores them.
// - ExportPackageLists writes the packages in EDK II's order: GUID, forms,
//   keyboard layouts, strings, fonts, images, simple fonts, device path,
//   then any other type, each type in the order received; then the end
//   package. On success it leaves *BufferSize as the caller set it (OVMF's
//   answer), as GetLanguages does with *LanguagesSize.
// - GetString compares language tags whole but without regard to case. An
//   ID that the language lacks but another language of the list has gives
//   EFI_INVALID_LANGUAGE (also for a language with a package that skips it);
//   an ID no language has, EFI_NOT_FOUND. No string of another language is
//   ever returned.
// - NewString gives the next ID after the list's highest and adds the text to
//   every string package of the list; a language the list lacks gets a new
//   package whose string 1 is LanguageName (the IDs between are empty).
// - Configuration routing finds a request's driver by its PATH: the package
//   list whose device-path package equals it and whose forms declare the
//   request's varstore, else the handle LocateDevicePath finds (routing goes
//   by PATH alone; the driver checks GUID and NAME). The driver gets the
//   request as written. A request of <ConfigHdr> alone is completed with one
//   "&OFFSET=xxxx&WIDTH=xxxx" block per question of the varstore, in IFR
//   order, not merged; a varstore without questions is answered with the
//   header itself. Requests for an EFI-variable varstore (efivarstore) are
//   answered from the variable with GetVariable/SetVariable, without the
//   driver, as EDK II's routing does. No ALTCFG default sections are added
//   to results. A driver's failure is returned with Progress where the text
//   its Progress points at first occurs in the request (at its start when
//   the driver points at its terminator), as OVMF maps it.
// - BlockToConfig and ConfigToBlock: see HiiConfigRouting.cpp.
#pragma once

#include <Uefi.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Machine;
class FormBrowser;

// A package list as the database holds it.
struct HiiPackageList {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_HANDLE DriverHandle = nullptr;
  // Each package with its header, in the order received (no end package);
  // the device-path package the database made for DriverHandle comes last.
  std::vector<std::vector<uint8_t>> Packages;
  // Counts every change of the list's packages (the browser re-reads its
  // forms when it moves).
  uint64_t Revision = 0;
};

// A call the routing protocol made to a driver's EFI_HII_CONFIG_ACCESS_PROTOCOL.
struct HiiAccessCall {
  enum Kind : uint8_t { ExtractConfig, RouteConfig } Function = ExtractConfig;
  EFI_HANDLE DriverHandle = nullptr;
  bool NullRequest = false; // ExtractConfig with Request NULL (ExportConfig)
  std::u16string Request;   // the request or configuration passed
  EFI_STATUS Status = EFI_SUCCESS;
  std::u16string Results; // ExtractConfig: what the driver returned
};

// A package notification the database delivered.
struct HiiNotification {
  UINT8 PackageType = 0;
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType = 0;
};

struct HiiOptions {
  // Installs EFI_FORM_BROWSER2_PROTOCOL too.
  bool FormBrowser = true;
};

class HiiCore; // the services themselves (inside the machine)

// A handle on the HII services of a machine (copies share them).
class HiiServices {
public:
  explicit HiiServices(std::shared_ptr<HiiCore> Core) : mCore(std::move(Core)) {}

  EFI_HII_DATABASE_PROTOCOL *Database() const;
  EFI_HII_STRING_PROTOCOL *String() const;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting() const;
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser2() const;
  // The scripted browser behind FormBrowser2 (host/HiiBrowser.h).
  FormBrowser &Browser() const;
  // The handle holding the database, string and routing protocols, and the
  // browser's (NULL when it was not installed).
  EFI_HANDLE Handle() const;
  EFI_HANDLE BrowserHandle() const;

  // --- Inspection ------------------------------------------------------------
  std::vector<EFI_HII_HANDLE> Handles() const; // in database order
  const HiiPackageList *Find(EFI_HII_HANDLE Handle) const;
  // ExportPackageLists of one list (header, packages, end package); empty
  // for an unknown handle.
  std::vector<uint8_t> Export(EFI_HII_HANDLE Handle) const;
  // The text GetString would return for this tag.
  std::optional<std::u16string> StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                         std::string_view Language) const;
  std::vector<std::string> Languages(EFI_HII_HANDLE Handle) const;
  // The device path of a list's device-path package (end node included), if any.
  std::optional<std::vector<uint8_t>> DevicePathOf(EFI_HII_HANDLE Handle) const;
  // Every call the routing protocol made to a driver's config access.
  const std::vector<HiiAccessCall> &AccessCalls() const;
  // Every package notification delivered.
  const std::vector<HiiNotification> &Notifications() const;
  void ClearRecords() const;

  HiiCore &Core() const { return *mCore; }

private:
  std::shared_ptr<HiiCore> mCore;
};

// Installs the HII services on the machine (again after a reboot: the same
// protocol structures come back, empty). The services live in the machine's
// object store; the handle returned is a copy of the one kept there.
HiiServices InstallHii(Machine &Owner, const HiiOptions &Options = {});
// The services installed on the machine; MachineError when there are none.
HiiServices HiiOf(Machine &Owner);

} // namespace host
