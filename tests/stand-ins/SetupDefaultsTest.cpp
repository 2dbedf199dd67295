// SetupDefaultsDxe: the missing variables of the setup formsets' varstores
// created from the forms' standard defaults (the compiled Advanced and Main
// formsets, and hand-made forms for each rule), existing variables left
// alone, the flag variables volatile, malformed forms not walked past; and
// SetupDefaultsProtocol: its requests checked and logged, the factory and
// security defaults, the custom defaults kept from the sweep's twins and
// applied again.
#include <MachineTest.h>

#include "HiiTestSupport.h"
#include "SetupDefaultsDxe.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <StandInCallLog.h>

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Protocol/SetupHiiHandle.h>

#include <cstring>
#include <optional>

namespace hiitest {
namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;

// A package list holding the form package of a compiled package array.
Bytes ListOf(const EFI_GUID &Guid, const UINT8 *Array) {
  UINT32 Total = 0;
  std::memcpy(&Total, Array, sizeof Total);
  return PackageList(Guid, {Bytes(Array + 4, Array + Total)});
}

class SetupDefaultsTest : public HiiTest {
protected:
  // The variable's bytes and attributes; nullopt when it does not exist.
  std::optional<Bytes> Read(const char16_t *Name, const EFI_GUID &Guid = gSetupVariableGuid,
                            UINT32 *Attributes = nullptr) {
    Bytes Data(4096);
    UINTN Size = Data.size();
    if (RT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Attributes, &Size,
                        Data.data()) != EFI_SUCCESS) {
      return std::nullopt;
    }
    Data.resize(Size);
    return Data;
  }
  Bytes Defaults(const Bytes &Forms, EFI_VARSTORE_ID Id, UINTN Size, EFI_STATUS Expected = EFI_SUCCESS) {
    Bytes Buffer(Size);
    EXPECT_STATUS(Expected, FillVarStoreDefaults(reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Forms.data()),
                                                 Forms.size(), Id, Buffer.data(), Buffer.size(), nullptr));
    return Buffer;
  }
};

TEST_F(SetupDefaultsTest, CreatesTheMissingVarStoresOfTheCompiledFormsets) {
  const Bytes Advanced = ListOf(AdvancedFormsetGuid, AdvancedIfrPackages);
  const Bytes Kept = {9, 9, 9, 9, 9, 9};
  ASSERT_STATUS(EFI_SUCCESS, RT->SetVariable(const_cast<CHAR16 *>(u"ZY_BootOptions"),
                                             const_cast<EFI_GUID *>(&gSetupVariableGuid), kNonVolatile,
                                             Kept.size(), const_cast<UINT8 *>(Kept.data())));
  UINTN Created = 0;
  ASSERT_STATUS(EFI_SUCCESS, CreateMissingVarStores(AsList(Advanced), Advanced.size(), &Created));
  EXPECT_GT(Created, 20u);
  EXPECT_EQ(Kept, Read(u"ZY_BootOptions"));

  UINT32 Attributes = 0;
  const std::optional<Bytes> Settings = Read(u"ZyRemoteDiagnosticsSettings", gSetupVariableGuid, &Attributes);
  ASSERT_TRUE(Settings);
  EXPECT_EQ(2053u, Settings->size());
  EXPECT_EQ(kNonVolatile, Attributes);
  // The last run's record has no question: its absence means "never run".
  EXPECT_FALSE(Read(u"ZyRemoteDiagnosticsLastExecutionData"));
  const std::optional<Bytes> Flags = Read(u"PlatformSupport", gSetupVariableGuid, &Attributes);
  ASSERT_TRUE(Flags);
  EXPECT_EQ(39u, Flags->size());
  EXPECT_EQ(kVolatile, Attributes);

  // Once every variable exists, nothing more is made.
  ASSERT_STATUS(EFI_SUCCESS, RT->SetVariable(const_cast<CHAR16 *>(u"ZY_BootOptions"),
                                             const_cast<EFI_GUID *>(&gSetupVariableGuid), 0, 0, nullptr));
  Created = 0;
  ASSERT_STATUS(EFI_SUCCESS, CreateMissingVarStores(AsList(Advanced), Advanced.size(), &Created));
  EXPECT_EQ(1u, Created);
  // Boot options as the forms default them: CD-ROM boot off, USB storage
  // boot on, Fast Boot off, startup delay 0, network boot on, UEFI order.
  const Bytes BootDefaults = {0, 1, 0, 0, 1, 0};
  EXPECT_EQ(BootDefaults, Read(u"ZY_BootOptions"));
  UINTN Again = 0;
  ASSERT_STATUS(EFI_SUCCESS, CreateMissingVarStores(AsList(Advanced), Advanced.size(), &Again));
  EXPECT_EQ(0u, Again);
}

