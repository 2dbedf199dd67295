// The driver's message package and the button-label package: languages in
// their order, the IDs every language has, the texts the driver reads by ID,
// and the format placeholders that every translation has to keep.
#include <hii/Ifr.h>
#include <hii/Unicode.h>

// Both ID headers in one unit: the driver code includes them together, so
// their names must not collide.
#include <DialogButtonsStringIds.h>
#include <DialogButtonsStrings.h>
#include <RemoteDiagStringIds.h>
#include <RemoteDiagStrings.h>

#include <PackageArrays.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ParseOrAbort;

// Compares two string package arrays, the driver's messages and the dialog button labels, with
// tables of expected languages, IDs and texts. Each array is parsed into a package set on first
// use and shared by the tests that need it. The tests go through a set's packages by position or
// look one up by language tag, then fetch strings by ID. Texts are compared as UTF-8, and the
// format directives extracted from each translation are held against those of the English text.
const hii::PackageSet &DriverStrings() {
  // A function-local static is built once, on the first call, and lives until the program ends.
  // References and string pointers taken from the set therefore stay valid for the length of a
  // test.
  static const hii::PackageSet Set =
      ParseOrAbort({RemoteDiagStringPackages, RemoteDiagStringPackagesSize}, "driver strings");
  return Set;
}

// Kept apart from the driver's set because both arrays number their strings from 1, so an ID means
// something only within its own set.
const hii::PackageSet &ButtonStrings() {
  static const hii::PackageSet Set =
      ParseOrAbort({DialogButtonsStringPackages, DialogButtonsStringPackagesSize}, "button labels");
  return Set;
}

// Converting both sides before comparing lets a failed expectation print the text itself in its
// message.
std::string Utf8(const std::u16string &Text) { return hii::ToUtf8(Text); }

// The format directives of a text, in order ("%s", "%0x", ...); "%%" is a
// literal percent sign and no directive.
std::vector<std::string> Placeholders(const std::u16string &Text) {
  // Filled from left to right, so comparing two results checks the order of the directives as well
  // as their kind.
  std::vector<std::string> Found;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    if (Text[Index] != u'%') {
      continue;
    }
    // Both percent signs have to be consumed. Otherwise the second one in "100%% of" would start a
    // directive, take the space as a flag and be reported as "% o".
    if (Index + 1 < Text.size() && Text[Index + 1] == u'%') {
      Index++;
      continue;
    }
    // End runs ahead of Index and points one past what has been accepted as part of the directive
    // so far.
    size_t End = Index + 1;
    // The bounds test comes first, so a text that ends in the middle of a directive is not read
    // past its last character.
    auto Within = [&](std::u16string_view Set) {
      return End < Text.size() && Set.find(Text[End]) != std::u16string_view::npos;
    };
    // The three loops follow the printf order of flags, width and precision, then length modifier.
    // In "%-8ls" they take '-', then '8', then 'l', leaving 's' as the conversion. In "%0x" the
    // zero is taken as a flag.
    while (Within(u"-+ 0#")) {
      End++;
    }
    while (Within(u"0123456789.*")) {
      End++;
    }
    while (Within(u"lLh")) {
      End++;
    }
    // If the text stops before a conversion character, the unfinished directive is still recorded,
    // down to a lone "%", so a truncated translation differs from the English text.
    if (End < Text.size()) {
      End++; // the conversion character
    }
    Found.push_back(Utf8(Text.substr(Index, End - Index)));
    // The for loop adds one, which resumes the scan at End. For "%s" at index 2, End is 4 and
    // Index becomes 3, then 4.
    Index = End - 1;
  }
  return Found;
}

// ---------------------------------------------------------------------------
// The driver's messages
// ---------------------------------------------------------------------------
constexpr EFI_STRING_ID DriverStringCount = 65;

// Listed in the order the packages are stored, since the test matches rows and packages by index.
// Names are written without padding; it is added when they are compared.
const struct {
  const char *Tag;
  const char16_t *Name;
} DriverLanguages[] = {
    {"en-US", u"English"},  {"ru-RU", u"Русский"},  {"zh-TW", u"繁体中文"},   {"zh-CN", u"简体中文"},
    {"sv-SV", u"Svenska"},  {"pt-PT", u"Português"}, {"no-NO", u"Norsk"},     {"nl-BE", u"Nederlands"},
    {"ja-JA", u"にほんご"}, {"it-IT", u"Italiano"},  {"fr-FR", u"Français"},  {"fi-FI", u"Suomi"},
    {"es-ES", u"Español"},  {"de-DE", u"Deutsch"},   {"da-DA", u"Dansk"},
};

