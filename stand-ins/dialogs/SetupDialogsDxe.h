// SetupDialogsDxe: our own SetupDialogProtocol and SetupPasswordDialogProtocol,
// the pop-up services the setup drivers call. The dialogs are drawn over the
// console with simple text output and answered from the console's keyboard.
// The same code is a boot-service driver image in the EFI build and a library
// in the host build, whose tests call the entry like the firmware's
// dispatcher would and type on the emulated machine's keyboard.
//
// Keys: Enter confirms (the highlighted button, or the entry); Escape leaves
// with EFI_ABORTED; Left/Up and Right/Down/Tab move between buttons;
// printable characters and Backspace edit an entry, which takes at most its
// MaxLength characters (further ones are ignored). A password prompt shows
// '*' for each character when asked to mask.
//
// Choices where the callers leave the service free:
// - A countdown runs only when the caller enables it with a nonzero number of
//   seconds; it is shown in the bottom border, ticks on a one-second periodic
//   timer event and ends with EFI_TIMEOUT and the default button's Value in
//   *Selected. Any key stops it (the user is there to answer).
// - Escape in a button dialog writes SETUP_DIALOG_NOTHING_SELECTED to
//   *Selected (*Result); a text entry that does not succeed leaves *Text NULL
//   and *Length 0.
// - Returned text is a pool string the caller frees: for a text entry of
//   MaxLength + 1 characters, terminated after the entry; for an empty
//   password NULL. Password characters are wiped from every buffer freed here.
// - Missing out-parameters, button arrays without a button, a password
//   message of more than SETUP_PASSWORD_MESSAGE_MAX_LINES lines, and a NULL
//   line array with lines to show give EFI_INVALID_PARAMETER; without a
//   keyboard (ConIn) a waiting dialog gives EFI_DEVICE_ERROR. The progress
//   window succeeds even when there is no screen to draw on.
// - The constant arguments of the callers (Reserved, Option1..3, the UINT16
//   and UINT64 of the password message) change nothing. The entries the
//   setup drivers never call return EFI_UNSUPPORTED.
#pragma once

#include <Uefi.h>

// Installs both protocols on a new handle. EFI_ALREADY_STARTED when either
// is installed already (callers would reach only the first of two).
EFI_STATUS EFIAPI SetupDialogsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
