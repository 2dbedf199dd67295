// The volatile flag variables the setup formsets' conditions test: written
// afresh at every entry, PlatformSupport updated again at End-of-DXE.
#pragma once

#include <Uefi.h>

#include "AdvancedIfr.h"

namespace SetupPages {

// Every flag variable: volatile, boot-service and runtime access.
constexpr UINT32 SETUP_FLAG_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The sizes of the varstores every setup formset declares over them.
constexpr UINTN PLATFORM_SUPPORT_SIZE = AdvancedVarStorePlatformSupportSize;
constexpr UINTN SETUP_MISC_MEM_FLAGS_SIZE = AdvancedVarStoreSetupMiscMemFlagsSize;
constexpr UINTN SETUP_MEM_FLAGS_SIZE = AdvancedVarStoreSetupMemFlagsSize;
constexpr UINTN SECURITY_MEM_FLAGS_SIZE = AdvancedVarStoreSecurityMemFlagsSize;

// PlatformSupport bytes that only End-of-DXE sets from the feature record.
constexpr UINTN PLATFORM_SUPPORT_USB_BYTE = 31;   // from record byte 23
constexpr UINTN PLATFORM_SUPPORT_CDROM_BYTE = 36; // from record byte 29 (also at entry)

// PlatformSupport, SetupMiscMemFlags, SetupMemFlags, SecurityMemFlags and the
// display variables, in that order, each volatile for this boot: one that
// exists with other attributes is deleted and written afresh. Every variable
// is attempted; the first failure (of a delete or a write) is returned.
EFI_STATUS WriteFlagVariables();

// The whole PlatformSupport variable in a new pool buffer (*Buffer NULL when
// the read fails): the read's error, EFI_BAD_BUFFER_SIZE when it does not
// hold exactly PLATFORM_SUPPORT_SIZE bytes. The caller frees *Buffer in
// every case.
EFI_STATUS ReadPlatformSupport(UINT8 **Buffer);

// Notify function of the End-of-DXE event: PlatformSupport bytes 31 and 36
// from a fresh feature record, every other byte as it is now; closes its
// event whatever happens.
VOID EFIAPI UpdatePlatformSupportAtEndOfDxe(EFI_EVENT Event, VOID *Context);

} // namespace SetupPages
