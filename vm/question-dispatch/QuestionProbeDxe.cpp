// A driver of the VM test that answers one question of the Advanced formset
// the way RemoteDiagDxe answers its own: it registers a handler with the
// question registry at its entry, and SetupPagesDxe's Callback reaches it
// through the registry. The handler records every call in
// QUESTION_PROBE_LOG_NAME and answers EFI_SUCCESS.
#include "QuestionProbe.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupQuestionRegistry.h>

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

EFI_STATUS EFIAPI ProbeHandler(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, QUESTION_PROBE_QUESTION_ID)) {
    return EFI_INVALID_PARAMETER;
  }
  QUESTION_PROBE_RECORD Log[QUESTION_PROBE_MAX_RECORDS];
  UINTN Size = sizeof Log;
  if (EFI_ERROR(
          gRT->GetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, nullptr, &Size, Log))) {
    Size = 0;
  }
  const UINTN Count = Size / sizeof(QUESTION_PROBE_RECORD);
  if (Count < QUESTION_PROBE_MAX_RECORDS) {
    QUESTION_PROBE_RECORD &Record = Log[Count];
    ZeroMem(&Record, sizeof Record);
    Record.This = UINT64(UINTN(Context->This));
    Record.Action = Context->Action;
    Record.QuestionId = Context->QuestionId;
    Record.Type = Context->Type;
    Record.HasValue = Context->Value != nullptr;
    Record.HasActionRequest = Context->ActionRequest != nullptr;
    gRT->SetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, kVolatile,
                     (Count + 1) * sizeof(QUESTION_PROBE_RECORD), Log);
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI QuestionProbeDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface)->Register(QUESTION_PROBE_QUESTION_ID,
                                                                              ProbeHandler);
}
