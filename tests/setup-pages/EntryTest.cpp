// SetupPagesDxe's entry: the four formsets registered in order, each on a
// driver handle of its own, the string-only list, the two lookup protocols,
// the flag variables and the two notifications; every failure the entry
// survives, and what it leaves behind then.
#include "PlatformStandIns.h"
#include "SetupPagesTest.h"

#include "entry/SetupPagesDxe.h"
#include "system-info/SystemInfoItems.h"
#include "flags/FlagVariables.h"

#include <Guid/GlobalVariable.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/SystemInfoReady.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesFixtureStringIds.h>
#include <SetupPagesFixtureStrings.h>
#include <SetupPagesFont.h>
#include <SetupPagesStrings.h>
#include <UefiDriversIfr.h>

#include <cstring>

namespace setuptest {
namespace {

using SetupPages::SETUP_FORMSET_COUNT;
using SetupPages::SETUP_PAGE_PRIVATE;
using Bytes = std::vector<uint8_t>;

// What the tests expect of one formset: a name for the trace output, the GUID that names its
// package list and device path, and the package array with its forms. The tests run the driver's
// entry, then compare its records with the host machine's protocol, event, variable and HII
// databases, using these rows as the reference.
struct FormsetInfo {
  const char *Name;
  const EFI_GUID *Guid;
  const UINT8 *Ifr;
};
// The order is part of the expectation: a row's index is also the index of the driver's record and
// of the row in SetupFormsetTable, and the lists have to be registered in this order.
const FormsetInfo kFormsets[SETUP_FORMSET_COUNT] = {
    {"UEFI Drivers", &UefiDriversFormsetGuid, UefiDriversIfrPackages},
    {"Advanced", &AdvancedFormsetGuid, AdvancedIfrPackages},
    {"Security", &SecurityFormsetGuid, SecurityIfrPackages},
    {"Main", &MainFormsetGuid, MainIfrPackages},
};

const EFI_GUID kUnknownGuid = {0x0BADF00D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// The packages of a package array, each with its header.
std::vector<Bytes> PackagesOf(const UINT8 *Array) {
  // The array opens with a 32-bit length that counts itself, so the packages start at offset 4 and
  // end at Total. memcpy is used because the byte array need not be aligned for a UINT32.
  UINT32 Total = 0;
  std::memcpy(&Total, Array, sizeof Total);
  std::vector<Bytes> Packages;
  for (UINT32 Offset = 4; Offset + 4 <= Total;) {
    // A package header is a 24-bit little-endian length followed by a type byte. The length
    // includes the header, so bytes 10 01 00 in hexadecimal mean 0x110, or 272, bytes to the next
    // package. It must not be 0, since it is what moves the loop forward.
    const UINT32 Length = Array[Offset] | Array[Offset + 1] << 8 | Array[Offset + 2] << 16;
    Packages.emplace_back(Array + Offset, Array + Offset + Length);
    Offset += Length;
  }
  return Packages;
}

// The 24 bytes of a formset's device path: vendor node, end node.
Bytes VendorPath(const EFI_GUID &Guid) {
  // The vendor node is 20 bytes long, a 4-byte header and the 16-byte GUID; the end node adds 4,
  // which makes 24.
  Bytes Path = {0x01, 0x04, 20, 0};
  const auto *G = reinterpret_cast<const uint8_t *>(&Guid);
  Path.insert(Path.end(), G, G + sizeof(EFI_GUID));
  Path.insert(Path.end(), {0x7F, 0xFF, 4, 0});
  return Path;
}

// Gives the interface of the first instance found, or null when there is none, so callers assert
// on the pointer before using it.
template <typename T> T *Located(EFI_BOOT_SERVICES *BS, const EFI_GUID &Guid) {
  VOID *Found = nullptr;
  return EFI_ERROR(BS->LocateProtocol(&Guid, nullptr, &Found)) ? nullptr : static_cast<T *>(Found);
}

bool IsZero(const SETUP_PAGE_PRIVATE &Record) {
  // The raw bytes are compared, so a record counts as zero only if its pointers and any padding
  // are zero too.
  static const SETUP_PAGE_PRIVATE Zero{};
  return std::memcmp(&Record, &Zero, sizeof Zero) == 0;
}

// Adds counts read from the machine's databases, so a test can check what the entry really left
// behind and not just its status.
class EntryTest : public SetupPagesTest {
protected:
  size_t ConfigAccessHandles() {
    // One handle is expected for each formset whose protocols were installed, whether or not its
    // package list was accepted afterwards.
    return Machine().Protocols().HandlesWith(gEfiHiiConfigAccessProtocolGuid).size();
  }
  bool EndOfDxeArmed() { return !Machine().Events().GroupMembers(gEfiEndOfDxeEventGroupGuid).empty(); }
  size_t SystemInfoRegistrations() {
    return Machine().Protocols().RegistrationCount(gSystemInfoReadyProtocolGuid);
  }
};

TEST_F(EntryTest, RegistersTheFormsetsInOrderAndArmsBothNotifications) {
  ASSERT_STATUS(EFI_SUCCESS, Start());
  // The local variable hides the method of the same name even in its own initializer, hence the
  // explicit this.
  SETUP_PAGE_PRIVATE *Records = this->Records();
  ASSERT_NE(nullptr, Records);
  // The same string packages open all four formset lists, so they are split just once.
  const std::vector<Bytes> Strings = PackagesOf(SetupPagesStringPackages);
  std::vector<EFI_HII_HANDLE> Lists;
  for (size_t Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    SCOPED_TRACE(kFormsets[Index].Name);
    const SETUP_PAGE_PRIVATE &R = Records[Index];
    // Written out as a number, so a changed signature constant shows here; FailingFormsetTest
    // compares with the constant instead.
    EXPECT_EQ(0x49534D53u, R.Signature);
    EXPECT_EQ(*kFormsets[Index].Guid, R.FormsetGuid);
    EXPECT_EQ(&SetupPages::ExtractConfig, R.ConfigAccess.ExtractConfig);
    EXPECT_EQ(&SetupPages::RouteConfig, R.ConfigAccess.RouteConfig);
    EXPECT_EQ(&SetupPages::Callback, R.ConfigAccess.Callback);

    // A handle of its own with exactly the device path and the record's instance.
    ASSERT_NE(nullptr, R.DriverHandle);
    // The exact count also catches a protocol that should not be on the handle.
    EXPECT_EQ(2u, Machine().Protocols().ProtocolsOn(R.DriverHandle).size());
    const auto *Path = static_cast<const uint8_t *>(
        Machine().Protocols().Interface(R.DriverHandle, gEfiDevicePathProtocolGuid));
    ASSERT_NE(nullptr, Path);
    EXPECT_EQ(VendorPath(R.FormsetGuid), Bytes(Path, Path + 24));
    // The addresses are compared: the database holds a pointer into the record itself, so the
    // record array must not move or be freed while the protocol is installed.
    EXPECT_EQ(&R.ConfigAccess,
              Machine().Protocols().Interface(R.DriverHandle, gEfiHiiConfigAccessProtocolGuid));

    // Its package list: named by the formset GUID, strings first, then the forms.
    const host::HiiPackageList *List = Hii().Find(R.HiiHandle);
    ASSERT_NE(nullptr, List);
    EXPECT_EQ(*kFormsets[Index].Guid, List->Guid);
    EXPECT_EQ(R.DriverHandle, List->DriverHandle);
    // A fresh copy for each formset, because its form packages are appended below.
    std::vector<Bytes> Expected = Strings;
    for (Bytes &Forms : PackagesOf(kFormsets[Index].Ifr)) {
      Expected.push_back(std::move(Forms));
    }
    // The database adds one package for the driver handle's device path. The assertion also
    // guarantees that the list is not empty, which the end() - 1 below relies on.
    ASSERT_EQ(Expected.size() + 1, List->Packages.size()) << "and the device-path package of the handle";
    EXPECT_EQ(Expected, std::vector<Bytes>(List->Packages.begin(), List->Packages.end() - 1));
    EXPECT_EQ(VendorPath(R.FormsetGuid), Hii().DevicePathOf(R.HiiHandle));
    Lists.push_back(R.HiiHandle);
  }

  // The fifth list holds the strings and the glyphs they need beyond the
  // firmware's font, for no driver handle.
  const EFI_HII_HANDLE StringsList = SetupPages::gModule.SetupStringsHiiHandle;
  const host::HiiPackageList *Only = Hii().Find(StringsList);
  ASSERT_NE(nullptr, Only);
  EXPECT_EQ(gSetupStringsPackageListGuid, Only->Guid);
  EXPECT_EQ(nullptr, Only->DriverHandle);
  std::vector<Bytes> StringsAndGlyphs = Strings;
  // The string-only list takes the first font package after the strings. If the font array held no
  // package, at() would throw here instead of reading past the end.
  StringsAndGlyphs.push_back(PackagesOf(SetupPagesFontPackages).at(0));
  EXPECT_EQ(StringsAndGlyphs, Only->Packages);
  // Byte 3 of a package header is its type, after the three length bytes.
  EXPECT_EQ(EFI_HII_PACKAGE_SIMPLE_FONTS, StringsAndGlyphs.back().at(3));
  Lists.push_back(StringsList);
  // Comparing whole vectors proves the order and also that no sixth list exists.
  EXPECT_EQ(Lists, Hii().Handles()) << "registered in the table's order, the string-only list last";

  // Both lookup protocols on one handle, their interfaces the driver's constant data.
  const std::vector<EFI_HANDLE> LookupHandles =
      Machine().Protocols().HandlesWith(gSetupHiiHandleProtocolGuid);
  // Asserted, not just expected, because LookupHandles[0] is used below.
  ASSERT_EQ(1u, LookupHandles.size());
  EXPECT_EQ(LookupHandles, Machine().Protocols().HandlesWith(gSystemInfoItemProtocolGuid));
  EXPECT_EQ(&SetupPages::SetupHiiHandleInterface,
            Machine().Protocols().Interface(LookupHandles[0], gSetupHiiHandleProtocolGuid));
  EXPECT_EQ(&SetupPages::SystemInfoItemInterface,
            Machine().Protocols().Interface(LookupHandles[0], gSystemInfoItemProtocolGuid));

  // Equality with the full name list means that each variable was written once, in that order, and
  // no other setup variable was.
  EXPECT_EQ(kFlagVariableNames, SetupVariableWrites());

  // The builder's notification, with the records as context, and the End-of-DXE event.
  EXPECT_EQ(1u, SystemInfoRegistrations());
  std::vector<host::EventInfo> Builders;
  // The builder's event belongs to a protocol registration and is looked up by its notify function
  // among all live events. Info returns an optional, so it is tested before use.
  for (EFI_EVENT Event : Machine().Events().LiveEvents()) {
    std::optional<host::EventInfo> Info = Machine().Events().Info(Event);
    if (Info && Info->NotifyFunction == &SetupPages::BuildSystemInformation) {
      Builders.push_back(*Info);
    }
  }
  ASSERT_EQ(1u, Builders.size());
  // The builder receives the record array as its context, so the array has to live as long as this
  // event.
  EXPECT_EQ(Records, Builders[0].NotifyContext);
  EXPECT_EQ(TPL_CALLBACK, Builders[0].NotifyTpl);
  // No ready protocol has been installed yet, so the event must still be waiting.
  EXPECT_FALSE(Builders[0].Signaled);
  const std::vector<EFI_EVENT> EndOfDxe = Machine().Events().GroupMembers(gEfiEndOfDxeEventGroupGuid);
  ASSERT_EQ(1u, EndOfDxe.size());
  const host::EventInfo Info = *Machine().Events().Info(EndOfDxe[0]);
  EXPECT_EQ(EVT_NOTIFY_SIGNAL, Info.Type);
  EXPECT_EQ(TPL_CALLBACK, Info.NotifyTpl);
  EXPECT_EQ(&SetupPages::UpdatePlatformSupportAtEndOfDxe, Info.NotifyFunction);
  EXPECT_EQ(nullptr, Info.NotifyContext);
}

TEST_F(EntryTest, GetHiiHandleFindsEachFormsetsListAndNothingElse) {
  // With no record array yet, the lookup has to return null and not follow a null pointer.
  EXPECT_EQ(nullptr, SetupPages::GetHiiHandle(&MainFormsetGuid)) << "before the entry";
  ASSERT_STATUS(EFI_SUCCESS, Start());
  const auto *Protocol = Located<SETUP_HII_HANDLE_PROTOCOL>(BS, gSetupHiiHandleProtocolGuid);
  ASSERT_NE(nullptr, Protocol);
  for (const FormsetInfo &Formset : kFormsets) {
    SCOPED_TRACE(Formset.Name);
    // HiiGetHiiHandles returns a pool array that ends with a null handle and belongs to the
    // caller. Found[1] being null therefore means exactly one list carries this GUID.
    EFI_HII_HANDLE *Found = HiiGetHiiHandles(Formset.Guid);
    ASSERT_NE(nullptr, Found);
    EXPECT_NE(nullptr, Found[0]);
    EXPECT_EQ(nullptr, Found[1]) << "one list per formset";
    EXPECT_EQ(Found[0], Protocol->GetHiiHandle(Formset.Guid)) << "the database's search and the lookup agree";
    FreePool(Found);
  }
  EXPECT_EQ(nullptr, Protocol->GetHiiHandle(&kUnknownGuid));
  // This list is in the database, but it has no record, and the lookup goes by the records alone.
  EXPECT_EQ(nullptr, Protocol->GetHiiHandle(&gSetupStringsPackageListGuid));
  EXPECT_EQ(nullptr, Protocol->GetHiiHandle(nullptr));
  // An unaligned GUID compares by its bytes.
  alignas(8) uint8_t Unaligned[17];
  // Starting at byte 1 of an 8-aligned buffer gives an odd address; the 16 GUID bytes then end at
  // byte 16, which is why the buffer has 17.
  std::memcpy(Unaligned + 1, &SecurityFormsetGuid, sizeof(EFI_GUID));
  EXPECT_EQ(Records()[SetupPages::SetupFormsetSecurity].HiiHandle,
            Protocol->GetHiiHandle(reinterpret_cast<const EFI_GUID *>(Unaligned + 1)));

  // Every record is compared and the last match wins.
  Records()[SetupPages::SetupFormsetMain].FormsetGuid = AdvancedFormsetGuid;
  // The Advanced record comes before the Main record and both now hold the same GUID, so a search
  // that stopped at the first match would return the wrong handle here.
  EXPECT_EQ(Records()[SetupPages::SetupFormsetMain].HiiHandle, Protocol->GetHiiHandle(&AdvancedFormsetGuid));
  // The only record with this GUID was overwritten above, so nothing matches any more, although
  // Main's list is still registered.
  EXPECT_EQ(nullptr, Protocol->GetHiiHandle(&MainFormsetGuid));
}

TEST_F(EntryTest, SystemInfoBuilderRunsOnlyForALaterReadyProtocol) {
  // Static, so the interface pointers stay valid after the test body has returned.
  static UINT32 Before = 1, After = 2;
  Machine().InstallProtocol(gSystemInfoReadyProtocolGuid, &Before);
  ASSERT_STATUS(EFI_SUCCESS, Start());
  // The registration is still there, so the earlier instance has not used it up.
  EXPECT_EQ(1u, SystemInfoRegistrations()) << "an instance from before the entry does not run the builder";
  Machine().InstallProtocol(gSystemInfoReadyProtocolGuid, &After);
  EXPECT_EQ(0u, SystemInfoRegistrations()) << "the builder ran and closed its event";
  static UINT32 Again = 3;
  // A third instance must not reach the closed event; the machine would record a misuse in Faults.
  Machine().InstallProtocol(gSystemInfoReadyProtocolGuid, &Again);
  EXPECT_TRUE(Machine().Faults().empty());
}

// The forms' conditions would read whatever a flag variable held: a write
// that fails ends the entry like a formset that cannot be registered.
TEST_F(EntryTest, AFlagVariableThatCannotBeWrittenIsTheEntrysStatus) {
  for (const std::u16string &Name : kFlagVariableNames) {
    Machine().Variables().FailSetVariable(Name, EFI_OUT_OF_RESOURCES);
  }
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Start()) << "the first failure";
  EXPECT_EQ(kFlagVariableNames, SetupVariableWrites()) << "each is still attempted, in order";
  EXPECT_EQ(SETUP_FORMSET_COUNT, ConfigAccessHandles()) << "the formsets stay registered";
  EXPECT_EQ(0u, SystemInfoRegistrations());
  EXPECT_FALSE(EndOfDxeArmed());
}

// The End-of-DXE event is the entry's last step: its creation's failure is
// the entry's status, with the builder's notification armed before it.
TEST_F(EntryTest, AnEndOfDxeEventThatCannotBeCreatedIsTheEntrysStatus) {
  {
    RefusedEventService Refused(BS, RefusedEventService::CreateEventEx, EFI_OUT_OF_RESOURCES);
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Start());
  }
  EXPECT_EQ(SETUP_FORMSET_COUNT, ConfigAccessHandles());
  EXPECT_EQ(kFlagVariableNames, SetupVariableWrites());
  EXPECT_EQ(1u, SystemInfoRegistrations());
  EXPECT_FALSE(EndOfDxeArmed());
}

// The builder's registration is not reported: its event is closed and the
// entry goes on to End-of-DXE.
TEST_F(EntryTest, ABuilderRegistrationThatFailsIsNotReported) {
  {
    RefusedEventService Refused(BS, RefusedEventService::RegisterProtocolNotify, EFI_OUT_OF_RESOURCES);
    EXPECT_STATUS(EFI_SUCCESS, Start());
  }
  EXPECT_EQ(0u, SystemInfoRegistrations());
  for (EFI_EVENT Event : Machine().Events().LiveEvents()) {
    EXPECT_NE(&SetupPages::BuildSystemInformation, Machine().Events().Info(Event)->NotifyFunction)
        << "an event nothing signals is closed";
  }
  EXPECT_TRUE(EndOfDxeArmed());
}

TEST_F(EntryTest, RecordArrayOutOfPoolEndsTheEntryBeforeAnything) {
  // The record array is the entry's first allocation, so failing number 1 hits it. A new
  // allocation placed before it would change what this test covers.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Start());
  EXPECT_EQ(nullptr, Records());
  EXPECT_EQ(0u, ConfigAccessHandles());
  EXPECT_TRUE(Hii().Handles().empty());
  EXPECT_TRUE(Machine().Protocols().HandlesWith(gSetupHiiHandleProtocolGuid).empty());
  EXPECT_TRUE(SetupVariableWrites().empty());
  EXPECT_FALSE(EndOfDxeArmed());
  // The lookup must also cope when the entry has run but left no records.
  EXPECT_EQ(nullptr, SetupPages::GetHiiHandle(&UefiDriversFormsetGuid));
}

// --- A formset that cannot be registered ---------------------------------------------------

enum class Failure { Install, AddPackages, DevicePathCopy };
// Kind says which step fails and Index which of the four formsets it fails for.
struct FailureCase {
  Failure Kind;
  size_t Index;
};
std::string Describe(const FailureCase &Case) {
  // Indexed by the enumerator's value, so the order must follow Failure. The case AddPackages with
  // index 2 becomes AddPackagesOf2, a form that GoogleTest accepts in a test name.
  static const char *const Kinds[] = {"Install", "AddPackages", "DevicePathCopy"};
  return std::string(Kinds[int(Case.Kind)]) + "Of" + std::to_string(Case.Index);
}
std::string CaseName(const ::testing::TestParamInfo<FailureCase> &Info) {
  return Describe(Info.param);
}
void PrintTo(const FailureCase &Case, std::ostream *Stream) {
  *Stream << Describe(Case);
}

// Fails the given 24-byte pool request (the device-path copies) once.
constinit EFI_ALLOCATE_POOL gAllocatePool = nullptr;
// How many path copies still succeed before the one that fails.
constinit int gPathCopiesBeforeFailure = 0;
EFI_STATUS EFIAPI AllocatePoolFailingAPathCopy(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // The size is tested first, so requests of other sizes leave the counter alone. Starting at 2,
  // the first two matching requests pass, the third sees 0 and fails, and the counter is then
  // negative, so later ones pass again. Any other request of exactly this size would be counted as
  // well.
  if (Size == sizeof(SetupPages::SETUP_PAGE_DEVICE_PATH) && gPathCopiesBeforeFailure-- == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return gAllocatePool(Type, Size, Buffer);
}

class FailingFormsetTest : public EntryTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case breaks one step for one formset, runs the entry, and then checks three groups of
// records: those before the failing index, the failing one, and those after it. How far the
// failing record got depends on the step that failed.
TEST_P(FailingFormsetTest, EarlierFormsetsStayAndNothingIsArmed) {
  const FailureCase Case = GetParam();
  const size_t Failing = Case.Index;
  FormsetTable Table;
  // A private copy, so the AddPackages case can swap a package pointer without altering the
  // driver's own table.
  std::copy(std::begin(SetupPages::SetupFormsetTable), std::end(SetupPages::SetupFormsetTable), Table);
  // Declared outside the switch, because the table and the protocol database point into them while
  // the entry runs.
  Bytes Broken;
  host::DevicePath Taken;
  // Holds for AddPackages and DevicePathCopy; only Install replaces it.
  EFI_STATUS Expected = EFI_OUT_OF_RESOURCES;
  switch (Case.Kind) {
  case Failure::Install:
    // Another handle already carries the formset's device path.
    Taken.Vendor(*kFormsets[Failing].Guid);
    // Boot services refuse a second handle with the same device path as already started, and the
    // entry has to pass that status on.
    Machine().InstallProtocol(gEfiDevicePathProtocolGuid, Taken.Get());
    Expected = EFI_ALREADY_STARTED;
    break;
  case Failure::AddPackages: {
    // A form package whose length runs past the package list: the database refuses it.
    UINT32 Total = 0;
    std::memcpy(&Total, kFormsets[Failing].Ifr, sizeof Total);
    Broken.assign(kFormsets[Failing].Ifr, kFormsets[Failing].Ifr + Total);
    // Offset 4 is the first package header, and 2 more is the top byte of its length. 0x7F there
    // claims at least 0x7F0000 bytes, while the total at offset 0 stays correct, so only the
    // package is malformed.
    Broken[4 + 2] = 0x7F;
    Table[Failing].IfrPackages = Broken.data();
    break;
  }
  case Failure::DevicePathCopy:
    gAllocatePool = BS->AllocatePool;
    // One path copy is made per formset, so letting Failing of them pass makes the copy for that
    // very formset fail.
    gPathCopiesBeforeFailure = int(Failing);
    BS->AllocatePool = AllocatePoolFailingAPathCopy;
    break;
  }
  const EFI_STATUS Status = StartWith(Table, SetupPagesStringPackages);
  if (gAllocatePool != nullptr) {
    BS->AllocatePool = gAllocatePool;
  }
  EXPECT_STATUS(Expected, Status);

  SETUP_PAGE_PRIVATE *Records = this->Records();
  ASSERT_NE(nullptr, Records);
  const auto *Protocol = Located<SETUP_HII_HANDLE_PROTOCOL>(BS, gSetupHiiHandleProtocolGuid);
  ASSERT_NE(nullptr, Protocol) << "the lookup protocols are installed all the same";
  for (size_t Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    SCOPED_TRACE(kFormsets[Index].Name);
    const SETUP_PAGE_PRIVATE &R = Records[Index];
    EFI_HII_HANDLE *Lists = HiiGetHiiHandles(kFormsets[Index].Guid);
    // The entry stops at the first failure: formsets before it are complete, while the failing one
    // and those after it have no list and cannot be looked up.
    if (Index < Failing) {
      EXPECT_NE(nullptr, R.HiiHandle);
      EXPECT_NE(nullptr, Lists);
      EXPECT_EQ(R.HiiHandle, Protocol->GetHiiHandle(kFormsets[Index].Guid));
    } else {
      EXPECT_EQ(nullptr, R.HiiHandle);
      EXPECT_EQ(nullptr, Lists) << "no package list";
      EXPECT_EQ(nullptr, Protocol->GetHiiHandle(kFormsets[Index].Guid));
    }
    FreePool(Lists);
    // The failing record itself is left out here, since its content depends on the step that
    // failed.
    if (Index > Failing) {
      EXPECT_TRUE(IsZero(R)) << "never touched";
    }
  }
  const SETUP_PAGE_PRIVATE &R = Records[Failing];
  switch (Case.Kind) {
  // The record is filled before its protocols are installed, so it keeps its signature and GUID
  // but gets no handle. Only the earlier formsets have a handle with config access.
  case Failure::Install:
    EXPECT_EQ(SetupPages::SETUP_PAGE_PRIVATE_SIGNATURE, R.Signature) << "filled before the installation";
    EXPECT_EQ(*kFormsets[Failing].Guid, R.FormsetGuid);
    EXPECT_EQ(nullptr, R.DriverHandle);
    EXPECT_EQ(Failing, ConfigAccessHandles());
    break;
  // The protocols are installed before the packages are added and are not taken back, so this
  // formset counts too: failing at index 2 leaves three such handles.
  case Failure::AddPackages:
    ASSERT_NE(nullptr, R.DriverHandle) << "keeps its handle and protocols";
    EXPECT_EQ(&R.ConfigAccess,
              Machine().Protocols().Interface(R.DriverHandle, gEfiHiiConfigAccessProtocolGuid));
    EXPECT_EQ(Failing + 1, ConfigAccessHandles());
    break;
  // The device path is copied before anything is stored in the record, so this failure leaves it
  // all zero.
  case Failure::DevicePathCopy:
    EXPECT_TRUE(IsZero(R)) << "nothing half-made";
    EXPECT_EQ(Failing, ConfigAccessHandles());
    break;
  }
  EXPECT_NE(nullptr, Hii().Find(SetupPages::gModule.SetupStringsHiiHandle))
      << "the string-only list is added";
  // The lists of the earlier formsets plus the string-only one: a failure at index 0 leaves 1
  // list, at index 3 it leaves 4.
  EXPECT_EQ(Failing + 1, Hii().Handles().size());
  EXPECT_EQ(kFlagVariableNames, SetupVariableWrites()) << "the flag variables are written";
  EXPECT_EQ(0u, SystemInfoRegistrations()) << "the builder is not armed";
  EXPECT_FALSE(EndOfDxeArmed()) << "End-of-DXE is not armed";
}

// Each of the three steps fails once for each of the four formsets, twelve cases in all, so the
// first and last positions are covered as well.
INSTANTIATE_TEST_SUITE_P(
    EachFormset, FailingFormsetTest,
    ::testing::Values(FailureCase{Failure::Install, 0}, FailureCase{Failure::Install, 1},
                      FailureCase{Failure::Install, 2}, FailureCase{Failure::Install, 3},
                      FailureCase{Failure::AddPackages, 0}, FailureCase{Failure::AddPackages, 1},
                      FailureCase{Failure::AddPackages, 2}, FailureCase{Failure::AddPackages, 3},
                      FailureCase{Failure::DevicePathCopy, 0}, FailureCase{Failure::DevicePathCopy, 1},
                      FailureCase{Failure::DevicePathCopy, 2}, FailureCase{Failure::DevicePathCopy, 3}),
    CaseName);

// --- Message texts ---------------------------------------------------------------------------

class SetupStringTest : public EntryTest {};

TEST_F(SetupStringTest, FallsBackToEnglishForAStringTheLanguageLacks) {
  EXPECT_EQ(u"(none)", host::testing::TakePoolText(SetupPages::GetSetupStringByListGuid(STR_GREETING))) << "before the entry";
  ASSERT_STATUS(EFI_SUCCESS, StartWith(SetupPages::SetupFormsetTable, SetupPagesFixtureStringPackages));
  const EFI_HII_HANDLE List = SetupPages::gModule.SetupStringsHiiHandle;
  // The rows cover a string the language has, one that only English has, an ID that yields no text
  // at all, no language setting, and a language for which English is shown.
  struct Case {
    const char *Platform; // PlatformLang, nullptr: none
    EFI_STRING_ID Id;
    std::u16string Text;
  } Cases[] = {
      {"fr-FR", STR_GREETING, u"Bonjour"},
      {"fr-FR", STR_ENGLISH_ONLY, u"Only in English"},
      {"fr-FR", 4, u"(none)"},
      {nullptr, STR_GREETING, u"Hello"},
      {"de-DE", STR_GREETING, u"Hello"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Platform ? C.Platform : "no PlatformLang") + ", string " +
                 std::to_string(C.Id));
    // Erased in each round, so the row without a language does not inherit the one set by the row
    // before.
    Machine().Variables().Erase(u"PlatformLang", gEfiGlobalVariableGuid);
    if (C.Platform != nullptr) {
      SetPlatformLanguage(C.Platform);
    }
    EXPECT_EQ(C.Text, host::testing::TakePoolText(SetupPages::GetSetupString(List, C.Id)));
    // The search by list GUID has to end at the same list as the stored handle, with the same
    // fallback.
    EXPECT_EQ(C.Text, host::testing::TakePoolText(SetupPages::GetSetupStringByListGuid(C.Id)));
  }
  // Removing the list shows that a text request after that gives the placeholder and does not
  // fail.
  HiiRemovePackages(List);
  EXPECT_EQ(u"(none)", host::testing::TakePoolText(SetupPages::GetSetupStringByListGuid(STR_GREETING))) << "no string-only list";
}

TEST_F(SetupStringTest, TheDriversOwnStringsFallBackToEnglishWhereALanguageSkipsAnId) {
  // The real package array: German has no string 1078 and shows the English
  // one, Russian lacks 2 and 3 but has 192; each has its own title 1130.
  ASSERT_STATUS(EFI_SUCCESS, Start());
  const struct {
    const char *Platform;
    EFI_STRING_ID Id;
    std::u16string Text;
  } Cases[] = {
      {"de-DE", 1078, u"Change DriveLock Administrator Password"},
      {"de-DE", 1130, u"Sicherheit"},
      {"ru-RU", 3, u"Power Management Options"},
      {"ru-RU", 1130, u"Безопасность"},
      {"en-US", 1130, u"Security"},
  };
  // The language is set anew for each row, and the texts come from the list that the entry
  // registered.
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Platform) + ", string " + std::to_string(C.Id));
    SetPlatformLanguage(C.Platform);
    EXPECT_EQ(C.Text, host::testing::TakePoolText(SetupPages::GetSetupStringByListGuid(C.Id)));
  }
}

