// The protocol database as drivers rely on it: installation rules,
// notifications, device paths, the open/close rules and the driver model.
#include "MachineTest.h"

#include <Protocol/DriverBinding.h>

#include <functional>

namespace {

constexpr EFI_GUID ProtocolA = {0x1A1A1A1A, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID ProtocolB = {0x2B2B2B2B, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// The tests tell interfaces apart by address alone and do not call through them, so the content is
// of no importance.
struct Dummy {
  UINT32 Value;
};

class ProtocolTest : public MachineTest {
protected:
  // Fixture members, so that the pointers given to the protocol database stay valid for the whole
  // test.
  Dummy InterfaceA{1};
  Dummy InterfaceA2{2};
  Dummy InterfaceB{3};

  // The null handle asks the service to create one, so every call gives a new handle, even for the
  // same protocol. It uses EXPECT_STATUS because a fatal assertion cannot be used in a function
  // that returns a value.
  EFI_HANDLE NewHandleWith(const EFI_GUID &Protocol, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_STATUS(EFI_SUCCESS,
                  BS->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface));
    return Handle;
  }
};

// --- Installation ------------------------------------------------------------------

TEST_F(ProtocolTest, InstallProtocolInterfaceRules) {
  EFI_HANDLE Existing = NewHandleWith(ProtocolA, &InterfaceA);
  // Its address is readable memory that the machine did not give out as a handle.
  Dummy NotAHandle{};
  struct Case {
    const char *Name;
    // The calls run in list order inside the loop. The last case succeeds and puts ProtocolB on
    // Existing, which the final check depends on.
    std::function<EFI_STATUS()> Call;
    EFI_STATUS Expected;
  } Cases[] = {
      {"no handle pointer",
       [&] { return BS->InstallProtocolInterface(nullptr, &ProtocolB, EFI_NATIVE_INTERFACE, &InterfaceB); },
       EFI_INVALID_PARAMETER},
      {"no protocol",
       [&] {
         EFI_HANDLE H = nullptr;
         return BS->InstallProtocolInterface(&H, nullptr, EFI_NATIVE_INTERFACE, &InterfaceB);
       },
       EFI_INVALID_PARAMETER},
      {"not a native interface",
       [&] {
         EFI_HANDLE H = nullptr;
         // EFI_NATIVE_INTERFACE is 0 and the one interface type UEFI defines, so 1 is out of
         // range.
         return BS->InstallProtocolInterface(&H, &ProtocolB, EFI_INTERFACE_TYPE(1), &InterfaceB);
       },
       EFI_INVALID_PARAMETER},
      {"invalid handle",
       [&] {
         EFI_HANDLE H = &NotAHandle;
         return BS->InstallProtocolInterface(&H, &ProtocolB, EFI_NATIVE_INTERFACE, &InterfaceB);
       },
       EFI_INVALID_PARAMETER},
      {"protocol already on the handle",
       [&] {
         // A copy, because the service takes a pointer to the handle and Existing is needed
         // unchanged afterwards.
         EFI_HANDLE H = Existing;
         return BS->InstallProtocolInterface(&H, &ProtocolA, EFI_NATIVE_INTERFACE, &InterfaceA2);
       },
       EFI_INVALID_PARAMETER},
      {"second protocol on the handle",
       [&] {
         EFI_HANDLE H = Existing;
         return BS->InstallProtocolInterface(&H, &ProtocolB, EFI_NATIVE_INTERFACE, &InterfaceB);
       },
       EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EXPECT_STATUS(C.Expected, C.Call()) << C.Name;
  }
  // The refused second installation of ProtocolA must not have replaced the first interface with
  // InterfaceA2.
  EXPECT_EQ(&InterfaceA, Machine().Protocols().Interface(Existing, ProtocolA));
  EXPECT_EQ(&InterfaceB, Machine().Protocols().Interface(Existing, ProtocolB));
}

TEST_F(ProtocolTest, HandleGoesAwayWithItsLastProtocol) {
  EFI_HANDLE Handle = NewHandleWith(ProtocolA, &InterfaceA);
  // Handle is not null this time, so the protocol is added to it and no new handle is made.
  ASSERT_STATUS(EFI_SUCCESS,
                BS->InstallProtocolInterface(&Handle, &ProtocolB, EFI_NATIVE_INTERFACE, &InterfaceB));

  // An uninstall has to name the installed interface as well as the protocol. A mismatch removes
  // nothing, so the correct call right after it still succeeds.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->UninstallProtocolInterface(Handle, &ProtocolA, &InterfaceA2));
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Handle, &ProtocolA, &InterfaceA));
  EXPECT_TRUE(Machine().Protocols().IsHandle(Handle));
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Handle, &ProtocolB, &InterfaceB));
  EXPECT_FALSE(Machine().Protocols().IsHandle(Handle));

  VOID *Interface = nullptr;
  // A handle that is gone counts as an invalid parameter, not as a handle lacking the protocol.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->HandleProtocol(Handle, &ProtocolB, &Interface));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->UninstallProtocolInterface(Handle, &ProtocolB, &InterfaceB));
}

