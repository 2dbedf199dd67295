// DiagLauncherDxe: DiagLauncherProtocol. LaunchImage reads the whole file
// from the file system on the device handle and starts it only when it is a
// PE32+ EFI application for x86-64 (DIAG_LAUNCHER_STATUS_NOT_UEFI_APPLICATION
// otherwise) whose SHA-256 digest is on the launcher's allow-list
// (DIAG_LAUNCHER_STATUS_BAD_SIGNATURE otherwise). The allow-list is the build
// setting DIAG_LAUNCHER_ALLOWED_SHA256, compiled into the image (empty by
// default: nothing is started). The bytes verified are the bytes loaded (the
// image is loaded from the buffer read, not from the file again), and the
// application's device path names the file on that device. The same code is
// a boot-service driver image in the EFI build and a library in the host
// build.
#pragma once

#include <Uefi.h>
#include <Protocol/DiagLauncher.h>

EFI_STATUS EFIAPI DiagLauncherDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The check of LaunchImage on a buffer: the application's form, then the
// allow-list.
EFI_STATUS DiagLauncherCheckImage(const VOID *Image, UINTN Size);