TEST_F(SetupDefaultsTest, DefaultsFollowTheForms) {
  constexpr EFI_VARSTORE_ID kStore = 1;
  const Bytes Forms = Ifr()
                          .FormSet(kFormSetGuid, 2, 2, kFormSetGuid)
                          .VarStore(kStore, kStoreGuid, "Data", 12)
                          .VarStore(2, kStoreGuid, "Other", 4)
                          .Form(1, 2)
                          .Checkbox(0x10, kStore, 0, 0, EFI_IFR_CHECKBOX_DEFAULT)
                          .Checkbox(0x11, kStore, 1, 0, 0)
                          .OneOf(0x12, kStore, 2, 0, 1, {{5, 3}, {6, 3, EFI_IFR_OPTION_DEFAULT}, {7, 3}})
                          .OneOf(0x13, kStore, 3, 0, 1, {{8, 3}, {9, 3}})
                          .Numeric(0x14, kStore, 4, 0, 2, 0x0102, 0x2000)
                          .Numeric(0x15, kStore, 6, 0, 2, 1, 0x2000, 0x0304)
                          // A variant of the checkbox at byte 0, later in the forms: the first decides.
                          .Checkbox(0x16, kStore, 0, 0, 0)
                          // Another varstore's question, and one past the end of this varstore.
                          .Checkbox(0x17, 2, 8, 0, EFI_IFR_CHECKBOX_DEFAULT)
                          .Numeric(0x18, kStore, 11, 0, 2, 0x7777, 0x7777)
                          // A manufacturing default does not count.
                          .Raw({EFI_IFR_NUMERIC_OP, UINT8(0x80 | 17), 0, 0, 0, 0, 0x19, 0, kStore, 0, 8, 0, 0,
                                EFI_IFR_NUMERIC_SIZE_1, 4, 9, 1,
                                EFI_IFR_DEFAULT_OP, 6, 1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 7,
                                EFI_IFR_END_OP, 2})
                          .End()
                          .End()
                          .Package();
  const Bytes Expected = {1, 0, 6, 8, 0x02, 0x01, 0x04, 0x03, 4, 0, 0, 0};
  EXPECT_EQ(Expected, Defaults(Forms, kStore, 12));
}

TEST_F(SetupDefaultsTest, MalformedFormsAreNotWalkedPast) {
  const Bytes Good = Ifr().Form(1, 2).Checkbox(0x10, 1, 0, 0, EFI_IFR_CHECKBOX_DEFAULT).Package();
  Bytes Broken = Good;
  Broken.insert(Broken.end(), {EFI_IFR_CHECKBOX_OP, 0x00, 0, 0});
  Broken[0] = UINT8(Broken.size());
  EXPECT_EQ(Bytes({1, 0}), Defaults(Broken, 1, 2, EFI_VOLUME_CORRUPTED));

  // A varstore whose name runs to the end of its opcode is skipped; the one
  // after it is created.
  Bytes Unterminated = Ifr().VarStore(1, kStoreGuid, "Bad", 2).Package();
  Unterminated.pop_back(); // the terminator
  Unterminated[1 + 4] -= 1; // the opcode's length
  Unterminated[0] -= 1;
  const Bytes Forms = [&] {
    Bytes Package = Unterminated;
    const Bytes Next = Ifr().VarStore(2, kStoreGuid, "Good", 2).VarStore(3, kStoreGuid, "Unused", 2)
                           .Checkbox(0x10, 1, 0, 0, EFI_IFR_CHECKBOX_DEFAULT).Checkbox(0x11, 2, 1, 0, 0).Package();
    Package.insert(Package.end(), Next.begin() + 4, Next.end());
    Package[0] = UINT8(Package.size());
    return Package;
  }();
  const Bytes List = PackageList(kListGuid, {Forms});
  UINTN Created = 0;
  EXPECT_STATUS(EFI_SUCCESS, CreateMissingVarStores(AsList(List), List.size(), &Created));
  EXPECT_EQ(1u, Created);
  EXPECT_FALSE(Read(u"Bad", kStoreGuid));
  EXPECT_FALSE(Read(u"Unused", kStoreGuid));
  EXPECT_EQ(Bytes({0, 0}), Read(u"Good", kStoreGuid));
  EXPECT_STATUS(EFI_VOLUME_CORRUPTED, CreateMissingVarStores(AsList(List), List.size() - 1, &Created));
}

