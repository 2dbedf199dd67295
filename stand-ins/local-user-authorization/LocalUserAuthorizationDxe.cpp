#include "LocalUserAuthorizationDxe.h"

#include <StandInCallLog.h>

#include <Library/BaseMemoryLib.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/PasswordStore.h>
#include <Protocol/SetupPasswordDialog.h>

namespace {

constexpr UINT16 kMaxLength = 32;

template <typename T> T *Locate(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Interface)) ? nullptr : static_cast<T *>(Interface);
}

EFI_STATUS Check() {
  const auto *Store = Locate<PASSWORD_STORE_PROTOCOL>(gPasswordStoreProtocolGuid);
  const auto *Dialog = Locate<SETUP_PASSWORD_DIALOG_PROTOCOL>(gSetupPasswordDialogProtocolGuid);
  if (Store == nullptr || Dialog == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Record[PASSWORD_RECORD_SIZE] = {};
  UINTN Size = sizeof Record;
  UINT64 Present = 0;
  CHAR16 Empty[1] = {0};
  if (Store->QueryPassword(const_cast<CHAR16 *>(PASSWORD_NAME_LOCAL_USER), Empty, &Size, Record, &Present) !=
          EFI_SUCCESS ||
      Present != 1) {
    return EFI_NOT_FOUND;
  }
  UINT64 Key = 0;
  CopyMem(&Key, Record, sizeof Key);
  CHAR16 Title[] = u"Local User";
  CHAR16 Line[] = u"Enter the local user's password";
  CHAR16 *Lines[1] = {Line};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = Dialog->PromptPassword(Title, 1, Lines, TRUE, kMaxLength, &Length, &Text);
  const UINTN Characters = Text == nullptr ? 0 : StrnLenS(Text, Length > kMaxLength ? kMaxLength : Length);
  if (!EFI_ERROR(Status)) {
    CHAR16 None[1] = {0};
    Status = Store->VerifyPassword(Key, PASSWORD_MODE_SETUP, 0, Text != nullptr ? Text : None,
                                   Characters * sizeof(CHAR16))
                 ? EFI_SUCCESS
                 : EFI_SECURITY_VIOLATION;
  }
  if (Text != nullptr) {
    SecureZeroMem(Text, Characters * sizeof(CHAR16));
    FreePool(Text);
  }
  return Status;
}

EFI_STATUS EFIAPI Authenticate(UINT8 Mode) {
  const EFI_STATUS Status = Check();
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = 9;
  Record.Argument = Mode;
  Record.Flags = Status == EFI_SUCCESS ? 1 : 0;
  Record.Detail = UINT32(Status);
  AppendStandInCall(LOCAL_USER_AUTHORIZATION_LOG_NAME, Record);
  return Status;
}

EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

constinit LOCAL_USER_AUTHORIZATION_PROTOCOL gInterface = {
    {Unsupported, Unsupported, Unsupported, Unsupported, Unsupported, Unsupported, Unsupported, Unsupported},
    Authenticate};

} // namespace

EFI_STATUS EFIAPI LocalUserAuthorizationDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status
                           : InstallSoleProtocolInterface(&gLocalUserAuthorizationProtocolGuid, &gInterface, nullptr);
}
