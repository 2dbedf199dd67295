// Processor and chipset access: I/O ports, CPUID and model-specific registers.
// The EFI build executes the instructions; the host build routes them to the
// emulated machine's devices.
#pragma once

#include <Uefi/UefiBaseType.h>

UINT8 IoRead8(UINTN Port);
UINT8 IoWrite8(UINTN Port, UINT8 Value);
UINT16 IoRead16(UINTN Port);
UINT16 IoWrite16(UINTN Port, UINT16 Value);
UINT32 IoRead32(UINTN Port);
UINT32 IoWrite32(UINTN Port, UINT32 Value);

// Any output pointer may be NULL. Returns Index.
UINT32 AsmCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT32 AsmCpuidEx(UINT32 Index, UINT32 SubIndex, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT64 AsmReadMsr64(UINT32 Index);
UINT64 AsmWriteMsr64(UINT32 Index, UINT64 Value);