// The entry finds the formsets through SetupPagesDxe's protocol.
EFI_HII_HANDLE gMainList = nullptr;
EFI_HII_HANDLE gSecurityList = nullptr;
EFI_HII_HANDLE EFIAPI GetHiiHandle(const EFI_GUID *Guid) {
  return *Guid == MainFormsetGuid ? gMainList : *Guid == SecurityFormsetGuid ? gSecurityList : nullptr;
}
SETUP_HII_HANDLE_PROTOCOL gLookup = {GetHiiHandle};

TEST_F(SetupDefaultsTest, ProvisionsTheFormsetsSetupPagesDxeNames) {
  EXPECT_STATUS(EFI_NOT_FOUND, SetupDefaultsDxeEntry(Machine().NewImageHandle("SetupDefaultsDxe"), ST));
  gMainList = Add(ListOf(MainFormsetGuid, MainIfrPackages));
  EFI_HANDLE Handle = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->InstallProtocolInterface(&Handle, &gSetupHiiHandleProtocolGuid, EFI_NATIVE_INTERFACE, &gLookup));
  EXPECT_STATUS(EFI_SUCCESS, SetupDefaultsDxeEntry(Machine().NewImageHandle("SetupDefaultsDxe"), ST));
  UINT32 Attributes = 0;
  const std::optional<Bytes> CpuFlags = Read(u"ZyCpuFlags", gSetupVariableGuid, &Attributes);
  ASSERT_TRUE(CpuFlags);
  EXPECT_EQ(6u, CpuFlags->size());
  EXPECT_EQ(kVolatile, Attributes);
  // "Native OS Firmware Update" defaults to on; ZY_MUD has no question.
  EXPECT_EQ(Bytes({1}), Read(u"ZY_FwUpdate"));
  EXPECT_FALSE(Read(u"ZY_MUD", gFactoryVariableGuid));
}

// --- SetupDefaultsProtocol ----------------------------------------------------------------------

class SetupDefaultsProtocolTest : public SetupDefaultsTest {
protected:
  void SetUp() override {
    SetupDefaultsTest::SetUp();
    gMainList = Add(ListOf(MainFormsetGuid, MainIfrPackages));
    gSecurityList = Add(ListOf(SecurityFormsetGuid, SecurityIfrPackages));
    EFI_HANDLE Handle = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->InstallProtocolInterface(&Handle, &gSetupHiiHandleProtocolGuid,
                                                            EFI_NATIVE_INTERFACE, &gLookup));
    ASSERT_STATUS(EFI_SUCCESS, SetupDefaultsDxeEntry(Machine().NewImageHandle("SetupDefaultsDxe"), ST));
    VOID *Found = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupDefaultsProtocolGuid, nullptr, &Found));
    Defaults = static_cast<SETUP_DEFAULTS_PROTOCOL *>(Found);
  }
  void Write(const char16_t *Name, const Bytes &Data, UINT32 Attributes = kNonVolatile,
             const EFI_GUID &Guid = gSetupVariableGuid) {
    Machine().Variables().Put(Name, Guid, Attributes, Data);
  }
  static std::vector<STAND_IN_CALL_RECORD> Log() {
    std::vector<STAND_IN_CALL_RECORD> Records(STAND_IN_CALL_LOG_MAX_RECORDS);
    Records.resize(ReadStandInCalls(SETUP_DEFAULTS_LOG_NAME, Records.data(), Records.size()));
    return Records;
  }

  SETUP_DEFAULTS_PROTOCOL *Defaults = nullptr;
  DEFAULTS_ENTRY Entry = {DEFAULTS_ENTRY_KIND_SETUP, 0, nullptr};
  DEFAULTS_REQUEST Request = {1, {}, &Entry};
};

