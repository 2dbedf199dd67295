// Boot application of the RemoteDiagDxe start-up VM test. It runs twice in
// one machine: a non-volatile marker variable of its own tells the boots
// apart.
//
// First boot (no marker): any settings variable left by an earlier run is
// removed, the question registry and the driver start, the six question
// handlers are in the registry (each refusing another question's context),
// GetVersion answers "7-5-858", and no run is announced. Then the settings
// are written with "Execute On Next Boot" set, the marker is set and the
// machine restarts through a real firmware reset. A first boot with a failed
// step does not restart: it prints its FAIL verdict and shuts down.
//
// Second boot (marker found): the marker is removed first, so a rerun
// starts over; the registry and the driver start again, the same checks
// hold, the run is announced now, and the stored settings have the request
// consumed with every other byte as written. Only this boot prints a PASS.
#include "VmBoot.h"

#include <settings/RemoteDiagSettings.h>

#include <Guid/SetupVariables.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/RemoteDiag.h>
#include <Protocol/RemoteDiagPending.h>
#include <Protocol/SetupQuestionRegistry.h>
#include <SetupQuestion.h>

namespace {

using RemoteDiag::REMOTE_DIAG_SETTINGS;

constexpr CHAR16 kRegistryImage[] = u"QuestionRegistryDxe.efi";
constexpr CHAR16 kDriverImage[] = u"RemoteDiagDxe.efi";

// The questions RemoteDiagDxe answers, and one of the same page it does not.
constexpr EFI_QUESTION_ID kDriverQuestions[] = {0x7007, 0x7008, 0x7009, 0x700A, 0x700B, 0x700E};
constexpr UINTN kQuestionCount = ARRAY_SIZE(kDriverQuestions);
constexpr EFI_QUESTION_ID kForeignQuestion = 0x7010;

constexpr CHAR8 kVersion[] = "7-5-858";
constexpr UINTN kVersionBufferSize = 20;

constexpr UINT32 kSettingsAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// --- the settings record -----------------------------------------------------

VOID PutText(REMOTE_DIAG_SETTINGS *Settings, UINTN Offset, const CHAR16 *Text, UINTN Size) {
  CopyMem(reinterpret_cast<UINT8 *>(Settings) + Offset, Text, Size);
}

// What the first boot stores: recognisable text in every string, each byte
// field with a value of its own, the request set.
VOID FillSettings(REMOTE_DIAG_SETTINGS *Settings) {
  ZeroMem(Settings, sizeof *Settings);
  static constexpr CHAR16 Upload[] = u"https://diag.example.test/upload/vm";
  static constexpr CHAR16 Download[] = u"http://10.0.2.100:8000/quillet.zip";
  static constexpr CHAR16 User[] = u"vm-tester";
  static constexpr CHAR16 Password[] = u"Pa55-word!";
  PutText(Settings, offsetof(REMOTE_DIAG_SETTINGS, UploadUrl), Upload, sizeof Upload);
  PutText(Settings, offsetof(REMOTE_DIAG_SETTINGS, CustomDownloadUrl), Download, sizeof Download);
  PutText(Settings, offsetof(REMOTE_DIAG_SETTINGS, UploadUsername), User, sizeof User);
  PutText(Settings, offsetof(REMOTE_DIAG_SETTINGS, UploadPassword), Password, sizeof Password);
  Settings->DownloadSource = RemoteDiag::DOWNLOAD_SOURCE_CUSTOM;
  Settings->ScheduleEnabled = 0;
  Settings->ScheduleFrequency = 2;
  Settings->UploadUrlIsSmtp = 0;
  Settings->ExecuteOnNextBoot = 1;
}

// Reads the settings variable into *Settings (a larger buffer, so a longer
// variable shows its real size).
EFI_STATUS ReadSettings(REMOTE_DIAG_SETTINGS *Settings, UINTN *Size, UINT32 *Attributes) {
  static constinit UINT8 Buffer[sizeof(REMOTE_DIAG_SETTINGS) + 64] = {};
  *Size = sizeof Buffer;
  *Attributes = 0;
  const EFI_STATUS Status = gRT->GetVariable(RemoteDiag::SETTINGS_VARIABLE_NAME, &gSetupVariableGuid,
                                             Attributes, Size, Buffer);
  if (!EFI_ERROR(Status)) {
    CopyMem(Settings, Buffer, sizeof *Settings);
  }
  return Status;
}

// Compares the stored settings with Expected: size, attributes, every byte.
EFI_STATUS ExpectStoredSettings(const REMOTE_DIAG_SETTINGS *Expected) {
  REMOTE_DIAG_SETTINGS Stored;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  const EFI_STATUS Status = ReadSettings(&Stored, &Size, &Attributes);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"settings variable: %r", Status);
    return Status;
  }
  if (Size != sizeof(REMOTE_DIAG_SETTINGS) || Attributes != kSettingsAttributes) {
    VmBootPrintLine(u"settings variable: %u bytes, attributes %x (expected %u, %x)", UINT32(Size), Attributes,
                    UINT32(sizeof(REMOTE_DIAG_SETTINGS)), kSettingsAttributes);
    return EFI_BAD_BUFFER_SIZE;
  }
  const auto *Have = reinterpret_cast<const UINT8 *>(&Stored);
  const auto *Want = reinterpret_cast<const UINT8 *>(Expected);
  EFI_STATUS Result = EFI_SUCCESS;
  UINTN Shown = 0;
  for (UINTN Offset = 0; Offset < sizeof(REMOTE_DIAG_SETTINGS); Offset++) {
    if (Have[Offset] != Want[Offset]) {
      if (Shown++ < 4) {
        VmBootPrintLine(u"settings byte %03x is %02x, expected %02x", UINT32(Offset), Have[Offset], Want[Offset]);
      }
      Result = EFI_DEVICE_ERROR;
    }
  }
  return Result;
}

