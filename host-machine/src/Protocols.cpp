// The handle and protocol database.
#include <host/Machine.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

// One protocol on one handle. The handle's record owns it through a unique_ptr, so a pointer to it
// dies when the interface is removed and must be looked up again after calls that may run driver
// code.
struct ProtocolDatabase::InterfaceRecord {
  HandleRecord *Owner = nullptr;
  EFI_GUID Guid{};
  VOID *Interface = nullptr;
  uint64_t Order = 0; // position in the protocol's list (installation or reinstallation)
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens;
};

// The address of this record is the EFI_HANDLE that callers see. A handle that goes is marked not
// Alive and leaves mHandles, but the record stays in mHandleStore until Reset or destruction. Its
// address is therefore not reused, and a stale handle can still be recognised.
struct ProtocolDatabase::HandleRecord {
  uint64_t Number = 0;
  bool Alive = true;
  bool Pinned = false; // stays alive without protocols for now (UninstallMultiple)
  std::vector<std::unique_ptr<InterfaceRecord>> Interfaces; // installation order
};

// The address of this record is the key given to the caller. LocateHandle and LocateProtocol share
// Position, so an interface handed out by one is not handed out again by the other.
struct ProtocolDatabase::Registration {
  EFI_GUID Guid{};
  EFI_EVENT Event = nullptr;
  uint64_t Position = 0; // Order of the last interface handed out (or of the registration)
};

ProtocolDatabase::ProtocolDatabase(Machine &Owner) : mOwner(Owner) {}

ProtocolDatabase::~ProtocolDatabase() = default;

// Looks the value up before anything is read through it, so null, stale and made-up handles all
// give nullptr.
ProtocolDatabase::HandleRecord *ProtocolDatabase::FindHandle(EFI_HANDLE Handle) const {
  auto It = mHandleIndex.find(Handle);
  if (It == mHandleIndex.end() || !It->second->Alive) {
    return nullptr;
  }
  return It->second;
}

bool ProtocolDatabase::IsHandle(EFI_HANDLE Handle) const {
  return FindHandle(Handle) != nullptr;
}

// InstallOne refuses a second interface with the same GUID on a handle, so the first match is the
// only one. H must not be null.
ProtocolDatabase::InterfaceRecord *ProtocolDatabase::FindInterface(HandleRecord *H,
                                                                   const EFI_GUID &Protocol) const {
  for (auto &I : H->Interfaces) {
    if (I->Guid == Protocol) {
      return I.get();
    }
  }
  return nullptr;
}

// The handle is in the list of living handles at once, before it has a protocol; InstallOne adds
// the first interface right after.
ProtocolDatabase::HandleRecord *ProtocolDatabase::NewHandle() {
  auto H = std::make_unique<HandleRecord>();
  H->Number = ++mHandleNumber;
  HandleRecord *Raw = H.get();
  mHandleStore.push_back(std::move(H));
  mHandleIndex.emplace(Raw, Raw);
  mHandles.push_back(Raw);
  return Raw;
}

// Gives a copy of the GUID with a lasting address. ProtocolsPerHandle hands these pointers out,
// and they stay valid after the protocol is uninstalled because mGuids keeps its entries.
const EFI_GUID *ProtocolDatabase::StoredGuid(const EFI_GUID &Guid) {
  auto It = mGuids.find(Guid);
  if (It == mGuids.end()) {
    It = mGuids.emplace(Guid, std::make_unique<EFI_GUID>(Guid)).first;
  }
  return It->second.get();
}

std::vector<ProtocolDatabase::InterfaceRecord *>
ProtocolDatabase::InterfacesOf(const EFI_GUID &Protocol) const {
  std::vector<InterfaceRecord *> List;
  for (HandleRecord *H : mHandles) {
    if (InterfaceRecord *I = FindInterface(H, Protocol)) {
      List.push_back(I);
    }
  }
  // mHandles is in order of handle creation, which need not be the order of installation. Order
  // comes from one growing counter, so no two interfaces tie.
  std::sort(List.begin(), List.end(),
            [](InterfaceRecord *A, InterfaceRecord *B) { return A->Order < B->Order; });
  return List;
}

