// The string package list the differential runner registers, read back with
// a walker of its own: the layout of the build tools' form (one package per
// language, HdrSize 46 + tag + 1, SKIP2 runs for missing IDs, an end block),
// and the form the database exports (no-NO padded to the list's highest ID).
#include "HiiCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Le(const uint8_t *At, size_t Bytes) {
  uint32_t Value = 0;
  for (size_t I = 0; I < Bytes; ++I) {
    Value |= uint32_t(At[I]) << (8 * I);
  }
  return Value;
}

struct Package {
  std::string Tag;
  uint32_t HdrSize = 0;
  uint32_t StringInfoOffset = 0;
  uint16_t LanguageName = 0;
  bool WindowZero = false;
  // One entry per block: "S<text length>" for a UCS-2 string, "K<count>" for
  // SKIP2, "E" for the end block.
  std::vector<std::string> Blocks;
};

struct List {
  uint32_t Length = 0;
  std::vector<Package> Packages;
  bool EndPackage = false;
};

// Walks the list; any inconsistency fails the test with what was wrong.
List Walk(const uint8_t *Data, size_t Size) {
  List Out;
  EXPECT_GE(Size, 24u);
  EXPECT_EQ(0, std::memcmp(Data, &gHiiDiffPackageListGuid, sizeof(EFI_GUID)));
  Out.Length = Le(Data + 16, 4);
  EXPECT_EQ(Out.Length, Size);
  size_t At = 20;
  while (At + 4 <= Size) {
    const uint32_t Length = Le(Data + At, 3);
    const uint8_t Type = Data[At + 3];
    if (Type == EFI_HII_PACKAGE_END) {
      EXPECT_EQ(4u, Length);
      EXPECT_EQ(At + 4, Size) << "end package not last";
      Out.EndPackage = true;
      break;
    }
    EXPECT_EQ(EFI_HII_PACKAGE_STRINGS, Type) << "at " << At;
    if (Length < 47 || At + Length > Size) {
      ADD_FAILURE() << "package length " << Length << " at " << At;
      break;
    }
    const uint8_t *P = Data + At;
    Package Pkg;
    Pkg.HdrSize = Le(P + 4, 4);
    Pkg.StringInfoOffset = Le(P + 8, 4);
    Pkg.WindowZero = std::all_of(P + 12, P + 44, [](uint8_t B) { return B == 0; });
    Pkg.LanguageName = uint16_t(Le(P + 44, 2));
    for (size_t I = 46; I < Length && P[I] != 0; ++I) {
      Pkg.Tag += char(P[I]);
    }
    size_t B = Pkg.StringInfoOffset;
    while (B < Length) {
      const uint8_t Kind = P[B];
      if (Kind == EFI_HII_SIBT_END) {
        Pkg.Blocks.push_back("E");
        EXPECT_EQ(B + 1, Length) << Pkg.Tag << ": bytes after the end block";
        break;
      }
      if (Kind == EFI_HII_SIBT_SKIP2) {
        Pkg.Blocks.push_back("K" + std::to_string(Le(P + B + 1, 2)));
        B += 3;
      } else if (Kind == EFI_HII_SIBT_STRING_UCS2) {
        size_t Chars = 0;
        size_t C = B + 1;
        while (C + 1 < Length && Le(P + C, 2) != 0) {
          C += 2;
          ++Chars;
        }
        Pkg.Blocks.push_back("S" + std::to_string(Chars));
        B = C + 2;
      } else {
        ADD_FAILURE() << Pkg.Tag << ": unexpected block type " << int(Kind);
        break;
      }
    }
    Out.Packages.push_back(Pkg);
    At += Length;
  }
  return Out;
}

TEST(StringPackageListTest, RegisteredListHasOnePackagePerLanguageInTheToolsForm) {
  const List L = Walk(gHiiDiffStringPackageList, gHiiDiffStringPackageListSize);
  ASSERT_EQ(5u, L.Packages.size());
  EXPECT_TRUE(L.EndPackage);
  const char *Tags[] = {"en-US", "ja-JA", "da-DA", "sv-SV", "no-NO"};
  for (size_t I = 0; I < 5; ++I) {
    const Package &P = L.Packages[I];
    EXPECT_EQ(Tags[I], P.Tag);
    EXPECT_EQ(52u, P.HdrSize) << P.Tag;
    EXPECT_EQ(52u, P.StringInfoOffset) << P.Tag;
    EXPECT_EQ(1u, P.LanguageName) << P.Tag;
    EXPECT_TRUE(P.WindowZero) << P.Tag;
  }
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"S7", "S4", "S8", "K6", "S11", "S28", "E"}), L.Packages[0].Blocks);  // en-US
  EXPECT_EQ((V{"S3", "S3", "S2", "K6", "S6", "S3", "E"}), L.Packages[1].Blocks);    // ja-JA
  EXPECT_EQ((V{"S7", "S5", "K7", "S17", "S5", "E"}), L.Packages[3].Blocks);         // sv-SV: no ID 3
  EXPECT_EQ((V{"S5", "S9", "S8", "K6", "S16", "E"}), L.Packages[4].Blocks);         // no-NO: ends at 10
}

TEST(StringPackageListTest, ExportedFormPadsOnlyTheShorterLanguage) {
  const List Registered = Walk(gHiiDiffStringPackageList, gHiiDiffStringPackageListSize);
  const List Exported = Walk(gHiiDiffStringPackageListExported, gHiiDiffStringPackageListExportedSize);
  ASSERT_EQ(Registered.Packages.size(), Exported.Packages.size());
  for (size_t I = 0; I + 1 < Exported.Packages.size(); ++I) {
    EXPECT_EQ(Registered.Packages[I].Blocks, Exported.Packages[I].Blocks) << Exported.Packages[I].Tag;
  }
  EXPECT_EQ((std::vector<std::string>{"S5", "S9", "S8", "K6", "S16", "K1", "E"}), Exported.Packages[4].Blocks);
}

} // namespace
