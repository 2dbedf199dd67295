// EFI_SMBIOS_PROTOCOL over a test's structure table, and its entry point.
#include <host/Smbios.h>

#include <host/Machine.h>

#include <cstring>

namespace host {

namespace {

constexpr size_t kHeaderSize = sizeof(EFI_SMBIOS_TABLE_HEADER);

// Where each record starts, as a reader of the table finds them.
std::vector<size_t> FindRecords(const uint8_t *Table, size_t Size) {
  std::vector<size_t> Offsets;
  size_t Offset = 0;
  while (Size - Offset >= kHeaderSize) {
    Offsets.push_back(Offset);
    // A formatted part shorter than the header is taken as the header.
    const size_t Formatted = std::max<size_t>(Table[Offset + 1], kHeaderSize);
    if (Formatted > Size - Offset) {
      break;
    }
    size_t Next = 0;
    for (size_t At = Offset + Formatted; At + 1 < Size; At++) {
      if (Table[At] == 0 && Table[At + 1] == 0) {
        Next = At + 2;
        break;
      }
    }
    if (Next == 0) {
      break;
    }
    Offset = Next;
  }
  return Offsets;
}

} // namespace

SmbiosServices::SmbiosServices(Machine &Owner) : mOwner(Owner) {
  Protocol.Add = Add;
  Protocol.UpdateString = UpdateString;
  Protocol.Remove = Remove;
  Protocol.GetNext = GetNext;
  Protocol.MajorVersion = 3;
  Protocol.MinorVersion = 0;
}

SmbiosServices::~SmbiosServices() = default;

EFI_HANDLE SmbiosServices::Install() {
  mInstalledBoot = mOwner.BootCount();
  if (mPublished) {
    mOwner.BootServices()->InstallConfigurationTable(&gEfiSmbios3TableGuid, &mEntryPoint);
  }
  return mOwner.InstallProtocol(gEfiSmbiosProtocolGuid, &Protocol);
}

void SmbiosServices::SetTable(const std::vector<uint8_t> &Bytes, SmbiosPlacement Placement,
                              bool PublishEntryPoint) {
  mTableSize = Bytes.size();
  mTable.reset(Bytes.empty() ? nullptr : new uint8_t[Bytes.size()]);
  if (!Bytes.empty()) {
    std::memcpy(mTable.get(), Bytes.data(), Bytes.size());
  }
  mOffsets = FindRecords(mTable.get(), mTableSize);
  mApart.clear();
  if (Placement == SmbiosPlacement::Apart) {
    for (size_t Index = 0; Index < mOffsets.size(); Index++) {
      const size_t End = Index + 1 < mOffsets.size() ? mOffsets[Index + 1] : mTableSize;
      auto Copy = std::make_unique<uint8_t[]>(End - mOffsets[Index]);
      std::memcpy(Copy.get(), mTable.get() + mOffsets[Index], End - mOffsets[Index]);
      mApart.push_back(std::move(Copy));
    }
  }
  mCursor.reset();

  mEntryPoint = {};
  std::memcpy(mEntryPoint.AnchorString, "_SM3_", sizeof mEntryPoint.AnchorString);
  mEntryPoint.EntryPointLength = sizeof mEntryPoint;
  mEntryPoint.MajorVersion = 3;
  mEntryPoint.EntryPointRevision = 1;
  mEntryPoint.TableMaximumSize = UINT32(mTableSize);
  mEntryPoint.TableAddress = UINT64(uintptr_t(mTable.get()));
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < sizeof mEntryPoint; Index++) {
    Sum = uint8_t(Sum + reinterpret_cast<const uint8_t *>(&mEntryPoint)[Index]);
  }
  mEntryPoint.EntryPointStructureChecksum = uint8_t(0 - Sum);

  mPublished = PublishEntryPoint;
  if (PublishEntryPoint) {
    mOwner.BootServices()->InstallConfigurationTable(&gEfiSmbios3TableGuid, &mEntryPoint);
  } else if (mOwner.ConfigurationTable(gEfiSmbios3TableGuid) != nullptr) {
    mOwner.BootServices()->InstallConfigurationTable(&gEfiSmbios3TableGuid, nullptr);
  }
}

EFI_SMBIOS_HANDLE SmbiosServices::HandleAt(size_t Index) const {
  const uint8_t *Header = mTable.get() + mOffsets[Index];
  return EFI_SMBIOS_HANDLE(Header[2] | Header[3] << 8);
}

uint8_t *SmbiosServices::RecordAt(size_t Index) const {
  return mApart.empty() ? mTable.get() + mOffsets[Index] : mApart[Index].get();
}

EFI_STATUS EFIAPI SmbiosServices::Add(const EFI_SMBIOS_PROTOCOL *, EFI_HANDLE, EFI_SMBIOS_HANDLE *,
                                      EFI_SMBIOS_TABLE_HEADER *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmbiosServices::UpdateString(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *, UINTN *,
                                               CHAR8 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmbiosServices::Remove(const EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmbiosServices::GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                          EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                          EFI_HANDLE *ProducerHandle) {
  SmbiosServices &Self = From(This);
  Self.mGetNextCalls++;
  if (SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t First = 0;
  if (Self.mCursor && Self.HandleAt(*Self.mCursor) == *SmbiosHandle) {
    First = *Self.mCursor + 1;
  } else if (*SmbiosHandle != SMBIOS_HANDLE_PI_RESERVED) {
    size_t Index = 0;
    while (Index < Self.mOffsets.size() && Self.HandleAt(Index) != *SmbiosHandle) {
      Index++;
    }
    if (Index == Self.mOffsets.size()) {
      Self.mCursor.reset();
      return EFI_NOT_FOUND;
    }
    First = Index + 1;
  }
  for (size_t Index = First; Index < Self.mOffsets.size(); Index++) {
    if (Type == nullptr || Self.mTable[Self.mOffsets[Index]] == *Type) {
      Self.mCursor = Index;
      *SmbiosHandle = Self.HandleAt(Index);
      *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Self.RecordAt(Index));
      if (ProducerHandle != nullptr) {
        *ProducerHandle = nullptr;
      }
      return EFI_SUCCESS;
    }
  }
  Self.mCursor.reset();
  return EFI_NOT_FOUND;
}

SmbiosServices &SmbiosOf(Machine &Owner) {
  if (SmbiosServices *Existing = Owner.Find<SmbiosServices>()) {
    return *Existing;
  }
  return Owner.Emplace<SmbiosServices>(Owner);
}

SmbiosServices &InstallSmbios(Machine &Owner) {
  SmbiosServices &Smbios = SmbiosOf(Owner);
  if (Smbios.mInstalledBoot != Owner.BootCount()) {
    Smbios.Install();
  }
  return Smbios;
}

} // namespace host
