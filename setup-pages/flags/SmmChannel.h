// The channel to the SMM handlers: message buffers taken from the PI SMM
// communication regions (the region table is the allocator's only state),
// sent through EFI_SMM_COMMUNICATION_PROTOCOL, and the driver's two messages.
//
// The pool is entries 1 to NumberOfEntries - 1 of the region table (entry 0
// is left to others). A region serves one buffer whole:
//   free:   Type EfiConventionalMemory, Attribute as published (0 after a release)
//   in use: Type EfiReservedMemoryType, Attribute (size << 32) | 1
// Every exchange is claim, fill, send, read the answer, release: sending
// frees every pool entry by type, releasing wipes the bytes that were used.
#pragma once

#include <Uefi.h>
#include <Guid/SetupSmmMessages.h>

namespace SetupPages {

// The attribute mark of a claimed region: the low 32 bits are this value,
// the high 32 bits the size claimed.
constexpr UINT64 SMM_REGION_CLAIM_MARK = 1;

// The first free pool region of at least Size bytes, its first Size bytes
// zeroed, marked in use. EFI_INVALID_PARAMETER for Size 0 (or a NULL Buffer),
// EFI_OUT_OF_RESOURCES when no table is published or no free region fits.
EFI_STATUS ClaimCommRegion(VOID **Buffer, UINTN Size);
// A claim filled with Size bytes of Source.
EFI_STATUS ClaimCommRegionCopy(VOID **Buffer, UINTN Size, const VOID *Source);
// Hands Buffer (*Size bytes, header included) to the SMM side. EFI_NOT_FOUND
// when there is no SMM communication protocol (nothing is sent), else
// EFI_SUCCESS whatever Communicate answered. Afterwards every pool entry is
// free by type, claimed or not. EFI_INVALID_PARAMETER for a NULL Size.
EFI_STATUS SendCommBuffer(VOID *Buffer, UINTN *Size);
// Wipes the bytes each claimed region was claimed for and clears its mark.
VOID ReleaseCommRegions();

// Data[0] the request (PASSWORD_JUMPER_SUPPORT_QUERY, PASSWORD_JUMPER_STATE_QUERY),
// Data[1] the answer on return; both unchanged when no buffer could be claimed.
VOID SendPasswordJumperRequest(UINT8 Data[PASSWORD_JUMPER_MESSAGE_LENGTH]);
// Sends the request with a copy of its string in a region of its own (the
// message carries StringAddress 0 when the copy does not fit anywhere).
// Returns the handler's status, also left in Request->Status; the status is
// EFI_INVALID_PARAMETER when no handler took the message. The caller's
// StringAddress is kept. EFI_OUT_OF_RESOURCES (record unchanged) when the
// message itself cannot be claimed.
EFI_STATUS FactoryDataRequest(FACTORY_DATA_REQUEST *Request);

} // namespace SetupPages
