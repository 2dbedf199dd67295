// libFuzzer target: RemoteDiagDxe's two records read back from variables of
// any size and content (another component, or the OS through runtime
// access, may have written them): the due decision (CheckRunDue) and the
// Last Execution Result box (the handler of question 0x700E).
//
// Input: byte 0 says which variables exist (bit 0 the settings, bit 1 the
// last execution record); bytes 1-2 and 3-4 their sizes (little-endian,
// settings up to 4000 bytes, record up to 600); the rest their bytes,
// settings first, zero-padded. Besides the sanitizers (nothing past a
// variable's bytes is read), every input must give:
//   - settings missing or shorter than the record: not due, not written;
//   - the next-boot request set: due, and the settings written once, whole
//     (2053 bytes, non-volatile), exactly as read with the request cleared;
//   - otherwise nothing written, and due only by the schedule: enabled, a
//     known frequency, and at least its period since the recorded time;
//   - the settings' pool copy zeroed before it was freed (it holds the
//     upload password);
//   - one message box titled "Remote Quillet Result" with the Ok button
//     alone and three lines after the driver's own empty one: "Could not
//     retrieve information." for a record missing or short, "Remote
//     Quillet was never executed." for the never-run time, otherwise the
//     status sentence, the record's "Executed on" text when it has one, and
//     the hint to the uploaded log exactly for a success;
//   - no pool allocated and no fault of the machine.
#include "FuzzChecks.h"

#include "entry/Calendar.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "settings/RemoteDiagSettings.h"

#include <host/Dialogs.h>
#include <host/Hii.h>
#include <host/Machine.h>

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <RemoteDiagStrings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace RemoteDiag;
using Bytes = std::vector<uint8_t>;

constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr size_t kMostSettings = 4000;
constexpr size_t kMostRecord = 600;
constexpr size_t kRequest = offsetof(REMOTE_DIAG_SETTINGS, ExecuteOnNextBoot);
constexpr size_t kScheduleEnabled = offsetof(REMOTE_DIAG_SETTINGS, ScheduleEnabled);
constexpr size_t kFrequency = offsetof(REMOTE_DIAG_SETTINGS, ScheduleFrequency);

struct World {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
  host::DialogServices *Dialogs = nullptr;
  INT64 Now = 0;
};
World *gWorld = nullptr;

void Start() {
  gWorld = new World;
  host::Machine &M = *gWorld->Machine;
  host::InstallHii(M, {.FormBrowser = false});
  gWorld->Dialogs = &host::InstallDialogs(M);
  gWorld->Dialogs->InstallSetupDialog();
  gWorld->Dialogs->AnswerUnscriptedWith(host::DialogAnswer::Choose(0));
  M.Rtc().Set(2026, 6, 15, 12, 0, 0);
  const EFI_HANDLE Image = M.NewImageHandle();
  if (EFI_ERROR(LibraryInitialize(Image, M.SystemTable()))) {
    fuzz::Fail("the library did not start");
  }
  StartModule(Image, M.SystemTable());
  // The en-US package alone (the first of the array): every text the box
  // shows, read fifteen times faster than from all the languages.
  UINT32 First = 0;
  std::memcpy(&First, RemoteDiagStringPackages + sizeof(UINT32), 3);
  First &= 0xFFFFFF;
  Bytes English(sizeof(UINT32) + First);
  const UINT32 Total = UINT32(English.size());
  std::memcpy(English.data(), &Total, sizeof Total);
  std::memcpy(English.data() + sizeof Total, RemoteDiagStringPackages + sizeof(UINT32), First);
  gModule.DriverHiiHandle = HiiAddPackages(&gRemoteDiagStringPackageGuid, nullptr, English.data(), nullptr);
  fuzz::Expect(gModule.DriverHiiHandle != nullptr, "the string package was not added");
  EFI_TIME Time{};
  fuzz::Expect(!EFI_ERROR(M.RuntimeServices()->GetTime(&Time, nullptr)), "no clock");
  gWorld->Now = EfiTimeToSeconds(&Time);
  M.Memory().MarkAllLivePermanent();
  M.Memory().ForgetFreedBuffers();
}

