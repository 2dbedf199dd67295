// The platform's boot application (\EFI\BOOT\BOOTX64.EFI of the VM disk):
// hands the platform's firmware volume (\Platform.fv) to OVMF's DXE core,
// whose dispatcher then starts the drivers and companions in the order
// their dependency expressions allow; checks that each driver of the volume
// is running from it; then starts the front page from the volume. When the
// front page returns the machine is shut down (its "Restart" and "Power Off"
// reset it themselves).
//
// The disk may hold \platform-mode.txt: its first word is passed to the
// front page as its load options ("screens" pictures every form; see
// FrontPage.h). Without it the front page waits for the user.
#include "PlatformBootSteps.h"

namespace {

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"platform mode", PlatformReadMode),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"front page", PlatformStartFrontPage),
};
constexpr VM_BOOT_PLAN kPlan = {u"platform", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI PlatformBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
