// The HII services: the protocol tables, their installation, and the HII
// database (package lists, listing, export, notifications).
#include <host/Hii.h>
#include <host/HiiBrowser.h>
#include <host/Machine.h>

#include "HiiInternal.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace host {

using namespace hii_detail;

// The protocol structures firmware sees. They live as long as the services
// (the machine's object store keeps those across reboots), so a library that
// cached a pointer to one keeps a valid pointer.
struct HiiCore::Instances {
  // The addresses of these four members serve as identity: ServicesOf compares a caller's This
  // with them, so they must not move while firmware holds them.
  EFI_HII_DATABASE_PROTOCOL Database{};
  EFI_HII_STRING_PROTOCOL String{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL Routing{};
  EFI_FORM_BROWSER2_PROTOCOL Browser{};
};

// What the machine's object store keeps.
struct HiiHolder {
  // InstallHii creates the core once and reuses it on later calls, which keeps the protocol
  // addresses the same.
  std::shared_ptr<HiiCore> Core;
};

namespace {

// The services behind a protocol pointer: only the machine's own instance
// answers; NULL (and EFI_INVALID_PARAMETER) for any other This.
HiiCore *ServicesOf(const void *This) {
  // A protocol call brings no machine with it, so the current machine is asked for its services.
  HiiHolder *Holder = Machine::Current().Find<HiiHolder>();
  HiiCore *S = Holder == nullptr ? nullptr : Holder->Core.get();
  if (S == nullptr || This == nullptr) {
    return nullptr;
  }
  // This is matched by address alone and is not read through. The browser's address matches even
  // when Install was told not to publish that protocol.
  if (This != S->Database() && This != S->String() && This != S->ConfigRouting() &&
      This != S->FormBrowser2()) {
    return nullptr;
  }
  return S;
}

// --- EFI_HII_DATABASE_PROTOCOL ------------------------------------------------------

EFI_STATUS EFIAPI DbNewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                   const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                                   EFI_HII_HANDLE *Handle) {
  // The pattern for the protocol functions below: find the core from This, answer
  // EFI_INVALID_PARAMETER if there is none, and otherwise pass the arguments on unchanged. The
  // remaining argument checks are left to the core's method.
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->NewPackageList(PackageList, DriverHandle, Handle);
}
EFI_STATUS EFIAPI DbRemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->RemovePackageList(Handle);
}
EFI_STATUS EFIAPI DbUpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->UpdatePackageList(Handle, PackageList);
}
EFI_STATUS EFIAPI DbListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                     const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                     EFI_HII_HANDLE *Handle) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->ListPackageLists(PackageType, PackageGuid, HandleBufferLength, Handle);
}
EFI_STATUS EFIAPI DbExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                       UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->ExportPackageLists(Handle, BufferSize, Buffer);
}
EFI_STATUS EFIAPI DbRegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                          const EFI_GUID *PackageGuid,
                                          EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                          EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr
             ? EFI_INVALID_PARAMETER
             : S->RegisterPackageNotify(PackageType, PackageGuid, PackageNotifyFn, NotifyType, NotifyHandle);
}
EFI_STATUS EFIAPI DbUnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This,
                                            EFI_HANDLE NotificationHandle) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->UnregisterPackageNotify(NotificationHandle);
}
// No keyboard layouts are ever registered here.
EFI_STATUS EFIAPI DbFindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength,
                                        EFI_GUID *KeyGuidBuffer) {
  // A zero length with no buffer is a valid size query, so it passes the check and gets
  // EFI_NOT_FOUND like any other valid call. The length is not written.
  if (ServicesOf(This) == nullptr || KeyGuidBufferLength == nullptr ||
      (*KeyGuidBufferLength != 0 && KeyGuidBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DbGetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                      UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  // A null KeyGuid is not refused here, unlike in DbSetKeyboardLayout, because the UEFI
  // specification lets it stand for the current layout.
  if (ServicesOf(This) == nullptr || KeyboardLayoutLength == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DbSetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid) {
  if (ServicesOf(This) == nullptr || KeyGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DbGetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This,
                                         EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->GetPackageListHandle(PackageListHandle, DriverHandle);
}

// --- EFI_HII_STRING_PROTOCOL ----------------------------------------------------------

EFI_STATUS EFIAPI StrNewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID *StringId, const CHAR8 *Language, const CHAR16 *LanguageName,
                               const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->NewString(PackageList, StringId, Language, LanguageName, String, StringFontInfo);
}
EFI_STATUS EFIAPI StrGetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                               EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                               UINTN *StringSize, EFI_FONT_INFO **StringFontInfo) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->GetString(Language, PackageList, StringId, String, StringSize, StringFontInfo);
}
EFI_STATUS EFIAPI StrSetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID StringId, const CHAR8 *Language, const CHAR16 *String,
                               const EFI_FONT_INFO *StringFontInfo) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->SetString(PackageList, StringId, Language, String, StringFontInfo);
}
EFI_STATUS EFIAPI StrGetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                  CHAR8 *Languages, UINTN *LanguagesSize) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->GetLanguages(PackageList, Languages, LanguagesSize);
}
EFI_STATUS EFIAPI StrGetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                           const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                           UINTN *SecondaryLanguagesSize) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->GetSecondaryLanguages(PackageList, PrimaryLanguage, SecondaryLanguages,
                                                 SecondaryLanguagesSize);
}

