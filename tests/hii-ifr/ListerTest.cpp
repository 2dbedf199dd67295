// hii-list: the listing of form and string packages, string resolution and
// languages, and the exit status on malformed input.
#include "IfrBytes.h"

#include <hii/Lister.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ifrtest;
using testing::HasSubstr;
using testing::Not;

namespace {

// Runs the lister in-process on files in a directory of the test's own. Write creates an input and
// returns the path to hand to Run, which leaves the exit status and both output streams for the
// test to check.
class ListerTest : public testing::Test {
protected:
  void SetUp() override {
    // The process ID and test name keep tests that run in parallel out of each other's
    // directories.
    mDir = std::filesystem::temp_directory_path() /
           ("hii-list-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mDir);
  }
  // Runs after a failed assertion as well, so the files do not outlive the test.
  void TearDown() override { std::filesystem::remove_all(mDir); }

  std::string Write(const std::string &Name, const Bytes &Data) {
    std::filesystem::path Path = mDir / Name;
    // Binary mode keeps 0x0A bytes from being translated on platforms that do so. The temporary
    // stream closes at the end of the statement, so the data is written out before Run opens the
    // file.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
    return Path.string();
  }

  // Fresh streams replace Output and Errors on each call, so checks see the latest run only. Check
  // one run before starting the next.
  int Run(std::vector<std::string> Args) {
    std::ostringstream Out, Err;
    int Status = hii::RunLister(Args, Out, Err);
    Output = Out.str();
    Errors = Err.str();
    return Status;
  }

  std::string Output, Errors;

private:
  std::filesystem::path mDir;
};

// The skips set the string IDs: Name is 1, SKIP1 passes over 2 and 3, Boot is 4, SKIP2 passes over
// 5 to 811, and Main is 812. Forms refers to 4 and 812, so changing a skip count breaks the
// resolved prompts.
Bytes Strings(const std::string &Language, const std::u16string &Name, const std::u16string &Boot, const std::u16string &Main) {
  return StringPackage(Language, Bytes()
                                     .Add(Ucs2Block(Name))
                                     .U8(EFI_HII_SIBT_SKIP1).U8(2)
                                     .Add(Ucs2Block(Boot))
                                     .U8(EFI_HII_SIBT_SKIP2).U16(807)
                                     .Add(Ucs2Block(Main))
                                     .Add(EndBlock()));
}

// The condition is in postfix order: two comparisons are pushed, NOT applies to the second, and
// AND joins both. The checkbox after it is the statement being suppressed. Question IDs 0x10 and
// 0x12 belong to the ONE_OF and the checkbox, at offsets 0 and 2 of varstore 6.
Bytes Forms() {
  Bytes Body = Bytes()
                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                              Bytes()
                                  .Add(EqIdVal(0x10, 1))
                                  .Add(EqIdVal(0x11, 0))
                                  .Add(Op(EFI_IFR_NOT_OP))
                                  .Add(Op(EFI_IFR_AND_OP))
                                  .Add(Op(EFI_IFR_CHECKBOX_OP, QuestionHeader(4, 0, 0x12, 6, 2, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED)
                                                                   .U8(EFI_IFR_CHECKBOX_DEFAULT)))))
                   .Add(Scope(EFI_IFR_ONE_OF_OP,
                              QuestionHeader(812, 0, 0x10, 6, 0, 0).U8(EFI_IFR_NUMERIC_SIZE_1).U8(0).U8(1).U8(0),
                              Bytes()
                                  .Add(OneOfOption(4, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0, 1))
                                  .Add(OneOfOption(812, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1, 1))))
                   .Add(TianoGuidOp(EFI_IFR_EXTEND_OP_LABEL, 0x1000));
  return FormPackage(StandardFormSet(Body));
}

