// SetupPagesDxe inside: the per-formset records, the formset table, the
// module state and the functions the parts of the driver share.
#pragma once

#include <Uefi.h>
#include <Guid/SetupPackageLists.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SystemInfoItem.h>

namespace SetupPages {

// --- Formsets ---------------------------------------------------------------------------

constexpr UINTN SETUP_FORMSET_COUNT = 4;

// Index into SetupFormsetTable and the record array: the order of registration.
enum SETUP_FORMSET_INDEX : UINTN {
  SetupFormsetUefiDrivers = 0,
  SetupFormsetAdvanced = 1,
  SetupFormsetSecurity = 2,
  SetupFormsetMain = 3,
};

struct SETUP_FORMSET_TABLE_ENTRY {
  const EFI_GUID *FormsetGuid; // also the package list GUID and the device path's vendor GUID
  const UINT8 *IfrPackages;    // package array: UINT32 length counting itself, then packages
};
extern const SETUP_FORMSET_TABLE_ENTRY SetupFormsetTable[SETUP_FORMSET_COUNT];

// "SMSI" in the low four bytes.
constexpr UINT64 SETUP_PAGE_PRIVATE_SIGNATURE = 0x49534D53;

struct SETUP_PAGE_PRIVATE {
  UINT64 Signature;
  EFI_HANDLE DriverHandle;
  EFI_HII_HANDLE HiiHandle; // NULL until the package list is registered
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_GUID FormsetGuid;
};
static_assert(offsetof(SETUP_PAGE_PRIVATE, Signature) == 0 &&
                  offsetof(SETUP_PAGE_PRIVATE, DriverHandle) == 8 &&
                  offsetof(SETUP_PAGE_PRIVATE, HiiHandle) == 16 &&
                  offsetof(SETUP_PAGE_PRIVATE, ConfigAccess) == 24 &&
                  offsetof(SETUP_PAGE_PRIVATE, FormsetGuid) == 48 && sizeof(SETUP_PAGE_PRIVATE) == 64,
              "SETUP_PAGE_PRIVATE layout");

// The device path of a formset's driver handle: one vendor node naming the
// formset, then the end node.
#pragma pack(push, 1)
struct SETUP_PAGE_DEVICE_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(SETUP_PAGE_DEVICE_PATH) == 24 && offsetof(SETUP_PAGE_DEVICE_PATH, Vendor.Guid) == 4 &&
                  offsetof(SETUP_PAGE_DEVICE_PATH, End) == 20,
              "SETUP_PAGE_DEVICE_PATH layout");

// --- Module state -----------------------------------------------------------------------

// Where the varstore opcodes of a form package array lie.
struct SETUP_VARSTORE_SPAN {
  const UINT8 *First;   // the first varstore opcode; NULL when the array declares none
  const UINT8 *End;     // just past the last one
  const UINT8 *Package; // the form package holding the first
  BOOLEAN Whole;        // they lie in several form packages: a lookup walks the whole array
};

// What the driver keeps for its life. Its own copies of the image handle and
// the tables: the library's globals belong to whichever entry ran last.
struct SETUP_PAGES_MODULE {
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  const EFI_HII_STRING_PROTOCOL *HiiString;
  const EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRouting;
  SETUP_PAGE_PRIVATE *Private;          // SETUP_FORMSET_COUNT records, NULL before the entry
  EFI_HII_HANDLE SetupStringsHiiHandle; // gSetupStringsPackageListGuid, NULL when it could not be added
  // Where the varstores of each formset of SetupFormsetTable lie, known
  // from the first request that walked its whole array (IsDeclaredVarStore).
  SETUP_VARSTORE_SPAN VarStoreSpans[SETUP_FORMSET_COUNT];
  BOOLEAN VarStoreSpanKnown[SETUP_FORMSET_COUNT];
};
extern constinit SETUP_PAGES_MODULE gModule;

// --- Start-up ---------------------------------------------------------------------------

