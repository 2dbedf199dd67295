// Config strings of HII configuration routing, for tests and the browser:
//   <ConfigHdr> = GUID=<32 hex>&NAME=<4 hex per CHAR16>&PATH=<device path hex>
// with the GUID and the device path as their bytes in memory order, digits in
// lower case (how EDK II's routing and browser write them).
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Lower-case hex of bytes in memory order: {0x7F, 0xFF, 0x04, 0x00} -> u"7fff0400".
std::u16string HiiHexBytes(const void *Data, size_t Size);
// Lower-case hex of a number of Width bytes, most significant first (how a
// VALUE= shows the bytes of a block).
std::u16string HiiHexValue(const std::vector<uint8_t> &Bytes);
std::u16string HiiConfigHdr(const EFI_GUID &Guid, std::u16string_view Name,
                            const std::vector<uint8_t> &DevicePath);
std::u16string HiiConfigHdr(const EFI_GUID &Guid, std::u16string_view Name,
                            const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

struct HiiConfigBlock {
  uint64_t Offset = 0;
  uint64_t Width = 0;
  // VALUE= as block bytes (Width bytes, byte 0 first); none in a request.
  std::optional<std::vector<uint8_t>> Value;
};

struct HiiConfig {
  EFI_GUID Guid{};
  std::u16string Name;
  std::vector<uint8_t> Path; // device-path bytes, end node included
  std::vector<HiiConfigBlock> Blocks;
};

// Reads one <ConfigRequest> or <ConfigResp>; nothing when malformed.
std::optional<HiiConfig> HiiParseConfig(std::u16string_view Text);
// Splits a <MultiConfigRequest>/<MultiConfigResp> before each "&GUID=".
std::vector<std::u16string> HiiSplitConfigs(std::u16string_view Text);

} // namespace host