// --- checks of both boots -------------------------------------------------------

// Each question of the driver has exactly one handler (Lookup's EFI_SUCCESS:
// the last and only one), the six are different functions, and each refuses
// the context of another question without acting on it. A question the
// driver does not own has none.
EFI_STATUS CheckQuestionHandlers(const VM_BOOT_CONTEXT *Context) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) {
    VmBootPrintLine(u"question registry: %r", Status);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  const auto *Registry = static_cast<const SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);

  EFI_STATUS Result = EFI_SUCCESS;
  SETUP_QUESTION_HANDLER Handlers[kQuestionCount] = {};
  for (UINTN Index = 0; Index < kQuestionCount; Index++) {
    Status = Registry->Lookup(kDriverQuestions[Index], &Handlers[Index]);
    if (Status != EFI_SUCCESS || Handlers[Index] == nullptr) {
      VmBootPrintLine(u"question %04x: lookup %r, handler %p", kDriverQuestions[Index], Status, Handlers[Index]);
      Handlers[Index] = nullptr;
      Result = EFI_NOT_FOUND;
    }
  }
  for (UINTN Index = 0; Index < kQuestionCount; Index++) {
    for (UINTN Other = 0; Other < Index; Other++) {
      if (Handlers[Index] != nullptr && Handlers[Index] == Handlers[Other]) {
        VmBootPrintLine(u"questions %04x and %04x share one handler", kDriverQuestions[Other],
                        kDriverQuestions[Index]);
        Result = EFI_DEVICE_ERROR;
      }
    }
  }
  for (UINTN Index = 0; Index < kQuestionCount; Index++) {
    if (Handlers[Index] == nullptr) {
      continue;
    }
    // The next question's ID: a real question of the same page, never the
    // handler's own (that would act, and open dialogs).
    EFI_IFR_TYPE_VALUE Value = {};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    SETUP_QUESTION_CONTEXT Question = {};
    Question.Action = EFI_BROWSER_ACTION_CHANGED;
    Question.QuestionId = kDriverQuestions[(Index + 1) % kQuestionCount];
    Question.Type = EFI_IFR_TYPE_NUM_SIZE_8;
    Question.Value = &Value;
    Question.ActionRequest = &Request;
    Status = Handlers[Index](&Question);
    if (Status != EFI_INVALID_PARAMETER || Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
      VmBootPrintLine(u"handler of %04x given question %04x: %r, action request %u", kDriverQuestions[Index],
                      Question.QuestionId, Status, UINT32(Request));
      Result = EFI_DEVICE_ERROR;
    }
  }
  SETUP_QUESTION_HANDLER Foreign = nullptr;
  Status = Registry->Lookup(kForeignQuestion, &Foreign);
  if (Status != EFI_NOT_FOUND) {
    VmBootPrintLine(u"question %04x: lookup %r, handler %p", kForeignQuestion, Status, Foreign);
    Result = EFI_DEVICE_ERROR;
  }
  return Result;
}

