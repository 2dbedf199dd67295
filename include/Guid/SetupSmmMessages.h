// The two messages SetupPagesDxe sends to handlers in System Management Mode
// (through EFI_SMM_COMMUNICATION_PROTOCOL, in a buffer taken from the SMM
// communication regions): the clear-password jumper query and the
// manufacturing-data request. Each is the Data of an
// EFI_SMM_COMMUNICATE_HEADER whose HeaderGuid names the message.
#pragma once

#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID gPasswordJumperCommGuid = {
    0xFEFB7305, 0x20A7, 0x4780, {0x88, 0x48, 0xF8, 0xAC, 0xFE, 0xAE, 0xB7, 0x2E}};
inline constexpr EFI_GUID gFactoryDataCommGuid = {
    0x3B46CDA7, 0x0BD6, 0x4323, {0xA0, 0x3B, 0xBD, 0xF9, 0x4A, 0x02, 0x3F, 0x0A}};

// --- Password jumper: Data[0] the request, Data[1] the answer (sent as 0) ------------
constexpr UINT8 PASSWORD_JUMPER_SUPPORT_QUERY = 0; // is there a clear-password jumper
constexpr UINT8 PASSWORD_JUMPER_STATE_QUERY = 1;   // is it set
constexpr UINTN PASSWORD_JUMPER_MESSAGE_LENGTH = 2;

// --- Manufacturing data ---------------------------------------------------------------
constexpr UINT8 FACTORY_DATA_CHECK_FEATURE_BYTE = 0; // check a Feature Byte text
constexpr UINT8 FACTORY_DATA_WRITE_FACTORY_CONFIG = 1;
constexpr UINT8 FACTORY_DATA_WRITE_BUILD_ID = 2;

#pragma pack(push, 1)
struct FACTORY_DATA_REQUEST {
  UINT8 Function;
  UINT8 Padding[7]; // undefined
  // Physical address of a zero-terminated UCS-2 string, or 0. In the
  // message: inside a communication region; in a caller's record: the
  // caller's own string.
  EFI_PHYSICAL_ADDRESS StringAddress;
  // Sent as EFI_INVALID_PARAMETER; the handler's result.
  EFI_STATUS Status;
};
#pragma pack(pop)
static_assert(sizeof(FACTORY_DATA_REQUEST) == 24 && offsetof(FACTORY_DATA_REQUEST, Padding) == 1 &&
                  offsetof(FACTORY_DATA_REQUEST, StringAddress) == 8 &&
                  offsetof(FACTORY_DATA_REQUEST, Status) == 16,
              "FACTORY_DATA_REQUEST layout");
