// The differential table of HII behaviour: one set of cases, each with the
// input, the expected status, the expected Progress position and the
// expected output. The same table is run against OVMF's HII services in the
// VM (vm/hii) and against the emulated machine's on the host, so both are
// held to one answer. Where OVMF answers otherwise than the UEFI
// specification describes, the table follows OVMF and the case says so
// (OVMF-NOTES.md lists every such point).
//
// Freestanding: compiled into a boot application as well as a host test.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Where Progress is expected to point, as an index into the input, or one of
// these:
constexpr INT32 HII_PROGRESS_NULL = -1;      // set to NULL
constexpr INT32 HII_PROGRESS_UNTOUCHED = -2; // left as the caller had set it
constexpr INT32 HII_PROGRESS_OUTSIDE = -3;   // set, but not into the input string
constexpr INT32 HII_PROGRESS_END = -4;       // at the input's terminator (index = length)

// The block every BlockToConfig case reads from (distinct bytes, hex letters
// in both nibbles so that the case of the produced digits shows).
constexpr UINTN HII_DIFF_BLOCK_SIZE = 32;
extern const UINT8 gHiiDiffBlock[HII_DIFF_BLOCK_SIZE];

struct HII_BLOCK_TO_CONFIG_CASE {
  const CHAR16 *Name;
  const CHAR16 *Request; // nullptr: passed as NULL
  UINTN BlockSize;       // bytes of gHiiDiffBlock offered
  BOOLEAN NullBlock;     // pass Block = NULL
  EFI_STATUS Status;
  INT32 Progress;
  const CHAR16 *Config; // expected *Config; nullptr: expected to stay NULL
};

// ConfigToBlock writes into a buffer prefilled with this byte; bytes past
// BlockSize must keep it.
constexpr UINT8 HII_DIFF_FILL = 0xA5;
constexpr UINTN HII_DIFF_MAX_BLOCK = 48;

struct HII_CONFIG_TO_BLOCK_CASE {
  const CHAR16 *Name;
  const CHAR16 *Response; // nullptr: passed as NULL
  UINTN BlockSize;        // *BlockSize passed in
  BOOLEAN NullBlock;      // pass Block = NULL
  BOOLEAN NullBlockSize;  // pass BlockSize = NULL
  EFI_STATUS Status;
  INT32 Progress;
  UINTN BlockSizeOut; // expected *BlockSize afterwards
  // Expected block: the first BlockSize bytes after the call, given as the
  // bytes that differ from HII_DIFF_FILL: (offset, value) pairs.
  const UINT8 *Written; // pairs, nullptr for none
  UINTN WrittenPairs;
  // Bit n set: byte n is not compared (its content is not defined).
  UINT64 Unchecked;
};

// Which package list handle a string case passes.
enum HII_DIFF_HANDLE : UINT8 {
  HiiDiffHandleOurs,  // the string package list the runner registered
  HiiDiffHandleNull,  // NULL
  HiiDiffHandleStale, // a pointer that is no package list
};

struct HII_GET_STRING_CASE {
  const CHAR16 *Name;
  const CHAR8 *Language; // nullptr: passed as NULL
  EFI_STRING_ID StringId;
  HII_DIFF_HANDLE Handle;
  UINTN BufferSize;   // *StringSize passed in (bytes)
  BOOLEAN NullBuffer; // pass String = NULL
  EFI_STATUS Status;
  UINTN SizeOut;      // expected *StringSize afterwards
  const CHAR16 *Text; // expected text (EFI_SUCCESS only)
};

struct HII_GET_LANGUAGES_CASE {
  const CHAR16 *Name;
  HII_DIFF_HANDLE Handle;
  UINTN BufferSize; // *LanguagesSize passed in (bytes)
  BOOLEAN NullBuffer;
  EFI_STATUS Status;
  UINTN SizeOut;
  const CHAR8 *Languages; // expected text (EFI_SUCCESS only)
};

// The string package list the runner registers: package list header, one
// string package per language (en-US, ja-JA, da-DA, sv-SV, no-NO; IDs 4..9
// are a SKIP2 run in each; sv-SV also skips ID 3; no-NO ends at ID 10, the
// others at 11), the end package.
extern const EFI_GUID gHiiDiffPackageListGuid;
extern const UINT8 *const gHiiDiffStringPackageList;
extern const UINTN gHiiDiffStringPackageListSize;
// What ExportPackageLists gives back for it: the database brings every
// language of a list to the same highest string ID, so no-NO's package gains
// a SKIP2 block for ID 11 before its end block.
extern const UINT8 *const gHiiDiffStringPackageListExported;
extern const UINTN gHiiDiffStringPackageListExportedSize;

// Routing through a driver: the runner installs a driver handle with a
// vendor device path and an EFI_HII_CONFIG_ACCESS_PROTOCOL, registers a form
// package with one buffer varstore for it, and calls the routing protocol's
// ExtractConfig / RouteConfig. The driver answers with BlockToConfig /
// ConfigToBlock of the routing protocol on its block gHiiDiffDriverBlock.
enum HII_ROUTE_CALL : UINT8 {
  HiiRouteExtract,
  HiiRouteRoute,
};

struct HII_ROUTE_CASE {
  const CHAR16 *Name;
  HII_ROUTE_CALL Call;
  const CHAR16 *Input; // Request or Configuration
  EFI_STATUS Status;
  INT32 Progress;
  const CHAR16 *Results;   // ExtractConfig's *Results; nullptr: stays NULL
  const CHAR16 *DriverSaw; // the string the driver was last called with; nullptr: not called
  UINT8 DriverCalls;       // how often the driver was called
};

constexpr UINTN HII_DIFF_DRIVER_BLOCK_SIZE = 4;
extern const UINT8 gHiiDiffDriverBlock[HII_DIFF_DRIVER_BLOCK_SIZE];
// The driver handle's device path (vendor hardware node, end node).
extern const UINT8 gHiiDiffDriverPath[24];
// The package list registered for the driver: header, the form package
// (formset, buffer varstore "Data" of 4 bytes, a form with a checkbox at 0,
// a one-byte numeric at 1 and a two-byte numeric at 2), the end package.
extern const UINT8 *const gHiiDiffRoutingPackageList;
extern const UINTN gHiiDiffRoutingPackageListSize;
// The export of that list as "type:length" per package, e.g. "02:112 df:4".
extern const CHAR16 *const gHiiDiffRoutingExportLayout;

struct HII_DIFF_TABLE {
  const HII_BLOCK_TO_CONFIG_CASE *BlockToConfig;
  UINTN BlockToConfigCount;
  const HII_CONFIG_TO_BLOCK_CASE *ConfigToBlock;
  UINTN ConfigToBlockCount;
  const HII_GET_STRING_CASE *GetString;
  UINTN GetStringCount;
  const HII_GET_LANGUAGES_CASE *GetLanguages;
  UINTN GetLanguagesCount;
  const HII_ROUTE_CASE *Routing;
  UINTN RoutingCount;
};
extern const HII_DIFF_TABLE gHiiDiffTable;
