// GUIDs as the tools' sources and command lines write them:
// XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, hex digits of either case.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <optional>
#include <string>

namespace hii {

// The GUID a text names; no value for any other text.
std::optional<EFI_GUID> ParseGuid(const std::string &Text);
// The text form, upper-case digits.
std::string GuidText(const EFI_GUID &Guid);

// What a malformed GUID's error message shows as the expected form.
inline constexpr const char GuidForm[] = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";

} // namespace hii
