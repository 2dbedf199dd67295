// "Save Custom Defaults": the sweep over every package list of the HII
// database (the driver's formsets and other drivers'), the twins it writes
// from the browser's current values, the rules for varstores declared twice,
// what the open formset of a browser delivers, the forms in the database
// read as outside input (malformed packages and opcodes), the twin's name,
// and the request to the setup defaults service that follows.
#include "ActionsFixture.h"

#include "HiiTestSupport.h"

#include <Library/MemoryAllocationLib.h>
#include <host/HiiBrowser.h>

#include <AdvancedIfr.h>
#include <MainIfr.h>

#include <map>
#include <set>
#include <string>

namespace setuptest {
namespace {

using hiitest::Ifr;
using hiitest::PackageList;
using SetupPages::SETUP_VARSTORE_ENTRY;

constexpr EFI_QUESTION_ID kSaveCustom = 0x1003;
// Ten characters, or 22 bytes with the terminator, the suffix size the name tests below pass.
constexpr std::u16string_view kSuffix = u"_CUSTOM_BS";

const EFI_GUID kOtherListGuid = {0x51A5E0C1, 0x2B3C, 0x4D5E, {0x86, 0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C, 0x6D}};
const EFI_GUID kThirdListGuid = {0x51A5E0C2, 0x2B3C, 0x4D5E, {0x86, 0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C, 0x6E}};
const EFI_GUID kFormSetA = {0x7F0A0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
const EFI_GUID kFormSetB = {0x7F0A0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
// Two varstore GUIDs, so that one name can be declared under both and has to be treated as two
// varstores.
const EFI_GUID kStoreOne = {0x7F0B0001, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};
const EFI_GUID kStoreTwo = {0x7F0B0002, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x02}};

// A setup defaults service that notes, when asked to save, which twins exist.
struct RecordingDefaults {
  // One entry per request, in order: 3 for a save and 0 for any of the other three functions, so a
  // list of just 3 means one save and nothing else.
  std::vector<int> Calls;
  std::vector<std::u16string> TwinsAtSave;
  SETUP_DEFAULTS_PROTOCOL Protocol{Other, Other, Save, Other};

  // The protocol functions receive only the request, not the object they belong to, so they find
  // it through the current machine.
  static RecordingDefaults &Self() { return host::Machine::Current().Get<RecordingDefaults>(); }
  static EFI_STATUS EFIAPI Other(DEFAULTS_REQUEST *) {
    Self().Calls.push_back(0);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Save(DEFAULTS_REQUEST *Request) {
    Self().Calls.push_back(3);
    // The variables are read at the moment of the call. Twins written after the request would be
    // absent from TwinsAtSave, which lets a test prove the order.
    for (const host::Variable &V : host::Machine::Current().Variables().All()) {
      if (V.Name.size() > kSuffix.size() && V.Name.ends_with(kSuffix)) {
        Self().TwinsAtSave.push_back(V.Name);
      }
    }
    // The failure is deliberate: tests using this service still expect success from the callback,
    // which shows that it does not pass the error on.
    return EFI_DEVICE_ERROR; // not reported
  }
};

struct Twin {
  // Kept beside the data because the map key holds the GUID only as raw bytes, while erasing a
  // twin or asking for the edit buffer needs the real one.
  EFI_GUID Guid;
  UINT32 Attributes;
  Bytes Data;
};

class VariableSweepTest : public ActionsTest {
protected:
  // Another driver's package list in the database.
  EFI_HII_HANDLE AddList(const EFI_GUID &ListGuid, const Bytes &Forms) {
    const Bytes List = PackageList(ListGuid, {Forms});
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_STATUS(EFI_SUCCESS,
                  Hii().Database()->NewPackageList(Hii().Database(),
                                                   reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                                   nullptr, &Handle));
    return Handle;
  }
  RecordingDefaults &InstallRecordingDefaults() {
    // The object lives in the machine, where Self() looks for it, so it must be there before the
    // protocol makes its functions reachable.
    RecordingDefaults &Defaults = Machine().Emplace<RecordingDefaults>();
    Machine().InstallProtocol(gSetupDefaultsProtocolGuid, &Defaults.Protocol);
    return Defaults;
  }
  // Every twin variable, by name (without the suffix) and GUID.
  std::map<std::pair<std::u16string, std::string>, Twin> Twins() {
    std::map<std::pair<std::u16string, std::string>, Twin> Found;
    for (const host::Variable &V : Machine().Variables().All()) {
      // Strictly longer than the suffix, so a variable whose whole name is the suffix does not
      // count as a twin of a nameless one.
      if (V.Name.size() > kSuffix.size() && V.Name.ends_with(kSuffix)) {
        // EFI_GUID has no ordering of its own, so its bytes go into a string to serve as part of a
        // map key.
        const std::string Guid(reinterpret_cast<const char *>(&V.Guid), sizeof V.Guid);
        Found[{V.Name.substr(0, V.Name.size() - kSuffix.size()), Guid}] = {V.Guid, V.Attributes, V.Data};
      }
    }
    return Found;
  }
  static std::pair<std::u16string, std::string> Key(std::u16string Name, const EFI_GUID &Guid) {
    // Must build the GUID part just as Twins() does, or lookups would find nothing.
    return {std::move(Name), std::string(reinterpret_cast<const char *>(&Guid), sizeof Guid)};
  }
};

// The collected list as (name, size) per GUID, in order.
std::vector<std::tuple<std::u16string, EFI_GUID, UINT16>> Entries(const SETUP_VARSTORE_ENTRY *Head) {
  std::vector<std::tuple<std::u16string, EFI_GUID, UINT16>> Out;
  // Head carries no varstore. It only closes the circle, so the walk starts after it and ends on
  // reaching it again.
  for (const SETUP_VARSTORE_ENTRY *E = Head->Next; E != Head; E = E->Next) {
    EXPECT_EQ(E, E->Next->Previous) << "the links of a circle";
    // The name is copied, so the result stays usable after the list has been freed.
    Out.emplace_back(E->Name, E->Guid, E->Size);
  }
  return Out;
}

// --- The sweep and its twins ---------------------------------------------------------------------

TEST_F(VariableSweepTest, TwinsOfEveryFormsetsVarStoresAsTheBrowserHoldsThem) {
  // Another driver's formsets: "Shared" under the same GUID in both (sized
  // by the first: 4), "Twice" under two GUIDs, a name that only starts like
  // another, one the browser refuses and one it does not hold.
  AddList(kOtherListGuid, Ifr()
                              .FormSet(kFormSetA, 1, 1, kFormSetA)
                              .VarStore(1, kStoreOne, "Shared", 4)
                              .VarStore(2, kStoreOne, "Twice", 3)
                              .VarStore(3, kStoreTwo, "Twice", 2)
                              .VarStore(4, kStoreOne, "Refused", 2)
                              .End()
                              .Package());
  AddList(kThirdListGuid, Ifr()
                              .FormSet(kFormSetB, 1, 1, kFormSetB)
                              .VarStore(1, kStoreOne, "Shared", 8)
                              .VarStore(2, kStoreOne, "SharedMore", 1)
                              .VarStore(3, kStoreOne, "NotHeld", 1)
                              .End()
                              .Package());
  host::BrowserData &Browser = HoldBrowserData();
  // Four bytes, the size of the first declaration. The list added second declares 8 for the same
  // name and GUID, and must not change the size asked for.
  Browser.Hold(kStoreOne, u"Shared", {1, 2, 3, 4});
  Browser.Hold(kStoreOne, u"Twice", {5, 6, 7});
  Browser.Hold(kStoreTwo, u"Twice", {8, 9});
  Browser.Hold(kStoreOne, u"SharedMore", {10});
  Browser.Hold(kStoreOne, u"Refused", {11, 12});
  // The browser holds this one but fails the read. No twin may appear for it, and the sweep has to
  // go on with the next varstore.
  Browser.Refuse(kStoreOne, u"Refused", host::BrowserData::Direction::Retrieve, EFI_NOT_FOUND);
  Browser.Hold(gSetupVariableGuid, u"SetupMemFlags", {0x21, 0x22, 0x23, 0x24, 0x25});
  RecordingDefaults &Defaults = InstallRecordingDefaults();

  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));

  const auto Found = Twins();
  const std::map<std::pair<std::u16string, std::string>, Bytes> Expected = {
      {Key(u"Shared", kStoreOne), {1, 2, 3, 4}},     {Key(u"Twice", kStoreOne), {5, 6, 7}},
      {Key(u"Twice", kStoreTwo), {8, 9}},           {Key(u"SharedMore", kStoreOne), {10}},
      {Key(u"SetupMemFlags", gSetupVariableGuid), {0x21, 0x22, 0x23, 0x24, 0x25}},
  };
  // Equal counts together with the lookups below rule out extra twins, such as one for "Refused"
  // or "NotHeld".
  EXPECT_EQ(Expected.size(), Found.size()) << "a twin for each varstore delivered, none for the others";
  for (const auto &[Which, Data] : Expected) {
    SCOPED_TRACE(std::string(Which.first.begin(), Which.first.end()));
    const auto It = Found.find(Which);
    ASSERT_NE(Found.end(), It);
    EXPECT_EQ(Data, It->second.Data);
    // The attributes must match exactly: a non-volatile or runtime bit on a twin would fail.
    EXPECT_EQ(UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS), It->second.Attributes) << "volatile, boot services only";
  }
  // The browser was asked as often for each distinct varstore (the one
  // declared twice under one GUID no more often).
  std::multiset<std::u16string> Asked;
  for (const host::BrowserDataCall &Call : Browser.Calls()) {
    // Only reads that name a varstore count; writes to the browser and calls without a name are
    // left out.
    if (Call.Retrieve && Call.Name) {
      Asked.insert(*Call.Name);
    }
  }
  EXPECT_EQ(Asked.count(u"SharedMore"), Asked.count(u"Shared"));
  // "Twice" stands for two varstores, and the calls are counted by name alone, so it comes up
  // twice as often. The counts are compared with each other because the test does not fix how many
  // calls one varstore takes.
  EXPECT_EQ(2 * Asked.count(u"SharedMore"), Asked.count(u"Twice"));
  EXPECT_EQ(Asked.count(u"SharedMore"), Asked.count(u"SetupMemFlags"));
  // It was asked for, so its missing twin is due to the browser's answer and not to the sweep
  // passing it over.
  EXPECT_LT(0u, Asked.count(u"NotHeld"));

