// The driver's handlers for leaving setup and handing over to other
// firmware: refusals that change nothing, the handlers shared by several
// questions, the restarts (with and without the services they call), the
// requests to the setup defaults service, the exit service's answer, the
// System Diagnostics application started from the driver's own firmware
// volume, the local-media update, and the message box.
#include "ActionsFixture.h"

#include "SystemDiagnosticsApp.h"
#include "config-access/QuestionDispatch.h"

#include <host/DevicePaths.h>
#include <host/Dialogs.h>
#include <host/HiiBrowser.h>

#include <Guid/SetupFirmwareFiles.h>
#include <Protocol/SetupQuestionRegistry.h>
#include <QuestionRegistryDxe.h>

#include <MainIfr.h>
#include <SetupPagesFixtureStringIds.h>
#include <SetupPagesFixtureStrings.h>

#include <functional>
#include <string>

namespace setuptest {
namespace {

using SetupPages::SetupFormsetMain;

constexpr EFI_QUESTION_ID kDiagnostics = 0x1001, kLocalMedia = 0x1002, kSaveCustom = 0x1003,
                          kApplyCustom = 0x1004, kApplyFactory = 0x1005, kIgnoreChanges = 0x1006,
                          kSaveChanges = 0x1007, kOptionRomPolicy = 0x3001, kFastBoot = 0x3002,
                          kOptionRomManagement = 0xF001;

struct OwnHandler {
  const char *Name;
  SETUP_QUESTION_HANDLER Handler;
  EFI_QUESTION_ID Id;
};
const OwnHandler kActions[] = {
    {"OnSystemDiagnostics", SetupPages::OnSystemDiagnostics, kDiagnostics},
    {"OnLocalMediaUpdate", SetupPages::OnLocalMediaUpdate, kLocalMedia},
    {"OnSaveCustomDefaults", SetupPages::OnSaveCustomDefaults, kSaveCustom},
    {"OnApplyCustomDefaults", SetupPages::OnApplyCustomDefaults, kApplyCustom},
    {"OnApplyFactoryDefaults", SetupPages::OnApplyFactoryDefaults, kApplyFactory},
    {"OnIgnoreChangesAndExit", SetupPages::OnIgnoreChangesAndExit, kIgnoreChanges},
    {"OnSaveChangesAndExit", SetupPages::OnSaveChangesAndExit, kSaveChanges},
    {"OnOptionRomPolicy", SetupPages::OnOptionRomPolicy, kOptionRomPolicy},
    {"OnThirdPartyOptionRomManagement", SetupPages::OnThirdPartyOptionRomManagement, kOptionRomManagement},
    {"OnFastBoot", SetupPages::OnFastBoot, kFastBoot},
};

// A setup defaults service of the test: records each request as it found it
// and answers a status of the test's choosing.
struct ScriptedDefaults {
  struct Seen {
    int Function;
    DEFAULTS_REQUEST *Request;
    Bytes RequestBytes;
    Bytes EntryBytes; // empty without an entry
  };
  std::vector<Seen> Calls;
  EFI_STATUS Answer = EFI_SUCCESS;
  SETUP_DEFAULTS_PROTOCOL Protocol{Record<1>, Record<2>, Record<3>, Record<4>};

