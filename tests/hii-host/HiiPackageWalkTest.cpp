// The bounded walks over packages and IFR opcodes: every package and opcode
// in order with its scope depth, and a walk that ends, marked malformed, at
// a length of 0, one shorter than a header or one past its container.
#include "HiiTestSupport.h"

#include <Library/HiiPackageWalk.h>

namespace hiitest {
namespace {

std::vector<std::pair<UINT8, UINTN>> Opcodes(const Bytes &Package, bool *Malformed = nullptr) {
  IfrOpcodeWalk Walk(reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package.data()), Package.size());
  std::vector<std::pair<UINT8, UINTN>> Seen;
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN Length = 0;
  while (Walk.Next(&Op, &Length)) {
    Seen.push_back({Op->OpCode, Walk.Depth()});
    EXPECT_EQ(IfrOpLength(*Op), Length);
  }
  if (Malformed != nullptr) {
    *Malformed = Walk.Malformed();
  }
  return Seen;
}

TEST(HiiPackageWalkTest, OpcodesComeInOrderWithTheirDepth) {
  const Bytes Forms = Ifr()
                          .FormSet(kFormSetGuid, 2, 2, kFormSetGuid)
                          .VarStore(1, kStoreGuid, "Data", 4)
                          .Form(1, 2)
                          .Numeric(0x10, 1, 0, 0, 1, 0, 9, 3)
                          .End()
                          .End()
                          .Package();
  bool Malformed = true;
  const std::vector<std::pair<UINT8, UINTN>> Expected = {
      {EFI_IFR_FORM_SET_OP, 0}, {EFI_IFR_VARSTORE_OP, 1}, {EFI_IFR_FORM_OP, 1}, {EFI_IFR_NUMERIC_OP, 2},
      {EFI_IFR_DEFAULT_OP, 3},  {EFI_IFR_END_OP, 2},      {EFI_IFR_END_OP, 1},  {EFI_IFR_END_OP, 0}};
  EXPECT_EQ(Expected, Opcodes(Forms, &Malformed));
  EXPECT_FALSE(Malformed);
}

TEST(HiiPackageWalkTest, AMalformedOpcodeEndsTheWalk) {
  const Bytes Good = Ifr().Form(1, 2).Subtitle(3).End().Package();
  struct Case {
    const char *What;
    Bytes Tail;
  } Cases[] = {
      {"length 0", {EFI_IFR_SUBTITLE_OP, 0x00, 1, 2, 3}},
      {"length 1, shorter than a header", {EFI_IFR_SUBTITLE_OP, 0x81}},
      {"longer than the package", {EFI_IFR_SUBTITLE_OP, 0x20, 1, 2}},
      {"a lone byte", {EFI_IFR_END_OP}},
  };
  const size_t GoodCount = Opcodes(Good).size();
  for (const Case &C : Cases) {
    Bytes Package = Good;
    Package.insert(Package.end(), C.Tail.begin(), C.Tail.end());
    Package[0] = UINT8(Package.size()); // the package claims the tail
    bool Malformed = false;
    const size_t Count = Opcodes(Package, &Malformed).size();
    EXPECT_EQ(GoodCount, Count) << C.What;
    EXPECT_EQ(C.Tail.size() >= sizeof(EFI_IFR_OP_HEADER), Malformed) << C.What;
  }
}

TEST(HiiPackageWalkTest, PackagesOfListsAndArraysAreBounded) {
  const Bytes Forms = Ifr().Form(1, 2).End().Package();
  const Bytes Strings = StringPackage("en-US", {{1, u"A"}});
  const Bytes List = PackageList(kListGuid, {Forms, Strings});
  auto Types = [](HiiPackageWalk Walk, bool *Malformed) {
    std::vector<UINT8> Seen;
    const EFI_HII_PACKAGE_HEADER *Package = nullptr;
    UINTN Length = 0;
    while (Walk.Next(&Package, &Length)) {
      Seen.push_back(Package->Type);
    }
    *Malformed = Walk.Malformed();
    return Seen;
  };
  bool Malformed = true;
  const std::vector<UINT8> Both = {EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_STRINGS};
  EXPECT_EQ(Both, Types(HiiPackageWalk::OfList(AsList(List), List.size()), &Malformed));
  EXPECT_FALSE(Malformed);
  const Bytes Array = PackageArray({Forms, Strings});
  EXPECT_EQ(Both, Types(HiiPackageWalk::OfArray(Array.data(), Array.size()), &Malformed));
  EXPECT_FALSE(Malformed);

  // A list longer than the buffer it was read into, and an array whose
  // second package runs past its end, are not walked past.
  EXPECT_TRUE(Types(HiiPackageWalk::OfList(AsList(List), List.size() - 1), &Malformed).empty());
  EXPECT_TRUE(Malformed);
  Bytes Overlong = Array;
  Overlong[4 + Forms.size()] = 0xFF;
  EXPECT_EQ(std::vector<UINT8>{EFI_HII_PACKAGE_FORMS},
            Types(HiiPackageWalk::OfArray(Overlong.data(), Overlong.size()), &Malformed));
  EXPECT_TRUE(Malformed);
  Bytes ZeroLength = Array;
  ZeroLength[4] = ZeroLength[5] = ZeroLength[6] = 0;
  EXPECT_TRUE(Types(HiiPackageWalk::OfArray(ZeroLength.data(), ZeroLength.size()), &Malformed).empty());
  EXPECT_TRUE(Malformed);
}

TEST(HiiPackageWalkTest, AListWalkGoesThroughEveryFormPackage) {
  const Bytes First = Ifr().Form(1, 2).End().Package();
  const Bytes Second = Ifr().Form(2, 3).Subtitle(4).End().Package();
  const Bytes List = PackageList(kListGuid, {StringPackage("en-US", {{1, u"A"}}), First, Second});
  IfrListWalk Walk(AsList(List), List.size());
  std::vector<std::pair<UINT8, size_t>> Seen; // opcode, its package's offset in the list
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN Length = 0;
  while (Walk.Next(&Op, &Length)) {
    Seen.push_back({Op->OpCode, reinterpret_cast<const UINT8 *>(Walk.Package()) - List.data()});
    EXPECT_EQ(EFI_HII_PACKAGE_FORMS, Walk.Package()->Type);
  }
  EXPECT_FALSE(Walk.Malformed());
  const size_t AtFirst = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + StringPackage("en-US", {{1, u"A"}}).size();
  const size_t AtSecond = AtFirst + First.size();
  ASSERT_GE(Seen.size(), 4u);
  EXPECT_EQ(std::make_pair(EFI_IFR_FORM_OP, AtFirst), Seen.front());
  EXPECT_EQ(std::make_pair(EFI_IFR_FORM_OP, AtSecond), Seen[2]);
  EXPECT_EQ(AtSecond, Seen.back().second);

  // A malformed opcode in the first form package ends the whole walk.
  Bytes Broken = First;
  Broken[4 + 1] = 0x00;
  const Bytes BrokenList = PackageList(kListGuid, {Broken, Second});
  IfrListWalk Short(AsList(BrokenList), BrokenList.size());
  EXPECT_FALSE(Short.Next(&Op, &Length));
  EXPECT_TRUE(Short.Malformed());
}

} // namespace
} // namespace hiitest
