// BuildSystemInformation: the live texts of the System Information, Advanced
// System Information and Update System BIOS forms, once per boot, when the
// platform installs SystemInfoReadyProtocol. The texts come from the SMBIOS
// records, the processor and a few setup and manufacturing variables; each
// goes to SystemInfoStringProtocol under its item number.
#include "entry/SetupPagePrivate.h"
#include "system-info/SystemInfoBuilder.h"
#include "SecurityIfr.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiLib.h>

namespace SetupPages {

namespace {

// The items this part sets.
enum : UINT32 {
  ItemSystemBios = 1,
  ItemProductName = 3,
  ItemSerialNumber = 4,
  ItemSkuNumber = 6,
  ItemUuid = 8,
  ItemBoardCtNumber = 9,
  ItemChassisAssetTag = 10, // and 11: no form shows them
  ItemChassisAssetTagEnd = 11,
  ItemAssetTracking = 12,
  ItemAssetTrackingEnd = 13,
  ItemMemorySize = 14,
  ItemFeatureByte = 15, // to 19
  ItemBuildId = 20,
  ItemProductFamily = 21,
  ItemBoardId = 22,
  ItemPrimaryBattery = 28,
  ItemSecondaryBattery = 29,
  ItemBornOnDate = 38,
  ItemBiosInstallDate = 39,
  ItemBiosVersion = 40,
  ItemBiosReleaseDate = 41,
  ItemMemorySpeed = 52,
};
constexpr UINT32 kFeatureByteItems[SYSTEM_INFO_TEXT_LINES] = {15, 16, 17, 18, 19};

// Fields of the records read here.
constexpr UINTN kBiosVersion = 0x05, kBiosReleaseDate = 0x08; // type 0
constexpr UINTN kProductName = 0x05, kSystemSerial = 0x07, kUuid = 0x08, kSku = 0x19,
                kFamily = 0x1A;                                        // type 1
constexpr UINTN kBoardProduct = 0x05, kBoardSerial = 0x07;             // type 2
constexpr UINTN kAssetTag = 0x08;                                      // type 3
constexpr UINTN kMemorySpeed = 0x15, kConfiguredMemorySpeed = 0x20;    // type 17
constexpr UINTN kStartingAddress = 0x04, kEndingAddress = 0x08;        // type 19, kilobytes
constexpr UINTN kSbdsSerialNumber = 0x10, kSbdsManufactureDate = 0x12; // type 22
constexpr UINTN kUuidSize = 16;

constexpr UINTN kBiosLineLength = 100;    // characters, the terminator included
constexpr UINTN kProductNameFlagByte = 4; // SetupMemFlags: the product name takes a line of its own
constexpr UINTN kMemorySizeLength = 24;   // "%lu MB" of any 64-bit count
constexpr UINTN kMemorySpeedLength = 12;  // "65535 MHz"
constexpr UINTN kBatteryLength = 17;      // "65535 2107/15/31"
constexpr UINTN kBatteryLimit = 2;
constexpr UINTN kZyTagsSize = SecurityVarStoreZY_TAGSSize; // starts with the Asset Tracking Number
constexpr UINTN kFeatureByteLength = SYSTEM_INFO_LINE_LENGTH * SYSTEM_INFO_TEXT_LINES;
constexpr UINTN kDateLength = 11;    // "MM/DD/YYYY" and the terminator
constexpr UINTN kBornOnDateSize = 8; // ASCII digits: year (4), month (2), day (2)
constexpr UINT32 kInstallDateAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
static_assert(sizeof(EFI_TIME) == 16, "BiosInstallDate holds one EFI_TIME");

struct BUILD_STATE {
  SYSTEM_INFO_STRING_PROTOCOL *Strings;
  SYSTEM_INFO_COLLECTION Collection;
  UINTN Batteries;
  UINT64 MappedKilobytes; // the address ranges of every type 19 record
  BOOLEAN MappedSeen;
};

// Type 0: version, release date, and the two on one line.
VOID DescribeBios(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  PoolPtr<CHAR16> Line(AllocateZeroPool(kBiosLineLength * sizeof(CHAR16)));
  if (!Line) {
    return;
  }
  PoolPtr<CHAR16> Version, Date;
  const EFI_STATUS VersionStatus = GetSmbiosStringAt(Record, kBiosVersion, Version.Out());
  const EFI_STATUS DateStatus = GetSmbiosStringAt(Record, kBiosReleaseDate, Date.Out());
  SetItem(State.Strings, ItemBiosVersion, Version.Get());
  SetItem(State.Strings, ItemBiosReleaseDate, Date.Get());
  // A part that exists but could not be copied would leave the line wrong.
  if (VersionStatus == EFI_OUT_OF_RESOURCES || DateStatus == EFI_OUT_OF_RESOURCES) {
    return;
  }
  // What does not fit the line is cut.
  UINTN Used = 0;
  if (Version) {
    Used = UnicodeSPrint(Line.Get(), kBiosLineLength * sizeof(CHAR16), u"%s  ", Version.Get());
  }
  if (Date) {
    UnicodeSPrint(Line.Get() + Used, (kBiosLineLength - Used) * sizeof(CHAR16), u"%s", Date.Get());
  }
  SetItem(State.Strings, ItemSystemBios, Line.Get());
}

// Type 1: product name (and whether it needs a line of its own), serial
// number, SKU, UUID and family.
VOID DescribeSystem(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  PoolPtr<CHAR16> Name;
  GetSmbiosStringAt(Record, kProductName, Name.Out());
  SetItem(State.Strings, ItemProductName, Name.Get());
  SETUP_MEM_FLAGS Flags;
  if (Name && StrLen(Name.Get()) > SYSTEM_INFO_LINE_LENGTH && ReadSetupMemFlags(&Flags)) {
    Flags.Bytes[kProductNameFlagByte] = 1;
    WriteSetupMemFlags(Flags);
  }
  SetSmbiosStringItem(State.Strings, ItemSerialNumber, Record, kSystemSerial);
  SetSmbiosStringItem(State.Strings, ItemSkuNumber, Record, kSku);
  if (SmbiosHasField(Record, kUuid, kUuidSize)) {
    // Two uppercase digits per byte, in the order the bytes are stored.
    CHAR16 Uuid[2 * kUuidSize + 1];
    for (UINTN Index = 0; Index < kUuidSize; Index++) {
      UnicodeSPrint(Uuid + 2 * Index, 3 * sizeof(CHAR16), u"%02X", Record.Data[kUuid + Index]);
    }
    SetItem(State.Strings, ItemUuid, Uuid);
  }
  SetSmbiosStringItem(State.Strings, ItemProductFamily, Record, kFamily);
}

// Type 3: the chassis asset tag, then the Asset Tracking Number of ZY_TAGS
// (an empty text when the variable cannot be read or is larger), each split
// over two lines when long.
VOID DescribeEnclosure(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  PoolPtr<CHAR16> Tag;
  GetSmbiosStringAt(Record, kAssetTag, Tag.Out());
  if (!EFI_ERROR(SetItem(State.Strings, ItemChassisAssetTag, Tag.Get()))) {
    SplitTextInTwo(Tag.Get(), ItemChassisAssetTag, ItemChassisAssetTagEnd);
  }
  // One character more than the variable holds: the text is terminated
  // even when the variable's is not.
  CHAR16 Tracking[kZyTagsSize / sizeof(CHAR16) + 1] = {};
  UINTN Size = kZyTagsSize;
  if (EFI_ERROR(
          gModule.RuntimeServices->GetVariable(SecurityVarStoreZY_TAGSName, &gSetupVariableGuid, nullptr, &Size, Tracking))) {
    ZeroMem(Tracking, sizeof Tracking);
  }
  if (!EFI_ERROR(SetItem(State.Strings, ItemAssetTracking, Tracking))) {
    SplitTextInTwo(Tracking, ItemAssetTracking, ItemAssetTrackingEnd);
  }
}

// Type 17: the configured speed of the last device with a speed.
VOID DescribeMemorySpeed(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  UINT16 Speed = 0, Configured = 0;
  if (SmbiosReadUint16(Record, kMemorySpeed, &Speed) && Speed != 0 &&
      SmbiosReadUint16(Record, kConfiguredMemorySpeed, &Configured)) {
    SetFormattedItem(State.Strings, ItemMemorySpeed, kMemorySpeedLength, u"%d MHz", Configured);
  }
}

// Type 19: one address range of memory, added to the others.
VOID CountMappedMemory(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  UINT32 Start = 0, End = 0;
  if (SmbiosReadUint32(Record, kStartingAddress, &Start) && SmbiosReadUint32(Record, kEndingAddress, &End) &&
      End >= Start) {
    State.MappedKilobytes += UINT64(End) - Start + 1;
    State.MappedSeen = TRUE;
  }
}

// Type 22, the first two records: SBDS serial number and manufacture date.
VOID DescribeBattery(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  if (State.Batteries >= kBatteryLimit) {
    return;
  }
  const UINT32 Item = State.Batteries == 0 ? ItemPrimaryBattery : ItemSecondaryBattery;
  State.Batteries++;
  UINT16 Serial = 0, Date = 0;
  if (SmbiosReadUint16(Record, kSbdsSerialNumber, &Serial) &&
      SmbiosReadUint16(Record, kSbdsManufactureDate, &Date)) {
    SetFormattedItem(State.Strings, Item, kBatteryLength, u"%05d %04d/%02d/%02d", Serial, (Date >> 9) + 1980,
                     (Date >> 5) & 0xF, Date & 0x1F);
  }
}

// Type 2: the board's serial number (its CT number) and product (its ID).
VOID DescribeBoard(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  SetSmbiosStringItem(State.Strings, ItemBoardCtNumber, Record, kBoardSerial);
  SetSmbiosStringItem(State.Strings, ItemBoardId, Record, kBoardProduct);
}

VOID TakeProcessor(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  DescribeProcessor(State.Strings, &State.Collection, Record);
}

VOID TakeCache(BUILD_STATE &State, const SMBIOS_RECORD &Record) {
  CollectCache(&State.Collection, Record);
}

// What the walk does with each record type it reads.
struct RECORD_RULE {
  EFI_SMBIOS_TYPE Type;
  VOID (*Apply)(BUILD_STATE &State, const SMBIOS_RECORD &Record);
};
constexpr RECORD_RULE kRecordRules[] = {
    {SmbiosBiosInformation, DescribeBios},
    {SmbiosSystemInformation, DescribeSystem},
    {SmbiosBaseboard, DescribeBoard},
    {SmbiosSystemEnclosure, DescribeEnclosure},
    {SmbiosProcessor, TakeProcessor},
    {SmbiosCache, TakeCache},
    {SmbiosMemoryArrayMappedAddress, CountMappedMemory},
    {SmbiosMemoryDevice, DescribeMemorySpeed},
    {SmbiosPortableBattery, DescribeBattery},
};

VOID WalkSmbios(BUILD_STATE &State, EFI_SMBIOS_PROTOCOL *Smbios) {
  SMBIOS_WALK Walk;
  SmbiosWalkStart(&Walk, Smbios);
  SMBIOS_RECORD Record;
  while (SmbiosWalkNext(&Walk, &Record)) {
    for (const RECORD_RULE &Rule : kRecordRules) {
      if (Rule.Type == Record.Type) {
        Rule.Apply(State, Record);
      }
    }
  }
  if (State.MappedSeen) {
    SetFormattedItem(State.Strings, ItemMemorySize, kMemorySizeLength, u"%lu MB",
                     State.MappedKilobytes >> 10);
  }
}

// The text a variable holds: its characters up to the first NUL or the end
// of its data, at most MaxLength of them, in a new pool string (empty for a
// variable without data); NULL when it cannot be read.
CHAR16 *ReadVariableText(const CHAR16 *Name, const EFI_GUID *Guid, UINTN MaxLength) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(GetVariable2(Name, Guid, &Data, &Size))) {
    return nullptr;
  }
  PoolPtr<CHAR16> Value(Data);
  const UINTN Characters = Size / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Characters && Length < MaxLength && Value[Length] != 0) {
    Length++;
  }
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Text != nullptr && Length > 0) {
    CopyMem(Text, Value.Get(), Length * sizeof(CHAR16));
  }
  return Text;
}

