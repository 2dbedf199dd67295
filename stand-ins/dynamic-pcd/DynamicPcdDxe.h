// DynamicPcdDxe: the platform's dynamic PCDs that a remote diagnostics run
// sets, behind EFI_PCD_PROTOCOL (token space and token number) and the EDK II
// PCD_PROTOCOL (plain members: the default token space; "Ex" members: a
// token space). Both booleans start FALSE:
//   RunActivePcd     gRunActivePcdTokenSpaceGuid, 0x20000022
//   UploadActivePcd  the default token space, 0x1D8
// Get of a token it does not hold gives 0 (FALSE, NULL), Set
// EFI_NOT_FOUND; a boolean set through another width is
// EFI_INVALID_PARAMETER; SetSku only accepts SKU 0. Every set value is
// handed to the callbacks registered for its token (at most
// DYNAMIC_PCD_MAX_CALLBACKS in all). GetNextToken and GetNextTokenSpace walk
// the tokens held. The same code is a boot-service driver image in the EFI
// build and a library in the host build.
//
// In a firmware that has its own PCD database (OVMF), that database's
// protocols come first; this driver is for platforms without one.
#pragma once

#include <Uefi.h>

inline constexpr UINTN DYNAMIC_PCD_MAX_CALLBACKS = 8;

EFI_STATUS EFIAPI DynamicPcdDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Back to the values at load, callbacks forgotten (for a new boot of the
// host machine).
VOID DynamicPcdReset();