  // Then the service saves the custom defaults, the twins in place.
  EXPECT_EQ(std::vector<int>{3}, Defaults.Calls);
  // As many twins existed when the service was asked as exist now, so none was written after the
  // request.
  EXPECT_EQ(Found.size(), Defaults.TwinsAtSave.size());
}

TEST_F(VariableSweepTest, CollectsEachVarStoreOnceInDiscoveryOrderSizedByItsFirstDeclaration) {
  AddList(kOtherListGuid, Ifr()
                              .FormSet(kFormSetA, 1, 1, kFormSetA)
                              .VarStore(1, kStoreOne, "Data", 4)
                              .VarStore(2, kStoreOne, "data", 5)  // another name: case counts
                              .VarStore(3, kStoreOne, "Data2", 6) // another name
                              .VarStore(4, kStoreTwo, "Data", 7)  // another GUID
                              .VarStore(5, kStoreOne, "Data", 8)  // the same again
                              .VarStoreEfi(6, kStoreOne, 7, "Efi", 2) // not a buffer varstore
                              .End()
                              .Package());
  // "Data" under the second GUID was already declared with size 7 in the other list, so the 9 here
  // must have no effect.
  AddList(kThirdListGuid, Ifr().FormSet(kFormSetB, 1, 1, kFormSetB).VarStore(1, kStoreTwo, "Data", 9).End().Package());
  SETUP_VARSTORE_ENTRY *Head = SetupPages::CollectVarStores();
  ASSERT_NE(nullptr, Head);
  // Copied out first, so that the list can be freed before any check.
  auto All = Entries(Head);
  SetupPages::FreeVarStoreList(Head);

  std::vector<std::tuple<std::u16string, EFI_GUID, UINT16>> Ours;
  std::set<std::pair<std::u16string, std::string>> Distinct;
  bool SetupMemFlags = false;
  for (const auto &[Name, Guid, Size] : All) {
    EXPECT_TRUE(Distinct.insert(Key(Name, Guid)).second) << "listed twice";
    // The driver's own varstores are in the list as well. Only those under the two test GUIDs are
    // compared in order and size.
    if (Guid == kStoreOne || Guid == kStoreTwo) {
      Ours.emplace_back(Name, Guid, Size);
    }
    if (Name == u"SetupMemFlags" && Guid == gSetupVariableGuid) {
      SetupMemFlags = true;
      EXPECT_EQ(5u, Size);
    }
  }
  EXPECT_TRUE(SetupMemFlags) << "the driver's own formsets are swept too";
  // Later declarations with sizes 8 and 9 leave 4 and 7 in place, and "Efi" is missing because it
  // is not a buffer varstore.
  const std::vector<std::tuple<std::u16string, EFI_GUID, UINT16>> Expected = {
      {u"Data", kStoreOne, 4}, {u"data", kStoreOne, 5}, {u"Data2", kStoreOne, 6}, {u"Data", kStoreTwo, 7}};
  EXPECT_EQ(Expected, Ours);
}

TEST_F(VariableSweepTest, AnOpenFormsetDeliversItsOwnVarStoresOnly) {
  // The scripted browser answers as EDK II's does: the varstores of the
  // formset it holds open. With Main open, Main's varstores get twins and
  // those only Advanced declares get none.
  InstallRecordingDefaults();
  // A change not saved yet is what the twin holds.
  ChangeFirmwareUpdateInMain(0);
  host::FormBrowser &Browser = Hii().Browser();
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));

  const auto Found = Twins();
  // Keeps the loop below from passing on an empty or nearly empty set.
  EXPECT_GT(Found.size(), 20u);
  for (const auto &[Which, Twin] : Found) {
    // Each twin must match a buffer the open formset holds under the same name and GUID, and must
    // have its size.
    const auto Edit = Browser.EditBuffer(Twin.Guid, Which.first);
    ASSERT_TRUE(Edit.has_value()) << "a varstore Main does not hold got a twin";
    EXPECT_EQ(Edit->size(), Twin.Data.size());
  }
  const auto FwUpdate = Found.find(Key(u"ZY_FwUpdate", gSetupVariableGuid));
  ASSERT_NE(Found.end(), FwUpdate);
  // The changed value 0 sits only in the browser so far, so this twin cannot have been made from
  // the stored variable.
  EXPECT_EQ(Bytes{0}, FwUpdate->second.Data);
  EXPECT_EQ(Found.end(), Found.find(Key(u"ZyRemoteDiagnosticsSettings", gSetupVariableGuid)));
  EXPECT_EQ(Found.end(), Found.find(Key(u"ZY_DeviceOptions", gSetupVariableGuid)));
  const auto MemFlags = Found.find(Key(u"SetupMemFlags", gSetupVariableGuid));
  ASSERT_NE(Found.end(), MemFlags);
  EXPECT_EQ(5u, MemFlags->second.Data.size());
}

