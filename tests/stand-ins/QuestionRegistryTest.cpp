// QuestionRegistryDxe: one handler per Lookup in registration order with
// EFI_VOLUME_FULL while more follow, the position kept per question ID and
// reset after the last handler, EFI_NOT_FOUND for an ID with none, the
// refusals of Register, Unregister in the second slot, and the table's growth
// and bound.
#include <MachineTest.h>

#include "QuestionRegistryDxe.h"

#include <Protocol/SetupQuestionRegistry.h>

#include <utility>
#include <vector>

namespace {

// Each value of N makes a separate function, so one body yields four pointers that compare
// unequal. The tests tell handlers apart by pointer alone.
template <int N> EFI_STATUS EFIAPI Handler(SETUP_QUESTION_CONTEXT *Context) {
  return EFI_SUCCESS;
}
const SETUP_QUESTION_HANDLER H1 = Handler<1>;
const SETUP_QUESTION_HANDLER H2 = Handler<2>;
const SETUP_QUESTION_HANDLER H3 = Handler<3>;
const SETUP_QUESTION_HANDLER H4 = Handler<4>;

// One Lookup's answer: the status, and the handler when it gave one.
using Answer = std::pair<EFI_STATUS, SETUP_QUESTION_HANDLER>;
// EFI_VOLUME_FULL is an error code in UEFI, yet here it comes with a valid handler. Code that
// walks a pass must compare with it directly, since EFI_ERROR would throw the handler away.
constexpr EFI_STATUS kFull = EFI_VOLUME_FULL;

class QuestionRegistryTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The entry point installs the protocol, so it has to run before LocateProtocol below can find
    // it.
    ASSERT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
    VOID *Interface = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface));
    Registry = static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  }
  void TearDown() override {
    // The registry keeps its table for the boot; anything else is a leak.
    if (QuestionRegistryStorage() != nullptr) {
      // Marked before the base TearDown runs, so the block is already excused by then. The storage
      // is null when a test leaves no registration behind, hence the check.
      Machine().Memory().MarkPermanent(QuestionRegistryStorage());
    }
    MachineTest::TearDown();
  }

  // Takes one turn of the ID's pass, so each call moves the position on. For any status other than
  // success or kFull the handler is replaced by nullptr, which lets expectations be written as
  // {EFI_NOT_FOUND, nullptr} whatever Lookup left in Found.
  Answer Next(UINTN QuestionId) {
    SETUP_QUESTION_HANDLER Found = nullptr;
    const EFI_STATUS Status = Registry->Lookup(QuestionId, &Found);
    return {Status, Status == EFI_SUCCESS || Status == kFull ? Found : nullptr};
  }
  // Lookups until one does not say that more follow (at most 20).
  std::vector<Answer> Pass(UINTN QuestionId) {
    std::vector<Answer> Answers;
    // The body runs before the test, so an ID without handlers still yields one answer. The last
    // element is the status that ended the pass, and the cap keeps an endless run of kFull from
    // hanging the test.
    do {
      Answers.push_back(Next(QuestionId));
    } while (Answers.back().first == kFull && Answers.size() < 20);
    return Answers;
  }
  void RegisterAll(UINTN QuestionId, std::initializer_list<SETUP_QUESTION_HANDLER> Handlers) {
    for (SETUP_QUESTION_HANDLER H : Handlers) {
      ASSERT_STATUS(EFI_SUCCESS, Registry->Register(QuestionId, H));
    }
  }

  SETUP_QUESTION_REGISTRY_PROTOCOL *Registry = nullptr;
};

using Answers = std::vector<Answer>;

TEST_F(QuestionRegistryTest, SecondEntryInTheSameBootIsRefusedAndKeepsTheFirstTable) {
  RegisterAll(0x7008, {H1});
  // The refused entry must neither install a second interface nor empty the table. The handle
  // count below checks the first, the pass at the end the second.
  EXPECT_STATUS(EFI_ALREADY_STARTED, QuestionRegistryDxeEntry(Machine().NewImageHandle("Second"), ST));

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateHandleBuffer(ByProtocol, &gSetupQuestionRegistryProtocolGuid, nullptr,
                                                    &Count, &Handles));
  // LocateHandleBuffer allocates the array for its caller. Freeing it here leaves the registry's
  // table as the one block to excuse in TearDown.
  BS->FreePool(Handles);
  EXPECT_EQ(1u, Count);
  EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(0x7008));
}

