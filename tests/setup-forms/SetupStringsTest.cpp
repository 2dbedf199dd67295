// The string package array: fifteen languages in their order, the IDs each
// language has, and the texts that dialogs and other drivers read by ID.
#include "SetupForms.h"

#include <SetupPagesStrings.h>

#include <hii/Unicode.h>

#include <gmock/gmock.h>

#include <set>

namespace {

using namespace setupforms;

// One expected string package. Present counts the IDs from 1 to 1184 that the package resolves. It
// has to agree with MissingIds: 1184 less 14 shared gaps and 3 more gives 1167, and for ru-RU 1184
// less 14 and 2 gives 1168.
struct LanguageRow {
  const char *Tag;
  const char16_t *Name;
  size_t Present;
};

// The order of the rows is part of the check, because row N is compared with string package N of
// the parsed set.
const LanguageRow Languages[] = {
    {"en-US", u"English", 1184},  {"da-DA", u"Dansk", 1167},      {"de-DE", u"Deutsch", 1167},
    {"es-ES", u"Español", 1167},  {"fi-FI", u"Suomi", 1167},      {"fr-FR", u"Français", 1167},
    {"it-IT", u"Italiano", 1167}, {"ja-JA", u"にほんご", 1167},   {"nl-BE", u"Nederlands", 1167},
    {"no-NO", u"Norsk", 1167},    {"pt-PT", u"Português", 1167},  {"sv-SV", u"Svenska", 1167},
    {"zh-CN", u"简体中文", 1167}, {"zh-TW", u"繁体中文", 1167},   {"ru-RU", u"Русский", 1168},
};

// IDs every language but en-US lacks, and those all but ru-RU lack too.
std::set<EFI_STRING_ID> MissingIds(const std::string &Tag) {
  if (Tag == "en-US") {
    return {};
  }
  // These 14 IDs are in en-US alone. The branch below adds what differs: ru-RU also lacks 2 and 3
  // but has 192, 193 and 197, while the other thirteen languages are the reverse.
  std::set<EFI_STRING_ID> Missing = {57, 781, 782, 803, 804, 808, 809, 810, 811, 1077, 1078, 1079, 1080, 1153};
  if (Tag == "ru-RU") {
    Missing.insert({2, 3});
  } else {
    Missing.insert({192, 193, 197});
  }
  return Missing;
}

TEST(SetupStrings, LanguagesInOrderWithTheirIds) {
  const hii::PackageSet &Set = Strings();
  // The loop indexes the packages by table row, so a different count has to end the test here.
  ASSERT_EQ(std::size(Languages), Set.StringPackages.size());
  for (size_t Index = 0; Index < std::size(Languages); Index++) {
    const LanguageRow &Row = Languages[Index];
    SCOPED_TRACE(Row.Tag);
    const hii::StringPackage &Package = Set.StringPackages[Index];
    EXPECT_EQ(Row.Tag, Package.Language);
    // The fixed part of the package header takes 46 bytes, and a five-letter tag with its
    // terminating zero takes 6 more. The string blocks follow directly, so both fields hold 52. A
    // tag of another length would change them.
    EXPECT_EQ(52u, Package.HdrSize);
    EXPECT_EQ(52u, Package.StringInfoOffset);
    EXPECT_EQ(1, Package.LanguageName);
    // The name is dereferenced on the next line, so its absence ends the test.
    ASSERT_NE(nullptr, Package.Find(1));
    EXPECT_EQ(Utf8(hii::PadWideCharacters(Row.Name)), Utf8(*Package.Find(1))) << "as the console is given it";
    std::set<EFI_STRING_ID> Missing = MissingIds(Row.Tag);
    // Counted from the lookups and not from Missing, so that the table and the ID set are checked
    // independently of each other.
    size_t Present = 0;
    for (EFI_STRING_ID Id = 1; Id <= 1184; Id++) {
      bool Has = Package.Find(Id) != nullptr;
      EXPECT_EQ(!Missing.count(Id), Has) << "string " << Id;
      Present += Has;
    }
    EXPECT_EQ(Row.Present, Present);
    // 1185 is the first ID past the range, so no language may carry more strings than en-US.
    EXPECT_EQ(nullptr, Package.Find(1185));
    // Present strings are UCS-2 blocks without font information, missing runs
    // SKIP2 blocks, closed by the end block.
    for (const hii::StringBlock &Block : Package.Blocks) {
      EXPECT_THAT(Block.BlockType, ::testing::AnyOf(EFI_HII_SIBT_STRING_UCS2, EFI_HII_SIBT_SKIP2, EFI_HII_SIBT_END));
    }
    // back() on an empty vector is undefined, hence the stop before the last block is read.
    ASSERT_FALSE(Package.Blocks.empty());
    EXPECT_EQ(EFI_HII_SIBT_END, Package.Blocks.back().BlockType);
  }
}

// The texts are read from en-US, the one language that has every ID in the range; 1078, for
// instance, is absent from the other fourteen.
TEST(SetupStrings, TextsReadByIdAreExact) {
  const struct {
    EFI_STRING_ID Id;
    const char16_t *Text;
  } Fixed[] = {
      {1, u"English"},
      {2, u"Integrated Video 32-bit Support"},
      {3, u"Power Management Options"},
      {189, u""},
      {232, u"OK"},
      {648, u"Advanced"},
      {712, u"Current Setting:"},
      {713, u"Press the space key followed by the enter key to clear current setting"},
      {717, u"Invalid Feature Byte - CRC failed"},
      {812, u"Main"},
      {816, u"Build ID"},
      {822, u"System Board CT Number"},
      {824, u"SKU Number"},
      {865, u"Product Name"},
      {874, u"Serial Number"},
      {925, u"Feature Byte"},
      {969, u"Asset Tracking Number"},
      {970, u"Ownership Tag"},
      {971, u"Product Family"},
      {984, u"BIOS Administrator Password"},
      {985, u"POST Power-On Password"},
      {987, u"Change BIOS Administrator Password"},
      {989, u"Change POST Power-On Password"},
      {990, u"Enter BIOS Administrator Password"},
      {991, u"Enter POST Power-On Password"},
      {992, u"Please re-enter your password to confirm"},
      {993, u"Passwords are not the same, Please try again"},
      {994, u"Passwords must contain characters.  Please try again."},
      {995, u"Please type in your old password"},
      {996, u"Please type in your new password"},
      {997, u"Invalid Password"},
      {998, u"Error : Doesn't meet the Password Policy requirements "},
      {999, u"Please select another password that meets all of the following criteria "},
      {1000, u"Password Minimum Length "},
      {1001, u"Spaces are NOT allowed.                  "},
      {1002, u"BIOS Administrator Credentials"},
      {1003, u"Invalid Credentials"},
      {1078, u"Change DriveLock Administrator Password"},
      {1130, u"Security"},
      {1142, u"Password Policies"},
      {1166, u"  Clear Password Jumper has been removed."},
      {1167, u"     Replace jumper to set a password."},
      {1168, u""},
      {1169, u"Clear Password Jumper Error"},
      {1170, u"Confirm"},
      {1181, u"UEFI Drivers"},
      // Initial texts of System Information items no driver may set: the
      // installation date (item 39), the last update check (item 2) and the
      // UUID (item 8).
      {888, u"UNKNOWN"},
      {890, u"Never Checked"},
      {845, u"1234567890-1234567890"},
      {1183, u"This will restart the system into the 3rd Party Option ROM Management application."},
      {1184, u"You can get to this application directly by pressing F3 during startup."},
  };
  // Both sides are converted to UTF-8 so that a mismatch prints as readable text. A mismatch does
  // not end the loop, so one run reports every differing ID.
  for (const auto &Row : Fixed) {
    EXPECT_EQ(Utf8(Row.Text), Utf8(EnglishText(Row.Id))) << "string " << Row.Id;
  }
}

} // namespace