TEST_F(VariableSweepTest, SavedCustomDefaultsComeBackWithApplyCustomDefaults) {
  // With our defaults service: "Save Custom Defaults" keeps the browser's
  // values of the settings, and "Apply Custom Defaults" writes them back.
  StartSetupDefaults();
  ChangeFirmwareUpdateInMain(0);
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  ASSERT_STATUS(EFI_SUCCESS, Hii().Browser().Close()); // the change itself is dropped
  // The stored setting is still 1. The 0 seen after the custom defaults are applied can therefore
  // come only from the saved defaults.
  EXPECT_EQ(Bytes{1}, SetupVariable(u"ZY_FwUpdate")->Data);
  const auto Left = Twins();
  EXPECT_FALSE(Left.count(Key(u"ZY_FwUpdate", gSetupVariableGuid))) << "the service took the twin";
  EXPECT_TRUE(Left.count(Key(u"SetupMemFlags", gSetupVariableGuid))) << "a flag variable's twin stays";

  // Applying defaults ends in a reset, so the call runs inside ExpectReset and the variable is
  // checked afterwards.
  ExpectReset([&] { Run(SetupPages::OnApplyCustomDefaults, 0x1004); });
  EXPECT_EQ(Bytes{0}, SetupVariable(u"ZY_FwUpdate")->Data);
  // Back to 1, the factory value, which shows that saving custom defaults did not alter the
  // factory ones.
  ExpectReset([&] { Run(SetupPages::OnApplyFactoryDefaults, 0x1005); });
  EXPECT_EQ(Bytes{1}, SetupVariable(u"ZY_FwUpdate")->Data);
}