// RemoteDiagProtocol is on one handle, the driver's image handle, and
// GetVersion hands out a 20-byte pool buffer holding "7-5-858" and zeros.
EFI_STATUS CheckVersion(const VM_BOOT_CONTEXT *Context) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gRemoteDiagProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"RemoteDiagProtocol: %r", Status);
    return Status;
  }
  const EFI_HANDLE Handle = Count == 1 ? Handles[0] : nullptr;
  FreePool(Handles);
  if (Handle == nullptr) {
    VmBootPrintLine(u"RemoteDiagProtocol on %u handles", UINT32(Count));
    return EFI_DEVICE_ERROR;
  }
  VOID *Image = nullptr;
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, &Image);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"RemoteDiagProtocol's handle is not an image: %r", Status);
    return EFI_DEVICE_ERROR;
  }
  Status = gBS->HandleProtocol(Handle, &gRemoteDiagProtocolGuid, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) {
    VmBootPrintLine(u"RemoteDiagProtocol interface: %r", Status);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  auto *Protocol = static_cast<REMOTE_DIAG_PROTOCOL *>(Interface);
  CHAR8 *Version = nullptr;
  Status = Protocol->GetVersion(Protocol, &Version);
  if (EFI_ERROR(Status) || Version == nullptr) {
    VmBootPrintLine(u"GetVersion: %r, buffer %p", Status, Version);
    if (Version != nullptr) {
      FreePool(Version);
    }
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  BOOLEAN Sound = CompareMem(Version, kVersion, sizeof kVersion) == 0;
  for (UINTN Offset = sizeof kVersion; Offset < kVersionBufferSize; Offset++) {
    Sound = Sound && Version[Offset] == 0;
  }
  if (!Sound) {
    VmBootPrintLine(u"GetVersion: \"%.*a\", bytes 8..19 %02x %02x .. %02x", UINT32(sizeof kVersion), Version,
                    Version[8], Version[9], Version[kVersionBufferSize - 1]);
  }
  // A buffer of the firmware's pool: FreePool of the boot application
  // gives it back through the same boot services.
  FreePool(Version);
  return Sound ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// The handles with RemoteDiagPendingProtocol (a NULL interface: only
// handles tell whether it is there).
UINTN PendingHandles(EFI_STATUS *Status) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  *Status = gBS->LocateHandleBuffer(ByProtocol, &gRemoteDiagPendingProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(*Status)) {
    return 0;
  }
  FreePool(Handles);
  return Count;
}

// --- first boot -------------------------------------------------------------------

// Settings from an earlier run would make the first boot's driver announce
// a run: they go before the driver starts.
EFI_STATUS RemoveEarlierSettings(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status =
      gRT->SetVariable(RemoteDiag::SETTINGS_VARIABLE_NAME, &gSetupVariableGuid, kSettingsAttributes, 0, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    VmBootPrintLine(u"removing earlier settings: %r", Status);
    return Status;
  }
  UINTN Size = 0;
  UINT32 Attributes = 0;
  Status = gRT->GetVariable(RemoteDiag::SETTINGS_VARIABLE_NAME, &gSetupVariableGuid, &Attributes, &Size, nullptr);
  if (Status != EFI_NOT_FOUND) {
    VmBootPrintLine(u"settings variable still there: %r", Status);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckNoRunAnnounced(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = EFI_SUCCESS;
  const UINTN Count = PendingHandles(&Status);
  if (Status != EFI_NOT_FOUND) {
    VmBootPrintLine(u"RemoteDiagPendingProtocol: %r, on %u handles", Status, UINT32(Count));
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteSettings(const VM_BOOT_CONTEXT *Context) {
  REMOTE_DIAG_SETTINGS Settings;
  FillSettings(&Settings);
  const EFI_STATUS Status = gRT->SetVariable(RemoteDiag::SETTINGS_VARIABLE_NAME, &gSetupVariableGuid,
                                             kSettingsAttributes, sizeof Settings, &Settings);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"writing the settings: %r", Status);
    return Status;
  }
  return ExpectStoredSettings(&Settings);
}

// --- second boot ------------------------------------------------------------------


EFI_STATUS CheckRunAnnounced(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = EFI_SUCCESS;
  const UINTN Count = PendingHandles(&Status);
  if (EFI_ERROR(Status) || Count != 1) {
    VmBootPrintLine(u"RemoteDiagPendingProtocol: %r, on %u handles", Status, UINT32(Count));
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckRequestConsumed(const VM_BOOT_CONTEXT *Context) {
  REMOTE_DIAG_SETTINGS Expected;
  FillSettings(&Expected);
  Expected.ExecuteOnNextBoot = 0;
  return ExpectStoredSettings(&Expected);
}

// --- the plans --------------------------------------------------------------------

constexpr VM_BOOT_STEP kFirstBootSteps[] = {
    VmBootCheck(u"earlier settings removed", RemoveEarlierSettings),
    VmBootLoad(kRegistryImage),
    VmBootLoad(kDriverImage),
    VmBootCheck(u"question handlers", CheckQuestionHandlers),
    VmBootCheck(u"version", CheckVersion),
    VmBootCheck(u"no run announced", CheckNoRunAnnounced),
    VmBootCheck(u"settings written", WriteSettings),
    VmBootCheck(u"restart", VmBootRestart),
};
constexpr VM_BOOT_PLAN kFirstBoot = {u"remote diag start, first boot", kFirstBootSteps,
                                     ARRAY_SIZE(kFirstBootSteps)};

constexpr VM_BOOT_STEP kSecondBootSteps[] = {
    VmBootCheck(u"marker removed", VmBootRemoveRestartMarker),
    VmBootLoad(kRegistryImage),
    VmBootLoad(kDriverImage),
    VmBootCheck(u"question handlers", CheckQuestionHandlers),
    VmBootCheck(u"version", CheckVersion),
    VmBootCheck(u"run announced", CheckRunAnnounced),
    VmBootCheck(u"request consumed", CheckRequestConsumed),
};
constexpr VM_BOOT_PLAN kSecondBoot = {u"remote diag start, second boot", kSecondBootSteps,
                                      ARRAY_SIZE(kSecondBootSteps)};

} // namespace

EFI_STATUS EFIAPI RemoteDiagStartBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"RemoteDiagStartSecondBoot", &kFirstBoot, &kSecondBoot);
}
