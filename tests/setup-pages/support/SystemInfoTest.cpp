#include "SystemInfoTest.h"

#include "entry/SetupPagePrivate.h"
#include "system-info/SystemInfoItems.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Protocol/SystemInfoReady.h>

#include <SystemInfoFixtureStrings.h>

#include <cstring>

namespace setuptest {

namespace sb = host::smbios;

EFI_STATUS EFIAPI SystemInfoTextsStandIn::SetItemText(UINT32 Item, const CHAR16 *Text) {
  auto &Self = host::Machine::Current().Get<SystemInfoTextsStandIn>();
  if (Text == nullptr) {
    ADD_FAILURE() << "SetItemText for item " << Item << " without a text";
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Copy(reinterpret_cast<const char16_t *>(Text));
  Self.Calls.push_back({Item, Copy});
  auto Failure = Self.Failures.find(Item);
  if (Failure != Self.Failures.end()) {
    return Failure->second;
  }
  Self.Texts[Item] = Copy;
  return EFI_SUCCESS;
}

SystemInfoTextsStandIn &InstallSystemInfoTexts(host::Machine &Machine) {
  auto &Self = Machine.Emplace<SystemInfoTextsStandIn>();
  Self.Protocol.SetItemText = SystemInfoTextsStandIn::SetItemText;
  Self.Handle = Machine.InstallProtocol(gSystemInfoStringProtocolGuid, &Self.Protocol);
  return Self;
}

std::vector<uint8_t> VariableText(std::u16string_view Text, size_t Size) {
  std::vector<uint8_t> Data(Size, 0);
  std::memcpy(Data.data(), Text.data(), std::min(Size, Text.size() * sizeof(char16_t)));
  return Data;
}

void SystemInfoTest::SetUp() {
  SetupPagesTest::SetUp();
  ASSERT_STATUS(EFI_SUCCESS, StartDriver());
  host::InstallSmbios(Machine()).SetTable({});
  InstallSystemInfoTexts(Machine());
}

EFI_STATUS SystemInfoTest::StartDriver() {
  return StartWith(SetupPages::SetupFormsetTable, SystemInfoFixtureStringPackages);
}

void SystemInfoTest::SetTable(const std::vector<host::SmbiosRecord> &Records, bool EndOfTable) {
  Smbios().SetTable(host::SmbiosTableOf(Records, EndOfTable));
}

void SystemInfoTest::SignalReady() {
  static UINT8 Marker = 0;
  Machine().InstallProtocol(gSystemInfoReadyProtocolGuid, &Marker);
}

void SystemInfoTest::Build(bool WithContext) {
  EFI_EVENT Event = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(0, 0, nullptr, nullptr, &Event));
  SetupPages::BuildSystemInformation(Event, WithContext ? Records() : nullptr);
}

std::optional<std::u16string> SystemInfoTest::Item(UINT32 Number) const {
  const auto &All = Items();
  auto It = All.find(Number);
  return It == All.end() ? std::nullopt : std::optional<std::u16string>(It->second);
}

const std::map<UINT32, std::u16string> &SystemInfoTest::Items() const {
  return const_cast<SystemInfoTest *>(this)->Texts().Texts;
}

std::u16string SystemInfoTest::SetupString(UINT32 Number, const char *Language) {
  EFI_HII_HANDLE List = nullptr;
  EFI_STRING_ID Id = 0;
  EXPECT_STATUS(EFI_SUCCESS, SetupPages::LookupItemString(Number, &List, &Id)) << "item " << Number;
  return host::testing::TakePoolText(HiiGetString(List, Id, Language));
}

std::vector<uint8_t> SystemInfoTest::SetupMemFlags() {
  std::optional<host::Variable> Flags = SetupVariable(u"SetupMemFlags");
  return Flags ? Flags->Data : std::vector<uint8_t>{};
}

std::vector<uint8_t> SystemInfoTest::ZyCpuFlags() {
  std::optional<host::Variable> Flags = SetupVariable(u"ZyCpuFlags");
  return Flags ? Flags->Data : std::vector<uint8_t>{};
}

// --- The desktop -------------------------------------------------------------------------

namespace {
constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr char16_t kFeatureByte[] = u"3X476J6S6b7B7H7M7R7W7mapaqasaBapawbhcAdUdpdqfPfqfugdguh9hWhkhpjQ.Ap";
} // namespace

std::vector<host::SmbiosRecord> DesktopRecords() {
  using host::SmbiosRecord;
  return {
      SmbiosRecord(sb::bios::Type, 0x0000, sb::bios::Length)
          .String(sb::bios::Vendor, "Ostrel")
          .String(sb::bios::Version, "V1.02")
          .String(sb::bios::ReleaseDate, "01/02/2023"),
      SmbiosRecord(sb::system::Type, 0x0001, sb::system::Length)
          .String(sb::system::Manufacturer, "Ostrel")
          .String(sb::system::ProductName, "Ostrel ProDesk 600 G9 Desktop")
          .String(sb::system::SerialNumber, "CZC2481BXK")
          .Bytes(sb::system::Uuid, {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x4A, 0x38, 0x10, 0x80, 0x31, 0xB2, 0xC0,
                                    0x4F, 0x36, 0x32, 0x31})
          .String(sb::system::SkuNumber, "6B2A1EA#ABA")
          .String(sb::system::Family, "Ostrel ProDesk"),
      SmbiosRecord(sb::board::Type, 0x0002, sb::board::Length)
          .String(sb::board::Manufacturer, "Ostrel")
          .String(sb::board::Product, "8B3D")
          .String(sb::board::SerialNumber, "PKBXV0CHZE1234"),
      SmbiosRecord(sb::enclosure::Type, 0x0003, sb::enclosure::Length)
          .String(sb::enclosure::AssetTag, "ASSET-0042"),
      SmbiosRecord(sb::cache::Type, 0x0700, sb::cache::Length)
          .Word(sb::cache::Configuration, sb::cache::Level1)
          .Word(sb::cache::InstalledSize, 48)
          .Byte(sb::cache::SystemCacheType, sb::cache::Data),
      SmbiosRecord(sb::cache::Type, 0x0703, sb::cache::Length)
          .Word(sb::cache::Configuration, sb::cache::Level1)
          .Word(sb::cache::InstalledSize, 32)
          .Byte(sb::cache::SystemCacheType, sb::cache::Instruction),
      SmbiosRecord(sb::cache::Type, 0x0701, sb::cache::Length)
          .Word(sb::cache::Configuration, sb::cache::Level2)
          .Word(sb::cache::InstalledSize, 1280)
          .Byte(sb::cache::SystemCacheType, sb::cache::Unified),
      SmbiosRecord(sb::cache::Type, 0x0702, sb::cache::Length)
          .Word(sb::cache::Configuration, sb::cache::Level3)
          .Word(sb::cache::InstalledSize, 0x8180) // 384 x 64 KB
          .Byte(sb::cache::SystemCacheType, sb::cache::Unified),
      SmbiosRecord(sb::processor::Type, 0x0400, sb::processor::Length)
          .String(sb::processor::SocketDesignation, "U3E1")
          .Dword(sb::processor::ProcessorId, 0x000B0671)
          .String(sb::processor::Version, "13th Gen Intel(R) Core(TM) i7-13700")
          .Word(sb::processor::CurrentSpeed, 2100)
          .Word(sb::processor::L1CacheHandle, 0x0700)
          .Word(sb::processor::L2CacheHandle, 0x0701)
          .Word(sb::processor::L3CacheHandle, 0x0702)
          .Byte(sb::processor::CoreCount, 16),
      SmbiosRecord(sb::array::Type, 0x1000, sb::array::Length).Word(sb::array::NumberOfDevices, 2),
      SmbiosRecord(sb::device::Type, 0x1100, sb::device::Length)
          .Word(sb::device::ArrayHandle, 0x1000)
          .Word(sb::device::Size, 8192)
          .String(sb::device::DeviceLocator, "DIMM1")
          .Word(sb::device::Speed, 4800)
          .String(sb::device::Manufacturer, "Kingston")
          .Word(sb::device::ConfiguredSpeed, 4400),
      SmbiosRecord(sb::device::Type, 0x1101, sb::device::Length)
          .Word(sb::device::ArrayHandle, 0x1000)
          .Word(sb::device::Size, 0)
          .String(sb::device::DeviceLocator, "DIMM2"),
      SmbiosRecord(sb::mapped::Type, 0x1300, sb::mapped::Length)
          .Dword(sb::mapped::StartingAddress, 0)
          .Dword(sb::mapped::EndingAddress, 0x7FFFFF),
      SmbiosRecord(sb::battery::Type, 0x1600, sb::battery::Length)
          .String(sb::battery::DeviceName, "Primary")
          .Word(sb::battery::SbdsSerialNumber, 123)
          .Word(sb::battery::SbdsManufactureDate, 0x4A21),
  };
}

void PutDesktopVariables(host::Machine &Machine) {
  Machine.Variables().Put(u"ZY_TAGS", gSetupVariableGuid, kNonVolatile, VariableText(u"IT-0042", 324));
  Machine.Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile,
                          VariableText(kFeatureByte, 500));
  Machine.Variables().Put(u"BuildId", gFactoryVariableGuid, kNonVolatile,
                          VariableText(u"23WWSQAT6AV#SABA#DABA", 112));
  Machine.Variables().Put(u"BornOnDate", gBornOnDateGuid, kNonVolatile,
                          {'2', '0', '2', '3', '0', '2', '1', '5'});
  Machine.Rtc().Set(2024, 3, 5, 10, 30);
  Machine.Platform().SetMsr(0x8B, 0x0000011200000000);
}