// --- Notifications -------------------------------------------------------------------

struct NotifyProbe {
  // Filled in after the event is created. The event holds a pointer to the probe, so the notify
  // function sees the value once it is there.
  VOID *Registration = nullptr;
  unsigned Calls = 0;
  // The level during the latest call.
  EFI_TPL Tpl = 0;
  std::vector<EFI_HANDLE> Handles; // what LocateHandle(ByRegisterNotify) gave, call after call
};

// Drains the registration: each LocateHandle call hands out one handle not yet seen, and the first
// error ends the loop. One run can thus pick up several installations. Context must point to a
// NotifyProbe; a null one would be dereferenced at once.
VOID EFIAPI CollectNewHandles(EFI_EVENT Event, VOID *Context) {
  auto *Probe = static_cast<NotifyProbe *>(Context);
  Probe->Calls++;
  Probe->Tpl = host::Machine::Current().Events().CurrentTpl();
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    // Room for exactly one handle. The service may write the size back, so it is set again in
    // every round.
    UINTN Size = sizeof Handle;
    // The protocol is null because the registration already determines it.
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, Probe->Registration, &Size, &Handle))) {
      break;
    }
    Probe->Handles.push_back(Handle);
  }
}

TEST_F(ProtocolTest, NotifySeesOnlyInstallationsAfterTheRegistration) {
  // Installed before anyone registers, so it must stay unseen until the reinstallation further
  // down.
  EFI_HANDLE Before = NewHandleWith(ProtocolA, &InterfaceA);
  NotifyProbe Probe;
  EFI_EVENT Event = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNewHandles, &Probe, &Event));
  ASSERT_STATUS(EFI_SUCCESS, BS->RegisterProtocolNotify(&ProtocolA, Event, &Probe.Registration));
  EXPECT_EQ(0u, Probe.Calls) << "registering signals nothing";

  NewHandleWith(ProtocolB, &InterfaceB);
  EXPECT_EQ(0u, Probe.Calls) << "another protocol";

  EFI_HANDLE After = NewHandleWith(ProtocolA, &InterfaceA2);
  // The notification has already run when the installation returns, since the test runs below
  // TPL_CALLBACK and nothing holds it back.
  EXPECT_EQ(1u, Probe.Calls);
  EXPECT_EQ(TPL_CALLBACK, Probe.Tpl);
  EXPECT_EQ(std::vector<EFI_HANDLE>{After}, Probe.Handles);

  // A reinstallation counts as new: the registration sees the handle again.
  ASSERT_STATUS(EFI_SUCCESS, BS->ReinstallProtocolInterface(Before, &ProtocolA, &InterfaceA, &InterfaceB));
  EXPECT_EQ(2u, Probe.Calls);
  // Handles grows over all calls. After was handed out in the first call and does not come back;
  // the second call adds just Before.
  EXPECT_EQ((std::vector<EFI_HANDLE>{After, Before}), Probe.Handles);
  // The reinstallation also swapped the interface: the handle stays the same but now carries
  // InterfaceB.
  EXPECT_EQ(&InterfaceB, Machine().Protocols().Interface(Before, ProtocolA));

  // Probe is a local variable and the event points to it, so the event has to go before the test
  // returns.
  EXPECT_STATUS(EFI_SUCCESS, BS->CloseEvent(Event));
  EXPECT_EQ(0u, Machine().Protocols().RegistrationCount()) << "closing the event ends the registration";
}

