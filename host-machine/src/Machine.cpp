// The machine: its tables, the EFIAPI service functions that forward to the
// machine alive now, and the state that belongs to no single part.
#include <host/Machine.h>

#include "HostIoHooks.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Routes firmware service calls made through plain function tables to the one machine alive, and
// keeps the state that spans its boots. A typical call enters a static wrapper, finds the object
// through gCurrent, passes the check for ExitBootServices and task priority, and is then handed to
// the part that does the work. The constructor publishes gCurrent before it creates the parts,
// fills the tables once, and leaves what a boot changes to StartBoot, which Reboot runs again.
// Misuse is collected as fault messages, while a reset leaves the running code as an exception
// that RunUntilReset catches.
constinit Machine *gCurrent = nullptr;

// Throws MachineError when no machine is alive, so the wrappers can use the reference without a
// check of their own.
Machine &M() {
  return Machine::Current();
}

// --- Boot services: task priority -------------------------------------------------

EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL NewTpl) {
  Machine &Mach = M();
  // EFI_TPL has no error value. After ExitBootServices the answer is therefore the level already
  // in force, and nothing is raised.
  if (!Mach.EnterBootService("RaiseTPL", TPL_HIGH_LEVEL)) {
    return Mach.Events().CurrentTpl();
  }
  return Mach.Events().RaiseTpl(NewTpl);
}

VOID EFIAPI BsRestoreTpl(EFI_TPL OldTpl) {
  Machine &Mach = M();
  // The service returns nothing, so after ExitBootServices the recorded fault is the only sign
  // that the call was dropped.
  if (Mach.EnterBootService("RestoreTPL", TPL_HIGH_LEVEL)) {
    Mach.Events().RestoreTpl(OldTpl);
  }
}

// --- Boot services: memory ------------------------------------------------------------

EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS *Memory) {
  Machine &Mach = M();
  // The second argument is the highest task priority the service may be called at. A false result
  // means boot services have ended, and the memory part is then left untouched. A priority that is
  // too high is only recorded as a fault, and the allocation still goes ahead.
  if (!Mach.EnterBootService("AllocatePages", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Memory().AllocatePages(Type, MemoryType, Pages, Memory);
}

EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("FreePages", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Memory().FreePages(Memory, Pages);
}

EFI_STATUS EFIAPI BsGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                 UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  Machine &Mach = M();
  // Fetching the map is a boot service too. The key that ExitBootServices compares has to be
  // obtained before boot services end, because a later call is refused here.
  if (!Mach.EnterBootService("GetMemoryMap", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Memory().GetMemoryMap(MemoryMapSize, MemoryMap, MapKey, DescriptorSize, DescriptorVersion);
}

EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("AllocatePool", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Memory().AllocatePool(PoolType, Size, Buffer);
}

EFI_STATUS EFIAPI BsFreePool(VOID *Buffer) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("FreePool", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Memory().FreePool(Buffer);
}

// --- Boot services: events ------------------------------------------------------------

EFI_STATUS EFIAPI BsCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                VOID *NotifyContext, EFI_EVENT *Event) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CreateEvent", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  // The null event group makes this the plain form of CreateEventEx. Both services share one
  // implementation, so a change to event creation belongs there.
  return Mach.Events().CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI BsCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CreateEventEx", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}

EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  Machine &Mach = M();
  // Timers may be set at any priority up to TPL_HIGH_LEVEL, whereas creating or closing an event
  // above TPL_NOTIFY records a fault.
  if (!Mach.EnterBootService("SetTimer", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().SetTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI BsWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  Machine &Mach = M();
  // Above TPL_APPLICATION WaitForEvent answers EFI_UNSUPPORTED itself.
  if (!Mach.EnterBootService("WaitForEvent", TPL_HIGH_LEVEL)) {
    // Only the end of boot services leads here. A wait at a raised priority passes the check
    // without a fault and gets its answer from the event part.
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().WaitForEvent(NumberOfEvents, Event, Index);
}

EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT Event) {
  Machine &Mach = M();
  // Signalling is allowed up to TPL_HIGH_LEVEL, so a notification function running at a raised
  // priority can signal other events without causing a fault.
  if (!Mach.EnterBootService("SignalEvent", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().SignalEvent(Event);
}

EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT Event) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CloseEvent", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().CloseEvent(Event);
}

EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT Event) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CheckEvent", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Events().CheckEvent(Event);
}

// --- Boot services: protocol handlers -------------------------------------------------------

EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                             EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  Machine &Mach = M();
  // The protocol services share the TPL_NOTIFY ceiling. The check runs before the database is
  // touched, so a call after ExitBootServices cannot change handles or interfaces.
  if (!Mach.EnterBootService("InstallProtocolInterface", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().InstallProtocolInterface(Handle, Protocol, InterfaceType, Interface);
}

EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               VOID *OldInterface, VOID *NewInterface) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("ReinstallProtocolInterface", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().ReinstallProtocolInterface(Handle, Protocol, OldInterface, NewInterface);
}

EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("UninstallProtocolInterface", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().UninstallProtocolInterface(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("HandleProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().HandleProtocol(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("RegisterProtocolNotify", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().RegisterProtocolNotify(Protocol, Event, Registration);
}

EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                 UINTN *BufferSize, EFI_HANDLE *Buffer) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("LocateHandle", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}

EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                     EFI_HANDLE *Device) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("LocateDevicePath", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().LocateDevicePath(Protocol, DevicePath, Device);
}

EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("InstallConfigurationTable", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  // Configuration tables belong to the machine itself, because a change has to reach the system
  // table and its checksum as well.
  return Mach.InstallConfigurationTable(Guid, Table);
}

// --- Boot services: images ---------------------------------------------------------------------

EFI_STATUS EFIAPI BsLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                              EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                              EFI_HANDLE *ImageHandle) {
  Machine &Mach = M();
  // The ceiling is lower than for memory and protocol services. A call at TPL_NOTIFY (16) is above
  // TPL_CALLBACK (8), so it records "LoadImage called at TPL 16 (allowed up to 8)" and then still
  // loads the image.
  if (!Mach.EnterBootService("LoadImage", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().LoadImage(BootPolicy, ParentImageHandle, DevicePath, SourceBuffer, SourceSize,
                                 ImageHandle);
}

EFI_STATUS EFIAPI BsStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Machine &Mach = M();
  // TPL_APPLICATION is the lowest level, so starting an image from within a notification function
  // that runs at a higher level records a fault.
  if (!Mach.EnterBootService("StartImage", TPL_APPLICATION)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().StartImage(ImageHandle, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI BsExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                         CHAR16 *ExitData) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("Exit", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().Exit(ImageHandle, ExitStatus, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI BsUnloadImage(EFI_HANDLE ImageHandle) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("UnloadImage", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().UnloadImage(ImageHandle);
}

EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  Machine &Mach = M();
  // This check also catches a second successful exit. Once mExited is set, another call gets
  // EFI_UNSUPPORTED and a fault, and the map key is not looked at.
  if (!Mach.EnterBootService("ExitBootServices", TPL_APPLICATION)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.ExitBootServices(ImageHandle, MapKey);
}

// --- Boot services: miscellaneous -------------------------------------------------------------

EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64 *Count) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("GetNextMonotonicCount", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.GetNextMonotonicCount(Count);
}

EFI_STATUS EFIAPI BsStall(UINTN Microseconds) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("Stall", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  // The delay is handed to the event part, which also handles timers and waits.
  return Mach.Events().Stall(Microseconds);
}

EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                     CHAR16 *WatchdogData) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("SetWatchdogTimer", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.SetWatchdogTimer(Timeout, WatchdogCode, DataSize, WatchdogData);
}

// --- Boot services: driver support -------------------------------------------------------------

EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                      EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive) {
  Machine &Mach = M();
  // Connecting and disconnecting go to the image part, not to the protocol database, and carry the
  // same TPL_CALLBACK ceiling as loading an image.
  if (!Mach.EnterBootService("ConnectController", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().ConnectController(ControllerHandle, DriverImageHandle, RemainingDevicePath, Recursive);
}

EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                         EFI_HANDLE ChildHandle) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("DisconnectController", TPL_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Images().DisconnectController(ControllerHandle, DriverImageHandle, ChildHandle);
}

// --- Boot services: open and close protocol --------------------------------------------------------

EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                 EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  Machine &Mach = M();
  // Opening and closing a protocol take the TPL_NOTIFY ceiling of the other database services, so
  // a driver can do both from a notification at that level.
  if (!Mach.EnterBootService("OpenProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().OpenProtocol(Handle, Protocol, Interface, AgentHandle, ControllerHandle,
                                       Attributes);
}

EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                  EFI_HANDLE ControllerHandle) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CloseProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().CloseProtocol(Handle, Protocol, AgentHandle, ControllerHandle);
}

EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                            UINTN *EntryCount) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("OpenProtocolInformation", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().OpenProtocolInformation(Handle, Protocol, EntryBuffer, EntryCount);
}

