// The variable store.
#include <host/Machine.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr UINT32 AccessAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 AuthenticatedAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                           EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                           EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 KnownAttributes = EFI_VARIABLE_NON_VOLATILE | AccessAttributes |
                                   EFI_VARIABLE_HARDWARE_ERROR_RECORD | AuthenticatedAttributes |
                                   EFI_VARIABLE_APPEND_WRITE;

UINTN NameSize(std::u16string_view Name) {
  return (Name.size() + 1) * sizeof(CHAR16);
}

// The rules SetVariable and QueryVariableInfo share for a set of attributes:
// only known bits, runtime access only with boot-service access, a hardware
// error record non-volatile with both; this machine keeps no authenticated
// variables (EFI_UNSUPPORTED).
EFI_STATUS CheckAttributes(UINT32 Attributes) {
  if ((Attributes & ~KnownAttributes) != 0 || (Attributes & AccessAttributes) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & AuthenticatedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 &&
      (Attributes & (EFI_VARIABLE_NON_VOLATILE | AccessAttributes)) !=
          (EFI_VARIABLE_NON_VOLATILE | AccessAttributes)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

} // namespace

VariableStore::VariableStore(Machine &Owner) : mOwner(Owner) {}

bool VariableStore::Visible(const Variable &V) const {
  // After ExitBootServices only runtime variables exist for the caller.
  return !mOwner.BootServicesExited() || (V.Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

VariableStore::Location VariableStore::Locate(std::u16string_view Name, const EFI_GUID &Guid) {
  for (auto *Store : {&mVolatile, &mNonVolatile}) {
    for (size_t Index = 0; Index < Store->size(); Index++) {
      if ((*Store)[Index].Guid == Guid && (*Store)[Index].Name == Name) {
        return Location{Store, Index};
      }
    }
  }
  return Location{};
}

std::optional<EFI_STATUS> VariableStore::Injected(std::vector<Failure> &List, std::u16string_view Name,
                                                  const EFI_GUID &Guid) {
  for (auto It = List.begin(); It != List.end(); ++It) {
    if (It->Name == Name && (!It->Guid || *It->Guid == Guid)) {
      EFI_STATUS Status = It->Status;
      if (It->Remaining != 0 && --It->Remaining == 0) {
        List.erase(It);
      }
      return Status;
    }
  }
  return std::nullopt;
}

EFI_STATUS VariableStore::GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                      UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  VariableAccess Access{VariableAccess::Get, std::u16string(View(VariableName)), {}, 0, {}, 0, EFI_SUCCESS,
                        mOwner.BootCount()};
  if (VendorGuid != nullptr) {
    Access.Guid = *VendorGuid;
  }
  auto Done = [&](EFI_STATUS Status) {
    Access.Status = Status;
    mReadLog.push_back(Access);
    return Status;
  };
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return Done(EFI_INVALID_PARAMETER);
  }
  if (VariableName[0] == 0) {
    return Done(EFI_NOT_FOUND);
  }
  if (auto Status = Injected(mGetFailures, Access.Name, *VendorGuid)) {
    return Done(*Status);
  }
  Location Where = Locate(Access.Name, *VendorGuid);
  if (Where.Store == nullptr || !Visible((*Where.Store)[Where.Index])) {
    return Done(EFI_NOT_FOUND);
  }
  const Variable &V = (*Where.Store)[Where.Index];
  EFI_STATUS Status = EFI_SUCCESS;
  if (*DataSize >= V.Data.size()) {
    if (Data == nullptr) {
      return Done(EFI_INVALID_PARAMETER);
    }
    std::memcpy(Data, V.Data.data(), V.Data.size());
  } else {
    Status = EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = V.Data.size();
  // The attributes come back with EFI_BUFFER_TOO_SMALL as well.
  if (Attributes != nullptr) {
    *Attributes = V.Attributes;
  }
  Access.Attributes = V.Attributes;
  Access.DataSize = V.Data.size();
  return Done(Status);
}

EFI_STATUS VariableStore::SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                      UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  VariableAccess Access{
      VariableAccess::Set, std::u16string(View(VariableName)), {}, Attributes, {}, DataSize, EFI_SUCCESS,
      mOwner.BootCount()};
  if (VendorGuid != nullptr) {
    Access.Guid = *VendorGuid;
  }
  if (Data != nullptr && DataSize <= LargestLoggedData) {
    const auto *Bytes = static_cast<const uint8_t *>(Data);
    Access.Data.assign(Bytes, Bytes + DataSize);
  }
  auto Done = [&](EFI_STATUS Status) {
    Access.Status = Status;
    mWriteLog.push_back(std::move(Access));
    return Status;
  };
  if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr) {
    return Done(EFI_INVALID_PARAMETER);
  }
  if (auto Status = Injected(mSetFailures, Access.Name, *VendorGuid)) {
    return Done(*Status);
  }
  return Done(SetChecked(Access.Name, *VendorGuid, Attributes, DataSize, static_cast<const uint8_t *>(Data)));
}