TEST(RemoteDiagStrings, FifteenLanguagesInOrderEachWithTheSixtyFiveIds) {
  const hii::PackageSet &Set = DriverStrings();
  EXPECT_EQ(hii::Container::PackageArray, Set.Kind);
  // The length found in the package data has to equal the size of the array, so no bytes are left
  // over or missing.
  EXPECT_EQ(RemoteDiagStringPackagesSize, Set.TotalLength);
  EXPECT_TRUE(Set.FormPackages.empty());
  // Has to be an assertion: the loop below indexes StringPackages by the rows of the table and
  // would run past its end if packages were missing.
  ASSERT_EQ(std::size(DriverLanguages), Set.StringPackages.size());
  for (size_t Index = 0; Index < std::size(DriverLanguages); Index++) {
    SCOPED_TRACE(DriverLanguages[Index].Tag);
    const hii::StringPackage &Package = Set.StringPackages[Index];
    EXPECT_EQ(DriverLanguages[Index].Tag, Package.Language);
    // The package names its own language through a string ID, and that ID is 1, the one
    // STR_RD_LANGUAGE_NAME stands for.
    EXPECT_EQ(1, Package.LanguageName);
    // Collecting the IDs and comparing whole lists catches a gap, an extra ID and a wrong order in
    // one step, and a failure prints both lists.
    std::vector<EFI_STRING_ID> Ids;
    for (const auto &[Id, Text] : Package.Strings) {
      Ids.push_back(Id);
    }
    std::vector<EFI_STRING_ID> Expected;
    for (EFI_STRING_ID Id = 1; Id <= DriverStringCount; Id++) {
      Expected.push_back(Id);
    }
    EXPECT_EQ(Expected, Ids);
    // Every ID is present, so nothing is skipped: text blocks and the end.
    for (const hii::StringBlock &Block : Package.Blocks) {
      EXPECT_THAT(Block.BlockType, ::testing::AnyOf(EFI_HII_SIBT_STRING_UCS2, EFI_HII_SIBT_END));
    }
    ASSERT_NE(nullptr, Package.Find(STR_RD_LANGUAGE_NAME));
    // Wide characters are stored padded, so the plain name from the table gets the same padding
    // before the comparison.
    EXPECT_EQ(Utf8(hii::PadWideCharacters(DriverLanguages[Index].Name)), Utf8(*Package.Find(STR_RD_LANGUAGE_NAME)));
    // The empty string must exist as an entry. Find gives null for an ID without a string, which
    // is a different result from an empty text, and the next line dereferences the pointer.
    ASSERT_NE(nullptr, Package.Find(STR_RD_EMPTY));
    EXPECT_EQ(u"", *Package.Find(STR_RD_EMPTY));
  }
}

