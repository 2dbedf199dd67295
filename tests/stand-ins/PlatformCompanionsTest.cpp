// The platform companions of the setup drivers on the emulated machine: the
// System Information string service storing each text in every language of
// the setup strings, the SMM communication protocol answering only buffers
// inside its regions, and the browser-presence marker.
#include <MachineTest.h>
#include <StringPackages.h>
#include <host/Hii.h>

#include "SetupBrowserPresence.h"
#include "SmmCommunicationDxe.h"
#include "SystemInfoReadyDxe.h"
#include "SystemInfoStringsDxe.h"

#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SmmCommunication.h>
#include <Protocol/SystemInfoItem.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::PackageArray;
using testsupport::StringPackage;
using host::testing::TakePoolText;

constexpr EFI_GUID kListGuid = {0x3E0A5C1D, 0x8F42, 0x4B6E, {0x9A, 0x11, 0x52, 0x7C, 0x0D, 0xE3, 0x44, 0x18}};

// SetupPagesDxe's item lookup as the service sees it: item 1 is string 2 of
// the test's package list; every other item has no string.
EFI_HII_HANDLE gItemList = nullptr;
EFI_STATUS EFIAPI LookupItem(UINT32 Item, EFI_HII_HANDLE *List, EFI_STRING_ID *StringId) {
  if (Item != 1) {
    return EFI_NOT_FOUND;
  }
  *List = gItemList;
  *StringId = 2;
  return EFI_SUCCESS;
}
SYSTEM_INFO_ITEM_PROTOCOL gItems = {LookupItem};

class SystemInfoStringsTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    Hii.emplace(host::InstallHii(Machine()));
    const std::vector<uint8_t> Strings = PackageArray(
        {StringPackage("en-US", {{1, u"English"}, {2, u""}}), StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u""}})});
    gItemList = HiiAddPackages(&kListGuid, nullptr, Strings.data(), nullptr);
    ASSERT_NE(nullptr, gItemList);
    ASSERT_STATUS(EFI_SUCCESS, SystemInfoStringsDxeEntry(Machine().NewImageHandle("SystemInfoStringsDxe"), ST));
    VOID *Found = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSystemInfoStringProtocolGuid, nullptr, &Found));
    Service = static_cast<SYSTEM_INFO_STRING_PROTOCOL *>(Found);
  }
  void InstallItems() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_STATUS(EFI_SUCCESS,
                  BS->InstallProtocolInterface(&Handle, &gSystemInfoItemProtocolGuid, EFI_NATIVE_INTERFACE, &gItems));
  }
  std::u16string Text(const char *Language) { return TakePoolText(HiiGetString(gItemList, 2, Language)); }

  std::optional<host::HiiServices> Hii;
  SYSTEM_INFO_STRING_PROTOCOL *Service = nullptr;
};

TEST_F(SystemInfoStringsTest, StoresTheTextInEveryLanguageUnderTheItemsString) {
  InstallItems();
  std::u16string Value = u"Desktop 4000";
  EXPECT_STATUS(EFI_SUCCESS, Service->SetItemText(1, Value.c_str()));
  Value.assign(Value.size(), u'x'); // the service kept its own copy
  EXPECT_EQ(u"Desktop 4000", Text("en-US"));
  EXPECT_EQ(u"Desktop 4000", Text("fr-FR"));
  EXPECT_EQ(u"English", TakePoolText(HiiGetString(gItemList, 1, "en-US")));

  EXPECT_STATUS(EFI_SUCCESS, Service->SetItemText(1, u""));
  EXPECT_EQ(u"", Text("fr-FR"));
}

