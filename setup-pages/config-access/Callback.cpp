// The configuration access member the browser calls for interactive
// questions. It decides nothing itself: it registers the driver's own
// handlers with the question registry the first time it finds the registry,
// packs its arguments into one SETUP_QUESTION_CONTEXT and calls every
// handler the registry holds for the question ID, this driver's and other
// drivers' alike, whatever the formset: for every action, or, built for
// EDK II's browser, for the one action of a selection (QuestionDispatch.h).
#include "config-access/QuestionDispatch.h"
#include "actions/ActionHandlers.h"
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseMemoryLib.h>
#include <Protocol/SetupQuestionRegistry.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

namespace SetupPages {

const SETUP_QUESTION_HANDLER_ENTRY SetupQuestionHandlerTable[SETUP_QUESTION_HANDLER_COUNT] = {
    {MainQuestionSystemDiagnostics, OnSystemDiagnostics},
    {MainQuestionLocalMediaUpdate, OnLocalMediaUpdate},
    {MainQuestionSaveCustomDefaultsYes, OnSaveCustomDefaults},
    {MainQuestionApplyCustomDefaultsYes, OnApplyCustomDefaults},
    {MainQuestionApplyFactoryDefaultsYes, OnApplyFactoryDefaults},
    {SecurityQuestionRestoreSecurityDefaults, OnRestoreSecurityDefaults},
    {SecurityQuestionRestoreSecurityDefaultsYes, OnRestoreSecurityDefaults},
    {MainQuestionIgnoreChangesYes, OnIgnoreChangesAndExit},
    {MainQuestionSaveChangesAndExit, OnSaveChangesAndExit},
    {MainQuestionEditAssetTrackingNumber, OnEditTag},
    {MainQuestionEditOwnershipTag, OnEditTag},
    {SecurityQuestionCreateAdminPassword, OnCreateAdminPassword},
    {SecurityQuestionCreatePowerOnPassword, OnCreatePowerOnPassword},
    {SecurityQuestionChangeAdminPassword, OnChangeAdminPassword},
    {SecurityQuestionChangePowerOnPassword, OnChangePowerOnPassword},
    {AdvancedQuestionOptionRomLaunchPolicy, OnOptionRomPolicy},
    {UefiDriversQuestionOptionRomManagement, OnThirdPartyOptionRomManagement},
    {AdvancedQuestionFastBoot, OnFastBoot},
    {MainQuestionEditFeatureByte, OnEditFeatureByte},
    {MainQuestionEditBuildId, OnEditBuildId},
    {MainQuestionEditSerialNumber, OnEditMachineUniqueData},
    {MainQuestionEditSkuNumber, OnEditMachineUniqueData},
    {MainQuestionEditProductFamily, OnEditMachineUniqueData},
    {MainQuestionEditSystemBoardCtNumber, OnEditMachineUniqueData},
    {MainQuestionEditProductName, OnEditMachineUniqueData},
};

namespace {

// Set once the table went to the registry; never cleared.
constinit UINT8 gHandlersRegistered = 0;
// The registry the lookups use, located on the first Callback that finds it.
constinit SETUP_QUESTION_REGISTRY_PROTOCOL *gRegistry = nullptr;

// The browser this image answers (SETUP_PAGES_EDK2_BROWSER comes from the
// build: the SETUP_EDK2_BROWSER_PROFILE option, and 1 for SetupPagesDxeEdk2).
constexpr SETUP_CALLBACK_PROFILE kCallbackProfile =
    SETUP_PAGES_EDK2_BROWSER ? SetupCallbackEdk2Browser : SetupCallbackEveryAction;

// The registry's interface. A protocol installed without one, or without
// the Register or Lookup member, counts as absent.
EFI_STATUS LocateRegistry(SETUP_QUESTION_REGISTRY_PROTOCOL **Registry) {
  VOID *Interface = nullptr;
  const EFI_STATUS Status =
      gModule.BootServices->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Found = static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  if (Found == nullptr || Found->Register == nullptr || Found->Lookup == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Registry = Found;
  return EFI_SUCCESS;
}

// The whole table, in order, once per boot: on the first call that finds the
// registry. A registration the registry refuses is not retried (its handler
// is simply never found).
VOID RegisterOwnHandlers() {
  if (gHandlersRegistered != 0) {
    return;
  }
  SETUP_QUESTION_REGISTRY_PROTOCOL *Registry = nullptr;
  if (EFI_ERROR(LocateRegistry(&Registry))) {
    return;
  }
  gHandlersRegistered = 1;
  for (const SETUP_QUESTION_HANDLER_ENTRY &Entry : SetupQuestionHandlerTable) {
    Registry->Register(UINTN(Entry.QuestionId), Entry.Handler);
  }
}

// TRUE while the text-mode guard reads non-zero. A missing variable, a read
// error (one of another size among them) or 0 lets the call through.
BOOLEAN TextModeGuardSet() {
  UINT8 Guard = 0;
  UINTN Size = sizeof Guard;
  const EFI_STATUS Status = gModule.RuntimeServices->GetVariable(SETUP_TEXT_MODE_GUARD_NAME,
                                                                 &gSetupVariableGuid, nullptr, &Size, &Guard);
  return !EFI_ERROR(Status) && Guard != 0;
}

} // namespace

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  RegisterOwnHandlers();
  if (TextModeGuardSet()) {
    return EFI_UNSUPPORTED;
  }
  if (!SetupCallbackReachesHandlers(kCallbackProfile, Action, Type)) {
    return EFI_UNSUPPORTED;
  }

  SETUP_QUESTION_CONTEXT Context;
  ZeroMem(&Context, sizeof Context);
  Context.This = This;
  Context.Action = Action;
  Context.QuestionId = QuestionId;
  Context.Type = Type;
  Context.Value = Value;
  Context.ActionRequest = ActionRequest;

  if (gRegistry == nullptr) {
    const EFI_STATUS Status = LocateRegistry(&gRegistry);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // Every handler of the ID in the registry's order; the last one's status
  // is the answer, and a failing handler does not stop the ones after it.
  EFI_STATUS Result = EFI_SUCCESS;
  for (;;) {
    SETUP_QUESTION_HANDLER Handler = nullptr;
    const EFI_STATUS Found = gRegistry->Lookup(UINTN(QuestionId), &Handler);
    if (Found != EFI_SUCCESS && Found != EFI_VOLUME_FULL) {
      break;
    }
    if (Handler != nullptr) {
      Result = Handler(&Context);
    }
    if (Found != EFI_VOLUME_FULL) {
      break;
    }
  }
  return Result;
}

} // namespace SetupPages
