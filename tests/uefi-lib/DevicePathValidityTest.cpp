// Device-path validation, sizes and comparison: the parts that allocate nothing.
// Every path under test sits at the very end of a heap block of exactly its
// size, so that a read past it is a sanitizer error.
#include <Library/DevicePathLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes of a path, built node by node.
class PathBytes {
public:
  // Writes Length into the header as given, even when no real node could have it. The payload is
  // cut or padded with 0xEE to Length - 4 bytes, so for lengths of 4 and up the header agrees with
  // the bytes that follow.
  PathBytes &Node(UINT8 Type, UINT8 SubType, UINTN Length, std::vector<UINT8> Payload = {}) {
    mBytes.push_back(Type);
    mBytes.push_back(SubType);
    mBytes.push_back(UINT8(Length & 0xFF));
    mBytes.push_back(UINT8(Length >> 8));
    // UINTN is unsigned, so Length - 4 would wrap to a huge size for a length of 3. Such a node
    // gets its header and no payload.
    Payload.resize(Length >= 4 ? Length - 4 : 0, 0xEE);
    mBytes.insert(mBytes.end(), Payload.begin(), Payload.end());
    return *this;
  }
  PathBytes &Pci(UINT8 Device, UINT8 Function) {
    return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, {Function, Device});
  }
  // Without the terminator the node length still matches the payload, so the missing zero
  // character is the sole defect: u"ab" then makes a node of 4 + 4 = 8 bytes, otherwise 10.
  PathBytes &File(const std::u16string &Name, bool Terminated = true) {
    std::vector<UINT8> Payload;
    for (char16_t Char : Name) {
      Payload.push_back(UINT8(Char));
      Payload.push_back(UINT8(Char >> 8));
    }
    if (Terminated) {
      Payload.push_back(0);
      Payload.push_back(0);
    }
    return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4 + Payload.size(), Payload);
  }
  PathBytes &End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4); }
  // Appends bytes unchecked, for headers that Node cannot make: a length field larger than what
  // follows, or a header cut off after two bytes.
  PathBytes &Raw(std::initializer_list<UINT8> Bytes) {
    mBytes.insert(mBytes.end(), Bytes);
    return *this;
  }
  const std::vector<UINT8> &Bytes() const { return mBytes; }

private:
  std::vector<UINT8> mBytes;
};

// A heap copy of exactly the path's bytes.
class HeapPath {
public:
  // The initializer of mData reads mSize, and members are initialized in declaration order, so
  // mSize has to stay declared before mData.
  explicit HeapPath(const PathBytes &Path) : mSize(Path.Bytes().size()), mData(new UINT8[mSize]) {
    std::memcpy(mData.get(), Path.Bytes().data(), mSize);
  }
  const EFI_DEVICE_PATH_PROTOCOL *Get() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(mData.get());
  }
  UINTN Size() const { return mSize; }

private:
  UINTN mSize;
  std::unique_ptr<UINT8[]> mData;
};

// MaxSize of a row: kNoLimit (0) or the exact size of the path's bytes. A
// path that runs past its bytes can only be caught with the limit; the rows
// without one stay inside their bytes by construction.
constexpr UINTN kNoLimit = 0;
// A marker, not a size to pass on: the test replaces it with the real byte count of the row's
// path.
constexpr UINTN kBufferSize = ~UINTN(0);

struct ValidityCase {
  const char *What;
  PathBytes Path;
  UINTN MaxSize;
  bool Valid;
};

// The three MaxSize rows sit around the boundary. A PCI node and an end node take 6 + 4 = 10
// bytes: a limit of 10 fits, 9 cuts the end node, and 3 cannot hold even one header.
std::vector<ValidityCase> ValidityCases() {
  return {
      {"lone end node", PathBytes().End(), 0, true},
      {"PCI node and end", PathBytes().Pci(2, 0).End(), 0, true},
      {"file path", PathBytes().Pci(1, 0).File(u"\\EFI\\BOOT\\BOOTX64.EFI").End(), 0, true},
      {"end-instance then end-entire", PathBytes().Pci(1, 0).Node(0x7F, 0x01, 4).Pci(2, 0).End(), 0, true},
      {"MaxSize exactly the size", PathBytes().Pci(2, 0).End(), 10, true},
      {"MaxSize one short", PathBytes().Pci(2, 0).End(), 9, false},
      {"MaxSize too small for a header", PathBytes().End(), 3, false},
      {"node shorter than a header", PathBytes().Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 3).Raw({0}).End(), 0,
       false},
      {"node of length 0", PathBytes().Raw({0x01, 0x01, 0x00, 0x00}).End(), 0, false},
      {"node running past the path", PathBytes().Raw({0x01, 0x01, 0x40, 0x00}), kBufferSize, false},
      {"no end node", PathBytes().Pci(1, 0).Pci(2, 0), kBufferSize, false},
      {"header cut short", PathBytes().Pci(1, 0).Raw({0x7F, 0xFF}), kBufferSize, false},
      {"end node longer than a header", PathBytes().Node(0x7F, 0xFF, 6), 0, false},
      {"end-instance only", PathBytes().Node(0x7F, 0x01, 4), kBufferSize, false},
      {"unterminated file name", PathBytes().File(u"ab", false).End(), 0, false},
      {"empty file node", PathBytes().Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4).End(), 0, false},
      {"odd file node", PathBytes().Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 7, {'a', 0, 0}).End(), 0,
       false},
  };
}

