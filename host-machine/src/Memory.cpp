// Pool and page memory with leak accounting, freed-content records, failure
// injection and bad-free detection.
#include <host/Machine.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer through a macro, Clang through __has_feature. That second test has
// an #if of its own because a preprocessor without __has_feature cannot parse the call, not even
// behind a defined() check on the same line.
#define HOST_MACHINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_MACHINE_ASAN 1
#endif
#endif

namespace host {

namespace {

// Without AddressSanitizer, pool buffers get guard bytes behind them that
// FreePool checks; with it, the exact size is allocated so that the
// sanitizer sees every overrun itself.
#ifdef HOST_MACHINE_ASAN
constexpr size_t GuardSize = 0;
#else
constexpr size_t GuardSize = 16;
#endif
constexpr uint8_t GuardByte = 0xE7;

// Requests above this fail as firmware without that much memory would,
// instead of exhausting the host.
constexpr UINTN LargestAllocation = UINTN(1) << 30;

// Rejects the types that describe free or not yet usable memory, which a caller may read in a
// memory map but not ask for. The cast to UINT32 makes types with the top bit set compare as large
// values, not negative ones.
bool IsValidType(EFI_MEMORY_TYPE Type) {
  // Types from 0x70000000 are OEM and OS-vendor types and may be allocated.
  if (UINT32(Type) >= 0x70000000u) {
    return true;
  }
  return Type < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory &&
         Type != EfiUnacceptedMemoryType;
}

std::string Hex(const void *Address) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%p", Address);
  return Text;
}

} // namespace

std::string Allocation::Describe() const {
  std::string Text = Kind == AllocationKind::Pool ? "pool" : "pages";
  Text += " #" + std::to_string(Sequence) + ": " + std::to_string(Size) + " bytes";
  if (Kind == AllocationKind::Pages) {
    Text += " (" + std::to_string(Pages) + " pages)";
  }
  Text += " of " + MemoryTypeName(Type) + " at " + Hex(Address);
  return Text;
}

MemoryServices::MemoryServices(Machine &Owner) : mOwner(Owner) {}

MemoryServices::~MemoryServices() {
  ReleaseAll();
}

// Numbers the request and decides whether it fails by plan. Pool and page requests share the
// counter, and the caller keeps the number as the allocation's Sequence. A planned request number
// is erased when it hits and so works once, while All and Sizes stay in force until changed.
bool MemoryServices::ShouldFail(UINTN Size, uint64_t &Request) {
  Request = ++mRequests;
  bool Fail = mPlan.All || mPlan.Requests.erase(Request) != 0 || mPlan.Sizes.count(Size) != 0;
  if (Fail) {
    mInjected++;
  }
  return Fail;
}

