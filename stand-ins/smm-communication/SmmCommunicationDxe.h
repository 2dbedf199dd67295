// SmmCommunicationDxe: EFI_SMM_COMMUNICATION_PROTOCOL and the PI SMM
// communication region table for a platform without System Management Mode
// (OVMF as Debian builds it). Messages are answered on the DXE side by
// handlers that do what the platform's SMM handlers do: the clear-password
// jumper query and the manufacturing-data request. A Feature Byte text is
// accepted when its last four characters are the hexadecimal CRC of the
// characters before them (below); the check's refusal is EFI_CRC_ERROR. The same code is a
// boot-service driver image in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>

// The jumper handler's answers: a jumper exists and is not set.
constexpr UINT8 SMM_COMMUNICATION_JUMPER_SUPPORT = 1;
constexpr UINT8 SMM_COMMUNICATION_JUMPER_STATE = 0;
// The region table: three regions of a page each.
constexpr UINT32 SMM_COMMUNICATION_REGION_ENTRIES = 3;
constexpr UINT64 SMM_COMMUNICATION_REGION_ATTRIBUTE = EFI_MEMORY_WB;
// The regions' bytes as published, so that a check sees what a message left.
constexpr UINT8 SMM_COMMUNICATION_REGION_FILL = 0xA5;

// The Feature Byte's check digits: CRC-16/CCITT-FALSE (polynomial 0x1021,
// initial value 0xFFFF) over the low byte of each of Length characters.
constexpr UINTN SMM_COMMUNICATION_FEATURE_BYTE_CRC_DIGITS = 4;
constexpr UINTN SMM_COMMUNICATION_FEATURE_BYTE_MAX = 249; // characters, check digits included
UINT16 SmmCommunicationFeatureByteCrc(const CHAR16 *Text, UINTN Length);

// Publishes the region table and installs the communication protocol.
// EFI_ALREADY_STARTED when a communication protocol is installed already;
// nothing stays allocated or published on a failure.
EFI_STATUS EFIAPI SmmCommunicationDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