// --- EFI_HII_CONFIG_ROUTING_PROTOCOL ------------------------------------------------------

EFI_STATUS EFIAPI RtExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request,
                                  EFI_STRING *Progress, EFI_STRING *Results) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->ExtractConfig(Request, Progress, Results);
}
EFI_STATUS EFIAPI RtExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->ExportConfig(Results);
}
EFI_STATUS EFIAPI RtRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration,
                                EFI_STRING *Progress) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->RouteConfig(Configuration, Progress);
}
EFI_STATUS EFIAPI RtBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest,
                                  const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                  EFI_STRING *Progress) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->BlockToConfig(ConfigRequest, Block, BlockSize, Config, Progress);
}
EFI_STATUS EFIAPI RtConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                  UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER : S->ConfigToBlock(ConfigResp, Block, BlockSize, Progress);
}
EFI_STATUS EFIAPI RtGetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                 const EFI_GUID *Guid, const CHAR16 *Name,
                                 const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                 EFI_STRING *AltCfgResp) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->GetAltConfig(ConfigResp, Guid, Name, DevicePath, AltCfgId, AltCfgResp);
}

// --- EFI_FORM_BROWSER2_PROTOCOL -------------------------------------------------------

EFI_STATUS EFIAPI FbSendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle,
                             UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                             const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                             EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Browser calls take one step more than the others: from the core to the FormBrowser it owns,
  // which does the work.
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->Browser().SendForm(Handle, HandleCount, FormSetGuid, FormId, ScreenDimensions,
                                              ActionRequest);
}
EFI_STATUS EFIAPI FbBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                    EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                    const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  HiiCore *S = ServicesOf(This);
  return S == nullptr ? EFI_INVALID_PARAMETER
                      : S->Browser().BrowserCallback(ResultsDataSize, ResultsData, RetrieveData, VariableGuid,
                                                     VariableName);
}

// The order ExportPackageLists writes package types in (EDK II's).
int ExportRank(UINT8 Type) {
  // The ranks matter only relative to each other. Types without a case share rank 8 and so come
  // last, where the stable sort in Export leaves them in stored order.
  switch (Type) {
  case EFI_HII_PACKAGE_TYPE_GUID:
    return 0;
  case EFI_HII_PACKAGE_FORMS:
    return 1;
  case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
    return 2;
  case EFI_HII_PACKAGE_STRINGS:
    return 3;
  case EFI_HII_PACKAGE_FONTS:
    return 4;
  case EFI_HII_PACKAGE_IMAGES:
    return 5;
  case EFI_HII_PACKAGE_SIMPLE_FONTS:
    return 6;
  case EFI_HII_PACKAGE_DEVICE_PATH:
    return 7;
  default:
    return 8;
  }
}

UINT8 TypeOf(const std::vector<uint8_t> &Package) {
  // A package header is a 24-bit length followed by the type byte, so the type is at offset 3.
  // Packages taken in by ReadPackages have at least these four bytes.
  return Package[3];
}

// The GUID of a GUID package.
EFI_GUID GuidOf(const std::vector<uint8_t> &Package) {
  EFI_GUID Guid{};
  // The GUID follows the four header bytes. ReadPackages has refused GUID packages too short to
  // hold it, so call this only for packages of that type. Copying avoids reading a GUID at an
  // address that may not be aligned.
  std::memcpy(&Guid, Package.data() + sizeof(EFI_HII_PACKAGE_HEADER), sizeof Guid);
  return Guid;
}

