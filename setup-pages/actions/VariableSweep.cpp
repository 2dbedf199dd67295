// "Save Custom Defaults": a sweep over the form packages of every package
// list in the HII database, this driver's and other drivers' alike. Each
// buffer varstore they declare gets a twin variable holding the form
// browser's current value of it, and the setup defaults service is then
// asked to save the custom defaults, which picks the twins up.
//
// The forms in the database are outside input here: every package and
// opcode is read within the bounds of what holds it (Library/HiiPackageWalk.h),
// and a varstore name is taken only when its terminator lies inside its
// opcode.
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

#include <MainIfr.h>

namespace SetupPages {

namespace {

// The entry with this GUID and exactly this name, if the list has one.
BOOLEAN IsListed(const SETUP_VARSTORE_ENTRY *Head, const IFR_VARSTORE_FIELDS &Store) {
  for (const SETUP_VARSTORE_ENTRY *Entry = Head->Next; Entry != Head; Entry = Entry->Next) {
    if (!CompareGuid(&Entry->Guid, &Store.Guid)) {
      continue;
    }
    UINTN Index = 0;
    while (Index < Store.NameLength && Entry->Name[Index] == CHAR16(UINT8(Store.Name[Index]))) {
      Index++;
    }
    if (Index == Store.NameLength && Entry->Name[Index] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS Append(SETUP_VARSTORE_ENTRY *Head, const IFR_VARSTORE_FIELDS &Store) {
  PoolPtr<SETUP_VARSTORE_ENTRY> Entry(AllocateZeroPool(sizeof(SETUP_VARSTORE_ENTRY)));
  PoolPtr<CHAR16> Name(AllocateZeroPool((Store.NameLength + 1) * sizeof(CHAR16)));
  if (!Entry || !Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Store.NameLength; Index++) {
    Name[Index] = CHAR16(UINT8(Store.Name[Index]));
  }
  CopyGuid(&Entry->Guid, &Store.Guid);
  Entry->Size = Store.Size;
  Entry->Name = Name.Release();
  SETUP_VARSTORE_ENTRY *Node = Entry.Release();
  Node->Next = Head;
  Node->Previous = Head->Previous;
  Head->Previous->Next = Node;
  Head->Previous = Node;
  return EFI_SUCCESS;
}

// The twin of one varstore from the browser's current value, when the
// browser delivers it.
VOID WriteTwin(const SETUP_VARSTORE_ENTRY &Entry) {
  if (Entry.Size == 0) {
    return; // nothing to deliver (and a write of no data would delete)
  }
  // The value may hold a secret (the upload password of the remote
  // diagnostics settings): wiped before it is freed.
  SecretPoolPtr<UINT8> Value(AllocateZeroPool(Entry.Size), Entry.Size);
  if (!Value || !HiiGetBrowserData(&Entry.Guid, Entry.Name, Entry.Size, Value.Get())) {
    return;
  }
  PoolPtr<CHAR16> TwinName(
      MakeCustomName(Entry.Name, StrSize(Entry.Name), SETUP_DEFAULTS_TWIN_SUFFIX, sizeof SETUP_DEFAULTS_TWIN_SUFFIX));
  if (!TwinName) {
    return;
  }
  gModule.RuntimeServices->SetVariable(TwinName.Get(), &Entry.Guid, SETUP_DEFAULTS_TWIN_ATTRIBUTES, Entry.Size, Value.Get());
}

} // namespace

EFI_STATUS FindFormSetIfrInList(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize, UINTN *Size,
                                UINT8 **Buffer) {
  if (Buffer != nullptr) {
    *Buffer = nullptr;
  }
  if (List == nullptr || Size == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageWalk Packages = HiiPackageWalk::OfList(List, BufferSize);
  const EFI_HII_PACKAGE_HEADER *Package = nullptr;
  UINTN PackageLength = 0;
  while (Packages.Next(&Package, &PackageLength)) {
    if (Package->Type != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    IfrOpcodeWalk Opcodes(Package, PackageLength);
    const EFI_IFR_OP_HEADER *Op = nullptr;
    UINTN OpLength = 0;
    while (Opcodes.Next(&Op, &OpLength)) {
      if (Op->OpCode != EFI_IFR_FORM_SET_OP) {
        continue;
      }
      const auto *Start = reinterpret_cast<const UINT8 *>(Op);
      const UINTN StreamSize = UINTN(reinterpret_cast<const UINT8 *>(Package) + PackageLength - Start);
      *Buffer = static_cast<UINT8 *>(AllocateCopyPool(StreamSize, Start));
      if (*Buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      *Size = StreamSize;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FindFormSetIfr(EFI_HII_HANDLE HiiHandle, UINTN *Size, UINT8 **Buffer) {
  if (Buffer != nullptr) {
    *Buffer = nullptr;
  }
  if (HiiHandle == nullptr || Size == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  UINTN ListSize = 0;
  const EFI_STATUS Status = HiiExportPackageList(HiiHandle, &List, &ListSize);
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return FindFormSetIfrInList(Export.Get(), ListSize, Size, Buffer);
}

EFI_STATUS AddVarStoresOfFormSet(SETUP_VARSTORE_ENTRY *Head, const UINT8 *Ifr, UINTN Size) {
  if (Head == nullptr || Ifr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IfrOpcodeWalk Walk = IfrOpcodeWalk::OfOpcodes(Ifr, Size);
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN Length = 0;
  while (Walk.Next(&Op, &Length)) {
    IFR_VARSTORE_FIELDS Store;
    if (!IfrReadVarStore(Op, Length, &Store) || IsListed(Head, Store)) {
      continue;
    }
    const EFI_STATUS Status = Append(Head, Store);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

SETUP_VARSTORE_ENTRY *CollectVarStores() {
  auto *Head = static_cast<SETUP_VARSTORE_ENTRY *>(AllocateZeroPool(sizeof(SETUP_VARSTORE_ENTRY)));
  if (Head == nullptr) {
    return nullptr;
  }
  Head->Next = Head->Previous = Head;
  PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(nullptr));
  if (!Handles) {
    return Head;
  }
  for (UINTN Index = 0; Handles[Index] != nullptr; Index++) {
    UINT8 *Ifr = nullptr;
    UINTN Size = 0;
    if (EFI_ERROR(FindFormSetIfr(Handles[Index], &Size, &Ifr))) {
      continue;
    }
    PoolPtr<UINT8> Stream(Ifr);
    // An entry that cannot be allocated is left out; the sweep goes on
    // with what it found.
    AddVarStoresOfFormSet(Head, Stream.Get(), Size);
  }
  return Head;
}

VOID FreeVarStoreList(SETUP_VARSTORE_ENTRY *Head) {
  if (Head == nullptr) {
    return;
  }
  while (Head->Next != Head) {
    SETUP_VARSTORE_ENTRY *Entry = Head->Next;
    Head->Next = Entry->Next;
    Entry->Next->Previous = Head;
    FreePool(Entry->Name);
    FreePool(Entry);
  }
  FreePool(Head);
}

CHAR16 *MakeCustomName(const CHAR16 *Name, UINTN NameBytes, const CHAR16 *Suffix, UINTN SuffixBytes) {
  auto Whole = [](const CHAR16 *Text, UINTN Bytes) {
    return Text != nullptr && Bytes >= sizeof(CHAR16) && Bytes % sizeof(CHAR16) == 0 &&
           Text[Bytes / sizeof(CHAR16) - 1] == 0;
  };
  if (!Whole(Name, NameBytes) || !Whole(Suffix, SuffixBytes) || NameBytes > MAX_UINTN - SuffixBytes) {
    return nullptr;
  }
  auto *Twin = static_cast<CHAR16 *>(AllocateZeroPool(NameBytes + SuffixBytes));
  if (Twin == nullptr) {
    return nullptr;
  }
  const UINTN NameChars = NameBytes / sizeof(CHAR16) - 1;
  CopyMem(Twin, Name, NameChars * sizeof(CHAR16));
  CopyMem(Twin + NameChars, Suffix, SuffixBytes);
  return Twin;
}

VOID SaveCustomDefaultsFlow() {
  SETUP_VARSTORE_ENTRY *Head = CollectVarStores();
  if (Head != nullptr) {
    for (const SETUP_VARSTORE_ENTRY *Entry = Head->Next; Entry != Head; Entry = Entry->Next) {
      WriteTwin(*Entry);
    }
    FreeVarStoreList(Head);
  }
  const SETUP_DEFAULTS_PROTOCOL *Defaults = LocateSetupDefaults();
  if (Defaults != nullptr && Defaults->SaveCustomDefaults != nullptr) {
    Defaults->SaveCustomDefaults(FillDefaultsRequest(SetupDefaultsCallerSaveCustom, nullptr));
  }
}

EFI_STATUS EFIAPI OnSaveCustomDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionSaveCustomDefaultsYes)) {
    return EFI_INVALID_PARAMETER;
  }
  SaveCustomDefaultsFlow();
  return EFI_SUCCESS;
}

} // namespace SetupPages