TEST(DevicePathValidity, AcceptsWellFormedPathsOnly) {
  for (const ValidityCase &Row : ValidityCases()) {
    SCOPED_TRACE(Row.What);
    HeapPath Path(Row.Path);
    UINTN MaxSize = Row.MaxSize == kBufferSize ? Path.Size() : Row.MaxSize;
    EXPECT_EQ(IsDevicePathValid(Path.Get(), MaxSize), Row.Valid ? TRUE : FALSE);
    // GetDevicePathSize takes no limit, so it is called just for rows that can be walked without
    // one. A row lacking an end node would send it past the heap block. For an invalid path it
    // reports 0.
    if (Row.MaxSize == kNoLimit) {
      EXPECT_EQ(GetDevicePathSize(Path.Get()), Row.Valid ? Path.Size() : 0u);
    }
  }
  EXPECT_FALSE(IsDevicePathValid(nullptr, 0));
  EXPECT_EQ(GetDevicePathSize(nullptr), 0u);
}

TEST(DevicePathValidity, SizeIsLimitedToMaxDevicePathSize) {
  // 0xFFFC bytes of vendor node plus an end node: exactly the limit.
  PathBytes AtLimit;
  // The parts add up to (MAX_DEVICE_PATH_SIZE - 8) + 4 + 4, the second vendor node being a header
  // without payload.
  AtLimit.Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, MAX_DEVICE_PATH_SIZE - 8)
      .Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 4);
  AtLimit.End();
  HeapPath Fits(AtLimit);
  ASSERT_EQ(Fits.Size(), MAX_DEVICE_PATH_SIZE);
  EXPECT_TRUE(IsDevicePathValid(Fits.Get(), 0));
  EXPECT_TRUE(IsDevicePathValid(Fits.Get(), MAX_DEVICE_PATH_SIZE * 4)) << "a larger MaxSize is capped";
  EXPECT_EQ(GetDevicePathSize(Fits.Get()), MAX_DEVICE_PATH_SIZE);

  PathBytes Beyond;
  // Four bytes more in the first node bring the total to MAX_DEVICE_PATH_SIZE + 4. The nodes are
  // well formed one by one, so the total alone makes the path invalid.
  Beyond.Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, MAX_DEVICE_PATH_SIZE - 4)
      .Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 4);
  Beyond.End();
  HeapPath TooLong(Beyond);
  EXPECT_FALSE(IsDevicePathValid(TooLong.Get(), 0));
  // Passing the true size as MaxSize does not raise the cap.
  EXPECT_FALSE(IsDevicePathValid(TooLong.Get(), TooLong.Size()));
  EXPECT_EQ(GetDevicePathSize(TooLong.Get()), 0u);
}

TEST(DevicePathValidity, NextNodeAndEquality) {
  HeapPath Path(PathBytes().Pci(2, 1).File(u"a").End());
  const EFI_DEVICE_PATH_PROTOCOL *Second = NextDevicePathNode(Path.Get());
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(Second) - reinterpret_cast<const UINT8 *>(Path.Get()), 6);
  EXPECT_EQ(DevicePathSubType(Second), MEDIA_FILEPATH_DP);
  // The file node is 4 + 2 * 2 = 8 bytes long, which puts the end node at offset 14.
  EXPECT_TRUE(IsDevicePathEnd(NextDevicePathNode(Second)));
  EXPECT_EQ(NextDevicePathNode(nullptr), nullptr);

  HeapPath Same(PathBytes().Pci(2, 1).File(u"a").End());
  // Same size as Path, with a single byte changed, so comparing sizes is not enough.
  HeapPath OtherFunction(PathBytes().Pci(2, 2).File(u"a").End());
  // Equal to Path up to its end node, so a comparison that stops at the first common nodes would
  // be wrong.
  HeapPath Shorter(PathBytes().Pci(2, 1).End());
  HeapPath Broken(PathBytes().Pci(2, 1).File(u"a", false).End());
  EXPECT_TRUE(IsDevicePathEqual(Path.Get(), Same.Get()));
  EXPECT_FALSE(IsDevicePathEqual(Path.Get(), OtherFunction.Get()));
  EXPECT_FALSE(IsDevicePathEqual(Path.Get(), Shorter.Get()));
  // The same pointer on both sides shows that validation comes before any shortcut for identical
  // pointers.
  EXPECT_FALSE(IsDevicePathEqual(Broken.Get(), Broken.Get())) << "invalid paths equal nothing";
  EXPECT_FALSE(IsDevicePathEqual(nullptr, nullptr));
}

} // namespace