TEST_F(ProtocolTest, LocateProtocolWithRegistrationHandsOutEachNewInterfaceOnce) {
  NewHandleWith(ProtocolA, &InterfaceA);
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  // No probe is passed here. CollectNewHandles would read through the null context, so it must be
  // kept from running for as long as the event exists.
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNewHandles, nullptr, &Event));
  // The notify function never runs here: the test holds TPL_NOTIFY.
  EFI_TPL Old = BS->RaiseTPL(TPL_NOTIFY);
  ASSERT_STATUS(EFI_SUCCESS, BS->RegisterProtocolNotify(&ProtocolA, Event, &Registration));
  // Starts non-null so that the check for null after the failed call proves the service cleared
  // it.
  VOID *Interface = &InterfaceB;
  // InterfaceA is on a handle already, but it was installed before the registration and so does
  // not count as new.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&ProtocolA, Registration, &Interface));
  EXPECT_EQ(nullptr, Interface);

  NewHandleWith(ProtocolA, &InterfaceA2);
  EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&ProtocolA, Registration, &Interface));
  EXPECT_EQ(&InterfaceA2, Interface);
  // The successful call used up the one new interface; asking again with the same registration
  // finds nothing.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&ProtocolA, Registration, &Interface));
  // Without a registration, the first interface installed.
  EXPECT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&ProtocolA, nullptr, &Interface));
  EXPECT_EQ(&InterfaceA, Interface);

  // Must come before RestoreTPL. In the other order, lowering the level would release the pending
  // notification, and the notify function would run with its null context.
  EXPECT_STATUS(EFI_SUCCESS, BS->CloseEvent(Event)); // drops the pending notification too
  BS->RestoreTPL(Old);
}

// --- Installing several at once ------------------------------------------------------------

TEST_F(ProtocolTest, InstallMultipleIsAllOrNothing) {
  NotifyProbe Probe;
  EFI_EVENT Event = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNewHandles, &Probe, &Event));
  ASSERT_STATUS(EFI_SUCCESS, BS->RegisterProtocolNotify(&ProtocolA, Event, &Probe.Registration));

  EFI_HANDLE Handle = nullptr;
  // The third pair repeats ProtocolA on the handle that the first pair would create, so the call
  // fails when two interfaces are already accepted. The null argument ends the list.
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                BS->InstallMultipleProtocolInterfaces(&Handle, &ProtocolA, &InterfaceA, &ProtocolB,
                                                      &InterfaceB, &ProtocolA, &InterfaceA2, nullptr));
  // The caller's handle must not be left pointing to something that was rolled back.
  EXPECT_EQ(nullptr, Handle);
  VOID *Interface = nullptr;
  // Both protocols are looked up, because a rollback that misses one of them would still leave a
  // new handle behind.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&ProtocolA, nullptr, &Interface));
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&ProtocolB, nullptr, &Interface));
  // Looks at the handles and not at Calls, so the notify function may run for the failed attempt
  // as long as it finds nothing.
  EXPECT_TRUE(Probe.Handles.empty()) << "a notification finds nothing that was rolled back";

  ASSERT_STATUS(EFI_SUCCESS, BS->InstallMultipleProtocolInterfaces(&Handle, &ProtocolA, &InterfaceA,
                                                                   &ProtocolB, &InterfaceB, nullptr));
  // Exactly one handle: the failed attempt left nothing queued in the registration.
  EXPECT_EQ(std::vector<EFI_HANDLE>{Handle}, Probe.Handles);

  // Uninstalling several is all or nothing too.
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                BS->UninstallMultipleProtocolInterfaces(Handle, &ProtocolA, &InterfaceA, &ProtocolB,
                                                        &InterfaceA2, nullptr));
  // The second pair named InterfaceA2 where InterfaceB is installed. ProtocolA matched and stood
  // first in the list, yet it is still there with its old interface.
  EXPECT_EQ(&InterfaceA, Machine().Protocols().Interface(Handle, ProtocolA));
  EXPECT_STATUS(EFI_SUCCESS, BS->UninstallMultipleProtocolInterfaces(Handle, &ProtocolA, &InterfaceA,
                                                                     &ProtocolB, &InterfaceB, nullptr));
  EXPECT_FALSE(Machine().Protocols().IsHandle(Handle));
}

