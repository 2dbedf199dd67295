// What the VM's probe driver (QuestionProbeDxe) records, so that the boot
// application can tell that Callback dispatched a question to it: one
// record per call of its handler, appended to a volatile variable.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline constexpr EFI_GUID gQuestionProbeVariableGuid = {
    0x5B1E0C5A, 0x7D64, 0x4C1F, {0x9A, 0x3E, 0x61, 0x2B, 0xD0, 0x8C, 0x47, 0x95}};
inline constexpr const CHAR16 *QUESTION_PROBE_LOG_NAME = u"QuestionProbeLog";

// The question the probe registers for: "Execute Remote Quillet" on the
// Advanced top page, which no other driver of the test answers.
constexpr EFI_QUESTION_ID QUESTION_PROBE_QUESTION_ID = 0x7008;

// One handler call, as the handler found its context.
struct QUESTION_PROBE_RECORD {
  UINT64 This; // the configuration access instance the browser called
  UINT64 Action;
  UINT16 QuestionId;
  UINT8 Type;
  UINT8 HasValue;         // Value was not NULL
  UINT8 HasActionRequest; // ActionRequest was not NULL
  UINT8 Reserved[3];
};
static_assert(sizeof(QUESTION_PROBE_RECORD) == 24 && offsetof(QUESTION_PROBE_RECORD, QuestionId) == 16,
              "QUESTION_PROBE_RECORD layout");

// The log keeps the first calls only.
constexpr UINTN QUESTION_PROBE_MAX_RECORDS = 32;

// The same driver built as PageVisitProbeDxe registers its handler for every
// question with the callback flag of the four setup formsets (as the
// database holds them) and keeps more calls: what the browser's page visits
// make the handlers do.
constexpr UINTN PAGE_VISIT_PROBE_MAX_RECORDS = 320;
