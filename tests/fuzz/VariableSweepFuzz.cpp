// libFuzzer target: the IFR walk of SetupPagesDxe's variable sweep ("Save
// Custom Defaults") over forms that come from the HII database. Each input is
// an exported package list: FindFormSetIfrInList finds its form set, and
// AddVarStoresOfFormSet collects the varstores of that stream (and of the
// input itself, read as a stream); when the database takes the input as a
// package list, CollectVarStores sweeps it from there too. Besides the
// sanitizers, every input must leave: a form-set copy that is a slice of the
// input starting with the form-set opcode (none on failure); entries whose
// names are terminated ASCII names of the input, each (GUID, name) once; no
// pool allocated and no fault of the machine once the lists are freed.
#include "FuzzChecks.h"

#include "actions/SetupActions.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <host/Hii.h>
#include <host/Machine.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using SetupPages::SETUP_VARSTORE_ENTRY;

fuzz::HiiWorld *gWorld = nullptr;

// The entries are sound, and then freed.
void CheckAndFree(SETUP_VARSTORE_ENTRY *Head, const uint8_t *Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char *>(Data), Size);
  std::set<std::pair<std::string, std::u16string>> Seen;
  for (const SETUP_VARSTORE_ENTRY *E = Head->Next; E != Head; E = E->Next) {
    fuzz::Expect(E->Next->Previous == E && E->Previous->Next == E, "broken links");
    std::string Ascii;
    size_t Length = 0;
    while (E->Name[Length] != 0) {
      fuzz::Expect(E->Name[Length] < 0x100, "a name character beyond a byte");
      Ascii.push_back(char(E->Name[Length]));
      Length++;
      fuzz::Expect(Length <= Size, "a name longer than the input");
    }
    Ascii.push_back('\0');
    fuzz::Expect(Input.find(Ascii) != std::string::npos, "a name not in the input, terminated");
    const std::string Guid(reinterpret_cast<const char *>(&E->Guid), sizeof E->Guid);
    fuzz::Expect(Seen.insert({Guid, std::u16string(E->Name)}).second, "a varstore listed twice");
  }
  SetupPages::FreeVarStoreList(Head);
}

SETUP_VARSTORE_ENTRY *NewHead() {
  auto *Head = static_cast<SETUP_VARSTORE_ENTRY *>(AllocateZeroPool(sizeof(SETUP_VARSTORE_ENTRY)));
  fuzz::Expect(Head != nullptr, "no head");
  Head->Next = Head->Previous = Head;
  return Head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    gWorld = fuzz::StartHiiWorld();
  }
  host::Machine &M = *gWorld->Machine;
  // The input in pool memory of its own size, so that a read past it is caught.
  auto *List = static_cast<uint8_t *>(AllocateCopyPool(Size == 0 ? 1 : Size, Data));
  fuzz::Expect(List != nullptr, "no copy");

  UINTN StreamSize = 0;
  UINT8 *Stream = nullptr;
  const EFI_STATUS Found = SetupPages::FindFormSetIfrInList(
      reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List), Size, &StreamSize, &Stream);
  fuzz::Expect(EFI_ERROR(Found) == (Stream == nullptr), "a copy without success, or success without a copy");
  SETUP_VARSTORE_ENTRY *Head = NewHead();
  if (Stream != nullptr) {
    fuzz::Expect(StreamSize >= 2 && StreamSize <= Size && Stream[0] == EFI_IFR_FORM_SET_OP, "not a form-set stream");
    fuzz::Expect(std::string(reinterpret_cast<const char *>(Data), Size)
                   .find(std::string(reinterpret_cast<const char *>(Stream), StreamSize)) != std::string::npos,
           "the stream is not a slice of the input");
    SetupPages::AddVarStoresOfFormSet(Head, Stream, StreamSize);
    FreePool(Stream);
  }
  SetupPages::AddVarStoresOfFormSet(Head, List, Size);
  CheckAndFree(Head, Data, Size);

  // Through the database, when it takes the input as a package list (its
  // caller vouches for the length the header gives: within the input here).
  EFI_HII_HANDLE Handle = nullptr;
  const EFI_HII_DATABASE_PROTOCOL *Db = gWorld->Hii->Database();
  UINT32 Claimed = 0;
  if (Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    std::memcpy(&Claimed, Data + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), sizeof Claimed);
  }
  if (Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER) && Claimed <= Size &&
      Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List), nullptr, &Handle) ==
          EFI_SUCCESS) {
    SETUP_VARSTORE_ENTRY *Swept = SetupPages::CollectVarStores();
    fuzz::Expect(Swept != nullptr, "no list");
    CheckAndFree(Swept, Data, Size);
    Db->RemovePackageList(Db, Handle);
  }
  FreePool(List);

  fuzz::ExpectMachineClean(M);
  return 0;
}
