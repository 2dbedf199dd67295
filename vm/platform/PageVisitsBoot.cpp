// Boot application of the page-visit test: the platform boots from its
// firmware volume, PageVisitProbeDxe (vm/question-dispatch) registers a
// recording handler for every callback question of the setup formsets, and
// the front page opens formsets while vm/play-keys.sh plays the user (open,
// look, leave with Esc). Afterwards the probe's log tells which handlers
// OVMF's browser made run by merely showing pages: one line per question
// with the actions in the order they came, and a check that a visit that
// selects nothing brings FORM_OPEN, RETRIEVE, FORM_CLOSE and the browser's
// questions for defaults (DEFAULT_STANDARD, DEFAULT_MANUFACTURING) only:
// never CHANGING, CHANGED or SUBMITTED.
#include "PlatformBootSteps.h"
#include "QuestionProbe.h"

#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

const CHAR16 *ActionName(UINT64 Action) {
  switch (Action) {
  case EFI_BROWSER_ACTION_CHANGING: return u"CHANGING";
  case EFI_BROWSER_ACTION_CHANGED: return u"CHANGED";
  case EFI_BROWSER_ACTION_RETRIEVE: return u"RETRIEVE";
  case EFI_BROWSER_ACTION_FORM_OPEN: return u"FORM_OPEN";
  case EFI_BROWSER_ACTION_FORM_CLOSE: return u"FORM_CLOSE";
  case EFI_BROWSER_ACTION_SUBMITTED: return u"SUBMITTED";
  case EFI_BROWSER_ACTION_DEFAULT_STANDARD: return u"DEFAULT_STANDARD";
  case EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING: return u"DEFAULT_MANUFACTURING";
  default: return u"other";
  }
}

constinit QUESTION_PROBE_RECORD gLog[PAGE_VISIT_PROBE_MAX_RECORDS] = {};

EFI_STATUS CheckPageVisits(const VM_BOOT_CONTEXT *Context) {
  UINTN Size = sizeof gLog;
  EFI_STATUS Status = gRT->GetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, nullptr, &Size, gLog);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"PAGE-VISITS: no handler ran (%r)", Status);
    return Status;
  }
  const UINTN Count = Size / sizeof(QUESTION_PROBE_RECORD);
  BOOLEAN Opened = FALSE, Retrieved = FALSE, Closed = FALSE, Selected = FALSE;
  // One line per question, in the order the questions first came.
  for (UINTN First = 0; First < Count; First++) {
    BOOLEAN Seen = FALSE;
    for (UINTN Earlier = 0; Earlier < First && !Seen; Earlier++) {
      Seen = gLog[Earlier].QuestionId == gLog[First].QuestionId;
    }
    if (Seen) {
      continue;
    }
    CHAR16 Line[VM_BOOT_LINE_LENGTH];
    UINTN Used = UnicodeSPrint(Line, sizeof Line, u"PAGE-VISITS: question 0x%04x:", gLog[First].QuestionId);
    for (UINTN Index = First; Index < Count; Index++) {
      if (gLog[Index].QuestionId == gLog[First].QuestionId && Used + 12 < ARRAY_SIZE(Line)) {
        // A selection's actions with the value type the browser passed.
        const BOOLEAN Selection = gLog[Index].Action == EFI_BROWSER_ACTION_CHANGING ||
                                  gLog[Index].Action == EFI_BROWSER_ACTION_CHANGED;
        Used += UnicodeSPrint(Line + Used, sizeof Line - Used * sizeof(CHAR16), Selection ? u" %s(type %u)" : u" %s",
                              ActionName(gLog[Index].Action), gLog[Index].Type);
      }
    }
    VmBootPrintLine(u"%s", Line);
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT64 Action = gLog[Index].Action;
    Opened = Opened || Action == EFI_BROWSER_ACTION_FORM_OPEN;
    Retrieved = Retrieved || Action == EFI_BROWSER_ACTION_RETRIEVE;
    Closed = Closed || Action == EFI_BROWSER_ACTION_FORM_CLOSE;
    Selected = Selected || Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_CHANGED ||
               Action == EFI_BROWSER_ACTION_SUBMITTED;
  }
  VmBootPrintLine(u"PAGE-VISITS: %u handler calls%s", UINT32(Count),
                  Count == PAGE_VISIT_PROBE_MAX_RECORDS ? u" (the log is full)" : u"");
  return Opened && Retrieved && Closed && !Selected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    // SetupPagesDxe's restarting actions out of the way (the probe, loaded
    // after, still records their questions).
    VmBootCheck(u"restarting actions held back", PlatformHoldBackRestarts),
    VmBootLoad(u"PageVisitProbeDxe.efi"),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"page visits", CheckPageVisits),
};
constexpr VM_BOOT_PLAN kPlan = {u"platform page visits", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI PageVisitsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
