// Device-path operations that allocate: duplicate, append, file paths.
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

#include "MachineTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pairs are given as device, function, but the node stores the function first: {0x1F, 2} ends in
// the bytes 02 1F. The path is complete with its 4-byte end node, which callers cut off before
// adding more nodes.
std::vector<UINT8> PciPath(std::initializer_list<std::pair<UINT8, UINT8>> Devices) {
  std::vector<UINT8> Bytes;
  for (auto [Device, Function] : Devices) {
    Bytes.insert(Bytes.end(), {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device});
  }
  Bytes.insert(Bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Bytes;
}

// Builds a bare node without an end node, so it is not a valid path by itself. The length covers
// the 4-byte header and the terminating zero: "x.efi" gives 4 + 6 * 2 = 16, stored as 10 00.
std::vector<UINT8> FileNode(const std::u16string &Name) {
  UINTN Length = 4 + (Name.size() + 1) * 2;
  std::vector<UINT8> Bytes = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, UINT8(Length), UINT8(Length >> 8)};
  for (char16_t Char : Name) {
    Bytes.push_back(UINT8(Char));
    Bytes.push_back(UINT8(Char >> 8));
  }
  Bytes.insert(Bytes.end(), {0, 0});
  return Bytes;
}

// Borrows the vector's bytes, so the vector must outlive every use of the pointer. A temporary
// passed in directly lasts until the end of the full expression, which is enough for a single
// call.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const std::vector<UINT8> &Bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
}

// The bytes of a pool path the test then frees.
std::vector<UINT8> Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
  std::vector<UINT8> Bytes;
  // The size has to be read, and the bytes copied, while the path is still allocated. It includes
  // the end node, so the result compares directly with vectors from PciPath.
  UINTN Size = GetDevicePathSize(Path);
  Bytes.assign(reinterpret_cast<UINT8 *>(Path), reinterpret_cast<UINT8 *>(Path) + Size);
  FreePool(Path);
  return Bytes;
}

// First is taken by value, so the caller's vector stays unchanged and calls can be nested.
std::vector<UINT8> Concat(std::vector<UINT8> First, const std::vector<UINT8> &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// An end node alone is the empty path, and also the tail that completes a list of bare nodes.
const std::vector<UINT8> kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
// The first node claims a length of 2, less than its own 4-byte header, so the path is malformed
// although an end node follows.
const std::vector<UINT8> kInvalid = {HARDWARE_DEVICE_PATH,           HW_PCI_DP, 2, 0, END_DEVICE_PATH_TYPE,
                                     END_ENTIRE_DEVICE_PATH_SUBTYPE, 4,         0};

using DevicePathTest = MachineTest;

TEST_F(DevicePathTest, DuplicateAndAppend) {
  const auto A = PciPath({{1, 0}});
  const auto B = PciPath({{2, 3}, {0, 1}});
  const auto AB = PciPath({{1, 0}, {2, 3}, {0, 1}});

  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(AsPath(B));
  ASSERT_NE(Copy, nullptr);
  // The allocation must be exactly as large as the path: two 6-byte nodes and the end node make 16
  // bytes. This has to precede Take, which frees the copy.
  EXPECT_EQ(Machine().Memory().Find(Copy)->Size, B.size());
  EXPECT_EQ(Take(Copy), B);

  // The inputs are pointers so that a row can tell a NULL path from an empty one. Both NULL still
  // expects an allocated end node, not NULL.
  struct Row {
    const char *What;
    const std::vector<UINT8> *First;
    const std::vector<UINT8> *Second;
    std::vector<UINT8> Expected;
  } const Rows[] = {
      {"two paths", &A, &B, AB},       {"first NULL", nullptr, &B, B},
      {"second NULL", &A, nullptr, A}, {"both NULL", nullptr, nullptr, kEnd},
      {"empty first", &kEnd, &B, B},
  };
  for (const Row &Case : Rows) {
    SCOPED_TRACE(Case.What);
    EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePath(Case.First ? AsPath(*Case.First) : nullptr,
                                                        Case.Second ? AsPath(*Case.Second) : nullptr);
    ASSERT_NE(Joined, nullptr);
    // Only one end node may remain: A has 10 bytes and B 16, so the joined path has 10 + 16 - 4 =
    // 22.
    EXPECT_EQ(Machine().Memory().Find(Joined)->Size, Case.Expected.size());
    EXPECT_EQ(Take(Joined), Case.Expected);
  }
}

TEST_F(DevicePathTest, AppendNode) {
  const auto A = PciPath({{1, 0}});
  const auto Node = FileNode(u"x.efi");
  EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePathNode(AsPath(A), AsPath(Node));
  ASSERT_NE(Joined, nullptr);
  // A loses its 4-byte end node, the file node follows and a new end node closes the path: 6 + 16
  // + 4 = 26 bytes.
  EXPECT_EQ(Take(Joined), Concat(Concat(std::vector<UINT8>(A.begin(), A.end() - 4), Node), kEnd));

  // A NULL path counts as empty, so the result is just the node and an end node.
  Joined = AppendDevicePathNode(nullptr, AsPath(Node));
  ASSERT_NE(Joined, nullptr);
  EXPECT_EQ(Take(Joined), Concat(Node, kEnd));

  // A NULL node adds nothing, but the result is still a pool copy of A that has to be freed.
  Joined = AppendDevicePathNode(AsPath(A), nullptr);
  ASSERT_NE(Joined, nullptr);
  EXPECT_EQ(Take(Joined), A);
}

TEST_F(DevicePathTest, InvalidInputOrFailedAllocationGivesNull) {
  const auto A = PciPath({{1, 0}});
  // Length 3 is one below the 4-byte header, the smallest length a node can have.
  const std::vector<UINT8> ShortNode = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 3, 0};
  EXPECT_EQ(DuplicateDevicePath(nullptr), nullptr);
  EXPECT_EQ(DuplicateDevicePath(AsPath(kInvalid)), nullptr);
  EXPECT_EQ(AppendDevicePath(AsPath(kInvalid), AsPath(A)), nullptr);
  EXPECT_EQ(AppendDevicePath(AsPath(A), AsPath(kInvalid)), nullptr);
  EXPECT_EQ(AppendDevicePathNode(AsPath(A), AsPath(ShortNode)), nullptr);
  EXPECT_EQ(AppendDevicePathNode(AsPath(kInvalid), AsPath(FileNode(u"a"))), nullptr);
  // The missing file name is what is refused here; a NULL handle with a name is accepted, as the
  // "no device" row of the next test shows.
  EXPECT_EQ(FileDevicePath(nullptr, nullptr), nullptr);

  // Two halves that are each valid but together exceed MAX_DEVICE_PATH_SIZE.
  std::vector<UINT8> Big = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0x00, 0x80};
  // Fills the node up to its declared length of 0x8000 (bytes 00 80). With the end node one path
  // has 0x8004 bytes; two joined would need 0x8000 + 0x8000 + 4 = 0x10004.
  Big.resize(0x8000, 0xEE);
  Big.insert(Big.end(), kEnd.begin(), kEnd.end());
  EXPECT_EQ(AppendDevicePath(AsPath(Big), AsPath(Big)), nullptr);

  // The inputs below are all valid, so a NULL result can only come from the refused allocation.
  Machine().Memory().FailAllAllocations();
  EXPECT_EQ(DuplicateDevicePath(AsPath(A)), nullptr);
  EXPECT_EQ(AppendDevicePath(AsPath(A), AsPath(A)), nullptr);
  EXPECT_EQ(AppendDevicePathNode(AsPath(A), AsPath(FileNode(u"a"))), nullptr);
  EXPECT_EQ(FileDevicePath(nullptr, u"a"), nullptr);
  Machine().Memory().FailAllAllocations(false);
  // Covers the whole test: neither the rejected inputs nor the failed allocations may leave a
  // buffer behind.
  EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
}

