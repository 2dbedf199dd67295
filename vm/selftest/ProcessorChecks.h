// Checks of the images' processor and chipset access (uefi/efi/IoLib.cpp)
// against what QEMU's q35 machine is known to answer.
#pragma once

#include "VmBoot.h"

EFI_STATUS CheckCpuid(const VM_BOOT_CONTEXT *Context);
EFI_STATUS CheckPciConfigPorts(const VM_BOOT_CONTEXT *Context);
EFI_STATUS CheckCmosPorts(const VM_BOOT_CONTEXT *Context);
EFI_STATUS CheckApicBaseMsr(const VM_BOOT_CONTEXT *Context);