  template <int N> static EFI_STATUS EFIAPI Record(DEFAULTS_REQUEST *Request) {
    ScriptedDefaults &Self = host::Machine::Current().Get<ScriptedDefaults>();
    Seen Call{N, Request, host::testing::Bytes(*Request), {}};
    if (Request->Entry != nullptr) {
      Call.EntryBytes = host::testing::Bytes(*Request->Entry);
    }
    Self.Calls.push_back(Call);
    return Self.Answer;
  }
};

// The bytes a request must hold: count 1, seven zeros, the entry's address;
// the entry: kind 4, four zeros, a null data pointer.
Bytes RequestBytesFor(const DEFAULTS_ENTRY *Entry) {
  Bytes Expected = {1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes Address = host::testing::Bytes(reinterpret_cast<uintptr_t>(Entry));
  Expected.insert(Expected.end(), Address.begin(), Address.end());
  return Expected;
}
const Bytes kEntryBytes = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class ExitActionsTest : public ActionsTest {
protected:
  ScriptedDefaults &InstallScriptedDefaults(EFI_STATUS Answer = EFI_SUCCESS) {
    ScriptedDefaults &Defaults = Machine().Emplace<ScriptedDefaults>();
    Defaults.Answer = Answer;
    Machine().InstallProtocol(gSetupDefaultsProtocolGuid, &Defaults.Protocol);
    return Defaults;
  }
};

// --- Refusals ----------------------------------------------------------------------------------

TEST_F(ExitActionsTest, ForeignOrMissingContextIsRefusedAndChangesNothing) {
  StartSetupDefaults();
  StartSetupExit();
  StartLocalMediaUpdate();
  SetupExitDxeSetOptionRomManagementAnswer(TRUE);
  Machine().Variables().ClearLogs();
  Machine().Platform().ClearPortLog();
  const size_t Images = Machine().Images().LoadedImages().size();

  for (const OwnHandler &Own : kActions) {
    SCOPED_TRACE(Own.Name);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Own.Handler(nullptr));
    for (const OwnHandler &Other : kActions) {
      if (Other.Id != Own.Id) {
        EXPECT_STATUS(EFI_INVALID_PARAMETER, Run(Own.Handler, Other.Id)) << "question 0x" << std::hex << Other.Id;
      }
    }
    for (EFI_QUESTION_ID Id : {0x0000, 0x7008, 0xFFFF}) {
      EXPECT_STATUS(EFI_INVALID_PARAMETER, Run(Own.Handler, EFI_QUESTION_ID(Id)));
    }
  }
  EXPECT_TRUE(Machine().Resets().empty());
  EXPECT_TRUE(Machine().Variables().WriteLog().empty()) << "no variable, no companion log";
  EXPECT_TRUE(Machine().Platform().PortLog().empty()) << "no CMOS access";
  EXPECT_EQ(Images, Machine().Images().LoadedImages().size());
}

TEST_F(ExitActionsTest, QuestionsThatShareAHandlerReachTheSameOne) {
  // Through the registry Callback fills: every ID of a group has the one
  // handler, which takes each of them and refuses the IDs around them.
  EXPECT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = &Records()[SetupFormsetMain].ConfigAccess;
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  ASSERT_STATUS(EFI_SUCCESS,
                This->Callback(This, EFI_BROWSER_ACTION_RETRIEVE, 0x7777, EFI_IFR_TYPE_ACTION, &Value, &Request));
  VOID *Found = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Found));
  auto *Registry = static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Found);

  struct Group {
    std::vector<EFI_QUESTION_ID> Ids;
    std::vector<EFI_QUESTION_ID> Neighbours;
  };
  const Group Groups[] = {
      {{0x201C, 0x201D}, {0x201B, 0x201E}},
      {{0x2000, 0x2005}, {0x1FFF, 0x2001, 0x2004, 0x2006}},
      {{0x100A, 0x100B, 0x100C, 0x100D, 0x100E}, {0x1009, 0x100F}},
  };
  for (const Group &G : Groups) {
    SCOPED_TRACE(::testing::Message() << "group of 0x" << std::hex << G.Ids[0]);
    SETUP_QUESTION_HANDLER First = nullptr;
    for (EFI_QUESTION_ID Id : G.Ids) {
      SETUP_QUESTION_HANDLER Handler = nullptr;
      ASSERT_STATUS(EFI_SUCCESS, Registry->Lookup(Id, &Handler)) << std::hex << Id;
      First = First == nullptr ? Handler : First;
      EXPECT_EQ(First, Handler) << "question 0x" << std::hex << Id;
      EXPECT_NE(EFI_INVALID_PARAMETER, Run(Handler, Id)) << "question 0x" << std::hex << Id;
    }
    for (EFI_QUESTION_ID Id : G.Neighbours) {
      EXPECT_STATUS(EFI_INVALID_PARAMETER, Run(First, Id)) << "question 0x" << std::hex << Id;
    }
  }
  Machine().Memory().MarkAllLivePermanent(); // the registry's table
}

// --- Restarts ------------------------------------------------------------------------------------

