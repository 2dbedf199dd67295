// Memory functions: overlap-safe copies in both implementations (the host's
// builtins and the string instructions the images use), fills, comparisons
// and GUID helpers.
#include <Library/BaseMemoryLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

// The image build's implementations, compiled into uefi_lib on every build.
VOID *InternalCopyMemStringOps(VOID *Destination, const VOID *Source, UINTN Length);
VOID *InternalSetMemStringOps(VOID *Buffer, UINTN Length, UINT8 Value);

namespace {

struct CopyImplementation {
  const char *Name;
  VOID *(*Copy)(VOID *, const VOID *, UINTN);
  VOID *(*Set)(VOID *, UINTN, UINT8);
};

const CopyImplementation kImplementations[] = {
    {"CopyMem/SetMem", CopyMem, SetMem},
    {"string instructions", InternalCopyMemStringOps, InternalSetMemStringOps},
};

struct Overlap {
  UINTN Destination;
  UINTN Source;
  UINTN Length;
};

// Offsets within a 64-byte pattern buffer.
const Overlap kCopies[] = {
    {0, 32, 16}, // disjoint
    {32, 0, 16}, // disjoint, downwards
    {0, 1, 40},  // destination just below the source
    {1, 0, 40},  // destination just above the source: must copy from the end
    {8, 0, 56},  // large overlap upwards
    {0, 8, 56},  // large overlap downwards
    {5, 5, 20},  // same place
    {10, 3, 0},  // nothing
    {63, 0, 1},  // last byte
    {0, 17, 47}, // odd lengths and offsets
    {17, 0, 47},
};

TEST(BaseMemoryLib, CopiesOverlappingRangesLikeMemmove) {
  for (const CopyImplementation &Impl : kImplementations) {
    for (const Overlap &Row : kCopies) {
      SCOPED_TRACE(std::string(Impl.Name) + " dst " + std::to_string(Row.Destination) + " src " +
                   std::to_string(Row.Source) + " len " + std::to_string(Row.Length));
      std::vector<UINT8> Actual(64), Expected(64);
      std::iota(Actual.begin(), Actual.end(), UINT8(1));
      Expected = Actual;
      std::memmove(Expected.data() + Row.Destination, Expected.data() + Row.Source, Row.Length);
      EXPECT_EQ(Impl.Copy(Actual.data() + Row.Destination, Actual.data() + Row.Source, Row.Length),
                Actual.data() + Row.Destination);
      EXPECT_EQ(Actual, Expected);
    }
  }
}

TEST(BaseMemoryLib, BackwardCopyLeavesTheDirectionFlagClear) {
  // A backward copy sets the direction flag; if it stayed set, the next
  // forward string operation (ours or the compiler's) would run backwards.
  std::vector<UINT8> Buffer(32);
  std::iota(Buffer.begin(), Buffer.end(), UINT8(0));
  InternalCopyMemStringOps(Buffer.data() + 1, Buffer.data(), 8);
  UINT64 Flags = 0;
  __asm__ volatile("pushfq\n\tpopq %0" : "=r"(Flags));
  EXPECT_EQ(Flags & (1u << 10), 0u);
  std::vector<UINT8> Target(8, 0);
  InternalCopyMemStringOps(Target.data(), Buffer.data() + 16, 8);
  EXPECT_EQ(Target, std::vector<UINT8>(Buffer.begin() + 16, Buffer.begin() + 24));
}

TEST(BaseMemoryLib, FillsAndZeroesExactlyTheRange) {
  for (const CopyImplementation &Impl : kImplementations) {
    SCOPED_TRACE(Impl.Name);
    std::vector<UINT8> Buffer(32, 0x11);
    EXPECT_EQ(Impl.Set(Buffer.data() + 3, 20, 0xAB), Buffer.data() + 3);
    for (UINTN Index = 0; Index < Buffer.size(); Index++) {
      EXPECT_EQ(Buffer[Index], (Index >= 3 && Index < 23) ? 0xAB : 0x11) << Index;
    }
    Impl.Set(Buffer.data(), 0, 0xFF);
    EXPECT_EQ(Buffer[0], 0x11);
  }
  std::vector<UINT8> Buffer(16, 0x77);
  ZeroMem(Buffer.data() + 2, 4);
  SecureZeroMem(Buffer.data() + 10, 3);
  EXPECT_EQ(Buffer,
            (std::vector<UINT8>{0x77, 0x77, 0, 0, 0, 0, 0x77, 0x77, 0x77, 0x77, 0, 0, 0, 0x77, 0x77, 0x77}));
  // Length 0 accepts any pointer.
  EXPECT_EQ(CopyMem(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(SetMem(nullptr, 0, 1), nullptr);
  EXPECT_EQ(SecureZeroMem(nullptr, 0), nullptr);
  EXPECT_EQ(CompareMem(nullptr, nullptr, 0), 0);
}

TEST(BaseMemoryLib, CompareReportsTheFirstDifferenceAsUnsignedBytes) {
  const UINT8 A[] = {1, 2, 3, 0x80, 5};
  const UINT8 B[] = {1, 2, 3, 0x7F, 9};
  EXPECT_EQ(CompareMem(A, B, 3), 0);
  EXPECT_EQ(CompareMem(A, B, 5), 1);
  EXPECT_EQ(CompareMem(B, A, 5), -1);
  EXPECT_GT(CompareMem(A, B, 4), 0) << "0x80 is above 0x7F";
}

TEST(BaseMemoryLib, GuidHelpers) {
  const EFI_GUID First = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  EFI_GUID Second = First;
  Second.Data4[7] ^= 1;
  const EFI_GUID Zero = {};
  EXPECT_TRUE(CompareGuid(&First, &First));
  EXPECT_FALSE(CompareGuid(&First, &Second));
  EXPECT_FALSE(CompareGuid(&First, nullptr));
  EXPECT_TRUE(IsZeroGuid(&Zero));
  EXPECT_FALSE(IsZeroGuid(&First));
  EXPECT_FALSE(IsZeroGuid(nullptr));

  // Unaligned GUIDs, as inside packed records.
  alignas(8) UINT8 Bytes[17 + sizeof(EFI_GUID)] = {};
  EFI_GUID *Unaligned = reinterpret_cast<EFI_GUID *>(Bytes + 1);
  EXPECT_EQ(CopyGuid(Unaligned, &First), Unaligned);
  EXPECT_TRUE(CompareGuid(Unaligned, &First));
  EXPECT_EQ(std::memcmp(Bytes + 1, &First, sizeof First), 0);
}

} // namespace
