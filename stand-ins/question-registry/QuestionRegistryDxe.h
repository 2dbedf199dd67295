// QuestionRegistryDxe: our own SetupQuestionRegistry, the outside component
// the setup drivers register their question handlers with. The same code is
// a boot-service driver image in the EFI build and a library in the host
// build, whose tests call the entry like the firmware's dispatcher would.
#pragma once

#include <Uefi.h>

// Installs SetupQuestionRegistry on a new handle with no registrations.
// EFI_ALREADY_STARTED when a registry is installed already (a second one
// would split the registrations between two tables).
EFI_STATUS EFIAPI QuestionRegistryDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The pool block holding the registrations, NULL while there are none. The
// registry keeps it for the rest of the boot; it moves when the table grows
// (for whoever accounts memory, e.g. a test's leak check).
const VOID *QuestionRegistryStorage();

// Most registrations the table holds: far above the few dozen questions the
// setup drivers answer, low enough that a caller registering in a loop gets
// EFI_OUT_OF_RESOURCES instead of exhausting pool.
constexpr UINTN QUESTION_REGISTRY_MAX_ENTRIES = 4096;
