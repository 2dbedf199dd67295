// GetVariable2/3, GetEfiGlobalVariable2, EfiCreateProtocolNotifyEvent and
// EfiGetSystemConfigurationTable on the
// emulated machine, including variables that change between the size probe and
// the read.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

#include "MachineTest.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises UefiLib's variable, protocol-notify and configuration-table helpers against an
// emulated machine whose service tables can be patched. The fixture swaps RT->GetVariable for a
// counting wrapper, which runs a test's callback and then forwards to the saved service, so a
// variable can change at an exact point inside one library call. The wrapper reaches its state
// through a global pointer that the fixture sets and clears. Failure tests start from non-null
// outputs and inspect the machine's live allocations or events afterwards, so both uncleared
// results and leaks show up. A patched service has to be put back before it is patched again.
const EFI_GUID kVendorGuid = {0x3C1D8A47, 0x51E2, 0x4B0F, {0x9A, 0x6D, 0x27, 0x80, 0x14, 0xC5, 0x3E, 0x91}};
const EFI_GUID kTestProtocolGuid = {
    0x6A0F3B52, 0x2C8D, 0x4E71, {0xB3, 0x19, 0x5D, 0x42, 0x7E, 0x08, 0xA6, 0xC4}};
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

std::vector<UINT8> Pattern(UINTN Size, UINT8 Seed) {
  std::vector<UINT8> Bytes(Size);
  for (UINTN Index = 0; Index < Size; Index++) {
    // The cast wraps at 256: with Seed 7, index 248 gives 255 and index 249 gives 0. A 300-byte
    // pattern therefore repeats its first 44 bytes at the end.
    Bytes[Index] = UINT8(Seed + Index);
  }
  return Bytes;
}

// Runs a hook before every GetVariable call reaching the machine (call numbers
// from 1), to change the variable between GetVariable3's two calls.
struct GetVariableHook {
  // Doubles as the "hook installed" flag: null means RT->GetVariable was not replaced and needs no
  // restoring.
  EFI_GET_VARIABLE Original = nullptr;
  std::function<void(UINTN Call)> Before;
  UINTN Calls = 0;
};
// The service signature has no context parameter, so the replacement function can find its state
// only through a global.
GetVariableHook *gHook = nullptr;

EFI_STATUS EFIAPI HookedGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                    UINTN *DataSize, VOID *Data) {
  // Counting comes first, so the callback sees 1 for the first call. The callback runs before the
  // forward, so a change it makes is already visible to that same call.
  gHook->Calls++;
  if (gHook->Before) {
    gHook->Before(gHook->Calls);
  }
  return gHook->Original(Name, Guid, Attributes, DataSize, Data);
}

class UefiLibTest : public MachineTest {
protected:
  // Call this only while the real service is in place. A second call without restoring would save
  // HookedGetVariable as its own Original and recurse without end. Calls is not reset here;
  // assigning a fresh GetVariableHook does that.
  void HookGetVariable(std::function<void(UINTN Call)> Before) {
    mHook.Original = RT->GetVariable;
    mHook.Before = std::move(Before);
    gHook = &mHook;
    RT->GetVariable = HookedGetVariable;
  }
  void TearDown() override {
    // Also covers a test that left early through a failed ASSERT while the hook was in place. The
    // service is restored before the base class tears down, and gHook is cleared because mHook
    // dies with the fixture.
    if (mHook.Original != nullptr) {
      RT->GetVariable = mHook.Original;
    }
    gHook = nullptr;
    MachineTest::TearDown();
  }
  void Put(const std::vector<UINT8> &Data) { Machine().Variables().Put(u"Config", kVendorGuid, kNvBs, Data); }

  GetVariableHook mHook;
};

