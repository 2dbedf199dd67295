// The driver's own question handlers: the rows of SetupQuestionHandlerTable
// (config-access/QuestionDispatch.h), which Callback registers with the
// question registry. Each checks its context first: NULL, or a question ID
// that is not one of its own, gives EFI_INVALID_PARAMETER with nothing done.
#pragma once

#include <Uefi.h>
#include <SetupQuestion.h>

namespace SetupPages {

EFI_STATUS EFIAPI OnSystemDiagnostics(SETUP_QUESTION_CONTEXT *Context);             // 0x1001
EFI_STATUS EFIAPI OnLocalMediaUpdate(SETUP_QUESTION_CONTEXT *Context);              // 0x1002
EFI_STATUS EFIAPI OnSaveCustomDefaults(SETUP_QUESTION_CONTEXT *Context);            // 0x1003
EFI_STATUS EFIAPI OnApplyCustomDefaults(SETUP_QUESTION_CONTEXT *Context);           // 0x1004
EFI_STATUS EFIAPI OnApplyFactoryDefaults(SETUP_QUESTION_CONTEXT *Context);          // 0x1005
EFI_STATUS EFIAPI OnRestoreSecurityDefaults(SETUP_QUESTION_CONTEXT *Context);       // 0x201C, 0x201D
EFI_STATUS EFIAPI OnIgnoreChangesAndExit(SETUP_QUESTION_CONTEXT *Context);          // 0x1006
EFI_STATUS EFIAPI OnSaveChangesAndExit(SETUP_QUESTION_CONTEXT *Context);            // 0x1007
EFI_STATUS EFIAPI OnEditTag(SETUP_QUESTION_CONTEXT *Context);                       // 0x2000, 0x2005
EFI_STATUS EFIAPI OnCreateAdminPassword(SETUP_QUESTION_CONTEXT *Context);           // 0x2027
EFI_STATUS EFIAPI OnCreatePowerOnPassword(SETUP_QUESTION_CONTEXT *Context);         // 0x2028
EFI_STATUS EFIAPI OnChangeAdminPassword(SETUP_QUESTION_CONTEXT *Context);           // 0x2015
EFI_STATUS EFIAPI OnChangePowerOnPassword(SETUP_QUESTION_CONTEXT *Context);         // 0x2014
EFI_STATUS EFIAPI OnOptionRomPolicy(SETUP_QUESTION_CONTEXT *Context);               // 0x3001
EFI_STATUS EFIAPI OnThirdPartyOptionRomManagement(SETUP_QUESTION_CONTEXT *Context); // 0xF001
EFI_STATUS EFIAPI OnFastBoot(SETUP_QUESTION_CONTEXT *Context);                      // 0x3002
EFI_STATUS EFIAPI OnEditFeatureByte(SETUP_QUESTION_CONTEXT *Context);               // 0x1008
EFI_STATUS EFIAPI OnEditBuildId(SETUP_QUESTION_CONTEXT *Context);                   // 0x1009
EFI_STATUS EFIAPI OnEditMachineUniqueData(SETUP_QUESTION_CONTEXT *Context);         // 0x100A to 0x100E

} // namespace SetupPages
