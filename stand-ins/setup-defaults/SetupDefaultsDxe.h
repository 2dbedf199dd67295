// SetupDefaultsDxe: the platform's keeper of the setup defaults. On a first
// boot (or after the variable store was cleared) the variables behind the
// setup formsets' varstores do not exist yet; this driver creates each
// missing one from the forms' standard defaults, so that the form browser
// shows and saves every page (the setup driver writes only variables that
// exist). Variables that exist are never touched. The same code is a
// boot-service driver image in the EFI build and a library in the host build.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// For each of the four setup formsets whose package list SetupPagesDxe's
// SetupHiiHandleProtocol names, CreateMissingVarStores on the database's
// copy. EFI_NOT_FOUND without SetupHiiHandleProtocol (in a firmware volume
// the dependency expression waits for it); otherwise the first failure of a
// formset (the other formsets are still done), EFI_SUCCESS when every
// varstore has its variable.
EFI_STATUS EFIAPI SetupDefaultsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Creates the missing variable of every buffer varstore that the form
// packages of an exported package list declare, from their standard
// defaults; *Created counts the variables made (may be NULL). Volatile
// attributes for the flag variables that firmware writes at every boot
// (SetupVariableDefaultsIsVolatile), non-volatile for the settings. A
// varstore that no question stores into is not created: the browser never
// loads or saves it, and its variable belongs to the driver that writes it
// (the last remote-diagnostics run's record, whose absence means "never
// run"). A varstore whose name does not end inside its opcode is skipped; a malformed
// package ends the walk of that package (EFI_VOLUME_CORRUPTED after the
// varstores before it were done). The first SetVariable failure is returned
// after the other varstores were tried.
EFI_STATUS CreateMissingVarStores(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN Size, UINTN *Created);

// Writes into Buffer (Size bytes, zeroed by the caller) the standard default
// of every question of the form package stored in varstore VarStoreId:
// a checkbox its default flag, a one-of its default option (its first
// option when none is marked), a numeric its minimum; a DEFAULT opcode of
// the standard store overrides each. Where several questions store into
// the same bytes (variants of one setting), the first one in the forms
// decides. A question that does not fit the buffer is skipped. *Questions
// (may be NULL) counts the questions stored in the varstore.
EFI_STATUS FillVarStoreDefaults(const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length, EFI_VARSTORE_ID VarStoreId,
                                UINT8 *Buffer, UINTN Size, UINTN *Questions);

// Whether a setup variable is one of the flag variables that firmware
// creates volatile at every boot (the forms test them; nothing saves them).
BOOLEAN SetupVariableDefaultsIsVolatile(const CHAR16 *Name);
