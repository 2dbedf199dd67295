// Pool and pages: failure injection, the freed-content record, bad frees.
#include "MachineTest.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits inside its own #if because a preprocessor without __has_feature could not
// parse it in a combined condition.
#define TEST_WITH_ASAN 1
#endif
#endif

namespace {

class MemoryTest : public MachineTest {
protected:
  // Uses EXPECT_STATUS because the fatal assertions of GoogleTest work only in functions that
  // return void. The caller must free the buffer.
  VOID *Allocate(UINTN Size) {
    VOID *Buffer = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, BS->AllocatePool(EfiBootServicesData, Size, &Buffer));
    return Buffer;
  }
};

// Three allocations that must all succeed; on any failure everything goes back.
EFI_STATUS BuildThree(VOID **Out) {
  VOID *Parts[3] = {};
  for (UINTN Index = 0; Index < 3; Index++) {
    EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, 16 * (Index + 1), &Parts[Index]);
    if (EFI_ERROR(Status)) {
      // Frees just the parts before Index, since the request at Index gave nothing. If the third
      // fails, Index is 2 and parts 0 and 1 go back.
      for (UINTN Done = 0; Done < Index; Done++) {
        gBS->FreePool(Parts[Done]);
      }
      return Status;
    }
  }
  // The first two are temporary, so success leaves one live buffer, of 48 bytes, which the caller
  // owns. Out is written on this path alone.
  gBS->FreePool(Parts[0]);
  gBS->FreePool(Parts[1]);
  *Out = Parts[2];
  return EFI_SUCCESS;
}

TEST_F(MemoryTest, EveryAllocationOfAFunctionCanBeMadeToFail) {
  // The pattern driver tests use: count the requests of one run, then fail
  // each of them in turn and check that nothing is left behind.
  uint64_t Before = Machine().Memory().RequestCount();
  VOID *Result = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BuildThree(&Result));
  BS->FreePool(Result);
  uint64_t Requests = Machine().Memory().RequestCount() - Before;
  // Three requests and three frees have happened by now, so frees do not count as requests.
  ASSERT_EQ(3u, Requests);
  for (uint64_t N = 1; N <= Requests; N++) {
    // N counts from this call, not from the start of the machine: with N = 2 the 16-byte request
    // succeeds, the 32-byte one fails, and BuildThree must return the first.
    Machine().Memory().FailNthAllocation(N);
    Result = nullptr;
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, BuildThree(&Result)) << "request " << N;
    EXPECT_EQ(nullptr, Result);
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty()) << "request " << N;
  }
  EXPECT_EQ(3u, Machine().Memory().InjectedFailures());
}

TEST_F(MemoryTest, FailureInjectionBySizeAndForAll) {
  Machine().Memory().FailAllocationsOfSize(32);
  // Points at itself so that it starts out non-null; the NULL seen afterwards must have been
  // written by the failed call.
  VOID *Buffer = &Buffer;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, BS->AllocatePool(EfiBootServicesData, 32, &Buffer));
  EXPECT_EQ(nullptr, Buffer) << "a failed allocation leaves NULL";
  // The size must match exactly: 31 bytes still succeed while 32 fail, and so does a whole page.
  VOID *Other = Allocate(31);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  EXPECT_STATUS(EFI_SUCCESS, BS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages));

  Machine().Memory().FailAllAllocations();
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, BS->AllocatePool(EfiBootServicesData, 8, &Buffer));
  EFI_PHYSICAL_ADDRESS More = 0;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, BS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &More));
  // The request for 32 bytes below succeeds, so the rule by size is gone as well as the one for
  // all requests.
  Machine().Memory().ClearAllocationFailures();
  VOID *Again = Allocate(32);

  BS->FreePool(Other);
  BS->FreePool(Again);
  BS->FreePages(Pages, 1);
}

TEST_F(MemoryTest, FreedBuffersKeepTheirLastContent) {
  const std::u16string Kept = u"Secret-Kept";
  const std::u16string Wiped = u"Secret-Wiped";
  auto *First = static_cast<CHAR16 *>(Allocate((Kept.size() + 1) * 2));
  std::memcpy(First, Kept.c_str(), (Kept.size() + 1) * 2);
  // Freed with the text still inside, the case the record of freed buffers is there to reveal.
  BS->FreePool(First);
  auto *Second = static_cast<CHAR16 *>(Allocate((Wiped.size() + 1) * 2));
  std::memcpy(Second, Wiped.c_str(), (Wiped.size() + 1) * 2);
  // Shows that the search does find this text while it is there, which gives meaning to the
  // EXPECT_FALSE after the wipe.
  EXPECT_TRUE(Machine().Memory().IsLiveContaining(host::BytesOf(Wiped)));
  std::memset(Second, 0, (Wiped.size() + 1) * 2);
  BS->FreePool(Second);

  EXPECT_TRUE(Machine().WasEverFreedContaining(Kept));
  EXPECT_FALSE(Machine().WasEverFreedContaining(Wiped));
  const host::FreedBuffer &Last = Machine().Memory().FreedBuffers().back();
  EXPECT_EQ((Wiped.size() + 1) * 2, Last.Was.Size);
  // Every recorded byte must be zero, the terminator's two included: 13 characters of two bytes
  // are 26.
  EXPECT_EQ(std::vector<uint8_t>(Last.Content.size(), 0), Last.Content);
}