// --- Boot services: library ------------------------------------------------------------------------

EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                       UINTN *ProtocolBufferCount) {
  Machine &Mach = M();
  // After ExitBootServices this returns before the output parameters are written. A caller must
  // look at the status before it uses the buffer or the count.
  if (!Mach.EnterBootService("ProtocolsPerHandle", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().ProtocolsPerHandle(Handle, ProtocolBuffer, ProtocolBufferCount);
}

EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                       VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("LocateHandleBuffer", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}

EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("LocateProtocol", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Mach.Protocols().LocateProtocol(Protocol, Registration, Interface);
}

// The pairs of a variadic protocol list, up to its NULL protocol.
constexpr size_t LargestProtocolList = 256;

// Reads the (protocol, interface) pairs of a variadic protocol list up to its
// NULL protocol. FALSE when no NULL came within LargestProtocolList pairs.
bool EFIAPI ReadProtocolPairs(EFI_VA_LIST &Marker, std::vector<ProtocolPair> &Pairs) {
  // The NULL test comes before the limit test, so a list of exactly 256 pairs followed by NULL is
  // accepted, and a 257th protocol makes the result false. The limit keeps a list without its NULL
  // from being read on through unrelated arguments without end.
  for (;;) {
    auto *Protocol = EFI_VA_ARG(Marker, const EFI_GUID *);
    if (Protocol == nullptr) {
      return true;
    }
    if (Pairs.size() == LargestProtocolList) {
      return false;
    }
    // The interface is fetched only after the protocol proved non-null. The closing NULL has no
    // partner, so reading both at once would take an argument the caller did not pass.
    auto *Interface = EFI_VA_ARG(Marker, VOID *);
    Pairs.push_back(ProtocolPair{Protocol, Interface});
  }
}

EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("InstallMultipleProtocolInterfaces", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  // The variadic arguments are gathered into a vector first, so the protocol database works on an
  // ordinary list and needs no knowledge of the calling convention.
  std::vector<ProtocolPair> Pairs;
  EFI_VA_LIST Marker;
  EFI_VA_START(Marker, Handle);
  bool Terminated = ReadProtocolPairs(Marker, Pairs);
  // The list is closed before the result is examined, so the error return below also leaves it
  // properly ended.
  EFI_VA_END(Marker);
  if (!Terminated) {
    // A missing end is a mistake of the caller, so it is recorded besides being returned. None of
    // the pairs collected so far is installed.
    Mach.Fault("InstallMultipleProtocolInterfaces: no NULL at the end of the protocol list");
    return EFI_INVALID_PARAMETER;
  }
  return Mach.Protocols().InstallMultipleProtocolInterfaces(Handle, Pairs);
}

EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("UninstallMultipleProtocolInterfaces", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  std::vector<ProtocolPair> Pairs;
  EFI_VA_LIST Marker;
  EFI_VA_START(Marker, Handle);
  // The same reader and the same limit serve both directions, so a list that can be installed in
  // one call can also be removed in one call.
  bool Terminated = ReadProtocolPairs(Marker, Pairs);
  EFI_VA_END(Marker);
  if (!Terminated) {
    Mach.Fault("UninstallMultipleProtocolInterfaces: no NULL at the end of the protocol list");
    return EFI_INVALID_PARAMETER;
  }
  return Mach.Protocols().UninstallMultipleProtocolInterfaces(Handle, Pairs);
}

// --- Boot services: CRC and memory utilities ------------------------------------------------------

EFI_STATUS EFIAPI BsCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  Machine &Mach = M();
  if (!Mach.EnterBootService("CalculateCrc32", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  // An empty range is refused, not given a checksum of zero bytes. The output is left as it was in
  // each of these cases.
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

VOID EFIAPI BsCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  // The result of the check is ignored on purpose of the signature: there is no status to return.
  // A call after ExitBootServices records a fault and still copies.
  M().EnterBootService("CopyMem", TPL_HIGH_LEVEL);
  // memmove requires valid pointers even for zero bytes, so an empty copy with null pointers must
  // not reach it. memmove is used because the UEFI service allows the two buffers to overlap,
  // which memcpy does not.
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}

VOID EFIAPI BsSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  M().EnterBootService("SetMem", TPL_HIGH_LEVEL);
  if (Size != 0) {
    // The firmware service takes the size before the value and memset takes them the other way
    // round. Keep the swap when editing this call.
    std::memset(Buffer, Value, Size);
  }
}

// --- Runtime services ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  Machine &Mach = M();
  // Runtime services stay callable after ExitBootServices. The check can only record a fault and
  // always returns true, so its result is not used here or in the other runtime wrappers.
  Mach.EnterRuntimeService("GetTime", TPL_CALLBACK);
  return Mach.Rtc().GetTime(Time, Capabilities);
}

EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("SetTime", TPL_CALLBACK);
  return Mach.Rtc().SetTime(Time);
}

EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  // The unsupported runtime services answer without looking up the machine. They record no fault,
  // leave their output parameters unwritten and work even while no machine is alive.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                                         EFI_MEMORY_DESCRIPTOR *VirtualMap) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtConvertPointer(UINTN DebugDisposition, VOID **Address) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtGetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                UINTN *DataSize, VOID *Data) {
  Machine &Mach = M();
  // Variable access has the TPL_CALLBACK ceiling, which applies only until ExitBootServices. From
  // then on the priority is not checked.
  Mach.EnterRuntimeService("GetVariable", TPL_CALLBACK);
  return Mach.Variables().GetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("GetNextVariableName", TPL_CALLBACK);
  return Mach.Variables().GetNextVariableName(VariableNameSize, VariableName, VendorGuid);
}

EFI_STATUS EFIAPI RtSetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                UINTN DataSize, const VOID *Data) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("SetVariable", TPL_CALLBACK);
  return Mach.Variables().SetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32 *HighCount) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("GetNextHighMonotonicCount", TPL_HIGH_LEVEL);
  return Mach.GetNextHighMonotonicCount(HighCount);
}

VOID EFIAPI RtResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("ResetSystem", TPL_HIGH_LEVEL);
  // Control does not come back from this call. The machine throws a ResetException, which unwinds
  // the firmware code that asked for the reset.
  Mach.ResetSystem(ResetType, ResetStatus, DataSize, ResetData);
}

EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                  EFI_PHYSICAL_ADDRESS ScatterGatherList) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                             UINT64 *MaximumCapsuleSize, EFI_RESET_TYPE *ResetType) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  Machine &Mach = M();
  Mach.EnterRuntimeService("QueryVariableInfo", TPL_CALLBACK);
  return Mach.Variables().QueryVariableInfo(Attributes, MaximumVariableStorageSize,
                                            RemainingVariableStorageSize, MaximumVariableSize);
}

// --- IoLib hooks ----------------------------------------------------------------------------------------

UINT32 HookIoRead(VOID *Context, UINTN Port, UINT8 Width) {
  // The context is the machine that the constructor stored in gIoHooks. The hooks go straight to
  // the platform devices, with no priority check and no test for ExitBootServices, since port
  // access is not a firmware service.
  return static_cast<Machine *>(Context)->Platform().IoRead(Port, Width);
}

VOID HookIoWrite(VOID *Context, UINTN Port, UINT8 Width, UINT32 Value) {
  static_cast<Machine *>(Context)->Platform().IoWrite(Port, Width, Value);
}

VOID HookCpuid(VOID *Context, UINT32 Leaf, UINT32 SubLeaf, BOOLEAN HasSubLeaf, UINT32 Registers[4]) {
  // A missing subleaf is passed on as nullopt, not as 0, so the platform can tell a request for
  // subleaf 0 from one that named none.
  CpuidResult Result = static_cast<Machine *>(Context)->Platform().ExecuteCpuid(
      Leaf, HasSubLeaf ? std::optional<UINT32>(SubLeaf) : std::nullopt);
  // The array order is EAX, EBX, ECX, EDX. The caller reads the registers by position, so it has
  // to stay that way.
  Registers[0] = Result.Eax;
  Registers[1] = Result.Ebx;
  Registers[2] = Result.Ecx;
  Registers[3] = Result.Edx;
}

UINT64 HookReadMsr(VOID *Context, UINT32 Index) {
  return static_cast<Machine *>(Context)->Platform().ReadMsr(Index);
}

VOID HookWriteMsr(VOID *Context, UINT32 Index, UINT64 Value) {
  static_cast<Machine *>(Context)->Platform().WriteMsr(Index, Value);
}

// The context is null until a machine is fully built. The constructor fills it before it installs
// the hooks, and the destructor removes the hooks before it clears it, so an installed hook finds
// a machine to cast to.
constinit HOST_IO_HOOKS gIoHooks = {nullptr, HookIoRead, HookIoWrite, HookCpuid, HookReadMsr, HookWriteMsr};

} // namespace

// --- The machine -------------------------------------------------------------------------------------------