TEST_F(ExitActionsTest, ExitsAndDefaultsRestartColdAlsoWithoutTheirServices) {
  struct Case {
    const char *What;
    SETUP_QUESTION_HANDLER Handler;
    EFI_QUESTION_ID Id;
    bool Defaults;        // the setup defaults service installed
    int DefaultsFunction; // the slot it must have been asked (0: none)
  };
  // The cases without the service first; then it is installed, failing:
  // its failure does not hold the restart back.
  const Case Cases[] = {
      {"apply custom, no service", SetupPages::OnApplyCustomDefaults, kApplyCustom, false, 0},
      {"apply factory, no service", SetupPages::OnApplyFactoryDefaults, kApplyFactory, false, 0},
      {"ignore changes, no service", SetupPages::OnIgnoreChangesAndExit, kIgnoreChanges, false, 0},
      {"apply custom", SetupPages::OnApplyCustomDefaults, kApplyCustom, true, 2},
      {"apply factory", SetupPages::OnApplyFactoryDefaults, kApplyFactory, true, 1},
      {"ignore changes", SetupPages::OnIgnoreChangesAndExit, kIgnoreChanges, true, 0},
  };
  ScriptedDefaults *Defaults = nullptr;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.Defaults && Defaults == nullptr) {
      Defaults = &InstallScriptedDefaults(EFI_DEVICE_ERROR);
    }
    if (Defaults != nullptr) {
      Defaults->Calls.clear();
    }
    bool Returned = false;
    const host::ResetRecord Reset = ExpectReset([&] {
      Run(C.Handler, C.Id);
      Returned = true;
    });
    EXPECT_FALSE(Returned) << "the handler never comes back from the restart";
    EXPECT_EQ(EfiResetCold, Reset.Type);
    EXPECT_STATUS(EFI_SUCCESS, Reset.Status);
    EXPECT_TRUE(Reset.Data.empty());
    if (Defaults != nullptr) {
      ASSERT_EQ(C.DefaultsFunction == 0 ? 0u : 1u, Defaults->Calls.size());
      if (C.DefaultsFunction != 0) {
        const ScriptedDefaults::Seen &Call = Defaults->Calls[0];
        EXPECT_EQ(C.DefaultsFunction, Call.Function);
        EXPECT_EQ(RequestBytesFor(Call.Request->Entry), Call.RequestBytes);
        EXPECT_EQ(kEntryBytes, Call.EntryBytes);
      }
    }
  }
  EXPECT_EQ(6u, Machine().Resets().size());
}

TEST_F(ExitActionsTest, EachCallerHasItsOwnRequestAndAllShareOneEntry) {
  ScriptedDefaults &Defaults = InstallScriptedDefaults();
  ExpectReset([&] { Run(SetupPages::OnApplyFactoryDefaults, kApplyFactory); });
  ExpectReset([&] { Run(SetupPages::OnApplyCustomDefaults, kApplyCustom); });
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  ExpectReset([&] { Run(SetupPages::OnApplyFactoryDefaults, kApplyFactory); });
  ASSERT_EQ(4u, Defaults.Calls.size());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1}),
            (std::vector<int>{Defaults.Calls[0].Function, Defaults.Calls[1].Function, Defaults.Calls[2].Function,
                              Defaults.Calls[3].Function}));
  EXPECT_NE(Defaults.Calls[0].Request, Defaults.Calls[1].Request);
  EXPECT_NE(Defaults.Calls[1].Request, Defaults.Calls[2].Request);
  EXPECT_NE(Defaults.Calls[0].Request, Defaults.Calls[2].Request);
  EXPECT_EQ(Defaults.Calls[0].Request, Defaults.Calls[3].Request) << "the caller's request lives on";
  for (const ScriptedDefaults::Seen &Call : Defaults.Calls) {
    EXPECT_EQ(Defaults.Calls[0].Request->Entry, Call.Request->Entry);
    EXPECT_EQ(RequestBytesFor(Defaults.Calls[0].Request->Entry), Call.RequestBytes);
    EXPECT_EQ(kEntryBytes, Call.EntryBytes);
  }

  // A fill rewrites the shared entry: a restore with a data pointer, then
  // one without, leaves none behind.
  int Password = 0;
  DEFAULTS_REQUEST *Restore = SetupPages::FillDefaultsRequest(SetupPages::SetupDefaultsCallerRestoreSecurity, &Password);
  EXPECT_EQ(&Password, Restore->Entry->Data);
  SetupPages::FillDefaultsRequest(SetupPages::SetupDefaultsCallerSaveCustom, nullptr);
  EXPECT_EQ(nullptr, Restore->Entry->Data);
}

