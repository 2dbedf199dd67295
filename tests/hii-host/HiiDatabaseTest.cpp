// The HII database of the machine: what NewPackageList accepts and refuses,
// the export layout, listing, removal, updates and notifications.
#include "HiiTestSupport.h"

#include <cstring>
#include <memory>

namespace hiitest {
namespace {

class HiiDatabaseTest : public HiiTest {
protected:
  // NewPackageList on a heap copy of exactly the list's bytes, so that a read
  // past its PackageLength is an overflow the sanitizer sees.
  EFI_STATUS AddExact(const Bytes &List, EFI_HANDLE Driver, EFI_HII_HANDLE *Handle) {
    auto Copy = std::make_unique<uint8_t[]>(List.size());
    std::memcpy(Copy.get(), List.data(), List.size());
    return Db()->NewPackageList(Db(), reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Copy.get()), Driver,
                                Handle);
  }

  Bytes English() { return StringPackage("en-US", {{1, u"English"}, {2, u"Main"}}); }
  Bytes Forms() {
    return Ifr()
        .FormSet(kFormSetGuid, 2, 2, kPlatformSetupClass)
        .Form(1, 2)
        .Subtitle(2)
        .End()
        .End()
        .Package();
  }

  // The packages of an export as (type, length) pairs, end package included.
  static std::vector<std::pair<UINT8, uint32_t>> Layout(const Bytes &Export) {
    std::vector<std::pair<UINT8, uint32_t>> Out;
    for (size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); Pos + 4 <= Export.size();) {
      const uint32_t Length = Export[Pos] | (Export[Pos + 1] << 8) | (Export[Pos + 2] << 16);
      Out.emplace_back(Export[Pos + 3], Length);
      if (Length < 4) {
        break;
      }
      Pos += Length;
    }
    return Out;
  }
};

// --- What NewPackageList refuses ----------------------------------------------------

Bytes WithLength(Bytes List, uint32_t Length) {
  std::memcpy(List.data() + 16, &Length, sizeof Length);
  return List;
}