TEST_F(SystemInfoStringsTest, RefusesWhatItCannotStore) {
  EXPECT_STATUS(EFI_NOT_FOUND, Service->SetItemText(1, u"before SetupPagesDxe"));
  InstallItems();
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Service->SetItemText(1, nullptr));
  EXPECT_STATUS(EFI_NOT_FOUND, Service->SetItemText(7, u"no string for this item"));
  EXPECT_EQ(u"", Text("en-US"));
  // One service per platform.
  EXPECT_STATUS(EFI_ALREADY_STARTED, SystemInfoStringsDxeEntry(Machine().NewImageHandle("Second"), ST));
}

TEST_F(SystemInfoStringsTest, ReadinessIsSignalledOnce) {
  VOID *Found = nullptr;
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&gSystemInfoReadyProtocolGuid, nullptr, &Found));
  EXPECT_STATUS(EFI_SUCCESS, SystemInfoReadyDxeEntry(Machine().NewImageHandle("SystemInfoReadyDxe"), ST));
  EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSystemInfoReadyProtocolGuid, nullptr, &Found));
  EXPECT_NE(nullptr, Found);
  EXPECT_STATUS(EFI_ALREADY_STARTED, SystemInfoReadyDxeEntry(Machine().NewImageHandle("Again"), ST));
}

// --- SMM communication ------------------------------------------------------------------

class SmmCommunicationTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, SmmCommunicationDxeEntry(Machine().NewImageHandle("SmmCommunicationDxe"), ST));
    VOID *Found = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr, &Found));
    Smm = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL *>(Found);
    ASSERT_STATUS(EFI_SUCCESS, EfiGetSystemConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, &Found));
    Table = static_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Found);
  }
  void TearDown() override {
    // The table and its regions are the platform's for the whole boot.
    AllowLeaks();
    MachineTest::TearDown();
  }
  const EFI_MEMORY_DESCRIPTOR &Region(UINTN Index) {
    return reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Table + 1)[Index];
  }
  // A message at the start of region Index (or in Elsewhere).
  EFI_SMM_COMMUNICATE_HEADER *Message(UINT8 *At, const EFI_GUID &Guid, const void *Data, UINTN Length) {
    auto *Header = reinterpret_cast<EFI_SMM_COMMUNICATE_HEADER *>(At);
    Header->HeaderGuid = Guid;
    Header->MessageLength = Length;
    std::memcpy(Header->Data, Data, Length);
    return Header;
  }
  UINT8 *RegionBytes(UINTN Index) { return reinterpret_cast<UINT8 *>(UINTN(Region(Index).PhysicalStart)); }

  EFI_SMM_COMMUNICATION_PROTOCOL *Smm = nullptr;
  EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *Table = nullptr;
};

TEST_F(SmmCommunicationTest, PublishesItsRegionsAndAnswersTheJumperQueries) {
  ASSERT_EQ(SMM_COMMUNICATION_REGION_ENTRIES, Table->NumberOfEntries);
  EXPECT_EQ(sizeof(EFI_MEMORY_DESCRIPTOR), Table->DescriptorSize);
  for (UINTN Index = 0; Index < SMM_COMMUNICATION_REGION_ENTRIES; Index++) {
    EXPECT_EQ(1u, Region(Index).NumberOfPages);
    EXPECT_EQ(SMM_COMMUNICATION_REGION_ATTRIBUTE, Region(Index).Attribute);
    EXPECT_EQ(SMM_COMMUNICATION_REGION_FILL, RegionBytes(Index)[EFI_PAGE_SIZE - 1]);
  }
  struct {
    UINT8 Query;
    UINT8 Answer;
  } Cases[] = {{PASSWORD_JUMPER_SUPPORT_QUERY, SMM_COMMUNICATION_JUMPER_SUPPORT},
               {PASSWORD_JUMPER_STATE_QUERY, SMM_COMMUNICATION_JUMPER_STATE}};
  for (const auto &Case : Cases) {
    const UINT8 Request[PASSWORD_JUMPER_MESSAGE_LENGTH] = {Case.Query, 0xEE};
    auto *Header = Message(RegionBytes(1), gPasswordJumperCommGuid, Request, sizeof Request);
    UINTN Size = SMM_COMMUNICATE_HEADER_SIZE + sizeof Request;
    EXPECT_STATUS(EFI_SUCCESS, Smm->Communicate(Smm, Header, &Size));
    EXPECT_EQ(Case.Answer, Header->Data[1]) << "query " << int(Case.Query);
  }
  EXPECT_STATUS(EFI_ALREADY_STARTED, SmmCommunicationDxeEntry(Machine().NewImageHandle("Second"), ST));
}