TEST_F(ProtocolTest, InstallMultipleRefusesADevicePathThatExists) {
  constexpr EFI_GUID Vendor = {0x12345678, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};
  host::DevicePath First = host::DevicePath().Vendor(Vendor);
  host::DevicePath Same = host::DevicePath().Vendor(Vendor); // equal bytes, other memory
  // Begins with the same vendor node but goes on, so it is a different path; sharing a prefix is
  // allowed.
  host::DevicePath Longer = host::DevicePath().Vendor(Vendor).Pci(1, 0);

  EFI_HANDLE Owner = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->InstallMultipleProtocolInterfaces(&Owner, &gEfiDevicePathProtocolGuid,
                                                                   First.Get(), nullptr));
  EFI_HANDLE Handle = nullptr;
  // ProtocolA stands before the duplicate path in the list, so the check below for handles
  // carrying it shows that nothing of a refused call stays.
  EXPECT_STATUS(EFI_ALREADY_STARTED,
                BS->InstallMultipleProtocolInterfaces(&Handle, &ProtocolA, &InterfaceA,
                                                      &gEfiDevicePathProtocolGuid, Same.Get(), nullptr));
  EXPECT_EQ(nullptr, Handle);
  EXPECT_TRUE(Machine().Protocols().HandlesWith(ProtocolA).empty());

  EXPECT_STATUS(EFI_SUCCESS,
                BS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Longer.Get(),
                                                      &ProtocolA, &InterfaceA, nullptr));
  EXPECT_NE(nullptr, Handle);
  // The longer path got a handle of its own and was not added to the owner of the shorter one.
  EXPECT_NE(Owner, Handle);
}

// --- Device paths ---------------------------------------------------------------------------

TEST_F(ProtocolTest, LocateDevicePathFindsTheLongestPrefixAndAdvances) {
  // The disk's path is the bus's path plus one node, so both match a path to the disk and the
  // longer one has to win. ProtocolA is on the bus alone, which lets one case below rule the disk
  // out.
  host::DevicePath Bus = host::DevicePath().Pci(1, 0);
  host::DevicePath Disk = host::DevicePath().Pci(1, 0).Pci(2, 0);
  EFI_HANDLE BusHandle = nullptr;
  EFI_HANDLE DiskHandle = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->InstallMultipleProtocolInterfaces(&BusHandle, &gEfiDevicePathProtocolGuid, Bus.Get(),
                                                      &ProtocolA, &InterfaceA, nullptr));
  ASSERT_STATUS(EFI_SUCCESS,
                BS->InstallMultipleProtocolInterfaces(&DiskHandle, &gEfiDevicePathProtocolGuid, Disk.Get(),
                                                      &ProtocolB, &InterfaceB, nullptr));
  struct Case {
    const char *Name;
    // Kept by value, so the nodes that Start and Remaining point into live as long as the case.
    host::DevicePath Path;
    const EFI_GUID *Protocol;
    EFI_HANDLE Expected;
    size_t RemainingOffset; // bytes the pointer moves on
  } Cases[] = {
      {"file on the disk", host::DevicePath().Pci(1, 0).Pci(2, 0).File(u"\\A.efi"),
       &gEfiDevicePathProtocolGuid, DiskHandle, 12},
      {"the disk itself", host::DevicePath().Pci(1, 0).Pci(2, 0), &gEfiDevicePathProtocolGuid, DiskHandle,
       12},
      {"another device on the bus", host::DevicePath().Pci(1, 0).Pci(3, 0), &gEfiDevicePathProtocolGuid,
       BusHandle, 6},
      {"only the bus has the protocol", host::DevicePath().Pci(1, 0).Pci(2, 0), &ProtocolA, BusHandle, 6},
      {"nothing matches", host::DevicePath().Pci(4, 0), &gEfiDevicePathProtocolGuid, nullptr, 0},
  };
  for (Case &C : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *Start = C.Path.Get();
    // Goes in as the whole path and comes back moved past the matched nodes. A PCI node is 6
    // bytes, so one match moves it by 6 and two by 12. For the disk itself that leaves just the
    // end node.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Start;
    EFI_HANDLE Device = nullptr;
    // In the case for ProtocolA the disk is the longer match but lacks the protocol, so the search
    // falls back to the bus.
    EFI_STATUS Status = BS->LocateDevicePath(C.Protocol, &Remaining, &Device);
    if (C.Expected == nullptr) {
      EXPECT_STATUS(EFI_NOT_FOUND, Status) << C.Name;
      // On failure the caller's pointer must still be at the start of the path.
      EXPECT_EQ(Start, Remaining) << C.Name;
      continue;
    }
    EXPECT_STATUS(EFI_SUCCESS, Status) << C.Name;
    EXPECT_EQ(C.Expected, Device) << C.Name;
    // Measured through byte pointers. A difference of device path pointers would count in units of
    // the 4-byte node header and give 3 instead of 12.
    EXPECT_EQ(C.RemainingOffset,
              size_t(reinterpret_cast<uint8_t *>(Remaining) - reinterpret_cast<uint8_t *>(Start)))
        << C.Name;
  }
}

// --- Open and close ----------------------------------------------------------------------------

