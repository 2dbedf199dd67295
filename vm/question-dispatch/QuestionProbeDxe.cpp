// A driver of the VM test that answers one question of the Advanced formset
// the way RemoteDiagDxe answers its own: it registers a handler with the
// question registry at its entry, and SetupPagesDxe's Callback reaches it
// through the registry. The handler records every call in
// QUESTION_PROBE_LOG_NAME and answers EFI_SUCCESS.
//
// Built with QUESTION_PROBE_EVERY_CALLBACK (PageVisitProbeDxe), it registers
// the handler for every question with the callback flag of the setup
// formsets instead, beside the drivers' own handlers, and records up to
// PAGE_VISIT_PROBE_MAX_RECORDS calls.
#include "QuestionProbe.h"

#ifdef QUESTION_PROBE_EVERY_CALLBACK
#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>
#endif

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SetupQuestionRegistry.h>

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

#ifdef QUESTION_PROBE_EVERY_CALLBACK
constexpr UINTN kMaxRecords = PAGE_VISIT_PROBE_MAX_RECORDS;
#else
constexpr UINTN kMaxRecords = QUESTION_PROBE_MAX_RECORDS;
#endif

// The log as it grows (a variable of this size is too big for the stack).
constinit QUESTION_PROBE_RECORD gLog[kMaxRecords] = {};

EFI_STATUS EFIAPI ProbeHandler(SETUP_QUESTION_CONTEXT *Context) {
#ifndef QUESTION_PROBE_EVERY_CALLBACK
  if (!SetupQuestionIs(Context, QUESTION_PROBE_QUESTION_ID)) {
    return EFI_INVALID_PARAMETER;
  }
#endif
  QUESTION_PROBE_RECORD *Log = gLog;
  UINTN Size = sizeof gLog;
  if (EFI_ERROR(
          gRT->GetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, nullptr, &Size, Log))) {
    Size = 0;
  }
  const UINTN Count = Size / sizeof(QUESTION_PROBE_RECORD);
  if (Count < kMaxRecords) {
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

#ifdef QUESTION_PROBE_EVERY_CALLBACK
constexpr const EFI_GUID *kFormsets[] = {&MainFormsetGuid, &SecurityFormsetGuid, &AdvancedFormsetGuid,
                                         &UefiDriversFormsetGuid};
constexpr UINT8 kQuestionOps[] = {EFI_IFR_ONE_OF_OP,  EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                                  EFI_IFR_ACTION_OP,  EFI_IFR_REF_OP,      EFI_IFR_STRING_OP,  EFI_IFR_ORDERED_LIST_OP,
                                  EFI_IFR_DATE_OP,    EFI_IFR_TIME_OP};
constexpr UINTN kQuestionIdAt = offsetof(EFI_IFR_CHECKBOX, Question) + offsetof(EFI_IFR_QUESTION_HEADER, QuestionId);
constexpr UINTN kQuestionFlagsAt = offsetof(EFI_IFR_CHECKBOX, Question) + offsetof(EFI_IFR_QUESTION_HEADER, Flags);

BOOLEAN IsQuestion(UINT8 OpCode) {
  for (UINT8 Op : kQuestionOps) {
    if (Op == OpCode) {
      return TRUE;
    }
  }
  return FALSE;
}

// Registers the handler for every callback question of the registered forms.
EFI_STATUS RegisterEveryCallback(const SETUP_QUESTION_REGISTRY_PROTOCOL *Registry) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupHiiHandleProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Lookup = static_cast<const SETUP_HII_HANDLE_PROTOCOL *>(Found);
  UINTN Registered = 0;
  for (const EFI_GUID *Formset : kFormsets) {
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN Size = 0;
    Status = HiiExportPackageList(Lookup->GetHiiHandle(Formset), &List, &Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
    IfrListWalk Walk(Export.Get(), Size);
    const EFI_IFR_OP_HEADER *Op = nullptr;
    UINTN Length = 0;
    while (Walk.Next(&Op, &Length)) {
      const auto *Bytes = reinterpret_cast<const UINT8 *>(Op);
      if (!IsQuestion(Op->OpCode) || Length <= kQuestionFlagsAt || (Bytes[kQuestionFlagsAt] & EFI_IFR_FLAG_CALLBACK) == 0) {
        continue;
      }
      EFI_QUESTION_ID QuestionId = 0;
      CopyMem(&QuestionId, Bytes + kQuestionIdAt, sizeof QuestionId);
      // A question shared by two formsets is registered once.
      if (!EFI_ERROR(Registry->Register(QuestionId, ProbeHandler))) {
        Registered++;
      }
    }
  }
  return Registered == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}
#endif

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
#ifdef QUESTION_PROBE_EVERY_CALLBACK
  return RegisterEveryCallback(static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface));
#else
  return static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface)->Register(QUESTION_PROBE_QUESTION_ID,
                                                                              ProbeHandler);
#endif
}
