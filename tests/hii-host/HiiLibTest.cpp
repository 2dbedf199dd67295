// HiiLib on the machine's HII services: package lists from package arrays,
// strings by language, handles, config headers, and every failure leaving
// nothing allocated.
#include "HiiTestSupport.h"

#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>

#include <cstring>

namespace hiitest {
namespace {

// The tests pass byte arrays built by the support helpers to the library and compare what it
// returns with the host's own view of the database, reached through Hii(). HiiAddPackages yields
// the handle that the string and handle tests then work on. Strings and arrays the library returns
// come from the pool and belong to the test, which must free them before it looks at the live
// allocations. The out-of-memory tests arm one failing allocation at a time. The last fixture
// starts from a machine without HII services, so that it can install them itself, in the middle of
// the test.
class HiiLibTest : public HiiTest {};

TEST_F(HiiLibTest, AddPackagesJoinsTheArraysIntoOneList) {
  const Bytes English = StringPackage("en-US", {{1, u"English"}, {2, u"Main"}});
  const Bytes French = StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}});
  const Bytes Forms = Ifr().FormSet(kFormSetGuid, 2, 2, kPlatformSetupClass).Form(1, 2).End().End().Package();
  const Bytes Strings = PackageArray({English, French});
  const Bytes FormArray = PackageArray({Forms});
  TestDriver Driver(kStoreGuid, u"Data", Bytes(2));
  Driver.Install(Machine(), kPathGuid);

  // The package arrays are variadic and end at the nullptr. The driver handle must already carry
  // its device path, so Install comes first.
  EFI_HII_HANDLE Handle =
      HiiAddPackages(&kListGuid, Driver.Handle, Strings.data(), FormArray.data(), nullptr);
  ASSERT_NE(nullptr, Handle);
  const host::HiiPackageList *List = Hii().Find(Handle);
  ASSERT_NE(nullptr, List);
  EXPECT_EQ(kListGuid, List->Guid);
  EXPECT_EQ(Driver.Handle, List->DriverHandle);
  // Two string packages and one form package come from the arrays. The fourth is in neither array:
  // it is the device path package that comes with the driver handle.
  ASSERT_EQ(4u, List->Packages.size());
  EXPECT_EQ(English, List->Packages[0]);
  EXPECT_EQ(French, List->Packages[1]);
  EXPECT_EQ(Forms, List->Packages[2]);
  // A package header packs a 24-bit length and then an 8-bit type, so byte 3 is the type.
  EXPECT_EQ(EFI_HII_PACKAGE_DEVICE_PATH, List->Packages[3][3]);

  // An empty list is a list; malformed arguments give none.
  EXPECT_NE(nullptr, HiiAddPackages(&kOtherListGuid, nullptr, nullptr));
  EXPECT_EQ(nullptr, HiiAddPackages(nullptr, nullptr, Strings.data(), nullptr));
  // An array begins with a UINT32 total length that counts itself, so 3 is less than the length
  // field alone.
  const UINT32 Short = 3;
  EXPECT_EQ(nullptr, HiiAddPackages(&kStoreGuid, nullptr, &Short, nullptr));
  Bytes Broken = Strings;
  // The first 4 bytes are the array's length. In the string package behind them, StringInfoOffset
  // fills bytes 8 to 11 in little-endian order, so 0xFF in byte 10 makes the offset at least
  // 0xFF0000.
  Broken[4 + 10] = 0xFF; // a StringInfoOffset beyond the package
  EXPECT_EQ(nullptr, HiiAddPackages(&kStoreGuid, nullptr, Broken.data(), nullptr));
  // The two handles are the full list and the empty one. The three refused calls registered
  // nothing.
  EXPECT_EQ(2u, Hii().Handles().size());

  HiiRemovePackages(Handle);
  EXPECT_EQ(nullptr, Hii().Find(Handle));
}

// --- Strings -----------------------------------------------------------------------------

