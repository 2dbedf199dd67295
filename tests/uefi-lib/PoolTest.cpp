// Pool and page allocation, the pool routines, the RAII owners and CatSPrint,
// on the emulated machine (whose fixture fails any test that leaks).
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>

#include "MachineTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using PoolTest = MachineTest;

// Looks the address up in the machine's allocation records and does not read through it, so it can
// be asked about a buffer that has already been freed.
bool IsLive(host::Machine &Machine, const VOID *Buffer) {
  return Machine.Memory().Find(Buffer).has_value();
}

// Copies the bytes so that whole buffers can be compared in one check. The caller vouches that
// Size bytes are readable.
std::vector<UINT8> BytesAt(const VOID *Buffer, UINTN Size) {
  const UINT8 *Begin = static_cast<const UINT8 *>(Buffer);
  return std::vector<UINT8>(Begin, Begin + Size);
}

TEST_F(PoolTest, AllocationsAreBootServicesDataOfTheRequestedSize) {
  // Fresh pool is never zero on this machine: what must be zero is zeroed by us.
  Machine().Memory().SetFillByte(0xCC);
  const UINT8 Source[5] = {1, 2, 3, 4, 5};
  VOID *Plain = AllocatePool(24);
  VOID *Zeroed = AllocateZeroPool(40);
  VOID *Copy = AllocateCopyPool(sizeof Source, Source);
  VOID *Pages = AllocatePages(2);
  ASSERT_NE(Plain, nullptr);
  ASSERT_NE(Zeroed, nullptr);
  ASSERT_NE(Copy, nullptr);
  ASSERT_NE(Pages, nullptr);

  const std::pair<VOID *, UINTN> Pools[] = {{Plain, 24}, {Zeroed, 40}, {Copy, sizeof Source}};
  for (auto [Buffer, Size] : Pools) {
    auto Info = Machine().Memory().Find(Buffer);
    ASSERT_TRUE(Info.has_value());
    EXPECT_EQ(Info->Kind, host::AllocationKind::Pool);
    EXPECT_EQ(Info->Type, EfiBootServicesData);
    // The recorded size must be the requested one, so rounding up inside the library would show
    // here.
    EXPECT_EQ(Info->Size, Size);
  }
  // The 0xCC fill set at the start makes this meaningful: the zeros can only have come from
  // AllocateZeroPool itself.
  EXPECT_EQ(BytesAt(Zeroed, 40), std::vector<UINT8>(40, 0));
  EXPECT_EQ(BytesAt(Copy, sizeof Source), BytesAt(Source, sizeof Source));
  auto PageInfo = Machine().Memory().Find(Pages);
  ASSERT_TRUE(PageInfo.has_value());
  EXPECT_EQ(PageInfo->Kind, host::AllocationKind::Pages);
  EXPECT_EQ(PageInfo->Type, EfiBootServicesData);
  EXPECT_EQ(PageInfo->Pages, 2u);

  FreePool(Plain);
  FreePool(Zeroed);
  FreePool(Copy);
  FreePages(Pages, 2);
  // Freeing NULL must be harmless for both kinds of memory.
  FreePool(nullptr);
  FreePages(nullptr, 1);
  // Requests that make no sense, zero pages or a copy from a NULL source, are answered with NULL.
  EXPECT_EQ(AllocatePages(0), nullptr);
  EXPECT_EQ(AllocateCopyPool(4, nullptr), nullptr);
}

TEST_F(PoolTest, FailedAllocationsReturnNull) {
  Machine().Memory().FailAllAllocations();
  UINT8 Source[4] = {};
  EXPECT_EQ(AllocatePool(8), nullptr);
  EXPECT_EQ(AllocateZeroPool(8), nullptr);
  EXPECT_EQ(AllocateCopyPool(sizeof Source, Source), nullptr);
  EXPECT_EQ(AllocatePages(1), nullptr);
  // One injected failure per call shows that the four requests all reached the allocator, and that
  // none returned NULL for another reason or tried twice.
  EXPECT_EQ(Machine().Memory().InjectedFailures(), 4u);
}