TEST_F(HiiDatabaseTest, MalformedListsAreRefusedWithoutReadingPastThem) {
  const Bytes Good = StringPackage("en-US", {{1, u"English"}});
  Bytes Unterminated = RawStringPackage("en-US", {EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B', 0});
  Bytes NoEndBlock = RawStringPackage("en-US", {EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0, 0});
  Bytes UnknownBlock = RawStringPackage("en-US", {0x7E, EFI_HII_SIBT_END});
  Bytes TooManyIds = RawStringPackage(
      "en-US", {EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0, 0, EFI_HII_SIBT_END});
  Bytes ShortExt = RawStringPackage("en-US", {EFI_HII_SIBT_EXT2, 0x40, 0xFF, 0x00, EFI_HII_SIBT_END});
  Bytes HdrSizeBeyond = Good;
  HdrSizeBeyond[4] = 0xF0;
  Bytes TagUnterminated = RawStringPackage("en-US", {EFI_HII_SIBT_END});
  TagUnterminated[4] = 51; // HdrSize ends inside the tag
  TagUnterminated[8] = 51;
  Bytes FormOpPastEnd = {0, 0, 0, EFI_HII_PACKAGE_FORMS, EFI_IFR_FORM_SET_OP, 0x7F};
  FormOpPastEnd[0] = uint8_t(FormOpPastEnd.size());
  Bytes FormOpZero = {0, 0, 0, EFI_HII_PACKAGE_FORMS, EFI_IFR_END_OP, 0x00};
  FormOpZero[0] = uint8_t(FormOpZero.size());
  Bytes ZeroLengthPackage = {0, 0, 0, EFI_HII_PACKAGE_TYPE_GUID};

  const Bytes Listed = PackageList(kListGuid, {Good});
  struct Case {
    const char *Name;
    Bytes List;
  } Cases[] = {
      {"PackageLength below header and end package", WithLength(Listed, 20)},
      {"package running past PackageLength", WithLength(Listed, uint32_t(Listed.size() - 8))},
      {"no end package inside PackageLength", PackageList(kListGuid, {Good}, false)},
      {"package of length 0", PackageList(kListGuid, {ZeroLengthPackage})},
      {"UCS-2 text without terminator", PackageList(kListGuid, {Unterminated})},
      {"string blocks without SIBT_END", PackageList(kListGuid, {NoEndBlock})},
      {"unknown string block type", PackageList(kListGuid, {UnknownBlock})},
      {"string ID beyond 0xFFFF", PackageList(kListGuid, {TooManyIds})},
      {"extended block longer than its package", PackageList(kListGuid, {ShortExt})},
      {"HdrSize beyond the package", PackageList(kListGuid, {HdrSizeBeyond})},
      {"language tag not terminated within HdrSize", PackageList(kListGuid, {TagUnterminated})},
      {"IFR opcode past the package", PackageList(kListGuid, {FormOpPastEnd})},
      {"IFR opcode of length 0", PackageList(kListGuid, {FormOpZero})},
  };
  for (const Case &C : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_STATUS(EFI_INVALID_PARAMETER, AddExact(C.List, nullptr, &Handle)) << C.Name;
    EXPECT_EQ(nullptr, Handle) << C.Name;
  }
  EXPECT_TRUE(Hii().Handles().empty());
  // The well-formed list itself goes in.
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, AddExact(Listed, nullptr, &Handle));
}

TEST_F(HiiDatabaseTest, NewPackageListArgumentsAndDuplicates) {
  TestDriver One(kStoreGuid, u"Data", Bytes(4));
  TestDriver Two(kStoreGuid, u"Data", Bytes(4));
  EFI_HANDLE DriverOne = One.Install(Machine(), kPathGuid);
  EFI_HANDLE DriverTwo = Two.Install(Machine(), kOtherPathGuid);
  const Bytes List = PackageList(kListGuid, {English()});
  const Bytes TwoEnglish = PackageList(kOtherListGuid, {English(), StringPackage("en-US", {{1, u"Again"}})});
  UINT64 NotAHandle = 0;
  EFI_HII_HANDLE Handle = nullptr;

  struct Case {
    const char *Name;
    const Bytes *List;
    EFI_HANDLE Driver;
    EFI_HII_HANDLE *Out;
    EFI_STATUS Expected;
  } Cases[] = {
      {"NULL handle pointer", &List, nullptr, nullptr, EFI_INVALID_PARAMETER},
      {"driver handle that is no handle", &List, &NotAHandle, &Handle, EFI_INVALID_PARAMETER},
      {"two string packages of one language", &TwoEnglish, nullptr, &Handle, EFI_UNSUPPORTED},
      {"first list without driver", &List, nullptr, &Handle, EFI_SUCCESS},
      {"same GUID again without driver", &List, nullptr, &Handle, EFI_INVALID_PARAMETER},
      {"same GUID for a driver", &List, DriverOne, &Handle, EFI_SUCCESS},
      {"same GUID for that driver again", &List, DriverOne, &Handle, EFI_INVALID_PARAMETER},
      {"same GUID for another driver", &List, DriverTwo, &Handle, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EXPECT_STATUS(C.Expected, Db()->NewPackageList(Db(), AsList(*C.List), C.Driver, C.Out)) << C.Name;
  }
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->NewPackageList(Db(), nullptr, nullptr, &Handle));
  const std::vector<EFI_HII_HANDLE> Handles = Hii().Handles();
  ASSERT_EQ(3u, Handles.size());
  EXPECT_NE(Handles[0], Handles[1]);
  EXPECT_NE(Handles[1], Handles[2]);
}

TEST_F(HiiDatabaseTest, ForeignThisIsRefused) {
  EFI_HII_DATABASE_PROTOCOL Copy = *Db();
  EFI_HII_HANDLE Handle = nullptr;
  const Bytes List = PackageList(kListGuid, {English()});
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Copy.NewPackageList(&Copy, AsList(List), nullptr, &Handle));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->NewPackageList(nullptr, AsList(List), nullptr, &Handle));
  EXPECT_TRUE(Hii().Handles().empty());
}

// --- Export ----------------------------------------------------------------------------

