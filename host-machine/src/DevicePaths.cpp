// Device-path building and measuring for the machine and the tests.
#include <host/DevicePaths.h>
#include <host/Errors.h>

#include <cstring>

namespace host {

// Returns the size in bytes including the closing end node, or 0 for a null, truncated or
// malformed path. No valid path is that short, so 0 can stand for failure.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxSize) {
  if (Path == nullptr) {
    return 0;
  }
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Path);
  size_t Offset = 0;
  for (;;) {
    if (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > MaxSize) {
      return 0;
    }
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    size_t Length = DevicePathNodeLength(Node);
    // A length below the header size would stop the walk from advancing, and zero would loop
    // forever. The second test keeps the node body within MaxSize.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > MaxSize) {
      return 0;
    }
    Offset += Length;
    if (IsDevicePathEnd(Node)) {
      return Offset;
    }
  }
}

// Measures up to the first end node of either kind and leaves that node out. One PCI node of 6
// bytes plus its end node gives 6, where DevicePathSize gives 10. An empty instance is a valid 0,
// so failure is SIZE_MAX here.
size_t DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxSize) {
  if (Path == nullptr) {
    return SIZE_MAX;
  }
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Path);
  size_t Offset = 0;
  for (;;) {
    if (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > MaxSize) {
      return SIZE_MAX;
    }
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    size_t Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > MaxSize) {
      return SIZE_MAX;
    }
    if (IsDevicePathEndType(Node)) {
      return Offset;
    }
    Offset += Length;
  }
}

DevicePath::DevicePath(const EFI_DEVICE_PATH_PROTOCOL *Existing) {
  size_t Size = DevicePathSize(Existing);
  if (Size == 0) {
    throw MachineError("DevicePath: the path to copy is malformed");
  }
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Existing);
  // mNodes never holds the final end node, because Bytes adds it. Leaving it in would end the path
  // before any node appended later.
  mNodes.assign(Bytes, Bytes + Size - END_DEVICE_PATH_LENGTH);
}

DevicePath &DevicePath::Node(UINT8 Type, UINT8 SubType, const void *Body, size_t BodySize) {
  size_t Length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + BodySize;
  // The node header stores its length in 16 bits. The check comes before the first push, so a
  // throw leaves the path unchanged.
  if (Length > 0xFFFF) {
    throw MachineError("DevicePath: node too long");
  }
  mNodes.push_back(Type);
  mNodes.push_back(SubType);
  // Low byte first: a GUID body of 16 bytes gives length 20, stored as 0x14, 0x00.
  mNodes.push_back(UINT8(Length & 0xFF));
  mNodes.push_back(UINT8(Length >> 8));
  const auto *Bytes = static_cast<const uint8_t *>(Body);
  mNodes.insert(mNodes.end(), Bytes, Bytes + BodySize);
  return *this;
}

DevicePath &DevicePath::Vendor(const EFI_GUID &Guid, UINT8 Type) {
  UINT8 SubType = Type == MESSAGING_DEVICE_PATH ? MSG_VENDOR_DP
                  : Type == MEDIA_DEVICE_PATH   ? MEDIA_VENDOR_DP
                                                : HW_VENDOR_DP;
  return Node(Type, SubType, &Guid, sizeof Guid);
}

DevicePath &DevicePath::Pci(UINT8 Device, UINT8 Function) {
  // The function number comes first in the node, the reverse of the parameter order.
  UINT8 Body[2] = {Function, Device};
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, Body, sizeof Body);
}

DevicePath &DevicePath::File(std::u16string_view Name) {
  // The view need not be terminated, so a copy supplies the zero. A 4-character name makes a body
  // of 10 bytes.
  std::u16string Terminated(Name);
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Terminated.c_str(),
              (Terminated.size() + 1) * sizeof(char16_t));
}

DevicePath &DevicePath::EndInstance() {
  return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
}

DevicePath &DevicePath::Append(const DevicePath &Other) {
  mNodes.insert(mNodes.end(), Other.mNodes.begin(), Other.mNodes.end());
  return *this;
}

std::vector<uint8_t> DevicePath::Bytes() const {
  std::vector<uint8_t> All = mNodes;
  All.insert(All.end(),
             {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, UINT8(END_DEVICE_PATH_LENGTH), 0});
  return All;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePath::Get() {
  std::vector<uint8_t> Current = Bytes();
  // The buffer is replaced only when the path has changed, so repeated calls return the same
  // pointer. A pointer handed out earlier goes stale at the first call after a change.
  if (Current != mTerminated) {
    mTerminated = std::move(Current);
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(mTerminated.data());
}

} // namespace host
