// What the companions that look after the setup variables share: the buffer
// varstores that the setup formsets declare, read from the HII database's
// copy of their package lists (found through SetupPagesDxe's
// SetupHiiHandleProtocol). The forms are outside input to the companions:
// every package and opcode is read within the bounds of what holds it
// (Library/HiiPackageWalk.h).
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupHiiHandle.h>

// The four setup formsets, in the order the companions visit them.
inline constexpr const EFI_GUID *SETUP_FORMSETS[] = {&MainFormsetGuid, &SecurityFormsetGuid, &AdvancedFormsetGuid,
                                                     &UefiDriversFormsetGuid};

// The longest varstore name the forms use is far below this.
constexpr UINTN SETUP_VARSTORE_MAX_NAME_CHARS = 64;

// A buffer varstore as declared (out of the packed opcode, aligned), its
// name widened to CHAR16.
struct SETUP_VARSTORE {
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  CHAR16 Name[SETUP_VARSTORE_MAX_NAME_CHARS];
};

// FALSE when Op is not a buffer varstore, is too short, or its name is
// empty, has no terminator inside the opcode or is longer than the companions
// take.
BOOLEAN ReadSetupVarStore(const EFI_IFR_OP_HEADER *Op, UINTN Length, SETUP_VARSTORE *Store);

// Visit(Forms, Length, Store) for every buffer varstore that the form
// packages of an exported list declare (the form package holding it and the
// varstore). The first failure of a visit is returned after the other
// varstores were visited; a malformed package ends the walk of that package
// (EFI_VOLUME_CORRUPTED unless a visit failed first).
template <typename VISIT>
EFI_STATUS ForEachVarStore(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN Size, VISIT Visit) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  IfrListWalk Walk(List, Size);
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN OpLength = 0;
  while (Walk.Next(&Op, &OpLength)) {
    SETUP_VARSTORE Store;
    if (!ReadSetupVarStore(Op, OpLength, &Store)) {
      continue;
    }
    const EFI_STATUS Status = Visit(Walk.Package(), Walk.PackageLength(), Store);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  if (Walk.Malformed() && !EFI_ERROR(Result)) {
    Result = EFI_VOLUME_CORRUPTED;
  }
  return Result;
}

// SetupPagesDxe's lookup of its formsets' package lists; NULL without it.
const SETUP_HII_HANDLE_PROTOCOL *LocateSetupHiiHandles();

// ForEachVarStore over the database's copy of each formset given that
// SetupHiiHandleProtocol names (one it does not name is left out); Visit
// also gets the package list's HII handle first. EFI_NOT_FOUND without the
// protocol; otherwise the first failure of a formset, the other formsets
// being done all the same.
template <typename VISIT>
EFI_STATUS ForEachSetupVarStore(const EFI_GUID *const *Formsets, UINTN Count, VISIT Visit) {
  const SETUP_HII_HANDLE_PROTOCOL *Lookup = LocateSetupHiiHandles();
  if (Lookup == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_HII_HANDLE Handle = Lookup->GetHiiHandle(Formsets[Index]);
    if (Handle == nullptr) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = HiiExportPackageList(Handle, &List, &Size);
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
    if (!EFI_ERROR(Status)) {
      Status = ForEachVarStore(Export.Get(), Size,
                               [&](const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length, const SETUP_VARSTORE &Store) {
                                 return Visit(Handle, Forms, Length, Store);
                               });
    }
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}
