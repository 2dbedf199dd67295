// What the HII host tests share: packages built by hand (string packages,
// IFR form packages, package arrays and lists), a small driver with a config
// access protocol, and the fixture with the HII services installed.
#pragma once

#include <MachineTest.h>
#include <StringPackages.h>

#include <host/Hii.h>
#include <host/HiiBrowser.h>
#include <host/HiiConfigStrings.h>

#include <Library/HiiLib.h>
#include <Protocol/HiiConfigAccess.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hiitest {

using Bytes = std::vector<uint8_t>;

// --- Packages ---------------------------------------------------------------------

// Strings and package arrays by hand (tests/support).
using testsupport::PackageArray;
using testsupport::RawStringPackage;
using testsupport::StringDef;
using testsupport::StringPackage;
// Package list header, the packages, an end package (unless End is false).
Bytes PackageList(const EFI_GUID &Guid, std::initializer_list<Bytes> Packages, bool End = true);
// A GUID package (type 1) with a few bytes of data.
Bytes GuidPackage(const EFI_GUID &Guid, const Bytes &Data = {});
inline const EFI_HII_PACKAGE_LIST_HEADER *AsList(const Bytes &List) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data());
}

// Questions about the packages a list holds in the database.
struct HiiPackageListView {
  const host::HiiPackageList *List;
  size_t Count(UINT8 Type) const;
  bool Contains(const Bytes &Package) const;
};

// IFR opcodes for form packages. Scopes are closed with End().
class Ifr {
public:
  Ifr &FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help, const EFI_GUID &Class);
  Ifr &VarStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const char *Name, UINT16 Size);
  Ifr &VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT32 Attributes, const char *Name,
                   UINT16 Size);
  Ifr &Form(EFI_FORM_ID Id, EFI_STRING_ID Title);
  Ifr &Subtitle(EFI_STRING_ID Prompt);
  Ifr &Checkbox(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags,
                UINT8 CheckboxFlags = 0);
  // Size 1, 2, 4 or 8. With a default, the opcode opens a scope for it (closed here).
  Ifr &Numeric(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 Size,
               UINT64 Minimum, UINT64 Maximum, std::optional<UINT64> Default = std::nullopt);
  struct Choice {
    UINT64 Value;
    EFI_STRING_ID Text;
    UINT8 Flags = 0; // EFI_IFR_OPTION_DEFAULT ...
  };
  Ifr &OneOf(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 Size,
             const std::vector<Choice> &Choices);
  Ifr &String(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 MinSize,
              UINT8 MaxSize);
  Ifr &Action(EFI_QUESTION_ID Id, UINT8 QuestionFlags, EFI_STRING_ID QuestionConfig = 0);
  Ifr &Ref(EFI_QUESTION_ID Id, UINT8 QuestionFlags, EFI_FORM_ID Form);
  Ifr &ResetButton(EFI_DEFAULT_ID DefaultId);
  // suppressif / grayoutif on "question == value" (open a scope).
  Ifr &SuppressIfEqual(EFI_QUESTION_ID Id, UINT16 Value);
  Ifr &GrayOutIfEqual(EFI_QUESTION_ID Id, UINT16 Value);
  Ifr &End();
  // Bytes appended as they are (a malformed opcode, one the builder lacks).
  Ifr &Raw(const Bytes &Bytes);
  // The form package (header + opcodes).
  Bytes Package() const;

private:
  Ifr &Op(UINT8 OpCode, const Bytes &Body, bool Scope);
  Bytes Question(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 Flags) const;
  Bytes mOps;
};

// --- Config strings -----------------------------------------------------------------

// UTF-16 of a terminated pool string (NULL gives "(null)"), freed with FreePool.
std::u16string TakePoolString(CHAR16 *String);

// --- A driver with storage and a config access protocol ------------------------------

// The storage is answered through HiiLib and the routing protocol as drivers
// of this tree do: ExtractConfig and RouteConfig check the header with
// HiiIsConfigHdrMatch, convert with BlockToConfig / ConfigToBlock; a NULL
// request asks for the whole buffer. Callback runs OnCallback (default:
// EFI_UNSUPPORTED) and records what it saw, with the browser's data of the
// varstore at that moment (HiiGetBrowserData).
struct TestDriver : host::ProtocolInstance<EFI_HII_CONFIG_ACCESS_PROTOCOL, TestDriver> {
  struct Seen {
    EFI_BROWSER_ACTION Action;
    EFI_QUESTION_ID QuestionId;
    UINT8 Type;
    EFI_IFR_TYPE_VALUE Value;
    std::optional<Bytes> BrowserData; // HiiGetBrowserData during the call
  };
  using CallbackFn =
      std::function<EFI_STATUS(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, UINT8 Type,
                               EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request)>;

  TestDriver(const EFI_GUID &StoreGuid, std::u16string StoreName, Bytes Initial);
  // Installs a vendor device path (PathGuid) and the protocol on a new handle.
  EFI_HANDLE Install(host::Machine &Machine, const EFI_GUID &PathGuid);
  void Uninstall(host::Machine &Machine);

  EFI_GUID StoreGuid;
  std::u16string StoreName;
  Bytes Config;
  EFI_HANDLE Handle = nullptr;
  host::DevicePath Path;
  std::vector<std::u16string> Extracts; // requests (u"(null)" for NULL)
  std::vector<std::u16string> Routes;
  std::vector<Seen> Callbacks;
  CallbackFn OnCallback;
  EFI_STATUS ExtractStatus = EFI_SUCCESS; // forced failure of ExtractConfig

  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                         EFI_STRING *Progress, EFI_STRING *Results);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const CHAR16 *Configuration, EFI_STRING *Progress);
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest);
};

// --- The fixture --------------------------------------------------------------------

class HiiTest : public MachineTest {
protected:
  void SetUp() override;

  host::HiiServices &Hii() { return *mHii; }
  const EFI_HII_DATABASE_PROTOCOL *Db() { return mHii->Database(); }
  const EFI_HII_STRING_PROTOCOL *Str() { return mHii->String(); }
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return mHii->ConfigRouting(); }
  host::FormBrowser &Browser() { return mHii->Browser(); }

  // NewPackageList of a package list; EFI_SUCCESS expected.
  EFI_HII_HANDLE Add(const Bytes &List, EFI_HANDLE Driver = nullptr);

private:
  std::optional<host::HiiServices> mHii;
};

// GUIDs the tests use.
inline constexpr EFI_GUID kListGuid = {
    0x6A7B8C9D, 0x1234, 0x4321, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};
inline constexpr EFI_GUID kOtherListGuid = {
    0x6A7B8C9E, 0x1234, 0x4321, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x89}};
inline constexpr EFI_GUID kStoreGuid = {
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
inline constexpr EFI_GUID kFormSetGuid = {
    0xA1B2C3D4, 0xE5F6, 0x4711, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
inline constexpr EFI_GUID kPathGuid = {
    0xD00D0001, 0x0001, 0x0001, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
inline constexpr EFI_GUID kOtherPathGuid = {
    0xD00D0002, 0x0002, 0x0002, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x81}};
inline constexpr EFI_GUID kPlatformSetupClass = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

} // namespace hiitest