TEST_F(VariableSweepTest, WithoutHandlesOrListTheServiceIsStillAsked) {
  RecordingDefaults &Defaults = InstallRecordingDefaults();
  HoldBrowserData().Hold(gSetupVariableGuid, u"SetupMemFlags", {1, 2, 3, 4, 5});
  Machine().Memory().FailNthAllocation(1); // the list's head
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  // Without a list head nothing is swept, but the request to the service below still goes out.
  EXPECT_TRUE(Twins().empty());
  EXPECT_EQ(std::vector<int>{3}, Defaults.Calls);

  // A database without package lists: an empty list, the service asked.
  for (EFI_HII_HANDLE Handle : Hii().Handles()) {
    Hii().Database()->RemovePackageList(Hii().Database(), Handle);
  }
  SETUP_VARSTORE_ENTRY *Head = SetupPages::CollectVarStores();
  ASSERT_NE(nullptr, Head);
  // An empty list is a head linked to itself in both directions. It differs from a null result,
  // which is what a failed allocation of the head gives.
  EXPECT_EQ(Head, Head->Next);
  EXPECT_EQ(Head, Head->Previous);
  SetupPages::FreeVarStoreList(Head);
  EXPECT_STATUS(EFI_SUCCESS, Run(SetupPages::OnSaveCustomDefaults, kSaveCustom));
  // The second 3 comes from the save with no package lists left.
  EXPECT_EQ((std::vector<int>{3, 3}), Defaults.Calls);
}

