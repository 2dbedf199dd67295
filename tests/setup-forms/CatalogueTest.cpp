// What every formset shares and what other firmware relies on: the formset
// frames, the varstores of each formset, and the string package array's
// languages, present IDs and fixed texts.
#include "SetupForms.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

#include <gmock/gmock.h>

#include <cstring>
#include <set>

namespace {

using namespace setupforms;

// The varstore rows refer to these vendor GUIDs through a short enum, and VarStoresOfEachFormset
// turns the enum back into one of the three before comparing.
constexpr EFI_GUID SetupVariable = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr EFI_GUID FactoryVariable = {
    0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};
constexpr EFI_GUID NetworkVariable = {
    0x6718CECF, 0xD788, 0x11E3, {0xA2, 0x00, 0x78, 0xE7, 0xD1, 0xAF, 0x36, 0xD1}};

// One row holds the expected frame of one formset. FormsetFrames checks it twice, against the
// parsed FormSet and against the raw opcode bytes.
struct FormsetRow {
  Formset Which;
  // Serves as both the failure label and the expected English title, so changing it changes what
  // is tested. It is widened one char at a time, which is only right for ASCII.
  const char *Name;
  // Raw package array, needed because the order of the opcodes is checked on the bytes themselves.
  const UINT8 *Array;
  // Compared as text with the output of hii::FormatGuid, so case and hyphens must match exactly.
  const char *Guid;
  EFI_STRING_ID Title;
  const char *ClassGuid;
  UINT16 Class;
};

const FormsetRow Formsets[] = {
    {Formset::Main, "Main", MainIfrPackages, "4D2B0B66-3C1E-4115-B810-30EF8669EB08", 812,
     "940591D7-BF74-4A56-AFAC-F7A02BEAE023", 0xC1},
    {Formset::Security, "Security", SecurityIfrPackages, "D6E5D4DD-1537-4680-B804-676FB7E36DB5", 1130,
     "940591D7-BF74-4A56-AFAC-F7A02BEAE023", 0xC2},
    {Formset::Advanced, "Advanced", AdvancedIfrPackages, "61F90F18-922D-4F5A-BA21-5D11ED8DD1D5", 648,
     "940591D7-BF74-4A56-AFAC-F7A02BEAE023", 0xC8},
    {Formset::UefiDrivers, "UEFI Drivers", UefiDriversIfrPackages, "23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9", 1181,
     "E58809F8-FBC1-48E2-883A-A30FDC4B441E", 0xC9},
};

// Checks the parsed fields first, then walks the opcodes that follow the formset opcode. An ASSERT
// that fails leaves the whole test, so later formsets go unchecked in that run.
TEST(SetupCatalogue, FormsetFrames) {
  for (const FormsetRow &Row : Formsets) {
    SCOPED_TRACE(Row.Name);
    const hii::FormSet &Set = Get(Row.Which);
    EXPECT_EQ(Row.Guid, hii::FormatGuid(Set.Guid));
    EXPECT_EQ(Row.Title, Set.Title);
    // The title ID alone would still match if the string behind it changed, so the text is looked
    // up and compared too. Both sides go through Utf8 so that they have the same form.
    EXPECT_EQ(Utf8(std::u16string(Row.Name, Row.Name + std::strlen(Row.Name))), Utf8(EnglishText(Set.Title)));
    EXPECT_EQ(189, Set.Help);
    // Must be fatal, because the next check reads element 0. It also pins the number of class
    // GUIDs to exactly one.
    ASSERT_EQ(1u, Set.ClassGuids.size());
    EXPECT_EQ(Row.ClassGuid, hii::FormatGuid(Set.ClassGuids[0]));
    // The expected value is wrapped in an optional, so a formset without a class extension fails
    // here instead of being read as some default number.
    EXPECT_EQ(std::optional<UINT16>(Row.Class), Set.Class);
    EXPECT_EQ(std::optional<UINT16>(0), Set.SubClass);
    ASSERT_EQ(2u, Set.DefaultStores.size());
    // Default stores must appear in ID order, 0 then 1, because the ID doubles as the index. The
    // size check above keeps both accesses in range. A Name of 0 means that no string is attached.
    for (EFI_DEFAULT_ID Id = 0; Id < 2; Id++) {
      EXPECT_EQ(Id, Set.DefaultStores[Id].Id);
      EXPECT_EQ(0, Set.DefaultStores[Id].Name);
    }
    // The opcodes right after the formset: the class and subclass extensions
    // (GUID opcodes of the EDK II extension GUID), then the default stores,
    // then every varstore.
    const UINT8 *Op = Row.Array + 4 + 4; // array length, form package header
    ASSERT_EQ(EFI_IFR_FORM_SET_OP, Op[0]);
    // The low seven bits of an opcode's second byte are its length and the top bit is the scope
    // flag, so the flag is masked off before stepping. A formset opcode with one class GUID takes
    // 23 + 16 = 39 bytes (0x27); with the scope bit set the byte reads 0xA7, and the mask gives
    // back 0x27.
    const UINT8 *Next = Op + (Op[1] & 0x7F);
    // Written in the byte order in which a GUID lies in the package, so memcmp can compare it
    // without any conversion.
    const UINT8 ExtensionGuid[] = {0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41,
                                   0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE};
    // The order of this list is part of the check: class has to come first, then subclass, with
    // nothing between them.
    for (UINT8 Extension : {EFI_IFR_EXTEND_OP_CLASS, EFI_IFR_EXTEND_OP_SUBCLASS}) {
      ASSERT_EQ(EFI_IFR_GUID_OP, Next[0]);
      // The GUID starts after the two-byte opcode header, at offset 2, and fills 16 bytes. The
      // extended opcode therefore sits at 2 + 16 = 18.
      EXPECT_EQ(0, std::memcmp(Next + 2, ExtensionGuid, 16));
      EXPECT_EQ(Extension, Next[18]);
      Next += Next[1] & 0x7F;
    }
    // After two steps Next points just past the subclass extension. Only this first default store
    // is checked on the raw bytes; the parsed offsets below cover the rest of the order.
    EXPECT_EQ(EFI_IFR_DEFAULTSTORE_OP, Next[0]);
    for (const hii::VarStore &Store : Set.VarStores) {
      EXPECT_EQ(hii::VarStoreKind::Buffer, Store.Kind) << Store.Name;
      // Being past the second default store puts a varstore behind both. For a formset without
      // varstores the loop has nothing to check.
      EXPECT_GT(Store.Offset, Set.DefaultStores[1].Offset) << Store.Name;
    }
  }
}

// Short keys for the vendor GUIDs, which keep each table row on one line.
enum Space { SetupSpace, FactorySpace, NetworkSpace };

// One row covers every formset that declares the varstore, so a shared ID must have the same name,
// GUID and size in each of them.
struct VarStoreRow {
  EFI_VARSTORE_ID Id;
  const char *Name;
  Space Guid;
  UINT16 Size;
  // One letter per declaring formset, searched with strchr. "SA" means Security and Advanced. UEFI
  // Drivers has no letter because it is expected to declare no varstores.
  const char *Formsets; // M, S, A
};

// Every varstore: ID, name, vendor GUID, size and the formsets declaring it.
const VarStoreRow VarStores[] = {
      {0x0001, "LegacyPortOptions", SetupSpace, 6, "A"},
      {0x0002, "HddOptions", SetupSpace, 2, "A"},
      {0x0004, "ZY_SecurityOptions", SetupSpace, 16, "SA"},
      {0x0005, "ZY_DeviceOptions", SetupSpace, 5, "SA"},
      {0x0006, "ZY_BootOptions", SetupSpace, 6, "MA"},
      {0x0007, "ZY_MUD", FactorySpace, 430, "M"},
      {0x0008, "ZY_LegacyBootOrder", SetupSpace, 104, "A"},
      {0x0009, "ZY_UefiBootOrder", SetupSpace, 104, "A"},
      {0x000A, "PlatformSupport", SetupSpace, 39, "MSA"},
      {0x000B, "FactoryConfigFlags", FactorySpace, 26, "MSA"},
      {0x000C, "ZY_TAGS", SetupSpace, 324, "S"},
      {0x000D, "ZyCpuFlags", SetupSpace, 6, "M"},
      {0x000E, "SetupMiscMemFlags", SetupSpace, 6, "MSA"},
      {0x000F, "TpmOptions", SetupSpace, 4, "SA"},
      {0x0010, "ZY_SetupLanguage", SetupSpace, 2, "A"},
      {0x0011, "ZY_GraphicsConfiguration", SetupSpace, 2, "A"},
      {0x0012, "FactoryConfig", FactorySpace, 500, "M"},
      {0x0013, "BuildId", FactorySpace, 112, "M"},
      {0x0014, "BiosPowerOn", SetupSpace, 11, "A"},
      {0x0016, "TheftRecoveryState", SetupSpace, 1, "S"},
      {0x0017, "TheftRecoveryUserDisable", SetupSpace, 2, "S"},
      {0x0018, "SecurityMemFlags", SetupSpace, 11, "MSA"},
      {0x0019, "ZY_DriveLock", SetupSpace, 12, "S"},
      {0x001A, "SetupMemFlags", SetupSpace, 5, "MSA"},
      {0x001B, "ZY_MbrSaveRestore", SetupSpace, 2, "S"},
      {0x001D, "ZY_UsbControlOptions", SetupSpace, 1, "A"},
      {0x001E, "ZY_AudioAlert", SetupSpace, 2, "A"},
      {0x0021, "DustFilterSetup", SetupSpace, 2, "A"},
      {0x0022, "UefiCAState", SetupSpace, 1, "SA"},
      {0x0024, "TpmPolicy", SetupSpace, 1, "S"},
      {0x0025, "BiosRollback", SetupSpace, 1, "M"},
      {0x0027, "BiosFeatureMajorMinorVersion", SetupSpace, 6, "M"},
      {0x0029, "ZY_GptSaveRestore", SetupSpace, 2, "S"},
      {0x002A, "DeviceGuardState", SetupSpace, 1, "SA"},
      {0x002C, "ZY_UsbTypeCCount", SetupSpace, 1, "MA"},
      {0x002D, "PwDisplay", SetupSpace, 2, "S"},
      {0x002E, "RestoreApplyDisplay", SetupSpace, 4, "MA"},
      {0x002F, "MudAndSysIdsDisplay", SetupSpace, 2, "M"},
      {0x0031, "BlockSidAuthSetup", SetupSpace, 2, "S"},
      {0x0032, "UefiCaAllowDisable", SetupSpace, 1, "SA"},
      {0x0037, "ZyBiosAuditLogOptions", SetupSpace, 1, "M"},
      {0x0038, "ZY_MbrGptRecoveryPolicy", SetupSpace, 1, "S"},
      {0x003C, "A3521D6A", SetupSpace, 1, "S"},
      {0x003D, "ZyEmmcDevicePresent", SetupSpace, 1, "A"},
      {0x003E, "AdminAtPowerOnAuthPolicy", SetupSpace, 1, "S"},
      {0x0041, "ZY_FwUpdate", SetupSpace, 1, "M"},
      {0x7000, "ZyNetUpdateBiosViaNetwork", SetupSpace, 1, "M"},
      {0x7001, "ZyNetBiosUpdateForceCheckOnNextReboot", SetupSpace, 1, "M"},
      {0x7002, "ZyNetBiosUpdateServerBaseSourceType", SetupSpace, 1, "M"},
      {0x7003, "ZyNetBiosUpdateServerBaseUserDefinedUrl", SetupSpace, 512, "M"},
      {0x7004, "ZyNetBiosUpdateFrequencyType", SetupSpace, 1, "M"},
      {0x7005, "ZyNetBiosUpdateAutomaticSetting", SetupSpace, 1, "M"},
      {0x7007, "ZyRemoteDiagnosticsSettings", SetupSpace, 2053, "A"},
      {0x7008, "ZyRemoteDiagnosticsLastExecutionData", SetupSpace, 274, "A"},
      {0x7100, "ZyNetworkTransferOptUseProxy", SetupSpace, 1, "M"},
      {0x7101, "ZyNetworkTransferOptDataTransferTimeout", SetupSpace, 2, "M"},
      {0x7102, "ZyNetworkTransferOptForceHttpNoCache", SetupSpace, 1, "M"},
      {0x7103, "ZyNetworkTransferOptDnsOptions", SetupSpace, 1, "M"},
      {0x7104, "ZyNetworkTransferOptIpConfigMethods", SetupSpace, 1, "M"},
      {0x7105, "ZyNetworkTransferOptProxyServer", SetupSpace, 512, "M"},
      {0x7106, "ZyNetworkTransferOptDns", NetworkSpace, 512, "M"},
      {0x7107, "ZyNetworkTransferOptStaticIp", SetupSpace, 512, "M"},
      {0x7108, "ZyNetworkTransferOptStaticMask", SetupSpace, 512, "M"},
      {0x7109, "ZyNetworkTransferOptStaticGateway", SetupSpace, 512, "M"},
      {0x8301, "UmaVideoMemory", SetupSpace, 13, "A"},
      {0x8303, "IgdPolicy2Setup", SetupSpace, 17, "A"},
      {0x8401, "ExpansionSlotConfig", SetupSpace, 7, "A"},
      {0x8402, "ExpansionSlotInfo", SetupSpace, 14, "A"},
      {0x8403, "S5MaxPowerSavings", SetupSpace, 1, "A"},
      {0x8404, "SerrDisableOptions", SetupSpace, 2, "A"},
      {0x8405, "UniqueSleepStateBlinkRatesOptions", SetupSpace, 1, "A"},
      {0x8406, "IncreaseIdleFanSpeed", SetupSpace, 2, "A"},
      {0x8407, "AfterPowerLoss", SetupSpace, 1, "A"},
      {0x8408, "SmartCoverInfo", SetupSpace, 4, "S"},
      {0x840B, "SataPowerManagement", SetupSpace, 1, "A"},
      {0x840C, "PwrOnFromKBPort", SetupSpace, 1, "A"},
      {0x840D, "MediaCardReaderConfig", SetupSpace, 2, "A"},
      {0x840E, "PowerButtonOverrideConfig", SetupSpace, 1, "A"},
      {0x8410, "MediaCardReaderImplemented", SetupSpace, 1, "A"},
      {0x8411, "LockLegacyResources", SetupSpace, 8, "A"},
      {0x8412, "InternalUSBPortConfig", SetupSpace, 1, "A"},
      {0x8413, "InternalUSBImplement", SetupSpace, 1, "A"},
      {0x8500, "CpuPwrMgmt", SetupSpace, 2, "A"},
      {0x8502, "PciePwrMgmt", SetupSpace, 1, "A"},
      {0x8505, "ExUsbPortConfig", SetupSpace, 86, "A"},
      {0x8506, "ExUsbPortImplementation", SetupSpace, 24, "A"},
      {0x8507, "SystemAudioDevice", SetupSpace, 8, "A"},
      {0x8508, "SystemAudioInfo", SetupSpace, 4, "A"},
      {0x8509, "ConfigChangePrompt", SetupSpace, 4, "A"},
      {0x850A, "PromptRaidOROM", SetupSpace, 1, "A"},
      {0x8513, "UCSIOption", SetupSpace, 2, "A"},
      {0x8514, "FusionDriverSetup", SetupSpace, 4, "A"},
      {0x8600, "IntelTechnologiesOptions", SetupSpace, 30, "SA"},
      {0x8601, "MeOptions", SetupSpace, 59, "A"},
      {0x8602, "DeepS3", SetupSpace, 1, "A"},
      {0x8603, "DeepS3Support", SetupSpace, 1, "A"},
      {0x8604, "SoftwareGuardTech", SetupSpace, 8, "S"},
      {0x8609, "IntelOptaneOptions", SetupSpace, 4, "A"},
      {0x860A, "IntelOptaneOptionsImplemented", SetupSpace, 1, "A"},
      {0x86F1, "ZyStorageEnable", SetupSpace, 6, "A"},
      {0x8F00, "PlatformPortOptions", SetupSpace, 5, "A"},
      {0x8F01, "PlatformMiscDeviceConfigurations", SetupSpace, 5, "A"},
      {0x8F02, "PlatformMiscBuiltInDeviceOptions", SetupSpace, 5, "A"},
      {0x8F03, "PlatformMiscBootOptions", SetupSpace, 5, "A"},
      {0xC400, "WirelessDevs", SetupSpace, 32, "A"},
      {0xC412, "ElectronicLabel", SetupSpace, 10, "A"},
};

// Compares in both directions: each row must be found in the formsets it lists, and each formset
// may declare only IDs that have a row.
TEST(SetupCatalogue, VarStoresOfEachFormset) {
  const struct {
    Formset Which;
    char Letter;
  } Sets[] = {{Formset::Main, 'M'}, {Formset::Security, 'S'}, {Formset::Advanced, 'A'}};
  for (const auto &S : Sets) {
    SCOPED_TRACE(std::string(1, S.Letter));
    const hii::FormSet &Set = Get(S.Which);
    std::set<EFI_VARSTORE_ID> Expected;
    for (const VarStoreRow &Row : VarStores) {
      // For the letter S, rows marked "S", "SA" or "MSA" are kept, while "A" and "M" are skipped.
      if (!std::strchr(Row.Formsets, S.Letter)) {
        continue;
      }
      Expected.insert(Row.Id);
      const hii::VarStore *Store = Set.FindVarStore(Row.Id);
      // Fatal because the following checks dereference Store.
      ASSERT_NE(nullptr, Store) << Row.Name;
      EXPECT_EQ(Row.Name, Store->Name);
      EXPECT_EQ(Row.Size, Store->Size) << Row.Name;
      // Whatever is neither SetupSpace nor FactorySpace falls through to the network GUID, so a
      // new Space value needs its own branch here.
      const EFI_GUID &Guid = Row.Guid == SetupSpace ? SetupVariable : Row.Guid == FactorySpace ? FactoryVariable : NetworkVariable;
      EXPECT_EQ(hii::FormatGuid(Guid), hii::FormatGuid(Store->Guid)) << Row.Name;
    }
    std::set<EFI_VARSTORE_ID> Declared;
    for (const hii::VarStore &Store : Set.VarStores) {
      Declared.insert(Store.Id);
    }
    // The row loop only notices varstores that are missing or differ. This comparison also catches
    // one that a formset declares without a row in the table.
    EXPECT_EQ(Expected, Declared);
  }
  EXPECT_TRUE(Get(Formset::UefiDrivers).VarStores.empty());
}

TEST(SetupCatalogue, EveryQuestionBindsInsideADeclaredVarStore) {
  for (Formset Which : {Formset::Main, Formset::Security, Formset::Advanced, Formset::UefiDrivers}) {
    const hii::FormSet &Set = Get(Which);
    // Created anew for each formset, so question IDs must be unique within a formset but may recur
    // in another.
    std::set<EFI_QUESTION_ID> Ids;
    for (const hii::Statement &S : Set.Statements) {
      // Statements with ID 0 are not treated as questions. Without this skip, the second of them
      // would be reported as a duplicate.
      if (S.QuestionId == 0) {
        continue;
      }
      // insert returns false in second when the ID is already in the set, which makes a repeated
      // question fail here.
      EXPECT_TRUE(Ids.insert(S.QuestionId).second) << "question " << S.QuestionId << " twice";
      // A question with varstore ID 0 has no storage to check against. The skip comes after the
      // uniqueness check, so its ID still counts.
      if (S.VarStoreId == 0) {
        continue;
      }
      const hii::VarStore *Store = Set.FindVarStore(S.VarStoreId);
      ASSERT_NE(nullptr, Store) << "question " << S.QuestionId;
      // Offset plus width is the first byte after the value, so it may equal the size. In a 6-byte
      // store, a 2-byte value at offset 4 ends at 6 and passes; at offset 5 it ends at 7 and
      // fails.
      EXPECT_LE(S.VarOffset + S.Width, Store->Size) << "question " << S.QuestionId;
    }
  }
}

} // namespace
