// The fixture of the SetupPagesDxe host tests: a machine with the HII
// services, the driver's entry (with its own packages or with fixture
// formsets and strings), and what the tests read back.
#pragma once

#include <MachineTest.h>

#include <host/Hii.h>
#include <host/Smm.h>

#include "entry/SetupPagePrivate.h"

#include <Protocol/SetupQuestionRegistry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setuptest {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

using FormsetTable = SetupPages::SETUP_FORMSET_TABLE_ENTRY[SetupPages::SETUP_FORMSET_COUNT];

// The flag variables in the order the entry writes them.
extern const std::vector<std::u16string> kFlagVariableNames;

class SetupPagesTest : public MachineTest {
protected:
  void SetUp() override;
  // Keeps what our question registry holds for the boot (when one started).
  void TearDown() override;

  host::HiiServices &Hii() { return *mHii; }

  // The driver's entry point with its own packages. What the driver keeps
  // for its life (the records, the installed device paths) is marked
  // permanent, so that anything else it leaves allocated is a leak.
  EFI_STATUS Start();
  // The library's start-up and the module entry with these formsets and strings.
  EFI_STATUS StartWith(const FormsetTable &Formsets, const UINT8 *StringPackages);
  // Our question registry (stand-ins/question-registry), as the firmware's
  // dispatcher would start it.
  SETUP_QUESTION_REGISTRY_PROTOCOL &StartRegistry();

  // The driver's records (NULL before a start).
  SetupPages::SETUP_PAGE_PRIVATE *Records() const { return SetupPages::gModule.Private; }
  // A variable under SetupVariableGuid, if present.
  std::optional<host::Variable> SetupVariable(std::u16string_view Name);
  // The names of the SetVariable calls under SetupVariableGuid so far, in order.
  std::vector<std::u16string> SetupVariableWrites();

private:
  std::optional<host::HiiServices> mHii;
};

// Marks what SetupPagesDxe keeps for its life (the records, the device paths
// installed on its driver handles) permanent, so that anything else it
// leaves allocated is a leak.
void KeepSetupPagesMemory(host::Machine &Machine);

// An SMM handler for the password-jumper message: answers Support to the
// support query and State to the state query; every request byte seen is
// appended to Requests (when given).
void AnswerJumperQueries(host::SmmServices &Smm, uint8_t Support, uint8_t State,
                         std::vector<uint8_t> *Requests = nullptr);

} // namespace setuptest