// --- Installation ----------------------------------------------------------

EFI_STATUS ProtocolDatabase::InstallOne(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                        VOID *Interface, bool &Created) {
  Created = false;
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *H = nullptr;
  if (*Handle != nullptr) {
    H = FindHandle(*Handle);
    if (H == nullptr || FindInterface(H, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    H = NewHandle();
    Created = true;
  }
  auto I = std::make_unique<InterfaceRecord>();
  I->Owner = H;
  I->Guid = *Protocol;
  I->Interface = Interface;
  I->Order = ++mSequence;
  H->Interfaces.push_back(std::move(I));
  StoredGuid(*Protocol);
  *Handle = H;
  return EFI_SUCCESS;
}

// Events are collected before the first one is signalled, so a change to mRegistrations meanwhile
// cannot upset the loop. All are signalled before DispatchPending runs. An event registered twice
// for the protocol is in the list twice.
void ProtocolDatabase::NotifyInstalled(const EFI_GUID &Protocol) {
  std::vector<EFI_EVENT> Events;
  for (auto &R : mRegistrations) {
    if (R->Guid == Protocol) {
      Events.push_back(R->Event);
    }
  }
  for (EFI_EVENT Event : Events) {
    mOwner.Events().SignalQuietly(Event);
  }
  mOwner.Events().DispatchPending();
}

EFI_STATUS ProtocolDatabase::InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                      EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  bool Created = false;
  EFI_STATUS Status = InstallOne(Handle, Protocol, InterfaceType, Interface, Created);
  if (!EFI_ERROR(Status)) {
    NotifyInstalled(*Protocol);
  }
  return Status;
}

EFI_STATUS ProtocolDatabase::InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle,
                                                               const std::vector<ProtocolPair> &Pairs) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // All or nothing, with the notifications held back until the end.
  EFI_TPL OldTpl = mOwner.Events().RaiseTpl(std::max<EFI_TPL>(TPL_NOTIFY, mOwner.Events().CurrentTpl()));
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Installed = 0;
  for (; Installed < Pairs.size(); Installed++) {
    const ProtocolPair &Pair = Pairs[Installed];
    if (Pair.Protocol != nullptr && *Pair.Protocol == gEfiDevicePathProtocolGuid &&
        Pair.Interface != nullptr) {
      // A device path that a handle already carries is refused.
      auto *Remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Pair.Interface);
      EFI_HANDLE Device = nullptr;
      // The lookup moves Remaining past the part of the path that a handle already carries. If
      // only the end node is left, the whole path is taken; if more is left, just a parent device
      // was found and the installation goes on.
      if (LocateDevicePathNoChecks(&gEfiDevicePathProtocolGuid, &Remaining, &Device) == EFI_SUCCESS &&
          Device != nullptr && IsDevicePathEnd(Remaining)) {
        Status = EFI_ALREADY_STARTED;
        break;
      }
    }
    Status = InstallProtocolInterface(Handle, Pair.Protocol, EFI_NATIVE_INTERFACE, Pair.Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Installed is the index of the pair that failed, so only those before it are undone, last one
    // first. With Installed = 2 the loop visits 1 and then 0. The first error stays in Status,
    // whatever the removals return.
    for (size_t Index = Installed; Index-- > 0;) {
      UninstallProtocolInterface(*Handle, Pairs[Index].Protocol, Pairs[Index].Interface);
    }
    *Handle = Original;
  }
  // Reached on success and on failure alike, so the raised level does not outlast the call.
  mOwner.Events().RestoreTpl(OldTpl);
  return Status;
}

// --- Removal -----------------------------------------------------------------