// Reads and checks the packages of a package list: nothing is read beyond
// PackageLength, every package lies inside it, the list ends with an end
// package, and each package is sound for its type.
EFI_STATUS ReadPackages(const EFI_HII_PACKAGE_LIST_HEADER *List,
                        std::vector<std::vector<uint8_t>> &Packages) {
  const auto *Bytes = reinterpret_cast<const uint8_t *>(List);
  // The length is read from the raw bytes, as the caller's list need not be aligned. The smallest
  // accepted total is 24: a 20-byte list header and a 4-byte end package.
  const uint32_t Total = Read32(Bytes + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
  if (Total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (;;) {
    // Makes sure a whole package header fits before its length and type are read. It also keeps
    // Total - Pos below from wrapping around.
    if (Pos + sizeof(EFI_HII_PACKAGE_HEADER) > Total) {
      return EFI_INVALID_PARAMETER; // no end package inside the list
    }
    const uint32_t Length = Read24(Bytes + Pos);
    const UINT8 Type = Bytes[Pos + 3];
    // A length below four would not even cover the header, and a length of zero would keep Pos in
    // place forever. With Total 100 and Pos 60, a package may be at most 40 bytes long.
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Total - Pos) {
      return EFI_INVALID_PARAMETER;
    }
    // The end package itself is not stored; Export writes a new one. Bytes after it, if
    // PackageLength covers more, are ignored.
    if (Type == EFI_HII_PACKAGE_END) {
      return EFI_SUCCESS;
    }
    std::vector<uint8_t> Package(Bytes + Pos, Bytes + Pos + Length);
    bool Sound = true;
    switch (Type) {
    case EFI_HII_PACKAGE_STRINGS:
      // Only whether the package parses counts here; the parsed model is thrown away and the raw
      // bytes are what gets stored.
      Sound = ParseStringPackage(Package, nullptr).has_value();
      break;
    case EFI_HII_PACKAGE_FORMS:
      Sound = CheckFormPackage(Package, nullptr);
      break;
    case EFI_HII_PACKAGE_TYPE_GUID:
      // Guarantees the 20 bytes that GuidOf relies on later.
      Sound = Length >= sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(EFI_GUID);
      break;
    case EFI_HII_PACKAGE_DEVICE_PATH:
      // The path has to fill the package exactly, with nothing after its end node. The first test
      // rules out a package with no path at all and comes before any path byte is read.
      Sound = Length > sizeof(EFI_HII_PACKAGE_HEADER) &&
              DevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Package.data() + 4),
                             Length - 4) == Length - 4;
      break;
    case EFI_HII_PACKAGE_SIMPLE_FONTS:
      // The header size is tested first because the two glyph counts at offsets 4 and 6 lie inside
      // it. With 2 narrow glyphs of 22 bytes and 1 wide glyph of 44, the package needs 8 + 44 + 44
      // = 96 bytes. Longer packages are accepted.
      Sound = Length >= sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) &&
              sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) +
                      size_t(Read16(&Package[4])) * sizeof(EFI_NARROW_GLYPH) +
                      size_t(Read16(&Package[6])) * sizeof(EFI_WIDE_GLYPH) <=
                  Length;
      break;
    default:
      break;
    }
    // One unsound package fails the whole list. Packages may then hold the earlier ones, so
    // callers must drop it on an error.
    if (!Sound) {
      return EFI_INVALID_PARAMETER;
    }
    Packages.push_back(std::move(Package));
    Pos += Length;
  }
}

// Two string packages of one language in a list are refused, as EDK II does.
bool LanguagesUnique(const std::vector<std::vector<uint8_t>> &Packages) {
  std::set<std::string> Seen;
  for (const auto &Package : Packages) {
    if (TypeOf(Package) != EFI_HII_PACKAGE_STRINGS) {
      continue;
    }
    // ReadPackages has already parsed these packages with success, so a model is expected; one
    // that failed to parse would simply be passed over.
    auto Model = ParseStringPackage(Package, nullptr);
    // The insert reports false when the language is already in the set. Languages are compared as
    // exact strings.
    if (Model && !Seen.insert(Model->Language).second) {
      return false;
    }
  }
  return true;
}

} // namespace

// --- Life cycle ---------------------------------------------------------------------