TEST_F(HiiDatabaseTest, ExportWritesHeaderPackagesInEdkOrderAndEndPackage) {
  TestDriver Driver(kStoreGuid, u"Data", Bytes(4));
  Driver.Install(Machine(), kPathGuid);
  const Bytes Strings = English();
  const Bytes FormPackage = Forms();
  const Bytes Guided = GuidPackage(kStoreGuid, {1, 2, 3});
  // Given strings first, forms, then a GUID package.
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {Strings, FormPackage, Guided}), Driver.Handle);

  const Bytes Export = Hii().Export(Handle);
  const std::vector<std::pair<UINT8, uint32_t>> Expected = {
      {EFI_HII_PACKAGE_TYPE_GUID, uint32_t(Guided.size())},
      {EFI_HII_PACKAGE_FORMS, uint32_t(FormPackage.size())},
      {EFI_HII_PACKAGE_STRINGS, uint32_t(Strings.size())},
      {EFI_HII_PACKAGE_DEVICE_PATH, uint32_t(4 + Driver.Path.Size())},
      {EFI_HII_PACKAGE_END, 4u},
  };
  EXPECT_EQ(Expected, Layout(Export));
  EXPECT_EQ(0, std::memcmp(Export.data(), &kListGuid, sizeof kListGuid));
  uint32_t Length = 0;
  std::memcpy(&Length, Export.data() + 16, sizeof Length);
  EXPECT_EQ(Export.size(), Length);
  // The packages are as given, and the device-path package holds the path.
  const size_t GuidAt = 20;
  const size_t FormsAt = GuidAt + Guided.size();
  const size_t StringsAt = FormsAt + FormPackage.size();
  const size_t PathAt = StringsAt + Strings.size();
  EXPECT_EQ(Guided, Bytes(Export.begin() + GuidAt, Export.begin() + FormsAt));
  EXPECT_EQ(FormPackage, Bytes(Export.begin() + FormsAt, Export.begin() + StringsAt));
  EXPECT_EQ(Strings, Bytes(Export.begin() + StringsAt, Export.begin() + PathAt));
  EXPECT_EQ(Driver.Path.Bytes(), Bytes(Export.begin() + PathAt + 4, Export.end() - 4));

  EFI_HANDLE Owner = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, Db()->GetPackageListHandle(Db(), Handle, &Owner));
  EXPECT_EQ(Driver.Handle, Owner);
}

TEST_F(HiiDatabaseTest, ExportSizesAndRefusals) {
  EFI_HII_HANDLE First = Add(PackageList(kListGuid, {English()}));
  EFI_HII_HANDLE Second = Add(PackageList(kOtherListGuid, {Forms()}));
  const Bytes One = Hii().Export(First);
  Bytes Both = One;
  const Bytes Other = Hii().Export(Second);
  Both.insert(Both.end(), Other.begin(), Other.end());

  UINTN Size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, Db()->ExportPackageLists(Db(), First, &Size, nullptr));
  EXPECT_EQ(One.size(), Size);
  Size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, Db()->ExportPackageLists(Db(), nullptr, &Size, nullptr));
  EXPECT_EQ(Both.size(), Size);

  // Success leaves *BufferSize as the caller set it (OVMF does so).
  Bytes Buffer(Both.size() + 16, 0xEE);
  Size = Buffer.size();
  ASSERT_STATUS(EFI_SUCCESS,
                Db()->ExportPackageLists(Db(), nullptr, &Size,
                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.data())));
  EXPECT_EQ(Buffer.size(), Size);
  EXPECT_EQ(Both, Bytes(Buffer.begin(), Buffer.begin() + ptrdiff_t(Both.size())));
  EXPECT_EQ(0xEE, Buffer.back());

  UINT64 Stale = 0;
  Size = Buffer.size();
  EXPECT_STATUS(EFI_NOT_FOUND,
                Db()->ExportPackageLists(Db(), &Stale, &Size,
                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.data())));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->ExportPackageLists(Db(), First, &Size, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->ExportPackageLists(Db(), First, nullptr, nullptr));
}

TEST_F(HiiDatabaseTest, LanguagesThatEndEarlyArePaddedToTheListsHighestId) {
  const Bytes English3 = StringPackage("en-US", {{1, u"English"}, {2, u"Main"}, {3, u"Exit"}});
  const Bytes French1 = StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}});
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {English3, French1}));
  const Bytes Export = Hii().Export(Handle);
  const size_t FrenchAt = 20 + English3.size();
  Bytes Padded = French1;
  Padded.insert(Padded.end() - 1, {EFI_HII_SIBT_SKIP2, 2, 0});
  Padded[0] = uint8_t(Padded.size());
  EXPECT_EQ(Padded, Bytes(Export.begin() + FrenchAt, Export.end() - 4));
  EXPECT_EQ(English3, Bytes(Export.begin() + 20, Export.begin() + FrenchAt));
}

// --- Listing ------------------------------------------------------------------------------