EFI_STATUS ProtocolDatabase::ReleaseOpens(HandleRecord *H, InterfaceRecord *I) {
  // Drivers that manage the controller through this interface are asked to
  // stop; opens that are only looks at the interface go away; anything left
  // keeps the interface in place.
  const EFI_GUID Guid = I->Guid;
  VOID *const Interface = I->Interface;
  bool Disconnected = false;
  // One agent is stopped per round, and the search starts over because a disconnect can change the
  // list. The bound ends the loop if a disconnect reports success but leaves its open in place.
  for (int Round = 0; Round < 64; Round++) {
    EFI_HANDLE Agent = nullptr;
    for (const auto &Open : I->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
        Agent = Open.AgentHandle;
        break;
      }
    }
    if (Agent == nullptr) {
      break;
    }
    if (EFI_ERROR(mOwner.Images().DisconnectController(H, Agent, nullptr))) {
      break;
    }
    Disconnected = true;
    // H itself can still be read even if the handle has gone, because mHandleStore keeps the
    // record.
    I = FindInterface(H, Guid);
    if (I == nullptr || I->Interface != Interface) {
      return EFI_NOT_FOUND;
    }
  }
  auto &Opens = I->Opens;
  Opens.erase(std::remove_if(Opens.begin(), Opens.end(),
                             [](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open) {
                               return (Open.Attributes & (EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL |
                                                          EFI_OPEN_PROTOCOL_GET_PROTOCOL |
                                                          EFI_OPEN_PROTOCOL_TEST_PROTOCOL)) != 0;
                             }),
              Opens.end());
  if (!Opens.empty()) {
    // The removal is refused, so drivers stopped above get the chance to bind again. Without a
    // disconnect there is nothing to restore.
    if (Disconnected) {
      mOwner.Images().ConnectController(H, nullptr, nullptr, TRUE);
    }
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

void ProtocolDatabase::RemoveInterface(HandleRecord *H, InterfaceRecord *I) {
  auto &List = H->Interfaces;
  List.erase(std::find_if(List.begin(), List.end(), [I](const auto &Entry) { return Entry.get() == I; }));
  if (List.empty() && !H->Pinned) {
    // The handle disappears with its last protocol.
    H->Alive = false;
    mHandles.erase(std::find(mHandles.begin(), mHandles.end(), H));
  }
}

// Interface has to be the pointer that was installed; a different one gives EFI_NOT_FOUND and
// changes nothing.
EFI_STATUS ProtocolDatabase::UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                        VOID *Interface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *I = FindInterface(H, *Protocol);
  if (I == nullptr || I->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ReleaseOpens(H, I);
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS; // a stopping driver removed it already
  }
  if (EFI_ERROR(Status)) {
    return EFI_ACCESS_DENIED;
  }
  RemoveInterface(H, FindInterface(H, *Protocol));
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle,
                                                                 const std::vector<ProtocolPair> &Pairs) {
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Keep the handle alive until the outcome is known, so that a failure can
  // put back what was removed on the very same handle.
  H->Pinned = true;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Removed = 0;
  for (; Removed < Pairs.size(); Removed++) {
    Status = UninstallProtocolInterface(Handle, Pairs[Removed].Protocol, Pairs[Removed].Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Removed is the index of the pair that failed; those before it go back in reverse order. They
    // are installed as new: they get a fresh Order at the end of the protocol's list, and their
    // registrations are notified again.
    for (size_t Index = Removed; Index-- > 0;) {
      EFI_HANDLE Same = Handle;
      InstallProtocolInterface(&Same, Pairs[Index].Protocol, EFI_NATIVE_INTERFACE, Pairs[Index].Interface);
    }
    // Whatever the cause, a failure is reported as this one status.
    Status = EFI_INVALID_PARAMETER;
  }
  H->Pinned = false;
  // Makes up for what RemoveInterface skipped while the handle was pinned: a handle without
  // protocols now disappears.
  if (H->Interfaces.empty()) {
    H->Alive = false;
    mHandles.erase(std::find(mHandles.begin(), mHandles.end(), H));
  }
  return Status;
}

// Removes the interface without ReleaseOpens: no driver is asked to stop, and open entries vanish
// with the record. An unknown handle or protocol is ignored.
void ProtocolDatabase::ForceUninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr) {
    return;
  }
  if (InterfaceRecord *I = FindInterface(H, Protocol)) {
    RemoveInterface(H, I);
  }
}

