// Processor and chipset access in real firmware. Each check reads something
// whose value the q35 machine fixes, through every width of the I/O helpers,
// so a wrong operand size or register constraint shows as a wrong value.
#include "ProcessorChecks.h"

#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr UINT16 kPciConfigAddress = 0xCF8;
constexpr UINT16 kPciConfigData = 0xCFC;
constexpr UINT32 kPciEnable = 0x80000000u;
constexpr UINT32 kQ35HostBridgeId = 0x29C08086u; // device 0x29C0, vendor 0x8086 (Intel)

constexpr UINT16 kCmosIndex = 0x70;
constexpr UINT16 kCmosData = 0x71;
constexpr UINT8 kCmosStatusA = 0x0A;
constexpr UINT8 kCmosStatusARate = 0x26; // 32.768 kHz time base, 1024 Hz rate: QEMU's default

constexpr UINT32 kApicBaseMsr = 0x1B;
constexpr UINT64 kApicBaseEnable = 1ull << 11;
constexpr UINT64 kApicBaseAddressMask = 0xFFFFFF000ull;
constexpr UINT64 kDefaultApicBase = 0xFEE00000ull;

} // namespace

EFI_STATUS CheckCpuid(const VM_BOOT_CONTEXT *Context) {
  UINT32 MaxLeaf = 0;
  UINT32 Vendor[4] = {};
  if (AsmCpuid(0, &MaxLeaf, &Vendor[0], &Vendor[2], &Vendor[1]) != 0 || MaxLeaf < 1) {
    return EFI_DEVICE_ERROR;
  }
  // The vendor name is twelve printable characters in EBX, EDX, ECX.
  CHAR16 Name[13];
  for (UINTN Index = 0; Index < 12; Index++) {
    UINT8 Byte = UINT8(Vendor[Index / 4] >> (8 * (Index % 4)));
    if (Byte < 0x20 || Byte > 0x7E) {
      return EFI_DEVICE_ERROR;
    }
    Name[Index] = Byte;
  }
  Name[12] = 0;
  // Only the requested outputs are written.
  UINT32 Signature = 0;
  if (AsmCpuidEx(1, 0, &Signature, nullptr, nullptr, nullptr) != 1 || Signature == 0) {
    return EFI_DEVICE_ERROR;
  }
  VmBootPrintLine(u"cpuid: %s, %u leaves, signature %08X", Name, MaxLeaf + 1, Signature);
  return EFI_SUCCESS;
}

EFI_STATUS CheckPciConfigPorts(const VM_BOOT_CONTEXT *Context) {
  // Bus 0, device 0, function 0, register 0: the host bridge's identifiers.
  IoWrite32(kPciConfigAddress, kPciEnable);
  UINT32 Id = IoRead32(kPciConfigData);
  UINT16 Vendor = IoRead16(kPciConfigData);
  UINT16 Device = IoRead16(kPciConfigData + 2);
  UINT8 VendorLow = IoRead8(kPciConfigData);
  VmBootPrintLine(u"pci 00:00.0: %08X = %04X:%04X, low byte %02X", Id, Vendor, Device, VendorLow);
  if (Id != kQ35HostBridgeId || Vendor != (kQ35HostBridgeId & 0xFFFF) || Device != (kQ35HostBridgeId >> 16) ||
      VendorLow != (kQ35HostBridgeId & 0xFF)) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckCmosPorts(const VM_BOOT_CONTEXT *Context) {
  // Index and data must not be separated by anyone else's CMOS access.
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  IoWrite8(kCmosIndex, kCmosStatusA);
  UINT8 StatusA = IoRead8(kCmosData);
  gBS->RestoreTPL(OldTpl);
  VmBootPrintLine(u"cmos status A: %02X", StatusA);
  // Bit 7 is the update-in-progress flag, set now and then.
  return (StatusA & 0x7F) == kCmosStatusARate ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS CheckApicBaseMsr(const VM_BOOT_CONTEXT *Context) {
  UINT64 ApicBase = AsmReadMsr64(kApicBaseMsr);
  VmBootPrintLine(u"msr apic base: %016LX", ApicBase);
  if ((ApicBase & kApicBaseEnable) == 0 || (ApicBase & kApicBaseAddressMask) != kDefaultApicBase) {
    return EFI_DEVICE_ERROR;
  }
  // Writing the value back changes nothing and must read back unchanged.
  if (AsmWriteMsr64(kApicBaseMsr, ApicBase) != ApicBase || AsmReadMsr64(kApicBaseMsr) != ApicBase) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}
