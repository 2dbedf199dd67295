// The VM boot application's engine: runs a plan of steps in real firmware,
// prints one line per step on the console (which reaches the serial port),
// prints the verdict line the runner looks for, and shuts the machine down.
//
// A plan is a constant table, so each VM test describes what it expects and
// links its own boot application (vm/CMakeLists.txt, add_vm_boot_app):
//
//   constexpr VM_BOOT_STEP kSteps[] = {
//       VmBootLoad(u"SetupPagesDxe.efi"),                      // expects Success
//       VmBootLoad(u"Broken.efi", EFI_LOAD_ERROR),             // expects a failure
//       VmBootCheck(u"forms installed", CheckFormsInstalled),  // code in this app
//       VmBootLoad(u"checks\\FormsCheck.efi"),                 // a checker application
//   };
//   constexpr VM_BOOT_PLAN kPlan = {u"setup pages", kSteps, ARRAY_SIZE(kSteps)};
//   EFI_STATUS EFIAPI MyBootEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
//     return VmBootRun(Image, St, &kPlan);
//   }
//
// Output, one line each ("\r\n"-terminated):
//   VM-BOOT: <title>
//   <name>: <status>                      a step with the expected outcome
//   <name>: <status> (expected <status>)  a step with another outcome
//   <name>: exit data: <text>             when an image returned exit data
//   VM-RESULT: PASS (<n> of <n> steps as expected)
//   VM-RESULT: FAIL (<k> of <n> steps as expected)
// A status shows as PrintLib's %r names it ("Success", "Not Found", ...).
// The PASS line appears only when every step had its expected outcome.
#pragma once

#include <Uefi.h>

enum VM_BOOT_STEP_KIND : UINT32 {
  // Load \Name from the boot application's own disk and start it: a driver
  // stays resident when its entry succeeds; an application (a checker) runs
  // to completion. The outcome is LoadImage's status when that fails, else
  // StartImage's.
  VmBootStepLoadAndStart,
  // Call Check inside the boot application; its return value is the outcome.
  VmBootStepCheck,
};

struct VM_BOOT_CONTEXT {
  EFI_HANDLE ImageHandle; // the boot application
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle; // the disk the boot application was loaded from
  UINTN FailedSteps;       // steps of the plan so far that did not give their expected status
};

// Runs inside the boot application (not called by firmware). Lines it prints
// with VmBootPrintLine appear between the step lines.
typedef EFI_STATUS (*VM_BOOT_CHECK)(const VM_BOOT_CONTEXT *Context);

struct VM_BOOT_STEP {
  VM_BOOT_STEP_KIND Kind;
  const CHAR16 *Name; // file path below the disk's root, or the check's label
  EFI_STATUS ExpectedStatus;
  VM_BOOT_CHECK Check; // VmBootStepCheck only
};

struct VM_BOOT_PLAN {
  const CHAR16 *Title;
  const VM_BOOT_STEP *Steps;
  UINTN StepCount;
};

constexpr VM_BOOT_STEP VmBootLoad(const CHAR16 *FileName, EFI_STATUS Expected = EFI_SUCCESS) {
  return {VmBootStepLoadAndStart, FileName, Expected, nullptr};
}
constexpr VM_BOOT_STEP VmBootCheck(const CHAR16 *Label, VM_BOOT_CHECK Check,
                                   EFI_STATUS Expected = EFI_SUCCESS) {
  return {VmBootStepCheck, Label, Expected, Check};
}

// Runs every step of the plan in order (a failing step does not stop the
// plan: later lines still show what worked), prints the verdict and shuts the
// machine down. Returns only when the shutdown itself fails, or with
// EFI_INVALID_PARAMETER before doing anything when the plan or the tables are
// unusable.
EFI_STATUS VmBootRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const VM_BOOT_PLAN *Plan);

// One machine across a restart: runs First, or Second when the boot finds
// the non-volatile marker variable MarkerName (in a namespace of the VM
// machinery) that First's VmBootRestart step set. Both boots print to the
// same serial log, so a test's expected lines can hold lines of each boot.
EFI_STATUS VmBootRunAcrossRestart(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const CHAR16 *MarkerName,
                                  const VM_BOOT_PLAN *First, const VM_BOOT_PLAN *Second);
// First's last step: when every step before it gave its expected status,
// sets the marker, prints "VM-BOOT: first boot done, restarting" and resets
// the machine (EfiResetCold: non-volatile variables reach the second boot).
// Returns only when it does not restart, with an error (First's FAIL verdict
// follows, and the machine shuts down).
EFI_STATUS VmBootRestart(const VM_BOOT_CONTEXT *Context);
// For a First plan whose restart is to come from the code under test (a
// setup action that resets the machine): when every step before it gave its
// expected status, sets the marker and prints "VM-BOOT: first boot done, a
// restart is to come". Put VmBootRestartDidNotCome after the step that is to
// restart: should that return, the marker goes again and the plan fails.
EFI_STATUS VmBootExpectRestart(const VM_BOOT_CONTEXT *Context);
// Removes the marker, prints "VM-BOOT: the restart did not come" and answers
// EFI_NOT_STARTED.
EFI_STATUS VmBootRestartDidNotCome(const VM_BOOT_CONTEXT *Context);
// Second's first step: prints "VM-BOOT: second boot after the restart" and
// removes the marker.
EFI_STATUS VmBootRemoveRestartMarker(const VM_BOOT_CONTEXT *Context);

// Loads \FileName from the context's disk and starts it; the outcome as for a
// VmBootStepLoadAndStart step. For checks that need to load further images.
EFI_STATUS VmBootLoadAndStart(const VM_BOOT_CONTEXT *Context, const CHAR16 *FileName);
// The same for an image named by a whole device path (a file of a firmware
// volume, say); Name labels its exit data.
EFI_STATUS VmBootLoadAndStartPath(const VM_BOOT_CONTEXT *Context, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                  const CHAR16 *Name);

// Console output for checks: a PrintLib format (%s, %r, %u, ...) printed as
// one line (at most VM_BOOT_LINE_LENGTH characters; longer text is cut).
constexpr UINTN VM_BOOT_LINE_LENGTH = 256;
VOID VmBootPrintLine(const CHAR16 *Format, ...);