TEST_F(ProtocolTest, OpenProtocolParameterRules) {
  // ProtocolA is on Controller and ProtocolB on Agent, so asking Controller for ProtocolB is the
  // case of a valid handle without the protocol.
  EFI_HANDLE Controller = NewHandleWith(ProtocolA, &InterfaceA);
  EFI_HANDLE Agent = NewHandleWith(ProtocolB, &InterfaceB);
  struct Case {
    const char *Name;
    EFI_HANDLE Handle;
    const EFI_GUID *Protocol;
    // When false, the call passes a null interface pointer, which only the test attribute accepts.
    bool WithInterface;
    EFI_HANDLE AgentHandle;
    EFI_HANDLE ControllerHandle;
    // The attribute decides which of the two handles above are required: the driver case needs
    // both, while the exclusive case is refused here for want of an agent.
    UINT32 Attributes;
    EFI_STATUS Expected;
  } Cases[] = {
      {"get", Controller, &ProtocolA, true, Agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
      {"get without an interface pointer", Controller, &ProtocolA, false, Agent, nullptr,
       EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_INVALID_PARAMETER},
      {"test without an interface pointer", Controller, &ProtocolA, false, Agent, nullptr,
       EFI_OPEN_PROTOCOL_TEST_PROTOCOL, EFI_SUCCESS},
      {"protocol not there", Controller, &ProtocolB, true, Agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL,
       EFI_UNSUPPORTED},
      {"by driver without agent", Controller, &ProtocolA, true, nullptr, Controller,
       EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER},
      {"by driver without controller", Controller, &ProtocolA, true, Agent, nullptr,
       EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER},
      {"child controller is the handle", Controller, &ProtocolA, true, Agent, Controller,
       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, EFI_INVALID_PARAMETER},
      {"exclusive without agent", Controller, &ProtocolA, true, nullptr, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE,
       EFI_INVALID_PARAMETER},
      {"two attributes that do not combine", Controller, &ProtocolA, true, Agent, Controller,
       EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER},
      {"not a handle", &InterfaceA, &ProtocolA, true, Agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL,
       EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    // Preset to an interface that no case expects. Success must overwrite it with InterfaceA and
    // EFI_UNSUPPORTED must clear it, so a call that leaves it alone is noticed.
    VOID *Interface = &InterfaceA2;
    EFI_STATUS Status = BS->OpenProtocol(C.Handle, C.Protocol, C.WithInterface ? &Interface : nullptr,
                                         C.AgentHandle, C.ControllerHandle, C.Attributes);
    EXPECT_STATUS(C.Expected, Status) << C.Name;
    if (C.WithInterface && Status == EFI_SUCCESS) {
      EXPECT_EQ(&InterfaceA, Interface) << C.Name;
    }
    if (C.WithInterface && Status == EFI_UNSUPPORTED) {
      EXPECT_EQ(nullptr, Interface) << C.Name;
    }
  }
}

TEST_F(ProtocolTest, DriverAndExclusiveOpensGuardTheInterface) {
  EFI_HANDLE Controller = NewHandleWith(ProtocolA, &InterfaceA);
  // An agent has to be a valid handle; what is installed on these two does not matter, except that
  // neither carries a driver binding.
  EFI_HANDLE Driver = NewHandleWith(ProtocolB, &InterfaceB);
  EFI_HANDLE OtherDriver = NewHandleWith(ProtocolB, &InterfaceA2);
  VOID *Interface = nullptr;

  // A look with GET_PROTOCOL does not hold the interface back.
  ASSERT_STATUS(EFI_SUCCESS, BS->OpenProtocol(Controller, &ProtocolA, &Interface, OtherDriver, nullptr,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL));
  ASSERT_STATUS(EFI_SUCCESS, BS->OpenProtocol(Controller, &ProtocolA, &Interface, Driver, Controller,
                                              EFI_OPEN_PROTOCOL_BY_DRIVER));
  // The same agent and controller again means the driver already has the interface. Another agent
  // gets EFI_ACCESS_DENIED, so a driver can tell its own open from a foreign one.
  EXPECT_STATUS(EFI_ALREADY_STARTED, BS->OpenProtocol(Controller, &ProtocolA, &Interface, Driver, Controller,
                                                      EFI_OPEN_PROTOCOL_BY_DRIVER));
  EXPECT_STATUS(EFI_ACCESS_DENIED, BS->OpenProtocol(Controller, &ProtocolA, &Interface, OtherDriver,
                                                    Controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
  // The driver has no driver binding to be stopped through.
  EXPECT_STATUS(EFI_ACCESS_DENIED, BS->OpenProtocol(Controller, &ProtocolA, &Interface, OtherDriver,
                                                    Controller, EFI_OPEN_PROTOCOL_EXCLUSIVE));
  // An uninstall first tries to get rid of the driver that holds the interface. That cannot be
  // done here, so the protocol stays, and the reinstallation below is refused for the same reason.
  EXPECT_STATUS(EFI_ACCESS_DENIED, BS->UninstallProtocolInterface(Controller, &ProtocolA, &InterfaceA));
  EXPECT_STATUS(EFI_ACCESS_DENIED,
                BS->ReinstallProtocolInterface(Controller, &ProtocolA, &InterfaceA, &InterfaceA2));

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->OpenProtocolInformation(Controller, &ProtocolA, &Entries, &Count));
  ASSERT_EQ(1u, Count) << "the failed uninstall dropped the GET_PROTOCOL open";
  // The open that blocks everything above is still on record, with its agent and attribute
  // unchanged.
  EXPECT_EQ(Driver, Entries[0].AgentHandle);
  EXPECT_EQ(UINT32(EFI_OPEN_PROTOCOL_BY_DRIVER), Entries[0].Attributes);
  // The list was allocated for the caller, who has to free it, or it would be reported as a leak.
  BS->FreePool(Entries);

  // A close must name an open on record, and OtherDriver has none with this controller.
  EXPECT_STATUS(EFI_NOT_FOUND, BS->CloseProtocol(Controller, &ProtocolA, OtherDriver, Controller));
  ASSERT_STATUS(EFI_SUCCESS, BS->CloseProtocol(Controller, &ProtocolA, Driver, Controller));
  // Succeeds now that Driver has closed. Unlike a driver open, an exclusive one needs no
  // controller.
  ASSERT_STATUS(EFI_SUCCESS, BS->OpenProtocol(Controller, &ProtocolA, &Interface, OtherDriver, nullptr,
                                              EFI_OPEN_PROTOCOL_EXCLUSIVE));
  // An exclusive open blocks the uninstall just as the driver's did.
  EXPECT_STATUS(EFI_ACCESS_DENIED, BS->UninstallProtocolInterface(Controller, &ProtocolA, &InterfaceA));
  // The controller is null here because it was null in the matching open; agent and controller
  // together identify it.
  ASSERT_STATUS(EFI_SUCCESS, BS->CloseProtocol(Controller, &ProtocolA, OtherDriver, nullptr));
  EXPECT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Controller, &ProtocolA, &InterfaceA));
}

// --- Buffers the services allocate for the caller ------------------------------------------------

TEST_F(ProtocolTest, LocateHandleBufferAndProtocolsPerHandleGivePoolBuffers) {
  // First carries both protocols and Second just ProtocolA, so a search by ProtocolA gives two
  // handles and a list of First's protocols two GUIDs.
  EFI_HANDLE First = NewHandleWith(ProtocolA, &InterfaceA);
  ASSERT_STATUS(EFI_SUCCESS,
                BS->InstallProtocolInterface(&First, &ProtocolB, EFI_NATIVE_INTERFACE, &InterfaceB));
  EFI_HANDLE Second = NewHandleWith(ProtocolA, &InterfaceA2);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateHandleBuffer(ByProtocol, &ProtocolA, nullptr, &Count, &Handles));
  ASSERT_EQ(2u, Count);
  EXPECT_EQ(First, Handles[0]);
  EXPECT_EQ(Second, Handles[1]);
  EXPECT_TRUE(Machine().Memory().Find(Handles).has_value()) << "the buffer is pool";
  // Freed before Handles is used again, since the next call overwrites the pointer without freeing
  // what it pointed to.
  BS->FreePool(Handles);
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles));
  // Copied out so that the pool buffer can go back before the checks.
  std::vector<EFI_HANDLE> All(Handles, Handles + Count);
  BS->FreePool(Handles);
  // Compared with the machine's own list and not with a fixed count, because handles that this
  // test did not make are listed too.
  EXPECT_EQ(Machine().Protocols().Handles(), All);
  EXPECT_EQ(Second, All.back()) << "handles come in creation order";

  constexpr EFI_GUID Absent = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateHandleBuffer(ByProtocol, &Absent, nullptr, &Count, &Handles));
  // Before the call Handles still held the address of the freed buffer. Clearing it keeps a caller
  // that frees after an error from freeing that buffer twice.
  EXPECT_EQ(nullptr, Handles);
  UINTN Size = 0;
  // LocateHandle fills a buffer of the caller's. Called with size 0 it reports the bytes needed:
  // two handles of 8 bytes are 16 on a 64-bit build.
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, BS->LocateHandle(ByProtocol, &ProtocolA, nullptr, &Size, nullptr));
  EXPECT_EQ(2 * sizeof(EFI_HANDLE), Size);

  EFI_GUID **Guids = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->ProtocolsPerHandle(First, &Guids, &Count));
  ASSERT_EQ(2u, Count);
  // The GUIDs come in the order of installation. They are reached through pointers, and just the
  // array of pointers is freed below.
  EXPECT_EQ(ProtocolA, *Guids[0]);
  EXPECT_EQ(ProtocolB, *Guids[1]);
  BS->FreePool(Guids);
}

