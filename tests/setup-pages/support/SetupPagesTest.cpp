#include "SetupPagesTest.h"

#include "entry/SetupPagesDxe.h"
#include "QuestionRegistryDxe.h"

#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>

namespace setuptest {

const std::vector<std::u16string> kFlagVariableNames = {
    u"PlatformSupport",     u"SetupMiscMemFlags",   u"SetupMemFlags", u"SecurityMemFlags",
    u"MudAndSysIdsDisplay", u"RestoreApplyDisplay", u"PwDisplay",     u"SecurePlatformManagementDisplay",
};

void SetupPagesTest::SetUp() {
  MachineTest::SetUp();
  mHii.emplace(host::InstallHii(Machine()));
}

void SetupPagesTest::TearDown() {
  if (QuestionRegistryStorage() != nullptr) {
    Machine().Memory().MarkPermanent(QuestionRegistryStorage());
  }
  MachineTest::TearDown();
}

SETUP_QUESTION_REGISTRY_PROTOCOL &SetupPagesTest::StartRegistry() {
  EXPECT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
  VOID *Interface = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface));
  return *static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
}

EFI_STATUS SetupPagesTest::Start() {
  EFI_STATUS Status = SetupPagesDxeEntry(ImageHandle, ST);
  KeepSetupPagesMemory(Machine());
  return Status;
}

EFI_STATUS SetupPagesTest::StartWith(const FormsetTable &Formsets, const UINT8 *StringPackages) {
  EFI_STATUS Status = SetupPages::StartLibrary(ImageHandle, ST);
  if (!EFI_ERROR(Status)) {
    Status = SetupPages::ModuleEntry(Formsets, StringPackages);
  }
  KeepSetupPagesMemory(Machine());
  return Status;
}

void KeepSetupPagesMemory(host::Machine &Machine) {
  SetupPages::SETUP_PAGE_PRIVATE *Private = SetupPages::gModule.Private;
  if (Private == nullptr) {
    return;
  }
  Machine.Memory().MarkPermanent(Private);
  for (size_t Index = 0; Index < SetupPages::SETUP_FORMSET_COUNT; Index++) {
    if (Private[Index].DriverHandle != nullptr) {
      Machine.Memory().MarkPermanent(
          Machine.Protocols().Interface(Private[Index].DriverHandle, gEfiDevicePathProtocolGuid));
    }
  }
}

std::optional<host::Variable> SetupPagesTest::SetupVariable(std::u16string_view Name) {
  return Machine().Variables().Find(Name, gSetupVariableGuid);
}

std::vector<std::u16string> SetupPagesTest::SetupVariableWrites() {
  std::vector<std::u16string> Names;
  for (const host::VariableAccess &Access : Machine().Variables().WriteLog()) {
    if (Access.Guid == gSetupVariableGuid) {
      Names.push_back(Access.Name);
    }
  }
  return Names;
}

void AnswerJumperQueries(host::SmmServices &Smm, uint8_t Support, uint8_t State,
                         std::vector<uint8_t> *Requests) {
  // The captures are copies, but Requests is a pointer: the vector behind it must outlive the
  // handler.
  Smm.RegisterHandler(gPasswordJumperCommGuid, [=](std::vector<uint8_t> &Data) {
    if (Requests != nullptr) {
      Requests->push_back(Data[0]);
    }
    // Any code other than the support query gets State.
    Data[1] = Data[0] == PASSWORD_JUMPER_SUPPORT_QUERY ? Support : State;
  });
}

} // namespace setuptest