Machine::Machine() {
  // The service tables hold plain function pointers without a context argument, so a wrapper has
  // no means of telling two machines apart. A second one is therefore refused, and gCurrent still
  // names the first.
  if (gCurrent != nullptr) {
    throw MachineError("only one host::Machine may be alive at a time");
  }
  // Set before the parts exist, so a service called while they are being created already finds
  // this machine. That also makes the catch below necessary.
  gCurrent = this;
  try {
    mMemory = std::make_unique<MemoryServices>(*this);
    mEvents = std::make_unique<EventServices>(*this);
    mProtocols = std::make_unique<ProtocolDatabase>(*this);
    mImages = std::make_unique<ImageServices>(*this);
    mVariables = std::make_unique<VariableStore>(*this);
    mRtc = std::make_unique<RealTimeClock>(*this);
    mConIn = std::make_unique<ConsoleInput>(*this);
    mConOut = std::make_unique<ConsoleOutput>(*this, "ConOut");
    mStdErr = std::make_unique<ConsoleOutput>(*this, "StdErr");
    // The platform devices take a reference to the clock, so mRtc has to be created before them.
    mPlatform = std::make_unique<PlatformDevices>(*this, *mRtc);
    // The tables come before StartBoot because StartBoot computes their checksums, and the
    // checksum reads the header size that is filled in here.
    BuildTables();
    StartBoot();
  } catch (...) {
    // The destructor does not run when a constructor throws. Without this line gCurrent would
    // point at a dead object and no later machine could be created.
    gCurrent = nullptr;
    throw;
  }
  // Done last, so a failed construction has no hooks to take back.
  gIoHooks.Context = this;
  HostIoSetHooks(&gIoHooks);
}

Machine::~Machine() {
  // Port, CPUID and MSR access is cut off first, before any part it could lead to is gone.
  HostIoSetHooks(nullptr);
  gIoHooks.Context = nullptr;
  // Parts that refer to others go first.
  mImages.reset();
  mProtocols.reset();
  mEvents.reset();
  // Cleared only after the three resets above, so a service called while those parts are torn down
  // still finds the machine. The remaining members are destroyed after this body, when a service
  // call would throw.
  gCurrent = nullptr;
}

Machine &Machine::Current() {
  if (gCurrent == nullptr) {
    throw MachineError("a firmware service was called while no host::Machine is alive");
  }
  return *gCurrent;
}

// The form for callers that have to cope with no machine being alive. It returns null where
// Current throws.
Machine *Machine::CurrentOrNull() {
  return gCurrent;
}

