// The VM boot application's engine (see VmBoot.h).
#include "VmBoot.h"

#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

VOID PrintText(const CHAR16 *Text) {
  if (gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  // OutputString does not write to the string; its parameter is not const
  // only because the table's type predates const.
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));
}

VOID PrintLine(const CHAR16 *Format, VA_LIST Marker) {
  CHAR16 Line[VM_BOOT_LINE_LENGTH + 1];
  UnicodeVSPrint(Line, sizeof Line, Format, Marker);
  PrintText(Line);
  PrintText(u"\r\n");
}

// Prints what an image handed back with Exit, then frees it. Exit data is a
// string, possibly followed by binary data: only the string is shown.
VOID PrintAndFreeExitData(const CHAR16 *Name, UINTN ExitDataSize, CHAR16 *ExitData) {
  if (ExitData == nullptr) {
    return;
  }
  UINTN Length = StrnLenS(ExitData, ExitDataSize / sizeof(CHAR16));
  VmBootPrintLine(u"%s: exit data: %.*s", Name, Length, ExitData);
  FreePool(ExitData);
}

EFI_STATUS LoadAndStartPath(const VM_BOOT_CONTEXT *Context, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                            const CHAR16 *Name) {
  EFI_HANDLE Child = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, Context->ImageHandle, FilePath, nullptr, 0, &Child);
  if (EFI_ERROR(Status)) {
    // An image refused by the security policy is still loaded and must be
    // unloaded by whoever asked for it.
    if (Child != nullptr) {
      gBS->UnloadImage(Child);
    }
    return Status;
  }
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  // The firmware unloads an application when it returns, and a driver whose
  // entry fails; a driver that succeeded stays resident.
  Status = gBS->StartImage(Child, &ExitDataSize, &ExitData);
  PrintAndFreeExitData(Name, ExitDataSize, ExitData);
  return Status;
}

EFI_STATUS LoadAndStart(const VM_BOOT_CONTEXT *Context, const CHAR16 *FileName) {
  CHAR16 RootedName[VM_BOOT_LINE_LENGTH];
  UnicodeSPrint(RootedName, sizeof RootedName, u"\\%s", FileName);
  EFI_DEVICE_PATH_PROTOCOL *FilePath = FileDevicePath(Context->DeviceHandle, RootedName);
  if (FilePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = LoadAndStartPath(Context, FilePath, FileName);
  FreePool(FilePath);
  return Status;
}

} // namespace

VOID VmBootPrintLine(const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  PrintLine(Format, Marker);
  VA_END(Marker);
}