EFI_STATUS ProtocolDatabase::ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                        VOID *OldInterface, VOID *NewInterface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *I = FindInterface(H, *Protocol);
  if (I == nullptr || I->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  // Drivers on the old interface are stopped before the pointer changes. If one refuses, the old
  // interface stays in place.
  EFI_STATUS Status = ReleaseOpens(H, I);
  if (EFI_ERROR(Status)) {
    return Status == EFI_NOT_FOUND ? EFI_NOT_FOUND : EFI_ACCESS_DENIED;
  }
  // Looked up again since drivers may have stopped in between. It exists here, because
  // ReleaseOpens would otherwise have returned EFI_NOT_FOUND.
  I = FindInterface(H, *Protocol);
  I->Interface = NewInterface;
  I->Order = ++mSequence; // to the end of the protocol's list: registrations see it again
  NotifyInstalled(*Protocol);
  // As EDK II does, drivers get the chance to bind to the new interface.
  mOwner.Images().ConnectController(H, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

// --- Lookup ------------------------------------------------------------------

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  // EDK II opens on behalf of its core image; here the look leaves no open
  // record behind.
  return OpenProtocol(Handle, Protocol, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS ProtocolDatabase::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                          EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                          UINT32 Attributes) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only a test open may leave Interface null, as it hands nothing out.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Attributes are compared as a whole, so only these exact values pass. Exclusive together with
  // by-driver is the one combination accepted.
  switch (Attributes) {
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    // A controller cannot be its own child, hence the extra comparison of the two handles.
    if (!IsHandle(AgentHandle) || !IsHandle(ControllerHandle) || Handle == ControllerHandle) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
  case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
    if (!IsHandle(AgentHandle) || !IsHandle(ControllerHandle)) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    if (!IsHandle(AgentHandle)) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
  case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
  case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *I = FindInterface(H, *Protocol);
  if (I == nullptr) {
    if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      *Interface = nullptr;
    }
    return EFI_UNSUPPORTED;
  }
  auto Hand = [&](EFI_STATUS Status) {
    if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      *Interface = I->Interface;
    }
    return Status;
  };
  bool ByDriver = false;
  bool Exclusive = false;
  // Looks for an equal open and notes what kinds of open exist. A driver repeating its own open
  // gets EFI_ALREADY_STARTED and still receives the interface. A repeated shared open raises
  // OpenCount instead of adding an entry. A repeated exclusive open is not matched here and is
  // denied below.
  for (auto &Open : I->Opens) {
    bool Exact = Open.AgentHandle == AgentHandle && Open.Attributes == Attributes &&
                 Open.ControllerHandle == ControllerHandle;
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      ByDriver = true;
      if (Exact) {
        return Hand(EFI_ALREADY_STARTED);
      }
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      Exclusive = true;
    } else if (Exact) {
      Open.OpenCount++;
      return Hand(EFI_SUCCESS);
    }
  }
  switch (Attributes) {
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
    // A driver shares the interface neither with another driver nor with an exclusive opener. The
    // look-only attributes and child opens take the default branch and conflict with nothing.
    if (Exclusive || ByDriver) {
      return EFI_ACCESS_DENIED;
    }
    break;
  case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    // An existing exclusive open is not asked to leave, unlike a plain driver open.
    if (Exclusive) {
      return EFI_ACCESS_DENIED;
    }
    // An exclusive open first asks the drivers using the interface to stop.
    for (int Round = 0; ByDriver && Round < 64; Round++) {
      EFI_HANDLE Agent = nullptr;
      for (const auto &Open : I->Opens) {
        if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
          Agent = Open.AgentHandle;
          break;
        }
      }
      if (Agent == nullptr) {
        break;
      }
      // Kept for the comparison after the disconnect. If the driver removed or replaced the
      // interface while stopping, the caller would otherwise open something other than it asked
      // for.
      const VOID *Expected = I->Interface;
      if (EFI_ERROR(mOwner.Images().DisconnectController(Handle, Agent, nullptr))) {
        return EFI_ACCESS_DENIED;
      }
      I = FindInterface(H, *Protocol);
      if (I == nullptr || I->Interface != Expected) {
        return EFI_ACCESS_DENIED;
      }
    }
    break;
  default:
    break;
  }
  // Without an agent there is nobody to charge the open to, so no entry is kept. HandleProtocol
  // relies on this.
  if (AgentHandle == nullptr) {
    return Hand(EFI_SUCCESS);
  }
  I->Opens.push_back(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{AgentHandle, ControllerHandle, Attributes, 1});
  return Hand(EFI_SUCCESS);
}