TEST_F(VariableSweepTest, EveryAllocationFailingInTurnLeavesNothingBehind) {
  // A small database (the driver's own lists are swept in the allocation
  // sweep's row): two lists, three varstores, two of them delivered.
  for (EFI_HII_HANDLE Handle : Hii().Handles()) {
    Hii().Database()->RemovePackageList(Hii().Database(), Handle);
  }
  AddList(kOtherListGuid, Ifr()
                              .FormSet(kFormSetA, 1, 1, kFormSetA)
                              .VarStore(1, kStoreOne, "Shared", 4)
                              .VarStore(2, kStoreTwo, "Other", 2)
                              .End()
                              .Package());
  AddList(kThirdListGuid, Ifr().FormSet(kFormSetB, 1, 1, kFormSetB).VarStore(1, kStoreOne, "Third", 1).End().Package());
  host::BrowserData &Browser = HoldBrowserData();
  Browser.Hold(kStoreOne, u"Shared", {1, 2, 3, 4});
  Browser.Hold(kStoreOne, u"Third", {5});
  InstallRecordingDefaults();
  const auto Live = [&] { return Machine().Memory().LiveAllocations().size(); };
  // Measured after the browser data and the service are set up, so what they keep allocated is not
  // taken for a leak.
  const size_t Before = Live();
  const uint64_t First = Machine().Memory().RequestCount();
  // One undisturbed run counts the requests and gives the largest number of twins a run may leave.
  SetupPages::SaveCustomDefaultsFlow();
  const uint64_t Count = Machine().Memory().RequestCount() - First;
  ASSERT_GT(Count, 10u);
  EXPECT_EQ(Before, Live());
  const size_t AllTwins = Twins().size();
  for (uint64_t N = 1; N <= Count; N++) {
    SCOPED_TRACE(N);
    // Twins of the round before are erased, so the count further down is this round's own. Twins()
    // returns a separate map, so erasing variables does not disturb the loop.
    for (const auto &[Which, Found] : Twins()) {
      Machine().Variables().Erase(Which.first + std::u16string(kSuffix), Found.Guid);
    }
    Machine().Memory().FailNthAllocation(N);
    SetupPages::SaveCustomDefaultsFlow();
    // Lifted in case this run ended before its Nth request, so that the failure does not carry
    // over to the next round.
    Machine().Memory().ClearAllocationFailures();
    EXPECT_EQ(Before, Live());
    // A failure may cost twins but must not add any. How many are lost depends on which request
    // failed.
    EXPECT_LE(Twins().size(), AllTwins);
    EXPECT_TRUE(Machine().Faults().empty());
  }
}