// --- Driver model ----------------------------------------------------------------------------------

struct Binding {
  // Must stay the first member: the functions below receive a pointer to it and cast that to
  // Binding.
  EFI_DRIVER_BINDING_PROTOCOL Protocol;
  // Read again at each call, so a test can change a driver's answer while its binding is
  // installed.
  bool Supports;
  unsigned Starts;
};

EFI_STATUS EFIAPI BindingSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                   EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  return reinterpret_cast<Binding *>(This)->Supports ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Claims the controller by opening ProtocolA BY_DRIVER in the name of the binding handle, and
// returns the status of that open. If another driver already holds the interface, the start fails.
EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                               EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  auto *Self = reinterpret_cast<Binding *>(This);
  // Counted before the open, so a start that is then refused counts too.
  Self->Starts++;
  VOID *Interface = nullptr;
  return gBS->OpenProtocol(Controller, &ProtocolA, &Interface, This->DriverBindingHandle, Controller,
                           EFI_OPEN_PROTOCOL_BY_DRIVER);
}

// Closes exactly the open that BindingStart made, with the same agent and controller. If it stayed
// open, the interface would still be in use and the uninstall that asked for the stop could not go
// on. The children are ignored because this driver creates none.
EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                              UINTN NumberOfChildren, EFI_HANDLE *Children) {
  return gBS->CloseProtocol(Controller, &ProtocolA, This->DriverBindingHandle, Controller);
}