TEST_F(SetupDefaultsProtocolTest, RequestsAreCheckedAndEveryCallLogged) {
  EXPECT_STATUS(EFI_ALREADY_STARTED, SetupDefaultsDxeEntry(Machine().NewImageHandle("SetupDefaultsDxe"), ST));
  DEFAULTS_ENTRY OtherKind = {3, 0, nullptr};
  struct Case {
    const char *What;
    DEFAULTS_REQUEST Request;
    bool Null;
  };
  const Case Cases[] = {
      {"no request", {}, true},
      {"no entry", {1, {}, nullptr}, false},
      {"no entries counted", {0, {}, &Entry}, false},
      {"two entries counted", {2, {}, &Entry}, false},
      {"another kind", {1, {}, &OtherKind}, false},
  };
  Machine().Variables().ClearLogs();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    DEFAULTS_REQUEST Copy = C.Request;
    DEFAULTS_REQUEST *Given = C.Null ? nullptr : &Copy;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Defaults->ApplyFactoryDefaults(Given));
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Defaults->ApplyCustomDefaults(Given));
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Defaults->SaveCustomDefaults(Given));
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Defaults->RestoreSecurityDefaults(Given));
  }
  for (const host::VariableAccess &Write : Machine().Variables().WriteLog()) {
    EXPECT_EQ(gStandInCallLogGuid, Write.Guid) << "nothing but the log written";
  }
  const std::vector<STAND_IN_CALL_RECORD> Records = Log();
  ASSERT_EQ(4 * std::size(Cases), Records.size());
  EXPECT_EQ(SetupDefaultsApplyFactory, Records[0].Function);
  EXPECT_EQ(SetupDefaultsApplyCustom, Records[1].Function);
  EXPECT_EQ(SetupDefaultsSaveCustom, Records[2].Function);
  EXPECT_EQ(SetupDefaultsRestoreSecurity, Records[3].Function);
  EXPECT_EQ(0u, Records[0].Argument) << "no request";
  EXPECT_EQ(1u, Records[4].Argument);
  EXPECT_EQ(0u, Records[4].Detail) << "no entry";
  EXPECT_EQ(2u, Records[12].Argument);
  EXPECT_EQ(3u, Records[16].Detail) << "the entry's kind";

  // A sound request with a data pointer: logged as given, never kept.
  const char16_t Password[] = u"Secret#1";
  Entry.Data = const_cast<char16_t *>(Password);
  EXPECT_STATUS(EFI_SUCCESS, Defaults->RestoreSecurityDefaults(&Request));
  const STAND_IN_CALL_RECORD Last = Log().back();
  EXPECT_EQ(SetupDefaultsRestoreSecurity, Last.Function);
  EXPECT_EQ(1u, Last.Argument);
  EXPECT_EQ(SETUP_DEFAULTS_LOG_DATA_GIVEN, Last.Flags);
  EXPECT_EQ(DEFAULTS_ENTRY_KIND_SETUP, Last.Detail);
  for (const host::Variable &V : Machine().Variables().All()) {
    const std::string Data(V.Data.begin(), V.Data.end());
    EXPECT_EQ(std::string::npos, Data.find(std::string(reinterpret_cast<const char *>(Password), 16)));
  }
}

