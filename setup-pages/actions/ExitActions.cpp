// The ways of leaving setup: the custom or factory defaults applied, the
// changes ignored or saved, each followed by a restart; and the requests to
// the setup defaults service that those and "Save Custom Defaults" make.
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Library/BaseMemoryLib.h>

#include <MainIfr.h>

namespace SetupPages {

namespace {

// One request per caller and the one entry they share, for the driver's life.
constinit DEFAULTS_REQUEST gDefaultsRequests[SetupDefaultsCallerCount] = {};
constinit DEFAULTS_ENTRY gDefaultsEntry = {};

// Applies the defaults with one of the service's functions, when the service
// and the function are there, then restarts the machine in any case.
EFI_STATUS ApplyDefaultsAndRestart(SETUP_DEFAULTS_CALLER Caller,
                                   SETUP_DEFAULTS_ACTION SETUP_DEFAULTS_PROTOCOL::*Function) {
  const SETUP_DEFAULTS_PROTOCOL *Defaults = LocateSetupDefaults();
  if (Defaults != nullptr && Defaults->*Function != nullptr) {
    // The service's status does not change what follows.
    (Defaults->*Function)(FillDefaultsRequest(Caller, nullptr));
  }
  return ColdReset();
}

} // namespace

EFI_STATUS LocateInterface(const EFI_GUID *Guid, VOID **Interface) {
  *Interface = nullptr;
  const EFI_STATUS Status = gModule.BootServices->LocateProtocol(Guid, nullptr, Interface);
  if (EFI_ERROR(Status)) {
    *Interface = nullptr;
    return Status;
  }
  return *Interface == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

SETUP_EXIT_PROTOCOL *LocateSetupExit() {
  VOID *Interface = nullptr;
  LocateInterface(&gSetupExitProtocolGuid, &Interface);
  return static_cast<SETUP_EXIT_PROTOCOL *>(Interface);
}

EFI_STATUS ColdReset() {
  gModule.RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_DEVICE_ERROR;
}

const SETUP_DEFAULTS_PROTOCOL *LocateSetupDefaults() {
  VOID *Interface = nullptr;
  LocateInterface(&gSetupDefaultsProtocolGuid, &Interface);
  return static_cast<const SETUP_DEFAULTS_PROTOCOL *>(Interface);
}

DEFAULTS_REQUEST *FillDefaultsRequest(SETUP_DEFAULTS_CALLER Caller, VOID *Data) {
  DEFAULTS_REQUEST *Request = &gDefaultsRequests[Caller];
  ZeroMem(Request, sizeof *Request);
  gDefaultsEntry.Kind = DEFAULTS_ENTRY_KIND_SETUP;
  gDefaultsEntry.Reserved = 0;
  gDefaultsEntry.Data = Data;
  Request->Entry = &gDefaultsEntry;
  Request->EntryCount = 1;
  return Request;
}

EFI_STATUS EFIAPI OnApplyCustomDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionApplyCustomDefaultsYes)) {
    return EFI_INVALID_PARAMETER;
  }
  return ApplyDefaultsAndRestart(SetupDefaultsCallerApplyCustom, &SETUP_DEFAULTS_PROTOCOL::ApplyCustomDefaults);
}

EFI_STATUS EFIAPI OnApplyFactoryDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionApplyFactoryDefaultsYes)) {
    return EFI_INVALID_PARAMETER;
  }
  return ApplyDefaultsAndRestart(SetupDefaultsCallerApplyFactory, &SETUP_DEFAULTS_PROTOCOL::ApplyFactoryDefaults);
}

EFI_STATUS EFIAPI OnIgnoreChangesAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionIgnoreChangesYes)) {
    return EFI_INVALID_PARAMETER;
  }
  RefreshSecurityOptions(0);
  return ColdReset();
}

EFI_STATUS EFIAPI OnSaveChangesAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionSaveChangesAndExit)) {
    return EFI_INVALID_PARAMETER;
  }
  SETUP_EXIT_PROTOCOL *Exit = LocateSetupExit();
  if (Exit == nullptr || Exit->SaveChanges == nullptr || !Exit->SaveChanges(Exit)) {
    return EFI_SUCCESS;
  }
  return ColdReset();
}

} // namespace SetupPages
