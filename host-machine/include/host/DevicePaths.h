// Building device paths in tests: host::DevicePath().Vendor(Guid).File(u"\\A.efi")
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class DevicePath {
public:
  DevicePath() = default;
  // Starts from an existing, terminated device path (copied up to its end node).
  explicit DevicePath(const EFI_DEVICE_PATH_PROTOCOL *Existing);

  DevicePath &Node(UINT8 Type, UINT8 SubType, const void *Body = nullptr, size_t BodySize = 0);
  DevicePath &Vendor(const EFI_GUID &Guid, UINT8 Type = HARDWARE_DEVICE_PATH);
  DevicePath &Pci(UINT8 Device, UINT8 Function);
  DevicePath &File(std::u16string_view Name);
  DevicePath &EndInstance();
  DevicePath &Append(const DevicePath &Other);

  // The path with its end-entire node; stays valid until the path changes.
  EFI_DEVICE_PATH_PROTOCOL *Get();
  std::vector<uint8_t> Bytes() const; // end node included
  size_t Size() const { return Bytes().size(); }

private:
  std::vector<uint8_t> mNodes; // without the end node
  std::vector<uint8_t> mTerminated;
};

// Size in bytes of a terminated device path (end node included), or 0 when
// it is malformed (a node shorter than 4 bytes, or no end within MaxSize).
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxSize = 0x10000);
// Size of the first instance, up to (without) its end node; SIZE_MAX when malformed.
size_t DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxSize = 0x10000);

} // namespace host
