// SetupQuestionRegistry as a small driver of ours.
//
// Storage: one pool array of registrations {question ID, handler} in
// registration order; it starts at 16 entries when the first handler is
// registered, doubles when full (up to QUESTION_REGISTRY_MAX_ENTRIES) and is
// freed when the last registration is removed.
//
// Register (slot 0): refuses a NULL handler and a question ID that is 0 or
// wider than 16 bits (EFI_INVALID_PARAMETER: no browser question can have
// it), and the same handler a second time for the same ID
// (EFI_ALREADY_STARTED: it would run twice per question). The same handler
// under several IDs is fine.
//
// Unregister (slot 1, which the setup drivers never call): takes the
// arguments of Register and removes that registration, keeping the order of
// the others; EFI_NOT_FOUND when there is none.
//
// Lookup (slot 2): hands out the handlers of one ID in registration order,
// one per call, EFI_VOLUME_FULL while another follows and EFI_SUCCESS with
// the last. The position is kept per question ID, as a mark on each
// registration already handed out in the current pass; the pass ends (the
// marks are cleared) with the last handler, so the next Lookup starts again
// at the first. An ID with no handler gives EFI_NOT_FOUND. A pass cut short
// because the handlers still due were unregistered also ends with
// EFI_NOT_FOUND, never by starting over (a handler must not run twice in one
// pass). A handler registered during a pass is due in that pass.
#include "QuestionRegistryDxe.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupQuestionRegistry.h>

namespace {

constexpr UINTN kFirstCapacity = 16;
constexpr UINTN kLargestQuestionId = 0xFFFF;

struct REGISTRATION {
  UINTN QuestionId;
  SETUP_QUESTION_HANDLER Handler;
  BOOLEAN Given; // handed out by Lookup in the current pass over its ID
};

struct REGISTRY {
  EFI_BOOT_SERVICES *BootServices;
  EFI_HANDLE Handle;
  REGISTRATION *Entries; // pool; Capacity entries, the first Count in use
  UINTN Count;
  UINTN Capacity;
};

constinit REGISTRY gRegistry = {};

// Room for one more registration.
EFI_STATUS Reserve() {
  if (gRegistry.Count < gRegistry.Capacity) {
    return EFI_SUCCESS;
  }
  if (gRegistry.Capacity >= QUESTION_REGISTRY_MAX_ENTRIES) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN Capacity = gRegistry.Capacity == 0 ? kFirstCapacity : gRegistry.Capacity * 2;
  VOID *Grown = nullptr;
  const EFI_STATUS Status =
      gRegistry.BootServices->AllocatePool(EfiBootServicesData, Capacity * sizeof(REGISTRATION), &Grown);
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gRegistry.Entries != nullptr) {
    CopyMem(Grown, gRegistry.Entries, gRegistry.Count * sizeof(REGISTRATION));
    gRegistry.BootServices->FreePool(gRegistry.Entries);
  }
  gRegistry.Entries = static_cast<REGISTRATION *>(Grown);
  gRegistry.Capacity = Capacity;
  return EFI_SUCCESS;
}

// Index of the registration of Handler under QuestionId, or Count.
UINTN Find(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
  UINTN Index = 0;
  while (Index < gRegistry.Count &&
         (gRegistry.Entries[Index].QuestionId != QuestionId || gRegistry.Entries[Index].Handler != Handler)) {
    Index++;
  }
  return Index;
}

// Index of the first registration of QuestionId at or after From, or Count.
UINTN NextOf(UINTN QuestionId, UINTN From) {
  UINTN Index = From;
  while (Index < gRegistry.Count && gRegistry.Entries[Index].QuestionId != QuestionId) {
    Index++;
  }
  return Index;
}

// Ends the pass over QuestionId: the next Lookup starts at its first handler.
VOID EndPass(UINTN QuestionId) {
  for (UINTN Index = 0; Index < gRegistry.Count; Index++) {
    if (gRegistry.Entries[Index].QuestionId == QuestionId) {
      gRegistry.Entries[Index].Given = FALSE;
    }
  }
}

EFI_STATUS EFIAPI Register(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
  if (Handler == nullptr || QuestionId == 0 || QuestionId > kLargestQuestionId) {
    return EFI_INVALID_PARAMETER;
  }
  if (Find(QuestionId, Handler) != gRegistry.Count) {
    return EFI_ALREADY_STARTED;
  }
  const EFI_STATUS Status = Reserve();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gRegistry.Entries[gRegistry.Count++] = {QuestionId, Handler, FALSE};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unregister(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler) {
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Index = Find(QuestionId, Handler);
  if (Index == gRegistry.Count) {
    return EFI_NOT_FOUND;
  }
  CopyMem(&gRegistry.Entries[Index], &gRegistry.Entries[Index + 1],
          (gRegistry.Count - Index - 1) * sizeof(REGISTRATION));
  gRegistry.Count--;
  if (gRegistry.Count == 0) {
    gRegistry.BootServices->FreePool(gRegistry.Entries);
    gRegistry.Entries = nullptr;
    gRegistry.Capacity = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Lookup(UINTN QuestionId, SETUP_QUESTION_HANDLER *Handler) {
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Due = NextOf(QuestionId, 0);
  while (Due < gRegistry.Count && gRegistry.Entries[Due].Given) {
    Due = NextOf(QuestionId, Due + 1);
  }
  if (Due == gRegistry.Count) {
    // No handler at all, or the ones still due in this pass are gone.
    EndPass(QuestionId);
    return EFI_NOT_FOUND;
  }
  *Handler = gRegistry.Entries[Due].Handler;
  if (NextOf(QuestionId, Due + 1) < gRegistry.Count) {
    gRegistry.Entries[Due].Given = TRUE;
    return EFI_VOLUME_FULL;
  }
  EndPass(QuestionId);
  return EFI_SUCCESS;
}

constinit SETUP_QUESTION_REGISTRY_PROTOCOL gInterface = {Register, Unregister, Lookup};

} // namespace

const VOID *QuestionRegistryStorage() {
  return gRegistry.Entries;
}

EFI_STATUS EFIAPI QuestionRegistryDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Installed = nullptr;
  if (!EFI_ERROR(SystemTable->BootServices->LocateProtocol(&gSetupQuestionRegistryProtocolGuid, nullptr,
                                                           &Installed))) {
    return EFI_ALREADY_STARTED;
  }
  // A fresh table: on the host a later boot runs the same entry again.
  gRegistry = {};
  gRegistry.BootServices = SystemTable->BootServices;
  return gRegistry.BootServices->InstallProtocolInterface(
      &gRegistry.Handle, &gSetupQuestionRegistryProtocolGuid, EFI_NATIVE_INTERFACE, &gInterface);
}