class HiiLibStringTest : public HiiLibTest {
protected:
  void SetUp() override {
    // The base fixture has to run first, because HiiAddPackages needs the HII services in place.
    HiiLibTest::SetUp();
    // The order matters to the tests: en-US is first and therefore the fallback, and the tags are
    // reported in this order. "de" has no region, so longer German tags can be shortened to it.
    const Bytes Array = PackageArray({StringPackage("en-US", {{1, u"English"}, {2, u"Main"}}),
                                      StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}}),
                                      StringPackage("de", {{1, u"Deutsch"}, {2, u"Haupt"}}),
                                      StringPackage("x-UEFI-ns", {{1, u"Keywords"}, {2, u"main-key"}})});
    Handle = HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use Handle
    // without checking it again.
    ASSERT_NE(nullptr, Handle);
  }
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(HiiLibStringTest, GetStringChoosesTheLanguage) {
  // The choice goes from the language argument to PlatformLang to the list's first language. A tag
  // the list lacks is cut at its last '-' and tried again: in the final row it-IT has no match,
  // then de-AT-1996 becomes de-AT and then de, which gives "Haupt".
  struct Case {
    const char *Name;
    const CHAR8 *Language;
    const char *Platform; // PlatformLang, nullptr: none
    std::u16string Text;
  } Cases[] = {
      {"language given", "fr-FR", nullptr, u"Principal"},
      {"platform language", nullptr, "fr-FR", u"Principal"},
      {"no platform language: the first", nullptr, nullptr, u"Main"},
      {"platform language the list lacks", nullptr, "es-ES", u"Main"},
      {"tag shortened at its last '-'", "de-CH", nullptr, u"Haupt"},
      {"absent language: the platform's", "it-IT", "de-AT-1996", u"Haupt"},
  };
  for (const Case &C : Cases) {
    // The variable outlives a loop pass. Without the erase, the fr-FR of the second case would
    // still be set in the third, which would read "Principal" instead of "Main".
    Machine().Variables().Erase(u"PlatformLang", gEfiGlobalVariableGuid);
    if (C.Platform != nullptr) {
      SetPlatformLanguage(C.Platform);
    }
    EXPECT_EQ(C.Text, TakePoolString(HiiGetString(Handle, 2, C.Language))) << C.Name;
  }
  // The list defines only strings 1 and 2. A missing ID, ID 0 and a null handle all give null,
  // with no fallback text.
  EXPECT_EQ(nullptr, HiiGetString(Handle, 3, "en-US"));
  EXPECT_EQ(nullptr, HiiGetString(Handle, 0, "en-US"));
  EXPECT_EQ(nullptr, HiiGetString(nullptr, 2, "en-US"));
  CHAR8 *Languages = HiiGetSupportedLanguages(Handle);
  // The keyword language x-UEFI-ns is reported like the others, in package order.
  EXPECT_STREQ("en-US;fr-FR;de;x-UEFI-ns", Languages);
  FreePool(Languages);
}

TEST_F(HiiLibStringTest, GetStringLeaksNothingWhenThePoolRunsOut) {
  // With a null language argument the lookup depends on this variable. Expecting "Principal" also
  // catches a failed allocation that silently falls back to en-US "Main".
  SetPlatformLanguage("fr-FR");
  bool Succeeded = false;
  // Each pass makes a later allocation fail until the call gets through. If the call needed three
  // allocations, passes 1 to 3 would return null and pass 4 would succeed.
  for (uint64_t Failing = 1; Failing < 32 && !Succeeded; Failing++) {
    Machine().Memory().ClearAllocationFailures();
    Machine().Memory().FailNthAllocation(Failing);
    CHAR16 *Text = HiiGetString(Handle, 2, nullptr);
    if (Text != nullptr) {
      EXPECT_STR16_EQ(u"Principal", Text);
      // The text must be freed before the check below, which demands no live allocation at all
      // rather than no increase.
      FreePool(Text);
      Succeeded = true;
    }
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty()) << "allocation " << Failing << " failing";
  }
  // Without this, a call that returned null in all 31 passes would go unnoticed.
  EXPECT_TRUE(Succeeded);
}

TEST_F(HiiLibStringTest, SetStringSetsEveryLanguageButTheKeywordOnes) {
  // A null language list means every language but the keyword ones. The result is the ID that was
  // set, and 0 stands for failure.
  EXPECT_EQ(2, HiiSetString(Handle, 2, u"Start", nullptr));
  EXPECT_EQ(u"Start", Hii().StringOf(Handle, 2, "en-US"));
  EXPECT_EQ(u"Start", Hii().StringOf(Handle, 2, "fr-FR"));
  EXPECT_EQ(u"Start", Hii().StringOf(Handle, 2, "de"));
  EXPECT_EQ(u"main-key", Hii().StringOf(Handle, 2, "x-UEFI-ns"));

  EXPECT_EQ(2, HiiSetString(Handle, 2, u"D\u00E9but", "fr-FR"));
  EXPECT_EQ(u"D\u00E9but", Hii().StringOf(Handle, 2, "fr-FR"));
  EXPECT_EQ(u"Start", Hii().StringOf(Handle, 2, "en-US"));

  // ID 0 asks for a new string. The list holds 1 and 2, so the new ID is 3, valid in each ordinary
  // language.
  const EFI_STRING_ID Fresh = HiiSetString(Handle, 0, u"Fresh", nullptr);
  EXPECT_EQ(3, Fresh);
  EXPECT_EQ(u"Fresh", Hii().StringOf(Handle, 3, "en-US"));
  EXPECT_EQ(u"Fresh", Hii().StringOf(Handle, 3, "de"));

  // A language the list lacks fails the call after the ones before it.
  EXPECT_EQ(0, HiiSetString(Handle, 2, u"Partial", "en-US;es-ES"));
  // There is no rollback: en-US keeps the new text although the call returned 0. A result of 0
  // therefore does not mean that nothing changed.
  EXPECT_EQ(u"Partial", Hii().StringOf(Handle, 2, "en-US"));
  EXPECT_EQ(0, HiiSetString(Handle, 9, u"x", nullptr));
  EXPECT_EQ(0, HiiSetString(Handle, 2, nullptr, nullptr));
}

