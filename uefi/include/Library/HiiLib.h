// HII operations of the library layer on top of the HII database, HII string,
// configuration routing and form browser protocols, with the semantics of the
// EDK II HII library functions of the same names.
//
// The protocols are located with LocateProtocol when a function needs them
// (on every use, so that protocols installed again are found); gHiiDatabase,
// gHiiString and gHiiConfigRouting hold what was found last and stay NULL
// until then. Every function returns its failure as NULL, 0 or FALSE and
// leaves nothing allocated on any path; what it returns in pool belongs to
// the caller.
#pragma once

#include <Uefi.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

extern const EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern const EFI_HII_STRING_PROTOCOL *gHiiString;
extern const EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;

// Locates the three HII protocols into the globals above; the status of the
// first that is missing (EFI_NOT_READY before LibraryInitialize).
EFI_STATUS HiiLocateProtocols();

// One package list of the packages of every package array given (each a
// UINT32 length that counts itself, then packages back to back, as the
// build tools emit them), NULL-terminated, with an end package, registered
// under PackageListGuid for DeviceHandle (may be NULL). NULL on failure
// (also for a NULL GUID or an array whose length is below 4).
EFI_HII_HANDLE HiiAddPackages(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);
VOID HiiRemovePackages(EFI_HII_HANDLE HiiHandle);

// The string in pool. Language NULL: the language of the PlatformLang
// variable when the list has it, else the list's first language. A language
// given that the list lacks falls back the same way (a PlatformLang that
// exists but cannot be read gives NULL). Languages match as
// EDK II's best-language choice does: the tag, then the tag shortened at its
// last '-' ("en-US" finds "en"), and so on.
EFI_STRING HiiGetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);
// Sets the string in each language of SupportedLanguages (';'-separated; NULL:
// every language of the list except those beginning with "x-UEFI"); with
// StringId 0 a new string is made. Returns its ID, 0 on failure.
EFI_STRING_ID HiiSetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String,
                           const CHAR8 *SupportedLanguages);
// The list's languages ("en-US;fr-FR") in pool; NULL on failure.
CHAR8 *HiiGetSupportedLanguages(EFI_HII_HANDLE HiiHandle);

// A copy of the package list in pool (the database's export: header, then
// its packages) in *List, its size in *Size; the caller frees it. On a
// failure *List is NULL and *Size 0: the database's status (EFI_NOT_FOUND
// for an export without a header), EFI_OUT_OF_RESOURCES when the copy cannot
// be allocated, EFI_INVALID_PARAMETER for a NULL argument.
EFI_STATUS HiiExportPackageList(EFI_HII_HANDLE HiiHandle, EFI_HII_PACKAGE_LIST_HEADER **List, UINTN *Size);

// The handles of every package list (PackageListGuid NULL) or of those with
// that package list GUID, as a NULL-terminated pool array; NULL when there
// are none.
EFI_HII_HANDLE *HiiGetHiiHandles(const EFI_GUID *PackageListGuid);

// The form browser's uncommitted copy of a varstore, written into Buffer
// (the blocks of the formset's questions; other bytes keep what they held).
// FALSE when no formset is open, the varstore is not one of its own, or a
// block does not fit BufferSize.
BOOLEAN HiiGetBrowserData(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BufferSize,
                          UINT8 *Buffer);
// Writes Buffer into the browser's uncommitted copy: all BufferSize bytes, or
// only the blocks of RequestElement ("&OFFSET=..&WIDTH=.." ...).
BOOLEAN HiiSetBrowserData(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BufferSize,
                          const UINT8 *Buffer, const CHAR16 *RequestElement);

// "GUID=<guid>&NAME=<name>&PATH=<device path of DriverHandle>" in pool, hex
// digits in lower case (bytes of the GUID and the path in memory order, four
// digits per name character). Guid or Name NULL leave their value empty, as
// does a driver handle without a device path. NULL when the pool is exhausted.
EFI_STRING HiiConstructConfigHdr(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle);
// TRUE when ConfigHdr's GUID= is Guid and its NAME= is Name, exactly (hex
// digits of either case); a NULL Guid or Name is not compared. FALSE for a
// NULL or malformed ConfigHdr.
BOOLEAN HiiIsConfigHdrMatch(const CHAR16 *ConfigHdr, const EFI_GUID *Guid, const CHAR16 *Name);