HiiCore::HiiCore(Machine &Owner) : mOwner(Owner), mInstances(std::make_unique<Instances>()) {
  // The tables are filled by position, so the functions must stand in the order of the members in
  // the UEFI protocol structures.
  Instances &I = *mInstances;
  I.Database = {DbNewPackageList,          DbRemovePackageList,   DbUpdatePackageList,
                DbListPackageLists,        DbExportPackageLists,  DbRegisterPackageNotify,
                DbUnregisterPackageNotify, DbFindKeyboardLayouts, DbGetKeyboardLayout,
                DbSetKeyboardLayout,       DbGetPackageListHandle};
  I.String = {StrNewString, StrGetString, StrSetString, StrGetLanguages, StrGetSecondaryLanguages};
  I.Routing = {RtExtractConfig, RtExportConfig,  RtRouteConfig,
               RtBlockToConfig, RtConfigToBlock, RtGetAltConfig};
  I.Browser = {FbSendForm, FbBrowserCallback};
  // Made last, so the protocol tables are already filled when the browser receives this core.
  mBrowser = std::make_unique<FormBrowser>(*this);
}

// Defined here and not in the class because destroying mInstances needs the full definition of
// Instances, which only this source file has.
HiiCore::~HiiCore() = default;

EFI_HII_DATABASE_PROTOCOL *HiiCore::Database() {
  return &mInstances->Database;
}
EFI_HII_STRING_PROTOCOL *HiiCore::String() {
  return &mInstances->String;
}
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiCore::ConfigRouting() {
  return &mInstances->Routing;
}
EFI_FORM_BROWSER2_PROTOCOL *HiiCore::FormBrowser2() {
  return &mInstances->Browser;
}

// Brings the services to a fresh state and publishes their protocols again. It can be called
// repeatedly, on the same boot or after a reboot. The protocol structures are kept, so their
// addresses survive, while lists, registrations and records are dropped.
void HiiCore::Install(const HiiOptions &Options) {
  // Lists vanish here without remove notifications, unlike in RemovePackageList. The objects
  // behind old handles stay in mHandleObjects, so Find answers null for an old handle.
  mLists.clear();
  mRegistrations.clear();
  AccessCalls.clear();
  Notifications.clear();
  mBrowser->Reset();
  // Installed before on this boot: off the old handles first (after a reboot
  // those are gone and carry none of these interfaces).
  if (mHandle != nullptr &&
      mOwner.Protocols().Interface(mHandle, gEfiHiiDatabaseProtocolGuid) == Database()) {
    mOwner.Protocols().UninstallMultipleProtocolInterfaces(
        mHandle, {{&gEfiHiiDatabaseProtocolGuid, Database()},
                  {&gEfiHiiStringProtocolGuid, String()},
                  {&gEfiHiiConfigRoutingProtocolGuid, ConfigRouting()}});
  }
  // The browser protocol has a handle of its own and may not have been installed last time, so it
  // is checked apart from the other three.
  if (mBrowserHandle != nullptr &&
      mOwner.Protocols().Interface(mBrowserHandle, gEfiFormBrowser2ProtocolGuid) == FormBrowser2()) {
    mOwner.Protocols().UninstallProtocolInterface(mBrowserHandle, &gEfiFormBrowser2ProtocolGuid,
                                                  FormBrowser2());
  }
  // Starting from a null handle makes the install create a new one that carries all three
  // protocols.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = mOwner.Protocols().InstallMultipleProtocolInterfaces(
      &Handle, {{&gEfiHiiDatabaseProtocolGuid, Database()},
                {&gEfiHiiStringProtocolGuid, String()},
                {&gEfiHiiConfigRoutingProtocolGuid, ConfigRouting()}});
  if (EFI_ERROR(Status)) {
    throw MachineError("InstallHii: installing the HII protocols failed: " + StatusToString(Status));
  }
  mHandle = Handle;
  // Cleared first so that BrowserHandle() gives null when the options leave the browser out.
  mBrowserHandle = nullptr;
  if (Options.FormBrowser) {
    mBrowserHandle = mOwner.InstallProtocol(gEfiFormBrowser2ProtocolGuid, FormBrowser2());
  }
}

HiiServices InstallHii(Machine &Owner, const HiiOptions &Options) {
  // A second call finds the holder and only installs again, so earlier HiiServices objects of this
  // machine refer to the same core and see the emptied database.
  HiiHolder *Holder = Owner.Find<HiiHolder>();
  if (Holder == nullptr) {
    Holder = &Owner.Emplace<HiiHolder>(HiiHolder{std::make_shared<HiiCore>(Owner)});
  }
  Holder->Core->Install(Options);
  return HiiServices(Holder->Core);
}