TEST_F(QuestionRegistryTest, IdWithoutHandlersIsNotFoundAndHandlerIsNotWritten) {
  RegisterAll(0x7008, {H1});
  // 0x7009 is a neighbour, 0 is an ID Register refuses, and 0x17008 has the low 16 bits 0x7008: a
  // Lookup that cut the ID to 16 bits would wrongly find H1.
  for (UINTN Id : {UINTN(0x7009), UINTN(0), UINTN(0x17008)}) {
    SCOPED_TRACE(Id);
    // H4 is not registered in this test, so any write to Found on the failing path would show.
    SETUP_QUESTION_HANDLER Found = H4;
    EXPECT_STATUS(EFI_NOT_FOUND, Registry->Lookup(Id, &Found));
    EXPECT_EQ(H4, Found);
  }
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Registry->Lookup(0x7008, nullptr));
  // The refused call took no turn of the pass.
  EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(0x7008));
}

TEST_F(QuestionRegistryTest, HandlersOfOneIdComeInRegistrationOrderAndEveryPassStartsAgain) {
  struct Case {
    std::vector<SETUP_QUESTION_HANDLER> Registered;
    Answers Expected;
  };
  // The orders differ from H1 to H4 so that sorting by anything but registration would show. With
  // n handlers the first n - 1 answers are kFull: the last case gives three of them, then
  // EFI_SUCCESS with H4.
  const Case Cases[] = {
      {{H1}, {{EFI_SUCCESS, H1}}},
      {{H2, H1}, {{kFull, H2}, {EFI_SUCCESS, H1}}},
      {{H3, H1, H2, H4}, {{kFull, H3}, {kFull, H1}, {kFull, H2}, {EFI_SUCCESS, H4}}},
  };
  UINTN Id = 0x100;
  for (const Case &C : Cases) {
    // The cases use 0x101, 0x102 and 0x103. Earlier registrations stay in the table, and a fresh
    // ID keeps them out of this case's order.
    Id++;
    SCOPED_TRACE(C.Registered.size());
    for (SETUP_QUESTION_HANDLER H : C.Registered) {
      ASSERT_STATUS(EFI_SUCCESS, Registry->Register(Id, H));
    }
    EXPECT_EQ(C.Expected, Pass(Id));
    EXPECT_EQ(C.Expected, Pass(Id)) << "the second pass";
  }
}

TEST_F(QuestionRegistryTest, PositionIsKeptPerQuestionId) {
  RegisterAll(0x7008, {H1, H2});
  RegisterAll(0x1001, {H3});
  RegisterAll(0x7007, {H4, H3});
  RegisterAll(0x7008, {H3}); // registered later, still in 0x7008's order

  // The three passes are interleaved. 0x7008 gives H1, then H2 although two other IDs were looked
  // up in between, then H3 with EFI_SUCCESS, and the last call starts again at H1.
  EXPECT_EQ(Answer(kFull, H1), Next(0x7008));
  EXPECT_EQ(Answer(kFull, H4), Next(0x7007));
  EXPECT_EQ(Answer(EFI_SUCCESS, H3), Next(0x1001));
  EXPECT_EQ(Answer(kFull, H2), Next(0x7008));
  EXPECT_EQ(Answer(EFI_SUCCESS, H3), Next(0x7007));
  EXPECT_EQ(Answer(EFI_SUCCESS, H3), Next(0x7008));
  EXPECT_EQ(Answer(kFull, H1), Next(0x7008));
}

TEST_F(QuestionRegistryTest, RegisterRefusesWhatNoLookupCouldUse) {
  RegisterAll(0x7008, {H1});
  struct Case {
    const char *What;
    UINTN QuestionId;
    SETUP_QUESTION_HANDLER Handler;
    EFI_STATUS Expected;
  };
  // INT16(0x8001) is negative, so widening sets all the bits above the low 16. Cut back to 16 bits
  // it would be the valid ID 0x8001, which is why that ID is looked up afterwards. 0x10000 is the
  // first value above the highest ID, 0xFFFF.
  const Case Cases[] = {
      {"no handler", 0x7009, nullptr, EFI_INVALID_PARAMETER},
      {"question ID 0", 0, H2, EFI_INVALID_PARAMETER},
      {"wider than 16 bits", 0x10000, H2, EFI_INVALID_PARAMETER},
      {"sign-extended", UINTN(INT64(INT16(0x8001))), H2, EFI_INVALID_PARAMETER},
      {"the same handler again", 0x7008, H1, EFI_ALREADY_STARTED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_STATUS(C.Expected, Registry->Register(C.QuestionId, C.Handler));
  }
  // A duplicate that had been stored would turn this single EFI_SUCCESS into kFull followed by a
  // second H1.
  EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(0x7008));
  EXPECT_STATUS(EFI_NOT_FOUND, Next(0x7009).first);
  EXPECT_STATUS(EFI_NOT_FOUND, Next(0x8001).first);

  // The same handler under other IDs, the highest ID included, is fine.
  EXPECT_STATUS(EFI_SUCCESS, Registry->Register(0x7009, H1));
  EXPECT_STATUS(EFI_SUCCESS, Registry->Register(0xFFFF, H1));
  EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(0xFFFF));
}