// --- Forms in the database are outside input -------------------------------------------------------

// An opcode of Length bytes (its length byte as given).
Bytes Op(UINT8 Code, UINT8 LengthByte, size_t Body) {
  // The low seven bits of the second byte are the opcode's length. It is passed separately from
  // the body so that a test can make it lie about the bytes that follow.
  Bytes B = {Code, LengthByte};
  B.resize(2 + Body, 0xEE);
  return B;
}
Bytes FormsOf(std::initializer_list<Bytes> Ops) {
  // A package header is a 24-bit length, low byte first, followed by the type. The length is
  // filled in once the opcodes are in place.
  Bytes P = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  for (const Bytes &O : Ops) {
    P.insert(P.end(), O.begin(), O.end());
  }
  P[0] = UINT8(P.size());
  // The third length byte stays 0, which is enough for packages of up to 65535 bytes.
  P[1] = UINT8(P.size() >> 8);
  return P;
}

TEST_F(VariableSweepTest, TheFormSetIsFoundWithinTheBoundsOfItsPackages) {
  const Bytes FormSet = Ifr().FormSet(kFormSetA, 1, 1, kFormSetA).VarStore(1, kStoreOne, "X", 1).End().Package();
  // The package without its 4-byte header, which is what a successful search has to return.
  const Bytes Stream(FormSet.begin() + 4, FormSet.end());
  const Bytes Strings = {8, 0, 0, EFI_HII_PACKAGE_STRINGS, 1, 2, 3, 4};
  // A walk that stepped on by the length byte would never get past this opcode. The good form set
  // behind it must stay unfound.
  const Bytes ZeroLength = FormsOf({Op(EFI_IFR_GUID_OP, 0, 0), Stream});
  // The opcode claims 127 bytes but has only six, and its claim reaches beyond the end of the
  // package.
  const Bytes Overlong = FormsOf({Op(EFI_IFR_GUID_OP, 0x7F, 4), Stream});
  struct Case {
    const char *What;
    Bytes List;
    EFI_STATUS Expected;
  };
  Bytes Overrun = PackageList(kOtherListGuid, {FormSet});
  // Offset 20 is the low byte of the first package's length, right after the list header of a
  // 16-byte GUID and a 4-byte length.
  Overrun[20] += 5; // the forms package claims a byte past the list (end package included)
  Bytes ShortList = PackageList(kOtherListGuid, {FormSet});
  // Offset 16 is the low byte of the list's length. The header alone takes 20 bytes.
  ShortList[16] = 19; // a list length below its own header
  const Case Cases[] = {
      {"after a string package", PackageList(kOtherListGuid, {Strings, FormSet}), EFI_SUCCESS},
      {"a zero-length opcode ends its package", PackageList(kOtherListGuid, {ZeroLength}), EFI_NOT_FOUND},
      {"an overlong opcode ends its package", PackageList(kOtherListGuid, {Overlong}), EFI_NOT_FOUND},
      {"the next forms package is read", PackageList(kOtherListGuid, {ZeroLength, FormSet}), EFI_SUCCESS},
      {"a package past the list ends the walk", Overrun, EFI_NOT_FOUND},
      {"a list shorter than its header", ShortList, EFI_NOT_FOUND},
      {"no forms at all", PackageList(kOtherListGuid, {Strings}), EFI_NOT_FOUND},
      {"forms without a form set", PackageList(kOtherListGuid, {FormsOf({Op(EFI_IFR_GUID_OP, 4, 2)})}), EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    UINTN Size = 0;
    // Starts as a pointer that is neither null nor valid, so the check for null after a failure
    // proves that the function cleared it.
    UINT8 *Buffer = reinterpret_cast<UINT8 *>(1);
    EXPECT_STATUS(C.Expected, SetupPages::FindFormSetIfrInList(
                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(C.List.data()),
                                  C.List.size(), &Size, &Buffer));
    if (C.Expected == EFI_SUCCESS) {
      ASSERT_NE(nullptr, Buffer);
      EXPECT_EQ(Stream, Bytes(Buffer, Buffer + Size)) << "from the form-set opcode to the package's end";
      // On success the caller owns the buffer and has to free it.
      FreePool(Buffer);
    } else {
      EXPECT_EQ(nullptr, Buffer);
    }
  }
  UINTN Size = 0;
  UINT8 *Buffer = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FindFormSetIfr(nullptr, &Size, &Buffer));
  // Uses a real handle, so that the null pointer is the only thing wrong with the call.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FindFormSetIfr(Records()[0].HiiHandle, nullptr, &Buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FindFormSetIfr(Records()[0].HiiHandle, &Size, nullptr));
}

