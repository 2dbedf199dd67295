// The runner itself must not pass a wrong implementation: against services
// that refuse everything every case is reported, against one that writes past
// the buffer it was given the overrun is named, and a failed registration
// stops the run with its status.
#include "DiffTestUtil.h"

#include <MachineTest.h>

#include <Library/BaseMemoryLib.h>

#include <set>

namespace {

// Only the address of this variable matters: FakeNewPackageList hands it out as the list handle,
// so the handle is non-null and stays valid for the whole program. None of the fakes reads the
// value.
constinit UINT64 gFakeList = 0;
// A global because the fake has no context of its own to read it from. A test that sets an error
// relies on the fixture's constructor to put EFI_SUCCESS back for the next test.
constinit EFI_STATUS gNewPackageListStatus = EFI_SUCCESS;

// On a chosen failure it returns before touching *Handle, so the runner gets a status and no
// handle. On success every registration gets the same handle.
EFI_STATUS EFIAPI FakeNewPackageList(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *,
                                     EFI_HANDLE, EFI_HII_HANDLE *Handle) {
  if (EFI_ERROR(gNewPackageListStatus)) {
    return gNewPackageListStatus;
  }
  *Handle = &gFakeList;
  return EFI_SUCCESS;
}
// Reports success and removes nothing, so the runner goes on to its check after the removal and
// meets the refusing services there.
EFI_STATUS EFIAPI FakeRemovePackageList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI RefuseList(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *, UINTN *,
                             EFI_HII_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseExport(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE, UINTN *,
                               EFI_HII_PACKAGE_LIST_HEADER *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *, const UINT8 *,
                                      const UINTN, EFI_STRING *, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *, UINT8 *, UINTN *,
                                      EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *, EFI_STRING *,
                                      EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseGetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *, EFI_HII_HANDLE, EFI_STRING_ID,
                                  EFI_STRING, UINTN *, EFI_FONT_INFO **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RefuseGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *, UINTN *) {
  return EFI_UNSUPPORTED;
}
// Always answers "Save & Exit" (24 bytes) and then writes a stray character
// after the terminator.
EFI_STATUS EFIAPI OverrunningGetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *, EFI_HII_HANDLE,
                                       EFI_STRING_ID, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **) {
  // Eleven characters and the terminator make 12 CHAR16, which is the 24 bytes the exact-size case
  // offers.
  constexpr CHAR16 kText[] = u"Save & Exit";
  // Without a buffer there is nothing to copy into, so a call that passes null is refused before
  // CopyMem.
  if (String == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CopyMem(String, kText, sizeof(kText));
  // The terminator is at index 11, so index 12 covers bytes 24 and 25. The size offered in
  // *StringSize is not looked at: the buffer behind String needs room for 26 bytes.
  String[ARRAY_SIZE(kText)] = u'!';
  *StringSize = sizeof(kText);
  return EFI_SUCCESS;
}

// The constructor fills all three protocol tables with fakes that register and remove but refuse
// every query. A test then swaps single entries or the registration status in its body, before it
// calls Run().
class RunnerTest : public MachineTest {
protected:
  RunnerTest() {
    gNewPackageListStatus = EFI_SUCCESS;
    Database.NewPackageList = FakeNewPackageList;
    Database.RemovePackageList = FakeRemovePackageList;
    Database.ListPackageLists = RefuseList;
    Database.ExportPackageLists = RefuseExport;
    Routing.BlockToConfig = RefuseBlockToConfig;
    Routing.ConfigToBlock = RefuseConfigToBlock;
    Routing.ExtractConfig = RefuseExtractConfig;
    Routing.RouteConfig = RefuseRouteConfig;
    String.GetString = RefuseGetString;
    String.GetLanguages = RefuseGetLanguages;
  }

  // Passes the addresses of the fixture's own tables, so an entry replaced before this call is the
  // one the runner uses. Verbose is off, which keeps the lines of matching cases out of Report.
  EFI_STATUS Run() {
    const HII_DIFF_PROTOCOLS Protocols = {&Database, &String, &Routing};
    const HII_DIFF_OPTIONS Options = {hiidiff::Lines::Collect, &Report, FALSE};
    return HiiDiffRun(&Protocols, &gHiiDiffTable, &Options, &Summary);
  }

  // The braces zero the tables, so an entry the constructor does not fill is a null pointer.
  EFI_HII_DATABASE_PROTOCOL Database{};
  EFI_HII_STRING_PROTOCOL String{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL Routing{};
  hiidiff::Lines Report;
  HII_DIFF_SUMMARY Summary{};
};

TEST_F(RunnerTest, ServicesThatRefuseEverythingFailEveryCase) {
  EXPECT_STATUS(EFI_COMPROMISED_DATA, Run());
  const HII_DIFF_TABLE &T = gHiiDiffTable;
  // The table, the list and export checks of both package lists, and the
  // lookup after removal.
  const UINTN Cases =
      T.BlockToConfigCount + T.ConfigToBlockCount + T.GetStringCount + T.GetLanguagesCount + T.RoutingCount + 5;
  // The fixed five are two list checks, two export checks and one lookup. The rest is counted from
  // the table, so a new table entry needs no change here.
  EXPECT_EQ(Cases, Summary.Cases);
  EXPECT_EQ(Summary.Cases, Summary.Mismatched) << Report.Joined();

  // A set, because one case may report several mismatch lines under the same name.
  std::set<std::string> Named;
  for (const std::string &Line : Report.StartingWith("MISMATCH ")) {
    // "MISMATCH " is 9 characters long, so the name runs from index 9 to the first colon. For
    // "MISMATCH buffer of the exact size: ..." the colon is at 33, which gives 24 characters. A
    // case name must not contain a colon itself, or it would be cut short here.
    Named.insert(Line.substr(9, Line.find(':') - 9));
  }
  // Narrows each CHAR16 with a cast, which keeps the text only while case names are plain ASCII.
  auto Ascii = [](const CHAR16 *Name) {
    std::string Text;
    for (; *Name != 0; ++Name) {
      Text += char(*Name);
    }
    return Text;
  };
  // The totals alone would not show which cases were reported, so each of the five tables is
  // checked by name.
  for (UINTN I = 0; I < T.BlockToConfigCount; ++I) {
    EXPECT_TRUE(Named.count(Ascii(T.BlockToConfig[I].Name))) << Ascii(T.BlockToConfig[I].Name);
  }
  for (UINTN I = 0; I < T.ConfigToBlockCount; ++I) {
    EXPECT_TRUE(Named.count(Ascii(T.ConfigToBlock[I].Name))) << Ascii(T.ConfigToBlock[I].Name);
  }
  for (UINTN I = 0; I < T.GetStringCount; ++I) {
    EXPECT_TRUE(Named.count(Ascii(T.GetString[I].Name))) << Ascii(T.GetString[I].Name);
  }
  for (UINTN I = 0; I < T.GetLanguagesCount; ++I) {
    EXPECT_TRUE(Named.count(Ascii(T.GetLanguages[I].Name))) << Ascii(T.GetLanguages[I].Name);
  }
  for (UINTN I = 0; I < T.RoutingCount; ++I) {
    EXPECT_TRUE(Named.count(Ascii(T.Routing[I].Name))) << Ascii(T.Routing[I].Name);
  }
  // Comparing the whole vector also demands that there is exactly one summary line.
  EXPECT_EQ(std::vector<std::string>{"HII-DIFF: " + std::to_string(Cases) + " cases, " + std::to_string(Cases) +
                                     " mismatched"},
            Report.StartingWith("HII-DIFF: "));
}

TEST_F(RunnerTest, WritingPastTheOfferedBufferIsAMismatchEvenWithTheRightText) {
  String.GetString = OverrunningGetString;
  EXPECT_STATUS(EFI_COMPROMISED_DATA, Run());
  // The exact-size case gets the right status, size and text: only the
  // stray character after the 24 bytes offered gives it away.
  const std::vector<std::string> Lines = Report.StartingWith("MISMATCH buffer of the exact size:");
  // A wrong status, size or text would add lines under the same case name, so exactly one line
  // shows that the overrun alone was found. The assertion also guards the access to Lines[0].
  ASSERT_EQ(1u, Lines.size()) << Report.Joined();
  EXPECT_EQ("MISMATCH buffer of the exact size: write past the buffer: expected none, actual at byte 24",
            Lines[0]);
}

TEST_F(RunnerTest, FailedRegistrationRunsNoCase) {
  gNewPackageListStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Run());
  EXPECT_EQ(0u, Summary.Cases);
  // All holds every line reported, so this also shows that no summary line follows a failed
  // registration.
  EXPECT_EQ(std::vector<std::string>{"HII-DIFF: NewPackageList of the string packages: Out of Resources"},
            Report.All);
}

} // namespace