TEST_F(SetupDefaultsProtocolTest, FactoryDefaultsRewriteTheSettingsOnly) {
  Write(u"ZY_FwUpdate", {0});                                                 // a Main setting, off
  Write(u"TheftRecoveryUserDisable", {1, 0});                                    // a Security setting, on
  Write(u"PlatformSupport", Bytes(39, 0x77), kVolatile);                      // a flag variable
  Write(u"FactoryConfigFlags", Bytes(26, 0x5A), kNonVolatile, gFactoryVariableGuid); // manufacturing data
  ASSERT_STATUS(EFI_SUCCESS, Defaults->ApplyFactoryDefaults(&Request));
  EXPECT_EQ(Bytes{1}, Read(u"ZY_FwUpdate"));
  EXPECT_EQ(Bytes({0, 0}), Read(u"TheftRecoveryUserDisable"));
  EXPECT_EQ(Bytes(39, 0x77), Read(u"PlatformSupport"));
  EXPECT_EQ(Bytes(26, 0x5A), Read(u"FactoryConfigFlags", gFactoryVariableGuid));
  UINT32 Attributes = 0;
  Read(u"ZY_FwUpdate", gSetupVariableGuid, &Attributes);
  EXPECT_EQ(kNonVolatile, Attributes);
}

TEST_F(SetupDefaultsProtocolTest, SecurityDefaultsTouchTheSecurityFormsetOnly) {
  Write(u"ZY_FwUpdate", {0});
  Write(u"TheftRecoveryUserDisable", {1, 0});
  ASSERT_STATUS(EFI_SUCCESS, Defaults->RestoreSecurityDefaults(&Request));
  EXPECT_EQ(Bytes{0}, Read(u"ZY_FwUpdate"));
  EXPECT_EQ(Bytes({0, 0}), Read(u"TheftRecoveryUserDisable"));
}

TEST_F(SetupDefaultsProtocolTest, CustomDefaultsAreTheSweepsTwinsKeptAndAppliedAgain) {
  constexpr UINT32 kTwin = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  Write(u"ZY_FwUpdate_CUSTOM_BS", {0}, kTwin);                       // the sweep's twin
  Write(u"TheftRecoveryUserDisable_CUSTOM_BS", {1, 0}, kNonVolatile);  // not the sweep's: other attributes
  Write(u"ZY_BootOptions_CUSTOM_BS", {1, 2, 3}, kTwin);              // not the varstore's size
  Write(u"SetupMemFlags_CUSTOM_BS", {1, 2, 3, 4, 5}, kTwin);         // a flag variable's
  ASSERT_STATUS(EFI_SUCCESS, Defaults->SaveCustomDefaults(&Request));
  UINT32 Attributes = 0;
  EXPECT_EQ(Bytes{0}, Read(u"ZY_FwUpdate_CUSTOM", gSetupVariableGuid, &Attributes));
  EXPECT_EQ(SETUP_DEFAULTS_CUSTOM_ATTRIBUTES, Attributes);
  EXPECT_FALSE(Read(u"ZY_FwUpdate_CUSTOM_BS")) << "the twin taken is removed";
  EXPECT_FALSE(Read(u"TheftRecoveryUserDisable_CUSTOM"));
  EXPECT_FALSE(Read(u"ZY_BootOptions_CUSTOM"));
  EXPECT_FALSE(Read(u"SetupMemFlags_CUSTOM"));
  EXPECT_TRUE(Read(u"SetupMemFlags_CUSTOM_BS"));

  // Applied: the setting with a custom default gets it, with its attributes;
  // the others keep what they hold.
  Write(u"ZY_FwUpdate", {1});
  Write(u"TheftRecoveryUserDisable", {1, 0});
  ASSERT_STATUS(EFI_SUCCESS, Defaults->ApplyCustomDefaults(&Request));
  EXPECT_EQ(Bytes{0}, Read(u"ZY_FwUpdate", gSetupVariableGuid, &Attributes));
  EXPECT_EQ(kNonVolatile, Attributes);
  EXPECT_EQ(Bytes({1, 0}), Read(u"TheftRecoveryUserDisable"));
}

} // namespace
} // namespace hiitest