// The English texts the driver's dialogs, editors and records use, by the
// name the code uses and the ID they are stored under.
TEST(RemoteDiagStrings, EnglishTextsReadByIdAreExact) {
  // Name is the constant from the generated header and Id the number written out by hand. Keeping
  // both means a renumbering shows up even if header and package change together. The IDs not
  // listed here, such as 18 to 25, are still checked for presence in the language test above.
  const struct {
    EFI_STRING_ID Name;
    EFI_STRING_ID Id;
    const char16_t *Text;
  } Texts[] = {
      {STR_RD_LANGUAGE_NAME, 1, u"English"},
      {STR_RD_EMPTY, 2, u""},
      {STR_RD_PRESS_ESC_TO_CANCEL, 3, u"Press ESC to CANCEL"},
      {STR_RD_CURRENT_USERNAME, 4, u"Current Username: "},
      {STR_RD_NO_USERNAME, 5, u"There is no Username configured."},
      {STR_RD_USERNAME_PROMPT, 6, u"Type a new Username and press ENTER to save."},
      {STR_RD_CLEAR_USERNAME_TITLE, 7, u"Clear Username"},
      {STR_RD_CLEAR_USERNAME_QUESTION, 8, u"Would you like to clear your username?"},
      {STR_RD_PASSWORD_TITLE, 9, u"Upload Server Password"},
      {STR_RD_NO_PASSWORD, 10, u"There is no Upload Server Password configured."},
      {STR_RD_PASSWORD_CONFIGURED, 11, u"There is an Upload Server Password configured."},
      {STR_RD_PASSWORD_PROMPT, 12, u"Enter Upload Server Password and press ENTER to save."},
      {STR_RD_CLEAR_PASSWORD_TITLE, 13, u"Clear Password"},
      {STR_RD_CLEAR_PASSWORD_QUESTION, 14, u"Would you like to clear your password?"},
      {STR_RD_UPLOAD_URL_TITLE, 15, u"Custom Upload URL"},
      {STR_RD_DOWNLOAD_URL_TITLE, 16, u"Custom Download URL"},
      {STR_RD_USERNAME_TITLE, 17, u"Upload Server Username"},
      {STR_RD_CURRENT_UPLOAD_URL, 26, u"Current Upload URL: "},
      {STR_RD_NO_UPLOAD_URL, 27, u"There is no Custom Upload URL configured."},
      {STR_RD_UPLOAD_URL_PROMPT, 28, u"Type a new Custom Upload URL and press ENTER to save."},
      {STR_RD_CURRENT_DOWNLOAD_URL, 29, u"Current Download URL: "},
      {STR_RD_NO_DOWNLOAD_URL, 30, u"There is no Custom Download URL configured."},
      {STR_RD_DOWNLOAD_URL_PROMPT, 31, u"Type a new Custom Download URL and press ENTER to save."},
      {STR_RD_EXECUTION_TITLE, 32, u"Remote Quillet Execution"},
      {STR_RD_WAIT_TEXT_0, 33, u"This may take a few minutes"},
      {STR_RD_WAIT_TEXT_1, 34, u"This may take a few minutes ."},
      {STR_RD_WAIT_TEXT_2, 35, u"This may take a few minutes .."},
      {STR_RD_WAIT_TEXT_3, 36, u"This may take a few minutes ..."},
      {STR_RD_STEP_NETWORK, 37, u"Step 1/4 - Configuring the network"},
      {STR_RD_STEP_DOWNLOAD, 38, u"Step 2/4 - Downloading Quillet"},
      {STR_RD_STEP_EXTRACT, 39, u"Step 3/4 - Extracting Quillet"},
      {STR_RD_STEP_UPLOAD, 40, u"Step 4/4 - Sending the logs generated by Quillet"},
      {STR_RD_EXECUTED_ON, 43, u"Executed on: %s"},
      {STR_RD_LAST_STATUS, 44, u"Status of last attempt to execute: %s"},
      {STR_RD_RESULT_TITLE, 45, u"Remote Quillet Result"},
      {STR_RD_CHECK_UPLOADED_LOG, 46, u"Check the results of the diagnostics in the uploaded log file."},
      {STR_RD_NEVER_EXECUTED, 47, u"Remote Quillet was never executed."},
      {STR_RD_ERR_NOT_UEFI_APPLICATION, 50, u"The diagnostics application is not a valid UEFI application."},
      {STR_RD_ERR_NOT_SIGNED, 51, u"The diagnostics application is not signed."},
      {STR_RD_ERR_BAD_SIGNATURE, 52, u"The diagnostics application signature is invalid."},
      {STR_RD_ERR_NO_TEST_CONFIGURATION, 53,
       u"The configuration file describing which tests should be executed was not found."},
      {STR_RD_ERR_NO_LOGS, 54, u"The diagnostics did not generate any logs to be uploaded."},
      {STR_RD_ERR_NO_EMAIL_ADDRESS, 55, u"Sender or Receiver Email Address is not configured."},
      {STR_RD_INTERNAL_ERROR, 56, u"ZY Internal Error."},
      {STR_RD_SUCCESS, 57, u"Success"},
      {STR_RD_CONFIRM_RUN, 58, u"Remote Quillet will be executed in few seconds."},
      {STR_RD_CONFIRM_RUN_KEYS, 59, u"If you want to cancel, press ESC, or press ENTER to continue."},
      {STR_RD_ERR_NOT_TAR_FILE, 60, u"The specified file is not TAR file."},
      {STR_RD_ERR_NO_FTP_CREDENTIALS, 61, u"FTP username or password is not configured."},
      {STR_RD_ERR_CANCELLED, 62, u"The operation was cancelled by the user."},
      {STR_RD_NO_INFORMATION, 63, u"Could not retrieve information."},
      {STR_RD_ERR_BAD_UPLOAD_URL, 64, u"Invalid upload URL."},
      {STR_RD_ERR_BAD_DOWNLOAD_URL, 65, u"Invalid download URL."},
  };
  // Found by tag rather than by position, so this test does not depend on the package order.
  const hii::StringPackage *English = DriverStrings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  for (const auto &Row : Texts) {
    // Names the ID in failure messages, since the rows share the same expectations.
    SCOPED_TRACE(testing::Message() << "string " << Row.Id);
    EXPECT_EQ(Row.Id, Row.Name);
    const std::u16string *Text = English->Find(Row.Id);
    // Asserted before use because a missing ID gives a null pointer; the first one ends the test.
    ASSERT_NE(nullptr, Text);
    EXPECT_EQ(Utf8(Row.Text), Utf8(*Text));
  }
}