std::map<UINT32, std::u16string> DesktopItems() {
  return {
      {1, u"V1.02  01/02/2023"},
      {3, u"Ostrel ProDesk 600 G9 Desktop"},
      {4, u"CZC2481BXK"},
      {6, u"6B2A1EA#ABA"},
      {8, u"4C4C4544004A38108031B2C04F363231"},
      {9, u"PKBXV0CHZE1234"},
      {10, u"ASSET-0042"},
      {12, u"IT-0042"},
      {14, u"8192 MB"},
      {15, kFeatureByte},
      {20, u"23WWSQAT6AV#SABA#DABA"},
      {21, u"Ostrel ProDesk"},
      {22, u"8B3D"},
      {28, u"00123 2017/01/01"},
      {38, u"02/15/2023"},
      {39, u"03/05/2024"},
      {40, u"V1.02"},
      {41, u"01/02/2023"},
      {42, u"80 KB / 1280 KB / 24 MB"},
      {44, u"13th Gen Intel(R) Core(TM) i7-13700"},
      {46, u"2100 MHz"},
      {48, u"1"},
      {50, u"11200000000"},
      {52, u"4400 MHz"},
      {53, u"DIMM1"},
      {54, u"DIMM2"},
      {69, u"8 GB Kingston"},
      {70, u"Empty"},
      {119, u"16"},
  };
}

} // namespace setuptest