// Fills in what stays the same across reboots. The pointers that ExitBootServices clears, and
// those to the consoles, are left to StartBoot. No checksum is computed here, so the tables are
// complete only after StartBoot has run.
void Machine::BuildTables() {
  EFI_BOOT_SERVICES &Bs = mBootServices;
  Bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Bs.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  // The size covers the whole table, not just the header. UpdateTableChecksums uses it as the
  // length of the checksum, so the function pointers are covered too.
  Bs.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  Bs.RaiseTPL = BsRaiseTpl;
  Bs.RestoreTPL = BsRestoreTpl;
  Bs.AllocatePages = BsAllocatePages;
  Bs.FreePages = BsFreePages;
  Bs.GetMemoryMap = BsGetMemoryMap;
  Bs.AllocatePool = BsAllocatePool;
  Bs.FreePool = BsFreePool;
  Bs.CreateEvent = BsCreateEvent;
  Bs.SetTimer = BsSetTimer;
  Bs.WaitForEvent = BsWaitForEvent;
  Bs.SignalEvent = BsSignalEvent;
  Bs.CloseEvent = BsCloseEvent;
  Bs.CheckEvent = BsCheckEvent;
  Bs.InstallProtocolInterface = BsInstallProtocolInterface;
  Bs.ReinstallProtocolInterface = BsReinstallProtocolInterface;
  Bs.UninstallProtocolInterface = BsUninstallProtocolInterface;
  Bs.HandleProtocol = BsHandleProtocol;
  Bs.Reserved = nullptr;
  Bs.RegisterProtocolNotify = BsRegisterProtocolNotify;
  Bs.LocateHandle = BsLocateHandle;
  Bs.LocateDevicePath = BsLocateDevicePath;
  Bs.InstallConfigurationTable = BsInstallConfigurationTable;
  Bs.LoadImage = BsLoadImage;
  Bs.StartImage = BsStartImage;
  Bs.Exit = BsExit;
  Bs.UnloadImage = BsUnloadImage;
  Bs.ExitBootServices = BsExitBootServices;
  Bs.GetNextMonotonicCount = BsGetNextMonotonicCount;
  Bs.Stall = BsStall;
  Bs.SetWatchdogTimer = BsSetWatchdogTimer;
  Bs.ConnectController = BsConnectController;
  Bs.DisconnectController = BsDisconnectController;
  Bs.OpenProtocol = BsOpenProtocol;
  Bs.CloseProtocol = BsCloseProtocol;
  Bs.OpenProtocolInformation = BsOpenProtocolInformation;
  Bs.ProtocolsPerHandle = BsProtocolsPerHandle;
  Bs.LocateHandleBuffer = BsLocateHandleBuffer;
  Bs.LocateProtocol = BsLocateProtocol;
  Bs.InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
  Bs.CalculateCrc32 = BsCalculateCrc32;
  Bs.CopyMem = BsCopyMem;
  Bs.SetMem = BsSetMem;
  Bs.CreateEventEx = BsCreateEventEx;

  EFI_RUNTIME_SERVICES &Rt = mRuntimeServices;
  Rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Rt.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  Rt.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  Rt.GetTime = RtGetTime;
  Rt.SetTime = RtSetTime;
  Rt.GetWakeupTime = RtGetWakeupTime;
  Rt.SetWakeupTime = RtSetWakeupTime;
  Rt.SetVirtualAddressMap = RtSetVirtualAddressMap;
  Rt.ConvertPointer = RtConvertPointer;
  Rt.GetVariable = RtGetVariable;
  Rt.GetNextVariableName = RtGetNextVariableName;
  Rt.SetVariable = RtSetVariable;
  Rt.GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  Rt.ResetSystem = RtResetSystem;
  Rt.UpdateCapsule = RtUpdateCapsule;
  Rt.QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
  Rt.QueryVariableInfo = RtQueryVariableInfo;

  EFI_SYSTEM_TABLE &St = mSystemTable;
  St.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  St.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  St.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  // The table gets a pointer into the member, not a copy, so the text must stay in place as long
  // as the table is used.
  St.FirmwareVendor = mFirmwareVendor.data();
  St.FirmwareRevision = 0x00010000;
  St.RuntimeServices = &mRuntimeServices;
}

// Brings the machine to the state a freshly started image sees. It runs at construction and again
// at the end of Reboot, so it must set everything that an earlier boot may have changed.
void Machine::StartBoot() {
  mConOut->Start();
  mStdErr->Start();
  mConIn->Start();
  EFI_SYSTEM_TABLE &St = mSystemTable;
  St.BootServices = &mBootServices;
  // A null handle asks InstallProtocolInterface to create a new one. After a reboot these fields
  // could still hold handles of the previous boot, so they are cleared before the calls below.
  St.ConsoleInHandle = nullptr;
  St.ConsoleOutHandle = nullptr;
  St.StandardErrorHandle = nullptr;
  // Output and error output use the same protocol GUID but start from separate null handles, so
  // each gets a handle of its own. The calls go directly to the database and skip the boot service
  // check. A failure on any of them ends the start with an exception.
  if (EFI_ERROR(mProtocols->InstallProtocolInterface(&St.ConsoleInHandle, &gEfiSimpleTextInProtocolGuid,
                                                     EFI_NATIVE_INTERFACE, mConIn->Protocol())) ||
      EFI_ERROR(mProtocols->InstallProtocolInterface(&St.ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid,
                                                     EFI_NATIVE_INTERFACE, mConOut->Protocol())) ||
      EFI_ERROR(mProtocols->InstallProtocolInterface(&St.StandardErrorHandle, &gEfiSimpleTextOutProtocolGuid,
                                                     EFI_NATIVE_INTERFACE, mStdErr->Protocol()))) {
    throw MachineError("could not install the console protocols");
  }
  St.ConIn = mConIn->Protocol();
  St.ConOut = mConOut->Protocol();
  St.StdErr = mStdErr->Protocol();
  mConfigurationTables.clear();
  St.NumberOfTableEntries = 0;
  St.ConfigurationTable = nullptr;
  // Has to be the last step, since the fields set above are part of the range the checksum covers.
  UpdateTableChecksums();
}

// Must follow every change to one of the three tables, or the stored checksum no longer matches
// the contents.
void Machine::UpdateTableChecksums() {
  auto Update = [](EFI_TABLE_HEADER &Header) {
    // The CRC field lies inside the range it protects. UEFI defines the checksum with that field
    // as zero, so the old value must go before the sum is taken.
    Header.CRC32 = 0;
    Header.CRC32 = Crc32(&Header, Header.HeaderSize);
  };
  Update(mBootServices.Hdr);
  Update(mRuntimeServices.Hdr);
  Update(mSystemTable.Hdr);
}

