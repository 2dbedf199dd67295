// The memory-slot lines of the Advanced System Information page: the device
// counts of the first two memory arrays, and for each memory device its slot
// label and a description of what the slot holds.
#include "entry/SetupPagePrivate.h"
#include "system-info/SystemInfoBuilder.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>

namespace SetupPages {

namespace {

// Physical memory array record (type 16).
constexpr UINTN kNumberOfMemoryDevices = 0x0D; // UINT16

// Memory device record (type 17).
constexpr UINTN kMemoryArrayHandle = 0x04; // UINT16
constexpr UINTN kDeviceSize = 0x0C;        // UINT16, megabytes; bit 15: kilobytes
constexpr UINTN kDeviceLocator = 0x10;
constexpr UINTN kManufacturer = 0x17;
constexpr UINTN kExtendedSize = 0x1C; // UINT32, megabytes
constexpr UINT16 kSizeUnknown = 0xFFFF;
constexpr UINT16 kSizeExtended = 0x7FFF;
constexpr UINT16 kSizeInKilobytes = 0x8000;

constexpr UINTN kArrayLimit = 2;
constexpr UINTN kDeviceLimit = 16;
constexpr UINTN kPositions = 8;
// The items of slot p (1 to 8): label and description, first array or another.
constexpr UINT32 kFirstArrayLabel = 52, kFirstArrayDescription = 68;
constexpr UINT32 kOtherArrayLabel = 60, kOtherArrayDescription = 76;
// "4194303 GB", the largest size, and its terminator.
constexpr UINTN kSizeTextLength = 11;
constexpr UINTN kDescriptionPadding = 2; // the blank between size and maker, the terminator

struct SLOT_WALK {
  SYSTEM_INFO_STRING_PROTOCOL *Strings;
  UINT16 *Sizes; // kDeviceLimit sizes in gigabytes
  UINTN Arrays;
  EFI_SMBIOS_HANDLE ArrayHandles[kArrayLimit];
  UINTN Devices; // numbered devices since the last array record
};

// ZyCpuFlags with the array's device count; FALSE when the variable could
// not be read or written.
BOOLEAN CountArray(SLOT_WALK &Walk, const SMBIOS_RECORD &Record) {
  UINT8 Flags[ZY_CPU_FLAGS_SIZE] = {};
  UINTN Size = sizeof Flags;
  if (EFI_ERROR(
          gModule.RuntimeServices->GetVariable(u"ZyCpuFlags", &gSetupVariableGuid, nullptr, &Size, Flags))) {
    return FALSE;
  }
  UINT16 Count = 0;
  if (Walk.Arrays < kArrayLimit && SmbiosReadUint16(Record, kNumberOfMemoryDevices, &Count)) {
    Flags[2 + 2 * Walk.Arrays] = UINT8(Count);
    Flags[3 + 2 * Walk.Arrays] = UINT8(Count >> 8);
    Walk.ArrayHandles[Walk.Arrays] = Record.Handle;
    Walk.Devices = 0;
    Walk.Arrays++;
  }
  return !EFI_ERROR(gModule.RuntimeServices->SetVariable(u"ZyCpuFlags", &gSetupVariableGuid,
                                                         ZY_CPU_FLAGS_ATTRIBUTES, sizeof Flags, Flags));
}

// The device's size in gigabytes; FALSE for a device that is not numbered
// (its size in kilobytes, or a size field the record lacks).
BOOLEAN DeviceGigabytes(const SMBIOS_RECORD &Record, UINT32 *Gigabytes) {
  UINT16 Size = 0;
  if (!SmbiosReadUint16(Record, kDeviceSize, &Size)) {
    return FALSE;
  }
  if (Size == kSizeUnknown) {
    *Gigabytes = 0;
    return TRUE;
  }
  if (Size == kSizeExtended) {
    UINT32 Megabytes = 0;
    if (!SmbiosReadUint32(Record, kExtendedSize, &Megabytes)) {
      return FALSE;
    }
    *Gigabytes = Megabytes / 1024;
    return TRUE;
  }
  if ((Size & kSizeInKilobytes) != 0) {
    return FALSE;
  }
  *Gigabytes = Size / 1024;
  return TRUE;
}

VOID DescribeDevice(SLOT_WALK &Walk, const SMBIOS_RECORD &Record) {
  UINT32 Gigabytes = 0;
  if (!DeviceGigabytes(Record, &Gigabytes)) {
    return;
  }
  Walk.Devices++;
  if (Walk.Devices > kDeviceLimit) {
    return;
  }
  Walk.Sizes[Walk.Devices - 1] = UINT16(Gigabytes);

  PoolPtr<CHAR16> Maker, Locator;
  const EFI_STATUS MakerStatus = GetSmbiosStringAt(Record, kManufacturer, Maker.Out());
  GetSmbiosStringAt(Record, kDeviceLocator, Locator.Out());
  CHAR16 SizeText[kSizeTextLength];
  if (Gigabytes > 0) {
    UnicodeSPrint(SizeText, sizeof SizeText, u"%u GB", Gigabytes);
  } else {
    StrCpyS(SizeText, kSizeTextLength, u"Empty");
  }

  const UINTN Position = (Walk.Devices - 1) % kPositions + 1;
  UINT16 ArrayHandle = 0;
  SmbiosReadUint16(Record, kMemoryArrayHandle, &ArrayHandle);
  const BOOLEAN First = ArrayHandle == Walk.ArrayHandles[0];
  SetItem(Walk.Strings, UINT32((First ? kFirstArrayLabel : kOtherArrayLabel) + Position), Locator.Get());
  const UINT32 DescriptionItem = UINT32((First ? kFirstArrayDescription : kOtherArrayDescription) + Position);
  if (Gigabytes > 0 && MakerStatus == EFI_OUT_OF_RESOURCES) {
    return; // the description would lack the maker it has
  }
  if (Gigabytes > 0 && Maker && StrCmp(Maker.Get(), u"0000") != 0) {
    SetFormattedItem(Walk.Strings, DescriptionItem,
                     StrLen(SizeText) + StrLen(Maker.Get()) + kDescriptionPadding, u"%s %s", SizeText,
                     Maker.Get());
  } else {
    SetItem(Walk.Strings, DescriptionItem, SizeText);
  }
}

} // namespace

VOID DescribeMemorySlots(SYSTEM_INFO_STRING_PROTOCOL *Strings) {
  PoolPtr<UINT16> Sizes(AllocateZeroPool(kDeviceLimit * sizeof(UINT16)));
  VOID *Smbios = nullptr;
  if (!Sizes || EFI_ERROR(gModule.BootServices->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Smbios)) ||
      Smbios == nullptr) {
    return;
  }
  SLOT_WALK Slots = {Strings, Sizes.Get(), 0, {0, 0}, 0};
  SMBIOS_WALK Walk;
  SmbiosWalkStart(&Walk, static_cast<EFI_SMBIOS_PROTOCOL *>(Smbios));
  BOOLEAN FlagsBroken = FALSE;
  SMBIOS_RECORD Record;
  while (SmbiosWalkNext(&Walk, &Record)) {
    if (FlagsBroken) {
      continue;
    }
    if (Record.Type == SmbiosPhysicalMemoryArray) {
      FlagsBroken = !CountArray(Slots, Record);
    } else if (Record.Type == SmbiosMemoryDevice) {
      DescribeDevice(Slots, Record);
    }
  }
}

} // namespace SetupPages
