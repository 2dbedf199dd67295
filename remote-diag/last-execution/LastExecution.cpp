// The last execution record in its variable (and in the form browser's copy
// while the browser is up), and the texts made from its status.
#include "LastExecution.h"

#include "dialogs/DialogWrappers.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/NetworkTransfer.h>
#include <Protocol/SetupBrowserPresence.h>

#include <RemoteDiagStringIds.h>

namespace RemoteDiag {

namespace {

struct VENDOR_STATUS_ENTRY {
  EFI_STATUS Status;
  EFI_STRING_ID Message;
};

constexpr VENDOR_STATUS_ENTRY VendorStatusMessages[] = {
    {REMOTE_DIAG_STATUS_NOT_UEFI_APPLICATION, STR_RD_ERR_NOT_UEFI_APPLICATION},
    {REMOTE_DIAG_STATUS_NOT_SIGNED, STR_RD_ERR_NOT_SIGNED},
    {REMOTE_DIAG_STATUS_BAD_SIGNATURE, STR_RD_ERR_BAD_SIGNATURE},
    {REMOTE_DIAG_STATUS_NO_TEST_CONFIGURATION, STR_RD_ERR_NO_TEST_CONFIGURATION},
    {REMOTE_DIAG_STATUS_NO_LOGS, STR_RD_ERR_NO_LOGS},
    {REMOTE_DIAG_STATUS_NO_EMAIL_ADDRESS, STR_RD_ERR_NO_EMAIL_ADDRESS},
    {REMOTE_DIAG_STATUS_NOT_TAR_FILE, STR_RD_ERR_NOT_TAR_FILE},
    {REMOTE_DIAG_STATUS_NO_FTP_CREDENTIALS, STR_RD_ERR_NO_FTP_CREDENTIALS},
    {REMOTE_DIAG_STATUS_CANCELLED, STR_RD_ERR_CANCELLED},
    {REMOTE_DIAG_STATUS_BAD_DOWNLOAD_URL, STR_RD_ERR_BAD_DOWNLOAD_URL},
    {REMOTE_DIAG_STATUS_BAD_UPLOAD_URL, STR_RD_ERR_BAD_UPLOAD_URL},
};

BOOLEAN IsBrowserPresent() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gSetupBrowserPresenceProtocolGuid, nullptr, &Interface)) ? FALSE : TRUE;
}

// The transfer engine's own text of one of its statuses; NULL when the
// engine is not there or has none.
CHAR16 *EngineStatusText(EFI_STATUS Status) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gNetworkTransferProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
    return nullptr;
  }
  const auto *Engine = static_cast<const NETWORK_TRANSFER_PROTOCOL *>(Interface);
  if (Engine->GetStatusText == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  // The engine's status says nothing more than whether Text was filled.
  (void)Engine->GetStatusText(Status, &Text);
  return Text;
}

CHAR16 EmptyMessage[] = u"";
CHAR16 MessageOnlyFormat[] = u"%s";

} // namespace

EFI_STATUS ReadLastExecution(REMOTE_DIAG_LAST_EXECUTION **Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Record = nullptr;
  VOID *Data = nullptr;
  UINTN Size = 0;
  const EFI_STATUS Status = GetVariable2(LAST_EXECUTION_VARIABLE_NAME, &gSetupVariableGuid, &Data, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A record cut short would be read past its end by every field after the cut.
  if (Data == nullptr || Size < sizeof(REMOTE_DIAG_LAST_EXECUTION)) {
    FreePool(Data);
    return EFI_BAD_BUFFER_SIZE;
  }
  *Record = static_cast<REMOTE_DIAG_LAST_EXECUTION *>(Data);
  return EFI_SUCCESS;
}

EFI_STATUS WriteLastExecution(const REMOTE_DIAG_LAST_EXECUTION *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A browser that holds the varstore would save its old copy over the new
  // record; one that refuses it (or holds no such varstore) saves nothing of
  // it, and the run's outcome must not be lost: the variable is written in
  // every case.
  if (IsBrowserPresent()) {
    (void)HiiSetBrowserData(&gSetupVariableGuid, LAST_EXECUTION_VARIABLE_NAME, sizeof(REMOTE_DIAG_LAST_EXECUTION),
                            reinterpret_cast<const UINT8 *>(Record), nullptr);
  }
  return gRT->SetVariable(LAST_EXECUTION_VARIABLE_NAME, &gSetupVariableGuid, LAST_EXECUTION_VARIABLE_ATTRIBUTES,
                          sizeof(REMOTE_DIAG_LAST_EXECUTION), Record);
}

CHAR16 *VendorStatusMessage(EFI_STATUS Status) {
  for (const VENDOR_STATUS_ENTRY &Entry : VendorStatusMessages) {
    if (Entry.Status == Status) {
      return GetDriverStringInPlatformLanguage(Entry.Message);
    }
  }
  return nullptr;
}

CHAR16 *FormatStatusText(EFI_STATUS Status) {
  CHAR16 *Message = nullptr;
  if (Status == EFI_SUCCESS) {
    Message = GetDriverStringInPlatformLanguage(STR_RD_SUCCESS);
  } else if ((Status & VENDOR_STATUS_MASK) == VENDOR_STATUS_MASK) {
    Message = VendorStatusMessage(Status);
  } else if ((Status & NETWORK_TRANSFER_STATUS_MASK) == NETWORK_TRANSFER_STATUS_MASK) {
    Message = EngineStatusText(Status);
  }
  if (Message == nullptr) {
    Message = GetDriverStringInPlatformLanguage(STR_RD_INTERNAL_ERROR);
  }

  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(STATUS_TEXT_SIZE));
  if (Text != nullptr) {
    CHAR16 *Template = GetDriverString(STR_RD_LAST_STATUS);
    // A language without the message still shows the sentence, never a
    // placeholder for a missing string; without the sentence the message
    // stands alone.
    UnicodeSPrint(Text, STATUS_TEXT_SIZE, Template != nullptr ? Template : MessageOnlyFormat,
                  Message != nullptr ? Message : EmptyMessage);
    FreePoolAndClear(&Template);
  }
  FreePoolAndClear(&Message);
  return Text;
}

} // namespace RemoteDiag
