// SetupDefaultsDxe: the platform's keeper of the setup defaults. On a first
// boot (or after the variable store was cleared) the variables behind the
// setup formsets' varstores do not exist yet; this driver creates each
// missing one from the forms' standard defaults, so that the form browser
// shows and saves every page (the setup driver writes only variables that
// exist). Variables that exist are not touched at start-up.
//
// It then publishes SetupDefaultsProtocol, whose functions act on the
// settings of the four setup formsets (their varstores, without the flag
// variables firmware writes at every boot and the manufacturing data under
// FactoryVariableGuid):
//   ApplyFactoryDefaults     every setting rewritten from the forms' standard
//                            defaults (a varstore no question stores into is
//                            left alone);
//   ApplyCustomDefaults      every setting that has a custom default
//                            (<name>_CUSTOM, non-volatile) rewritten from it;
//   SaveCustomDefaults       the twin of every setting that "Save Custom
//                            Defaults" left (<name>_CUSTOM_BS, boot-service
//                            access only, of the varstore's size) kept as its
//                            custom default, and the twin removed;
//   RestoreSecurityDefaults  the settings of the Security formset rewritten
//                            from the standard defaults (the data pointer, a
//                            typed password, is not used or kept).
// Each checks its request (one entry, of kind DEFAULTS_ENTRY_KIND_SETUP;
// EFI_INVALID_PARAMETER otherwise, nothing done) and answers the first
// failure of a variable, the others being done all the same. Every call is
// logged in SETUP_DEFAULTS_LOG_NAME (StandInCallLog.h) with what its request
// held. The same code is a boot-service driver image in the EFI build and a
// library in the host build.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/SetupDefaults.h>

// The log of the protocol's calls: one STAND_IN_CALL_RECORD each, Function
// the slot (below), Argument the request's entry count, Flags
// SETUP_DEFAULTS_LOG_DATA_GIVEN when the entry had a data pointer, Detail the
// entry's kind (0 without an entry).
inline constexpr const CHAR16 *SETUP_DEFAULTS_LOG_NAME = u"SetupDefaultsCalls";
enum SETUP_DEFAULTS_FUNCTION : UINT8 {
  SetupDefaultsApplyFactory = 1,
  SetupDefaultsApplyCustom = 2,
  SetupDefaultsSaveCustom = 3,
  SetupDefaultsRestoreSecurity = 4,
};
constexpr UINT16 SETUP_DEFAULTS_LOG_DATA_GIVEN = 0x0001;

// A custom default: the varstore's name followed by this suffix, the same
// GUID, non-volatile (no runtime access: it is the platform's, not the OS's).
inline constexpr CHAR16 SETUP_DEFAULTS_CUSTOM_SUFFIX[] = u"_CUSTOM";
constexpr UINT32 SETUP_DEFAULTS_CUSTOM_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// For each of the four setup formsets whose package list SetupPagesDxe's
// SetupHiiHandleProtocol names, CreateMissingVarStores on the database's
// copy; then SetupDefaultsProtocol is installed. EFI_NOT_FOUND without
// SetupHiiHandleProtocol (in a firmware volume the dependency expression
// waits for it); otherwise the first failure of a formset (the other
// formsets are still done; nothing is installed then), EFI_ALREADY_STARTED
// when the protocol is there already, EFI_SUCCESS.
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