TEST_F(ListerTest, ListsFormsWithResolvedStringsBindingsAndConditions) {
  std::string File = Write("setup.hpk", PackageArray({Strings("en-US", u"English", u"Boot", u"Main"), Forms()}));
  ASSERT_EQ(0, Run({File})) << Errors;
  EXPECT_EQ("", Errors);
  // Strings: 97 bytes at 4; the form package follows at 0x65, its opcodes at 0x69.
  EXPECT_THAT(Output, HasSubstr("package array, length "));
  // The 52-byte header plus blocks of 17, 2, 11, 3, 11 and 1 bytes make 97.
  EXPECT_THAT(Output, HasSubstr("0x00000004 STRINGS package, length 97, language \"en-US\", LanguageName \"English\" (1), "
                                "HdrSize 52, StringInfoOffset 52\n"));
  // 4 for the array length + 52 for the header + 17 for the "English" block = 73, or 0x49.
  EXPECT_THAT(Output, HasSubstr("0x00000049   SKIP1 len 2  ids 2-3 skipped\n"));
  EXPECT_THAT(Output, HasSubstr("   STRING_UCS2 len 11  id 812 \"Main\"\n"));
  EXPECT_THAT(Output, HasSubstr("0x00000065 FORMS package, length "));
  // IDs 2 and 3 fall in the skipped range, so they print as "?" even though a string package is
  // present.
  EXPECT_THAT(Output, HasSubstr("0x00000069   FORM_SET len 39 scope  guid 3C1A2B4D-1E2F-4A5B-8C9D-AEBF01234567 title ? (2) "
                                "help ? (3) class 93039971-8545-4B04-B45E-32EB8326040E\n"));
  EXPECT_THAT(Output, HasSubstr("     VARSTORE len 37  id 0x0006 ZY_BootOptions guid 7D6E5F40-3B2A-4C1D-9E8F-706152433425 size 12\n"));
  EXPECT_THAT(Output, HasSubstr("     FORM len 6 scope  id 0x0001 title \"Main\" (812)\n"));
  // The opener shows the whole condition in infix form; the opcodes it is made of are still listed
  // one by one inside the scope.
  EXPECT_THAT(Output, HasSubstr("       SUPPRESS_IF len 2 scope  Q0x0010 == 1 and not (Q0x0011 == 0)\n"));
  EXPECT_THAT(Output, HasSubstr("         EQ_ID_VAL len 6  Q0x0011 == 0\n"));
  // Help ID 0 means no string and prints "none", unlike an ID that fails to resolve.
  EXPECT_THAT(Output, HasSubstr("         CHECKBOX len 14  prompt \"Boot\" (4) help none (0) qid 0x0012 "
                                "Varstore(0x0006 ZY_BootOptions)[2] w1 qflags CALLBACK|RESET_REQUIRED flags DEFAULT\n"));
  EXPECT_THAT(Output, HasSubstr("       ONE_OF len 17 scope  prompt \"Main\" (812) help none (0) qid 0x0010 "
                                "Varstore(0x0006 ZY_BootOptions)[0] w1 flags SIZE_1|INT_DEC min 0 max 1 step 0\n"));
  EXPECT_THAT(Output, HasSubstr("         ONE_OF_OPTION len 7  text \"Boot\" (4) u8 0 flags DEFAULT\n"));
  EXPECT_THAT(Output, HasSubstr("       GUID len 21  label 0x1000\n"));
  // Scopes close with an END line at the END's offset, at the opener's indent.
  size_t Suppress = Output.find("SUPPRESS_IF");
  // Searching from the opener onwards, and requiring the END before the ONE_OF, ties this line to
  // the SUPPRESS_IF scope.
  size_t End = Output.find("       END\n", Suppress);
  ASSERT_NE(std::string::npos, End);
  EXPECT_LT(End, Output.find("ONE_OF len"));
}

TEST_F(ListerTest, StringsFromAnotherFileInTheChosenLanguage) {
  std::string FormsFile = Write("forms.hpk", PackageArray({Forms()}));
  std::string StringsFile = Write("strings.hpk", PackageArray({Strings("en-US", u"English", u"Boot", u"Main"),
                                                               Strings("de-DE", u"Deutsch", u"Start", u"Haupt\u00fcbersicht")}));
  // With no --lang given, the en-US package, which comes first in the file, supplies the strings.
  ASSERT_EQ(0, Run({FormsFile, "--strings", StringsFile})) << Errors;
  EXPECT_THAT(Output, HasSubstr("title \"Main\" (812)"));

  ASSERT_EQ(0, Run({FormsFile, "--strings", StringsFile, "--lang", "de-DE"})) << Errors;
  EXPECT_THAT(Output, HasSubstr("title \"Haupt\u00fcbersicht\" (812)"));
  EXPECT_THAT(Output, HasSubstr("prompt \"Start\" (4)"));

  // Without strings, IDs stay as they are.
  ASSERT_EQ(0, Run({FormsFile})) << Errors;
  EXPECT_THAT(Output, HasSubstr("title ? (812)"));

  // Both files are well formed, so an unavailable language gives status 2, not the 1 of malformed
  // input.
  EXPECT_EQ(2, Run({FormsFile, "--strings", StringsFile, "--lang", "fr-FR"}));
  EXPECT_THAT(Errors, HasSubstr("no string package for language \"fr-FR\""));
}