UINT64 Read64(const Bytes &Data, size_t Offset) {
  UINT64 Value = 0;
  std::memcpy(&Value, Data.data() + Offset, sizeof Value);
  return Value;
}

// What CheckRunDue must answer for these variables.
struct DueOracle {
  EFI_STATUS Status = EFI_SUCCESS;
  bool Due = false;
  bool Writes = false;
};

DueOracle Expected(const std::optional<Bytes> &Settings, const std::optional<Bytes> &Record) {
  DueOracle O;
  if (!Settings) {
    O.Status = EFI_NOT_FOUND;
    return O;
  }
  if (Settings->size() < sizeof(REMOTE_DIAG_SETTINGS)) {
    O.Status = EFI_BAD_BUFFER_SIZE;
    return O;
  }
  O.Due = O.Writes = (*Settings)[kRequest] != 0;
  constexpr size_t kTimeEnd = offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime) + sizeof(UINT64);
  if (!Record) {
    O.Status = EFI_NOT_FOUND;
    return O;
  }
  if (Record->size() < kTimeEnd) {
    O.Status = EFI_BAD_BUFFER_SIZE;
    return O;
  }
  if (!O.Due && (*Settings)[kScheduleEnabled] != 0) {
    // Taken as the signed difference of the two counts (wrapping): a time in
    // the future is never due.
    const INT64 Elapsed =
        INT64(UINT64(gWorld->Now) - Read64(*Record, offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime)));
    constexpr INT64 Periods[] = {86400, 604800, 2592000};
    const UINT8 Frequency = (*Settings)[kFrequency];
    O.Due = Frequency < 3 && Elapsed >= Periods[Frequency];
  }
  return O;
}

void CheckDue(const std::optional<Bytes> &Settings, const std::optional<Bytes> &Record) {
  host::Machine &M = *gWorld->Machine;
  const DueOracle O = Expected(Settings, Record);
  BOOLEAN Due = 2;
  const EFI_STATUS Status = CheckRunDue(&Due);
  fuzz::Expect(Status == O.Status, "the due decision answered another status");
  fuzz::Expect((Due != FALSE) == O.Due && (Due == TRUE || Due == FALSE),
               "the due decision went the wrong way");
  const std::vector<host::VariableAccess> Writes = M.Variables().WritesOf(SETTINGS_VARIABLE_NAME);
  fuzz::Expect(Writes.size() == (O.Writes ? 1u : 0u),
               "the settings were written when they should not be, or not once");
  if (O.Writes) {
    Bytes Cleared(Settings->begin(), Settings->begin() + sizeof(REMOTE_DIAG_SETTINGS));
    Cleared[kRequest] = 0;
    fuzz::Expect(Writes[0].Attributes == kNonVolatile && Writes[0].Data == Cleared,
                 "the settings written back are not the record read with the request cleared");
  }
  if (Settings && (!Record || Record->size() != Settings->size())) {
    for (const host::FreedBuffer &Freed : M.Memory().FreedBuffers()) {
      if (Freed.Was.Size == Settings->size()) {
        fuzz::Expect(
            std::all_of(Freed.Content.begin(), Freed.Content.end(), [](uint8_t B) { return B == 0; }),
            "the settings' pool copy was freed without being zeroed");
      }
    }
  }
}

std::u16string ExecutedOnText(const Bytes &Record) {
  std::u16string Text(EXECUTED_ON_TEXT_CHARS, u'\0');
  std::memcpy(Text.data(), Record.data() + offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutedOnText),
              EXECUTED_ON_TEXT_CHARS * sizeof(CHAR16));
  return Text.substr(0, Text.find(u'\0'));
}