// --- Handles ------------------------------------------------------------------------------

TEST_F(HiiLibTest, GetHiiHandlesListsAllOrThoseOfOneGuid) {
  // An empty database gives null, not an array holding just the terminator.
  EXPECT_EQ(nullptr, HiiGetHiiHandles(nullptr));
  const Bytes Array = PackageArray({StringPackage("en-US", {{1, u"English"}})});
  TestDriver One(kStoreGuid, u"Data", Bytes(1));
  One.Install(Machine(), kPathGuid);
  EFI_HII_HANDLE A = HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr);
  EFI_HII_HANDLE B = HiiAddPackages(&kOtherListGuid, nullptr, Array.data(), nullptr);
  // This list shares its GUID with A and differs in the driver handle, so a search by GUID has to
  // return more than one handle.
  EFI_HII_HANDLE C = HiiAddPackages(&kListGuid, One.Handle, Array.data(), nullptr);

  // The returned array ends with a null handle and is pool memory. Take copies the handles out and
  // frees the array.
  auto Take = [](EFI_HII_HANDLE *Handles) {
    std::vector<EFI_HII_HANDLE> Out;
    for (EFI_HII_HANDLE *H = Handles; H != nullptr && *H != nullptr; H++) {
      Out.push_back(*H);
    }
    FreePool(Handles);
    return Out;
  };
  EXPECT_EQ((std::vector<EFI_HII_HANDLE>{A, B, C}), Take(HiiGetHiiHandles(nullptr)));
  EXPECT_EQ((std::vector<EFI_HII_HANDLE>{A, C}), Take(HiiGetHiiHandles(&kListGuid)));
  EXPECT_EQ(nullptr, HiiGetHiiHandles(&kStoreGuid));

  // A call with a failing allocation may return null or the complete list, but not a shortened
  // one. Take frees the array before the live allocations are checked.
  for (uint64_t Failing = 1; Failing < 8; Failing++) {
    Machine().Memory().ClearAllocationFailures();
    Machine().Memory().FailNthAllocation(Failing);
    EFI_HII_HANDLE *Handles = HiiGetHiiHandles(&kListGuid);
    if (Handles != nullptr) {
      EXPECT_EQ((std::vector<EFI_HII_HANDLE>{A, C}), Take(Handles));
    }
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty()) << "allocation " << Failing << " failing";
  }
}

TEST_F(HiiLibTest, AddPackagesLeaksNothingWhenThePoolRunsOut) {
  const Bytes Array = PackageArray({StringPackage("en-US", {{1, u"English"}})});
  Machine().Memory().FailNthAllocation(1);
  EXPECT_EQ(nullptr, HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr));
  EXPECT_TRUE(Hii().Handles().empty());
  // The armed failure was used up by the first call, so the same call now succeeds. The failed
  // attempt left no list behind under this GUID.
  EXPECT_NE(nullptr, HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr));
}

// --- Config headers ------------------------------------------------------------------------