TEST_F(PoolTest, ReallocateCopiesZeroFillsAndFreesTheOldBuffer) {
  UINT8 *Old = static_cast<UINT8 *>(AllocatePool(4));
  ASSERT_NE(Old, nullptr);
  std::memcpy(Old, "abcd", 4);

  // The arguments are old size, new size, old buffer. Growing from 4 to 8 copies 4 bytes and
  // zeroes the other 4; the old buffer is gone afterwards, so Old serves only as an address to
  // look up.
  UINT8 *Grown = static_cast<UINT8 *>(ReallocatePool(4, 8, Old));
  ASSERT_NE(Grown, nullptr);
  EXPECT_FALSE(IsLive(Machine(), Old));
  EXPECT_EQ(BytesAt(Grown, 8), (std::vector<UINT8>{'a', 'b', 'c', 'd', 0, 0, 0, 0}));

  // Shrinking copies the smaller of the two sizes, here 2 of 8 bytes, into a block of exactly 2
  // bytes.
  UINT8 *Shrunk = static_cast<UINT8 *>(ReallocatePool(8, 2, Grown));
  ASSERT_NE(Shrunk, nullptr);
  EXPECT_EQ(Machine().Memory().Find(Shrunk)->Size, 2u);
  EXPECT_EQ(BytesAt(Shrunk, 2), (std::vector<UINT8>{'a', 'b'}));

  // On failure the old buffer stays allocated and unchanged.
  Machine().Memory().FailNthAllocation(1);
  // The caller keeps ownership when this returns NULL. Assigning the result straight to the old
  // pointer would lose the buffer, which is why the test goes on using Shrunk.
  EXPECT_EQ(ReallocatePool(2, 64, Shrunk), nullptr);
  EXPECT_TRUE(IsLive(Machine(), Shrunk));
  EXPECT_EQ(BytesAt(Shrunk, 2), (std::vector<UINT8>{'a', 'b'}));
  FreePool(Shrunk);

  // No old buffer: a new zeroed one.
  UINT8 *Fresh = static_cast<UINT8 *>(ReallocatePool(0, 3, nullptr));
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(BytesAt(Fresh, 3), std::vector<UINT8>(3, 0));
  FreePool(Fresh);
}

TEST_F(PoolTest, FreePoolAndClear) {
  CHAR16 *Name = static_cast<CHAR16 *>(AllocatePool(8));
  ASSERT_NE(Name, nullptr);
  // FreePoolAndClear overwrites Name, so the address is saved to look it up afterwards.
  CHAR16 *Was = Name;
  FreePoolAndClear(&Name);
  EXPECT_EQ(Name, nullptr);
  EXPECT_FALSE(IsLive(Machine(), Was));
  // Already clear, or no slot at all: nothing happens (and no bad free).
  FreePoolAndClear(&Name);
  // A null slot is tried both as VOID ** and as CHAR16 **, since callers pass slots of either
  // type.
  FreePoolAndClear(static_cast<VOID **>(nullptr));
  FreePoolAndClear(static_cast<CHAR16 **>(nullptr));
  EXPECT_TRUE(Machine().Faults().empty());
}

