#include "PasswordChangeNotifyDxe.h"

#include <StandInCallLog.h>

#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/PasswordStore.h>

namespace {

VOID EFIAPI PasswordChanged(CHAR16 *Name, BOOLEAN Set) {
  constexpr const CHAR16 *kNames[] = {PASSWORD_NAME_ADMIN, PASSWORD_NAME_POWER_ON, PASSWORD_NAME_LOCAL_USER};
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = 2;
  for (UINTN Index = 0; Name != nullptr && Index < ARRAY_SIZE(kNames); Index++) {
    if (StrnCmp(Name, kNames[Index], StrLen(kNames[Index]) + 1) == 0) {
      Record.Argument = UINT8(Index + 1);
    }
  }
  Record.Flags = Set ? 1 : 0;
  AppendStandInCall(PASSWORD_CHANGE_NOTIFY_LOG_NAME, Record);
}

EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

constinit PASSWORD_CHANGE_NOTIFY_PROTOCOL gInterface = {Unsupported, PasswordChanged};

} // namespace

EFI_STATUS EFIAPI PasswordChangeNotifyDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status
                           : InstallSoleProtocolInterface(&gPasswordChangeNotifyProtocolGuid, &gInterface, nullptr);
}
