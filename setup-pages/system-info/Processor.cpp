// The processor lines of the System Information pages: type, speed,
// stepping, cores and microcode revision of the first two processor records,
// and their cache sizes from the cache records the walk collected.
#include "flags/FlagVariables.h"
#include "system-info/SystemInfoBuilder.h"

#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>

namespace SetupPages {

namespace {

// Processor record (type 4) fields.
constexpr UINTN kProcessorId = 0x08; // UINT32: the first half of the Processor ID
constexpr UINTN kProcessorVersion = 0x10;
constexpr UINTN kCurrentSpeed = 0x16; // UINT16, MHz
constexpr UINTN kL1CacheHandle = 0x1A;
constexpr UINTN kL2CacheHandle = 0x1C;
constexpr UINTN kL3CacheHandle = 0x1E;
constexpr UINTN kCoreCount = 0x23;

// Cache record (type 7) fields.
constexpr UINTN kCacheConfiguration = 0x05; // UINT16; bits 1-0: the level less one
constexpr UINTN kInstalledSize = 0x09;      // UINT16; bit 15: 64 KB granularity
constexpr UINTN kSystemCacheType = 0x11;
constexpr UINT8 kCacheTypeInstruction = 3;
constexpr UINT8 kCacheTypeData = 4;

// IA32_BIOS_SIGN_ID: CPUID leaf 1 loads the microcode revision into its upper half.
constexpr UINT32 kBiosSignIdMsr = 0x8B;
// PlatformSupport byte 7: the platform's microcode revision is read fresh.
constexpr UINTN kPlatformSupportMicrocodeByte = 7;

constexpr UINTN kSteppingWidth = 2;
constexpr UINTN kSpeedWidth = 4;
constexpr UINTN kCoresWidth = 2;
constexpr UINTN kSpeedTextLength = sizeof("XXXX MHz"); // with the terminator
constexpr UINTN kCacheLineLength = 48;                 // 47 characters and the terminator

struct PROCESSOR_ITEMS {
  UINT32 Type, Stepping, Speed, Cores, Cache, Microcode;
};
constexpr PROCESSOR_ITEMS kProcessorItems[SYSTEM_INFO_PROCESSOR_LIMIT] = {
    {44, 48, 46, 119, 42, 50},
    {45, 49, 47, 120, 43, 51},
};

VOID DescribeSpeed(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item, UINT16 Megahertz) {
  PoolPtr<CHAR16> Text(AllocateZeroPool(kSpeedTextLength * sizeof(CHAR16)));
  if (!Text) {
    return;
  }
  UnicodeValueToStringS(Text.Get(), kSpeedTextLength * sizeof(CHAR16), 0, Megahertz, kSpeedWidth);
  StrCatS(Text.Get(), kSpeedTextLength, u" MHz");
  SetItem(Strings, Item, Text.Get());
}

// With PlatformSupport byte 7 set, the revision CPUID leaf 1 loads (the
// register cleared first), eight digits; otherwise the whole register as it
// is, sixteen digits. Nothing without PlatformSupport.
VOID DescribeMicrocode(SYSTEM_INFO_STRING_PROTOCOL *Strings, UINT32 Item) {
  UINT8 *Support = nullptr;
  const EFI_STATUS Status = ReadPlatformSupport(&Support);
  PoolPtr<UINT8> Owned(Support);
  if (EFI_ERROR(Status)) {
    return;
  }
  if (Support[kPlatformSupportMicrocodeByte] != 0) {
    AsmWriteMsr64(kBiosSignIdMsr, 0);
    AsmCpuid(1, nullptr, nullptr, nullptr, nullptr);
    SetValueItem(Strings, Item, RADIX_HEX, AsmReadMsr64(kBiosSignIdMsr) >> 32, 8);
  } else {
    SetValueItem(Strings, Item, RADIX_HEX, AsmReadMsr64(kBiosSignIdMsr), 16);
  }
}

// Whether a collected cache record belongs to the processor: by the handle
// the processor names for its level, and for level-1 caches also by being a
// level-1 cache of the list's kind.
BOOLEAN CacheOfProcessor(const SMBIOS_RECORD &Processor, SYSTEM_INFO_CACHE_LIST List,
                         const SMBIOS_RECORD &Cache) {
  static constexpr UINTN HandleField[CacheListCount] = {kL3CacheHandle, kL2CacheHandle, kL1CacheHandle,
                                                        kL1CacheHandle};
  UINT16 Handle = 0;
  if (SmbiosReadUint16(Processor, HandleField[List], &Handle) && Handle == Cache.Handle) {
    return TRUE;
  }
  if (List != CacheListLevel1Data && List != CacheListLevel1Other) {
    return FALSE;
  }
  UINT16 Configuration = 0;
  UINT8 Type = 0;
  SmbiosReadUint16(Cache, kCacheConfiguration, &Configuration);
  SmbiosReadUint8(Cache, kSystemCacheType, &Type);
  return (Configuration & 3) == 0 &&
         Type == (List == CacheListLevel1Data ? kCacheTypeData : kCacheTypeInstruction);
}

} // namespace

VOID GetProcessorItems(UINTN Index, UINT32 *TypeItem, UINT32 *SteppingItem, UINT32 *SpeedItem,
                       UINT32 *CoresItem, UINT32 *CacheItem, UINT32 *MicrocodeItem) {
  if (Index >= SYSTEM_INFO_PROCESSOR_LIMIT) {
    return;
  }
  const PROCESSOR_ITEMS &Items = kProcessorItems[Index];
  const struct {
    UINT32 *Out;
    UINT32 Item;
  } Outs[] = {{TypeItem, Items.Type},   {SteppingItem, Items.Stepping}, {SpeedItem, Items.Speed},
              {CoresItem, Items.Cores}, {CacheItem, Items.Cache},       {MicrocodeItem, Items.Microcode}};
  for (const auto &Out : Outs) {
    if (Out.Out != nullptr) {
      *Out.Out = Out.Item;
    }
  }
}

VOID DescribeProcessor(SYSTEM_INFO_STRING_PROTOCOL *Strings, SYSTEM_INFO_COLLECTION *Collection,
                       const SMBIOS_RECORD &Record) {
  if (Collection->ProcessorCount >= SYSTEM_INFO_PROCESSOR_LIMIT) {
    return;
  }
  const UINTN Index = Collection->ProcessorCount;
  PROCESSOR_ITEMS Items{};
  GetProcessorItems(Index, &Items.Type, &Items.Stepping, &Items.Speed, &Items.Cores, &Items.Cache,
                    &Items.Microcode);
  Collection->CpuFlags[Index] = 1;
  Collection->Processors[Index] = Record;
  Collection->ProcessorCount++;

  SetSmbiosStringItem(Strings, Items.Type, Record, kProcessorVersion);
  UINT32 Id = 0;
  if (SmbiosReadUint32(Record, kProcessorId, &Id)) {
    SetValueItem(Strings, Items.Stepping, RADIX_HEX, Id & 0xF, kSteppingWidth);
  }
  UINT16 Speed = 0;
  if (SmbiosReadUint16(Record, kCurrentSpeed, &Speed)) {
    DescribeSpeed(Strings, Items.Speed, Speed);
  }
  UINT8 Cores = 0;
  if (SmbiosReadUint8(Record, kCoreCount, &Cores)) {
    SetValueItem(Strings, Items.Cores, 0, Cores, kCoresWidth);
  }
  DescribeMicrocode(Strings, Items.Microcode);
}

VOID CollectCache(SYSTEM_INFO_COLLECTION *Collection, const SMBIOS_RECORD &Record) {
  // A record without its level, size or type tells nothing about a cache.
  UINT16 Configuration = 0;
  UINT8 Type = 0;
  if (!SmbiosHasField(Record, kInstalledSize, sizeof(UINT16)) ||
      !SmbiosReadUint16(Record, kCacheConfiguration, &Configuration) ||
      !SmbiosReadUint8(Record, kSystemCacheType, &Type)) {
    return;
  }
  const UINT16 Level = Configuration & 3;
  const SYSTEM_INFO_CACHE_LIST List = Level == 2               ? CacheListLevel3
                                      : Level == 1             ? CacheListLevel2
                                      : Type == kCacheTypeData ? CacheListLevel1Data
                                                               : CacheListLevel1Other;
  SYSTEM_INFO_CACHES &Caches = Collection->Caches[List];
  if (Caches.Count < SYSTEM_INFO_CACHE_SLOTS) {
    Caches.Records[Caches.Count++] = Record;
  }
}

VOID DescribeCaches(SYSTEM_INFO_STRING_PROTOCOL *Strings, const SYSTEM_INFO_COLLECTION &Collection) {
  for (UINTN Index = 0; Index < Collection.ProcessorCount; Index++) {
    if (Collection.CpuFlags[Index] == 0) {
      continue;
    }
    const SMBIOS_RECORD &Processor = Collection.Processors[Index];
    UINT16 Raw[CacheListCount] = {};
    for (UINTN List = 0; List < CacheListCount; List++) {
      const SYSTEM_INFO_CACHES &Caches = Collection.Caches[List];
      for (UINTN Slot = 0; Slot < Caches.Count; Slot++) {
        if (CacheOfProcessor(Processor, SYSTEM_INFO_CACHE_LIST(List), Caches.Records[Slot])) {
          SmbiosReadUint16(Caches.Records[Slot], kInstalledSize, &Raw[List]);
        }
      }
    }
    // The two level-1 words are added as they are, before decoding.
    const UINT16 Level1 = UINT16(Raw[CacheListLevel1Data] + Raw[CacheListLevel1Other]);
    CHAR16 L1[CACHE_SIZE_TEXT_LENGTH], L2[CACHE_SIZE_TEXT_LENGTH], L3[CACHE_SIZE_TEXT_LENGTH];
    FormatCacheSize(Level1, L1);
    FormatCacheSize(Raw[CacheListLevel2], L2);
    FormatCacheSize(Raw[CacheListLevel3], L3);
    UINT32 Item = 0;
    GetProcessorItems(Index, nullptr, nullptr, nullptr, nullptr, &Item, nullptr);
    SetFormattedItem(Strings, Item, kCacheLineLength, u"%s / %s / %s", L1, L2, L3);
  }
}

VOID FormatCacheSize(UINT16 Raw, CHAR16 (&Text)[CACHE_SIZE_TEXT_LENGTH]) {
  static constexpr const CHAR16 *Units[] = {u"", u" KB", u" MB", u" GB"};
  UINT32 Size = (Raw & 0x8000) != 0 ? UINT32(Raw & 0x7FFF) * 64 : Raw;
  UINTN Unit = 0;
  if (Size != 0) {
    Unit = 1;
    while (Size % 1024 == 0 && Unit + 1 < ARRAY_SIZE(Units)) {
      Size /= 1024;
      Unit++;
    }
  }
  UnicodeSPrint(Text, sizeof Text, u"%d%s", Size, Units[Unit]);
}

} // namespace SetupPages
