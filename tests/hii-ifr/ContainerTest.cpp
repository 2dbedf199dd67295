// Package arrays, package lists and single packages: what each gives back,
// how ParseAny tells them apart, and their length errors.
#include "IfrBytes.h"

using namespace ifrtest;

namespace {

// Checks how the parser takes HII containers apart: package arrays, package lists, single packages
// and lists laid end to end. Small builders make the same package bytes on each call, so the tests
// work out expected offsets from the sizes of the pieces instead of fixing them as numbers. The
// good inputs go through the specific parsers and, for most kinds, through ParseAny, which must
// recognise the kind by itself. The last test damages such inputs and compares the error offset
// and the full message.
constexpr EFI_GUID ListGuid = {0x5A5A5A5A, 0x0011, 0x2233, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// String ids count from 1 in block order, so "English" is string 1 and "Main" is string 2.
Bytes English() { return StringPackage("en-US", Bytes().Add(Ucs2Block(u"English")).Add(Ucs2Block(u"Main")).Add(EndBlock())); }
Bytes French() { return StringPackage("fr-FR", Bytes().Add(Ucs2Block(u"Fran\u00e7ais")).Add(EndBlock())); }
Bytes Forms() { return FormPackage(StandardFormSet(Op(EFI_IFR_TEXT_OP, Bytes().U16(2).U16(0).U16(0)))); }
// The smallest body that fits: a 4-byte header and two zero 16-bit counts, which makes the length
// 8.
Bytes SimpleFonts() { return Bytes().U24(8).U8(EFI_HII_PACKAGE_SIMPLE_FONTS).U16(0).U16(0); }

TEST(Containers, PackageArrayListsEveryPackage) {
  Bytes Array = PackageArray({English(), Forms(), French()});
  // Both parsers have to give the same result, so ParseAny is held to the same checks as the
  // parser made for arrays.
  for (auto Parse : {hii::ParsePackageArray, hii::ParseAny}) {
    hii::Result<hii::PackageSet> Set = Parse(Array.Span());
    ASSERT_TRUE(Set.Ok()) << Set.Error().ToString();
    EXPECT_EQ(hii::Container::PackageArray, Set->Kind);
    EXPECT_EQ(Array.size(), Set->TotalLength);
    EXPECT_FALSE(Set->HasEndPackage);
    ASSERT_EQ(3u, Set->Packages.size());
    // An array starts with a 4-byte length, so the first package lies at 4 and the second one
    // right behind it.
    size_t FormsAt = 4 + English().size();
    EXPECT_EQ(4u, Set->Packages[0].Offset);
    EXPECT_EQ(EFI_HII_PACKAGE_STRINGS, Set->Packages[0].Type);
    EXPECT_EQ(FormsAt, Set->Packages[1].Offset);
    EXPECT_EQ(EFI_HII_PACKAGE_FORMS, Set->Packages[1].Type);
    EXPECT_EQ(Forms().size(), Set->Packages[1].Length);
    // Index counts within a package type: the French package is third in the array but second
    // among the string packages, hence 1.
    EXPECT_EQ(1u, Set->Packages[2].Index);

    ASSERT_EQ(2u, Set->StringPackages.size());
    EXPECT_EQ(4u, Set->StringPackages[0].Offset);
    EXPECT_EQ(&Set->StringPackages[1], Set->FindLanguage("fr-FR"));
    // The language must match in full; "fr" does not find "fr-FR".
    EXPECT_EQ(nullptr, Set->FindLanguage("fr"));
    EXPECT_EQ(u"Fran\u00e7ais", *Set->FindLanguage("fr-FR")->Find(1));
    // Offsets inside packages count from the start of the array.
    ASSERT_EQ(1u, Set->FormPackages.size());
    EXPECT_EQ(FormsAt, Set->FormPackages[0].Offset);
    EXPECT_EQ(FormsAt + 4, Set->FormPackages[0].Ops[0].Offset);
    std::vector<const hii::FormSet *> FormSets = Set->FormSets();
    ASSERT_EQ(1u, FormSets.size());
    EXPECT_EQ(FormsAt + 4, FormSets[0]->Offset);
    // 92 is the 4-byte package header plus 88 bytes of opcodes before the first statement.
    // Changing what StandardFormSet puts there moves this number.
    EXPECT_EQ(FormsAt + 92, FormSets[0]->Statements[0].Offset);
  }
}

TEST(Containers, PackageListWithEndAndOtherPackageTypes) {
  Bytes List = PackageList(ListGuid, {Forms(), SimpleFonts(), English(), EndPackage()});
  for (auto Parse : {hii::ParsePackageList, hii::ParseAny}) {
    hii::Result<hii::PackageSet> Set = Parse(List.Span());
    ASSERT_TRUE(Set.Ok()) << Set.Error().ToString();
    EXPECT_EQ(hii::Container::PackageList, Set->Kind);
    EXPECT_EQ(ListGuid, Set->PackageListGuid);
    EXPECT_EQ(List.size(), Set->TotalLength);
    EXPECT_TRUE(Set->HasEndPackage);
    // The end package is listed like the others, so three packages with content make four entries.
    ASSERT_EQ(4u, Set->Packages.size());
    // The list header takes 20 bytes: a 16-byte GUID and a 4-byte length.
    EXPECT_EQ(20u, Set->Packages[0].Offset);
    EXPECT_EQ(EFI_HII_PACKAGE_SIMPLE_FONTS, Set->Packages[1].Type);
    EXPECT_EQ(8u, Set->Packages[1].Length);
    EXPECT_EQ(EFI_HII_PACKAGE_END, Set->Packages[3].Type);
    // The end package is just its 4-byte header, so it starts four bytes before the end of the
    // list.
    EXPECT_EQ(List.size() - 4, Set->Packages[3].Offset);
    EXPECT_EQ(1u, Set->StringPackages.size());
    EXPECT_EQ(1u, Set->FormPackages.size());
  }
}

TEST(Containers, SinglePackagesAndListsBackToBack) {
  Bytes Single = Forms();
  hii::Result<hii::PackageSet> One = hii::ParseAny(Single.Span());
  ASSERT_TRUE(One.Ok()) << One.Error().ToString();
  EXPECT_EQ(hii::Container::Package, One->Kind);
  ASSERT_EQ(1u, One->FormPackages.size());
  // A bare package has no container header before it, so its offset is 0.
  EXPECT_EQ(0u, One->FormPackages[0].Offset);

  Bytes Strings = English();
  hii::Result<hii::PackageSet> Text = hii::ParseAny(Strings.Span());
  ASSERT_TRUE(Text.Ok()) << Text.Error().ToString();
  EXPECT_EQ(hii::Container::Package, Text->Kind);
  EXPECT_EQ(u"Main", *Text->StringPackages[0].Find(2));

  Bytes First = PackageList(ListGuid, {English(), EndPackage()});
  Bytes Both = First;
  Both.Add(PackageList(TestFormSetGuid, {Forms(), EndPackage()}));
  hii::Result<std::vector<hii::PackageSet>> Lists = hii::ParsePackageLists(Both.Span());
  ASSERT_TRUE(Lists.Ok()) << Lists.Error().ToString();
  ASSERT_EQ(2u, Lists->size());
  EXPECT_EQ(ListGuid, (*Lists)[0].PackageListGuid);
  EXPECT_EQ(TestFormSetGuid, (*Lists)[1].PackageListGuid);
  // Offsets count from the start of the whole buffer, not of the list they are in: the second list
  // begins at First.size(), and its first package follows 20 bytes later.
  EXPECT_EQ(First.size() + 20, (*Lists)[1].FormPackages[0].Offset);
  // One list with more behind it is not one list.
  hii::Result<hii::PackageSet> NotOne = hii::ParsePackageList(Both.Span());
  ASSERT_FALSE(NotOne.Ok());
  // The error points at the first byte behind the first list, where the surplus begins.
  EXPECT_EQ(First.size(), NotOne.Error().Offset);
}

TEST(Containers, LengthAndOrderErrors) {
  // Data comes in by value, so the shared Array and List stay intact for the other cases. Bytes
  // that are not named keep their value: where a case patches just the low length byte, the new
  // length must not carry into the next one. A size of 255 plus 1 would be stored as 0.
  auto Patched = [](Bytes Data, size_t At, std::initializer_list<UINT8> Values) {
    for (UINT8 Value : Values) {
      Data[At++] = Value;
    }
    return Data;
  };
  Bytes Array = PackageArray({English(), Forms()});
  // Also holds for the arrays below that put something else in second place, as long as English()
  // comes first.
  size_t FormsAt = 4 + English().size();
  Bytes List = PackageList(ListGuid, {English(), EndPackage()});
  // Offset counts from the start of Data and follows from the layout: the first package of an
  // array is at 4, that of a list at 20, and one behind a 4-byte END package at 24. Errors in the
  // length of a list point at the length field, at 16.
  struct Case {
    const char *Name;
    hii::Result<hii::PackageSet> (*Parse)(std::span<const UINT8>);
    Bytes Data;
    size_t Offset;
    std::string Message;
  } Cases[] = {
      {"array length above the size", hii::ParsePackageArray, Patched(Array, 0, {UINT8(Array.size() + 1)}), 0,
       "package array: length " + std::to_string(Array.size() + 1) + " differs from the " + std::to_string(Array.size()) +
           " bytes given"},
      {"array length below the size", hii::ParsePackageArray, Patched(Array, 0, {UINT8(Array.size() - 1)}), 0,
       "package array: length " + std::to_string(Array.size() - 1) + " differs from the " + std::to_string(Array.size()) +
           " bytes given"},
      {"package length past the array", hii::ParsePackageArray, Patched(Array, FormsAt, {UINT8(Forms().size() + 1)}), FormsAt,
       "FORMS package: length " + std::to_string(Forms().size() + 1) + " runs past the end (" + std::to_string(Forms().size()) +
           " bytes left)"},
      {"package length below its header", hii::ParsePackageArray, Patched(Array, 4, {3, 0, 0}), 4,
       "package length 3 is below its 4-byte header"},
      {"package header cut", hii::ParsePackageArray, PackageArray({English(), Bytes{0x04, 0x00}}), FormsAt,
       "package header: needs 4 bytes, 2 left"},
      {"package type ALL", hii::ParsePackageArray, PackageArray({Bytes().U24(4).U8(0)}), 4, "package type 0x00 (ALL) is not a package"},
      {"package after END", hii::ParsePackageList, PackageList(ListGuid, {EndPackage(), English()}), 24, "package after the END package"},
      {"END with a body", hii::ParsePackageList, PackageList(ListGuid, {Bytes().U24(8).U8(EFI_HII_PACKAGE_END).U32(0)}), 20,
       "END package: length 8, not 4"},
      {"list length below its header", hii::ParsePackageList, Patched(List, 16, {19, 0, 0, 0}), 16,
       "package list: PackageLength 19 is below its 20-byte header"},
      {"list length past the end", hii::ParsePackageList, Patched(List, 16, {UINT8(List.size() + 2)}), 16,
       "package list: PackageLength " + std::to_string(List.size() + 2) + " runs past the end (" + std::to_string(List.size()) +
           " bytes left)"},
      {"error inside a form package", hii::ParsePackageArray,
       PackageArray({English(), FormPackage(Op(EFI_IFR_FORM_SET_OP, Bytes().Guid(TestFormSetGuid).U16(2).U16(3).U8(0), true))}),
       FormsAt + 4, "FORM_SET opcode: scope is not closed before the end (" + [&] {
         char Buffer[16];
         // The message gives the end of the data as eight hex digits. The opcode starts at FormsAt
         // + 4 and takes 23 bytes: 2 of header, 16 of GUID, two 16-bit ids and one flags byte.
         std::snprintf(Buffer, sizeof(Buffer), "0x%08zX", FormsAt + 4 + 23);
         return std::string(Buffer);
       }() + ")"},
      {"nothing matches", hii::ParseAny, Bytes{1, 2, 3, 4, 5}, 0,
       "not a package array, package list or package: no length field matches the size 5"},
      {"too short for anything", hii::ParseAny, Bytes{1, 2}, 0,
       "not a package array, package list or package: no length field matches the size 2"},
  };
  for (const Case &Each : Cases) {
    // Adds the name of the case to a failure, since the checks below are shared by the whole
    // table.
    SCOPED_TRACE(Each.Name);
    hii::Result<hii::PackageSet> Set = Each.Parse(Each.Data.Span());
    // Has to stop the test here, because the lines below read the error, which a successful result
    // does not have.
    ASSERT_FALSE(Set.Ok());
    EXPECT_EQ(Each.Offset, Set.Error().Offset) << Set.Error().ToString();
    EXPECT_EQ(Each.Message, Set.Error().Message);
  }

  Bytes WrongType = English();
  // The second argument is where the package lies in a larger buffer. Its length is intact and
  // just the type is wrong, so the error is reported at that base, 40, and not at 0.
  hii::Result<hii::FormPackage> NotForms = hii::ParseFormPackage(WrongType.Span(), 40);
  ASSERT_FALSE(NotForms.Ok());
  EXPECT_EQ(40u, NotForms.Error().Offset);
  EXPECT_EQ("form package: type is 0x04, not FORMS", NotForms.Error().Message);
}

} // namespace