TEST_F(ProtocolTest, ConnectControllerStartsSupportingDriversHighestVersionFirst) {
  // Registered in ascending order of version, 0x10, 0x20, 0x30, so the calls cannot come out
  // highest first just by following the order of installation.
  Binding Old{{BindingSupported, BindingStart, BindingStop, 0x10, nullptr, nullptr}, true, 0};
  Binding New{{BindingSupported, BindingStart, BindingStop, 0x20, nullptr, nullptr}, true, 0};
  // Has the highest version but supports nothing: it must be asked first and then passed over.
  Binding Other{{BindingSupported, BindingStart, BindingStop, 0x30, nullptr, nullptr}, false, 0};
  for (Binding *B : {&Old, &New, &Other}) {
    B->Protocol.ImageHandle = ImageHandle;
    // The binding needs to know the handle it sits on, because BindingStart uses that as the
    // agent. From the agent handle the driver's Stop can be found when the interface has to be
    // freed.
    B->Protocol.DriverBindingHandle = Machine().InstallProtocol(gEfiDriverBindingProtocolGuid, &B->Protocol);
  }
  EFI_HANDLE Controller = NewHandleWith(ProtocolA, &InterfaceA);

  // No driver is named and no path given, so all installed bindings are candidates; FALSE keeps
  // the call from going on to child controllers.
  EXPECT_STATUS(EFI_SUCCESS, BS->ConnectController(Controller, nullptr, nullptr, FALSE));
  // New (0x20) takes the controller BY_DRIVER; Old is then refused access.
  EXPECT_EQ(1u, New.Starts);
  // Old was tried after New and refused by its open, yet the whole call succeeds because one
  // driver did start.
  EXPECT_EQ(1u, Old.Starts);
  const auto &Calls = Machine().Images().DriverBindingCalls();
  // The first three calls are fixed: Supported of Other, then Supported and Start of New. What
  // follows concerns Old and is left open here. The assertion also guards the indexes below.
  ASSERT_GE(Calls.size(), 3u);
  EXPECT_EQ(&Other.Protocol, Calls[0].Binding);
  EXPECT_EQ(host::DriverBindingCall::Supported, Calls[0].Function);
  EXPECT_EQ(&New.Protocol, Calls[1].Binding);
  EXPECT_EQ(&New.Protocol, Calls[2].Binding);
  EXPECT_EQ(host::DriverBindingCall::Start, Calls[2].Function);
  EXPECT_STATUS(EFI_SUCCESS, Calls[2].Status);

  // Uninstall stops the managing driver through its binding first.
  EXPECT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Controller, &ProtocolA, &InterfaceA));
  // This is where a driver with a binding differs from the plain agent in
  // DriverAndExclusiveOpensGuardTheInterface: it can be stopped, so the uninstall goes through.
  EXPECT_EQ(host::DriverBindingCall::Stop, Machine().Images().DriverBindingCalls().back().Function);

  EFI_HANDLE Lonely = NewHandleWith(ProtocolB, &InterfaceB);
  // Other never supported anything, so with these two switched off no driver is left to take the
  // controller.
  New.Supports = Old.Supports = false;
  EXPECT_STATUS(EFI_NOT_FOUND, BS->ConnectController(Lonely, nullptr, nullptr, FALSE));
}