// The Feature Byte over as many lines as it needs (at most five: a longer
// text is cut there).
VOID DescribeFeatureByte(BUILD_STATE &State) {
  PoolPtr<CHAR16> Feature(ReadVariableText(u"FactoryConfig", &gFactoryVariableGuid, kFeatureByteLength));
  if (Feature && !EFI_ERROR(SetItem(State.Strings, ItemFeatureByte, Feature.Get()))) {
    SplitTextIntoLines(Feature.Get(), kFeatureByteItems);
  }
}

VOID DescribeBuildId(BUILD_STATE &State) {
  PoolPtr<CHAR16> BuildId(ReadVariableText(u"BuildId", &gFactoryVariableGuid, MAX_STRING_LENGTH));
  SetItem(State.Strings, ItemBuildId, BuildId.Get());
}

// MM/DD/YYYY of the eight digits of BornOnDate; "00/00/0000" without them
// (no variable, or fewer than eight bytes).
VOID DescribeBornOnDate(BUILD_STATE &State) {
  PoolPtr<CHAR16> Text(AllocateZeroPool(kDateLength * sizeof(CHAR16)));
  if (!Text) {
    return;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  const EFI_STATUS Status = GetVariable2(u"BornOnDate", &gBornOnDateGuid, &Data, &Size);
  PoolPtr<CHAR8> Digits(Data);
  if (Status == EFI_NOT_FOUND || (!EFI_ERROR(Status) && Size < kBornOnDateSize)) {
    StrCpyS(Text.Get(), kDateLength, u"00/00/0000");
  } else if (EFI_ERROR(Status)) {
    return; // a variable that is there but cannot be read
  } else {
    PoolPtr<CHAR8> Ascii(AllocateZeroPool(kDateLength));
    if (!Ascii) {
      return;
    }
    CHAR8 Year[5] = {}, Month[3] = {}, Day[3] = {};
    CopyMem(Year, Digits.Get(), 4);
    CopyMem(Month, Digits.Get() + 4, 2);
    CopyMem(Day, Digits.Get() + 6, 2);
    AsciiSPrint(Ascii.Get(), kDateLength, "%a/%a/%a", Month, Day, Year);
    for (UINTN Index = 0; Ascii[Index] != 0; Index++) {
      Text[Index] = UINT8(Ascii[Index]);
    }
  }
  SetItem(State.Strings, ItemBornOnDate, Text.Get());
}

// The date BiosInstallDate keeps, made from the clock on the first boot that
// finds it missing; item 39 keeps its text when there is no date.
VOID DescribeInstallDate(BUILD_STATE &State) {
  UINT16 Year = 0;
  UINT8 Month = 0, Day = 0;
  BOOLEAN Known = FALSE;
  VOID *Stored = nullptr;
  UINTN Size = 0;
  const EFI_STATUS Status = GetVariable2(u"BiosInstallDate", &gSetupVariableGuid, &Stored, &Size);
  if (!EFI_ERROR(Status)) {
    PoolPtr<UINT8> Date(Stored);
    // Year, month and day are its first four bytes.
    if (Size >= offsetof(EFI_TIME, Hour)) {
      Year = UINT16(Date[0] | Date[1] << 8);
      Month = Date[offsetof(EFI_TIME, Month)];
      Day = Date[offsetof(EFI_TIME, Day)];
      Known = TRUE;
    }
  } else if (Status == EFI_NOT_FOUND) {
    // Only a date that does not exist is made: one that cannot be read now
    // is kept for the boots that can.
    PoolPtr<EFI_TIME> Now(AllocateZeroPool(sizeof(EFI_TIME)));
    if (Now && !EFI_ERROR(gModule.RuntimeServices->GetTime(Now.Get(), nullptr)) &&
        !EFI_ERROR(gModule.RuntimeServices->SetVariable(
            u"BiosInstallDate", &gSetupVariableGuid, kInstallDateAttributes, sizeof(EFI_TIME), Now.Get()))) {
      Year = Now->Year;
      Month = Now->Month;
      Day = Now->Day;
      Known = TRUE;
    }
  }
  if (!Known) {
    return;
  }
  CHAR16 Text[kDateLength];
  UnicodeSPrint(Text, sizeof Text, u"%02d/%02d/%04d", Month, Day, Year);
  if (Text[0] != 0) {
    SetItem(State.Strings, ItemBiosInstallDate, Text);
  }
}

VOID BuildPages(VOID *Context) {
  VOID *Smbios = nullptr;
  VOID *Strings = nullptr;
  if (EFI_ERROR(gModule.BootServices->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Smbios)) ||
      Smbios == nullptr ||
      EFI_ERROR(gModule.BootServices->LocateProtocol(&gSystemInfoStringProtocolGuid, nullptr, &Strings)) ||
      Strings == nullptr) {
    return;
  }
  BUILD_STATE State = {};
  State.Strings = static_cast<SYSTEM_INFO_STRING_PROTOCOL *>(Strings);
  WalkSmbios(State, static_cast<EFI_SMBIOS_PROTOCOL *>(Smbios));
  gModule.RuntimeServices->SetVariable(u"ZyCpuFlags", &gSetupVariableGuid, ZY_CPU_FLAGS_ATTRIBUTES,
                                       sizeof State.Collection.CpuFlags, State.Collection.CpuFlags);
  if (Context != nullptr) {
    DescribeCaches(State.Strings, State.Collection);
    DescribeFeatureByte(State);
    DescribeBuildId(State);
  }
  DescribeBornOnDate(State);
  DescribeMemorySlots(State.Strings);
  DescribeInstallDate(State);
}

} // namespace

VOID EFIAPI BuildSystemInformation(EFI_EVENT Event, VOID *Context) {
  BuildPages(Context);
  // At most once per boot, whatever the build found.
  gModule.BootServices->CloseEvent(Event);
}

} // namespace SetupPages
