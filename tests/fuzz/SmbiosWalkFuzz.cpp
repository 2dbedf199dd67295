// libFuzzer target: SetupPagesDxe's System Information builder over an
// SMBIOS structure table. Each input is the table, as the machine's SMBIOS
// services publish it (a host buffer of exactly its size, the records
// handed out in place, the SMBIOS 3.0 entry point naming it), and the
// builder runs on it as the platform's readiness would start it. Besides
// the sanitizers (which report any byte read past the table), every input
// must leave:
//   - no pool allocated and no fault of the machine;
//   - only item numbers the builder fills, each text terminated, the texts
//     of SMBIOS strings found in the table, none longer than its line;
//   - no variable written but ZyCpuFlags (6 bytes, processor bytes 0 or 1),
//     SetupMemFlags (5 bytes, one line to five of Feature Byte) and
//     BiosInstallDate.
//
// The machine is made once, with the library started for the driver and a
// small Main package list holding the strings the splits write; the
// variables are put back before every input.
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SystemInfoString.h>

#include <host/Hii.h>
#include <host/Machine.h>
#include <host/Smbios.h>

#include <MainIfr.h>
#include <SmbiosWalkFuzzStrings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The items the builder hands to the string service.
const std::set<UINT32> &FilledItems() {
  static const std::set<UINT32> Items = [] {
    std::set<UINT32> All = {1, 3, 4, 6, 8, 9, 10, 12, 14, 15, 20, 21, 22, 28, 29, 38, 39, 40, 41, 119, 120};
    for (UINT32 Item = 42; Item <= 84; Item++) {
      All.insert(Item);
    }
    return All;
  }();
  return Items;
}
// Those whose text is an SMBIOS string as it is: the BIOS version and date,
// product, serial and SKU numbers, board, asset tag, family, processor
// version, slot labels.
bool IsSmbiosString(UINT32 Item) {
  static const std::set<UINT32> Strings = {3, 4, 6, 9, 10, 21, 22, 40, 41, 44, 45};
  return Strings.count(Item) != 0 || (Item >= 53 && Item <= 68);
}
// The longest text of any item that is not an SMBIOS string (item 1's line,
// the Feature Byte and Build ID of the variables below are shorter).
constexpr size_t kLongestMadeText = 99;

std::vector<uint8_t> Text(std::u16string_view Value, size_t Size) {
  std::vector<uint8_t> Data(Size, 0);
  std::memcpy(Data.data(), Value.data(), std::min(Size, Value.size() * 2));
  return Data;
}

[[noreturn]] void Fail(const std::string &What) {
  std::fprintf(stderr, "smbios-walk fuzz: %s\n", What.c_str());
  for (const std::string &Fault : host::Machine::Current().Faults()) {
    std::fprintf(stderr, "  machine fault: %s\n", Fault.c_str());
  }
  std::abort();
}

void Expect(bool Holds, const std::string &What) {
  if (!Holds) {
    Fail(What);
  }
}

struct World {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
  host::SmbiosServices *Smbios = nullptr;
  SYSTEM_INFO_STRING_PROTOCOL Strings{};
  const std::vector<uint8_t> *Table = nullptr; // the input being walked
};
World *gWorld = nullptr;
UINT8 gContext = 0; // the builder only asks whether it has one

void ExpectInTable(UINT32 Item, std::u16string_view Given) {
  std::vector<uint8_t> Narrow;
  for (char16_t Char : Given) {
    Expect(Char != 0 && Char < 0x100, "an SMBIOS string with a character no byte makes");
    Narrow.push_back(uint8_t(Char));
  }
  const std::vector<uint8_t> &Table = *gWorld->Table;
  const bool Found =
      Narrow.empty() || std::search(Table.begin(), Table.end(), Narrow.begin(), Narrow.end()) != Table.end();
  Expect(Found, "item " + std::to_string(Item) + ": a string the table does not hold");
}

EFI_STATUS EFIAPI SetItemText(UINT32 Item, const CHAR16 *Value) {
  Expect(Value != nullptr, "a NULL text");
  Expect(FilledItems().count(Item) != 0, "a text for item " + std::to_string(Item));
  const std::u16string Given(reinterpret_cast<const char16_t *>(Value));
  const std::u16string_view Unit = u" GB ";
  const size_t Maker = Given.find(Unit);
  if (IsSmbiosString(Item)) {
    ExpectInTable(Item, Given);
  } else if (Item >= 69 && Item <= 84 && Maker != std::u16string::npos) {
    // A memory slot's size and maker.
    Expect(Maker <= 7, "item " + std::to_string(Item) + ": a size of more digits than a size has");
    ExpectInTable(Item, std::u16string_view(Given).substr(Maker + Unit.size()));
  } else {
    Expect(Given.size() <= kLongestMadeText,
           "item " + std::to_string(Item) + ": a text longer than its line");
  }
  return EFI_SUCCESS;
}

