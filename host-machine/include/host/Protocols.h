// The handle and protocol database: installation, notification, location,
// device-path matching and the open/close bookkeeping of the driver model.
//
// Orders, as EDK II keeps them: handles in creation order; the interfaces of
// one protocol in installation order, a reinstalled interface moving to the
// end (so a registration sees it again).
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <host/Text.h>

namespace host {

class Machine;

struct ProtocolPair {
  const EFI_GUID *Protocol;
  VOID *Interface;
};

class ProtocolDatabase {
public:
  explicit ProtocolDatabase(Machine &Owner);
  ~ProtocolDatabase();
  ProtocolDatabase(const ProtocolDatabase &) = delete;
  ProtocolDatabase &operator=(const ProtocolDatabase &) = delete;

  // --- The boot services -------------------------------------------------
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                      EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
  EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                        VOID *NewInterface);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                              EFI_HANDLE *Device);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                          EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                           EFI_HANDLE ControllerHandle);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                UINTN *NoHandles, EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  // The variadic services, once their argument lists are collected.
  EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, const std::vector<ProtocolPair> &Pairs);
  EFI_STATUS UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, const std::vector<ProtocolPair> &Pairs);

  // --- Test helpers --------------------------------------------------------
  bool IsHandle(EFI_HANDLE Handle) const;
  std::vector<EFI_HANDLE> Handles() const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol) const;
  // The interface of Protocol on Handle, or NULL.
  VOID *Interface(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  bool Has(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE Handle) const;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OpenInfo(EFI_HANDLE Handle,
                                                            const EFI_GUID &Protocol) const;
  // Live RegisterProtocolNotify registrations (of one protocol, or all).
  size_t RegistrationCount() const;
  size_t RegistrationCount(const EFI_GUID &Protocol) const;
  // A short name for a handle in messages: "handle #3".
  std::string Name(EFI_HANDLE Handle) const;

  // --- For other parts of the machine -------------------------------------
  // Removes every registration made with Event (CloseEvent).
  void ForgetRegistrations(EFI_EVENT Event);
  // Closes every open made by Agent (image unload).
  void CloseAllOpensBy(EFI_HANDLE Agent);
  // Handles opened BY_CHILD_CONTROLLER on Controller (optionally by one agent).
  std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Agent = nullptr) const;
  // Agents that hold Controller's protocols BY_DRIVER.
  std::vector<EFI_HANDLE> DriversManaging(EFI_HANDLE Controller) const;
  // Uninstalls without the open checks (image unload of its own protocols).
  void ForceUninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  // Forgets everything (reboot).
  void Reset();

private:
  struct HandleRecord;
  struct InterfaceRecord;
  struct Registration;

  HandleRecord *FindHandle(EFI_HANDLE Handle) const;
  InterfaceRecord *FindInterface(HandleRecord *H, const EFI_GUID &Protocol) const;
  HandleRecord *NewHandle();
  EFI_STATUS InstallOne(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                        VOID *Interface, bool &Created);
  void NotifyInstalled(const EFI_GUID &Protocol);
  EFI_STATUS ReleaseOpens(HandleRecord *H, InterfaceRecord *I);
  void RemoveInterface(HandleRecord *H, InterfaceRecord *I);
  std::vector<InterfaceRecord *> InterfacesOf(const EFI_GUID &Protocol) const;
  Registration *FindRegistration(VOID *Key) const;
  EFI_STATUS LocateDevicePathNoChecks(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                      EFI_HANDLE *Device);
  const EFI_GUID *StoredGuid(const EFI_GUID &Guid);

  Machine &mOwner;
  uint64_t mSequence = 0; // orders interfaces of a protocol and registrations
  uint64_t mHandleNumber = 0;
  std::vector<std::unique_ptr<HandleRecord>> mHandleStore; // this boot's handles, dead ones too
  std::unordered_map<const void *, HandleRecord *> mHandleIndex;
  std::vector<HandleRecord *> mHandles; // live, in creation order
  std::vector<std::unique_ptr<Registration>> mRegistrations;
  std::map<EFI_GUID, std::unique_ptr<EFI_GUID>, GuidLess> mGuids; // stable GUID copies for ProtocolsPerHandle
};

} // namespace host
