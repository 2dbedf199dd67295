// Host side of the processor and chipset access: every port, CPUID and MSR
// operation goes to the emulated machine through the hook table it installs
// (HostIoHooks.h). Without a machine there is no hardware to talk to, and the
// call stops the test program with a message.
#include <Library/IoLib.h>

#include "HostIoHooks.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Only the address is kept, never a copy, so an installed table must stay alive until another call
// to HostIoSetHooks replaces it.
constinit const HOST_IO_HOOKS *gHooks = nullptr;

// Returns a reference so that callers need no null check of their own. Only the table pointer is
// tested, not its individual entries: an installed table must fill in every hook that gets used.
const HOST_IO_HOOKS &Hooks(const char *Operation) {
  if (gHooks == nullptr) {
    std::fprintf(stderr, "%s: no emulated machine is running (create a host::Machine first)\n", Operation);
    std::abort();
  }
  return *gHooks;
}

UINT32 Cpuid(const char *Operation, UINT32 Index, UINT32 SubIndex, BOOLEAN HasSubIndex, UINT32 *Eax,
             UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  const HOST_IO_HOOKS &Table = Hooks(Operation);
  // Cleared first, so a register the hook does not set reads as 0 instead of stale stack contents.
  UINT32 Registers[4] = {0, 0, 0, 0};
  Table.Cpuid(Table.Context, Index, SubIndex, HasSubIndex, Registers);
  if (Eax != nullptr) {
    *Eax = Registers[0];
  }
  if (Ebx != nullptr) {
    *Ebx = Registers[1];
  }
  if (Ecx != nullptr) {
    *Ecx = Registers[2];
  }
  if (Edx != nullptr) {
    *Edx = Registers[3];
  }
  return Index;
}

} // namespace

// Nothing is freed here. Passing the returned pointer back later restores the earlier table, so
// nested installations must be undone in reverse order.
const HOST_IO_HOOKS *HostIoSetHooks(const HOST_IO_HOOKS *NewHooks) {
  const HOST_IO_HOOKS *Previous = gHooks;
  gHooks = NewHooks;
  return Previous;
}

UINT8 IoRead8(UINTN Port) {
  const HOST_IO_HOOKS &Table = Hooks("IoRead8");
  // The hook returns 32 bits whatever the width; the cast keeps the low byte, so 0x1234 comes back
  // as 0x34.
  return UINT8(Table.IoRead(Table.Context, Port, 1));
}

UINT8 IoWrite8(UINTN Port, UINT8 Value) {
  const HOST_IO_HOOKS &Table = Hooks("IoWrite8");
  Table.IoWrite(Table.Context, Port, 1, Value);
  return Value;
}

UINT16 IoRead16(UINTN Port) {
  const HOST_IO_HOOKS &Table = Hooks("IoRead16");
  return UINT16(Table.IoRead(Table.Context, Port, 2));
}

UINT16 IoWrite16(UINTN Port, UINT16 Value) {
  const HOST_IO_HOOKS &Table = Hooks("IoWrite16");
  Table.IoWrite(Table.Context, Port, 2, Value);
  return Value;
}

UINT32 IoRead32(UINTN Port) {
  const HOST_IO_HOOKS &Table = Hooks("IoRead32");
  return Table.IoRead(Table.Context, Port, 4);
}

UINT32 IoWrite32(UINTN Port, UINT32 Value) {
  const HOST_IO_HOOKS &Table = Hooks("IoWrite32");
  Table.IoWrite(Table.Context, Port, 4, Value);
  return Value;
}

UINT32 AsmCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  // The 0 merely fills the sub-leaf argument; FALSE lets the hook tell this call from AsmCpuidEx
  // with SubIndex 0.
  return Cpuid("AsmCpuid", Index, 0, FALSE, Eax, Ebx, Ecx, Edx);
}

UINT32 AsmCpuidEx(UINT32 Index, UINT32 SubIndex, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  return Cpuid("AsmCpuidEx", Index, SubIndex, TRUE, Eax, Ebx, Ecx, Edx);
}

UINT64 AsmReadMsr64(UINT32 Index) {
  const HOST_IO_HOOKS &Table = Hooks("AsmReadMsr64");
  return Table.ReadMsr(Table.Context, Index);
}

UINT64 AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  const HOST_IO_HOOKS &Table = Hooks("AsmWriteMsr64");
  Table.WriteMsr(Table.Context, Index, Value);
  // This is the caller's value, not a read-back, so it does not show what the hook stored.
  return Value;
}