// Drops all opens of this agent and controller pair, whatever their attributes and however high
// their OpenCount. A null ControllerHandle matches just entries recorded with null.
EFI_STATUS ProtocolDatabase::CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                           EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle) {
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr || !IsHandle(AgentHandle) ||
      (ControllerHandle != nullptr && !IsHandle(ControllerHandle)) || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *I = FindInterface(H, *Protocol);
  if (I == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto &Opens = I->Opens;
  // The size before the removal is the only sign of whether anything matched.
  size_t Before = Opens.size();
  Opens.erase(std::remove_if(Opens.begin(), Opens.end(),
                             [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open) {
                               return Open.AgentHandle == AgentHandle &&
                                      Open.ControllerHandle == ControllerHandle;
                             }),
              Opens.end());
  return Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                     UINTN *EntryCount) {
  if (Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *H = FindHandle(Handle);
  InterfaceRecord *I = H == nullptr ? nullptr : FindInterface(H, *Protocol);
  if (I == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The entries are copied, so later opens and closes do not show in the caller's buffer. The
  // buffer comes from the counted pool, so this call can fail by injection and the buffer appears
  // as a live allocation until it is freed.
  size_t Count = I->Opens.size();
  VOID *Buffer = nullptr;
  // Even no entries get a buffer, which the caller frees.
  if (EFI_ERROR(mOwner.Memory().AllocatePool(
          EfiBootServicesData, std::max<size_t>(Count, 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY),
          &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy(I->Opens.begin(), I->Opens.end(), static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Buffer));
  *EntryBuffer = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Buffer);
  *EntryCount = Count;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                                UINTN *ProtocolBufferCount) {
  HandleRecord *H = FindHandle(Handle);
  if (H == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(mOwner.Memory().AllocatePool(EfiBootServicesData, H->Interfaces.size() * sizeof(EFI_GUID *),
                                             &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto **Guids = static_cast<EFI_GUID **>(Buffer);
  for (size_t Index = 0; Index < H->Interfaces.size(); Index++) {
    // The array belongs to the caller, but the GUIDs it points to belong to the database and must
    // not be freed or changed.
    Guids[Index] = const_cast<EFI_GUID *>(StoredGuid(H->Interfaces[Index]->Guid));
  }
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = H->Interfaces.size();
  return EFI_SUCCESS;
}

// Compares addresses without reading through Key, so an unknown or forgotten key gives nullptr.
ProtocolDatabase::Registration *ProtocolDatabase::FindRegistration(VOID *Key) const {
  for (auto &R : mRegistrations) {
    if (R.get() == Key) {
      return R.get();
    }
  }
  return nullptr;
}

EFI_STATUS ProtocolDatabase::RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                    VOID **Registration) {
  if (Protocol == nullptr || Event == nullptr || Registration == nullptr || !mOwner.Events().IsEvent(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  auto R = std::make_unique<ProtocolDatabase::Registration>();
  R->Guid = *Protocol;
  R->Event = Event;
  // If mSequence is 7, interfaces with Order 1 to 7 count as seen and the next installation,
  // number 8, is the first one handed out.
  R->Position = mSequence; // only what is installed from now on
  *Registration = R.get();
  // The vector holds pointers, so the key stays valid when it grows. The key is taken before this
  // line because the move empties R.
  mRegistrations.push_back(std::move(R));
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                          VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer) {
  // Size 0 with a null Buffer is allowed, which lets a caller ask for the needed size first.
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  ProtocolDatabase::Registration *R = nullptr;
  InterfaceRecord *Next = nullptr;
  switch (SearchType) {
  case AllHandles:
    Found.assign(mHandles.begin(), mHandles.end());
    break;
  case ByProtocol:
    if (Protocol == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A handle carries a protocol at most once, so no handle is listed twice.
    for (InterfaceRecord *I : InterfacesOf(*Protocol)) {
      Found.push_back(I->Owner);
    }
    break;
  case ByRegisterNotify:
    R = SearchKey == nullptr ? nullptr : FindRegistration(SearchKey);
    if (R == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // One handle per call: the next one new to the registration.
    for (InterfaceRecord *I : InterfacesOf(R->Guid)) {
      if (I->Order > R->Position) {
        Next = I;
        break;
      }
    }
    if (Next != nullptr) {
      Found.push_back(Next->Owner);
    }
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (Found.empty()) {
    *BufferSize = 0;
    return EFI_NOT_FOUND;
  }
  // With 8-byte handles, three matches need 24 bytes. A smaller buffer receives nothing, not even
  // a part of the list.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  // Only a call that delivered the handle moves the registration on. If a size query did so too,
  // LocateHandleBuffer would lose the handle between its two calls. Next is set here, because an
  // empty result returned earlier.
  if (R != nullptr) {
    R->Position = Next->Order;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  UINTN Size = 0;
  // The first pass with size 0 yields the needed size. EFI_BUFFER_TOO_SMALL is the one answer that
  // means something was found.
  EFI_STATUS Status = LocateHandle(SearchType, Protocol, SearchKey, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status == EFI_INVALID_PARAMETER ? Status : EFI_NOT_FOUND;
  }
  VOID *Handles = nullptr;
  if (EFI_ERROR(mOwner.Memory().AllocatePool(EfiBootServicesData, Size, &Handles))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = LocateHandle(SearchType, Protocol, SearchKey, &Size, static_cast<EFI_HANDLE *>(Handles));
  if (EFI_ERROR(Status)) {
    // The buffer is given back on failure, and the outputs keep the zero and null set at the
    // start.
    mOwner.Memory().FreePool(Handles);
    return Status;
  }
  *NoHandles = Size / sizeof(EFI_HANDLE);
  *Buffer = static_cast<EFI_HANDLE *>(Handles);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID *Protocol, VOID *RegistrationKey,
                                            VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (RegistrationKey == nullptr) {
    std::vector<InterfaceRecord *> List = InterfacesOf(*Protocol);
    if (List.empty()) {
      return EFI_NOT_FOUND;
    }
    *Interface = List.front()->Interface;
    return EFI_SUCCESS;
  }
  ProtocolDatabase::Registration *R = FindRegistration(RegistrationKey);
  // The key is tied to the protocol it was registered for; asking with another GUID is an error
  // rather than a miss.
  if (R == nullptr || R->Guid != *Protocol) {
    return EFI_INVALID_PARAMETER;
  }
  // The next interface installed since the registration (or since the one
  // this registration handed out last).
  for (InterfaceRecord *I : InterfacesOf(R->Guid)) {
    if (I->Order > R->Position) {
      // Moved on at once, so repeated calls walk through the new interfaces one by one until
      // EFI_NOT_FOUND.
      R->Position = I->Order;
      *Interface = I->Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                              EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return LocateDevicePathNoChecks(Protocol, DevicePath, Device);
}

// Neither output is written unless a match is found. InstallMultipleProtocolInterfaces depends on
// this when it tests Device for null.
EFI_STATUS ProtocolDatabase::LocateDevicePathNoChecks(const EFI_GUID *Protocol,
                                                      EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                      EFI_HANDLE *Device) {
  // Of the handles with Protocol, the one whose device path is the longest
  // prefix of the first instance of *DevicePath.
  const auto *Source = reinterpret_cast<const uint8_t *>(*DevicePath);
  size_t SourceSize = DevicePathInstanceSize(*DevicePath);
  // SIZE_MAX marks a path whose size could not be determined. As the source it is an error; a
  // candidate with that size is skipped below.
  if (SourceSize == SIZE_MAX) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Best = nullptr;
  size_t BestSize = 0;
  for (InterfaceRecord *I : InterfacesOf(*Protocol)) {
    HandleRecord *Owner = I->Owner;
    InterfaceRecord *PathInterface = FindInterface(Owner, gEfiDevicePathProtocolGuid);
    if (PathInterface == nullptr || PathInterface->Interface == nullptr) {
      continue;
    }
    auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathInterface->Interface);
    size_t Size = DevicePathInstanceSize(Path);
    // The length check comes before memcmp, which would otherwise read past the source instance.
    if (Size == SIZE_MAX || Size > SourceSize || std::memcmp(Source, Path, Size) != 0) {
      continue;
    }
    // For a 30-byte source with matching paths of 12 and 18 bytes, the 18-byte one wins and the
    // remainder starts at byte 18. On equal sizes the interface installed first stays. Testing
    // Best for null lets a path of size 0 count as a match.
    if (Best == nullptr || Size > BestSize) {
      Best = Owner;
      BestSize = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Source) + BestSize);
  return EFI_SUCCESS;
}

// --- Helpers -----------------------------------------------------------------

std::vector<EFI_HANDLE> ProtocolDatabase::Handles() const {
  return std::vector<EFI_HANDLE>(mHandles.begin(), mHandles.end());
}

// Ordered by installation of this protocol, not by age of the handle.
std::vector<EFI_HANDLE> ProtocolDatabase::HandlesWith(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> List;
  for (InterfaceRecord *I : InterfacesOf(Protocol)) {
    List.push_back(I->Owner);
  }
  return List;
}

// Gives nullptr for an unknown handle, for a missing protocol and for a protocol installed with a
// null interface. Has tells the last case from the other two.
VOID *ProtocolDatabase::Interface(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  HandleRecord *H = FindHandle(Handle);
  InterfaceRecord *I = H == nullptr ? nullptr : FindInterface(H, Protocol);
  return I == nullptr ? nullptr : I->Interface;
}

bool ProtocolDatabase::Has(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  HandleRecord *H = FindHandle(Handle);
  return H != nullptr && FindInterface(H, Protocol) != nullptr;
}

std::vector<EFI_GUID> ProtocolDatabase::ProtocolsOn(EFI_HANDLE Handle) const {
  std::vector<EFI_GUID> List;
  if (HandleRecord *H = FindHandle(Handle)) {
    for (auto &I : H->Interfaces) {
      List.push_back(I->Guid);
    }
  }
  return List;
}

// Returns a copy taken outside the machine's pool, so unlike OpenProtocolInformation it cannot
// fail by injection and adds no live allocation.
std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> ProtocolDatabase::OpenInfo(EFI_HANDLE Handle,
                                                                            const EFI_GUID &Protocol) const {
  HandleRecord *H = FindHandle(Handle);
  InterfaceRecord *I = H == nullptr ? nullptr : FindInterface(H, Protocol);
  return I == nullptr ? std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>{} : I->Opens;
}

size_t ProtocolDatabase::RegistrationCount() const {
  return mRegistrations.size();
}

size_t ProtocolDatabase::RegistrationCount(const EFI_GUID &Protocol) const {
  return size_t(std::count_if(mRegistrations.begin(), mRegistrations.end(),
                              [&](const auto &R) { return R->Guid == Protocol; }));
}

std::string ProtocolDatabase::Name(EFI_HANDLE Handle) const {
  // Searches the index directly instead of using FindHandle, which hides dead handles; their
  // number is still known and is shown with a note.
  auto It = mHandleIndex.find(Handle);
  if (It != mHandleIndex.end()) {
    return "handle #" + std::to_string(It->second->Number) + (It->second->Alive ? "" : " (gone)");
  }
  char Text[48];
  std::snprintf(Text, sizeof Text, "unknown handle %p", Handle);
  return Text;
}

// Ends each registration that uses this event, whatever its protocol. Their keys stop matching in
// FindRegistration, and NotifyInstalled no longer signals the event for them.
void ProtocolDatabase::ForgetRegistrations(EFI_EVENT Event) {
  mRegistrations.erase(std::remove_if(mRegistrations.begin(), mRegistrations.end(),
                                      [Event](const auto &R) { return R->Event == Event; }),
                       mRegistrations.end());
}

// Removes opens made by Agent whatever their kind or count, without stopping a driver. Opens in
// which the handle is merely the controller stay.
void ProtocolDatabase::CloseAllOpensBy(EFI_HANDLE Agent) {
  for (HandleRecord *H : mHandles) {
    for (auto &I : H->Interfaces) {
      auto &Opens = I->Opens;
      Opens.erase(std::remove_if(Opens.begin(), Opens.end(),
                                 [Agent](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open) {
                                   return Open.AgentHandle == Agent;
                                 }),
                  Opens.end());
    }
  }
}

// Children are found through the opens recorded on the parent's protocols. A null Agent accepts
// the children of any driver. A child that opened several protocols of the parent is listed once.
std::vector<EFI_HANDLE> ProtocolDatabase::ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Agent) const {
  std::vector<EFI_HANDLE> Children;
  HandleRecord *H = FindHandle(Controller);
  if (H == nullptr) {
    return Children;
  }
  for (auto &I : H->Interfaces) {
    for (const auto &Open : I->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
          (Agent == nullptr || Open.AgentHandle == Agent) &&
          std::find(Children.begin(), Children.end(), Open.ControllerHandle) == Children.end()) {
        Children.push_back(Open.ControllerHandle);
      }
    }
  }
  return Children;
}

std::vector<EFI_HANDLE> ProtocolDatabase::DriversManaging(EFI_HANDLE Controller) const {
  std::vector<EFI_HANDLE> Agents;
  HandleRecord *H = FindHandle(Controller);
  if (H == nullptr) {
    return Agents;
  }
  for (auto &I : H->Interfaces) {
    for (const auto &Open : I->Opens) {
      // The bit test also catches drivers that opened exclusively. A driver holding several
      // protocols of the controller is listed once.
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          std::find(Agents.begin(), Agents.end(), Open.AgentHandle) == Agents.end()) {
        Agents.push_back(Open.AgentHandle);
      }
    }
  }
  return Agents;
}

void ProtocolDatabase::Reset() {
  mRegistrations.clear();
  mHandles.clear();
  mHandleIndex.clear();
  // Cleared last, because mHandles and mHandleIndex point into this store. The handle and sequence
  // counters run on, so numbers are not repeated after a reset, and mGuids keeps its entries.
  mHandleStore.clear();
}

} // namespace host