void PutVariables(host::Machine &M) {
  M.Variables().Put(u"SetupMemFlags", gSetupVariableGuid, kVolatile, std::vector<uint8_t>(5, 0));
  M.Variables().Erase(u"ZyCpuFlags", gSetupVariableGuid);
  M.Variables().ClearLogs();
}

void Start() {
  gWorld = new World;
  host::Machine &M = *gWorld->Machine;
  host::InstallHii(M);
  if (EFI_ERROR(SetupPages::StartLibrary(M.NewImageHandle(), M.SystemTable()))) {
    Fail("the library did not start");
  }
  // The Main formset's package list, with the strings the splits write.
  if (HiiAddPackages(&MainFormsetGuid, nullptr, SmbiosWalkFuzzStringPackages, MainIfrPackages, nullptr) ==
      nullptr) {
    Fail("the Main package list was not added");
  }
  gWorld->Smbios = &host::InstallSmbios(M);
  gWorld->Strings.SetItemText = SetItemText;
  M.InstallProtocol(gSystemInfoStringProtocolGuid, &gWorld->Strings);

  std::vector<uint8_t> Support(39, 0);
  Support[7] = 1; // the microcode revision through CPUID leaf 1
  M.Variables().Put(u"PlatformSupport", gSetupVariableGuid, kVolatile, Support);
  M.Variables().Put(u"ZY_TAGS", gSetupVariableGuid, kNonVolatile, Text(u"ASSET-TRACKING-NUMBER-0042", 324));
  M.Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile,
                    Text(u"3X476J6S6b7B7H7M7R7W7mapaqasaBapawbhcAdUdpdqfPfqfugdguh9hWhkhpjQ.Ap", 500));
  M.Variables().Put(u"BuildId", gFactoryVariableGuid, kNonVolatile, Text(u"23WWSQAT6AV#SABA#DABA", 112));
  M.Variables().Put(u"BornOnDate", gBornOnDateGuid, kNonVolatile, {'2', '0', '2', '3', '0', '2', '1', '5'});
  M.Platform().SetMicrocodeRevision(0xF4);
  M.Memory().MarkAllLivePermanent();
  PutVariables(M);
}

void AfterInput() {
  host::Machine &M = *gWorld->Machine;
  M.Memory().CheckGuards();
  Expect(M.Faults().empty(), "the machine recorded a fault");
  Expect(M.Memory().LiveAllocations().empty(), "pool left allocated");
  static const std::set<std::u16string> Written = {u"ZyCpuFlags", u"SetupMemFlags", u"BiosInstallDate"};
  for (const host::VariableAccess &Access : M.Variables().WriteLog()) {
    Expect(Written.count(Access.Name) != 0, "a variable the builder does not own was written");
  }
  std::optional<host::Variable> Cpu = M.Variables().Find(u"ZyCpuFlags", gSetupVariableGuid);
  Expect(Cpu && Cpu->Data.size() == 6 && Cpu->Data[0] <= 1 && Cpu->Data[1] <= 1 &&
             Cpu->Attributes == kVolatile,
         "ZyCpuFlags");
  std::optional<host::Variable> Mem = M.Variables().Find(u"SetupMemFlags", gSetupVariableGuid);
  Expect(Mem && Mem->Data.size() == 5 && Mem->Data[0] <= 1 && Mem->Data[1] >= 1 && Mem->Data[1] <= 5 &&
             Mem->Data[4] <= 1,
         "SetupMemFlags");
  PutVariables(M);
  M.Memory().ForgetFreedBuffers();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    Start();
  }
  const std::vector<uint8_t> Table(Data, Data + Size);
  gWorld->Table = &Table;
  gWorld->Smbios->SetTable(Table);
  EFI_EVENT Event = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(0, 0, nullptr, nullptr, &Event))) {
    Fail("no event");
  }
  SetupPages::BuildSystemInformation(Event, &gContext);
  gWorld->Table = nullptr;
  AfterInput();
  return 0;
}