TEST_F(DevicePathTest, FileDevicePathFollowsTheDevicesPath) {
  // Static because the machine is given a pointer to these bytes and, as a fixture member,
  // outlives the locals of the test body.
  static const auto DevicePath = PciPath({{0x1F, 2}});
  EFI_HANDLE Device =
      Machine().InstallProtocol(gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(DevicePath.data()));
  // Gives Bare a protocol other than a device path, so the handle exists but has no path to find.
  // Only the address of Other is used.
  static UINT32 Other = 0;
  EFI_HANDLE Bare = Machine().InstallProtocol(gEfiLoadedImageProtocolGuid, &Other);
  const std::u16string Name = u"\\SetupPagesDxe.efi";

  // With a path the result has the 6-byte PCI node, the 42-byte file node (18 characters and a
  // zero) and the end node, 52 bytes in all. The other two rows expect the same path without the
  // PCI node.
  struct Row {
    const char *What;
    EFI_HANDLE Handle;
    std::vector<UINT8> Expected;
  } const Rows[] = {
      {"device with a path", Device,
       Concat(Concat(std::vector<UINT8>(DevicePath.begin(), DevicePath.end() - 4), FileNode(Name)), kEnd)},
      {"device without a path", Bare, Concat(FileNode(Name), kEnd)},
      {"no device", nullptr, Concat(FileNode(Name), kEnd)},
  };
  for (const Row &Case : Rows) {
    SCOPED_TRACE(Case.What);
    EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(Case.Handle, Name.c_str());
    ASSERT_NE(Path, nullptr);
    // Has to come before Take, which frees the path.
    EXPECT_TRUE(IsDevicePathValid(Path, 0));
    EXPECT_EQ(Take(Path), Case.Expected);
  }
}

// The path LoadImage takes for a file of a firmware volume: the volume's
// path, then one PIWG firmware-file node (type 4, subtype 6, 20 bytes).
TEST_F(DevicePathTest, FirmwareFilePathFollowsTheVolumesPath) {
  static const auto VolumePath = PciPath({{0x02, 0}});
  EFI_HANDLE Volume = Machine().InstallProtocol(gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(VolumePath.data()));
  static UINT32 Other = 0;
  EFI_HANDLE Bare = Machine().InstallProtocol(gEfiLoadedImageProtocolGuid, &Other);
  const EFI_GUID File = {0xAF8898C9, 0x9B92, 0x4556, {0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65}};

  // The length 20 is the 4-byte header plus the 16-byte GUID appended below.
  std::vector<UINT8> Node = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, 0};
  const auto *GuidBytes = reinterpret_cast<const UINT8 *>(&File);
  // The GUID goes in as it lies in memory, so on a little-endian machine its first field
  // 0xAF8898C9 becomes C9 98 88 AF.
  Node.insert(Node.end(), GuidBytes, GuidBytes + sizeof File);
  EXPECT_EQ(Take(FirmwareFileDevicePath(Volume, &File)),
            Concat(Concat(std::vector<UINT8>(VolumePath.begin(), VolumePath.end() - 4), Node), kEnd));
  // A handle without a device path is no volume to name a file of.
  EXPECT_EQ(FirmwareFileDevicePath(Bare, &File), nullptr);
  EXPECT_EQ(FirmwareFileDevicePath(Volume, nullptr), nullptr);
  // Unlike FileDevicePath, which falls back to the file node alone, this function needs a handle
  // that has a path.
  EXPECT_EQ(FirmwareFileDevicePath(nullptr, &File), nullptr);
}

} // namespace
