// Boot application of the save test: settings changed in OVMF's form browser
// on the platform, saved with F10, survive a restart.
//
// First boot (no marker variable yet): the platform boots from its firmware
// volume on a fresh variable store, so the setup defaults keeper has created
// the varstores with the forms' defaults; the front page opens while
// vm/play-keys.sh plays the user, who changes one setting in each formset
// that stores any (Main: "Native OS Firmware Update Service", Security:
// "Permanent Disable Theft", Advanced: "USB Storage Boot"; UEFI Drivers has
// none) and saves each with F10; on Advanced's Remote Quillet form the user
// also chooses a custom download URL and types it into the editor of
// "Custom Download Address" (RemoteDiagDxe's dialog, which writes the text
// into the browser's copy of the settings record; the platform's image of
// SetupPagesDxe, the EDK II browser profile's, has the hidden question that
// makes OVMF's browser keep and save it), and saves with F10. Then the
// variables hold the changes, the marker is set and the machine restarts
// (ResetSystem, EfiResetCold).
// Second boot: the marker goes, the platform boots again, and the variables
// still hold the changes.
#include "PlatformBootSteps.h"

#include "settings/RemoteDiagSettings.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// One byte of a setup variable, with the forms' default and the value the
// keys give it.
struct SETTING {
  const CHAR16 *Variable;
  UINTN Byte;
  UINT8 Default;
  UINT8 Changed;
};
constexpr SETTING kSettings[] = {
    {u"ZY_FwUpdate", 0, 1, 0},              // Main: Native OS Firmware Update Service
    {u"TheftRecoveryUserDisable", 0, 0, 1}, // Security: Permanent Disable Theft
    {u"ZY_BootOptions", 1, 1, 0},           // Advanced: USB Storage Boot
};

// Every setting holds Default (First) or Changed (!First).
EFI_STATUS Expect(BOOLEAN Defaults) {
  EFI_STATUS Result = EFI_SUCCESS;
  for (const SETTING &Setting : kSettings) {
    UINT8 Data[64] = {};
    UINTN Size = sizeof Data;
    UINT32 Attributes = 0;
    const EFI_STATUS Status = gRT->GetVariable(Setting.Variable, &gSetupVariableGuid, &Attributes, &Size, Data);
    const UINT8 Expected = Defaults ? Setting.Default : Setting.Changed;
    const BOOLEAN Good = !EFI_ERROR(Status) && Size > Setting.Byte && Data[Setting.Byte] == Expected &&
                         (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    VmBootPrintLine(u"PLATFORM-SAVES: %s byte %u: %r, %u (expected %u), attributes %x", Setting.Variable,
                    UINT32(Setting.Byte), Status, Size > Setting.Byte ? Data[Setting.Byte] : 0xFFu, Expected,
                    Attributes);
    if (!Good) {
      Result = EFI_NOT_FOUND;
    }
  }
  return Result;
}

// What the keys type into the download URL editor.
constexpr const CHAR16 *kDownloadUrl = u"http://diag.example/q.tar";

// The remote diagnostics settings hold the default download source and no
// custom URL (Defaults), or the custom source and kDownloadUrl.
EFI_STATUS ExpectDownloadUrl(BOOLEAN Defaults) {
  RemoteDiag::REMOTE_DIAG_SETTINGS Settings;
  ZeroMem(&Settings, sizeof Settings);
  UINTN Size = sizeof Settings;
  const EFI_STATUS Status =
      gRT->GetVariable(RemoteDiag::SETTINGS_VARIABLE_NAME, &gSetupVariableGuid, nullptr, &Size, &Settings);
  CHAR16 Url[RemoteDiag::SETTINGS_STRING_CHARS];
  CopyMem(Url, Settings.CustomDownloadUrl, sizeof Url);
  Url[RemoteDiag::SETTINGS_STRING_CHARS - 1] = 0;
  const CHAR16 *ExpectedUrl = Defaults ? u"" : kDownloadUrl;
  const UINT8 ExpectedSource = Defaults ? 0 : 1;
  VmBootPrintLine(u"PLATFORM-SAVES: %s: %r, %u bytes, download source %u (expected %u), custom download URL \"%s\"",
                  RemoteDiag::SETTINGS_VARIABLE_NAME, Status, UINT32(Size), Settings.DownloadSource, ExpectedSource,
                  Url);
  return !EFI_ERROR(Status) && Size == sizeof Settings && Settings.DownloadSource == ExpectedSource &&
                 StrCmp(Url, ExpectedUrl) == 0
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

EFI_STATUS ExpectAll(BOOLEAN Defaults) {
  const EFI_STATUS Bytes = Expect(Defaults);
  const EFI_STATUS Url = ExpectDownloadUrl(Defaults);
  return EFI_ERROR(Bytes) ? Bytes : Url;
}

EFI_STATUS ExpectDefaults(const VM_BOOT_CONTEXT *) {
  return ExpectAll(TRUE);
}

EFI_STATUS ExpectChanges(const VM_BOOT_CONTEXT *) {
  return ExpectAll(FALSE);
}

constexpr VM_BOOT_STEP kFirstBootSteps[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"defaults in place", ExpectDefaults),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"changes saved", ExpectChanges),
    VmBootCheck(u"restart", VmBootRestart),
};
constexpr VM_BOOT_PLAN kFirstBoot = {u"platform saves, first boot", kFirstBootSteps, ARRAY_SIZE(kFirstBootSteps)};

constexpr VM_BOOT_STEP kSecondBootSteps[] = {
    VmBootCheck(u"marker removed", VmBootRemoveRestartMarker),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"changes kept", ExpectChanges),
};
constexpr VM_BOOT_PLAN kSecondBoot = {u"platform saves, second boot", kSecondBootSteps,
                                      ARRAY_SIZE(kSecondBootSteps)};

} // namespace

EFI_STATUS EFIAPI PlatformSavesBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"PlatformSavesSecondBoot", &kFirstBoot, &kSecondBoot);
}