void CheckResultBox(const std::optional<Bytes> &Record) {
  host::DialogServices &Dialogs = *gWorld->Dialogs;
  Dialogs.ClearCalls();
  SETUP_QUESTION_CONTEXT Context = {};
  Context.QuestionId = QUESTION_LAST_EXECUTION_RESULT;
  fuzz::Expect(OnLastExecutionResult(&Context) == EFI_SUCCESS, "the box was not answered with Ok");
  fuzz::Expect(Dialogs.Calls().size() == 1 && Dialogs.Calls()[0].Entry == host::DialogEntry::ShowButtons,
               "not exactly one message box");
  const host::DialogCall &Box = Dialogs.Calls()[0];
  fuzz::Expect(Box.Title == std::u16string(u"Remote Quillet Result"), "another title");
  fuzz::Expect(Box.ButtonLabels() == std::vector<std::u16string>{u"Ok"}, "other buttons than Ok alone");

  std::vector<std::optional<std::u16string>> Lines(3);
  if (!Record || Record->size() < sizeof(REMOTE_DIAG_LAST_EXECUTION)) {
    Lines[0] = u"Could not retrieve information.";
  } else if (Read64(*Record, offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutionTime)) == EXECUTION_TIME_NEVER) {
    Lines[0] = u"Remote Quillet was never executed.";
  } else {
    const std::u16string ExecutedOn = ExecutedOnText(*Record);
    if (!ExecutedOn.empty()) {
      Lines[1] = ExecutedOn;
    }
    if (Read64(*Record, offsetof(REMOTE_DIAG_LAST_EXECUTION, Status)) == EFI_SUCCESS) {
      Lines[2] = u"Check the results of the diagnostics in the uploaded log file.";
    }
  }
  fuzz::Expect(Box.Lines.size() == 4 && Box.Lines[3].Text == std::u16string(u""),
               "not three lines and the empty one");
  if (Lines[0]) {
    fuzz::Expect(Box.Lines[0].Text == Lines[0], "another first line");
  } else {
    const std::u16string Sentence = u"Status of last attempt to execute: ";
    fuzz::Expect(Box.Lines[0].Text && Box.Lines[0].Text->rfind(Sentence, 0) == 0,
                 "the first line is not the status");
  }
  fuzz::Expect(Box.Lines[1].Text == Lines[1] && Box.Lines[2].Text == Lines[2],
               "another second or third line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    Start();
  }
  if (Size < 5) {
    return 0;
  }
  host::Machine &M = *gWorld->Machine;
  const size_t SettingsSize = std::min<size_t>(Data[1] | size_t(Data[2]) << 8, kMostSettings);
  const size_t RecordSize = std::min<size_t>(Data[3] | size_t(Data[4]) << 8, kMostRecord);
  Bytes Rest(Data + 5, Data + Size);
  Rest.resize(SettingsSize + RecordSize, 0);
  std::optional<Bytes> Settings;
  std::optional<Bytes> Record;
  if ((Data[0] & 1) != 0 && SettingsSize != 0) {
    Settings = Bytes(Rest.begin(), Rest.begin() + SettingsSize);
    M.Variables().Put(SETTINGS_VARIABLE_NAME, gSetupVariableGuid, kNonVolatile, *Settings);
  }
  if ((Data[0] & 2) != 0 && RecordSize != 0) {
    Record = Bytes(Rest.begin() + SettingsSize, Rest.end());
    M.Variables().Put(LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid, kNonVolatile, *Record);
  }

  CheckDue(Settings, Record);
  CheckResultBox(Record);

  fuzz::ExpectMachineClean(M);
  M.Variables().Erase(SETTINGS_VARIABLE_NAME, gSetupVariableGuid);
  M.Variables().Erase(LAST_EXECUTION_VARIABLE_NAME, gSetupVariableGuid);
  M.Variables().ClearLogs();
  return 0;
}
