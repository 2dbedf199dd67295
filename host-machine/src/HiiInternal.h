// What the parts of the HII services share inside the machine: readers of
// package bytes, the string-package model and its edits, and config-string
// scanning on raw CHAR16 text.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <host/Hii.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::hii_detail {

// --- Little-endian reads and writes on byte vectors (no alignment assumed) ---
inline uint16_t Read16(const uint8_t *P) {
  return uint16_t(P[0] | (P[1] << 8));
}
inline uint32_t Read24(const uint8_t *P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
}
inline uint32_t Read32(const uint8_t *P) {
  return Read24(P) | (uint32_t(P[3]) << 24);
}
inline void Put16(std::vector<uint8_t> &Out, uint32_t Value) {
  Out.push_back(uint8_t(Value));
  Out.push_back(uint8_t(Value >> 8));
}
inline void Write24(uint8_t *P, uint32_t Value) {
  P[0] = uint8_t(Value);
  P[1] = uint8_t(Value >> 8);
  P[2] = uint8_t(Value >> 16);
}
inline void Write32(uint8_t *P, uint32_t Value) {
  Write24(P, Value);
  P[3] = uint8_t(Value >> 24);
}

// Largest length a package header can state.
constexpr uint32_t MaxPackageLength = 0xFFFFFF;

// --- String packages -----------------------------------------------------------

// One string ID as a package defines it.
struct StringEntry {
  size_t BlockOffset = 0; // of the block that defines the ID (in the package)
  size_t BlockLength = 0;
  UINT8 BlockType = 0;     // EFI_HII_SIBT_*
  size_t TextOffset = 0;   // of this ID's text in the package
  size_t TextLength = 0;   // bytes of the text, terminator included
  size_t IndexInBlock = 0; // multi-string blocks: which of the block's strings
  size_t CountInBlock = 1;
  EFI_STRING_ID DuplicateOf = 0; // SIBT_DUPLICATE: the ID it repeats
  std::optional<UINT8> FontId;   // *_FONT blocks
};

struct StringPackageModel {
  std::string Language; // the tag as stored
  UINT32 HdrSize = 0;
  UINT32 StringInfoOffset = 0;
  EFI_STRING_ID LanguageName = 0;
  std::map<EFI_STRING_ID, StringEntry> Strings;
  UINT32 NextId = 1;    // the ID after the last one defined or skipped
  size_t EndOffset = 0; // of the SIBT_END block
};

// Reads and checks a whole string package (header included). Every block
// must lie inside the package, the block list must end with SIBT_END and
// no string ID may pass 0xFFFF. On failure Error says why.
std::optional<StringPackageModel> ParseStringPackage(const std::vector<uint8_t> &Package, std::string *Error);
// The text of an ID (duplicates resolved); nothing when the ID is absent.
std::optional<std::u16string> StringText(const std::vector<uint8_t> &Package, const StringPackageModel &Model,
                                         EFI_STRING_ID Id);
// Replaces the text of an existing ID: its block (or its part of a
// multi-string block) becomes one UCS-2 block, keeping a font identifier.
// The package grows or shrinks; its length field is updated. FALSE (and
// nothing changed) when the package would pass the largest package length.
bool ReplaceString(std::vector<uint8_t> &Package, const StringPackageModel &Model, EFI_STRING_ID Id,
                   std::u16string_view Text);
// Appends a UCS-2 block for Id in front of SIBT_END, with SKIP2 blocks for the
// IDs between the package's last one and Id. FALSE as ReplaceString.
bool AppendString(std::vector<uint8_t> &Package, const StringPackageModel &Model, EFI_STRING_ID Id,
                  std::u16string_view Text);
// A new string package of Language: its language name as string 1, empty
// strings up to LastId.
std::vector<uint8_t> NewStringPackage(std::string_view Language, std::u16string_view LanguageName,
                                      EFI_STRING_ID LastId);

// --- IFR -----------------------------------------------------------------------

// Checks that a form package is a sequence of whole opcodes.
bool CheckFormPackage(const std::vector<uint8_t> &Package, std::string *Error);

struct IfrVarStore {
  UINT8 OpCode = 0; // EFI_IFR_VARSTORE_OP, _EFI_OP or _NAME_VALUE_OP
  EFI_VARSTORE_ID Id = 0;
  EFI_GUID Guid{};
  std::u16string Name; // ASCII name widened; empty for name/value stores
  UINT16 Size = 0;
  UINT32 Attributes = 0;
};
// Every varstore opcode of a form package, in order.
std::vector<IfrVarStore> VarStoresOf(const std::vector<uint8_t> &Package);

// --- Config strings ------------------------------------------------------------

inline bool StartsWith(const CHAR16 *Text, std::u16string_view Prefix) {
  for (size_t Index = 0; Index < Prefix.size(); Index++) {
    if (Text[Index] != Prefix[Index]) {
      return false;
    }
  }
  return true;
}
inline int HexValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') {
    return C - u'0';
  }
  if (C >= u'a' && C <= u'f') {
    return C - u'a' + 10;
  }
  if (C >= u'A' && C <= u'F') {
    return C - u'A' + 10;
  }
  return -1;
}

// A hexadecimal field from Text up to the next '&' or the terminator, read
// as a number: the last two digits are byte 0 (little-endian bytes, an odd
// first digit standing alone). Malformed when empty or not all hex digits.
struct HexField {
  bool Valid = false;
  size_t Length = 0;          // characters consumed
  std::vector<uint8_t> Bytes; // little-endian
  // The value when it fits 64 bits.
  std::optional<uint64_t> Number() const;
};
HexField ReadHexField(const CHAR16 *Text);

