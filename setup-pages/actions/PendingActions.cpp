// The handlers whose actions the driver does not carry yet: the password,
// security-defaults and manufacturing-data flows. Each is registered all
// the same, so that the registry holds the whole table from the first
// Callback on; it checks its context like every handler and then answers
// EFI_UNSUPPORTED. A handler leaves this file when its action is written in
// a file of its own.
#include "actions/ActionHandlers.h"

#include <MainIfr.h>
#include <SecurityIfr.h>

namespace SetupPages {
namespace {

// What a pending handler answers once it knows whether the context is one of
// its own questions (FALSE also for a NULL context).
EFI_STATUS NotYet(BOOLEAN OwnQuestion) {
  return OwnQuestion ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

} // namespace

EFI_STATUS EFIAPI OnRestoreSecurityDefaults(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, SecurityQuestionRestoreSecurityDefaults) ||
                SetupQuestionIs(Context, SecurityQuestionRestoreSecurityDefaultsYes));
}

EFI_STATUS EFIAPI OnEditTag(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, MainQuestionEditAssetTrackingNumber) ||
                SetupQuestionIs(Context, MainQuestionEditOwnershipTag));
}

EFI_STATUS EFIAPI OnCreateAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, SecurityQuestionCreateAdminPassword));
}

EFI_STATUS EFIAPI OnCreatePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, SecurityQuestionCreatePowerOnPassword));
}

EFI_STATUS EFIAPI OnChangeAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, SecurityQuestionChangeAdminPassword));
}

EFI_STATUS EFIAPI OnChangePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, SecurityQuestionChangePowerOnPassword));
}

EFI_STATUS EFIAPI OnEditFeatureByte(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, MainQuestionEditFeatureByte));
}

EFI_STATUS EFIAPI OnEditBuildId(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIs(Context, MainQuestionEditBuildId));
}

EFI_STATUS EFIAPI OnEditMachineUniqueData(SETUP_QUESTION_CONTEXT *Context) {
  return NotYet(SetupQuestionIn(Context, MainQuestionEditSerialNumber, MainQuestionEditProductName));
}

} // namespace SetupPages