HiiServices HiiOf(Machine &Owner) {
  HiiHolder *Holder = Owner.Find<HiiHolder>();
  // Unlike InstallHii this does not create the services; a machine without them is a usage error
  // and throws.
  if (Holder == nullptr) {
    throw MachineError("no HII services on this machine (host::InstallHii)");
  }
  return HiiServices(Holder->Core);
}

// --- The handle ------------------------------------------------------------------------

EFI_HII_DATABASE_PROTOCOL *HiiServices::Database() const {
  return mCore->Database();
}
EFI_HII_STRING_PROTOCOL *HiiServices::String() const {
  return mCore->String();
}
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiServices::ConfigRouting() const {
  return mCore->ConfigRouting();
}
EFI_FORM_BROWSER2_PROTOCOL *HiiServices::FormBrowser2() const {
  return mCore->FormBrowser2();
}
FormBrowser &HiiServices::Browser() const {
  return mCore->Browser();
}
EFI_HANDLE HiiServices::Handle() const {
  return mCore->Handle();
}
EFI_HANDLE HiiServices::BrowserHandle() const {
  return mCore->BrowserHandle();
}
std::vector<EFI_HII_HANDLE> HiiServices::Handles() const {
  return mCore->Handles();
}
const HiiPackageList *HiiServices::Find(EFI_HII_HANDLE Handle) const {
  // The cast picks the const overload, so callers get a view of the list they cannot change. The
  // pointer is good only until the list is removed or Install runs again.
  return static_cast<const HiiCore &>(*mCore).Find(Handle);
}
std::vector<uint8_t> HiiServices::Export(EFI_HII_HANDLE Handle) const {
  return mCore->Export(Handle);
}
std::optional<std::u16string> HiiServices::StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                                    std::string_view Language) const {
  return mCore->StringOf(Handle, Id, Language);
}
std::vector<std::string> HiiServices::Languages(EFI_HII_HANDLE Handle) const {
  return mCore->Languages(Handle);
}
std::optional<std::vector<uint8_t>> HiiServices::DevicePathOf(EFI_HII_HANDLE Handle) const {
  return mCore->DevicePathOf(Handle);
}
const std::vector<HiiAccessCall> &HiiServices::AccessCalls() const {
  return mCore->AccessCalls;
}
// This is the live record and not a snapshot: Notify appends to it, and ClearRecords and Install
// empty it. Copy it to compare states over time.
const std::vector<HiiNotification> &HiiServices::Notifications() const {
  return mCore->Notifications;
}
// Can be const because it changes the core and not this handle object. Other handles to the same
// core see the cleared records too. Package lists and registrations stay.
void HiiServices::ClearRecords() const {
  mCore->AccessCalls.clear();
  mCore->Notifications.clear();
}

// --- Inspection -------------------------------------------------------------------------

HiiPackageList *HiiCore::Find(EFI_HII_HANDLE Handle) {
  // Null is answered before the search, so callers can pass a handle on unchecked and test only
  // the result.
  if (Handle == nullptr) {
    return nullptr;
  }
  for (auto &List : mLists) {
    if (List->Handle == Handle) {
      return List.get();
    }
  }
  return nullptr;
}

const HiiPackageList *HiiCore::Find(EFI_HII_HANDLE Handle) const {
  // The other overload changes nothing itself, so sharing it is fine as long as the result goes
  // out as const again.
  return const_cast<HiiCore *>(this)->Find(Handle);
}

std::vector<EFI_HII_HANDLE> HiiCore::Handles() const {
  std::vector<EFI_HII_HANDLE> Result;
  for (const auto &List : mLists) {
    Result.push_back(List->Handle);
  }
  return Result;
}

// Builds the list in its binary form: header, packages by rank, end package. A list stored as
// strings (60 bytes) then forms (100 bytes) comes out forms first, with a total of 20 + 100 + 60 +
// 4 = 184. An unknown handle gives an empty vector.
std::vector<uint8_t> HiiCore::Export(EFI_HII_HANDLE Handle) const {
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return {};
  }
  // Sorting pointers avoids copying the packages and leaves the stored order alone, which a const
  // method has to do.
  std::vector<const std::vector<uint8_t> *> Ordered;
  for (const auto &Package : List->Packages) {
    Ordered.push_back(&Package);
  }
  // The sort must be stable so that packages of one type, such as several string packages, keep
  // their order.
  std::stable_sort(Ordered.begin(), Ordered.end(),
                   [](const std::vector<uint8_t> *A, const std::vector<uint8_t> *B) {
                     return ExportRank(TypeOf(*A)) < ExportRank(TypeOf(*B));
                   });
  std::vector<uint8_t> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  std::memcpy(Out.data(), &List->Guid, sizeof(EFI_GUID));
  for (const auto *Package : Ordered) {
    Out.insert(Out.end(), Package->begin(), Package->end());
  }
  // Length 4 in the three low-order-first bytes, then the type. ReadPackages dropped the original
  // end package, so one is added here.
  const uint8_t End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  Out.insert(Out.end(), End, End + 4);
  // Written last, because the total includes the packages and the end package appended above.
  Write32(&Out[offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)], uint32_t(Out.size()));
  return Out;
}

