// The options that leave a mark in the battery-backed CMOS RAM for the next
// boot, before any variable service is up: the fast-boot flag, cleared by
// the option-ROM launch policy, and the restart into the option-ROM
// management application. All through the extended bank (ports 0x72/0x73).
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/IoLib.h>

#include <AdvancedIfr.h>
#include <UefiDriversIfr.h>

namespace SetupPages {

namespace {

constexpr UINTN kCmosIndexPort = 0x72;
constexpr UINTN kCmosDataPort = 0x73;

// ZY_BootOptions: 6 bytes, byte 2 "Fast Boot" (1 = on).
constexpr const CHAR16 *kBootOptionsName = u"ZY_BootOptions";
constexpr UINTN kBootOptionsSize = 6;
constexpr UINTN kBootOptionsFastBoot = 2;

VOID WriteCmosBootFlags(BOOLEAN FastBoot) {
  const UINT8 Flags = ReadCmosByte(CMOS_BOOT_FLAGS);
  WriteCmosByte(CMOS_BOOT_FLAGS, FastBoot ? UINT8(Flags | CMOS_BOOT_FLAG_FAST_BOOT)
                                          : UINT8(Flags & ~CMOS_BOOT_FLAG_FAST_BOOT));
}

} // namespace

UINT8 ReadCmosByte(UINT8 Index) {
  IoWrite8(kCmosIndexPort, Index);
  return IoRead8(kCmosDataPort);
}

VOID WriteCmosByte(UINT8 Index, UINT8 Value) {
  IoWrite8(kCmosIndexPort, Index);
  IoWrite8(kCmosDataPort, Value);
  if (Index >= CMOS_CHECKSUMMED_FIRST && Index <= CMOS_CHECKSUMMED_LAST) {
    UpdateCmosChecksum();
  }
}

VOID UpdateCmosChecksum() {
  UINT16 Sum = 0;
  for (UINTN Index = CMOS_CHECKSUMMED_FIRST; Index <= CMOS_CHECKSUMMED_LAST; Index++) {
    Sum = UINT16(Sum + ReadCmosByte(UINT8(Index)));
  }
  // The checksum bytes lie outside the range they sum.
  WriteCmosByte(CMOS_CHECKSUM_HIGH, UINT8(Sum >> 8));
  WriteCmosByte(CMOS_CHECKSUM_LOW, UINT8(Sum));
}

EFI_STATUS EFIAPI OnOptionRomPolicy(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, AdvancedQuestionOptionRomLaunchPolicy)) {
    return EFI_INVALID_PARAMETER;
  }
  WriteCmosBootFlags(FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnFastBoot(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, AdvancedQuestionFastBoot)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 BootOptions[kBootOptionsSize] = {};
  if (!HiiGetBrowserData(&gSetupVariableGuid, kBootOptionsName, sizeof BootOptions, BootOptions)) {
    return EFI_NOT_FOUND;
  }
  WriteCmosBootFlags(BootOptions[kBootOptionsFastBoot] == 1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnThirdPartyOptionRomManagement(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, UefiDriversQuestionOptionRomManagement)) {
    return EFI_INVALID_PARAMETER;
  }
  const SETUP_EXIT_PROTOCOL *Exit = LocateSetupExit();
  if (Exit == nullptr || Exit->ConfirmOptionRomManagement == nullptr || !Exit->ConfirmOptionRomManagement()) {
    return EFI_SUCCESS;
  }
  WriteCmosByte(CMOS_RESTART_REQUEST, CMOS_RESTART_INTO_OPTION_ROM_MANAGEMENT);
  WriteCmosByte(CMOS_RESTART_CLEARED_FIRST, 0);
  WriteCmosByte(CMOS_RESTART_CLEARED_SECOND, 0);
  return ColdReset();
}

} // namespace SetupPages