TEST_F(ExitActionsTest, RequestsReachOurDefaultsServiceAsItExpectsThem) {
  StartSetupDefaults();
  ExpectReset([&] { Run(SetupPages::OnApplyFactoryDefaults, kApplyFactory); });
  ExpectReset([&] { Run(SetupPages::OnApplyCustomDefaults, kApplyCustom); });
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  const std::vector<STAND_IN_CALL_RECORD> Log = CallLog(SETUP_DEFAULTS_LOG_NAME);
  ASSERT_EQ(3u, Log.size());
  const UINT8 Functions[] = {SetupDefaultsApplyFactory, SetupDefaultsApplyCustom, SetupDefaultsSaveCustom};
  for (size_t Index = 0; Index < Log.size(); Index++) {
    EXPECT_EQ(Functions[Index], Log[Index].Function);
    EXPECT_EQ(1u, Log[Index].Argument) << "one entry";
    EXPECT_EQ(DEFAULTS_ENTRY_KIND_SETUP, Log[Index].Detail);
    EXPECT_EQ(0u, Log[Index].Flags) << "no data pointer";
  }
}

TEST_F(ExitActionsTest, SaveChangesAndExitRestartsOnlyWhenTheServiceSaysSo) {
  // No service: nothing to ask, no restart.
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveChangesAndExit, kSaveChanges));

  StartSetupDefaults(); // the variables behind the varstores exist
  StartSetupExit();
  // Nothing changed: the service answers FALSE, the browser stays.
  ChangeFirmwareUpdateInMain(1);
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveChangesAndExit, kSaveChanges));
  EXPECT_TRUE(Machine().Resets().empty());

  // "Native OS Firmware Update Service" turned off, then "Save Changes and
  // Exit": the change is saved and the machine restarts for it.
  ASSERT_STATUS(EFI_SUCCESS, Hii().Browser().SetQuestionValue(MainQuestionNativeOsFirmwareUpdate, 0));
  const std::optional<host::Variable> Before = SetupVariable(u"ZY_FwUpdate");
  const host::ResetRecord Reset = ExpectReset([&] { Run(SetupPages::OnSaveChangesAndExit, kSaveChanges); });
  EXPECT_EQ(EfiResetCold, Reset.Type);
  const std::optional<host::Variable> After = SetupVariable(u"ZY_FwUpdate");
  ASSERT_TRUE(Before && After);
  EXPECT_EQ(Bytes{1}, Before->Data);
  EXPECT_EQ(Bytes{0}, After->Data);
  EXPECT_EQ(Before->Attributes, After->Attributes);

  const std::vector<STAND_IN_CALL_RECORD> Log = CallLog(SETUP_EXIT_LOG_NAME);
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(SetupExitSaveChanges, Log.front().Function);
  EXPECT_EQ(1u, Log.front().Argument) << "given its own interface pointer";
  EXPECT_EQ(0u, Log.front().Flags) << "first: nothing to save";
  EXPECT_EQ(1u, Log.back().Flags) << "last: saved, restart";
  EXPECT_EQ(1u, Log.back().Detail) << "one varstore saved";
}

// --- System Diagnostics ------------------------------------------------------------------------

EFI_STATUS EFIAPI FailingApplication(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_DEVICE_ERROR;
}

