// The flag variables written at entry.
#include "flags/FlagVariables.h"
#include "entry/SetupPagePrivate.h"
#include "flags/PlatformQueries.h"
#include "flags/SmmChannel.h"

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
constexpr DISPLAY_VARIABLE kDisplayVariables[] = {
    {u"MudAndSysIdsDisplay", 2},
    {u"RestoreApplyDisplay", 4},
    {u"PwDisplay", 2},
    {u"SecurePlatformManagementDisplay", 3},
};
// Must be no smaller than any Size above, because ResetDisplayVariables passes a zero buffer of
// this length for every entry.
constexpr UINTN kLargestDisplayVariable = 4;

// The status is dropped, so a failed write does not stop the variables that follow.
VOID SetFlagVariable(const CHAR16 *Name, const UINT8 *Data, UINTN Size) {
  gModule.RuntimeServices->SetVariable(Name, &gSetupVariableGuid, SETUP_FLAG_VARIABLE_ATTRIBUTES, Size, Data);
}

// Without a feature record the variable is still written at full size but all zero, and even the
// kOne byte stays 0.
VOID WritePlatformSupport() {
  UINT8 Support[PLATFORM_SUPPORT_SIZE] = {};
  UINT8 Record[PLATFORM_FEATURE_RECORD_SIZE] = {};
  if (!EFI_ERROR(GetPlatformFeatureRecord(Record))) {
    // Byte 0 carries the query and byte 1 is read back as the answer; it starts at 0, which is
    // what remains if the request leaves the buffer alone.
    UINT8 Jumper[PASSWORD_JUMPER_MESSAGE_LENGTH] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
    SendPasswordJumperRequest(Jumper);
    for (UINTN Index = 0; Index < PLATFORM_SUPPORT_SIZE; Index++) {
      const UINT8 Source = kPlatformSupportSource[Index];
      // The markers are tested before the record is indexed, since 0xFD to 0xFF would read far
      // past its end.
      Support[Index] = Source == kZero     ? 0
                       : Source == kJumper ? Jumper[1]
                       : Source == kOne    ? 1
                                           : Record[Source];
    }
  }
  SetFlagVariable(u"PlatformSupport", Support, sizeof Support);
}

VOID WriteSetupMemFlags() {
  UINT8 Flags[SETUP_MEM_FLAGS_SIZE] = {};
  VOID *HddOptions = nullptr;
  UINTN Size = 0;
  // Size is checked before byte 0 is read; a missing or empty HddOptions leaves all flags 0.
  if (!EFI_ERROR(GetVariable2(u"HddOptions", &gSetupVariableGuid, &HddOptions, &Size)) &&
      HddOptions != nullptr && Size > 0 && static_cast<const UINT8 *>(HddOptions)[0] == kHddOptionsRaid) {
    Flags[3] = 1;
  }
  FreePool(HddOptions);
  SetFlagVariable(u"SetupMemFlags", Flags, sizeof Flags);
}

VOID WriteSecurityMemFlags() {
  UINT8 Flags[SECURITY_MEM_FLAGS_SIZE] = {};
  Flags[7] = QueryPlatformState() ? 1 : 0;
  Flags[9] = 1;
  SetFlagVariable(u"SecurityMemFlags", Flags, sizeof Flags);
}

// A display variable that GetVariable does not report as present without
// data (any variable with data, or none at all) is zero-filled.
VOID ResetDisplayVariables() {
  constexpr UINT8 Zeros[kLargestDisplayVariable] = {};
  for (const DISPLAY_VARIABLE &Variable : kDisplayVariables) {
    UINTN DataSize = 0;
    // With no room offered, a variable that has data answers EFI_BUFFER_TOO_SMALL and a missing
    // one EFI_NOT_FOUND, so both are reset.
    EFI_STATUS Status =
        gModule.RuntimeServices->GetVariable(Variable.Name, &gSetupVariableGuid, nullptr, &DataSize, nullptr);
    if (Status != EFI_SUCCESS) {
      SetFlagVariable(Variable.Name, Zeros, Variable.Size);
    }
  }
}

} // namespace

VOID WriteFlagVariables() {
  WritePlatformSupport();
  constexpr UINT8 MiscMemFlags[SETUP_MISC_MEM_FLAGS_SIZE] = {};
  SetFlagVariable(u"SetupMiscMemFlags", MiscMemFlags, sizeof MiscMemFlags);
  WriteSetupMemFlags();
  WriteSecurityMemFlags();
  ResetDisplayVariables();
}

// The caller frees *Buffer on errors too: a variable of the wrong length is returned together with
// EFI_BAD_BUFFER_SIZE.
EFI_STATUS ReadPlatformSupport(UINT8 **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariable2(u"PlatformSupport", &gSetupVariableGuid, &Data, &Size);
  *Buffer = static_cast<UINT8 *>(Data);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Size == PLATFORM_SUPPORT_SIZE ? EFI_SUCCESS : EFI_BAD_BUFFER_SIZE;
}

// Reads the variable back and replaces two bytes, so the others keep their values from entry. If
// the variable or the record cannot be read, nothing is written.
VOID EFIAPI UpdatePlatformSupportAtEndOfDxe(EFI_EVENT Event, VOID *Context) {
  UINT8 *Support = nullptr;
  if (!EFI_ERROR(ReadPlatformSupport(&Support))) {
    UINT8 Record[PLATFORM_FEATURE_RECORD_SIZE] = {};
    if (!EFI_ERROR(GetPlatformFeatureRecord(Record))) {
      // The table has kZero for this byte, so it stays 0 from entry until this point.
      Support[PLATFORM_SUPPORT_USB_BYTE] = Record[23];
      Support[PLATFORM_SUPPORT_CDROM_BYTE] = Record[29];
      SetFlagVariable(u"PlatformSupport", Support, PLATFORM_SUPPORT_SIZE);
    }
  }
  FreePool(Support);
  // Closed on every path, so the update is tried only once; ModuleEntry keeps no copy of the
  // event.
  gModule.BootServices->CloseEvent(Event);
}

} // namespace SetupPages