TEST_F(PoolTest, AllocateZeroPoolIntoRefusesMisuse) {
  UINT32 Existing = 0;
  // Initial is what the slot holds before the call. The row with &Existing stands for a slot that
  // already owns something, which the function must not overwrite.
  struct {
    const char *What;
    bool NullSlot;
    VOID *Initial;
    UINTN Size;
    bool FailAllocation;
    EFI_STATUS Status;
  } const Rows[] = {
      {"no slot", true, nullptr, 8, false, EFI_INVALID_PARAMETER},
      {"slot already set", false, &Existing, 8, false, EFI_INVALID_PARAMETER},
      {"size 0", false, nullptr, 0, false, EFI_INVALID_PARAMETER},
      {"allocation fails", false, nullptr, 8, true, EFI_OUT_OF_RESOURCES},
      {"fills an empty slot", false, nullptr, 12, false, EFI_SUCCESS},
  };
  Machine().Memory().SetFillByte(0xCC);
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.What);
    if (Row.FailAllocation) {
      // Armed just for the row that expects EFI_OUT_OF_RESOURCES, right before its call, so that
      // the injected failure is used up there.
      Machine().Memory().FailNthAllocation(1);
    }
    VOID *Slot = Row.Initial;
    EXPECT_STATUS(Row.Status, AllocateZeroPoolInto(Row.NullSlot ? nullptr : &Slot, Row.Size));
    if (Row.Status == EFI_SUCCESS) {
      ASSERT_NE(Slot, nullptr);
      EXPECT_EQ(BytesAt(Slot, Row.Size), std::vector<UINT8>(Row.Size, 0));
      FreePool(Slot);
    } else {
      // Nothing is freed in this branch: the slot holds either NULL or the address of the local
      // Existing, which is not pool memory.
      EXPECT_EQ(Slot, Row.Initial) << "the slot is left as it was";
    }
  }
  // The typed form goes through the same checks.
  UINT64 *Typed = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, AllocateZeroPoolInto(&Typed, sizeof(UINT64)));
  ASSERT_NE(Typed, nullptr);
  // Typed is still filled by the call above. Accepting it again would overwrite the sole pointer
  // to that buffer and leak it.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, AllocateZeroPoolInto(&Typed, sizeof(UINT64)));
  FreePoolAndClear(&Typed);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, AllocateZeroPoolInto(static_cast<UINT64 **>(nullptr), 8));
}

TEST_F(PoolTest, PoolPtrOwnsItsBufferOnEveryPath) {
  VOID *First = AllocatePool(16);
  VOID *Second = AllocatePool(16);
  {
    PoolPtr<UINT8> Owner(First);
    EXPECT_EQ(Owner.Get(), First);
    EXPECT_TRUE(static_cast<bool>(Owner));
    Owner.Reset(Second); // frees First
    EXPECT_FALSE(IsLive(Machine(), First));
    PoolPtr<UINT8> Moved(std::move(Owner));
    // The moved-from owner must hold NULL, or both destructors would free Second.
    EXPECT_EQ(Owner.Get(), nullptr);
    EXPECT_EQ(Moved.Get(), Second);
  } // frees Second
  EXPECT_FALSE(IsLive(Machine(), Second));

  VOID *Kept = AllocatePool(16);
  {
    PoolPtr<UINT8> Owner(Kept);
    // Release hands the buffer back without freeing it, so Kept outlives the scope and the test
    // owns it again until the next block wraps it.
    EXPECT_EQ(Owner.Release(), Kept);
    EXPECT_FALSE(static_cast<bool>(Owner));
  }
  EXPECT_TRUE(IsLive(Machine(), Kept));

  {
    PoolPtr<UINT8> Target(AllocatePool(8));
    VOID *TargetBuffer = Target.Get();
    PoolPtr<UINT8> Source(Kept);
    Target = std::move(Source); // frees the target's old buffer
    EXPECT_FALSE(IsLive(Machine(), TargetBuffer));
    EXPECT_EQ(Target.Get(), Kept);
    // Out() frees the current buffer and hands out the slot.
    UINT8 **Slot = Target.Out();
    // The slot now belongs to the test, but what is stored through it belongs to Target and is
    // freed with it.
    EXPECT_FALSE(IsLive(Machine(), Kept));
    *Slot = static_cast<UINT8 *>(AllocatePool(4));
  }
  EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
}