EFI_HANDLE Machine::NewImageHandle(const std::string &Name) {
  return mImages->NewImageHandle(Name);
}

EFI_STATUS Machine::CallEntry(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE ImageHandle) {
  return mImages->CallEntry(Entry, ImageHandle);
}

// Puts an interface on a handle for host code, and throws instead of returning a status. With a
// null handle a new one is created, and the result is the handle the service wrote back.
EFI_HANDLE Machine::InstallProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle) {
  EFI_STATUS Status =
      mBootServices.InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface);
  if (EFI_ERROR(Status)) {
    throw MachineError("InstallProtocol " + GuidToString(Protocol) + ": " + StatusToString(Status));
  }
  return Handle;
}

// Null means that no table is registered under the GUID. It cannot stand for a registered null
// table, since InstallConfigurationTable treats null as a removal.
VOID *Machine::ConfigurationTable(const EFI_GUID &Guid) const {
  for (const EFI_CONFIGURATION_TABLE &Entry : mConfigurationTables) {
    if (Entry.VendorGuid == Guid) {
      return Entry.VendorTable;
    }
  }
  return nullptr;
}

// The gate in front of the boot services. False means only that they have ended, and the caller
// must then do nothing. A priority above MaxTpl adds a fault but still gives true, so the mistake
// is reported while the run continues.
bool Machine::EnterBootService(const char *Name, EFI_TPL MaxTpl) {
  if (mExited) {
    Fault(std::string(Name) + " called after ExitBootServices");
    return false;
  }
  EFI_TPL Tpl = mEvents->CurrentTpl();
  if (Tpl > MaxTpl) {
    Fault(std::string(Name) + " called at TPL " + std::to_string(Tpl) + " (allowed up to " +
          std::to_string(MaxTpl) + ")");
  }
  return true;
}

// Unlike the boot service gate it never refuses. The priority test is skipped after
// ExitBootServices, when task priorities no longer apply.
bool Machine::EnterRuntimeService(const char *Name, EFI_TPL MaxTpl) {
  EFI_TPL Tpl = mEvents->CurrentTpl();
  if (!mExited && Tpl > MaxTpl) {
    Fault(std::string(Name) + " called at TPL " + std::to_string(Tpl) + " (allowed up to " +
          std::to_string(MaxTpl) + ")");
  }
  return true;
}

// Adds, replaces or removes the entry for a GUID. A GUID not yet listed is added, a listed one
// gets the new pointer, and a null table removes it, or gives EFI_NOT_FOUND when there is nothing
// to remove.
EFI_STATUS Machine::InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = std::find_if(mConfigurationTables.begin(), mConfigurationTables.end(),
                         [Guid](const EFI_CONFIGURATION_TABLE &Entry) { return Entry.VendorGuid == *Guid; });
  if (It != mConfigurationTables.end()) {
    if (Table != nullptr) {
      It->VendorTable = Table;
    } else {
      mConfigurationTables.erase(It);
    }
  } else {
    if (Table == nullptr) {
      return EFI_NOT_FOUND;
    }
    mConfigurationTables.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  // Adding an entry can move the vector's storage, so the pointer in the system table has to be
  // taken again after each change. An empty list is shown as a null pointer with a count of 0.
  mSystemTable.NumberOfTableEntries = mConfigurationTables.size();
  mSystemTable.ConfigurationTable = mConfigurationTables.empty() ? nullptr : mConfigurationTables.data();
  UpdateTableChecksums();
  // Whoever waits for this table learns of the change through its event group.
  mEvents->SignalGroup(*Guid);
  return EFI_SUCCESS;
}

EFI_STATUS Machine::ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  // The key proves that the caller knows the current memory map. If the map has changed since it
  // was fetched, the call fails before anything is altered, and the caller can fetch the map again
  // and retry.
  if (MapKey != mMemory->MapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  // Signalled while mExited is still false, so notification functions that run now may still use
  // boot services. In the opposite order their calls would be refused and recorded as faults.
  mEvents->SignalGroup(gEfiEventExitBootServicesGuid);
  mExited = true;
  // What is left of the system table for the operating system.
  mSystemTable.ConsoleInHandle = nullptr;
  mSystemTable.ConIn = nullptr;
  mSystemTable.ConsoleOutHandle = nullptr;
  mSystemTable.ConOut = nullptr;
  mSystemTable.StandardErrorHandle = nullptr;
  mSystemTable.StdErr = nullptr;
  mSystemTable.BootServices = nullptr;
  // The header and the cleared fields are covered by the checksum, so it is renewed. The runtime
  // services and the configuration tables stay reachable through the system table.
  UpdateTableChecksums();
  return EFI_SUCCESS;
}

