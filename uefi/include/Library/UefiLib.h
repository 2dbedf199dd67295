// UEFI library operations on top of the boot and runtime services.
#pragma once

#include <Uefi.h>

// Reads the whole variable into a new pool buffer the caller frees: a
// zero-size probe for the size, then one read of exactly that size.
// *Value is NULL and *Size 0 on every failure; the variable's status is returned
// (EFI_OUT_OF_RESOURCES when the buffer cannot be allocated, EFI_NOT_READY
// before LibraryInitialize). A variable that grows between the probe and the
// read is probed again, a few times, then EFI_BUFFER_TOO_SMALL is returned; one
// that shrinks is returned at its new size; one deleted in between gives
// EFI_NOT_FOUND. Nothing stays allocated on any failure. A probe that succeeds
// (a variable without data) gives EFI_SUCCESS with *Value NULL and *Size 0.
// *Attributes is written only on success.
EFI_STATUS GetVariable2(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size);
// As GetVariable2, also returning the attributes (Attributes may be NULL).
EFI_STATUS GetVariable3(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size,
                        UINT32 *Attributes);
EFI_STATUS GetEfiGlobalVariable2(const CHAR16 *Name, VOID **Value, UINTN *Size);

// Creates a notify-signal event at NotifyTpl and registers it for installations
// of ProtocolGuid made from now on. Unlike the EDK II function of the same
// purpose it does not signal the event at creation: a caller that wants the
// protocols already installed handled signals it itself. NULL on failure (also
// for a NULL ProtocolGuid, NotifyFunction or Registration), with nothing left
// allocated or registered (the event is closed again and *Registration set to
// NULL when the registration fails).
EFI_EVENT EfiCreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl,
                                       EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                       VOID **Registration);

// Installs Interface under ProtocolGuid on a new handle (in *Handle when
// Handle is not NULL), as the one instance of that protocol in the system:
// EFI_ALREADY_STARTED, with nothing installed, when one is found already;
// EFI_NOT_READY before LibraryInitialize.
EFI_STATUS InstallSoleProtocolInterface(const EFI_GUID *ProtocolGuid, VOID *Interface, EFI_HANDLE *Handle);

// The table the system table lists under TableGuid, in *Table: EFI_NOT_FOUND
// (and *Table NULL) when there is none, EFI_INVALID_PARAMETER for a NULL
// argument, EFI_NOT_READY before LibraryInitialize.
EFI_STATUS EfiGetSystemConfigurationTable(const EFI_GUID *TableGuid, VOID **Table);

// Checks that a system table looks real before any of it is used.
BOOLEAN IsSystemTableValid(const EFI_SYSTEM_TABLE *SystemTable);