// The texts the driver fills in carry exactly their directives in English,
// and every translation keeps the same directives in the same order.
TEST(RemoteDiagStrings, PlaceholdersAreTheEnglishOnesInEveryLanguage) {
  // The complete list of texts that may hold directives. IDs without a row are expected to have
  // none, so a new formatted message needs a row here.
  const struct {
    EFI_STRING_ID Id;
    std::vector<std::string> Directives;
  } Formatted[] = {
      {STR_RD_EXECUTED_ON, {"%s"}},
      {STR_RD_LAST_STATUS, {"%s"}},
      {STR_RD_ERROR_DESCRIPTION, {"%r"}},
      {STR_RD_ERROR_CODE, {"%0x"}},
  };
  const hii::StringPackage *English = DriverStrings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  for (EFI_STRING_ID Id = 1; Id <= DriverStringCount; Id++) {
    SCOPED_TRACE(testing::Message() << "string " << Id);
    const std::u16string *Text = English->Find(Id);
    ASSERT_NE(nullptr, Text);
    // Stays empty unless a row matches, which turns the check for unlisted IDs into "contains no
    // directive".
    std::vector<std::string> Expected;
    for (const auto &Row : Formatted) {
      if (Row.Id == Id) {
        Expected = Row.Directives;
      }
    }
    EXPECT_EQ(Expected, Placeholders(*Text));
  }
  // The English package is part of this loop and is simply compared with itself.
  for (const hii::StringPackage &Package : DriverStrings().StringPackages) {
    SCOPED_TRACE(Package.Language);
    for (EFI_STRING_ID Id = 1; Id <= DriverStringCount; Id++) {
      // Dereferenced below without a check of its own: the first loop has already asserted that
      // English has these IDs.
      const std::u16string *Reference = English->Find(Id);
      const std::u16string *Text = Package.Find(Id);
      ASSERT_NE(nullptr, Text) << "string " << Id;
      // Formatting arguments are matched to directives by position and type, so a translation that
      // drops, swaps or alters one would make the formatter misread its arguments.
      EXPECT_EQ(Placeholders(*Reference), Placeholders(*Text)) << "string " << Id;
    }
  }
}

// Tests the reader itself, since a reader that found nothing would let the comparisons between
// translations pass for no reason.
TEST(RemoteDiagStrings, PlaceholderReaderFindsEveryDirective) {
  EXPECT_EQ((std::vector<std::string>{"%s", "%0x", "%r"}), Placeholders(u"a %s b %0x c %r"));
  // Covers the escaped percent sign and a directive with flag, width and length modifier together;
  // the "%%" must not appear in the result.
  EXPECT_EQ((std::vector<std::string>{"%-8ls"}), Placeholders(u"100%% of %-8ls"));
  EXPECT_TRUE(Placeholders(u"no directives").empty());
}

