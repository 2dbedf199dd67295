// The steps of the platform's boot, for the boot application and the VM
// tests that boot the platform with steps of their own around them.
// VmBoot checks (vm/boot-app/VmBoot.h); each prints its lines as "PLATFORM: ...".
#pragma once

#include "VmBoot.h"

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
