// The steps of the platform's boot, for the boot application and the VM
// tests that boot the platform with steps of their own around them.
// VmBoot checks (vm/boot-app/VmBoot.h); each prints its lines as "PLATFORM: ...".
#pragma once

#include "VmBoot.h"

#include <Uefi/UefiInternalFormRepresentation.h>

// The first word of \platform-mode.txt on the boot disk, if there is one,
// kept for the front page's load options (always EFI_SUCCESS).
EFI_STATUS PlatformReadMode(const VM_BOOT_CONTEXT *Context);
// \Platform.fv read from the boot disk and handed to the DXE core, which
// dispatches its drivers.
EFI_STATUS PlatformDispatchVolume(const VM_BOOT_CONTEXT *Context);
// Every driver of the volume runs from it (one loaded image of its file, on
// the volume's handle, its file path one firmware-file node); the files
// started on demand have no image yet. EFI_NOT_STARTED otherwise.
EFI_STATUS PlatformCheckDrivers(const VM_BOOT_CONTEXT *Context);
// The front page loaded from the volume and started with the mode as its
// load options; its status when it returns.
EFI_STATUS PlatformStartFrontPage(const VM_BOOT_CONTEXT *Context);

// The dispatched volume's handle (NULL before PlatformDispatchVolume).
EFI_HANDLE PlatformVolumeHandle();
// TRUE unless PlatformReadMode found a mode: the front page waits for the user.
BOOLEAN PlatformInteractive();

// --- Questions held back -------------------------------------------------------------------

// Takes every handler of these questions out of the question registry for
// this boot. SetupPagesDxe registers its handlers on the browser's first
// Callback: this makes that call first, through its Main instance and for
// no question, then takes each question's handlers out with the registry's
// second slot, printing "PLATFORM: held back question 0x<id> (<n> handlers)".
// EFI_NOT_FOUND without SetupPagesDxe's Main formset or the registry.
EFI_STATUS PlatformHoldBackQuestions(const EFI_QUESTION_ID *Ids, UINTN Count);

// The actions that restart the machine: Apply Custom Defaults, Apply Factory
// Defaults, Ignore Changes and Exit (always), Save Changes and Exit (after a
// change was saved).
inline constexpr EFI_QUESTION_ID PLATFORM_RESTARTING_QUESTIONS[] = {0x1004, 0x1005, 0x1006, 0x1007};
// The restarting actions held back: for the default image of SetupPagesDxe,
// whose handlers act on every call of EDK II's browser, which calls every
// callback question of a formset as soon as it opens it; without this,
// opening Main restarts the machine.
EFI_STATUS PlatformHoldBackRestarts(const VM_BOOT_CONTEXT *Context);