TEST_F(HiiDatabaseTest, ListPackageListsByTypeAndGuid) {
  TestDriver Driver(kStoreGuid, u"Data", Bytes(4));
  Driver.Install(Machine(), kPathGuid);
  EFI_HII_HANDLE Strings = Add(PackageList(kListGuid, {English(), GuidPackage(kStoreGuid)}));
  EFI_HII_HANDLE Forms = Add(PackageList(kOtherListGuid, {this->Forms()}), Driver.Handle);
  const EFI_GUID Unknown = kPathGuid;

  struct Case {
    const char *Name;
    UINT8 Type;
    const EFI_GUID *Guid;
    EFI_STATUS Expected;
    std::vector<EFI_HII_HANDLE> Handles;
  } Cases[] = {
      {"all", EFI_HII_PACKAGE_TYPE_ALL, nullptr, EFI_SUCCESS, {Strings, Forms}},
      {"strings", EFI_HII_PACKAGE_STRINGS, nullptr, EFI_SUCCESS, {Strings}},
      {"forms", EFI_HII_PACKAGE_FORMS, nullptr, EFI_SUCCESS, {Forms}},
      {"device path (added for the driver)", EFI_HII_PACKAGE_DEVICE_PATH, nullptr, EFI_SUCCESS, {Forms}},
      {"GUID packages of that GUID", EFI_HII_PACKAGE_TYPE_GUID, &kStoreGuid, EFI_SUCCESS, {Strings}},
      {"GUID packages of another GUID", EFI_HII_PACKAGE_TYPE_GUID, &Unknown, EFI_NOT_FOUND, {}},
      {"fonts (none)", EFI_HII_PACKAGE_FONTS, nullptr, EFI_NOT_FOUND, {}},
      {"GUID type without a GUID", EFI_HII_PACKAGE_TYPE_GUID, nullptr, EFI_INVALID_PARAMETER, {}},
      {"a GUID with another type", EFI_HII_PACKAGE_STRINGS, &kStoreGuid, EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &C : Cases) {
    EFI_HII_HANDLE Buffer[4] = {};
    UINTN Size = sizeof Buffer;
    EXPECT_STATUS(C.Expected, Db()->ListPackageLists(Db(), C.Type, C.Guid, &Size, Buffer)) << C.Name;
    if (C.Expected == EFI_SUCCESS) {
      EXPECT_EQ(C.Handles.size() * sizeof(EFI_HII_HANDLE), Size) << C.Name;
      EXPECT_EQ(C.Handles, std::vector<EFI_HII_HANDLE>(Buffer, Buffer + C.Handles.size())) << C.Name;
    }
  }
  UINTN Size = sizeof(EFI_HII_HANDLE);
  EFI_HII_HANDLE One[1] = {};
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL,
                Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, One));
  EXPECT_EQ(2 * sizeof(EFI_HII_HANDLE), Size);
  EXPECT_EQ(nullptr, One[0]);
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr));
}

// --- Removal and updates --------------------------------------------------------------------

TEST_F(HiiDatabaseTest, RemovedListIsGoneEverywhereAndItsHandleNeverComesBack) {
  EFI_HII_HANDLE Gone = Add(PackageList(kListGuid, {English()}));
  EFI_HII_HANDLE Kept = Add(PackageList(kOtherListGuid, {English()}));
  ASSERT_STATUS(EFI_SUCCESS, Db()->RemovePackageList(Db(), Gone));
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->RemovePackageList(Db(), Gone));

  CHAR16 Text[32];
  UINTN Size = sizeof Text;
  EXPECT_STATUS(EFI_NOT_FOUND, Str()->GetString(Str(), "en-US", Gone, 2, Text, &Size, nullptr));
  Size = sizeof Text;
  EXPECT_STATUS(EFI_SUCCESS, Str()->GetString(Str(), "en-US", Kept, 2, Text, &Size, nullptr));
  UINTN Export = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->ExportPackageLists(Db(), Gone, &Export, nullptr));
  EFI_HANDLE Driver = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->GetPackageListHandle(Db(), Gone, &Driver));
  const Bytes Update = PackageList(kListGuid, {English()});
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->UpdatePackageList(Db(), Gone, AsList(Update)));

  // The GUID is free again, and the new list has a handle of its own.
  EFI_HII_HANDLE Again = Add(PackageList(kListGuid, {English()}));
  EXPECT_NE(Gone, Again);
  EXPECT_NE(Kept, Again);
}