TEST_F(UefiLibTest, GetVariableReadsTheWholeVariableIntoPool) {
  Put(Pattern(300, 7));
  VOID *Value = nullptr;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  ASSERT_STATUS(EFI_SUCCESS, GetVariable3(u"Config", &kVendorGuid, &Value, &Size, &Attributes));
  ASSERT_NE(Value, nullptr);
  EXPECT_EQ(Size, 300u);
  EXPECT_EQ(Attributes, kNvBs);
  EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Value), static_cast<UINT8 *>(Value) + Size),
            Pattern(300, 7));
  // Looks the buffer up in the machine's own memory records, which proves it is a boot services
  // allocation and not a pointer into the variable store.
  auto Info = Machine().Memory().Find(Value);
  ASSERT_TRUE(Info.has_value());
  EXPECT_EQ(Info->Type, EfiBootServicesData);
  FreePool(Value);

  ASSERT_STATUS(EFI_SUCCESS, GetVariable2(u"Config", &kVendorGuid, &Value, &Size));
  EXPECT_EQ(Size, 300u);
  FreePool(Value);

  const UINT16 BootOrder[] = {3, 1};
  Machine().Variables().PutValue(u"BootOrder", gEfiGlobalVariableGuid, kNvBs | EFI_VARIABLE_RUNTIME_ACCESS,
                                 BootOrder);
  ASSERT_STATUS(EFI_SUCCESS, GetEfiGlobalVariable2(u"BootOrder", &Value, &Size));
  ASSERT_EQ(Size, sizeof BootOrder);
  EXPECT_EQ(std::memcmp(Value, BootOrder, Size), 0);
  FreePool(Value);
}

// Every way the read can fail: the status passed up, *Value NULL, *Size 0 and
// nothing left allocated.
TEST_F(UefiLibTest, GetVariableFailsCleanly) {
  struct Row {
    const char *What;
    std::function<void()> Arrange;
    const CHAR16 *Name;
    const EFI_GUID *Guid;
    EFI_STATUS Status;
  };
  const std::vector<Row> Rows = {
      {"missing variable", [] {}, u"Missing", &kVendorGuid, EFI_NOT_FOUND},
      {"other GUID", [] {}, u"Config", &gEfiGlobalVariableGuid, EFI_NOT_FOUND},
      {"NULL name", [] {}, nullptr, &kVendorGuid, EFI_INVALID_PARAMETER},
      {"NULL GUID", [] {}, u"Config", nullptr, EFI_INVALID_PARAMETER},
      {"probe fails", [this] { Machine().Variables().FailGetVariable(u"Config", EFI_DEVICE_ERROR, {}, 1); },
       u"Config", &kVendorGuid, EFI_DEVICE_ERROR},
      {"allocation fails", [this] { Machine().Memory().FailNthAllocation(1); }, u"Config", &kVendorGuid,
       EFI_OUT_OF_RESOURCES},
      {"read fails after the probe",
       [this] {
         // The fault is armed from inside the second call, just before it is forwarded, so the
         // size probe succeeds and the read that follows it fails.
         HookGetVariable([this](UINTN Call) {
           if (Call == 2) {
             Machine().Variables().FailGetVariable(u"Config", EFI_DEVICE_ERROR, {}, 1);
           }
         });
       },
       u"Config", &kVendorGuid, EFI_DEVICE_ERROR},
      {"deleted between probe and read",
       [this] {
         HookGetVariable([this](UINTN Call) {
           if (Call == 2) {
             Machine().Variables().Erase(u"Config", kVendorGuid);
           }
         });
       },
       u"Config", &kVendorGuid, EFI_NOT_FOUND},
      {"grows before every read",
       [this] {
         // The variable starts at 16 bytes and grows on even calls: 32 at call 2, 48 at call 4.
         // The expected EFI_BUFFER_TOO_SMALL means GetVariable3 must give up at some point instead
         // of chasing the size forever.
         HookGetVariable([this](UINTN Call) {
           if (Call % 2 == 0) {
             Put(Pattern(16 + Call * 8, 1));
           }
         });
       },
       u"Config", &kVendorGuid, EFI_BUFFER_TOO_SMALL},
  };
  for (const Row &Case : Rows) {
    SCOPED_TRACE(Case.What);
    // Stored anew for each row, before Arrange, because earlier rows may have erased or enlarged
    // the variable.
    Put(Pattern(16, 1));
    Case.Arrange();
    // The outputs start with values that are neither null nor zero, so the checks below pass only
    // if GetVariable3 clears them itself.
    int Sentinel = 0;
    VOID *Value = &Sentinel;
    UINTN Size = 77;
    UINT32 Attributes = 0xFFFF;
    EXPECT_STATUS(Case.Status, GetVariable3(Case.Name, Case.Guid, &Value, &Size, &Attributes));
    EXPECT_EQ(Value, nullptr);
    EXPECT_EQ(Size, 0u);
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
    // Only some rows install the hook. Resetting it sets the call count back to zero, so "call 2"
    // is the read again in the next row, and lets HookGetVariable save the real service.
    if (mHook.Original != nullptr) {
      RT->GetVariable = mHook.Original;
      mHook = GetVariableHook{};
    }
    // Drops faults that a row armed but did not use up, which would otherwise hit the next row.
    Machine().Variables().ClearFailures();
    Machine().Memory().ClearAllocationFailures();
  }

  // Without places for the results there is nothing to report into.
  UINTN Size = 5;
  VOID *Value = &Size;
  // When one output pointer is missing, the other output must still be cleared: Size goes from 5
  // to 0 here, and Value from &Size to null below.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable2(u"Config", &kVendorGuid, nullptr, &Size));
  EXPECT_EQ(Size, 0u);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable2(u"Config", &kVendorGuid, &Value, nullptr));
  EXPECT_EQ(Value, nullptr);
}

