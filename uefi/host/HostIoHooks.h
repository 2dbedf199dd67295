// Host build only: the hooks through which IoLib reaches the processor and
// chipset of the emulated machine. The machine installs its table when it is
// created and removes it when it goes away, so uefi_lib never depends on it.
#pragma once

#include <Uefi/UefiBaseType.h>

struct HOST_IO_HOOKS {
  VOID *Context;
  // Width is the access size in bytes: 1, 2 or 4.
  UINT32 (*IoRead)(VOID *Context, UINTN Port, UINT8 Width);
  VOID (*IoWrite)(VOID *Context, UINTN Port, UINT8 Width, UINT32 Value);
  // Registers receives EAX, EBX, ECX, EDX. HasSubLeaf is FALSE for AsmCpuid.
  VOID (*Cpuid)(VOID *Context, UINT32 Leaf, UINT32 SubLeaf, BOOLEAN HasSubLeaf, UINT32 Registers[4]);
  UINT64 (*ReadMsr)(VOID *Context, UINT32 Index);
  VOID (*WriteMsr)(VOID *Context, UINT32 Index, UINT64 Value);
};

// Installs Hooks (NULL removes them) and returns the table installed before.
const HOST_IO_HOOKS *HostIoSetHooks(const HOST_IO_HOOKS *Hooks);
