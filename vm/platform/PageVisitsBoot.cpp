// Boot application of the page-visit tests: the platform boots from its
// firmware volume, PageVisitProbeDxe (vm/question-dispatch) registers a
// recording handler for every callback question of the setup formsets,
// beside the drivers' own, so that it gets every call they get; the front
// page opens formsets while a script plays the user. Afterwards the probe's
// log tells which handlers OVMF's browser made run: one line per question
// with the actions in the order they came.
//
// Built twice, for the two images of SetupPagesDxe:
//   PageVisitsBoot      the default image (\Platform.fv holding the default
//                       images): page visits run the handlers (FORM_OPEN,
//                       RETRIEVE, FORM_CLOSE, the browser asking for defaults
//                       with DEFAULT_STANDARD and DEFAULT_MANUFACTURING), and
//                       every call of a selection does (CHANGING, CHANGED)
//   PageVisitsEdk2Boot  the EDK II browser profile's image (PAGE_VISITS_EDK2):
//                       page visits run no handler, a selection runs them
//                       once (kSelections below)
// In the front page's "screens" mode (every form of every formset opened
// in turn) the script selects nothing; interactively it makes the
// selections of kSelections.
#include "PlatformBootSteps.h"
#include "QuestionProbe.h"

#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupQuestionRegistry.h>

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

// One line per question, in the order the questions first came.
VOID PrintLog(UINTN Count) {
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
  VmBootPrintLine(u"PAGE-VISITS: %u handler calls%s", UINT32(Count),
                  Count == PAGE_VISIT_PROBE_MAX_RECORDS ? u" (the log is full)" : u"");
}

BOOLEAN IsSelection(UINT64 Action) {
  return Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_CHANGED ||
         Action == EFI_BROWSER_ACTION_SUBMITTED;
}

// A handler call the user's selections bring, with the value type passed.
struct EXPECTED_CALL {
  EFI_QUESTION_ID Question;
  UINT64 Action;
  UINT8 Type;
};

// The script's selections: "Startup Delay" set to its next value (one-of
// 0x000E) and "Fast Boot" toggled (checkbox 0x3002), both discarded with N
// when the formset is left (which changes them back: CHANGED once more);
// "Execute Remote Quillet" (action 0x7008); "3rd Party Option ROM
// Management" (goto 0xF001). For each question, the calls in order.
#ifdef PAGE_VISITS_EDK2
// One call a selection: CHANGED, a goto's CHANGING; the discard's CHANGED.
constexpr EXPECTED_CALL kSelections[] = {
    {0x000E, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_NUM_SIZE_8},
    {0x000E, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_NUM_SIZE_8},
    {0x3002, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_BOOLEAN},
    {0x3002, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_BOOLEAN},
    {0x7008, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_ACTION},
    {0xF001, EFI_BROWSER_ACTION_CHANGING, EFI_IFR_TYPE_REF},
};
#else
// Every call the browser makes: CHANGING and CHANGED, a goto's CHANGING.
constexpr EXPECTED_CALL kSelections[] = {
    {0x000E, EFI_BROWSER_ACTION_CHANGING, EFI_IFR_TYPE_NUM_SIZE_8},
    {0x000E, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_NUM_SIZE_8},
    {0x000E, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_NUM_SIZE_8},
    {0x3002, EFI_BROWSER_ACTION_CHANGING, EFI_IFR_TYPE_BOOLEAN},
    {0x3002, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_BOOLEAN},
    {0x3002, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_BOOLEAN},
    {0x7008, EFI_BROWSER_ACTION_CHANGING, EFI_IFR_TYPE_ACTION},
    {0x7008, EFI_BROWSER_ACTION_CHANGED, EFI_IFR_TYPE_ACTION},
    {0xF001, EFI_BROWSER_ACTION_CHANGING, EFI_IFR_TYPE_REF},
};
#endif