// --- System information items -----------------------------------------------------------------

TEST_F(EntryTest, LookupItemStringNamesTheFormsetsListAndTheStringId) {
  // Both outputs are valid here, so the status can come only from the missing list.
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID Id = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::LookupItemString(1, &Handle, &Id)) << "no list registered yet";
  ASSERT_STATUS(EFI_SUCCESS, Start());
  const auto *Protocol = Located<SYSTEM_INFO_ITEM_PROTOCOL>(BS, gSystemInfoItemProtocolGuid);
  ASSERT_NE(nullptr, Protocol);
  // Many rows sit on both sides of a jump in the numbering: item 84 is Main's string 923 and item
  // 85 Advanced's 674, while items 41 and 42, both in Main, go from 886 to 937. A row shifted by
  // one would show at these places.
  struct Case {
    UINT32 Item;
    const EFI_GUID *Formset;
    EFI_STRING_ID Id;
  } Found[] = {
      {0, &SecurityFormsetGuid, 1161},  {1, &MainFormsetGuid, 843},       {22, &MainFormsetGuid, 821},
      {24, &MainFormsetGuid, 850},      {41, &MainFormsetGuid, 886},      {42, &MainFormsetGuid, 937},
      {52, &MainFormsetGuid, 946},      {53, &MainFormsetGuid, 894},      {68, &MainFormsetGuid, 924},
      {69, &MainFormsetGuid, 893},      {84, &MainFormsetGuid, 923},      {85, &AdvancedFormsetGuid, 674},
      {99, &AdvancedFormsetGuid, 688},  {100, &MainFormsetGuid, 785},     {105, &MainFormsetGuid, 790},
      {106, &MainFormsetGuid, 1182},    {109, &MainFormsetGuid, 867},     {110, &AdvancedFormsetGuid, 617},
      {117, &AdvancedFormsetGuid, 626}, {118, &AdvancedFormsetGuid, 625}, {119, &MainFormsetGuid, 840},
      {121, &MainFormsetGuid, 952},     {122, &AdvancedFormsetGuid, 689},
  };
  for (const Case &C : Found) {
    SCOPED_TRACE("item " + std::to_string(C.Item));
    // Reset for each row, so a result left over from the previous item cannot pass.
    Handle = nullptr;
    Id = 0;
    ASSERT_STATUS(EFI_SUCCESS, Protocol->LookupItemString(C.Item, &Handle, &Id));
    EXPECT_EQ(SetupPages::GetHiiHandle(C.Formset), Handle);
    EXPECT_EQ(C.Id, Id);
  }
  // Item 23 has no formset: no list is handed out for it.
  for (UINT32 Item : {23u, 123u, 129u}) {
    EXPECT_STATUS(EFI_NOT_FOUND, Protocol->LookupItemString(Item, &Handle, &Id)) << "item " << Item;
  }
  // 129 was still accepted as an item number above; 130 is the first one outside the range and
  // counts as a bad parameter, like a null output pointer.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Protocol->LookupItemString(130, &Handle, &Id));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Protocol->LookupItemString(1, nullptr, &Id));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Protocol->LookupItemString(1, &Handle, nullptr));
  // Row n has to carry item n, so a row inserted or dropped in the middle is noticed at the first
  // item that no longer fits.
  for (UINT32 Item = 0; Item < SetupPages::SYSTEM_INFO_ITEM_COUNT; Item++) {
    EXPECT_EQ(Item, SetupPages::SystemInfoItemTable.Rows[Item].Item) << "one row per item, in order";
  }
}

} // namespace
} // namespace setuptest
