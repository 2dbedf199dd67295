// QuilletApp: the small diagnostics application of the platform's Quillet
// package (SysDiags.tar, packed by GNU tar at build time; SysDiags.efi in
// it, which a run launches from the RAM disk). It writes the logs a run
// uploads into the root of the volume it was loaded from:
//   - every run: SystemDiags.log and SystemDiagsCeeHistory.log;
//   - with " /factory" in its load options (an unattended run) also
//     \Logs\factory.csv, SystemCheckDataCollect.log and SystemCheck.log.
// Each log's first line names it and the mode ("interactive" or
// "factory"), so the server's copies show which run wrote them. A log it
// cannot write ends it with that status. QuilletNoLogsApp (the VM tests'
// "no log written" package) writes none.
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI QuilletAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