TEST_F(ExitActionsTest, SystemDiagnosticsStartsTheApplicationOfTheDriversOwnVolume) {
  // The volume this driver was loaded from, with its device path, and the
  // application as its file: found only by the volume's path and the file's
  // firmware-file node.
  const EFI_GUID VolumeGuid = {0x1E5C0F0A, 0x0B0C, 0x4D0E, {0x8F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16}};
  host::DevicePath VolumePath;
  VolumePath.Vendor(VolumeGuid);
  EFI_HANDLE Volume = Machine().InstallProtocol(gEfiDevicePathProtocolGuid, VolumePath.Get());
  struct Case {
    const char *What;
    bool OnTheVolume;     // the driver's loaded image names the volume
    bool Registered;      // the application is a file of it (else another file is)
    EFI_STATUS LoadStatus;
    EFI_IMAGE_ENTRY_POINT Entry;
    bool Runs;
  };
  const Case Cases[] = {
      {"from its volume", true, true, EFI_SUCCESS, SystemDiagnosticsAppEntry, true},
      {"an application that fails", true, true, EFI_SUCCESS, FailingApplication, true},
      {"not in the volume", true, false, EFI_SUCCESS, SystemDiagnosticsAppEntry, false},
      {"refused by verification", true, true, EFI_SECURITY_VIOLATION, SystemDiagnosticsAppEntry, false},
      {"a driver loaded from no volume", false, true, EFI_SUCCESS, SystemDiagnosticsAppEntry, false},
  };
  EFI_LOADED_IMAGE_PROTOCOL *Own = Machine().Images().LoadedImage(ImageHandle);
  ASSERT_NE(nullptr, Own);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Own->DeviceHandle = C.OnTheVolume ? Volume : nullptr;
    host::ImageSpec Spec;
    Spec.Name = C.What;
    Spec.Entry = C.Entry;
    Spec.Application = true;
    Spec.LoadStatus = C.LoadStatus;
    const EFI_GUID &File = C.Registered ? gDiagnosticsAppFileGuid : VolumeGuid;
    Spec.DevicePath =
        host::DevicePath(VolumePath).Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &File, sizeof File).Bytes();
    const size_t Number = Machine().Images().Register(Spec);
    Machine().ConOut().ClearText();
    EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSystemDiagnostics, kDiagnostics));
    EXPECT_EQ(C.Runs ? 1u : 0u, Machine().Images().StartCount(Number));
    EXPECT_EQ(C.Runs && C.Entry == SystemDiagnosticsAppEntry,
              Machine().ConOut().Text16().find(SYSTEM_DIAGNOSTICS_RAN_TEXT) != std::u16string::npos);
    EXPECT_EQ(1u, Machine().Images().LoadedImages().size()) << "only the driver's own image stays loaded";
    Machine().Images().Spec(Number).DevicePath = {0x7F, 0xFF, 4, 0}; // out of the next case's way
  }
}

// --- Local-media update ------------------------------------------------------------------------

TEST_F(ExitActionsTest, LocalMediaUpdateAnswersTheServicesStatus) {
  EXPECT_STATUS(EFI_NOT_FOUND, Run(SetupPages::OnLocalMediaUpdate, kLocalMedia)) << "the LocateProtocol status";
  StartLocalMediaUpdate();
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnLocalMediaUpdate, kLocalMedia));
  LocalMediaUpdateDxeSetAnswer(EFI_WARN_STALE_DATA);
  EXPECT_STATUS(EFI_WARN_STALE_DATA, Run(SetupPages::OnLocalMediaUpdate, kLocalMedia));
  LocalMediaUpdateDxeSetAnswer(EFI_ABORTED);
  EXPECT_STATUS(EFI_ABORTED, Run(SetupPages::OnLocalMediaUpdate, kLocalMedia));
  EXPECT_EQ((std::vector<UINT8>{1, 1, 1}), LoggedFunctions(LOCAL_MEDIA_UPDATE_LOG_NAME));
}

TEST_F(ExitActionsTest, ServicesWithoutTheirFunctionsCountAsAbsent) {
  LOCAL_MEDIA_UPDATE_PROTOCOL Update{};
  SETUP_EXIT_PROTOCOL Exit{};
  SETUP_DEFAULTS_PROTOCOL Defaults{};
  Machine().InstallProtocol(gLocalMediaUpdateProtocolGuid, &Update);
  Machine().InstallProtocol(gSetupExitProtocolGuid, &Exit);
  Machine().InstallProtocol(gSetupDefaultsProtocolGuid, &Defaults);
  EXPECT_STATUS(EFI_NOT_FOUND, Run(SetupPages::OnLocalMediaUpdate, kLocalMedia));
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveChangesAndExit, kSaveChanges));
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnThirdPartyOptionRomManagement, kOptionRomManagement));
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  EXPECT_EQ(EfiResetCold, ExpectReset([&] { Run(SetupPages::OnApplyFactoryDefaults, kApplyFactory); }).Type);
  EXPECT_EQ(1u, Machine().Resets().size());
}

// --- The message box -------------------------------------------------------------------------------

// The driver started with the small string package of the tests (two
// languages, three texts) for its string-only list.
class MessageBoxTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, StartWith(SetupPages::SetupFormsetTable, SetupPagesFixtureStringPackages));
  }
};