// --- Protocols written in C++ ------------------------------------------------------------------

// A protocol with a This pointer, as UEFI defines them.
struct COUNTER_PROTOCOL;
typedef EFI_STATUS(EFIAPI *COUNTER_ADD)(COUNTER_PROTOCOL *This, UINT32 Amount, UINT32 *Total);
struct COUNTER_PROTOCOL {
  COUNTER_ADD Add;
};

// The base holds the Protocol member that callers see, and From leads from its address back to
// this object, so the state can sit beside the function table without showing in the protocol.
struct FakeCounter : host::ProtocolInstance<COUNTER_PROTOCOL, FakeCounter> {
  UINT32 Total = 0;
  FakeCounter() { Protocol.Add = Add; }
  // Static because a C function pointer cannot hold a member function; This takes the place of the
  // hidden object pointer.
  static EFI_STATUS EFIAPI Add(COUNTER_PROTOCOL *This, UINT32 Amount, UINT32 *Total) {
    FakeCounter &Self = From(This);
    Self.Total += Amount;
    *Total = Self.Total;
    return EFI_SUCCESS;
  }
};

// A vendor protocol called without This: its state lives in the machine.
struct REGISTRY_PROTOCOL {
  // With no This and no context, the function cannot tell which instance was called, so it has to
  // find its state elsewhere.
  EFI_STATUS(EFIAPI *Register)(UINT16 QuestionId);
};

struct RegistryState {
  std::vector<UINT16> Registered;
};

EFI_STATUS EFIAPI RegistryRegister(UINT16 QuestionId) {
  // Looks the state up by its type in the current machine. The test must have put it there with
  // Emplace before anyone calls through the protocol.
  host::Machine::Current().Get<RegistryState>().Registered.push_back(QuestionId);
  return EFI_SUCCESS;
}

TEST_F(ProtocolTest, ProtocolsWrittenInCppWorkThroughTheBootServices) {
  // Counter and Registry are local and the database holds pointers to them, so calls through the
  // protocols are valid just within this test.
  FakeCounter Counter;
  Machine().InstallProtocol(ProtocolA, &Counter.Protocol);
  REGISTRY_PROTOCOL Registry{RegistryRegister};
  Machine().Emplace<RegistryState>();
  Machine().InstallProtocol(ProtocolB, &Registry);

  COUNTER_PROTOCOL *Located = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, gBS->LocateProtocol(&ProtocolA, nullptr, reinterpret_cast<VOID **>(&Located)));
  UINT32 Total = 0;
  // Called as a driver would call it, with the located pointer passed as This. The pointer is the
  // address of Counter.Protocol.
  Located->Add(Located, 2, &Total);
  Located->Add(Located, 3, &Total);
  EXPECT_EQ(5u, Total);
  // The running total 2 + 3 is in the object itself, so both calls reached this Counter through
  // From.
  EXPECT_EQ(5u, Counter.Total);

  REGISTRY_PROTOCOL *Found = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, gBS->LocateProtocol(&ProtocolB, nullptr, reinterpret_cast<VOID **>(&Found)));
  Found->Register(0x7008);
  // Each machine has its own state object, so the list holds just the one id registered here.
  EXPECT_EQ(std::vector<UINT16>{0x7008}, Machine().Get<RegistryState>().Registered);
  // The third argument names the handle to install on, and that handle already carries ProtocolB.
  // The helper turns the refusal into an exception, so a mistake in a test's set-up cannot pass
  // unnoticed the way an unchecked status could.
  EXPECT_THROW(
      Machine().InstallProtocol(ProtocolB, &Registry, Machine().Protocols().HandlesWith(ProtocolB)[0]),
      host::MachineError);
}

} // namespace