EFI_STATUS VmBootLoadAndStart(const VM_BOOT_CONTEXT *Context, const CHAR16 *FileName) {
  if (Context == nullptr || Context->DeviceHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return LoadAndStart(Context, FileName);
}

EFI_STATUS VmBootLoadAndStartPath(const VM_BOOT_CONTEXT *Context, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                  const CHAR16 *Name) {
  if (Context == nullptr || FilePath == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return LoadAndStartPath(Context, FilePath, Name);
}

EFI_STATUS VmBootRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const VM_BOOT_PLAN *Plan) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Plan == nullptr || (Plan->Steps == nullptr && Plan->StepCount != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // The boot manager arms a watchdog for every boot option; the runner's
  // time-out bounds the run instead, so long plans are not reset midway.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);

  VmBootPrintLine(u"VM-BOOT: %s", Plan->Title);

  VM_BOOT_CONTEXT Context = {ImageHandle, SystemTable, nullptr, 0};
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS DiskStatus =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  if (!EFI_ERROR(DiskStatus)) {
    Context.DeviceHandle = LoadedImage->DeviceHandle;
  }

  UINTN AsExpected = 0;
  for (UINTN Index = 0; Index < Plan->StepCount; Index++) {
    const VM_BOOT_STEP &Step = Plan->Steps[Index];
    EFI_STATUS Outcome;
    if (Step.Kind == VmBootStepCheck) {
      Outcome = Step.Check != nullptr ? Step.Check(&Context) : EFI_INVALID_PARAMETER;
    } else if (EFI_ERROR(DiskStatus)) {
      Outcome = DiskStatus;
    } else {
      Outcome = VmBootLoadAndStart(&Context, Step.Name);
    }
    if (Outcome == Step.ExpectedStatus) {
      AsExpected++;
      VmBootPrintLine(u"%s: %r", Step.Name, Outcome);
    } else {
      Context.FailedSteps++;
      VmBootPrintLine(u"%s: %r (expected %r)", Step.Name, Outcome, Step.ExpectedStatus);
    }
  }

  VmBootPrintLine(u"VM-RESULT: %s (%u of %u steps as expected)",
                  AsExpected == Plan->StepCount ? u"PASS" : u"FAIL", UINT32(AsExpected),
                  UINT32(Plan->StepCount));

  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  VmBootPrintLine(u"VM-BOOT: shutdown failed");
  return EFI_ABORTED;
}

// --- across a restart ---------------------------------------------------------------

namespace {

constexpr EFI_GUID kRestartMarkerGuid = {0x5C1D7E42, 0x93A8, 0x4B0F, {0xA6, 0x2E, 0x71, 0xD4, 0x0B, 0x8C, 0x35, 0xE9}};
constexpr UINT32 kRestartMarkerAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constinit const CHAR16 *gRestartMarker = nullptr;

} // namespace

EFI_STATUS VmBootRunAcrossRestart(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const CHAR16 *MarkerName,
                                  const VM_BOOT_PLAN *First, const VM_BOOT_PLAN *Second) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (MarkerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gRestartMarker = MarkerName;
  UINT8 Marker = 0;
  UINTN Size = sizeof Marker;
  Status = gRT->GetVariable(MarkerName, &kRestartMarkerGuid, nullptr, &Size, &Marker);
  return VmBootRun(ImageHandle, SystemTable, EFI_ERROR(Status) ? First : Second);
}

namespace {

// The marker for the second boot, when every step so far was as expected.
EFI_STATUS SetRestartMarker(const VM_BOOT_CONTEXT *Context) {
  if (gRestartMarker == nullptr) {
    return EFI_NOT_READY;
  }
  if (Context->FailedSteps != 0) {
    VmBootPrintLine(u"first boot: %u steps failed, no restart", UINT32(Context->FailedSteps));
    return EFI_ABORTED;
  }
  static constexpr UINT8 Marker = 1;
  const EFI_STATUS Status = gRT->SetVariable(gRestartMarker, &kRestartMarkerGuid, kRestartMarkerAttributes,
                                             sizeof Marker, const_cast<UINT8 *>(&Marker));
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"setting the restart marker: %r", Status);
  }
  return Status;
}

VOID RemoveRestartMarker() {
  gRT->SetVariable(gRestartMarker, &kRestartMarkerGuid, kRestartMarkerAttributes, 0, nullptr);
}

} // namespace

EFI_STATUS VmBootRestart(const VM_BOOT_CONTEXT *Context) {
  const EFI_STATUS Status = SetRestartMarker(Context);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VmBootPrintLine(u"VM-BOOT: first boot done, restarting");
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  RemoveRestartMarker();
  VmBootPrintLine(u"ResetSystem returned");
  return EFI_DEVICE_ERROR;
}

EFI_STATUS VmBootExpectRestart(const VM_BOOT_CONTEXT *Context) {
  const EFI_STATUS Status = SetRestartMarker(Context);
  if (!EFI_ERROR(Status)) {
    VmBootPrintLine(u"VM-BOOT: first boot done, a restart is to come");
  }
  return Status;
}

EFI_STATUS VmBootRestartDidNotCome(const VM_BOOT_CONTEXT *Context) {
  if (gRestartMarker == nullptr) {
    return EFI_NOT_READY;
  }
  RemoveRestartMarker();
  VmBootPrintLine(u"VM-BOOT: the restart did not come");
  return EFI_NOT_STARTED;
}

EFI_STATUS VmBootRemoveRestartMarker(const VM_BOOT_CONTEXT *Context) {
  if (gRestartMarker == nullptr) {
    return EFI_NOT_READY;
  }
  VmBootPrintLine(u"VM-BOOT: second boot after the restart");
  const EFI_STATUS Status = gRT->SetVariable(gRestartMarker, &kRestartMarkerGuid, kRestartMarkerAttributes, 0, nullptr);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"removing the restart marker: %r", Status);
  }
  return Status;
}