std::optional<std::vector<uint8_t>> HiiCore::DevicePathOf(EFI_HII_HANDLE Handle) const {
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return std::nullopt;
  }
  for (const auto &Package : List->Packages) {
    if (TypeOf(Package) == EFI_HII_PACKAGE_DEVICE_PATH) {
      // Skips the four header bytes, so the result is the bare device path. If there are several
      // such packages, the first one is used.
      return std::vector<uint8_t>(Package.begin() + 4, Package.end());
    }
  }
  return std::nullopt;
}

VOID HiiCore::FreePool(VOID *Buffer) {
  // Accepts null, so cleanup code need not check whether a buffer was ever allocated.
  if (Buffer != nullptr) {
    mOwner.Memory().FreePool(Buffer);
  }
}

// Copies text into pool memory for handing to firmware. Returns null if the allocation fails, so
// callers must check. The buffer is released through FreePool.
CHAR16 *HiiCore::PoolString(std::u16string_view Text) {
  VOID *Buffer = nullptr;
  // One character more than the text, for the terminator: four characters take (4 + 1) * 2 = 10
  // bytes.
  if (EFI_ERROR(
          mOwner.Memory().AllocatePool(EfiBootServicesData, (Text.size() + 1) * sizeof(CHAR16), &Buffer))) {
    return nullptr;
  }
  auto *Out = static_cast<CHAR16 *>(Buffer);
  std::copy(Text.begin(), Text.end(), Out);
  Out[Text.size()] = 0;
  return Out;
}

// --- Notifications ----------------------------------------------------------------------

void HiiCore::Notify(const HiiPackageList &List, const std::vector<uint8_t> &Package,
                     EFI_HII_DATABASE_NOTIFY_TYPE Type) {
  const UINT8 PackageType = TypeOf(Package);
  // A notification function may register or unregister: work on a copy.
  const std::vector<Registration> Registrations = mRegistrations;
  for (const Registration &R : Registrations) {
    // Types is a mask of notify bits. A registration for new and remove, 1 | 2 = 3, is skipped for
    // an add notice because 3 & 8 is 0. The package type must match exactly.
    if ((R.Types & Type) == 0 || R.PackageType != PackageType) {
      continue;
    }
    EFI_GUID PackageGuid{};
    // GUID packages must also match the registered GUID; for other types the function gets a null
    // GUID.
    if (PackageType == EFI_HII_PACKAGE_TYPE_GUID) {
      PackageGuid = GuidOf(Package);
      if (PackageGuid != R.Guid) {
        continue;
      }
    }
    // Recorded before the call, so notices caused from inside the function come after this one.
    // There is one record per function called, and none for a package nobody registered for.
    Notifications.push_back({PackageType, List.Handle, Type});
    R.Function(PackageType, PackageType == EFI_HII_PACKAGE_TYPE_GUID ? &PackageGuid : nullptr,
               reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package.data()), List.Handle, Type);
  }
}

// --- EFI_HII_DATABASE_PROTOCOL ----------------------------------------------------------

