// The System Information builder inside: what its SMBIOS walk collects,
// the item texts it hands to SystemInfoStringProtocol, the processor, cache
// and memory-slot lines, and the splits of long texts over several lines.
#pragma once

#include "flags/FlagVariables.h"
#include "system-info/SmbiosWalk.h"

#include <Protocol/SystemInfoString.h>

namespace SetupPages {

// The SMBIOS record types the builder reads.
enum SMBIOS_RECORD_TYPE : EFI_SMBIOS_TYPE {
  SmbiosBiosInformation = 0,
  SmbiosSystemInformation = 1,
  SmbiosBaseboard = 2,
  SmbiosSystemEnclosure = 3,
  SmbiosProcessor = 4,
  SmbiosCache = 7,
  SmbiosPhysicalMemoryArray = 16,
  SmbiosMemoryDevice = 17,
  SmbiosMemoryArrayMappedAddress = 19,
  SmbiosPortableBattery = 22,
};

// ZyCpuFlags: bytes 0 and 1 a first and a second processor seen, bytes 2-3
// and 4-5 the device counts of the first and second memory array.
constexpr UINTN ZY_CPU_FLAGS_SIZE = 6;
constexpr UINT32 ZY_CPU_FLAGS_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

constexpr UINTN SYSTEM_INFO_PROCESSOR_LIMIT = 2;
constexpr UINTN SYSTEM_INFO_CACHE_SLOTS = 2;

enum SYSTEM_INFO_CACHE_LIST : UINTN {
  CacheListLevel3 = 0,
  CacheListLevel2 = 1,
  CacheListLevel1Data = 2,
  CacheListLevel1Other = 3,
  CacheListCount = 4,
};

struct SYSTEM_INFO_CACHES {
  SMBIOS_RECORD Records[SYSTEM_INFO_CACHE_SLOTS];
  UINTN Count;
};

// What the walk keeps for the lines made after it. Records stay valid for
// the notification: nothing changes the SMBIOS records meanwhile.
struct SYSTEM_INFO_COLLECTION {
  UINT8 CpuFlags[ZY_CPU_FLAGS_SIZE];
  SMBIOS_RECORD Processors[SYSTEM_INFO_PROCESSOR_LIMIT];
  UINTN ProcessorCount;
  SYSTEM_INFO_CACHES Caches[CacheListCount];
};

// --- Item texts ----------------------------------------------------------------------------
// Each returns SetItemText's status, EFI_NOT_FOUND when there is no text and
// EFI_OUT_OF_RESOURCES when its buffer cannot be allocated; a buffer made
// here is freed before it returns.

// Text (when not NULL) to the item.
EFI_STATUS SetItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, const CHAR16 *Text);
// The record's string named by the byte at Offset.
EFI_STATUS SetSmbiosStringItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, const SMBIOS_RECORD &Record,
                               UINTN Offset);
// The text PrintLib makes of Format in a buffer of Characters characters
// (its terminator included).
EFI_STATUS SetFormattedItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, UINTN Characters,
                            const CHAR16 *Format, ...);
// The text UnicodeValueToStringS makes of Value (Flags, Width) in a buffer of
// Width + 1 characters.
EFI_STATUS SetValueItem(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, UINTN Flags, UINT64 Value,
                        UINTN Width);

// --- Processors and caches --------------------------------------------------------------------

// The items of processor 0 or 1 (any out-parameter may be NULL); another
// index writes nothing.
VOID GetProcessorItems(UINTN Index, UINT32 *TypeItem, UINT32 *SteppingItem, UINT32 *SpeedItem,
                       UINT32 *CoresItem, UINT32 *CacheItem, UINT32 *MicrocodeItem);
// A processor record of the walk: the first two are taken, marked present
// and described; later ones change nothing.
VOID DescribeProcessor(SYSTEM_INFO_STRING_PROTOCOL *Strings, SYSTEM_INFO_COLLECTION *Collection,
                       const SMBIOS_RECORD &Record);
// A cache record of the walk, kept in the list of its level (at most two per
// list).
VOID CollectCache(SYSTEM_INFO_COLLECTION *Collection, const SMBIOS_RECORD &Record);
// The "L1 / L2 / L3" line of each processor taken.
VOID DescribeCaches(SYSTEM_INFO_STRING_PROTOCOL *Strings, const SYSTEM_INFO_COLLECTION &Collection);

// 11 characters and the terminator: the longest size is "2097088 KB".
constexpr UINTN CACHE_SIZE_TEXT_LENGTH = 12;
// An installed-size word as text: "48 KB", "2 MB", "0".
VOID FormatCacheSize(UINT16 Raw, CHAR16 (&Text)[CACHE_SIZE_TEXT_LENGTH]);

// --- Memory slots -------------------------------------------------------------------------------

// Its own walk: the device counts of the first two memory arrays into
// ZyCpuFlags, and each memory device's slot label and description.
VOID DescribeMemorySlots(SYSTEM_INFO_STRING_PROTOCOL *Strings);

// --- Texts over several lines --------------------------------------------------------------------

constexpr UINTN SYSTEM_INFO_LINE_LENGTH = 50;
constexpr UINTN SYSTEM_INFO_TEXT_LINES = 5;

// A text longer than one line goes half to each item's string (the first
// half rounded up), written straight into the setup strings; SetupMemFlags
// byte 0 says whether it did. Text is cut in the process. Nothing changes
// when SetupMemFlags cannot be read.
VOID SplitTextInTwo(CHAR16 *Text, UINT32 FirstItem, UINT32 SecondItem);
// A text over as few lines of at most 50 characters as it needs (up to
// five; the first lines one character longer where it does not divide
// evenly); SetupMemFlags byte 1 counts them. Text is cut in the process.
// Nothing changes when SetupMemFlags cannot be read.
VOID SplitTextIntoLines(CHAR16 *Text, const UINT32 (&Items)[SYSTEM_INFO_TEXT_LINES]);

// SetupMemFlags as read, to be written back whole with the attributes read.
struct SETUP_MEM_FLAGS {
  UINT8 Bytes[SETUP_MEM_FLAGS_SIZE];
  UINT32 Attributes;
};
// FALSE when the variable cannot be read (also when it is larger).
BOOLEAN ReadSetupMemFlags(SETUP_MEM_FLAGS *Flags);
VOID WriteSetupMemFlags(const SETUP_MEM_FLAGS &Flags);

} // namespace SetupPages