// The probe sees 40 bytes in both rows. With 200 at the read, the first buffer is too small and a
// larger one is needed; with 5, the buffer suffices, but Size must report 5 and not the probed 40.
TEST_F(UefiLibTest, GetVariableFollowsAVariableThatChangesSize) {
  struct Row {
    const char *What;
    UINTN SizeAtRead;
  } const Rows[] = {{"grew", 200}, {"shrank", 5}};
  for (const Row &Case : Rows) {
    SCOPED_TRACE(Case.What);
    Put(Pattern(40, 1));
    HookGetVariable([&](UINTN Call) {
      // Changes the variable once only, so a retry finds a stable size. Seed 9 instead of 1 makes
      // stale contents from before the change detectable.
      if (Call == 2) {
        Put(Pattern(Case.SizeAtRead, 9));
      }
    });
    VOID *Value = nullptr;
    UINTN Size = 0;
    ASSERT_STATUS(EFI_SUCCESS, GetVariable2(u"Config", &kVendorGuid, &Value, &Size));
    ASSERT_EQ(Size, Case.SizeAtRead);
    EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Value), static_cast<UINT8 *>(Value) + Size),
              Pattern(Case.SizeAtRead, 9));
    EXPECT_EQ(Machine().Memory().LiveAllocations().size(), 1u) << "the first buffer was released";
    FreePool(Value);
    RT->GetVariable = mHook.Original;
    mHook = GetVariableHook{};
  }
}

// --- EfiCreateProtocolNotifyEvent --------------------------------------------------------

struct NotifyRecord {
  UINTN Calls = 0;
  EFI_EVENT Event = nullptr;
};

VOID EFIAPI RecordNotify(EFI_EVENT Event, VOID *Context) {
  // Context is the NotifyRecord that the test handed over as the notify context, so it must
  // outlive the event.
  auto *Record = static_cast<NotifyRecord *>(Context);
  Record->Calls++;
  Record->Event = Event;
}

using ProtocolNotifyTest = UefiLibTest;

TEST_F(ProtocolNotifyTest, SignalsOnlyForInstallationsAfterCreation) {
  // Static storage keeps the interface addresses valid after the test body returns, while the
  // machine may still hold them. The tests compare the addresses, not the values.
  static UINT32 Before = 1, After = 2;
  Machine().InstallProtocol(kTestProtocolGuid, &Before);

  NotifyRecord Record;
  VOID *Registration = nullptr;
  EFI_EVENT Event =
      EfiCreateProtocolNotifyEvent(&kTestProtocolGuid, TPL_CALLBACK, RecordNotify, &Record, &Registration);
  ASSERT_NE(Event, nullptr);
  ASSERT_NE(Registration, nullptr);
  EXPECT_EQ(Record.Calls, 0u) << "not signalled at creation, although the protocol is installed";

  Machine().InstallProtocol(kTestProtocolGuid, &After);
  EXPECT_EQ(Record.Calls, 1u);
  EXPECT_EQ(Record.Event, Event);
  VOID *Found = nullptr;
  // Searching by Registration instead of by GUID alone is what skips the installation made before
  // the event existed.
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&kTestProtocolGuid, Registration, &Found));
  EXPECT_EQ(Found, &After) << "the registration yields the new installation only";
  // Record lives on this stack frame, so the event must be closed before the function returns.
  EXPECT_STATUS(EFI_SUCCESS, BS->CloseEvent(Event));
}

