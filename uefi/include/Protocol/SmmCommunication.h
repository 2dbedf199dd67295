// EFI_SMM_COMMUNICATION_PROTOCOL (PI specification, volume 4): how a DXE
// driver hands a message to the handlers that run in System Management Mode.
// The buffer starts with EFI_SMM_COMMUNICATE_HEADER; the handler registered
// for HeaderGuid receives the MessageLength bytes of Data and may change them.
#pragma once

#include <Uefi/UefiSpec.h>

inline constexpr EFI_GUID gEfiSmmCommunicationProtocolGuid = {
    0xC68ED8E2, 0x9DC6, 0x4CBD, {0x9D, 0x94, 0xDB, 0x65, 0xAC, 0xC5, 0xC3, 0x32}};

struct EFI_SMM_COMMUNICATION_PROTOCOL;

// CommSize: the size of the whole buffer, header included (may be NULL: the
// size is then taken from the header); on return the size of the answer.
typedef EFI_STATUS(EFIAPI *EFI_SMM_COMMUNICATE2)(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer,
                                                 UINTN *CommSize);

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  EFI_SMM_COMMUNICATE2 Communicate;
};
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == 8, "EFI_SMM_COMMUNICATION_PROTOCOL layout");

#pragma pack(push, 1)
struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
  UINT8 Data[1]; // MessageLength bytes
};
#pragma pack(pop)
static_assert(offsetof(EFI_SMM_COMMUNICATE_HEADER, MessageLength) == 16 &&
                  offsetof(EFI_SMM_COMMUNICATE_HEADER, Data) == 24,
              "EFI_SMM_COMMUNICATE_HEADER layout");
// Bytes before Data: what a buffer needs besides the message itself.
constexpr UINTN SMM_COMMUNICATE_HEADER_SIZE = offsetof(EFI_SMM_COMMUNICATE_HEADER, Data);