EFI_STATUS VariableStore::SetChecked(std::u16string_view Name, const EFI_GUID &Guid, UINT32 Attributes,
                                     UINTN DataSize, const uint8_t *Data) {
  if (DataSize != 0 && Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_STATUS Status = CheckAttributes(Attributes); Status != EFI_SUCCESS) {
    return Status;
  }
  if (DataSize > mMaxVariableSize || NameSize(Name) + DataSize > mMaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  const bool AtRuntime = mOwner.BootServicesExited();
  if (AtRuntime && Attributes != 0 && (Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  const bool Delete = (!Append && DataSize == 0) || (Attributes & AccessAttributes) == 0;
  auto Quota = [&](UINT32 StoreAttributes, uint64_t Removed, uint64_t Added) {
    bool NonVolatile = (StoreAttributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    uint64_t Limit = (NonVolatile ? mNvQuota : mVolatileQuota).value_or(DefaultCapacity);
    return Usage(NonVolatile) - Removed + Added <= Limit;
  };
  Location Where = Locate(Name, Guid);
  if (Where.Store != nullptr) {
    Variable &V = (*Where.Store)[Where.Index];
    if (AtRuntime && !Visible(V)) {
      return EFI_WRITE_PROTECTED;
    }
    // A variable keeps its attributes: a write (or delete) with other ones is refused.
    if (Attributes != 0 && Stored != V.Attributes) {
      return EFI_INVALID_PARAMETER;
    }
    if (Delete) {
      Where.Store->erase(Where.Store->begin() + ptrdiff_t(Where.Index));
      return EFI_SUCCESS;
    }
    std::vector<uint8_t> NewData;
    if (Append) {
      if (DataSize == 0) {
        return EFI_SUCCESS;
      }
      NewData = V.Data;
      NewData.insert(NewData.end(), Data, Data + DataSize);
      if (NameSize(Name) + NewData.size() > mMaxVariableSize) {
        return EFI_OUT_OF_RESOURCES;
      }
    } else {
      NewData.assign(Data, Data + DataSize);
      if (NewData == V.Data) {
        return EFI_SUCCESS; // same data: nothing is written, the record stays where it is
      }
    }
    if (!Quota(V.Attributes, V.Data.size(), NewData.size())) {
      return EFI_OUT_OF_RESOURCES;
    }
    Variable Updated{V.Name, V.Guid, V.Attributes, std::move(NewData)};
    std::vector<Variable> *Store = Where.Store;
    Store->erase(Store->begin() + ptrdiff_t(Where.Index));
    Store->push_back(std::move(Updated));
    return EFI_SUCCESS;
  }
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }
  if (Delete) {
    return EFI_NOT_FOUND;
  }
  if (!Quota(Stored, 0, NameSize(Name) + DataSize)) {
    return EFI_OUT_OF_RESOURCES;
  }
  StoreOf(Stored)->push_back(
      Variable{std::u16string(Name), Guid, Stored, std::vector<uint8_t>(Data, Data + DataSize)});
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                              EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name passed in must be terminated within the buffer size given.
  UINTN MaxLength = *VariableNameSize / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < MaxLength && VariableName[Length] != 0) {
    Length++;
  }
  if (MaxLength == 0 || Length == MaxLength) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<const Variable *> Order;
  for (const auto *Store : {&mVolatile, &mNonVolatile}) {
    for (const Variable &V : *Store) {
      if (Visible(V)) {
        Order.push_back(&V);
      }
    }
  }
  size_t Next = 0;
  if (Length != 0) {
    std::u16string_view Current(VariableName, Length);
    auto It = std::find_if(Order.begin(), Order.end(),
                           [&](const Variable *V) { return V->Name == Current && V->Guid == *VendorGuid; });
    if (It == Order.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = size_t(It - Order.begin()) + 1;
  }
  if (Next >= Order.size()) {
    return EFI_NOT_FOUND;
  }
  const Variable &V = *Order[Next];
  UINTN Needed = NameSize(V.Name);
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(VariableName, V.Name.c_str(), Needed);
  *VendorGuid = V.Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                            UINT64 *RemainingVariableStorageSize,
                                            UINT64 *MaximumVariableSize) {
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Attributes == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_STATUS Status = CheckAttributes(Attributes); Status != EFI_SUCCESS) {
    return Status;
  }
  if (mOwner.BootServicesExited() && (Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  uint64_t Capacity = (NonVolatile ? mNvQuota : mVolatileQuota).value_or(DefaultCapacity);
  uint64_t Used = Usage(NonVolatile);
  *MaximumVariableStorageSize = Capacity;
  *RemainingVariableStorageSize = Used >= Capacity ? 0 : Capacity - Used;
  *MaximumVariableSize = mMaxVariableSize;
  return EFI_SUCCESS;
}

uint64_t VariableStore::Usage(bool NonVolatile) const {
  uint64_t Total = 0;
  for (const Variable &V : NonVolatile ? mNonVolatile : mVolatile) {
    Total += NameSize(V.Name) + V.Data.size();
  }
  return Total;
}

std::optional<Variable> VariableStore::Find(std::u16string_view Name, const EFI_GUID &Guid) const {
  for (const auto *Store : {&mVolatile, &mNonVolatile}) {
    for (const Variable &V : *Store) {
      if (V.Guid == Guid && V.Name == Name) {
        return V;
      }
    }
  }
  return std::nullopt;
}

void VariableStore::Put(std::u16string_view Name, const EFI_GUID &Guid, UINT32 Attributes,
                        std::vector<uint8_t> Data) {
  Erase(Name, Guid);
  StoreOf(Attributes)->push_back(Variable{std::u16string(Name), Guid, Attributes, std::move(Data)});
}

bool VariableStore::Erase(std::u16string_view Name, const EFI_GUID &Guid) {
  Location Where = Locate(Name, Guid);
  if (Where.Store == nullptr) {
    return false;
  }
  Where.Store->erase(Where.Store->begin() + ptrdiff_t(Where.Index));
  return true;
}

std::vector<Variable> VariableStore::All() const {
  std::vector<Variable> List(mVolatile);
  List.insert(List.end(), mNonVolatile.begin(), mNonVolatile.end());
  return List;
}

std::vector<VariableAccess> VariableStore::WritesOf(std::u16string_view Name) const {
  std::vector<VariableAccess> List;
  for (const VariableAccess &Access : mWriteLog) {
    if (Access.Name == Name) {
      List.push_back(Access);
    }
  }
  return List;
}

void VariableStore::ClearLogs() {
  mWriteLog.clear();
  mReadLog.clear();
}

void VariableStore::FailSetVariable(std::u16string_view Name, EFI_STATUS Status, std::optional<EFI_GUID> Guid,
                                    unsigned Count) {
  mSetFailures.push_back(Failure{std::u16string(Name), Guid, Status, Count});
}

void VariableStore::FailGetVariable(std::u16string_view Name, EFI_STATUS Status, std::optional<EFI_GUID> Guid,
                                    unsigned Count) {
  mGetFailures.push_back(Failure{std::u16string(Name), Guid, Status, Count});
}

void VariableStore::ClearFailures() {
  mSetFailures.clear();
  mGetFailures.clear();
}

} // namespace host