TEST_F(QuestionRegistryTest, UnregisterRemovesOneRegistrationAndKeepsTheOrderOfTheRest) {
  RegisterAll(0x7008, {H1, H2, H3});
  RegisterAll(0x7009, {H2});

  EXPECT_STATUS(EFI_INVALID_PARAMETER, Registry->Unregister(0x7008, nullptr));
  // A removal needs both ID and handler to match: H4 is under no ID, and H2 is registered but not
  // under 0x700A. The repeated removal of H2 fails because the first one took effect.
  EXPECT_STATUS(EFI_NOT_FOUND, Registry->Unregister(0x7008, H4));
  EXPECT_STATUS(EFI_NOT_FOUND, Registry->Unregister(0x700A, H2));
  EXPECT_STATUS(EFI_SUCCESS, Registry->Unregister(0x7008, H2));
  EXPECT_STATUS(EFI_NOT_FOUND, Registry->Unregister(0x7008, H2));

  EXPECT_EQ(Answers({{kFull, H1}, {EFI_SUCCESS, H3}}), Pass(0x7008));
  EXPECT_EQ(Answers({{EFI_SUCCESS, H2}}), Pass(0x7009)) << "the same handler under another ID stays";
}

TEST_F(QuestionRegistryTest, PassChangedWhileUnderWay) {
  // Handlers registered or removed between two Lookups of one pass: the pass
  // never hands a handler out twice and never skips one still registered.
  struct Case {
    const char *What;
    std::vector<SETUP_QUESTION_HANDLER> Before;
    // A plain function pointer, so the lambdas below cannot capture and get the registry as their
    // argument.
    void (*Change)(SETUP_QUESTION_REGISTRY_PROTOCOL *Registry);
    // What the pass still gives after its first Lookup has handed out Before[0] and Change has
    // run.
    Answers RestOfPass;
    Answers NextPass;
  };
  // Removing H1 after it was given moves H2 to the front, so the position must move back with it
  // or H2 would be skipped. Removing H2 instead breaks the promise of the earlier kFull: the pass
  // ends in EFI_NOT_FOUND, and the next one starts at H1 again.
  const Case Cases[] = {
      {"a handler registered is due in this pass",
       {H1, H2},
       [](SETUP_QUESTION_REGISTRY_PROTOCOL *R) { R->Register(0x7008, H3); },
       {{kFull, H2}, {EFI_SUCCESS, H3}},
       {{kFull, H1}, {kFull, H2}, {EFI_SUCCESS, H3}}},
      {"the handler already given removed",
       {H1, H2},
       [](SETUP_QUESTION_REGISTRY_PROTOCOL *R) { R->Unregister(0x7008, H1); },
       {{EFI_SUCCESS, H2}},
       {{EFI_SUCCESS, H2}}},
      {"the handler still due removed",
       {H1, H2},
       [](SETUP_QUESTION_REGISTRY_PROTOCOL *R) { R->Unregister(0x7008, H2); },
       {{EFI_NOT_FOUND, nullptr}},
       {{EFI_SUCCESS, H1}}},
      {"every handler removed",
       {H1, H2},
       [](SETUP_QUESTION_REGISTRY_PROTOCOL *R) {
         R->Unregister(0x7008, H1);
         R->Unregister(0x7008, H2);
       },
       {{EFI_NOT_FOUND, nullptr}},
       {{EFI_NOT_FOUND, nullptr}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    for (SETUP_QUESTION_HANDLER H : {H1, H2, H3}) {
      // Clears what the previous case left under the ID. The status is ignored because some of the
      // three are not registered at this point.
      Registry->Unregister(0x7008, H);
    }
    for (SETUP_QUESTION_HANDLER H : C.Before) {
      ASSERT_STATUS(EFI_SUCCESS, Registry->Register(0x7008, H));
    }
    // Opens the pass, so that the change falls between two Lookups.
    ASSERT_EQ(Answer(kFull, C.Before[0]), Next(0x7008));
    C.Change(Registry);
    EXPECT_EQ(C.RestOfPass, Pass(0x7008));
    EXPECT_EQ(C.NextPass, Pass(0x7008));
  }
}

TEST_F(QuestionRegistryTest, TableGrowsInPoolUpToItsBound) {
  const uint64_t Before = Machine().Memory().RequestCount();
  for (UINTN Id = 1; Id <= QUESTION_REGISTRY_MAX_ENTRIES; Id++) {
    ASSERT_STATUS(EFI_SUCCESS, Registry->Register(Id, H1)) << Id;
  }
  // The ID itself is valid, so the refusal comes from the number of entries.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Registry->Register(QUESTION_REGISTRY_MAX_ENTRIES + 1, H1));
  EXPECT_STATUS(EFI_NOT_FOUND, Next(QUESTION_REGISTRY_MAX_ENTRIES + 1).first);
  // 17 is the first entry beyond the initial 16 and 2048 the last before the final doubling, so
  // these show that entries survive being moved to a larger block.
  for (UINTN Id : {UINTN(1), UINTN(17), UINTN(2048), QUESTION_REGISTRY_MAX_ENTRIES}) {
    EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(Id)) << Id;
  }
  // Doubling from 16: nine allocations for 4096 entries, and one block live.
  EXPECT_EQ(9u, Machine().Memory().RequestCount() - Before);
  ASSERT_NE(nullptr, QuestionRegistryStorage());
  std::optional<host::Allocation> Block = Machine().Memory().Find(QuestionRegistryStorage());
  ASSERT_TRUE(Block.has_value());
  // One live block means each outgrown table was freed once its entries had been moved.
  EXPECT_EQ(1u, Machine().Memory().LiveAllocations().size());
}

TEST_F(QuestionRegistryTest, FailedGrowthRefusesOneRegistrationAndKeepsTheTable) {
  for (UINTN Id = 1; Id <= 16; Id++) {
    ASSERT_STATUS(EFI_SUCCESS, Registry->Register(Id, H1));
  }
  // Sixteen entries fill the first block, so the next registration has to allocate, and that
  // allocation is made to fail.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Registry->Register(17, H1));
  EXPECT_STATUS(EFI_NOT_FOUND, Next(17).first);
  for (UINTN Id = 1; Id <= 16; Id++) {
    EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(Id)) << Id;
  }
  // The failure applied to one allocation, so the same registration now goes through and the table
  // grows.
  EXPECT_STATUS(EFI_SUCCESS, Registry->Register(17, H1));
  EXPECT_EQ(Answers({{EFI_SUCCESS, H1}}), Pass(17));
}

