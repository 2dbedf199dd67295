// libFuzzer target: SetupPagesDxe's configuration access on the emulated
// machine. Each input, one byte per character, is handed as it is to
// ParseConfigHeader, ExtractConfig and RouteConfig. Besides the sanitizers,
// every input must leave: the string it was parsed from unchanged, no pool
// allocated, no fault of the machine, FactoryConfigFlags and a variable no
// formset declares as they were, and no variable created or deleted.
//
// The machine is made and the driver started once; the variables are put
// back before every input.
#include "FuzzChecks.h"

#include "entry/SetupPagePrivate.h"
#include "entry/SetupPagesDxe.h"

#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <host/Hii.h>
#include <host/Machine.h>
#include <host/Smm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct SeededVariable {
  std::u16string Name;
  const EFI_GUID *Guid;
  std::vector<uint8_t> Data;
};

std::vector<uint8_t> Text(std::u16string_view Value, size_t Size) {
  std::vector<uint8_t> Data(Size, 0);
  std::memcpy(Data.data(), Value.data(), std::min(Size, Value.size() * 2));
  return Data;
}

// The seed corpus names these.
const std::vector<SeededVariable> &Seeded() {
  static const std::vector<SeededVariable> Variables = {
      {u"ZY_BootOptions", &gSetupVariableGuid, {1, 0, 1, 0, 1, 0}},
      {u"ZY_DeviceOptions", &gSetupVariableGuid, {0, 1, 2, 3, 4}},
      {u"FactoryConfig", &gFactoryVariableGuid, Text(u"FEATURE BYTE", 500)},
      {u"BuildId", &gFactoryVariableGuid, Text(u"BUILD", 112)},
      {u"FactoryConfigFlags", &gFactoryVariableGuid, std::vector<uint8_t>(26, 0x5A)},
      {u"TpmOptions", &gSetupVariableGuid, {1, 1, 0, 0}},
      {u"ZyCpr", &gSetupVariableGuid, {7, 7, 7}},
      {u"ZY_Secret", &gSetupVariableGuid, {'s', 'e', 'c', 'r', 'e', 't'}},
  };
  return Variables;
}

// What must never change.
const SeededVariable &Guarded(size_t Index) {
  static const size_t Indexes[] = {4, 7}; // FactoryConfigFlags, ZY_Secret
  return Seeded()[Indexes[Index]];
}

struct World {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  size_t VariableCount = 0;
};
World *gWorld = nullptr;

void Start() {
  gWorld = new World;
  host::Machine &M = *gWorld->Machine;
  host::InstallHii(M);
  host::SmmServices &Smm = host::InstallSmm(M);
  Smm.PublishRegions({{1}, {1}, {1}});
  Smm.RegisterHandler(gFactoryDataCommGuid, [](std::vector<uint8_t> &Message) {
    const EFI_STATUS Answer = EFI_SUCCESS;
    std::memcpy(Message.data() + offsetof(FACTORY_DATA_REQUEST, Status), &Answer, sizeof Answer);
  });
  if (EFI_ERROR(SetupPagesDxeEntry(M.NewImageHandle(), M.SystemTable()))) {
    fuzz::Fail("the driver did not start");
  }
  gWorld->Access = &SetupPages::gModule.Private[SetupPages::SetupFormsetAdvanced].ConfigAccess;
  M.Memory().MarkAllLivePermanent();
  for (const SeededVariable &V : Seeded()) {
    M.Variables().Put(V.Name, *V.Guid, kNonVolatile, V.Data);
  }
  gWorld->VariableCount = M.Variables().All().size();
  SetupPages::PendingSecurityOptionsCode = 1;
}

// Leaves the machine as Start did, apart from its logs.
void AfterInput() {
  host::Machine &M = *gWorld->Machine;
  fuzz::ExpectMachineClean(M);
  for (size_t Index = 0; Index < 2; Index++) {
    const SeededVariable &V = Guarded(Index);
    std::optional<host::Variable> Now = M.Variables().Find(V.Name, *V.Guid);
    fuzz::Expect(Now && Now->Data == V.Data && Now->Attributes == kNonVolatile, "a guarded variable changed");
  }
  fuzz::Expect(M.Variables().All().size() == gWorld->VariableCount, "a variable was created or deleted");
  for (const SeededVariable &V : Seeded()) {
    M.Variables().Put(V.Name, *V.Guid, kNonVolatile, V.Data);
  }
  M.Variables().ClearLogs();
  SetupPages::PendingSecurityOptionsCode = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    Start();
  }
  // One character per byte; a zero byte ends the string early.
  std::u16string Input(Data, Data + Size);
  const std::u16string Copy = Input;

  EFI_GUID Guid;
  CHAR16 *Name = nullptr;
  SetupPages::ParseConfigHeader(Input.c_str(), &Guid, &Name);
  fuzz::Expect(Input == Copy, "ParseConfigHeader changed its input");
  FreePool(Name);

  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  const EFI_STATUS Extracted = gWorld->Access->ExtractConfig(gWorld->Access, Input.c_str(), &Progress, &Results);
  fuzz::Expect(EFI_ERROR(Extracted) == (Results == nullptr), "results without success, or success without results");
  fuzz::ExpectInside(Progress, Input);
  FreePool(Results);

  Progress = nullptr;
  gWorld->Access->RouteConfig(gWorld->Access, Input.c_str(), &Progress);
  fuzz::Expect(Input == Copy, "the configuration changed");
  fuzz::ExpectInside(Progress, Input);
  AfterInput();
  return 0;
}
