// The boot applications of the boot-cost benchmark (boot_cost.py). One per
// variant, all from this file, so that every boot differs only in what its
// application starts:
//   BootCostNothing  starts nothing
//   BootCostRead     reads \SetupPagesDxe.efi into memory, copies it once
//                    with CopyMem and frees both
//   BootCostDrivers  starts the question registry, SetupPagesDxe and RemoteDiagDxe
//   BootCostFloor    starts HiiFloor.efi, which only hands SetupPagesDxe's
//                    package lists to the HII database
//   BootCostStrings  registers the setup strings in several encodings
//                    (boot_cost.py writes them to the disk), alternated
// Each step is timed with the processor's time-stamp counter and printed as
//   BOOT-COST: <name> load <ticks> start <ticks>
// (an image's exit data follows as "BOOT-COST: <name> <text>"; the other
// variants' lines are described at their functions), then the counter's
// rate measured over a stall of the firmware's, "BOOT-COST: ticks-per-ms <n>".
#include "VmBoot.h"

#include <FvLoader.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr UINTN kCalibrationMicroseconds = 50000;

UINT64 Ticks() {
  return __builtin_ia32_rdtsc();
}

EFI_STATUS Calibrate() {
  const UINT64 Start = Ticks();
  const EFI_STATUS Status = gBS->Stall(kCalibrationMicroseconds);
  const UINT64 Elapsed = Ticks() - Start;
  VmBootPrintLine(u"BOOT-COST: ticks-per-ms %lu", Elapsed / (kCalibrationMicroseconds / 1000));
  return Status;
}

