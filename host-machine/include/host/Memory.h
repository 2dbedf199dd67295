// Pool and page memory of the emulated machine, with the accounting tests
// rely on: every live allocation (size, type, sequence number), a record of
// each freed buffer's last content, failure injection and detection of bad
// frees.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace host {

class Machine;

enum class AllocationKind : uint8_t { Pool, Pages };

struct Allocation {
  AllocationKind Kind = AllocationKind::Pool;
  void *Address = nullptr;
  UINTN Size = 0;  // bytes requested; for pages the whole pages
  UINTN Pages = 0; // pages only
  EFI_MEMORY_TYPE Type = EfiBootServicesData;
  uint64_t Sequence = 0;        // the allocation request that produced it, counting from 1
  bool Permanent = false;       // kept on purpose: not a leak (MarkPermanent)
  std::string Describe() const; // "pool #7: 24 bytes of EfiBootServicesData at 0x..."
};

struct FreedBuffer {
  Allocation Was;
  std::vector<uint8_t> Content; // the bytes as they were at the moment of the free
};

// Reasons an allocation request fails on purpose.
struct AllocationFailurePlan {
  std::set<uint64_t> Requests; // absolute request numbers
  bool All = false;
  std::set<UINTN> Sizes; // pool: bytes; pages: page count * EFI_PAGE_SIZE
};

class MemoryServices {
public:
  explicit MemoryServices(Machine &Owner);
  ~MemoryServices();
  MemoryServices(const MemoryServices &) = delete;
  MemoryServices &operator=(const MemoryServices &) = delete;

  // --- The boot services -------------------------------------------------
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  EFI_STATUS GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                          UINTN *DescriptorSize, UINT32 *DescriptorVersion);
  // Changes with every allocation and free, as ExitBootServices checks it.
  UINTN MapKey() const { return mMapKey; }
  // Size of each descriptor GetMemoryMap reports. Larger than
  // sizeof(EFI_MEMORY_DESCRIPTOR), as on EDK II firmware, so that a caller
  // that steps by sizeof instead of DescriptorSize reads garbage.
  static constexpr UINTN DescriptorSize = 48;

  // --- Accounting ----------------------------------------------------------
  // Live allocations in request order; permanent ones only when asked.
  std::vector<Allocation> LiveAllocations(bool IncludePermanent = false) const;
  // The live allocation that contains Address, if any.
  std::optional<Allocation> Find(const void *Address) const;
  // Allocation requests so far (including failed ones); the next request has
  // number RequestCount() + 1.
  uint64_t RequestCount() const { return mRequests; }
  // Marks a live allocation as kept on purpose (a driver's module data):
  // the end-of-test leak check skips it. FALSE when Address is not live.
  bool MarkPermanent(const void *Address);
  void MarkAllLivePermanent();

  const std::vector<FreedBuffer> &FreedBuffers() const { return mFreedBuffers; }
  // TRUE when any freed buffer held these bytes at the moment it was freed:
  // the proof that a secret was not wiped. Use host::BytesOf for strings.
  bool WasEverFreedContaining(std::string_view Bytes) const;
  // TRUE when a live buffer holds these bytes now.
  bool IsLiveContaining(std::string_view Bytes) const;
  void ForgetFreedBuffers() { mFreedBuffers.clear(); }
  // What the tests' checks cost every buffer (the fill of a fresh one, the
  // copy kept of a freed one's content), for a benchmark that measures the
  // code rather than the machine. On by default; the guard bytes stay.
  void KeepCheckingContent(bool Enable) { mCheckContent = Enable; }

  // --- Failure injection (EFI_OUT_OF_RESOURCES) ---------------------------
  // Every request counts, also those a service makes for its caller
  // (LocateHandleBuffer, ProtocolsPerHandle, OpenProtocolInformation), so
  // their failure paths can be reached too.
  // The Nth request from now fails (1: the next one); may be called again
  // for several requests.
  void FailNthAllocation(uint64_t N);
  void FailAllAllocations(bool Enable = true);
  // Pool requests of Size bytes, or page requests of Size / EFI_PAGE_SIZE pages.
  void FailAllocationsOfSize(UINTN Size);
  void ClearAllocationFailures();
  uint64_t InjectedFailures() const { return mInjected; }

  // Fresh allocations are filled with this byte (not zero: firmware pool is
  // never cleared for the caller).
  void SetFillByte(uint8_t Value) { mFill = Value; }

  // Checks the guard bytes behind every live pool buffer and records a fault
  // for each overrun found (frees check their own buffer).
  void CheckGuards();

  // Releases everything (machine reboot or destruction). Nothing is reported.
  void ReleaseAll();

private:
  struct Block {
    Allocation Info;
    uint8_t *Raw = nullptr;
    bool OverrunReported = false;
  };

  bool ShouldFail(UINTN Size, uint64_t &Request);
  bool CheckGuard(Block &B);
  void Forget(std::map<uintptr_t, Block>::iterator It);

  Machine &mOwner;
  std::map<uintptr_t, Block> mLive;
  std::unordered_set<uintptr_t> mFreedAddresses;
  std::vector<FreedBuffer> mFreedBuffers;
  uint64_t mRequests = 0;
  uint64_t mInjected = 0;
  AllocationFailurePlan mPlan;
  uint8_t mFill = 0xAF;
  bool mCheckContent = true;
  UINTN mMapKey = 1;
};

} // namespace host
