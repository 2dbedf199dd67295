// FrontPage: the VM platform's setup front end, an application started after
// the drivers were dispatched. It lists the setup formsets in the order Main,
// Security, Advanced, UEFI Drivers; Enter opens the chosen one in the
// platform's form browser (SendForm), and Esc there comes back to the list.
// Below the formsets, "Restart" resets the machine (variables kept) and
// "Power Off" turns it off; Esc on the list leaves the application. When the
// browser asks for a reset (a saved setting needs one) the machine restarts
// on the way back to the list (in the "screens" mode such a request is not
// followed: the walk goes on).
//
// Before the browser opens, the front page does what the platform's setup
// front end does: it grants write access (SetupMiscMemFlags byte 0) when the
// password store holds no administrator password, or after the user typed
// it at the prompt the console announces with "FRONT-PAGE: administrator
// password" (a wrong one or Escape leaves the pages read-only:
// "FRONT-PAGE: write access not granted: <status>"); before each visit it
// also sets SetupMiscMemFlags bytes 1 and 2 when the store holds an
// administrator or a power-on password (the Security page shows the
// "Change" actions then, else the "Create" ones); and it installs
// SetupBrowserPresenceProtocol for as long as the browser is up.
//
// Load options (UCS-2) choose a mode for scripts:
//   "screens"  opens every form of every formset in turn (SendForm with its
//              form ID), each announced on the console by a line
//              "FRONT-PAGE: screen <n> <formset> 0x<form id> <title>", so a
//              script can picture it and press Esc, and followed by
//              "FRONT-PAGE: back from screen <n>: <SendForm's status>"; then
//              "FRONT-PAGE: screens done" and the application returns
//              (EFI_SUCCESS unless a formset could not be read).
// Without options the list waits for the user; "FRONT-PAGE: ready" on the
// console says the list is up, "FRONT-PAGE: open <formset>" and
// "FRONT-PAGE: back from <formset>: <status>" frame every visit.
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI FrontPageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
