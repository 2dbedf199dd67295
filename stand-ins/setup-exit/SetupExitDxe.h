// SetupExitDxe: our SetupExitProtocol, the platform's knowledge of what
// leaving setup takes.
//
// SaveChanges saves what the user changed: for every buffer varstore of the
// four setup formsets whose variable exists non-volatile (the flag variables
// are firmware's), the form browser's current value (HiiGetBrowserData, laid
// over the variable's bytes, so bytes no question covers keep theirs) is
// compared with the variable and, when it differs, routed to the formset's
// driver through configuration routing (RouteConfig), as the browser's own
// save would. It answers TRUE exactly when a setting was saved: the machine
// restarts to take it; with nothing changed there is nothing to restart for.
// Only the formset the browser holds open delivers its varstores.
//
// ConfirmOptionRomManagement answers whether the restart into the 3rd-party
// option-ROM management application is to go ahead: this platform has no
// such application, so FALSE (SetupExitDxeSetOptionRomManagementAnswer
// changes that, for tests).
//
// Every call is logged in SETUP_EXIT_LOG_NAME (StandInCallLog.h). The same
// code is a boot-service driver image in the EFI build and a library in the
// host build.
#pragma once

#include <Protocol/SetupExit.h>

// The log: Function the slot (below); SaveChanges: Argument 1 when it was
// given the installed interface, Detail the varstores saved; both: Flags the
// answer.
inline constexpr const CHAR16 *SETUP_EXIT_LOG_NAME = u"SetupExitCalls";
enum SETUP_EXIT_FUNCTION : UINT8 {
  SetupExitSaveChanges = 1,
  SetupExitConfirmOptionRomManagement = 2,
};

constexpr BOOLEAN SETUP_EXIT_OPTION_ROM_MANAGEMENT_ANSWER = FALSE;
VOID SetupExitDxeSetOptionRomManagementAnswer(BOOLEAN Answer);

// Installs SetupExitProtocol on a new handle. EFI_ALREADY_STARTED when one is
// installed already.
EFI_STATUS EFIAPI SetupExitDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