TEST_F(HiiLibTest, ConfigHeadersAreBuiltAndMatched) {
  TestDriver Driver(kStoreGuid, u"Data", Bytes(1));
  Driver.Install(Machine(), kPathGuid);
  const std::u16string Built = TakePoolString(HiiConstructConfigHdr(&kStoreGuid, u"Data", Driver.Handle));
  EXPECT_EQ(host::HiiConfigHdr(kStoreGuid, u"Data", Driver.Path.Bytes()), Built);
  // Null arguments leave their values empty, but the three keywords remain.
  EXPECT_EQ(u"GUID=&NAME=&PATH=", TakePoolString(HiiConstructConfigHdr(nullptr, nullptr, nullptr)));
  UINT32 Marker = 0;
  // This handle exists but carries no device path, which leaves PATH empty.
  EFI_HANDLE NoPath = Machine().InstallProtocol(kFormSetGuid, &Marker);
  // GUID digits follow the bytes in memory, so the first three fields appear low byte first:
  // 0x11223344 becomes 44332211. Each name character is four hex digits, and 'A' is 0041.
  EXPECT_EQ(u"GUID=443322116655887799aabbccddeeff01&NAME=0041&PATH=",
            TakePoolString(HiiConstructConfigHdr(&kStoreGuid, u"A", NoPath)));

  std::u16string Upper = Built;
  for (char16_t &C : Upper) {
    // Only 'a' to 'f' are changed. The keywords are upper case already, so just the hex digits
    // differ from Built.
    C = C >= u'a' && C <= u'f' ? char16_t(C - u'a' + u'A') : C;
  }
  const EFI_GUID Other = kPathGuid;
  // Names must match as whole fields. "Dat" encodes to 004400610074, which begins the header's
  // 0044006100740061 but is not followed by '&' there. A null GUID or name skips that comparison,
  // yet the header must still start with GUID=, as the NAME-first row shows with both comparisons
  // off.
  struct Case {
    const char *Name;
    std::u16string Header;
    const EFI_GUID *Guid;
    const CHAR16 *Name16;
    BOOLEAN Match;
  } Cases[] = {
      {"same GUID and name", Built, &kStoreGuid, u"Data", TRUE},
      {"with blocks after it", Built + u"&OFFSET=0&WIDTH=1", &kStoreGuid, u"Data", TRUE},
      {"upper-case digits", Upper, &kStoreGuid, u"Data", TRUE},
      {"other GUID", Built, &Other, u"Data", FALSE},
      {"other name", Built, &kStoreGuid, u"Date", FALSE},
      {"name a prefix of the header's", Built, &kStoreGuid, u"Dat", FALSE},
      {"header's name a prefix of the name", Built, &kStoreGuid, u"DataX", FALSE},
      {"GUID not compared", Built, nullptr, u"Data", TRUE},
      {"name not compared", Built, &kStoreGuid, nullptr, TRUE},
      {"truncated GUID", u"GUID=443322", &kStoreGuid, nullptr, FALSE},
      {"no GUID= first", u"NAME=0044&GUID=00", nullptr, nullptr, FALSE},
      {"no NAME", u"GUID=443322116655887799aabbccddeeff01&PATH=00", &kStoreGuid, u"Data", FALSE},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(C.Match, HiiIsConfigHdrMatch(C.Header.c_str(), C.Guid, C.Name16)) << C.Name;
  }
  EXPECT_FALSE(HiiIsConfigHdrMatch(nullptr, &kStoreGuid, u"Data"));
}

// --- Locating the protocols -------------------------------------------------------------------

class HiiLibWithoutHiiTest : public MachineTest {};

TEST_F(HiiLibWithoutHiiTest, ProtocolsAreFoundWhenTheyAppearAndAgainAfterAReboot) {
  const Bytes Array = PackageArray({StringPackage("en-US", {{1, u"English"}})});
  EXPECT_STATUS(EFI_NOT_FOUND, HiiLocateProtocols());
  // Without the protocols the library functions return null instead of calling through a missing
  // interface.
  EXPECT_EQ(nullptr, HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr));
  EXPECT_EQ(nullptr, HiiGetHiiHandles(nullptr));

  host::HiiServices Hii = host::InstallHii(Machine());
  // The earlier failed lookup must not be remembered: the library finds the protocols here without
  // another explicit HiiLocateProtocols.
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr);
  ASSERT_NE(nullptr, Handle);
  EXPECT_EQ(Hii.Database(), gHiiDatabase);

  Reboot();
  host::InstallHii(Machine());
  EXPECT_TRUE(Hii.Handles().empty()) << "the database is gone with the boot";
  host::InstallHii(Machine()); // again in the same boot: still one of each
  // The second install in this boot must add no further handle, or a search by protocol could find
  // two databases.
  EXPECT_EQ(1u, Machine().Protocols().HandlesWith(gEfiHiiDatabaseProtocolGuid).size());
  EXPECT_EQ(1u, Machine().Protocols().HandlesWith(gEfiFormBrowser2ProtocolGuid).size());
  // The library located its protocols before the reboot. This call works only if it looks them up
  // again instead of using the old interfaces.
  Handle = HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr);
  ASSERT_NE(nullptr, Handle);
  // With no language argument and no PlatformLang set, the list's first language is used.
  EXPECT_EQ(u"English", TakePoolString(HiiGetString(Handle, 1, nullptr)));
}

} // namespace
} // namespace hiitest