TEST_F(PoolTest, SecretPoolPtrZeroesItsBytesBeforeTheyAreFreed) {
  const std::u16string Secret = u"hunter2-passphrase";
  // Counts the terminator: (18 + 1) * 2 = 38 bytes. The owners are given this byte size because a
  // wipe needs to know how far to go.
  const UINTN Size = (Secret.size() + 1) * sizeof(CHAR16);
  auto Fill = [&](VOID *Buffer) { std::memcpy(Buffer, Secret.c_str(), Size); };

  // Control: a plain owner frees the secret as it was, and the machine sees it.
  {
    PoolPtr<CHAR16> Plain(AllocatePool(Size), Size);
    Fill(Plain.Get());
  }
  ASSERT_TRUE(Machine().WasEverFreedContaining(Secret)) << "the check must be able to see a secret";
  // Without this the control's buffer would stay on record, making both the count of three and the
  // search for the secret below fail.
  Machine().Memory().ForgetFreedBuffers();

  {
    SecretPoolPtr<CHAR16> Password(AllocatePool(Size), Size);
    Fill(Password.Get());
  }
  {
    SecretPoolPtr<CHAR16> Password(AllocatePool(Size), Size);
    Fill(Password.Get());
    Password.Reset(); // explicit reset wipes too
  }
  {
    // Filled through Out(); the size is set afterwards.
    SecretPoolPtr<CHAR16> Password;
    *Password.Out() = static_cast<CHAR16 *>(AllocatePool(Size));
    // A buffer stored through Out() comes with no size, so it has to be supplied before the owner
    // goes away for the wipe to cover the text.
    Password.SetSize(Size);
    Fill(Password.Get());
  }
  // One freed buffer for each of the three blocks above, so the searches below really have
  // something to look at.
  EXPECT_EQ(Machine().Memory().FreedBuffers().size(), 3u);
  EXPECT_FALSE(Machine().WasEverFreedContaining(Secret));
  // Searching for the beginning alone also catches a wipe that clears just the tail of the buffer.
  EXPECT_FALSE(Machine().WasEverFreedContaining(std::u16string_view(u"hunter2")));
}

TEST_F(PoolTest, ScopedWipeZeroesOnScopeExit) {
  struct Record {
    CHAR16 Password[8];
    UINT32 Other;
  } Stack;
  // 14 bytes are six letters and the terminator. The eighth element stays unset, but the wipe
  // covers the whole 16-byte array, so the later check reads defined bytes.
  std::memcpy(Stack.Password, u"secret", 14);
  Stack.Other = 0x12345678;
  {
    ScopedWipe Wipe(Stack.Password, sizeof Stack.Password);
    EXPECT_EQ(Stack.Password[0], u's');
  }
  EXPECT_EQ(BytesAt(Stack.Password, sizeof Stack.Password), std::vector<UINT8>(sizeof Stack.Password, 0));
  EXPECT_EQ(Stack.Other, 0x12345678u) << "only the given region";
}

TEST_F(PoolTest, CatSPrintBuildsANewBufferAndKeepsTheOld) {
  CHAR16 *First = CatSPrint(nullptr, u"%d apples", 3);
  ASSERT_NE(First, nullptr);
  EXPECT_STR16_EQ(u"3 apples", First);
  // sizeof a literal includes its terminator: (8 + 1) * 2 = 18 bytes, so the string is allocated
  // to fit exactly.
  EXPECT_EQ(Machine().Memory().Find(First)->Size, sizeof(u"3 apples"));

  CHAR16 *Second = CatSPrint(First, u", %a and %s%c", "two", u"pear", u's');
  ASSERT_NE(Second, nullptr);
  EXPECT_STR16_EQ(u"3 apples, two and pears", Second);
  EXPECT_EQ(Machine().Memory().Find(Second)->Size, sizeof(u"3 apples, two and pears"));
  EXPECT_TRUE(IsLive(Machine(), First)) << "the caller still owns the old string";
  EXPECT_STR16_EQ(u"3 apples", First);

  CHAR16 *Empty = CatSPrint(nullptr, u"");
  ASSERT_NE(Empty, nullptr);
  EXPECT_STR16_EQ(u"", Empty);

  Machine().Memory().FailNthAllocation(1);
  // The injected failure is used up by this call; the next one returns NULL because of its missing
  // format. Neither may free Second, which the test still frees below.
  EXPECT_EQ(CatSPrint(Second, u"%d", 1), nullptr);
  EXPECT_EQ(CatSPrint(Second, nullptr), nullptr);

  FreePool(First);
  FreePool(Second);
  FreePool(Empty);
}

} // namespace