TEST_F(ListerTest, EscapesAndListsPackageListsAndStringBlocks) {
  // One STRINGS_UCS2 block defines two consecutive IDs, 2 and 3, after the language name at 1. Its
  // length is 3 + 20 + 18 = 41 bytes, terminators included.
  Bytes Text = StringPackage("en-US", Bytes()
                                          .Add(Ucs2Block(u"English"))
                                          .U8(EFI_HII_SIBT_STRINGS_UCS2).U16(2).Ucs2(u"Say \"hi\"\n").Ucs2(u"tab\there")
                                          .Add(EndBlock()));
  std::string File = Write("list.hpk", PackageList(TestFormSetGuid, {Text, EndPackage()}));
  ASSERT_EQ(0, Run({File})) << Errors;
  EXPECT_THAT(Output, HasSubstr("package list 3C1A2B4D-1E2F-4A5B-8C9D-AEBF01234567, length "));
  EXPECT_THAT(Output, HasSubstr("STRINGS_UCS2 len 41  2 strings\n"));
  // Quotes and control characters come out as backslash escapes, which keeps each string on a
  // single line of the listing.
  EXPECT_THAT(Output, HasSubstr("id 2 \"Say \\\"hi\\\"\\n\"\n"));
  EXPECT_THAT(Output, HasSubstr("id 3 \"tab\\there\"\n"));
  EXPECT_THAT(Output, HasSubstr(" END package, length 4\n"));
}

TEST_F(ListerTest, MalformedInputExitsWithTheOffset) {
  Bytes Valid = PackageArray({Strings("en-US", u"English", u"Boot", u"Main"), Forms()});
  Bytes Cut = Valid;
  // The lengths are adjusted below to match the cut; otherwise a length mismatch would be reported
  // before the opcodes are reached.
  Cut.resize(Valid.size() - 2); // the formset's END is gone
  // Rewrites the 32-bit array length, low byte first.
  for (size_t Index = 0; Index < 4; Index++) {
    Cut[Index] = UINT8(Cut.size() >> (8 * Index));
  }
  // The form package starts at 4 + 97 = 101 with its 24-bit length. Only the low byte is changed,
  // which works while that byte is at least 2; a larger form may need a borrow.
  Cut[101] = UINT8(Cut[101] - 2); // and the form package's length agrees
  std::string File = Write("cut.hpk", Cut);
  EXPECT_EQ(1, Run({File}));
  // The error comes before any listing is written, so there is no partial output.
  EXPECT_EQ("", Output);
  EXPECT_EQ("hii-list: " + File + ": offset 0x00000069: FORM_SET opcode: scope is not closed before the end (0x" +
                [&] {
                  // Eight hex digits and the terminator fit with room to spare.
                  char Buffer[16];
                  std::snprintf(Buffer, sizeof(Buffer), "%08zX", Cut.size());
                  return std::string(Buffer);
                }() + ")\n",
            Errors);

  std::string Good = Write("good.hpk", Valid);
  // A malformed strings file fails the run just as a malformed main file does, and the offset
  // refers to the strings file.
  EXPECT_EQ(1, Run({Good, "--strings", File}));
  EXPECT_THAT(Errors, HasSubstr("offset 0x00000069"));

  // Status 2 covers runs that never get to parse: no file named, an unknown option, or a file that
  // cannot be opened.
  EXPECT_EQ(2, Run({}));
  EXPECT_EQ(2, Run({Good, "--bogus"}));
  EXPECT_EQ(2, Run({(std::filesystem::path(File).parent_path() / "missing.hpk").string()}));
  EXPECT_THAT(Errors, HasSubstr("cannot open"));
  // Errors holds the message of the missing file alone; with nothing parsed there is no offset to
  // give.
  EXPECT_THAT(Errors, Not(HasSubstr("offset")));
}

} // namespace
