// Entry point of RemoteDiagDxe: the module state, the question handlers'
// registration, the string package, RemoteDiagProtocol and, when a run is
// due, the run event.
#include "RemoteDiagDxe.h"
#include "entry/RemoteDiagModule.h"
#include "run/controller/ExecutionController.h"

#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <Protocol/RemoteDiagPending.h>
#include <Protocol/RemoteDiagTrigger.h>

#include <RemoteDiagStrings.h>

namespace RemoteDiag {

constinit REMOTE_DIAG_MODULE gModule = {};

constinit const QUESTION_HANDLER_ENTRY QuestionHandlers[QUESTION_HANDLER_COUNT] = {
    {QUESTION_CUSTOM_DOWNLOAD_ADDRESS, OnCustomDownloadAddress},
    {QUESTION_EXECUTE_REMOTE_QUILLET, ExecuteRemoteDiagHandler},
    {QUESTION_CUSTOM_UPLOAD_ADDRESS, OnCustomUploadAddress},
    {QUESTION_USERNAME, OnUsername},
    {QUESTION_PASSWORD, OnPassword},
    {QUESTION_LAST_EXECUTION_RESULT, OnLastExecutionResult},
};

namespace {

// The first instance of Protocol, or NULL.
VOID *Locate(const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gModule.BootServices->LocateProtocol(&Protocol, nullptr, &Interface))) {
    return nullptr;
  }
  return Interface;
}

} // namespace

VOID StartModule(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gModule.ImageHandle = ImageHandle;
  gModule.SystemTable = SystemTable;
  gModule.BootServices = SystemTable->BootServices;
  gModule.RuntimeServices = SystemTable->RuntimeServices;
  // A protocol the platform lacks stays NULL; the step needing it fails then.
  gModule.HiiString = static_cast<const EFI_HII_STRING_PROTOCOL *>(Locate(gEfiHiiStringProtocolGuid));
  gModule.HiiDatabase = static_cast<const EFI_HII_DATABASE_PROTOCOL *>(Locate(gEfiHiiDatabaseProtocolGuid));
  gModule.HiiConfigRouting =
      static_cast<const EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Locate(gEfiHiiConfigRoutingProtocolGuid));
  gModule.Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(Locate(gEfiSmbiosProtocolGuid));
}

namespace {

// Installs RemoteDiagPendingProtocol and arms the run event on
// RemoteDiagTriggerProtocol. The event stays for the rest of the boot.
EFI_STATUS AnnounceRun() {
  EFI_BOOT_SERVICES *Bs = gModule.BootServices;
  // Only a message to other components: the run is armed even without it.
  EFI_HANDLE PendingHandle = nullptr;
  Bs->InstallMultipleProtocolInterfaces(&PendingHandle, &gRemoteDiagPendingProtocolGuid, nullptr, nullptr);

  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RemoteDiagRunNotify, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Registration = nullptr;
  Status = Bs->RegisterProtocolNotify(&gRemoteDiagTriggerProtocolGuid, Event, &Registration);
  if (EFI_ERROR(Status)) {
    // An event nothing can signal is of no use.
    Bs->CloseEvent(Event);
  }
  return Status;
}

} // namespace

EFI_STATUS ModuleEntry(const UINT8 *StringPackages) {
  EFI_BOOT_SERVICES *Bs = gModule.BootServices;

  VOID *Interface = nullptr;
  EFI_STATUS Status = Bs->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An installation without an interface, or without Register, counts as absent.
  const auto *Registry = static_cast<const SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  if (Registry == nullptr || Registry->Register == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (const QUESTION_HANDLER_ENTRY &Entry : QuestionHandlers) {
    Status = Registry->Register(Entry.QuestionId, Entry.Handler);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // Without the package the driver still serves its questions; its messages
  // are then not found.
  gModule.DriverHiiHandle = HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, StringPackages, nullptr);
  gModule.DialogTimeout = 0;

  EFI_HANDLE Handle = gModule.ImageHandle;
  Status = Bs->InstallMultipleProtocolInterfaces(&Handle, &gRemoteDiagProtocolGuid, &gRemoteDiagProtocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The status only says why a run is not due.
  BOOLEAN Due = FALSE;
  CheckRunDue(&Due);
  if (!Due) {
    return EFI_SUCCESS;
  }
  return AnnounceRun();
}

} // namespace RemoteDiag

EFI_STATUS EFIAPI RemoteDiagDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RemoteDiag::StartModule(ImageHandle, SystemTable);
  return RemoteDiag::ModuleEntry(RemoteDiagStringPackages);
}