// Appends the request to a list together with the current time. Nothing is armed here, and earlier
// settings are kept as a history.
EFI_STATUS Machine::SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                     CHAR16 *WatchdogData) {
  WatchdogSetting Setting{Timeout, WatchdogCode, {}, Now()};
  if (WatchdogData != nullptr) {
    // The text ends at its null or at DataSize, whichever comes first. The size is in bytes, so 7
    // bytes allow at most 3 characters and the odd byte is ignored.
    for (UINTN Index = 0; Index < DataSize / sizeof(CHAR16) && WatchdogData[Index] != 0; Index++) {
      Setting.Data.push_back(WatchdogData[Index]);
    }
  }
  mWatchdog.push_back(std::move(Setting));
  return EFI_SUCCESS;
}

EFI_STATUS Machine::GetNextMonotonicCount(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = (UINT64(mMonotonicHigh) << 32) | mMonotonicLow;
  // The value handed out is the one before the step. With high part 3 and low part 0xFFFFFFFF the
  // caller gets 0x3FFFFFFFF, the low part wraps to 0 and the high part becomes 4, so the next call
  // gives 0x400000000.
  if (++mMonotonicLow == 0) {
    mMonotonicHigh++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Machine::GetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The high part is raised before it is returned, and the low part restarts at 0. From a high
  // part of 3 the caller gets 4, and the next full count is 0x400000000, above all counts given
  // out before.
  mMonotonicHigh++;
  mMonotonicLow = 0;
  *HighCount = mMonotonicHigh;
  return EFI_SUCCESS;
}

// Records the reset and then throws, so it does not return. The record carries the boot number,
// which tells apart the resets of a machine that was rebooted.
void Machine::ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  ResetRecord Record;
  Record.Type = ResetType;
  Record.Status = ResetStatus;
  Record.Time = Now();
  Record.Boot = mBoot;
  if (ResetData != nullptr && DataSize != 0) {
    const auto *Bytes = static_cast<const uint8_t *>(ResetData);
    // The raw bytes are kept whole, while the description holds only the leading text. With 5
    // bytes of data all 5 are stored, and the text is at most 2 characters.
    Record.Data.assign(Bytes, Bytes + DataSize);
    const auto *Text = static_cast<const CHAR16 *>(ResetData);
    for (UINTN Index = 0; Index < DataSize / sizeof(CHAR16) && Text[Index] != 0; Index++) {
      Record.Description.push_back(Text[Index]);
    }
  }
  // Stored before the throw, so the reset is on record even if code further up swallows the
  // exception.
  mResets.push_back(Record);
  throw ResetException(Record);
}

// Returns the record of the reset that ended the body, or nullopt when the body returned normally.
// Other exceptions, such as MachineError, pass through. The machine is not restarted here; that
// takes a call to Reboot.
std::optional<ResetRecord> Machine::RunUntilReset(const std::function<void()> &Body) {
  try {
    Body();
  } catch (const ResetException &Reset) {
    return Reset.Record();
  }
  return std::nullopt;
}

// Starts the next boot on the same object. Images, events and protocols are reset before the
// memory is released, since they may still refer to it. The lists of faults, resets and watchdog
// settings are not cleared and so cover several boots.
void Machine::Reboot() {
  mImages->Reset();
  mEvents->Reset();
  mProtocols->Reset();
  mMemory->ReleaseAll();
  mVariables->DropVolatile();
  mExited = false;
  mBoot++;
  // A new high part keeps the monotonic count rising across boots. If the last boot stopped at
  // high 0 and low 5, the next one starts at 0x100000000.
  mMonotonicHigh++;
  mMonotonicLow = 0;
  // Last, because it installs the console protocols into the database that was just emptied, and
  // puts back the pointers that ExitBootServices cleared.
  StartBoot();
}

// Only stores the message. The caller decides whether to go on, as the priority checks do, or to
// return an error.
void Machine::Fault(std::string Message) {
  mFaults.push_back(std::move(Message));
}

// Hands over the messages and leaves the list empty, so a second call returns only faults recorded
// since the first.
std::vector<std::string> Machine::TakeFaults() {
  std::vector<std::string> Taken;
  Taken.swap(mFaults);
  return Taken;
}

} // namespace host