// The library layer's start-up: the image handle and the tables, then the
// three HII protocols (their absence is not an error here).
EFI_STATUS StartLibrary(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Everything the entry does after the library's start-up, with the formsets
// and the string package array given (the driver's own: SetupFormsetTable and
// the compiled strings). FontPackages, when not NULL, is a package array of
// glyphs added with the string-only package list.
EFI_STATUS ModuleEntry(const SETUP_FORMSET_TABLE_ENTRY (&Formsets)[SETUP_FORMSET_COUNT],
                       const UINT8 *StringPackages, const UINT8 *FontPackages = nullptr);

// --- Published lookups -------------------------------------------------------------------

EFI_HII_HANDLE EFIAPI GetHiiHandle(const EFI_GUID *FormsetGuid);
EFI_STATUS EFIAPI LookupItemString(UINT32 Item, EFI_HII_HANDLE *HiiHandle, EFI_STRING_ID *StringId);

extern const SETUP_HII_HANDLE_PROTOCOL SetupHiiHandleInterface;
extern const SYSTEM_INFO_ITEM_PROTOCOL SystemInfoItemInterface;

// --- Message texts ------------------------------------------------------------------------

// The string in the platform language (or the list's first), else in en-US;
// a pool string the caller frees, NULL when neither exists.
CHAR16 *GetSetupString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);
// The same from the first package list named gSetupStringsPackageListGuid.
CHAR16 *GetSetupStringByListGuid(EFI_STRING_ID StringId);

// --- Served elsewhere in the driver -------------------------------------------------------

// The configuration access members shared by the four records.
EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              EFI_STRING *Progress);
EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// Notification of SystemInfoReadyProtocol; Context is the record array.
VOID EFIAPI BuildSystemInformation(EFI_EVENT Event, VOID *Context);

// --- Configuration access -------------------------------------------------------------------

// The header of a configuration string, taken by position: the GUID's 32
// hex digits at characters 5 to 36, '&' at 37, the name from character 43 to
// the next '&', four hex digits per character. The string is only read.
// EFI_INVALID_PARAMETER for a NULL Guid or Name (nothing written) and for a
// header that does not parse. *Name is a new pool string or NULL, which the
// caller frees also when the status is an error.
EFI_STATUS ParseConfigHeader(const CHAR16 *ConfigString, EFI_GUID *Guid, CHAR16 **Name);
// TRUE when one of the formsets of SetupFormsetTable declares a buffer
// varstore of this name and vendor GUID: the only variables the
// configuration access members read or write.
BOOLEAN IsDeclaredVarStore(const EFI_GUID *Guid, const CHAR16 *Name);
// TRUE when a form package of the package array (a UINT32 length that
// counts itself, then packages back to back) declares a buffer varstore of
// this name and vendor GUID. The walk stays within the array's length and
// within each package's and opcode's own: a package whose length does not
// fit ends it (FALSE), an opcode whose length does not fit ends the walk of
// its package.
BOOLEAN PackageArrayDeclaresVarStore(const UINT8 *Array, const EFI_GUID *Guid, const CHAR16 *Name);
// Where the walk of PackageArrayDeclaresVarStore meets the array's varstore
// opcodes: from the first to the end of the last, when they lie in one form
// package (Whole otherwise).
SETUP_VARSTORE_SPAN FindVarStoreSpan(const UINT8 *Array);
// PackageArrayDeclaresVarStore's answer for the array the span was found in,
// from the opcodes of the span alone.
BOOLEAN SpanDeclaresVarStore(const SETUP_VARSTORE_SPAN &Span, const UINT8 *Array, const EFI_GUID *Guid,
                             const CHAR16 *Name);

// Left by the password actions after a password was created, changed or
// removed (0: nothing pending); the next successful RouteConfig hands it to
// RefreshSecurityOptions and clears it.
extern constinit UINT8 PendingSecurityOptionsCode;
// Hands a security-options code to the password store and reloads what
// depends on it.
VOID RefreshSecurityOptions(UINT8 Code);

} // namespace SetupPages