EFI_STATUS HiiCore::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                                   EFI_HII_HANDLE *Handle) {
  // Everything that can be refused is checked before the database changes, so a failed call adds
  // no list and sends no notices.
  if (PackageList == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null driver handle is allowed and means the list belongs to no driver; any other value has
  // to be a live handle.
  if (DriverHandle != nullptr && !mOwner.Protocols().IsHandle(DriverHandle)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<std::vector<uint8_t>> Packages;
  EFI_STATUS Status = ReadPackages(PackageList, Packages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_GUID Guid{};
  std::memcpy(&Guid, PackageList, sizeof Guid);
  for (const auto &List : mLists) {
    // The pair of GUID and driver handle must be unique. The same GUID under another driver is
    // fine, but two lists with that GUID and no driver collide.
    if (List->Guid == Guid && List->DriverHandle == DriverHandle) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (!LanguagesUnique(Packages)) {
    return EFI_UNSUPPORTED;
  }
  if (DriverHandle != nullptr) {
    auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        mOwner.Protocols().Interface(DriverHandle, gEfiDevicePathProtocolGuid));
    // A driver without a device path is no error; the size of 0 just means that no package is
    // added.
    const size_t PathSize = Path == nullptr ? 0 : DevicePathSize(Path);
    const bool HasPathPackage =
        std::any_of(Packages.begin(), Packages.end(),
                    [](const std::vector<uint8_t> &P) { return TypeOf(P) == EFI_HII_PACKAGE_DEVICE_PATH; });
    // A device path package supplied by the caller wins over the driver's own path. DevicePathOf
    // later finds whichever one was stored.
    if (PathSize != 0 && !HasPathPackage) {
      std::vector<uint8_t> Package(4, 0);
      // The length covers the header too: a 30-byte path makes a 34-byte package.
      Write24(Package.data(), uint32_t(4 + PathSize));
      Package[3] = EFI_HII_PACKAGE_DEVICE_PATH;
      const auto *Bytes = reinterpret_cast<const uint8_t *>(Path);
      Package.insert(Package.end(), Bytes, Bytes + PathSize);
      Packages.push_back(std::move(Package));
    }
  }
  auto List = std::make_unique<HiiPackageList>();
  // The handle is the address of a small heap object. RemovePackageList and Install do not free
  // it, so a stale handle does not come to name a newer list.
  mHandleObjects.push_back(std::make_unique<uint64_t>(mHandleObjects.size() + 1));
  List->Handle = mHandleObjects.back().get();
  List->Guid = Guid;
  List->DriverHandle = DriverHandle;
  List->Packages = std::move(Packages);
  // Done before the list is stored and announced, so notification functions see the packages in
  // their final form.
  PadStringPackages(*List);
  // Taken before the move empties the pointer. The list itself stays at its heap address even if
  // mLists reallocates.
  HiiPackageList &Added = *List;
  mLists.push_back(std::move(List));
  *Handle = Added.Handle;
  // The list is already in mLists and the caller's handle is set, so a notification function can
  // use the handle it is given. An added device path package is announced like the others.
  for (size_t Index = 0; Index < Added.Packages.size(); Index++) {
    Notify(Added, Added.Packages[Index], EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  }
  return EFI_SUCCESS;
}

// Remove notices go out first and the list is erased afterwards, so Find still knows the handle
// while they are sent. A null or unknown handle gives EFI_NOT_FOUND.
EFI_STATUS HiiCore::RemovePackageList(EFI_HII_HANDLE Handle) {
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (const auto &Package : List->Packages) {
    Notify(*List, Package, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  }
  // A notification function may have removed the list already.
  auto It = std::find_if(mLists.begin(), mLists.end(), [&](const auto &L) { return L->Handle == Handle; });
  if (It != mLists.end()) {
    mLists.erase(It);
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The new packages are read and checked in full before the stored list is touched, so a refused
  // update leaves it as it was. The GUID in the new list's header is not compared or taken over.
  std::vector<std::vector<uint8_t>> Packages;
  EFI_STATUS Status = ReadPackages(PackageList, Packages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!LanguagesUnique(Packages)) {
    return EFI_UNSUPPORTED;
  }
  // Every package of a type the new list brings goes (GUID packages by
  // their GUID); then the new packages are added.
  auto Replaced = [&](const std::vector<uint8_t> &Old) {
    // If the stored list has forms plus English and French strings and the update brings only
    // English strings, both string packages go and the forms stay. GUID packages with a different
    // GUID also stay.
    for (const auto &New : Packages) {
      if (TypeOf(New) == TypeOf(Old) &&
          (TypeOf(Old) != EFI_HII_PACKAGE_TYPE_GUID || GuidOf(New) == GuidOf(Old))) {
        return true;
      }
    }
    return false;
  };
  // This pass has to finish before the new packages are moved out of Packages, because Replaced
  // still reads them.
  std::vector<std::vector<uint8_t>> Kept;
  for (auto &Old : List->Packages) {
    if (Replaced(Old)) {
      Notify(*List, Old, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
    } else {
      Kept.push_back(std::move(Old));
    }
  }
  List->Packages = std::move(Kept);
  // Marks where the new packages start, so that only they are announced and the kept ones are not.
  const size_t FirstNew = List->Packages.size();
  for (auto &New : Packages) {
    List->Packages.push_back(std::move(New));
  }
  PadStringPackages(*List);
  // Counts successful updates only, since the error returns come earlier. It changes before the
  // add notices go out.
  List->Revision++;
  for (size_t Index = FirstNew; Index < List->Packages.size(); Index++) {
    Notify(*List, List->Packages[Index], EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::ListPackageLists(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                     UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  // A length of zero may come with a null buffer, which is how a caller asks for the size.
  if (HandleBufferLength == nullptr || (*HandleBufferLength > 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A GUID must be given exactly when the type is the GUID type. A GUID with any other type,
  // including the one for all types, is refused.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Matched;
  for (const auto &List : mLists) {
    // Asking for all types matches at once, even for a list with no packages.
    bool Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const auto &Package : List->Packages) {
      // One matching package is enough, so a handle appears once however many of its packages
      // match.
      if (Match) {
        break;
      }
      if (TypeOf(Package) == PackageType) {
        Match = PackageType != EFI_HII_PACKAGE_TYPE_GUID || GuidOf(Package) == *PackageGuid;
      }
    }
    if (Match) {
      Matched.push_back(List->Handle);
    }
  }
  // No match is reported before the size check, and the caller's length stays unchanged.
  if (Matched.empty()) {
    return EFI_NOT_FOUND;
  }
  const UINTN Needed = Matched.size() * sizeof(EFI_HII_HANDLE);
  // With three matches and 8-byte handles Needed is 24, so a length of 16 is set to 24 and nothing
  // is copied. Needed is above zero here, so getting past this test means Handle was checked to be
  // non-null.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(Matched.begin(), Matched.end(), Handle);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                       EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<const HiiPackageList *> Lists;
  // A null handle exports every list, one after another in the order they were added. Each keeps
  // its own header and end package.
  if (Handle != nullptr) {
    const HiiPackageList *List = Find(Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Lists.push_back(List);
  } else {
    for (const auto &List : mLists) {
      Lists.push_back(List.get());
    }
  }
  std::vector<uint8_t> Bytes;
  for (const HiiPackageList *List : Lists) {
    std::vector<uint8_t> One = Export(List->Handle);
    Bytes.insert(Bytes.end(), One.begin(), One.end());
  }
  // The too-small return comes before the export notices, so a size query triggers none.
  if (*BufferSize < Bytes.size()) {
    *BufferSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  // OVMF leaves *BufferSize as the caller set it on success.
  for (const HiiPackageList *List : Lists) {
    for (const auto &Package : List->Packages) {
      Notify(*List, Package, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::RegisterPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                          EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                          EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle) {
  // An empty notify mask could never match in Notify, so it is refused. As in ListPackageLists, a
  // GUID goes with the GUID type and with no other.
  if (PackageNotifyFn == nullptr || NotifyHandle == nullptr || NotifyType == 0 ||
      (PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // As with package lists, the address of a heap object is the handle. It stays allocated after
  // unregistering, so an old notify handle does not come to name a later registration.
  mNotifyObjects.push_back(std::make_unique<uint64_t>(mNotifyObjects.size() + 1));
  // The GUID is copied, so the caller's need not outlive this call; for other types it is zero and
  // Notify does not look at it.
  Registration R{mNotifyObjects.back().get(), PackageType, PackageGuid != nullptr ? *PackageGuid : EFI_GUID{},
                 PackageNotifyFn, NotifyType};
  mRegistrations.push_back(R);
  *NotifyHandle = R.NotifyHandle;
  return EFI_SUCCESS;
}

// A null handle is an invalid parameter, while an unknown or already unregistered one is not
// found. Since Notify works on a copy, a function may unregister itself while it is being called.
EFI_STATUS HiiCore::UnregisterPackageNotify(EFI_HANDLE NotificationHandle) {
  auto It = std::find_if(mRegistrations.begin(), mRegistrations.end(),
                         [&](const Registration &R) { return R.NotifyHandle == NotificationHandle; });
  if (NotificationHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (It == mRegistrations.end()) {
    return EFI_NOT_FOUND;
  }
  mRegistrations.erase(It);
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::GetPackageListHandle(EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle) {
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiPackageList *List = Find(PackageListHandle);
  // An unknown list handle is an invalid parameter here, whereas removing, updating or exporting
  // with one gives EFI_NOT_FOUND. A known list may still yield a null driver handle, if it was
  // added without one.
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

} // namespace host
