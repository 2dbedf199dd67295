// The interactive questions other drivers and the driver's own handlers
// answer: where each stands, what kind it is, its flags, its prompt and, for
// those with storage, the byte it edits. Question IDs are matched without
// regard to the formset, so these are what the handler registry relies on.
#include "SetupForms.h"

#include <gmock/gmock.h>

namespace {

using namespace setupforms;
using Kind = hii::StatementKind;

constexpr UINT8 Callback = EFI_IFR_FLAG_CALLBACK;
constexpr UINT8 CallbackReset = EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;

struct Row {
  Formset Where;
  EFI_QUESTION_ID Id;
  int Form; // -1: any form of the formset
  Kind What;
  UINT8 Flags;
  const char16_t *Prompt; // nullptr: not checked
  const char *Store;      // nullptr: no storage checked
  UINT16 Offset;
};

const Row Rows[] = {
    // Answered by this system's handlers.
    {Formset::Main, 0x1001, 0x0001, Kind::Action, Callback, u"System Diagnostics", nullptr, 0},
    {Formset::Main, 0x1007, 0x0001, Kind::Action, Callback, u"Save Changes and Exit", nullptr, 0},
    {Formset::Main, 0x1003, 0x000B, Kind::Ref, Callback, u"Yes", nullptr, 0},
    {Formset::Main, 0x1004, 0x0006, Kind::Action, Callback, u"Yes", nullptr, 0},
    {Formset::Main, 0x1005, 0x0005, Kind::Action, Callback, u"Yes", nullptr, 0},
    {Formset::Main, 0x1006, 0x0004, Kind::Action, Callback, u"Yes", nullptr, 0},
    {Formset::Main, 0x1002, 0x000A, Kind::Action, Callback,
     u"Update System and Supported Device Firmware Using Local Media", nullptr, 0},
    {Formset::Main, 0x1008, 0x0007, Kind::Action, Callback, u"Feature Byte", nullptr, 0},
    {Formset::Main, 0x1009, 0x0007, Kind::Action, Callback, u"Build ID", nullptr, 0},
    {Formset::Main, 0x100A, 0x0007, Kind::Action, Callback, u"Serial Number", nullptr, 0},
    {Formset::Main, 0x100B, 0x0007, Kind::Action, Callback, u"SKU Number", nullptr, 0},
    {Formset::Main, 0x100C, 0x0007, Kind::Action, Callback, u"Product Family", nullptr, 0},
    {Formset::Main, 0x100D, 0x0007, Kind::Action, Callback, u"System Board CT Number", nullptr, 0},
    {Formset::Main, 0x100E, 0x0007, Kind::Action, Callback, u"Product Name", nullptr, 0},
    {Formset::Main, 0x2000, 0x0008, Kind::Action, Callback, u"Asset Tracking Number", nullptr, 0},
    {Formset::Main, 0x2005, 0x0008, Kind::Action, Callback, u"Ownership Tag", nullptr, 0},
    {Formset::Security, 0x2027, 0x0001, Kind::Action, Callback, u"Create BIOS Administrator Password", nullptr, 0},
    {Formset::Security, 0x2015, 0x0001, Kind::Action, Callback, u"Change BIOS Administrator Password", nullptr, 0},
    {Formset::Security, 0x2028, 0x0001, Kind::Action, Callback, u"Create POST Power-On Password", nullptr, 0},
    {Formset::Security, 0x2014, 0x0001, Kind::Action, Callback, u"Change POST Power-On Password", nullptr, 0},
    {Formset::Security, 0x201C, 0x0001, Kind::Action, Callback, u"Restore Security Settings to Factory Defaults",
     nullptr, 0},
    {Formset::Security, 0x201D, 0x0007, Kind::Action, Callback, u"Yes", nullptr, 0},
    {Formset::Advanced, 0x3002, 0x0002, Kind::Checkbox, Callback, u"Fast Boot", "ZY_BootOptions", 2},
    {Formset::Advanced, 0x3001, 0x0008, Kind::OneOf, 0, u"Configure Option ROM Launch Policy", "ZY_DeviceOptions",
     3},
    {Formset::UefiDrivers, 0xF001, 0x0001, Kind::Ref, Callback, u"3rd Party Option ROM Management", nullptr, 0},
    {Formset::Advanced, 0x7008, 0x0001, Kind::Action, Callback, u"Execute Remote Quillet", nullptr, 0},
    {Formset::Advanced, 0x7007, 0x8014, Kind::Action, Callback, u"Custom Download Address", nullptr, 0},
    {Formset::Advanced, 0x7009, 0x8014, Kind::Action, Callback, u"Custom Upload Address", nullptr, 0},
    {Formset::Advanced, 0x700A, 0x8014, Kind::Action, Callback, u"Username", nullptr, 0},
    {Formset::Advanced, 0x700B, 0x8014, Kind::Action, Callback, u"Password", nullptr, 0},
    {Formset::Advanced, 0x700E, 0x8014, Kind::Action, Callback, u"Last Execution Result", nullptr, 0},
    // Answered by handlers of other drivers.
    {Formset::Main, 0x7006, -1, Kind::Action, Callback, u"Check the Network for BIOS Updates", nullptr, 0},
    {Formset::Main, 0x7002, -1, Kind::Action, Callback, nullptr, nullptr, 0},
    {Formset::Main, 0x3017, -1, Kind::Action, Callback, u"Minimum BIOS version", nullptr, 0},
    {Formset::Main, 0x7003, 0x8011, Kind::Action, Callback, u"Edit Custom URL", nullptr, 0},
    {Formset::Main, 0x7100, 0x8013, Kind::Action, Callback, u"Edit Proxy Server", nullptr, 0},
    {Formset::Main, 0x7005, 0x8013, Kind::Action, Callback, u"Test Network Connection", nullptr, 0},
    {Formset::Main, 0x7106, 0x8013, Kind::OneOf, Callback, u"IPv4 Configuration",
     "ZyNetworkTransferOptIpConfigMethods", 0},
    {Formset::Main, 0x7103, 0x8013, Kind::Action, Callback, u"IPv4 Address", nullptr, 0},
    {Formset::Main, 0x7104, 0x8013, Kind::Action, Callback, u"IPv4 Subnet Mask", nullptr, 0},
    {Formset::Main, 0x7105, 0x8013, Kind::Action, Callback, u"IPv4 Gateway", nullptr, 0},
    {Formset::Main, 0x7101, 0x8013, Kind::Action, Callback, u"DNS Addresses", nullptr, 0},
    {Formset::Main, 0x100F, 0x0009, Kind::Action, Callback, u"Backup current settings to USB device", nullptr, 0},
    {Formset::Main, 0x1010, 0x0009, Kind::Action, Callback, u"Restore current settings from USB device", nullptr, 0},
    {Formset::Main, 0x3108, 0x000D, Kind::Action, Callback, u"Export to USB Key", nullptr, 0},
    {Formset::Main, 0x0021, 0x000D, Kind::Checkbox, Callback, u"Clear BIOS Event Log on Next Boot",
     "ZyBiosAuditLogOptions", 0},
    {Formset::Security, 0x940B, -1, Kind::Ref, Callback, u"Smart Cover", nullptr, 0},
    {Formset::Security, 0x3012, -1, Kind::OneOf, CallbackReset, u"Intel Software Guard Extensions (SGX)",
     "SoftwareGuardTech", 1},
    {Formset::Security, 0x0010, 0x000F, Kind::Checkbox, Callback, u"Prompt for Admin authentication on F9 (Boot Menu)",
     "ZY_SecurityOptions", 12},
    {Formset::Security, 0x0011, 0x000F, Kind::Checkbox, Callback,
     u"Prompt for Admin authentication on F11 (System Recovery)", "ZY_SecurityOptions", 13},
    {Formset::Security, 0x0012, 0x000F, Kind::Checkbox, Callback,
     u"Prompt for Admin authentication on F12 (Network Boot)", "ZY_SecurityOptions", 14},
    {Formset::Security, 0x0013, 0x000F, Kind::Checkbox, Callback,
     u"Prompt for Admin authentication on Capsule Update", "ZY_SecurityOptions", 15},
    {Formset::Security, 0x0014, 0x000F, Kind::Checkbox, Callback,
     u"BIOS Administrator visible at Power-on Authentication", "AdminAtPowerOnAuthPolicy", 0},
    {Formset::Security, 0x2016, 0x0003, Kind::OneOf, Callback, u"TPM Device", "TpmOptions", 0},
    {Formset::Security, 0x2017, 0x0003, Kind::Checkbox, Callback, u"TPM State", "TpmOptions", 1},
    {Formset::Security, 0x2018, 0x0003, Kind::OneOf, Callback, u"Clear TPM", "TpmOptions", 2},
    {Formset::Security, 0x301B, -1, Kind::Ref, Callback, u"Continue", nullptr, 0},
    {Formset::Security, 0x302C, -1, Kind::Ref, Callback, u"Continue", nullptr, 0},
    {Formset::Security, 0x2026, -1, Kind::Checkbox, Callback, u"Automatic DriveLock", "ZY_DriveLock", 9},
    {Formset::Security, 0x2030, -1, Kind::Checkbox, Callback, u"Automatic DriveLock", "ZY_DriveLock", 9},
    {Formset::Security, 0x2022, -1, Kind::Action, Callback, u"Set DriveLock Master Password", nullptr, 0},
    {Formset::Security, 0x2020, -1, Kind::Action, Callback, u"Change DriveLock Master Password", nullptr, 0},
    {Formset::Security, 0x2021, -1, Kind::Action, Callback, u"Enable DriveLock", nullptr, 0},
    {Formset::Security, 0x3028, -1, Kind::Action, Callback, u"Enable DriveLock", nullptr, 0},
    {Formset::Security, 0x3029, -1, Kind::Action, Callback, u"Change DriveLock Administrator Password", nullptr, 0},
    {Formset::Security, 0x201E, -1, Kind::Action, Callback, u"Change DriveLock User Password", nullptr, 0},
    {Formset::Security, 0x302B, -1, Kind::Action, Callback, u"Change DriveLock User Password", nullptr, 0},
    {Formset::Security, 0x201F, -1, Kind::Action, Callback, u"Disable DriveLock", nullptr, 0},
    {Formset::Security, 0x302A, -1, Kind::Action, Callback, u"Disable DriveLock", nullptr, 0},
    {Formset::Advanced, 0x3003, 0x000D, Kind::OneOf, Callback, u"Select Language", "ZY_SetupLanguage", 0},
    {Formset::Advanced, 0x3004, 0x000D, Kind::OneOf, Callback, u"Select Keyboard Layout", "ZY_SetupLanguage", 1},
    {Formset::Advanced, 0x000E, -1, Kind::OneOf, Callback, u"Startup Delay (sec.)", "ZY_BootOptions", 3},
    {Formset::Advanced, 0x0016, -1, Kind::Checkbox, Callback, u"Audio Alerts During Boot", "ZY_AudioAlert", 0},
    {Formset::Advanced, 0x3010, -1, Kind::Checkbox, Callback, u"Configure Storage Controller for RAID",
     "SetupMemFlags", 3},
    {Formset::Advanced, 0x9615, -1, Kind::OneOf, Callback, u"Configure Storage Controller for Intel Optane",
     nullptr, 0},
    {Formset::Advanced, 0xA0A0, -1, Kind::OneOf, Callback, u"Virtualization Technology for Directed I/O (VTd)",
     nullptr, 0},
    {Formset::Advanced, 0x9617, -1, Kind::OneOf, Callback, u"DMA Protection", nullptr, 0},
    {Formset::Advanced, 0x9400, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 0},
    {Formset::Advanced, 0x9401, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 1},
    {Formset::Advanced, 0x9402, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 2},
    {Formset::Advanced, 0x9403, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 3},
    {Formset::Advanced, 0x9404, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 4},
    {Formset::Advanced, 0x9407, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 5},
    {Formset::Advanced, 0x940A, 0x0005, Kind::Checkbox, Callback, nullptr, "ExpansionSlotConfig", 6},
    {Formset::Advanced, 0x007C, -1, Kind::OneOf, Callback, u"Power Button Override", nullptr, 0},
    {Formset::Advanced, 0x3005, -1, Kind::Checkbox, Callback, u"Dust Filter", nullptr, 0},
    {Formset::Advanced, 0x9518, -1, Kind::Checkbox, Callback, u"Microphone", nullptr, 0},
    {Formset::Advanced, 0x9405, -1, Kind::Checkbox, Callback, u"S5 Maximum Power Savings", nullptr, 0},
    {Formset::Advanced, 0x9600, -1, Kind::Checkbox, Callback, u"Deep sleep", nullptr, 0},
    {Formset::Advanced, 0x9406, -1, Kind::Checkbox, Callback, u"Power On from Keyboard Ports", nullptr, 0},
    {Formset::Advanced, 0x9616, -1, Kind::Checkbox, CallbackReset, u"Intel Active Management Technology (AMT)",
     nullptr, 0},
    {Formset::Advanced, 0x031B, -1, Kind::Checkbox, Callback, u"Unconfigure AMT on next boot", nullptr, 0},
    {Formset::Advanced, 0x031C, -1, Kind::OneOf, Callback, u"SOL Terminal Emulation Mode", nullptr, 0},
    {Formset::Advanced, 0x0322, -1, Kind::OneOf, Callback, u"CIRA Timeout (min.)", nullptr, 0},
    {Formset::Advanced, 0x9500, 0x9501, Kind::Action, Callback, u"Electronic Label", nullptr, 0},
};

TEST(SetupInteractiveQuestions, StandWhereHandlersExpectThem) {
  for (const Row &R : Rows) {
    SCOPED_TRACE(testing::Message() << "question 0x" << std::hex << R.Id);
    const hii::FormSet &Set = Get(R.Where);
    const hii::Statement *S = Set.FindQuestion(R.Id);
    ASSERT_NE(nullptr, S);
    if (R.Form >= 0) {
      ASSERT_LT(S->FormIndex, Set.Forms.size());
      EXPECT_EQ(R.Form, Set.Forms[S->FormIndex].Id);
    }
    EXPECT_EQ(R.What, S->Kind);
    EXPECT_EQ(R.Flags, S->QuestionFlags & (EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED));
    if (R.Prompt) {
      EXPECT_EQ(Utf8(R.Prompt), Utf8(EnglishText(S->Prompt)));
    }
    if (R.Store) {
      const hii::VarStore *Store = Set.FindVarStore(S->VarStoreId);
      ASSERT_NE(nullptr, Store);
      EXPECT_EQ(R.Store, Store->Name);
      EXPECT_EQ(R.Offset, S->VarOffset);
    }
  }
}

TEST(SetupInteractiveQuestions, SharedSecureBootQuestionsAreTheSameInBothFormsets) {
  const struct {
    EFI_QUESTION_ID Id;
    const char16_t *Prompt;
    UINT16 Byte;
  } Shared[] = {{0x202B, u"Secure Boot", 10},
                {0x3019, u"Import Custom Secure Boot keys", 4},
                {0x201A, u"Clear Secure Boot keys", 3},
                {0x201B, u"Reset Secure Boot keys to factory defaults", 5}};
  for (const auto &Q : Shared) {
    for (auto [Where, Form] : {std::pair{Formset::Security, 0x0010}, std::pair{Formset::Advanced, 0x000B}}) {
      SCOPED_TRACE(testing::Message() << "question 0x" << std::hex << Q.Id << " in form 0x" << Form);
      const hii::FormSet &Set = Get(Where);
      const hii::Statement *S = Set.FindQuestion(Q.Id);
      ASSERT_NE(nullptr, S);
      EXPECT_EQ(Form, Set.Forms[S->FormIndex].Id);
      EXPECT_EQ(Kind::Checkbox, S->Kind);
      EXPECT_EQ(Callback, S->QuestionFlags & (EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED));
      EXPECT_EQ(Utf8(Q.Prompt), Utf8(EnglishText(S->Prompt)));
      EXPECT_EQ("SecurityMemFlags", Set.FindVarStore(S->VarStoreId)->Name);
      EXPECT_EQ(Q.Byte, S->VarOffset);
    }
  }
}

TEST(SetupInteractiveQuestions, OnlyTheListedQuestionsCarryTheResetFlag) {
  for (Formset Which : {Formset::Main, Formset::Security, Formset::Advanced, Formset::UefiDrivers}) {
    for (const hii::Statement &S : Get(Which).Statements) {
      if (S.QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) {
        EXPECT_THAT(S.QuestionId, testing::AnyOf(0x3012, 0x9616));
      }
    }
  }
}

} // namespace
