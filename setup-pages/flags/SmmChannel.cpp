// The SMM communication region allocator and the sending of a buffer.
#include "flags/SmmChannel.h"
#include "entry/SetupPagePrivate.h"

#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SmmCommunication.h>

namespace SetupPages {

namespace {

constinit const EFI_SMM_COMMUNICATION_PROTOCOL *gSmmCommunication = nullptr;

// The table's entries are walked EFI_MEMORY_DESCRIPTOR by EFI_MEMORY_DESCRIPTOR.
constexpr UINTN kEntrySize = sizeof(EFI_MEMORY_DESCRIPTOR);
constexpr UINT64 kMarkMask = 0xFFFFFFFFull;

// The allocator's pool: entries 1 to NumberOfEntries - 1 of the published
// table; none for a table of fewer than two entries.
struct REGION_POOL {
  UINT8 *Entries = nullptr; // entry 1
  UINTN Count = 0;

  EFI_MEMORY_DESCRIPTOR &operator[](UINTN Index) const {
    return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Entries + Index * kEntrySize);
  }
};

BOOLEAN FindPool(REGION_POOL *Pool) {
  VOID *Found = nullptr;
  if (EFI_ERROR(EfiGetSystemConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, &Found)) ||
      Found == nullptr) {
    return FALSE;
  }
  auto *Table = static_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Found);
  Pool->Entries = reinterpret_cast<UINT8 *>(Table + 1) + kEntrySize;
  Pool->Count = Table->NumberOfEntries == 0 ? 0 : Table->NumberOfEntries - 1;
  return TRUE;
}

// Bytes a region holds, without overflowing for absurd page counts.
UINT64 RegionCapacity(const EFI_MEMORY_DESCRIPTOR &Entry) {
  return Entry.NumberOfPages > (MAX_UINT64 >> 12) ? MAX_UINT64 : EFI_PAGES_TO_SIZE(Entry.NumberOfPages);
}

} // namespace

EFI_STATUS ClaimCommRegion(VOID **Buffer, UINTN Size) {
  if (Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  REGION_POOL Pool;
  // The mark keeps the size in 32 bits: a larger buffer has no region.
  if (!FindPool(&Pool) || Size > MAX_UINT32) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Pool.Count; Index++) {
    EFI_MEMORY_DESCRIPTOR &Entry = Pool[Index];
    if (Entry.Type != EfiConventionalMemory || RegionCapacity(Entry) < Size) {
      continue;
    }
    Entry.Type = EfiReservedMemoryType;
    Entry.Attribute = (UINT64(Size) << 32) | SMM_REGION_CLAIM_MARK;
    VOID *Region = reinterpret_cast<VOID *>(UINTN(Entry.PhysicalStart));
    ZeroMem(Region, Size);
    *Buffer = Region;
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ClaimCommRegionCopy(VOID **Buffer, UINTN Size, const VOID *Source) {
  if (Buffer == nullptr || Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ClaimCommRegion(Buffer, Size);
  if (!EFI_ERROR(Status)) {
    CopyMem(*Buffer, Source, Size);
  }
  return Status;
}

EFI_STATUS SendCommBuffer(VOID *Buffer, UINTN *Size) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  if (gSmmCommunication == nullptr) {
    // An instance without Communicate counts as absent, and is not kept.
    VOID *Found = nullptr;
    EFI_STATUS Status =
        gModule.BootServices->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr, &Found);
    const auto *Smm = static_cast<const EFI_SMM_COMMUNICATION_PROTOCOL *>(Found);
    if (!EFI_ERROR(Status) && Smm != nullptr && Smm->Communicate != nullptr) {
      gSmmCommunication = Smm;
    }
  }
  if (gSmmCommunication != nullptr) {
    // The answer is in the buffer; Communicate's own status tells nothing more.
    gSmmCommunication->Communicate(gSmmCommunication, Buffer, Size);
  } else {
    Result = EFI_NOT_FOUND;
  }
  REGION_POOL Pool;
  if (FindPool(&Pool)) {
    for (UINTN Index = 0; Index < Pool.Count; Index++) {
      Pool[Index].Type = EfiConventionalMemory;
    }
  }
  return Result;
}

VOID ReleaseCommRegions() {
  REGION_POOL Pool;
  if (!FindPool(&Pool)) {
    return;
  }
  for (UINTN Index = 0; Index < Pool.Count; Index++) {
    EFI_MEMORY_DESCRIPTOR &Entry = Pool[Index];
    if ((Entry.Attribute & kMarkMask) != SMM_REGION_CLAIM_MARK) {
      continue;
    }
    // A published attribute may look like a mark (EFI_MEMORY_UC alone in the
    // low half, EFI_MEMORY_RUNTIME in the high half): never wipe past the region.
    UINT64 Used = Entry.Attribute >> 32;
    if (Used > RegionCapacity(Entry)) {
      Used = RegionCapacity(Entry);
    }
    if (Used != 0) {
      ZeroMem(reinterpret_cast<VOID *>(UINTN(Entry.PhysicalStart)), UINTN(Used));
    }
    Entry.Attribute = 0;
  }
}

} // namespace SetupPages