TEST_F(HiiDatabaseTest, UpdateReplacesThePackageTypesItBrings) {
  const EFI_GUID OtherGuid = kPathGuid;
  EFI_HII_HANDLE Handle = Add(
      PackageList(kListGuid, {English(), StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}}),
                              Forms(), GuidPackage(kStoreGuid, {1}), GuidPackage(OtherGuid, {2})}));
  const Bytes NewStrings = StringPackage("de-DE", {{1, u"Deutsch"}, {2, u"Haupt"}});
  const Bytes NewGuided = GuidPackage(kStoreGuid, {9, 9});
  const Bytes Update = PackageList(kOtherListGuid, {NewStrings, NewGuided});
  ASSERT_STATUS(EFI_SUCCESS, Db()->UpdatePackageList(Db(), Handle, AsList(Update)));

  EXPECT_EQ(std::vector<std::string>{"de-DE"}, Hii().Languages(Handle));
  const HiiPackageListView View{Hii().Find(Handle)};
  ASSERT_NE(nullptr, View.List);
  EXPECT_EQ(kListGuid, View.List->Guid) << "the list keeps its own GUID";
  // Forms and the GUID package of the other GUID stay; the GUID package of
  // the same GUID is the new one.
  EXPECT_EQ(1u, View.Count(EFI_HII_PACKAGE_FORMS));
  EXPECT_EQ(2u, View.Count(EFI_HII_PACKAGE_TYPE_GUID));
  EXPECT_TRUE(View.Contains(NewGuided));
  EXPECT_TRUE(View.Contains(GuidPackage(OtherGuid, {2})));
  EXPECT_FALSE(View.Contains(GuidPackage(kStoreGuid, {1})));

  // A malformed update changes nothing.
  const Bytes Before = Hii().Export(Handle);
  Bytes Broken = PackageList(kOtherListGuid, {English()}, false);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->UpdatePackageList(Db(), Handle, AsList(Broken)));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->UpdatePackageList(Db(), Handle, nullptr));
  EXPECT_EQ(Before, Hii().Export(Handle));
}

// --- Notifications -------------------------------------------------------------------------------

struct Notified {
  UINT8 Type;
  EFI_HII_HANDLE Handle;
  EFI_HII_DATABASE_NOTIFY_TYPE Kind;
  UINT32 Length;
};
std::vector<Notified> gNotified;

EFI_STATUS EFIAPI RecordNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                               const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                               EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  gNotified.push_back({PackageType, Handle, NotifyType, HiiPackageLength(*Package)});
  return EFI_SUCCESS;
}

TEST_F(HiiDatabaseTest, NotificationsFollowNewUpdateAndRemove) {
  gNotified.clear();
  EFI_HANDLE Strings = nullptr;
  EFI_HANDLE Guided = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_STRINGS, nullptr, RecordNotify,
                                                         EFI_HII_DATABASE_NOTIFY_NEW_PACK |
                                                             EFI_HII_DATABASE_NOTIFY_ADD_PACK |
                                                             EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                                         &Strings));
  ASSERT_STATUS(EFI_SUCCESS,
                Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_TYPE_GUID, &kStoreGuid, RecordNotify,
                                            EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Guided));
  const Bytes English1 = English();
  const Bytes French = StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}});
  EFI_HII_HANDLE Handle = Add(
      PackageList(kListGuid, {English1, Forms(), GuidPackage(kStoreGuid), GuidPackage(kPathGuid), French}));
  const std::vector<std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>> AfterNew = {
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
  };
  auto Kinds = [] {
    std::vector<std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>> Out;
    for (const Notified &N : gNotified) {
      Out.emplace_back(N.Type, N.Kind);
    }
    return Out;
  };
  EXPECT_EQ(AfterNew, Kinds());
  for (const Notified &N : gNotified) {
    EXPECT_EQ(Handle, N.Handle);
  }
  EXPECT_EQ(English1.size(), gNotified[0].Length);

  gNotified.clear();
  const Bytes Update = PackageList(kListGuid, {StringPackage("de-DE", {{1, u"Deutsch"}})});
  ASSERT_STATUS(EFI_SUCCESS, Db()->UpdatePackageList(Db(), Handle, AsList(Update)));
  const std::vector<std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>> AfterUpdate = {
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
  };
  EXPECT_EQ(AfterUpdate, Kinds());

  gNotified.clear();
  ASSERT_STATUS(EFI_SUCCESS, Db()->UnregisterPackageNotify(Db(), Strings));
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->UnregisterPackageNotify(Db(), Strings));
  ASSERT_STATUS(EFI_SUCCESS, Db()->RemovePackageList(Db(), Handle));
  EXPECT_TRUE(gNotified.empty());

  EFI_HANDLE Ignored = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_TYPE_GUID, nullptr, RecordNotify,
                                            EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Ignored));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_STRINGS, nullptr, nullptr,
                                            EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Ignored));
}

TEST_F(HiiDatabaseTest, NoKeyboardLayouts) {
  UINT16 Length = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->FindKeyboardLayouts(Db(), &Length, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Db()->FindKeyboardLayouts(Db(), nullptr, nullptr));
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->GetKeyboardLayout(Db(), &kStoreGuid, &Length, nullptr));
  EXPECT_STATUS(EFI_NOT_FOUND, Db()->SetKeyboardLayout(Db(), &kStoreGuid));
}

} // namespace
} // namespace hiitest