TEST_F(VariableSweepTest, VarStoreOpcodesAreTakenOnlyWhenWhole) {
  const Bytes Good = Ifr().VarStore(1, kStoreOne, "Good", 2).Package();
  // Drops the 4-byte package header, because the function under test reads bare opcodes.
  const Bytes GoodOp(Good.begin() + 4, Good.end());
  Bytes Unterminated = Ifr().VarStore(2, kStoreOne, "Open", 3).Package();
  Unterminated.erase(Unterminated.begin(), Unterminated.begin() + 4);
  Unterminated.pop_back(); // the terminator goes, and the opcode ends with the name
  // The length byte shrinks with the opcode and keeps its top bit, the scope flag. The opcode is
  // then 26 bytes: 22 of fields and the four letters of "Open". When another opcode follows, a
  // reader searching for the terminator would run into it.
  Unterminated[1] = UINT8((Unterminated[1] & 0x80) | Unterminated.size());
  // Ten bytes in all, where the fields before the name already take 22.
  const Bytes Short = Op(EFI_IFR_VARSTORE_OP, 10, 8); // no room for the name
  struct Case {
    const char *What;
    std::vector<Bytes> Ops;
    std::vector<std::u16string> Taken;
  };
  const Case Cases[] = {
      {"a whole one", {GoodOp}, {u"Good"}},
      {"a name without its terminator is skipped", {Unterminated, GoodOp}, {u"Good"}},
      {"one too short for its fields is skipped", {Short, GoodOp}, {u"Good"}},
      {"a zero length ends the walk", {Op(EFI_IFR_GUID_OP, 0, 0), GoodOp}, {}},
      {"a length past the stream ends the walk", {GoodOp, Op(EFI_IFR_GUID_OP, 0x7F, 2)}, {u"Good"}},
      {"a length shorter than a header ends the walk", {Op(EFI_IFR_GUID_OP, 1, 0), GoodOp}, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Stream;
    for (const Bytes &O : C.Ops) {
      Stream.insert(Stream.end(), O.begin(), O.end());
    }
    SETUP_VARSTORE_ENTRY Head{};
    // The function adds to an existing list, so it needs an empty one to start with: a head linked
    // to itself.
    Head.Next = Head.Previous = &Head;
    // Success is expected for malformed streams too. The walk just stops or skips, and what it
    // took before stays in the list.
    EXPECT_STATUS(EFI_SUCCESS, SetupPages::AddVarStoresOfFormSet(&Head, Stream.data(), Stream.size()));
    std::vector<std::u16string> Taken;
    // Head is on the stack here, so the entries are taken off and freed one at a time. Name and
    // entry are separate allocations, and both are read before they are freed.
    while (Head.Next != &Head) {
      SETUP_VARSTORE_ENTRY *Entry = Head.Next;
      Taken.emplace_back(Entry->Name);
      Head.Next = Entry->Next;
      FreePool(Entry->Name);
      FreePool(Entry);
    }
    EXPECT_EQ(C.Taken, Taken);
  }
}

// --- The twin's name ------------------------------------------------------------------------------

TEST_F(VariableSweepTest, TwinNameIsTheNameWithTheSuffixInABufferOfBothSizes) {
  struct Case {
    const char *What;
    const CHAR16 *Name;
    UINTN NameBytes;
    const CHAR16 *Suffix;
    UINTN SuffixBytes;
    const char16_t *Expected; // NULL: none
  };
  // Two letters and no terminator, so the 4 bytes given as its size end on "B".
  const CHAR16 Unterminated[] = {u'A', u'B'};
  const Case Cases[] = {
      {"SetupMemFlags", u"SetupMemFlags", 28, u"_CUSTOM_BS", 22, u"SetupMemFlags_CUSTOM_BS"},
      {"one character", u"A", 4, u"_CUSTOM_BS", 22, u"A_CUSTOM_BS"},
      {"an empty name", u"", 2, u"_CUSTOM_BS", 22, u"_CUSTOM_BS"},
      {"no name", nullptr, 4, u"_CUSTOM_BS", 22, nullptr},
      {"no suffix", u"A", 4, nullptr, 22, nullptr},
      {"an odd size", u"A", 3, u"_CUSTOM_BS", 22, nullptr},
      {"a size of nothing", u"A", 0, u"_CUSTOM_BS", 22, nullptr},
      {"a size that does not end at the terminator", Unterminated, 4, u"_CUSTOM_BS", 22, nullptr},
      {"a suffix size that does not end at its terminator", u"A", 4, u"_CUSTOM_BS", 20, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    CHAR16 *Made = SetupPages::MakeCustomName(C.Name, C.NameBytes, C.Suffix, C.SuffixBytes);
    if (C.Expected == nullptr) {
      EXPECT_EQ(nullptr, Made);
      continue;
    }
    ASSERT_NE(nullptr, Made);
    const std::optional<host::Allocation> Buffer = Machine().Memory().Find(Made);
    ASSERT_TRUE(Buffer);
    // The buffer takes both sizes in full, 28 + 22 = 50 bytes for "SetupMemFlags". The joined text
    // needs only 48, since it has one terminator instead of two.
    EXPECT_EQ(C.NameBytes + C.SuffixBytes, Buffer->Size);
    EXPECT_EQ(std::u16string(C.Expected), host::testing::TakePoolText(Made));
  }
  // Valid arguments, so the null result can come only from the failed allocation.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_EQ(nullptr, SetupPages::MakeCustomName(u"A", 4, u"_CUSTOM_BS", 22));
}

} // namespace
} // namespace setuptest