TEST_F(MemoryTest, BadFreesAreFaultsAndFail) {
  UINT64 OnTheStack = 0;
  auto *Buffer = static_cast<uint8_t *>(Allocate(64));
  VOID *Freed = Allocate(8);
  BS->FreePool(Freed);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &Pages));
  struct Case {
    const char *Name;
    // Held as a callable so that each bad free happens inside the loop, next to the check of its
    // fault.
    std::function<EFI_STATUS()> Free;
    EFI_STATUS Expected;
    const char *Fault;
  } Cases[] = {
      {"NULL", [&] { return BS->FreePool(nullptr); }, EFI_INVALID_PARAMETER, "FreePool(NULL)"},
      {"twice", [&] { return BS->FreePool(Freed); }, EFI_INVALID_PARAMETER, "already freed"},
      {"not pool", [&] { return BS->FreePool(&OnTheStack); }, EFI_INVALID_PARAMETER, "never gave out"},
      {"inside a buffer", [&] { return BS->FreePool(Buffer + 8); }, EFI_INVALID_PARAMETER,
       "into the middle of pool"},
      {"pages as pool", [&] { return BS->FreePool(reinterpret_cast<VOID *>(uintptr_t(Pages))); },
       EFI_INVALID_PARAMETER, "FreePool of page memory"},
      {"pages of the wrong count", [&] { return BS->FreePages(Pages, 1); }, EFI_NOT_FOUND,
       "FreePages of 1 pages"},
      {"pages never allocated", [&] { return BS->FreePages(Pages + 0x100000, 1); }, EFI_NOT_FOUND,
       "never gave out"},
  };
  for (const Case &C : Cases) {
    EXPECT_STATUS(C.Expected, C.Free()) << C.Name;
    // Taking the faults empties the list, so each case sees exactly its own, and none is left for
    // the check at the end of the test.
    std::vector<std::string> Faults = Machine().TakeFaults();
    ASSERT_EQ(1u, Faults.size()) << C.Name;
    EXPECT_NE(std::string::npos, Faults[0].find(C.Fault)) << C.Name << ": " << Faults[0];
  }
  // The refused frees released nothing, so both allocations are still live and need the right
  // pointer and page count here.
  BS->FreePool(Buffer);
  BS->FreePages(Pages, 2);
}

TEST_F(MemoryTest, WritingPastAPoolBufferIsFoundAtTheFree) {
#ifdef TEST_WITH_ASAN
  GTEST_SKIP() << "AddressSanitizer reports the overrun itself";
#else
  auto *Buffer = static_cast<uint8_t *>(Allocate(10));
  // Valid indexes are 0 to 9, so this hits the first byte behind the buffer. The free still
  // succeeds; the overrun shows up as a fault.
  Buffer[10] = 0;
  EXPECT_STATUS(EFI_SUCCESS, BS->FreePool(Buffer));
  std::vector<std::string> Faults = Machine().TakeFaults();
  ASSERT_EQ(1u, Faults.size());
  EXPECT_NE(std::string::npos, Faults[0].find("buffer overrun")) << Faults[0];
#endif
}

TEST_F(MemoryTest, ParameterRules) {
  VOID *Buffer = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->AllocatePool(EfiConventionalMemory, 8, &Buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->AllocatePool(EfiMaxMemoryType, 8, &Buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->AllocatePool(EfiBootServicesData, 8, nullptr));
  // A terabyte is a valid parameter but more than the machine gives, hence out of resources.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, BS->AllocatePool(EfiBootServicesData, UINTN(1) << 40, &Buffer));
  EFI_PHYSICAL_ADDRESS Address = 0x100000;
  // The address is page-aligned, so the request is well formed and fails because that page cannot
  // be had.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Address));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Address));
  // An OEM memory type may be allocated; a zero-sized pool buffer is a real one.
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePool(EFI_MEMORY_TYPE(0x80000001u), 0, &Buffer));
  EXPECT_NE(nullptr, Buffer);
  BS->FreePool(Buffer);
}

} // namespace