// <ConfigHdr> fields of one config string: GUID (16 bytes in memory order),
// NAME (4 hex digits per character) and PATH (device-path bytes).
struct ConfigHeader {
  bool HasGuid = false;
  EFI_GUID Guid{};
  bool HasName = false;
  std::u16string Name;
  bool HasPath = false;
  std::vector<uint8_t> Path;
  size_t Length = 0; // characters of the header (up to the '&' after PATH, or the end)
};
// Reads the header at the start of Text; nothing when it does not start with
// "GUID=" or has no well-formed PATH.
std::optional<ConfigHeader> ReadConfigHeader(const CHAR16 *Text);

size_t Length16(const CHAR16 *Text);

} // namespace host::hii_detail

namespace host {

class Machine;

// Brings every string package of a list to the list's highest string ID
// (a SKIP2 block before SIBT_END where a language ends early), as OVMF's
// database does with the packages it receives.
void PadStringPackages(HiiPackageList &List);

// The HII services: database, strings, routing, and the browser they own.
class HiiCore {
public:
  explicit HiiCore(Machine &Owner);
  ~HiiCore();
  HiiCore(const HiiCore &) = delete;
  HiiCore &operator=(const HiiCore &) = delete;

  EFI_HII_DATABASE_PROTOCOL *Database();
  EFI_HII_STRING_PROTOCOL *String();
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting();
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser2();
  FormBrowser &Browser() { return *mBrowser; }
  EFI_HANDLE Handle() const { return mHandle; }
  EFI_HANDLE BrowserHandle() const { return mBrowserHandle; }
  Machine &Owner() { return mOwner; }

  // --- Inspection --------------------------------------------------------------
  std::vector<EFI_HII_HANDLE> Handles() const;
  HiiPackageList *Find(EFI_HII_HANDLE Handle);
  const HiiPackageList *Find(EFI_HII_HANDLE Handle) const;
  std::vector<uint8_t> Export(EFI_HII_HANDLE Handle) const;
  std::optional<std::u16string> StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                         std::string_view Language) const;
  std::vector<std::string> Languages(EFI_HII_HANDLE Handle) const;
  std::optional<std::vector<uint8_t>> DevicePathOf(EFI_HII_HANDLE Handle) const;
  std::vector<HiiAccessCall> AccessCalls;
  std::vector<HiiNotification> Notifications;

  // --- The protocol members ----------------------------------------------------
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                            EFI_HII_HANDLE *Handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE Handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  EFI_STATUS ListPackageLists(UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                              EFI_HII_HANDLE *Handle);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS RegisterPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                   EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                   EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS UnregisterPackageNotify(EFI_HANDLE NotificationHandle);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle);

  EFI_STATUS NewString(EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId, const CHAR8 *Language,
                       const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS GetString(const CHAR8 *Language, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                       EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS SetString(EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
                       const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS GetSecondaryLanguages(EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
                                   CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize);

  EFI_STATUS ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS ExportConfig(EFI_STRING *Results);
  EFI_STATUS RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress);
  EFI_STATUS BlockToConfig(const CHAR16 *ConfigRequest, const UINT8 *Block, UINTN BlockSize,
                           EFI_STRING *Config, EFI_STRING *Progress);
  EFI_STATUS ConfigToBlock(const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
  EFI_STATUS GetAltConfig(const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
                          const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                          EFI_STRING *AltCfgResp);

  // --- For the machine and the browser ----------------------------------------
  // Forgets every package list and registration and installs the protocols
  // on new handles of the current boot.
  void Install(const HiiOptions &Options);
  // A pool copy of Text (terminated); NULL when the pool is exhausted.
  CHAR16 *PoolString(std::u16string_view Text);
  VOID FreePool(VOID *Buffer);

  struct Instances;

private:
  struct Registration {
    EFI_HANDLE NotifyHandle;
    UINT8 PackageType;
    EFI_GUID Guid;
    EFI_HII_DATABASE_NOTIFY Function;
    EFI_HII_DATABASE_NOTIFY_TYPE Types;
  };
  void Notify(const HiiPackageList &List, const std::vector<uint8_t> &Package,
              EFI_HII_DATABASE_NOTIFY_TYPE Type);
  // The driver a <ConfigRequest> goes to and, when a package list of that
  // device path declares the request's varstore, the list and the varstore.
  EFI_STATUS RouteTarget(const CHAR16 *Request, EFI_HANDLE *DriverHandle, const HiiPackageList **List,
                         std::optional<hii_detail::IfrVarStore> *Store);
  // One <ConfigRequest>: Input receives what the driver was given (the
  // request, completed when it was <ConfigHdr> alone).
  EFI_STATUS ExtractOne(const std::u16string &Request, std::u16string &Input, std::u16string &Results,
                        const CHAR16 **DriverProgress);
  EFI_STATUS RouteOne(const std::u16string &Configuration, const CHAR16 **DriverProgress);

  Machine &mOwner;
  std::unique_ptr<Instances> mInstances;
  std::unique_ptr<FormBrowser> mBrowser;
  EFI_HANDLE mHandle = nullptr;
  EFI_HANDLE mBrowserHandle = nullptr;
  std::vector<std::unique_ptr<HiiPackageList>> mLists;   // database order
  std::vector<std::unique_ptr<uint64_t>> mHandleObjects; // what HII handles point at (never reused)
  std::vector<Registration> mRegistrations;
  std::vector<std::unique_ptr<uint64_t>> mNotifyObjects;
};

} // namespace host