TEST_F(SmmCommunicationTest, WritesFactoryDataOnlyFromInsideTheRegions) {
  const char16_t Text[] = u"FEATURE-1";
  std::memcpy(RegionBytes(2) + 512, Text, sizeof Text);
  FACTORY_DATA_REQUEST Request = {};
  Request.Function = FACTORY_DATA_WRITE_BUILD_ID;
  Request.StringAddress = UINTN(RegionBytes(2) + 512);
  Request.Status = EFI_INVALID_PARAMETER;
  auto *Header = Message(RegionBytes(2), gFactoryDataCommGuid, &Request, sizeof Request);
  EXPECT_STATUS(EFI_SUCCESS, Smm->Communicate(Smm, Header, nullptr));
  FACTORY_DATA_REQUEST Answer;
  std::memcpy(&Answer, Header->Data, sizeof Answer);
  EXPECT_STATUS(EFI_SUCCESS, Answer.Status);
  char16_t Stored[32] = {};
  UINTN Size = sizeof Stored;
  UINT32 Attributes = 0;
  ASSERT_STATUS(EFI_SUCCESS, RT->GetVariable(const_cast<CHAR16 *>(u"BuildId"),
                                             const_cast<EFI_GUID *>(&gFactoryVariableGuid), &Attributes, &Size,
                                             Stored));
  EXPECT_EQ(sizeof Text, Size);
  EXPECT_EQ(std::u16string(u"FEATURE-1"), std::u16string(Stored));
  EXPECT_EQ(UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS),
            Attributes);

  // A string outside the regions is refused; a buffer outside them is not taken at all.
  std::vector<uint8_t> Outside(256);
  Request.StringAddress = UINTN(Text);
  Header = Message(RegionBytes(2), gFactoryDataCommGuid, &Request, sizeof Request);
  EXPECT_STATUS(EFI_SUCCESS, Smm->Communicate(Smm, Header, nullptr));
  std::memcpy(&Answer, Header->Data, sizeof Answer);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Answer.Status);
  Header = Message(Outside.data(), gFactoryDataCommGuid, &Request, sizeof Request);
  EXPECT_STATUS(EFI_ACCESS_DENIED, Smm->Communicate(Smm, Header, nullptr));
  // A message nobody handles.
  Header = Message(RegionBytes(1), kListGuid, &Request, sizeof Request);
  EXPECT_STATUS(EFI_NOT_FOUND, Smm->Communicate(Smm, Header, nullptr));
}

// --- Browser presence --------------------------------------------------------------------

class BrowserPresenceTest : public MachineTest {};

TEST_F(BrowserPresenceTest, PresentOnlyBetweenBeginAndEnd) {
  VOID *Found = nullptr;
  EFI_HANDLE Handle = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, SetupBrowserPresenceBegin(&Handle));
  EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupBrowserPresenceProtocolGuid, nullptr, &Found));
  EFI_HANDLE Second = nullptr;
  EXPECT_STATUS(EFI_ALREADY_STARTED, SetupBrowserPresenceBegin(&Second));
  EXPECT_EQ(nullptr, Second);
  EXPECT_STATUS(EFI_SUCCESS, SetupBrowserPresenceEnd(Handle));
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&gSetupBrowserPresenceProtocolGuid, nullptr, &Found));
  EXPECT_STATUS(EFI_SUCCESS, SetupBrowserPresenceEnd(nullptr));
}

} // namespace
