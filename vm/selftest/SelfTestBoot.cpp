// Boot application of the VM machinery's own test: one step of every kind,
// with outcomes other than Success expected where the step is meant to fail
// (so a PASS shows each kind reports its real status), then the images'
// processor and chipset access in real firmware.
#include "ProcessorChecks.h"
#include "VmBoot.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

// An in-app check: the console the engine prints on is the firmware's.
EFI_STATUS CheckConsole(const VM_BOOT_CONTEXT *Context) {
  if (Context->SystemTable->ConOut == nullptr || Context->DeviceHandle == nullptr) {
    return EFI_NOT_READY;
  }
  VmBootPrintLine(u"in-app check: console of %s", Context->SystemTable->FirmwareVendor);
  return EFI_SUCCESS;
}

EFI_STATUS CheckFails(const VM_BOOT_CONTEXT *Context) {
  return EFI_DEVICE_ERROR;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"SetupPagesDxe.efi"),
    VmBootLoad(u"NoSuchImage.efi", EFI_NOT_FOUND),
    VmBootLoad(u"checks\\ExitWithData.efi", EFI_ABORTED),
    VmBootCheck(u"console check", CheckConsole),
    VmBootCheck(u"failing check", CheckFails, EFI_DEVICE_ERROR),
    VmBootCheck(u"cpuid", CheckCpuid),
    VmBootCheck(u"pci config ports", CheckPciConfigPorts),
    VmBootCheck(u"cmos ports", CheckCmosPorts),
    VmBootCheck(u"apic base msr", CheckApicBaseMsr),
};
constexpr VM_BOOT_PLAN kPlan = {u"vm self-test", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI SelfTestBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