TEST_F(QuestionRegistryTest, LastRegistrationRemovedFreesTheTable) {
  RegisterAll(0x7008, {H1, H2});
  ASSERT_NE(nullptr, QuestionRegistryStorage());
  EXPECT_STATUS(EFI_SUCCESS, Registry->Unregister(0x7008, H2));
  EXPECT_STATUS(EFI_SUCCESS, Registry->Unregister(0x7008, H1));
  // The block is released with the last entry, not kept for reuse, so the next Register has to
  // allocate again.
  EXPECT_EQ(nullptr, QuestionRegistryStorage());
  EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
  EXPECT_STATUS(EFI_NOT_FOUND, Next(0x7008).first);
  // And it starts again.
  RegisterAll(0x7008, {H2});
  EXPECT_EQ(Answers({{EFI_SUCCESS, H2}}), Pass(0x7008));
}

TEST_F(QuestionRegistryTest, EveryBootStartsWithAnEmptyTable) {
  RegisterAll(0x7008, {H1});
  Reboot();
  ASSERT_STATUS(EFI_SUCCESS, QuestionRegistryDxeEntry(Machine().NewImageHandle("QuestionRegistryDxe"), ST));
  VOID *Interface = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr, &Interface));
  // The pointer from SetUp belongs to the boot that ended, so the protocol is located again before
  // the helpers use it.
  Registry = static_cast<SETUP_QUESTION_REGISTRY_PROTOCOL *>(Interface);
  EXPECT_STATUS(EFI_NOT_FOUND, Next(0x7008).first);
  RegisterAll(0x7008, {H2});
  EXPECT_EQ(Answers({{EFI_SUCCESS, H2}}), Pass(0x7008));
}

} // namespace
