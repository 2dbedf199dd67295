// The flag variables written at entry.
#include "flags/FlagVariables.h"
#include "entry/SetupPagePrivate.h"
#include "flags/PlatformQueries.h"
#include "flags/SmmChannel.h"
#include "MainIfr.h"
#include "SecurityIfr.h"

#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

namespace SetupPages {

namespace {

// Where each PlatformSupport byte comes from: a feature-record byte (0 to
// 31), or one of the values below.
constexpr UINT8 kZero = 0xFF;   // always 0 at entry
// This marker and its two neighbours lie above 31, so none can be mistaken for an index into the
// feature record.
constexpr UINT8 kJumper = 0xFE; // the password-jumper support answer
constexpr UINT8 kOne = 0xFD;    // always 1 (legacy support and Secure Boot pages)
// The position is the PlatformSupport byte and the value its source: byte 0 comes from record byte
// 6, byte 8 from record byte 0, and byte 38, the last, is kOne.
constexpr UINT8 kPlatformSupportSource[PLATFORM_SUPPORT_SIZE] = {
    6,     7,       kZero, kZero, kZero, kZero, kZero, 8,  0,  1,  kZero, 2,  3,
    kZero, 4,       5,     9,     10,    11,    12,    13, 14, 15, 16,    17, 18,
    19,    kJumper, 20,    21,    22,    kZero, 24,    25, 26, 28, 29,    30, kOne};
static_assert(kPlatformSupportSource[27] == kJumper &&
                  kPlatformSupportSource[PLATFORM_SUPPORT_USB_BYTE] == kZero &&
                  kPlatformSupportSource[PLATFORM_SUPPORT_CDROM_BYTE] == 29,
              "PlatformSupport sources");

constexpr UINT8 kHddOptionsRaid = 2; // HddOptions byte 0: the controller is in RAID mode

struct DISPLAY_VARIABLE {
  const CHAR16 *Name;
  UINTN Size;
};
// Each as its formset declares it; no formset shows
// SecurePlatformManagementDisplay's bytes.
constexpr DISPLAY_VARIABLE kDisplayVariables[] = {
    {MainVarStoreMudAndSysIdsDisplayName, MainVarStoreMudAndSysIdsDisplaySize},
    {AdvancedVarStoreRestoreApplyDisplayName, AdvancedVarStoreRestoreApplyDisplaySize},
    {SecurityVarStorePwDisplayName, SecurityVarStorePwDisplaySize},
    {u"SecurePlatformManagementDisplay", 3},
};
constexpr UINTN LargestDisplayVariable() {
  UINTN Largest = 0;
  for (const DISPLAY_VARIABLE &Variable : kDisplayVariables) {
    Largest = Variable.Size > Largest ? Variable.Size : Largest;
  }
  return Largest;
}
constexpr UINTN kLargestDisplayVariable = LargestDisplayVariable();

// Writes a flag variable for this boot. One of that name that exists with
// other attributes (non-volatile, written from the OS through runtime
// access, say) would make the variable service refuse the write and keep
// its own bytes for the whole boot: it is deleted first, with its own
// attributes. The status of that delete or of the write.
EFI_STATUS SetFlagVariable(const CHAR16 *Name, const UINT8 *Data, UINTN Size) {
  EFI_RUNTIME_SERVICES *Rt = gModule.RuntimeServices;
  UINT32 Attributes = 0;
  UINTN Existing = 0;
  const EFI_STATUS Found = Rt->GetVariable(Name, &gSetupVariableGuid, &Attributes, &Existing, nullptr);
  if ((Found == EFI_BUFFER_TOO_SMALL || Found == EFI_SUCCESS) && Attributes != SETUP_FLAG_VARIABLE_ATTRIBUTES) {
    const EFI_STATUS Deleted = Rt->SetVariable(Name, &gSetupVariableGuid, Attributes, 0, nullptr);
    if (EFI_ERROR(Deleted)) {
      return Deleted;
    }
  }
  return Rt->SetVariable(Name, &gSetupVariableGuid, SETUP_FLAG_VARIABLE_ATTRIBUTES, Size, Data);
}

// The first failure of Status and Next.
EFI_STATUS FirstFailure(EFI_STATUS Status, EFI_STATUS Next) {
  return EFI_ERROR(Status) ? Status : Next;
}

EFI_STATUS WritePlatformSupport() {
  UINT8 Support[PLATFORM_SUPPORT_SIZE] = {};
  UINT8 Record[PLATFORM_FEATURE_RECORD_SIZE] = {};
  if (!EFI_ERROR(GetPlatformFeatureRecord(Record))) {
    UINT8 Jumper[PASSWORD_JUMPER_MESSAGE_LENGTH] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
    SendPasswordJumperRequest(Jumper);
    for (UINTN Index = 0; Index < PLATFORM_SUPPORT_SIZE; Index++) {
      const UINT8 Source = kPlatformSupportSource[Index];
      Support[Index] = Source == kZero     ? 0
                       : Source == kJumper ? Jumper[1]
                       : Source == kOne    ? 1
                                           : Record[Source];
    }
  }
  return SetFlagVariable(AdvancedVarStorePlatformSupportName, Support, sizeof Support);
}

EFI_STATUS WriteSetupMemFlags() {
  UINT8 Flags[SETUP_MEM_FLAGS_SIZE] = {};
  VOID *HddOptions = nullptr;
  UINTN Size = 0;
  if (!EFI_ERROR(GetVariable2(AdvancedVarStoreHddOptionsName, &gSetupVariableGuid, &HddOptions, &Size)) &&
      HddOptions != nullptr && Size > 0 && static_cast<const UINT8 *>(HddOptions)[0] == kHddOptionsRaid) {
    Flags[3] = 1;
  }
  FreePool(HddOptions);
  return SetFlagVariable(AdvancedVarStoreSetupMemFlagsName, Flags, sizeof Flags);
}

EFI_STATUS WriteSecurityMemFlags() {
  UINT8 Flags[SECURITY_MEM_FLAGS_SIZE] = {};
  Flags[7] = QueryPlatformState() ? 1 : 0;
  Flags[9] = 1;
  return SetFlagVariable(AdvancedVarStoreSecurityMemFlagsName, Flags, sizeof Flags);
}

// A display variable that GetVariable does not report as present without
// data (any variable with data, or none at all) is zero-filled. Every one
// is written; the first failure is returned.
EFI_STATUS ResetDisplayVariables() {
  constexpr UINT8 Zeros[kLargestDisplayVariable] = {};
  EFI_STATUS Result = EFI_SUCCESS;
  for (const DISPLAY_VARIABLE &Variable : kDisplayVariables) {
    UINTN DataSize = 0;
    EFI_STATUS Status =
        gModule.RuntimeServices->GetVariable(Variable.Name, &gSetupVariableGuid, nullptr, &DataSize, nullptr);
    if (Status != EFI_SUCCESS) {
      Result = FirstFailure(Result, SetFlagVariable(Variable.Name, Zeros, Variable.Size));
    }
  }
  return Result;
}

} // namespace

EFI_STATUS WriteFlagVariables() {
  EFI_STATUS Result = WritePlatformSupport();
  constexpr UINT8 MiscMemFlags[SETUP_MISC_MEM_FLAGS_SIZE] = {};
  Result = FirstFailure(Result, SetFlagVariable(AdvancedVarStoreSetupMiscMemFlagsName, MiscMemFlags, sizeof MiscMemFlags));
  Result = FirstFailure(Result, WriteSetupMemFlags());
  Result = FirstFailure(Result, WriteSecurityMemFlags());
  return FirstFailure(Result, ResetDisplayVariables());
}

EFI_STATUS ReadPlatformSupport(UINT8 **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariable2(AdvancedVarStorePlatformSupportName, &gSetupVariableGuid, &Data, &Size);
  *Buffer = static_cast<UINT8 *>(Data);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Size == PLATFORM_SUPPORT_SIZE ? EFI_SUCCESS : EFI_BAD_BUFFER_SIZE;
}

VOID EFIAPI UpdatePlatformSupportAtEndOfDxe(EFI_EVENT Event, VOID *Context) {
  UINT8 *Support = nullptr;
  if (!EFI_ERROR(ReadPlatformSupport(&Support))) {
    UINT8 Record[PLATFORM_FEATURE_RECORD_SIZE] = {};
    if (!EFI_ERROR(GetPlatformFeatureRecord(Record))) {
      Support[PLATFORM_SUPPORT_USB_BYTE] = Record[23];
      Support[PLATFORM_SUPPORT_CDROM_BYTE] = Record[29];
      (void)SetFlagVariable(AdvancedVarStorePlatformSupportName, Support, PLATFORM_SUPPORT_SIZE); // nothing is retried
    }
  }
  FreePool(Support);
  gModule.BootServices->CloseEvent(Event);
}

} // namespace SetupPages