EFI_STATUS EFIAPI FailingCreateEvent(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, VOID *, EFI_EVENT *) {
  return EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI FailingRegisterProtocolNotify(const EFI_GUID *, EFI_EVENT, VOID **) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(ProtocolNotifyTest, LeavesNothingBehindOnFailure) {
  NotifyRecord Record;
  VOID *Registration = nullptr;
  // A baseline rather than zero, so events that exist before the test do not disturb the leak
  // check.
  const UINTN EventsBefore = Machine().Events().LiveEvents().size();

  EXPECT_EQ(EfiCreateProtocolNotifyEvent(nullptr, TPL_CALLBACK, RecordNotify, &Record, &Registration),
            nullptr);
  EXPECT_EQ(EfiCreateProtocolNotifyEvent(&kTestProtocolGuid, TPL_CALLBACK, nullptr, &Record, &Registration),
            nullptr);
  EXPECT_EQ(EfiCreateProtocolNotifyEvent(&kTestProtocolGuid, TPL_CALLBACK, RecordNotify, &Record, nullptr),
            nullptr);

  // TearDown restores only GetVariable, so this test puts back the boot services it replaces. The
  // EXPECT in between does not return on failure, so the restore is always reached.
  EFI_CREATE_EVENT CreateEvent = BS->CreateEvent;
  BS->CreateEvent = FailingCreateEvent;
  EXPECT_EQ(
      EfiCreateProtocolNotifyEvent(&kTestProtocolGuid, TPL_CALLBACK, RecordNotify, &Record, &Registration),
      nullptr);
  BS->CreateEvent = CreateEvent;

  EFI_REGISTER_PROTOCOL_NOTIFY Register = BS->RegisterProtocolNotify;
  BS->RegisterProtocolNotify = FailingRegisterProtocolNotify;
  // Event creation works this time, so an event already exists when registration fails and has to
  // be closed. The non-null start value shows that Registration is cleared as well.
  Registration = &Record;
  EXPECT_EQ(
      EfiCreateProtocolNotifyEvent(&kTestProtocolGuid, TPL_CALLBACK, RecordNotify, &Record, &Registration),
      nullptr);
  BS->RegisterProtocolNotify = Register;
  EXPECT_EQ(Registration, nullptr);
  EXPECT_EQ(Machine().Events().LiveEvents().size(), EventsBefore) << "the event was closed again";

  // The closed event is really gone: a later installation notifies nobody.
  static UINT32 Interface = 3;
  Machine().InstallProtocol(kTestProtocolGuid, &Interface);
  EXPECT_EQ(Record.Calls, 0u);
}

TEST_F(UefiLibTest, ConfigurationTableIsFoundByGuid) {
  static UINT64 First = 1, Second = 2;
  // Starts non-null, so the null check after EFI_NOT_FOUND proves that the lookup clears its
  // output.
  VOID *Table = &First;
  EXPECT_STATUS(EFI_NOT_FOUND, EfiGetSystemConfigurationTable(&kVendorGuid, &Table));
  EXPECT_EQ(nullptr, Table);
  ASSERT_STATUS(EFI_SUCCESS, BS->InstallConfigurationTable(&kTestProtocolGuid, &First));
  // Two tables are installed and the one asked for is the later, so returning whichever table
  // comes first would fail the comparison with &Second.
  ASSERT_STATUS(EFI_SUCCESS, BS->InstallConfigurationTable(&kVendorGuid, &Second));
  EXPECT_STATUS(EFI_SUCCESS, EfiGetSystemConfigurationTable(&kVendorGuid, &Table));
  EXPECT_EQ(&Second, Table);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, EfiGetSystemConfigurationTable(nullptr, &Table));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, EfiGetSystemConfigurationTable(&kVendorGuid, nullptr));
}

} // namespace