TEST_F(MessageBoxTest, ShowsTheDriversTextsWithOneButton) {
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::ShowSetupMessage(STR_GREETING, 0, 0, STR_LANGUAGE_NAME, 1,
                                                             std::vector<EFI_STRING_ID>{STR_ENGLISH_ONLY}.data()))
      << "no dialog service";
  host::DialogServices &Dialogs = host::InstallDialogs(Machine());
  constexpr EFI_STRING_ID kMissing = 0x7FFF;
  struct Case {
    const char *What;
    UINT8 First, Second;
    EFI_STRING_ID Button;
    std::vector<EFI_STRING_ID> Lines;
    UINTN Count;
    EFI_STATUS Service; // what the dialog answers
    EFI_STATUS Expected;
    std::vector<std::u16string> Shown; // empty with no dialog
    std::u16string Label;
  };
  const Case Cases[] = {
      {"one line", 0, 0, STR_LANGUAGE_NAME, {STR_ENGLISH_ONLY}, 1, EFI_SUCCESS, EFI_SUCCESS,
       {u"Only in English"}, u"English"},
      {"three lines, flags passed on", 1, 5, STR_LANGUAGE_NAME,
       {STR_ENGLISH_ONLY, STR_LANGUAGE_NAME, STR_ENGLISH_ONLY}, 3, EFI_SUCCESS, EFI_SUCCESS,
       {u"Only in English", u"English", u"Only in English"}, u"English"},
      {"the service's status", 0, 0, STR_LANGUAGE_NAME, {STR_ENGLISH_ONLY}, 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR,
       {u"Only in English"}, u"English"},
      {"a missing line ends the lines", 0, 0, STR_LANGUAGE_NAME, {STR_ENGLISH_ONLY, kMissing, STR_LANGUAGE_NAME}, 3, EFI_SUCCESS,
       EFI_SUCCESS, {u"Only in English"}, u"English"},
      {"button ID after the lines", 0, 0, 0, {STR_ENGLISH_ONLY, STR_GREETING}, 1, EFI_SUCCESS, EFI_SUCCESS,
       {u"Only in English"}, u"Hello"},
      {"a missing button shows nothing", 0, 0, kMissing, {STR_ENGLISH_ONLY}, 1, EFI_SUCCESS, EFI_NOT_FOUND,
       {}, u""},
      {"no lines", 0, 0, STR_LANGUAGE_NAME, {STR_ENGLISH_ONLY}, 0, EFI_SUCCESS, EFI_INVALID_PARAMETER, {}, u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Dialogs.ClearCalls();
    Dialogs.Answer(C.Service == EFI_SUCCESS ? host::DialogAnswer::Enter() : host::DialogAnswer::Fail(C.Service));
    EXPECT_STATUS(C.Expected, SetupPages::ShowSetupMessage(STR_GREETING, C.First, C.Second, C.Button,
                                                           C.Count, C.Lines.data()));
    if (C.Shown.empty()) {
      EXPECT_TRUE(Dialogs.Calls().empty());
      Dialogs.ClearAnswers();
      continue;
    }
    ASSERT_EQ(1u, Dialogs.Calls().size());
    const host::DialogCall &Call = Dialogs.Calls()[0];
    EXPECT_EQ(host::DialogEntry::ShowMessage, Call.Entry);
    EXPECT_EQ(std::u16string(u"Hello"), Call.Title.value_or(u"(none)"));
    EXPECT_EQ(C.Shown, Call.LineTexts());
    for (const host::DialogLine &Line : Call.Lines) {
      EXPECT_EQ(0u, Line.Kind);
      EXPECT_EQ(0u, Line.Colour);
    }
    ASSERT_EQ(1u, Call.Buttons.size());
    EXPECT_EQ(C.Label, Call.Buttons[0].Label.value_or(u"(none)"));
    EXPECT_EQ(0u, Call.Buttons[0].Value);
    EXPECT_EQ(0u, Call.Reserved);
    EXPECT_EQ(0u, Call.Reserved2);
    EXPECT_EQ(1u, Call.Option1);
    EXPECT_EQ(0u, Call.Option2);
    EXPECT_EQ(0u, Call.DefaultIndex);
    EXPECT_EQ(C.First, Call.TimeoutEnabled);
    EXPECT_EQ(C.Second, Call.TimeoutSeconds);
    EXPECT_EQ(1u, Call.Option3);
    EXPECT_EQ(std::optional<UINT64>(0), Call.SelectedBefore) << "a zeroed result";
  }
}

} // namespace
} // namespace setuptest