EFI_STATUS MemoryServices::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (!IsValidType(PoolType) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  uint64_t Request = 0;
  // ShouldFail comes first so that an oversized request is counted too. Calls with invalid
  // parameters returned above and use up no number.
  if (ShouldFail(Size, Request) || Size > LargestAllocation) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A zero-sized request still gets a distinct buffer, as EDK II gives one.
  size_t RawSize = std::max<size_t>(Size, 1) + GuardSize;
  auto *Raw = static_cast<uint8_t *>(std::malloc(RawSize));
  if (Raw == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The fill covers the requested bytes only, so a caller that reads its buffer before writing it
  // finds mFill there.
  if (mCheckContent) {
    std::memset(Raw, mFill, Size);
  }
  // Guard bytes start right behind the requested size. A 5-byte request without the sanitizer
  // takes 21 raw bytes, with 5 to 20 as guard; a zero-sized one is guard from its first byte.
  std::memset(Raw + Size, GuardByte, RawSize - Size);
  Block B;
  B.Info.Kind = AllocationKind::Pool;
  B.Info.Address = Raw;
  B.Info.Size = Size;
  B.Info.Type = PoolType;
  B.Info.Sequence = Request;
  B.Raw = Raw;
  // malloc may hand out an address that was freed before. It has to leave the freed set, or
  // FreePages called on this live pool buffer would report pages already freed.
  mFreedAddresses.erase(uintptr_t(Raw));
  mLive.emplace(uintptr_t(Raw), B);
  mMapKey++;
  *Buffer = Raw;
  return EFI_SUCCESS;
}

// Returns false only when it finds new damage, so true also stands for page memory and for an
// overrun already reported. The flag lives in the block, which is why B must refer to the entry in
// mLive and not to a copy.
bool MemoryServices::CheckGuard(Block &B) {
  if (B.Info.Kind != AllocationKind::Pool || B.OverrunReported) {
    return true;
  }
  size_t RawSize = std::max<size_t>(B.Info.Size, 1) + GuardSize;
  for (size_t Index = B.Info.Size; Index < RawSize; Index++) {
    if (B.Raw[Index] != GuardByte) {
      // Set before Fault is called, so the block counts as reported whatever Fault does.
      B.OverrunReported = true;
      mOwner.Fault("buffer overrun: the bytes behind " + B.Info.Describe() + " were overwritten");
      return false;
    }
  }
  return true;
}

void MemoryServices::CheckGuards() {
  for (auto &[Address, B] : mLive) {
    CheckGuard(B);
  }
}

// Shared end of FreePool and FreePages; the iterator must point at a live entry. The block is
// copied first because the erase destroys the entry, and the content is saved before the memory
// goes back to the host.
void MemoryServices::Forget(std::map<uintptr_t, Block>::iterator It) {
  Block B = It->second;
  FreedBuffer Record;
  Record.Was = B.Info;
  if (mCheckContent) {
    Record.Content.assign(B.Raw, B.Raw + B.Info.Size);
    mFreedBuffers.push_back(std::move(Record));
  }
  mLive.erase(It);
  mFreedAddresses.insert(uintptr_t(B.Raw));
  std::free(B.Raw);
  mMapKey++;
}

EFI_STATUS MemoryServices::FreePool(VOID *Buffer) {
  if (Buffer == nullptr) {
    mOwner.Fault("FreePool(NULL)");
    return EFI_INVALID_PARAMETER;
  }
  auto It = mLive.find(uintptr_t(Buffer));
  if (It == mLive.end()) {
    // The cases run from specific to general. An address that was freed and now lies inside a
    // newer block is reported as a double free, not as a pointer into the middle.
    if (mFreedAddresses.count(uintptr_t(Buffer)) != 0) {
      mOwner.Fault("FreePool of a buffer already freed: " + Hex(Buffer));
    } else if (auto Inside = Find(Buffer)) {
      mOwner.Fault("FreePool of a pointer into the middle of " + Inside->Describe());
    } else {
      mOwner.Fault("FreePool of a pointer the pool never gave out: " + Hex(Buffer));
    }
    return EFI_INVALID_PARAMETER;
  }
  if (It->second.Info.Kind != AllocationKind::Pool) {
    mOwner.Fault("FreePool of page memory: " + It->second.Info.Describe());
    return EFI_INVALID_PARAMETER;
  }
  // Last chance to see an overrun: Forget releases the guard bytes together with the buffer.
  CheckGuard(It->second);
  Forget(It);
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  if (UINT32(Type) >= MaxAllocateType || !IsValidType(MemoryType) || Memory == nullptr || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t Request = 0;
  // The size is compared with the plan in bytes, so a failure set for 8192 hits a two-page request
  // as well as a pool request of that size. The limit is tested by division, which keeps the
  // product below from overflowing: 1 GiB allows 262144 pages.
  if (ShouldFail(Pages * EFI_PAGE_SIZE, Request) || Pages > LargestAllocation / EFI_PAGE_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Host memory cannot be placed at a chosen address. AllocateMaxAddress is
  // served like AllocateAnyPages: the machine has no address limit to honour
  // (host addresses lie above 4 GiB, which tests must not read into).
  if (Type == AllocateAddress) {
    return EFI_NOT_FOUND;
  }
  size_t Size = Pages * EFI_PAGE_SIZE;
  // aligned_alloc wants a size that is a multiple of the alignment, which whole pages give. Its
  // memory is released with free like pool memory, so Forget needs no separate path.
  auto *Raw = static_cast<uint8_t *>(std::aligned_alloc(EFI_PAGE_SIZE, Size));
  if (Raw == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pages are filled whatever mCheckContent says, unlike pool buffers, and have no guard bytes.
  std::memset(Raw, mFill, Size);
  Block B;
  B.Info.Kind = AllocationKind::Pages;
  B.Info.Address = Raw;
  B.Info.Size = Size;
  B.Info.Pages = Pages;
  B.Info.Type = MemoryType;
  B.Info.Sequence = Request;
  B.Raw = Raw;
  mFreedAddresses.erase(uintptr_t(Raw));
  mLive.emplace(uintptr_t(Raw), B);
  mMapKey++;
  *Memory = EFI_PHYSICAL_ADDRESS(uintptr_t(Raw));
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  auto *Address = reinterpret_cast<void *>(uintptr_t(Memory));
  if ((Memory & EFI_PAGE_MASK) != 0 || Pages == 0) {
    mOwner.Fault("FreePages with an unaligned address or no pages: " + Hex(Address));
    return EFI_INVALID_PARAMETER;
  }
  auto It = mLive.find(uintptr_t(Memory));
  // A live pool buffer that happens to be page-aligned ends up here as well, because the kind must
  // match and not just the address.
  if (It == mLive.end() || It->second.Info.Kind != AllocationKind::Pages) {
    if (mFreedAddresses.count(uintptr_t(Memory)) != 0) {
      mOwner.Fault("FreePages of pages already freed: " + Hex(Address));
    } else {
      mOwner.Fault("FreePages of memory AllocatePages never gave out: " + Hex(Address));
    }
    return EFI_NOT_FOUND;
  }
  if (It->second.Info.Pages != Pages) {
    // Freeing part of a range is legal in UEFI but never what these drivers
    // mean; the machine keeps whole allocations only.
    mOwner.Fault("FreePages of " + std::to_string(Pages) + " pages of " + It->second.Info.Describe());
    return EFI_NOT_FOUND;
  }
  Forget(It);
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                        UINTN *DescriptorSizeOut, UINT32 *DescriptorVersion) {
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A synthesised map: low memory, the page allocations at their host
  // addresses, and one large conventional range.
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  // The fixed ranges are given in 4 KiB pages: 0xA0 pages end at 640 KiB, 0x1000 pages from 1 MiB
  // end at 0x1100000, and the last range ends at 1 GiB. Pool buffers are not listed, although they
  // change the map key.
  Map.push_back({EfiConventionalMemory, 0, 0, 0xA0, EFI_MEMORY_WB});
  Map.push_back({EfiBootServicesData, 0x100000, 0, 0x1000, EFI_MEMORY_WB});
  Map.push_back({EfiConventionalMemory, 0x1100000, 0, 0x3EF00, EFI_MEMORY_WB});
  for (const auto &[Address, B] : mLive) {
    if (B.Info.Kind == AllocationKind::Pages) {
      Map.push_back({UINT32(B.Info.Type), EFI_PHYSICAL_ADDRESS(Address), 0, B.Info.Pages, EFI_MEMORY_WB});
    }
  }
  std::sort(Map.begin(), Map.end(), [](const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  UINTN Needed = Map.size() * DescriptorSize;
  if (DescriptorSizeOut != nullptr) {
    *DescriptorSizeOut = DescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  // Tested before MemoryMap, so the usual first call with size 0 and a null map learns the size it
  // needs. The descriptor size and version are already stored by then; the map key is given on
  // success only.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = reinterpret_cast<uint8_t *>(MemoryMap);
  for (size_t Index = 0; Index < Map.size(); Index++) {
    // Entries are DescriptorSize apart, so callers must step by that and not by sizeof. Clearing
    // the whole slot first leaves no stale bytes behind the copied structure.
    std::memset(Out + Index * DescriptorSize, 0, DescriptorSize);
    std::memcpy(Out + Index * DescriptorSize, &Map[Index], sizeof(EFI_MEMORY_DESCRIPTOR));
  }
  *MemoryMapSize = Needed;
  if (MapKey != nullptr) {
    *MapKey = mMapKey;
  }
  return EFI_SUCCESS;
}

std::vector<Allocation> MemoryServices::LiveAllocations(bool IncludePermanent) const {
  std::vector<Allocation> List;
  for (const auto &[Address, B] : mLive) {
    if (IncludePermanent || !B.Info.Permanent) {
      List.push_back(B.Info);
    }
  }
  // mLive is ordered by host address, which differs from run to run. Sorting by request number
  // gives the order in which the allocations were made.
  std::sort(List.begin(), List.end(),
            [](const Allocation &A, const Allocation &B) { return A.Sequence < B.Sequence; });
  return List;
}

// Accepts any address inside a block, not just its start. upper_bound gives the first block beyond
// the address, so the one before it is the only candidate: a 0x20-byte block at 0x1000 matches
// 0x101F but not 0x1020. A zero-sized block matches at its own address.
std::optional<Allocation> MemoryServices::Find(const void *Address) const {
  auto Key = uintptr_t(Address);
  auto It = mLive.upper_bound(Key);
  if (It == mLive.begin()) {
    return std::nullopt;
  }
  --It;
  const Allocation &Info = It->second.Info;
  if (Key >= It->first && Key < It->first + std::max<size_t>(Info.Size, 1)) {
    return Info;
  }
  return std::nullopt;
}

// Takes the exact start of an allocation. The mark only hides it from LiveAllocations(false); it
// can still be freed.
bool MemoryServices::MarkPermanent(const void *Address) {
  auto It = mLive.find(uintptr_t(Address));
  if (It == mLive.end()) {
    return false;
  }
  It->second.Info.Permanent = true;
  return true;
}

void MemoryServices::MarkAllLivePermanent() {
  for (auto &[Address, B] : mLive) {
    B.Info.Permanent = true;
  }
}

// Sees only what Forget recorded while mCheckContent was on. Buffers are searched one by one, so a
// match cannot span two of them. Empty input is turned away first because std::search finds an
// empty sequence everywhere.
bool MemoryServices::WasEverFreedContaining(std::string_view Bytes) const {
  if (Bytes.empty()) {
    return false;
  }
  for (const FreedBuffer &Freed : mFreedBuffers) {
    if (std::search(Freed.Content.begin(), Freed.Content.end(), Bytes.begin(), Bytes.end(),
                    [](uint8_t A, char B) { return A == uint8_t(B); }) != Freed.Content.end()) {
      return true;
    }
  }
  return false;
}

bool MemoryServices::IsLiveContaining(std::string_view Bytes) const {
  if (Bytes.empty()) {
    return false;
  }
  for (const auto &[Address, B] : mLive) {
    const uint8_t *Begin = B.Raw;
    const uint8_t *End = B.Raw + B.Info.Size;
    // Both sides are compared as uint8_t: with a signed char, a byte such as 0xE7 would be -25 on
    // one side and 231 on the other. The end is the requested size, so guard bytes are not
    // searched.
    if (std::search(Begin, End, Bytes.begin(), Bytes.end(),
                    [](uint8_t A, char C) { return A == uint8_t(C); }) != End) {
      return true;
    }
  }
  return false;
}

void MemoryServices::FailNthAllocation(uint64_t N) {
  if (N == 0) {
    throw MachineError("FailNthAllocation counts from 1 (the next request)");
  }
  // ShouldFail increments before it compares, so after 5 requests N = 1 selects request 6, the
  // next one.
  mPlan.Requests.insert(mRequests + N);
}

void MemoryServices::FailAllAllocations(bool Enable) {
  mPlan.All = Enable;
}

void MemoryServices::FailAllocationsOfSize(UINTN Size) {
  mPlan.Sizes.insert(Size);
}

void MemoryServices::ClearAllocationFailures() {
  // Drops the plan only; the request counter and the count of injected failures run on.
  mPlan = AllocationFailurePlan{};
}

// Frees everything, permanent allocations included, without checking guards or recording content.
// The records in mFreedBuffers stay, so WasEverFreedContaining still answers for earlier frees.
void MemoryServices::ReleaseAll() {
  for (auto &[Address, B] : mLive) {
    std::free(B.Raw);
  }
  mLive.clear();
  mFreedAddresses.clear();
  mMapKey++;
}

} // namespace host
