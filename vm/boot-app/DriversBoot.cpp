// The first VM test's boot application: both drivers load from the boot disk
// and their entries succeed in real firmware. The question registry comes
// first: RemoteDiagDxe registers its question handlers with it at entry.
#include "VmBoot.h"

namespace {

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"QuestionRegistryDxe.efi"),
    VmBootLoad(u"SetupPagesDxe.efi"),
    VmBootLoad(u"RemoteDiagDxe.efi"),
};
constexpr VM_BOOT_PLAN kPlan = {u"drivers start", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI DriversBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