// ---------------------------------------------------------------------------
// The button labels
// ---------------------------------------------------------------------------
TEST(DialogButtonStrings, EightLabelsInFifteenLanguagesExactly) {
  // Rows follow the order of this array's packages, which differs from the driver's: Danish comes
  // second here and Russian last. The text for an ID sits at index ID - 1.
  const struct {
    const char *Tag;
    const char16_t *Texts[8]; // IDs 1 (language name) to 8
  } Labels[] = {
      {"en-US", {u"English", u"Ok", u"Cancel", u"Yes", u"No", u"Retry", u"Abort", u"Continue"}},
      {"da-DA", {u"Dansk", u"Ok", u"Annullér", u"Ja", u"Nej", u"Prøv igen", u"Afbryd", u"Fortsæt"}},
      {"de-DE", {u"Deutsch", u"OK", u"Abbrechen", u"Ja", u"Nein", u"Erneut versuchen", u"Abbrechen", u"Weiter"}},
      {"es-ES", {u"Español", u"Aceptar", u"Cancelar", u"Sí", u"No", u"Reintentar", u"Abortar", u"Continuar"}},
      {"fi-FI", {u"Suomi", u"OK", u"Peruuta", u"Kyllä", u"Ei", u"Yritä uudelleen", u"Keskeytä", u"Jatka"}},
      {"fr-FR", {u"Français", u"OK", u"Annuler", u"Oui", u"Non", u"Réessayez", u"Abandonner", u"Continuer"}},
      {"it-IT", {u"Italiano", u"Ok", u"Annulla", u"Sì", u"No", u"Riprova", u"Annulla", u"Continua"}},
      {"ja-JA", {u"にほんご", u"OK", u"キャンセル", u"はい", u"いいえ", u"再試行", u"中止", u"続行"}},
      {"nl-BE", {u"Nederlands", u"OK", u"Annuleren", u"Ja", u"Nee", u"Opnieuw", u"Afbreken", u"Doorgaan"}},
      {"no-NO", {u"Norsk", u"Ok", u"Avbryt", u"Ja", u"Nei", u"Prøv på nytt", u"Avbryt", u"Fortsett"}},
      {"pt-PT", {u"Português", u"OK", u"Cancelar", u"Sim", u"Não", u"Tentar novamente", u"Abortar", u"Continuar"}},
      {"sv-SV", {u"Svenska", u"OK", u"Avbryt", u"Ja", u"Nej", u"Försök igen", u"Avbryt", u"Fortsätt"}},
      {"zh-CN", {u"简体中文", u"确定", u"取消", u"是", u"否", u"重试", u"中止", u"继续"}},
      {"zh-TW", {u"繁体中文", u"確定", u"取消", u"是", u"否", u"重試", u"中止", u"繼續"}},
      {"ru-RU", {u"Русский", u"ОК", u"Отмена", u"Да", u"Нет", u"Повторить", u"Прервать", u"Продолжить"}},
  };
  // The names the dialog layer reads the labels by.
  const EFI_STRING_ID Names[8] = {STR_BUTTON_LANGUAGE_NAME, STR_BUTTON_OK,    STR_BUTTON_CANCEL,
                                  STR_BUTTON_YES,           STR_BUTTON_NO,    STR_BUTTON_RETRY,
                                  STR_BUTTON_ABORT,         STR_BUTTON_CONTINUE};
  // Ties the header's constants to the columns of the table: index 2 is STR_BUTTON_CANCEL and has
  // to be ID 3. If the numbering moved, a dialog would show the wrong label.
  for (EFI_STRING_ID Index = 0; Index < 8; Index++) {
    EXPECT_EQ(Index + 1, Names[Index]);
  }

  const hii::PackageSet &Set = ButtonStrings();
  EXPECT_EQ(hii::Container::PackageArray, Set.Kind);
  EXPECT_TRUE(Set.FormPackages.empty());
  // Guards the indexing below; with fewer packages than rows the loop would read past the end.
  ASSERT_EQ(std::size(Labels), Set.StringPackages.size());
  for (size_t Index = 0; Index < std::size(Labels); Index++) {
    SCOPED_TRACE(Labels[Index].Tag);
    const hii::StringPackage &Package = Set.StringPackages[Index];
    EXPECT_EQ(Labels[Index].Tag, Package.Language);
    EXPECT_EQ(1, Package.LanguageName);
    // Together with the loop over IDs 1 to 8, an exact count of eight rules out additional
    // strings.
    EXPECT_EQ(8u, Package.Strings.size());
    for (EFI_STRING_ID Id = 1; Id <= 8; Id++) {
      const std::u16string *Text = Package.Find(Id);
      ASSERT_NE(nullptr, Text) << "label " << Id;
      // As the console is given them: each wide character padded to two cells.
      EXPECT_EQ(Utf8(hii::PadWideCharacters(Labels[Index].Texts[Id - 1])), Utf8(*Text)) << "label " << Id;
    }
  }
}

} // namespace
