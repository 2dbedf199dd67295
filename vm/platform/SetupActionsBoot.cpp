// Boot applications of the setup actions' VM tests: the platform boots from
// its firmware volume (SetupPagesDxe is the EDK II browser profile's image,
// whose handlers act once per selection), vm/play-keys.sh plays the user in
// OVMF's browser, and the plans check what the actions left: the twins of
// "Save Custom Defaults" for the varstores the browser delivers, the calls
// the companions logged (StandInCallLog.h), settings applied or saved across
// the restart an action makes.
#include "PlatformBootSteps.h"

#include <LocalMediaUpdateDxe.h>
#include <PasswordChangeNotifyDxe.h>
#include <PasswordStoreDxe.h>
#include <SetupDefaultsDxe.h>
#include <SetupExitDxe.h>
#include <SetupVarStores.h>
#include <StandInCallLog.h>

#include <HiiFixtureIfr.h>

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// --- The setting the plans change ------------------------------------------------------------

// Main > Update System BIOS > "Native OS Firmware Update Service":
// ZY_FwUpdate byte 0, on (1) by default.
constexpr const CHAR16 *kSetting = u"ZY_FwUpdate";

EFI_STATUS ExpectSetting(UINT8 Expected) {
  UINT8 Value = 0xFF;
  UINTN Size = sizeof Value;
  const EFI_STATUS Status = gRT->GetVariable(kSetting, &gSetupVariableGuid, nullptr, &Size, &Value);
  VmBootPrintLine(u"ACTIONS: %s: %r, %u (expected %u)", kSetting, Status, Value, Expected);
  return EFI_ERROR(Status) ? Status : Value == Expected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS SettingOn(const VM_BOOT_CONTEXT *) {
  return ExpectSetting(1);
}

EFI_STATUS SettingOff(const VM_BOOT_CONTEXT *) {
  return ExpectSetting(0);
}

// Turned off, as a user's earlier save would have left it.
EFI_STATUS TurnSettingOff(const VM_BOOT_CONTEXT *) {
  UINT8 Value = 0;
  UINT32 Attributes = 0;
  UINTN Size = sizeof Value;
  EFI_STATUS Status = gRT->GetVariable(kSetting, &gSetupVariableGuid, &Attributes, &Size, &Value);
  if (!EFI_ERROR(Status)) {
    Value = 0;
    Status = gRT->SetVariable(kSetting, &gSetupVariableGuid, Attributes, sizeof Value, &Value);
  }
  return Status;
}

// --- The companions' logs --------------------------------------------------------------------

constinit STAND_IN_CALL_RECORD gCalls[STAND_IN_CALL_LOG_MAX_RECORDS] = {};

UINTN ReadCalls(const CHAR16 *Log, const CHAR16 *Label) {
  const UINTN Count = ReadStandInCalls(Log, gCalls, ARRAY_SIZE(gCalls));
  for (UINTN Index = 0; Index < Count; Index++) {
    VmBootPrintLine(u"ACTIONS: %s call %u: function %u, argument %u, flags %u, detail %u", Label, UINT32(Index + 1),
                    gCalls[Index].Function, gCalls[Index].Argument, gCalls[Index].Flags, gCalls[Index].Detail);
  }
  if (Count == 0) {
    VmBootPrintLine(u"ACTIONS: %s: no call", Label);
  }
  return Count;
}

// The setup defaults service was asked Function once, with the request
// SetupPagesDxe makes (one entry of the setup kind, no data), and nothing
// else.
EFI_STATUS ExpectDefaultsCall(SETUP_DEFAULTS_FUNCTION Function) {
  const UINTN Count = ReadCalls(SETUP_DEFAULTS_LOG_NAME, u"setup defaults");
  const STAND_IN_CALL_RECORD &Call = gCalls[0];
  return Count == 1 && Call.Function == Function && Call.Argument == 1 && Call.Detail == DEFAULTS_ENTRY_KIND_SETUP &&
                 Call.Flags == 0
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

EFI_STATUS FactoryDefaultsAsked(const VM_BOOT_CONTEXT *) {
  return ExpectDefaultsCall(SetupDefaultsApplyFactory);
}

EFI_STATUS CustomDefaultsSaved(const VM_BOOT_CONTEXT *) {
  return ExpectDefaultsCall(SetupDefaultsSaveCustom);
}

// Asked twice to save, each time with its own interface pointer: first
// with nothing changed (FALSE: no restart), then with the change (saved,
// one varstore, TRUE).
EFI_STATUS ChangesSavedByTheExitService(const VM_BOOT_CONTEXT *) {
  const UINTN Count = ReadCalls(SETUP_EXIT_LOG_NAME, u"setup exit");
  if (Count != 2) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (gCalls[Index].Function != SetupExitSaveChanges || gCalls[Index].Argument != 1) {
      return EFI_NOT_FOUND;
    }
  }
  return gCalls[0].Flags == 0 && gCalls[0].Detail == 0 && gCalls[1].Flags == 1 && gCalls[1].Detail == 1
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

// "Ignore Changes and Exit" asks neither the exit service nor the defaults
// service anything.
EFI_STATUS NothingSavedOrApplied(const VM_BOOT_CONTEXT *) {
  const UINTN Exits = ReadCalls(SETUP_EXIT_LOG_NAME, u"setup exit");
  const UINTN Defaults = ReadCalls(SETUP_DEFAULTS_LOG_NAME, u"setup defaults");
  return Exits == 0 && Defaults == 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS LocalMediaUpdateAsked(const VM_BOOT_CONTEXT *) {
  return ReadCalls(LOCAL_MEDIA_UPDATE_LOG_NAME, u"local-media update") == 1 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- Passwords ------------------------------------------------------------------------------------

// The administrator password of the restore test, put into the store as an
// earlier setup session would have (the user types it in the VM).
constexpr CHAR16 kAdminPassword[] = u"adm1n-pw";

const PASSWORD_STORE_PROTOCOL *Store() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gPasswordStoreProtocolGuid, nullptr, &Interface))
             ? nullptr
             : static_cast<const PASSWORD_STORE_PROTOCOL *>(Interface);
}

BOOLEAN AdminPasswordExists() {
  const PASSWORD_STORE_PROTOCOL *Passwords = Store();
  UINT8 Record[PASSWORD_RECORD_SIZE] = {};
  UINTN Size = sizeof Record;
  UINT64 Present = 0;
  CHAR16 Empty[1] = {0};
  return Passwords != nullptr &&
         Passwords->QueryPassword(const_cast<CHAR16 *>(PASSWORD_NAME_ADMIN), Empty, &Size, Record, &Present) ==
             EFI_SUCCESS &&
         Present == 1;
}

EFI_STATUS SetAdminPassword(const VM_BOOT_CONTEXT *) {
  const PASSWORD_STORE_PROTOCOL *Passwords = Store();
  if (Passwords == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 Text[ARRAY_SIZE(kAdminPassword)];
  CopyMem(Text, kAdminPassword, sizeof Text);
  UINT64 Option = PASSWORD_CREATE_OPTION;
  const EFI_STATUS Status = Passwords->CreatePassword(const_cast<CHAR16 *>(PASSWORD_NAME_ADMIN), Text, &Option);
  SecureZeroMem(Text, sizeof Text);
  return Status;
}

// Created, changed and removed in the browser: the store took each (a
// creation, a change, a removal of the administrator password, in this
// order), the notifications said set, set, removed, and no administrator
// password is left.
EFI_STATUS PasswordCreatedChangedRemoved(const VM_BOOT_CONTEXT *) {
  const UINTN Count = ReadCalls(PASSWORD_STORE_LOG_NAME, u"password store");
  static constexpr UINT8 kWanted[] = {1, 2, 3}; // create, change, clear
  UINTN Next = 0;
  for (UINTN Index = 0; Index < Count && Next < ARRAY_SIZE(kWanted); Index++) {
    if (gCalls[Index].Function == kWanted[Next] && gCalls[Index].Argument == 1 && gCalls[Index].Flags == 1) {
      Next++;
    }
  }
  const UINTN Notified = ReadCalls(PASSWORD_CHANGE_NOTIFY_LOG_NAME, u"password change notify");
  const BOOLEAN NotifiedRight = Notified == 3 && gCalls[0].Argument == 1 && gCalls[0].Flags == 1 &&
                                gCalls[1].Argument == 1 && gCalls[1].Flags == 1 && gCalls[2].Argument == 1 &&
                                gCalls[2].Flags == 0;
  const BOOLEAN Left = AdminPasswordExists();
  VmBootPrintLine(u"ACTIONS: store steps %u of 3, notifications %s, administrator password %s", UINT32(Next),
                  NotifiedRight ? u"as expected" : u"wrong", Left ? u"left" : u"gone");
  return Next == ARRAY_SIZE(kWanted) && NotifiedRight && !Left ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The restore behind the credential check: the front page's check (right),
// then the wrong password (refused) and the right one; the defaults keeper
// asked once, with the password as its data.
EFI_STATUS SecurityDefaultsRestored(const VM_BOOT_CONTEXT *) {
  const UINTN Count = ReadCalls(PASSWORD_STORE_LOG_NAME, u"password store");
  UINTN Verifies = 0;
  UINT16 Results[3] = {};
  for (UINTN Index = 0; Index < Count; Index++) {
    if (gCalls[Index].Function == 4 && Verifies < ARRAY_SIZE(Results)) {
      Results[Verifies++] = gCalls[Index].Flags;
    }
  }
  const BOOLEAN Checked = Verifies == 3 && Results[0] == 1 && Results[1] == 0 && Results[2] == 1;
  const UINTN Restores = ReadCalls(SETUP_DEFAULTS_LOG_NAME, u"setup defaults");
  const BOOLEAN Restored = Restores == 1 && gCalls[0].Function == SetupDefaultsRestoreSecurity &&
                           gCalls[0].Flags == SETUP_DEFAULTS_LOG_DATA_GIVEN;
  VmBootPrintLine(u"ACTIONS: verifications %u (%u %u %u), restored %s", UINT32(Verifies), Results[0], Results[1],
                  Results[2], Restored ? u"once, with the password" : u"not as expected");
  return Checked && Restored && AdminPasswordExists() ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- The Asset Tracking Number ------------------------------------------------------------------

// What the user types into the editor of Main > System IDs.
constexpr CHAR16 kTypedAssetTag[] = u"tag-42x";

// ZY_TAGS holds the typed text in its first field (81 characters).
EFI_STATUS AssetTagSaved(const VM_BOOT_CONTEXT *) {
  CHAR16 Tags[162] = {};
  UINTN Size = sizeof Tags;
  const EFI_STATUS Status = gRT->GetVariable(u"ZY_TAGS", &gSetupVariableGuid, nullptr, &Size, Tags);
  Tags[80] = 0;
  VmBootPrintLine(u"ACTIONS: ZY_TAGS: %r, asset tracking number \"%s\"", Status, EFI_ERROR(Status) ? u"" : Tags);
  return EFI_ERROR(Status) ? Status : StrCmp(Tags, kTypedAssetTag) == 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- The twins of "Save Custom Defaults" -------------------------------------------------------

// The varstores Main declares (the others count only those Main does not).
constexpr UINTN kMaxMainVarStores = 64;
struct VARSTORE_KEY {
  EFI_GUID Guid;
  CHAR16 Name[SETUP_VARSTORE_MAX_NAME_CHARS];
};
constinit VARSTORE_KEY gMain[kMaxMainVarStores] = {};
constinit UINTN gMainCount = 0;

BOOLEAN DeclaredByMain(const SETUP_VARSTORE &Store) {
  for (UINTN Index = 0; Index < gMainCount; Index++) {
    if (CompareGuid(&gMain[Index].Guid, &Store.Guid) && StrCmp(gMain[Index].Name, Store.Name) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Whether the variable Name + Suffix exists with exactly Size bytes and
// Attributes.
BOOLEAN Exists(const SETUP_VARSTORE &Store, const CHAR16 *Suffix, UINT32 Attributes) {
  CHAR16 Name[SETUP_VARSTORE_MAX_NAME_CHARS + 16];
  StrCpyS(Name, ARRAY_SIZE(Name), Store.Name);
  StrCatS(Name, ARRAY_SIZE(Name), Suffix);
  PoolPtr<UINT8> Data(AllocateZeroPool(Store.Size + 1));
  UINT32 Found = 0;
  UINTN Size = Store.Size + 1;
  return Data && !EFI_ERROR(gRT->GetVariable(Name, &Store.Guid, &Found, &Size, Data.Get())) &&
         Size == Store.Size && Found == Attributes;
}

struct SWEEP_TALLY {
  const CHAR16 *Label;
  BOOLEAN Main;
  UINTN VarStores, Twins, Kept;
};

EFI_STATUS Tally(SWEEP_TALLY &Tally, const SETUP_VARSTORE &Store) {
  if (Tally.Main) {
    if (gMainCount == kMaxMainVarStores) {
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyGuid(&gMain[gMainCount].Guid, &Store.Guid);
    StrCpyS(gMain[gMainCount].Name, SETUP_VARSTORE_MAX_NAME_CHARS, Store.Name);
    gMainCount++;
  } else if (DeclaredByMain(Store)) {
    return EFI_SUCCESS;
  }
  Tally.VarStores++;
  if (Exists(Store, SETUP_DEFAULTS_TWIN_SUFFIX, SETUP_DEFAULTS_TWIN_ATTRIBUTES)) {
    Tally.Twins++;
  } else if (Exists(Store, SETUP_DEFAULTS_CUSTOM_SUFFIX, SETUP_DEFAULTS_CUSTOM_ATTRIBUTES)) {
    Tally.Kept++; // the defaults service took the twin of this setting
  } else {
    VmBootPrintLine(u"SWEEP: %s: no twin of %s (%u bytes)", Tally.Label, Store.Name, UINT32(Store.Size));
  }
  return EFI_SUCCESS;
}

VOID PrintTally(const SWEEP_TALLY &T) {
  VmBootPrintLine(u"SWEEP: %s: %u varstores, %u twins, %u kept as custom defaults", T.Label, UINT32(T.VarStores),
                  UINT32(T.Twins), UINT32(T.Kept));
}

// Main's varstores delivered by the browser, which held Main open: twins
// (boot-service access, the declared size), or custom defaults kept by the
// service from them; none for the varstores only the other formsets declare
// (Advanced was opened before, in its own SendForm) nor for the other
// driver's formset. SetupMemFlags has its 5-byte twin. The varstores without
// one are listed.
EFI_STATUS CheckTwins(const VM_BOOT_CONTEXT *) {
  SWEEP_TALLY Tallies[] = {{u"Main", TRUE, 0, 0, 0},
                           {u"Security", FALSE, 0, 0, 0},
                           {u"Advanced", FALSE, 0, 0, 0},
                           {u"UEFI Drivers", FALSE, 0, 0, 0},
                           {u"the other driver's formset", FALSE, 0, 0, 0}};
  static constexpr const EFI_GUID *kOrder[] = {&MainFormsetGuid, &SecurityFormsetGuid, &AdvancedFormsetGuid,
                                              &UefiDriversFormsetGuid};
  for (UINTN Index = 0; Index < ARRAY_SIZE(kOrder); Index++) {
    SWEEP_TALLY &T = Tallies[Index];
    const EFI_STATUS Status = ForEachSetupVarStore(
        &kOrder[Index], 1,
        [&T](EFI_HII_HANDLE, const EFI_HII_PACKAGE_HEADER *, UINTN, const SETUP_VARSTORE &Store) {
          return Tally(T, Store);
        });
    if (EFI_ERROR(Status)) {
      VmBootPrintLine(u"SWEEP: %s: %r", T.Label, Status);
      return Status;
    }
    PrintTally(T);
  }
  SWEEP_TALLY &Other = Tallies[ARRAY_SIZE(kOrder)];
  PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(&HiiFixtureFormsetGuid));
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  UINTN Size = 0;
  if (!Handles || EFI_ERROR(HiiExportPackageList(Handles[0], &List, &Size))) {
    VmBootPrintLine(u"SWEEP: the other driver's formset is not in the database");
    return EFI_NOT_FOUND;
  }
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
  ForEachVarStore(Export.Get(), Size, [&Other](const EFI_HII_PACKAGE_HEADER *, UINTN, const SETUP_VARSTORE &Store) {
    return Tally(Other, Store);
  });
  PrintTally(Other);

  SETUP_VARSTORE MemFlags = {gSetupVariableGuid, 0, 5, u"SetupMemFlags"};
  const BOOLEAN MemFlagsTwin = Exists(MemFlags, SETUP_DEFAULTS_TWIN_SUFFIX, SETUP_DEFAULTS_TWIN_ATTRIBUTES);
  VmBootPrintLine(u"SWEEP: SetupMemFlags%s: %s", SETUP_DEFAULTS_TWIN_SUFFIX,
                  MemFlagsTwin ? u"5 bytes, boot-service access" : u"missing");
  BOOLEAN OthersNone = TRUE;
  for (UINTN Index = 1; Index < ARRAY_SIZE(Tallies); Index++) {
    OthersNone = OthersNone && Tallies[Index].Twins == 0 && Tallies[Index].Kept == 0;
  }
  return MemFlagsTwin && Tallies[0].Twins + Tallies[0].Kept != 0 && OthersNone ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- Plans -------------------------------------------------------------------------------------

constexpr VM_BOOT_STEP kSaveCustomDefaultsSteps[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootLoad(u"SweepFormsetDxe.efi"),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"twins of the delivered varstores", CheckTwins),
    VmBootCheck(u"custom defaults saved", CustomDefaultsSaved),
    VmBootCheck(u"local-media update asked", LocalMediaUpdateAsked),
};
constexpr VM_BOOT_PLAN kSaveCustomDefaults = {u"save custom defaults", kSaveCustomDefaultsSteps,
                                              ARRAY_SIZE(kSaveCustomDefaultsSteps)};

// A restarting action: in the first boot the user selects it, which
// restarts the machine; the second boot finds what the action asked of the
// companions and the setting after it.
template <VM_BOOT_CHECK Before, VM_BOOT_CHECK Asked, VM_BOOT_CHECK After> struct RESTART_TEST {
  static constexpr VM_BOOT_STEP kFirst[] = {
      VmBootCheck(u"platform volume", PlatformDispatchVolume),
      VmBootCheck(u"drivers running", PlatformCheckDrivers),
      VmBootCheck(u"setting before", Before),
      VmBootCheck(u"restart armed", VmBootExpectRestart),
      VmBootCheck(u"front page", PlatformStartFrontPage),
      VmBootCheck(u"restart", VmBootRestartDidNotCome),
  };
  static constexpr VM_BOOT_STEP kSecond[] = {
      VmBootCheck(u"marker removed", VmBootRemoveRestartMarker),
      VmBootCheck(u"companions asked", Asked),
      VmBootCheck(u"setting after", After),
  };
};

using APPLY_FACTORY = RESTART_TEST<TurnSettingOff, FactoryDefaultsAsked, SettingOn>;
using SAVE_CHANGES = RESTART_TEST<SettingOn, ChangesSavedByTheExitService, SettingOff>;
using IGNORE_CHANGES = RESTART_TEST<TurnSettingOff, NothingSavedOrApplied, SettingOff>;

constexpr VM_BOOT_PLAN kApplyFactory[] = {
    {u"apply factory defaults, first boot", APPLY_FACTORY::kFirst, ARRAY_SIZE(APPLY_FACTORY::kFirst)},
    {u"apply factory defaults, second boot", APPLY_FACTORY::kSecond, ARRAY_SIZE(APPLY_FACTORY::kSecond)}};
constexpr VM_BOOT_PLAN kSaveChanges[] = {
    {u"save changes and exit, first boot", SAVE_CHANGES::kFirst, ARRAY_SIZE(SAVE_CHANGES::kFirst)},
    {u"save changes and exit, second boot", SAVE_CHANGES::kSecond, ARRAY_SIZE(SAVE_CHANGES::kSecond)}};
constexpr VM_BOOT_PLAN kIgnoreChanges[] = {
    {u"ignore changes and exit, first boot", IGNORE_CHANGES::kFirst, ARRAY_SIZE(IGNORE_CHANGES::kFirst)},
    {u"ignore changes and exit, second boot", IGNORE_CHANGES::kSecond, ARRAY_SIZE(IGNORE_CHANGES::kSecond)}};

constexpr VM_BOOT_STEP kFastBootSteps[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"front page", PlatformStartFrontPage),
};
constexpr VM_BOOT_PLAN kFastBoot = {u"fast boot in CMOS", kFastBootSteps, ARRAY_SIZE(kFastBootSteps)};

constexpr VM_BOOT_STEP kPasswordsSteps[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"password created, changed, removed", PasswordCreatedChangedRemoved),
};
constexpr VM_BOOT_PLAN kPasswords = {u"passwords", kPasswordsSteps, ARRAY_SIZE(kPasswordsSteps)};

constexpr VM_BOOT_STEP kRestoreFirst[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"administrator password set", SetAdminPassword),
    VmBootCheck(u"restart armed", VmBootExpectRestart),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"restart", VmBootRestartDidNotCome),
};
constexpr VM_BOOT_STEP kRestoreSecond[] = {
    VmBootCheck(u"marker removed", VmBootRemoveRestartMarker),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"security defaults restored", SecurityDefaultsRestored),
};
constexpr VM_BOOT_PLAN kRestore[] = {
    {u"restore security defaults, first boot", kRestoreFirst, ARRAY_SIZE(kRestoreFirst)},
    {u"restore security defaults, second boot", kRestoreSecond, ARRAY_SIZE(kRestoreSecond)}};

constexpr VM_BOOT_STEP kAssetTagFirst[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"restart armed", VmBootExpectRestart),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"restart", VmBootRestartDidNotCome),
};
constexpr VM_BOOT_STEP kAssetTagSecond[] = {
    VmBootCheck(u"marker removed", VmBootRemoveRestartMarker),
    VmBootCheck(u"asset tracking number saved", AssetTagSaved),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"front page", PlatformStartFrontPage),
};
constexpr VM_BOOT_PLAN kAssetTag[] = {
    {u"asset tracking number, first boot", kAssetTagFirst, ARRAY_SIZE(kAssetTagFirst)},
    {u"asset tracking number, second boot", kAssetTagSecond, ARRAY_SIZE(kAssetTagSecond)}};

} // namespace

EFI_STATUS EFIAPI AssetTagBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"AssetTagSecondBoot", &kAssetTag[0], &kAssetTag[1]);
}

EFI_STATUS EFIAPI PasswordsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPasswords);
}

EFI_STATUS EFIAPI RestoreSecurityDefaultsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"RestoreSecurityDefaultsSecondBoot", &kRestore[0],
                                &kRestore[1]);
}

EFI_STATUS EFIAPI SaveCustomDefaultsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kSaveCustomDefaults);
}

EFI_STATUS EFIAPI ApplyFactoryDefaultsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"ApplyFactoryDefaultsSecondBoot", &kApplyFactory[0],
                                &kApplyFactory[1]);
}

EFI_STATUS EFIAPI SaveChangesAndExitBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"SaveChangesSecondBoot", &kSaveChanges[0],
                                &kSaveChanges[1]);
}

EFI_STATUS EFIAPI IgnoreChangesAndExitBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRunAcrossRestart(ImageHandle, SystemTable, u"IgnoreChangesSecondBoot", &kIgnoreChanges[0],
                                &kIgnoreChanges[1]);
}

EFI_STATUS EFIAPI FastBootCmosBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kFastBoot);
}