// The log's CHANGING, CHANGED and SUBMITTED calls are Expected, question by
// question in the order they came, and none is of another question.
BOOLEAN SelectionsAre(UINTN Count, const EXPECTED_CALL *Expected, UINTN ExpectedCount) {
  BOOLEAN Used[ARRAY_SIZE(kSelections)] = {};
  UINTN Matched = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!IsSelection(gLog[Index].Action)) {
      continue;
    }
    UINTN Next = 0;
    while (Next < ExpectedCount && (Used[Next] || Expected[Next].Question != gLog[Index].QuestionId)) {
      Next++;
    }
    if (Next == ExpectedCount || Expected[Next].Action != gLog[Index].Action ||
        Expected[Next].Type != gLog[Index].Type) {
      return FALSE;
    }
    Used[Next] = TRUE;
    Matched++;
  }
  return Matched == ExpectedCount;
}

#ifndef PAGE_VISITS_EDK2
// Whether some call of the log has this action.
BOOLEAN Logged(UINTN Count, UINT64 Action) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (gLog[Index].Action == Action) {
      return TRUE;
    }
  }
  return FALSE;
}
#endif

// Without a selection (the screens mode) no call of one is expected.
EFI_STATUS Expect(UINTN Count, BOOLEAN Selected) {
  const BOOLEAN Selections = SelectionsAre(Count, kSelections, Selected ? ARRAY_SIZE(kSelections) : 0);
#ifdef PAGE_VISITS_EDK2
  // The visits ran no handler: the log holds the selections' calls only.
  BOOLEAN Visits = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    Visits = Visits || !IsSelection(gLog[Index].Action);
  }
  return Selections && !Visits ? EFI_SUCCESS : EFI_NOT_FOUND;
#else
  // The visits ran the handlers.
  return Selections && Logged(Count, EFI_BROWSER_ACTION_FORM_OPEN) && Logged(Count, EFI_BROWSER_ACTION_RETRIEVE) &&
                 Logged(Count, EFI_BROWSER_ACTION_FORM_CLOSE)
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
#endif
}

EFI_STATUS CheckPageVisits(const VM_BOOT_CONTEXT *Context) {
  UINTN Size = sizeof gLog;
  const EFI_STATUS Status =
      gRT->GetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, nullptr, &Size, gLog);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"PAGE-VISITS: no handler ran (%r)", Status);
    Size = 0;
  }
  const UINTN Count = Size / sizeof(QUESTION_PROBE_RECORD);
  PrintLog(Count);
  return Expect(Count, PlatformInteractive());
}

// "Execute Remote Quillet" selected (and, for the default image, every
// visit of Advanced) would start a whole remote diagnostics run, whose
// outcome box waits for a key the script does not give: its handler is held
// back in both, so that only the probe gets the question. The run itself is
// not what these tests look at. RemoteDiagDxe registers its handlers at its
// entry, so they are taken out of the registry directly.
constexpr EFI_QUESTION_ID kRemoteRunQuestion = 0x7008;
constexpr UINTN kMaxRemoteRunHandlers = 8;

EFI_STATUS HoldBackRemoteRun(const VM_BOOT_CONTEXT *Context) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface))) {
    return EFI_NOT_FOUND;
  }
  auto *Registry = static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  UINTN Taken = 0;
  for (; Taken < kMaxRemoteRunHandlers; Taken++) {
    SETUP_QUESTION_HANDLER Handler = nullptr;
    const EFI_STATUS Found = Registry->Lookup(kRemoteRunQuestion, &Handler);
    if (Found != EFI_SUCCESS && Found != EFI_VOLUME_FULL) {
      break;
    }
    const EFI_STATUS Status = Registry->Unregister(kRemoteRunQuestion, Handler);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  VmBootPrintLine(u"PAGE-VISITS: held back question 0x%04x (%u handlers)", UINT32(kRemoteRunQuestion),
                  UINT32(Taken));
  return Taken == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"platform mode", PlatformReadMode),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
#ifndef PAGE_VISITS_EDK2
    // The default image's handlers act on the visits: its restarting actions
    // are held back, so that opening Main does not restart the machine (the
    // probe, loaded after, still gets their questions).
    VmBootCheck(u"restarting actions held back", PlatformHoldBackRestarts),
#endif
    VmBootCheck(u"remote run held back", HoldBackRemoteRun),
    VmBootLoad(u"PageVisitProbeDxe.efi"),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"page visits", CheckPageVisits),
};
constexpr VM_BOOT_PLAN kPlan = {u"platform page visits", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI PageVisitsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