// Loads \Name from the boot disk and starts it, each call timed.
EFI_STATUS TimedLoadAndStart(const VM_BOOT_CONTEXT *Context, const CHAR16 *Name, const CHAR16 *Path) {
  EFI_DEVICE_PATH_PROTOCOL *FilePath = FileDevicePath(Context->DeviceHandle, Path);
  if (FilePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Image = nullptr;
  const UINT64 Start = Ticks();
  EFI_STATUS Status = gBS->LoadImage(FALSE, Context->ImageHandle, FilePath, nullptr, 0, &Image);
  const UINT64 Loaded = Ticks();
  FreePool(FilePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = gBS->StartImage(Image, &ExitDataSize, &ExitData);
  const UINT64 Started = Ticks();
  VmBootPrintLine(u"BOOT-COST: %s load %lu start %lu", Name, Loaded - Start, Started - Loaded);
  if (ExitData != nullptr) {
    VmBootPrintLine(u"BOOT-COST: %s %.*s", Name, StrnLenS(ExitData, ExitDataSize / sizeof(CHAR16)), ExitData);
    FreePool(ExitData);
  }
  return Status;
}

EFI_STATUS Nothing(const VM_BOOT_CONTEXT *) {
  return Calibrate();
}

// Reads the file, then copies it once with CopyMem (the copy HiiAddPackages
// makes of a package list): "read <ticks> copy <ticks> bytes <n>".
EFI_STATUS ReadFile(const VM_BOOT_CONTEXT *Context) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  const UINT64 Start = Ticks();
  EFI_STATUS Status = LoadFirmwareVolumeFile(Context->ImageHandle, u"\\SetupPagesDxe.efi", &Data, &Size);
  const UINT64 Read = Ticks();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Copy = AllocatePool(Size);
  UINT64 Copied = 0;
  if (Copy != nullptr) {
    const UINT64 CopyStart = Ticks();
    CopyMem(Copy, Data, Size);
    Copied = Ticks() - CopyStart;
    FreePool(Copy);
  }
  FreeFirmwareVolume(Data, Size);
  VmBootPrintLine(u"BOOT-COST: SetupPagesDxe.efi read %lu copy %lu bytes %lu", Read - Start, Copied,
                  UINT64(Size));
  return Copy == nullptr ? EFI_OUT_OF_RESOURCES : Calibrate();
}

EFI_STATUS Drivers(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = TimedLoadAndStart(Context, u"QuestionRegistryDxe.efi", u"\\QuestionRegistryDxe.efi");
  if (!EFI_ERROR(Status)) {
    Status = TimedLoadAndStart(Context, u"SetupPagesDxe.efi", u"\\SetupPagesDxe.efi");
  }
  if (!EFI_ERROR(Status)) {
    Status = TimedLoadAndStart(Context, u"RemoteDiagDxe.efi", u"\\RemoteDiagDxe.efi");
  }
  return EFI_ERROR(Status) ? Status : Calibrate();
}

EFI_STATUS Floor(const VM_BOOT_CONTEXT *Context) {
  const EFI_STATUS Status = TimedLoadAndStart(Context, u"HiiFloor.efi", u"\\HiiFloor.efi");
  return EFI_ERROR(Status) ? Status : Calibrate();
}

// Reads \strings\0.bin, \strings\1.bin, ... (the same strings in other
// encodings: boot_cost.py), then, round after round, hands each to the HII
// database as a package list of its own, times the registration and removes
// the list again: "BOOT-COST: strings <n> <ticks>".
constexpr UINTN kMaxArrays = 8;
constexpr UINTN kRounds = 5;

EFI_STATUS RegisterEach(const VM_BOOT_CONTEXT *Context) {
  VOID *Arrays[kMaxArrays] = {};
  UINTN Sizes[kMaxArrays] = {};
  UINTN Count = 0;
  for (; Count < kMaxArrays; Count++) {
    CHAR16 Path[32];
    UnicodeSPrint(Path, sizeof Path, u"\\strings\\%u.bin", UINT32(Count));
    if (EFI_ERROR(LoadFirmwareVolumeFile(Context->ImageHandle, Path, &Arrays[Count], &Sizes[Count]))) {
      break;
    }
  }
  EFI_STATUS Status = Count == 0 ? EFI_NOT_FOUND : HiiLocateProtocols();
  for (UINTN Round = 0; Round < kRounds && !EFI_ERROR(Status); Round++) {
    for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
      EFI_GUID Guid = {0x6B0F2C1D, 0x5A4E, 0x4C3B, {0x9D, 0x8E, 0x7F, 0x60, 0x51, 0x42, 0x33, UINT8(Index)}};
      const UINT64 Start = Ticks();
      const EFI_HII_HANDLE Handle = HiiAddPackages(&Guid, nullptr, Arrays[Index], nullptr);
      const UINT64 Elapsed = Ticks() - Start;
      if (Handle == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      HiiRemovePackages(Handle);
      VmBootPrintLine(u"BOOT-COST: strings %u %lu", UINT32(Index), Elapsed);
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeFirmwareVolume(Arrays[Index], Sizes[Index]);
  }
  return EFI_ERROR(Status) ? Status : Calibrate();
}

constexpr VM_BOOT_STEP kNothing[] = {VmBootCheck(u"boot cost: nothing started", Nothing)};
constexpr VM_BOOT_STEP kRead[] = {VmBootCheck(u"boot cost: a file read", ReadFile)};
constexpr VM_BOOT_STEP kDrivers[] = {VmBootCheck(u"boot cost: the drivers started", Drivers)};
constexpr VM_BOOT_STEP kFloor[] = {VmBootCheck(u"boot cost: the floor", Floor)};
constexpr VM_BOOT_STEP kStrings[] = {VmBootCheck(u"boot cost: string encodings", RegisterEach)};

constexpr VM_BOOT_PLAN kNothingPlan = {u"boot cost", kNothing, ARRAY_SIZE(kNothing)};
constexpr VM_BOOT_PLAN kReadPlan = {u"boot cost", kRead, ARRAY_SIZE(kRead)};
constexpr VM_BOOT_PLAN kDriversPlan = {u"boot cost", kDrivers, ARRAY_SIZE(kDrivers)};
constexpr VM_BOOT_PLAN kFloorPlan = {u"boot cost", kFloor, ARRAY_SIZE(kFloor)};
constexpr VM_BOOT_PLAN kStringsPlan = {u"boot cost", kStrings, ARRAY_SIZE(kStrings)};

} // namespace

EFI_STATUS EFIAPI BootCostNothingEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  return VmBootRun(Image, St, &kNothingPlan);
}
EFI_STATUS EFIAPI BootCostReadEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  return VmBootRun(Image, St, &kReadPlan);
}
EFI_STATUS EFIAPI BootCostDriversEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  return VmBootRun(Image, St, &kDriversPlan);
}
EFI_STATUS EFIAPI BootCostFloorEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  return VmBootRun(Image, St, &kFloorPlan);
}
EFI_STATUS EFIAPI BootCostStringsEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  return VmBootRun(Image, St, &kStringsPlan);
}
