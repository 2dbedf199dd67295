// hii-strc: the bytes of string packages, the generated sources, and every
// fault of a string source reported at its file and line with nothing
// written.
#include "CompilerRun.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using hiitest::HexBytes;
using hiitest::HexText;
using hiitest::ReadBytes;
using hiitest::RunProgram;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads a whole file as text by streaming its buffer into a string. A file that cannot be opened
// gives an empty string rather than an exception, so a missing output shows up as a failed
// substring expectation in the calling test.
std::string ReadText(const std::filesystem::path &Path) {
  std::ifstream Stream(Path);
  std::ostringstream Text;
  Text << Stream.rdbuf();
  return Text.str();
}

// Shared fixture: Compile runs the program on files written to the scratch directory and Binary
// reads back the raw array of that run. All runs of one test share the same out directory, so a
// second Compile replaces the array of the first, and a test that expects no outputs has to remove
// out before the run it checks.
class StringCompilerTest : public hiitest::ScratchTest {
protected:
  // Compiles the given sources (in order) as Name into Dir()/out, with the
  // raw array in Dir()/out/strings.bin.
  hiitest::Run Compile(const std::vector<std::filesystem::path> &Sources,
                       std::vector<std::string> Extra = {}) {
    // The raw array goes into the output directory itself, so removing or looking for Dir()/out
    // covers the generated sources and the binary together.
    std::vector<std::string> Arguments = {"--name",    "Test",
                                          "--out-dir", (Dir() / "out").string(),
                                          "--binary",  (Dir() / "out" / "strings.bin").string()};
    // Extra options go in before the source paths, so the command line always ends with the
    // sources in the order given. That order matters, because it decides the order of the
    // packages.
    Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
    for (const auto &Source : Sources) {
      Arguments.push_back(Source.string());
    }
    return RunProgram(HII_STRC_PATH, Arguments);
  }
  // Reads the array left by the latest successful Compile. Take a copy before compiling again if
  // two runs are to be compared.
  std::vector<uint8_t> Binary() { return ReadBytes(Dir() / "out" / "strings.bin"); }
};

// Pins the complete array byte for byte, so any change of layout shows here first. String blocks
// carry no ID: the reader counts up from 1, which is why the missing IDs 3 and 4 need a block of
// their own before string 5.
TEST_F(StringCompilerTest, PackageArrayBytesWithASkipRun) {
  auto En = Write("en.uni", "#language \"en-US\"\n"
                            "STR_LANGUAGE_NAME 1 \"En\"\n"
                            "STR_B             2 \"ab\"   // IDs 3 and 4 are missing\n"
                            "STR_E             5 \"x\"\n");
  auto Result = Compile({En});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  // The sizes add up as follows: the header is 4 + 8 + 32 + 2 + 6 = 52 bytes, the blocks are 7 + 7
  // + 3 + 5 + 1 = 23, so the package has 75 (4B) bytes. The array length counts its own 4 bytes as
  // well, which gives 79 (4F). Numbers are little-endian, so the skip count 2 is stored as 02 00.
  std::vector<uint8_t> Expected = HexBytes("4F 00 00 00"             // array length: 79
                                           "4B 00 00 04"             // string package, 75 bytes
                                           "34 00 00 00 34 00 00 00" // HdrSize, StringInfoOffset: 52
                                           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // LanguageWindow
                                           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" //
                                           "01 00"                // LanguageName: string 1
                                           "65 6E 2D 55 53 00"    // "en-US"
                                           "14 45 00 6E 00 00 00" // 1 "En"
                                           "14 61 00 62 00 00 00" // 2 "ab"
                                           "21 02 00"             // skip 3 and 4
                                           "14 78 00 00 00"       // 5 "x"
                                           "00");                 // end
  // Both sides are compared as hex text so that a mismatch can be read as bytes in the failure
  // message.
  EXPECT_EQ(HexText(Expected), HexText(Binary()));
}

TEST_F(StringCompilerTest, ALanguageSplitOverFilesIsOnePackage) {
  // Pages keep their strings in files of their own; files with the same tag
  // make one package, IDs in order whatever file order, and a language that
  // comes back later keeps the place of its first file.
  auto Whole = Write("whole/en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"En\"\nSTR_B 2 \"b\"\n"
                                     "STR_C 3 \"c\"\n");
  auto Fr = Write("split/fr.uni", "#language \"fr-FR\"\nSTR_LANGUAGE_NAME 1 \"Fr\"\n");
  // The IDs stand as 3, 1 in this file and 2 comes from the next one. Neither the order in a file
  // nor the order of the files gives 1, 2, 3, so the arrays match only if the merged strings are
  // sorted by ID.
  auto PartOne = Write("split/en-a.uni", "#language \"en-US\"\nSTR_C 3 \"c\"\nSTR_LANGUAGE_NAME 1 \"En\"\n");
  auto PartTwo = Write("split/en-b.uni", "#language \"en-US\"\nSTR_B 2 \"b\"\n");
  auto WholeFr = Write("whole/fr.uni", "#language \"fr-FR\"\nSTR_LANGUAGE_NAME 1 \"Fr\"\n");
  ASSERT_EQ(0, Compile({Whole, WholeFr}).ExitCode);
  // Must be read before the second Compile, which writes its array to the same path.
  std::vector<uint8_t> Expected = Binary();
  // French stands between the two English parts. English must still come out first, as in the
  // reference run, and the late part must neither open a third package nor move the English one
  // behind the French.
  auto Result = Compile({PartOne, Fr, PartTwo});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  EXPECT_EQ(HexText(Expected), HexText(Binary()));
}

TEST_F(StringCompilerTest, HeaderSizeFollowsTheTagAndPackagesFollowTheCommandLine) {
  // HdrSize = StringInfoOffset = 46 + tag length + 1, for each package, in
  // the order the sources are given.
  struct Language {
    const char *Tag;
    // The tags have 2, 5 and 10 characters: 46 + 2 + 1 = 49, 46 + 5 + 1 = 52 and 46 + 10 + 1 = 57.
    // The 46 bytes are the fixed fields before the tag and the 1 is its terminating zero.
    uint32_t HeaderSize;
  } Languages[] = {{"fr", 49}, {"en-US", 52}, {"zh-Hant-TW", 57}};
  std::vector<std::filesystem::path> Sources;
  for (const Language &L : Languages) {
    // The tag doubles as the text of string 1, so the expected length of each package can be
    // worked out from the tag alone.
    Sources.push_back(Write(std::string(L.Tag) + ".uni", std::string("#language \"") + L.Tag +
                                                             "\"\nSTR_LANGUAGE_NAME 1 \"" + L.Tag + "\"\n"));
  }
  auto Result = Compile(Sources);
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary();
  // Reads a little-endian 32-bit number at a byte offset. It does not check the offset itself; the
  // size assertions ahead of its calls do that.
  auto U32 = [&](size_t At) {
    return uint32_t(Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | Data[At + 3] << 24);
  };
  ASSERT_GE(Data.size(), 4u);
  EXPECT_EQ(Data.size(), U32(0));
  // The first package starts behind the 4-byte array length.
  size_t At = 4;
  for (const Language &L : Languages) {
    SCOPED_TRACE(L.Tag);
    ASSERT_LT(At + 52, Data.size());
    // The first word of a package holds the length in its low 24 bits and the type in the top
    // byte. For 4B 00 00 04 the word is 0x0400004B, so the mask leaves 0x4B = 75, and the type 04
    // is checked separately as the fourth byte.
    uint32_t Length = U32(At) & 0xFFFFFF;
    EXPECT_EQ(0x04, Data[At + 3]);
    EXPECT_EQ(L.HeaderSize, U32(At + 4));
    EXPECT_EQ(L.HeaderSize, U32(At + 8));
    // The tag is read as a C string from offset 46, so this also needs the terminating zero to be
    // in its place.
    EXPECT_EQ(std::string(L.Tag), std::string(reinterpret_cast<const char *>(&Data[At + 46])));
    // The blocks: string 1 (UCS-2 of the tag) then the end block.
    EXPECT_EQ(L.HeaderSize + 1 + 2 * (std::strlen(L.Tag) + 1) + 1, Length);
    // The string block must begin right at the end of the header and the end block must be the
    // last byte of the package. For "fr" the length is 49 + 1 + 2 * 3 + 1 = 57, so 0x14 is at
    // offset 49 and 0x00 at offset 56.
    EXPECT_EQ(0x14, Data[At + L.HeaderSize]);
    EXPECT_EQ(0x00, Data[At + Length - 1]);
    // Packages follow each other without padding, so the length of one leads straight to the next.
    At += Length;
  }
  // The walk has to stop exactly at the end of the array: nothing may follow the last package.
  EXPECT_EQ(Data.size(), At);
}

TEST_F(StringCompilerTest, LiteralsEscapesAndContinuationLines) {
  // One string is built from four literals over three lines, with a comment line in between, and
  // its ID is given in hex. The doubled backslashes put the escapes into the file for the program
  // to decode, while \xC3\xA9 and \xE2\x82\xAC put raw UTF-8 bytes there. U+00E9 therefore arrives
  // by both routes and must give the same E9 00.
  auto En = Write("en.uni", "\xEF\xBB\xBF// a byte order mark and a comment first\n"
                            "#language \"en-US\"   // the tag\n"
                            "STR_LANGUAGE_NAME 0x1 \"A\" \"B\"\n"
                            "  // a comment between the parts\n"
                            "                      \"\\\"\\\\\\n\\r\\t\\u00E9\"\n"
                            "                      \"\xC3\xA9\xE2\x82\xAC\"  // UTF-8: U+00E9 U+20AC\n");
  auto Result = Compile({En});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary();
  // Cuts out the single string block: 4 bytes of array length and the 52-byte en-US header are
  // skipped in front, and the end block is dropped behind.
  std::vector<uint8_t> Block(Data.begin() + 4 + 52, Data.end() - 1);
  EXPECT_EQ(HexText(HexBytes("14  41 00 42 00  22 00 5C 00 0A 00 0D 00 09 00 E9 00  E9 00 AC 20  00 00")),
            HexText(Block));
}

TEST_F(StringCompilerTest, WideCharactersTakeTwoCharacterCells) {
  // Each wide character is preceded by U+200B, so that it takes two columns
  // of the console; narrow text, Cyrillic included, stays as written.
  auto Ja = Write("ja.uni", "#language \"ja-JA\"\n"
                            "STR_LANGUAGE_NAME 1 \"\u65E5\"\n"           // wide alone
                            "STR_MIXED 2 \"BIOS \u8A2D\u5B9A (F10)\"\n" // narrow, wide run, narrow
                            "STR_CYRILLIC 3 \"\u0414a\"\n");             // Cyrillic is narrow
  auto Result = Compile({Ja});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary();
  // The strings are searched for in the hex text of the whole array, so these checks do not depend
  // on offsets or on the blocks around them.
  std::string Hex = HexText(Data);
  EXPECT_THAT(Hex, HasSubstr("14 0B 20 E5 65 00 00"));
  EXPECT_THAT(Hex, HasSubstr("14 42 00 49 00 4F 00 53 00 20 00 0B 20 2D 8A 0B 20 9A 5B 20 00 28 00 46 00 31 00 30 00 "
                             "29 00 00 00"));
  // The first 14 is the block type and the second is the low byte of U+0414. No 0B 20 may stand
  // between them, since Cyrillic is narrow.
  EXPECT_THAT(Hex, HasSubstr("14 14 04 61 00 00 00"));
}

TEST_F(StringCompilerTest, LongestPossibleSkipRun) {
  // IDs 1 and 65535: the 65533 IDs between are one SKIP2 block.
  auto En = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\nSTR_LAST 65535 \"L\"\n");
  auto Result = Compile({En});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary();
  // Unlike the slice in the literals test, this one keeps the end block. The skipped IDs run from
  // 2 to 65534, which is 65533 = 0xFFFD of them, stored as FD FF. The count still fits the 16 bits
  // of a single block.
  std::vector<uint8_t> Blocks(Data.begin() + 4 + 52, Data.end());
  EXPECT_EQ(HexText(HexBytes("14 45 00 00 00  21 FD FF  14 4C 00 00 00  00")), HexText(Blocks));
}

TEST_F(StringCompilerTest, GeneratedSources) {
  auto En = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"English\"\nSTR_MAIN 812 \"Main\"\n");
  // Each language defines a string the other lacks. That is accepted without --require-ids-from,
  // and the generated IDs must be the union of both.
  auto De = Write("de.uni", "#language \"de-DE\"\nSTR_LANGUAGE_NAME 1 \"Deutsch\"\nSTR_ONLY_DE 900 \"x\"\n");
  auto Result = Compile({En, De});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  // The list covers the whole scratch directory, sources included, so a stray temporary or an
  // extra output would fail the test too.
  EXPECT_EQ((std::vector<std::string>{"de.uni", "en.uni", "out/TestStringIds.h", "out/TestStrings.cpp",
                                      "out/TestStrings.h", "out/strings.bin"}),
            Files());
  std::string Ids = ReadText(Dir() / "out" / "TestStringIds.h");
  EXPECT_THAT(Ids, HasSubstr("#include <Uefi.h>"));
  // The three lines are one substring, so they must be adjacent and in ascending order of ID, and
  // STR_LANGUAGE_NAME must appear once although both languages define it.
  EXPECT_THAT(Ids, HasSubstr("constexpr EFI_STRING_ID STR_LANGUAGE_NAME = 1;\n"
                             "constexpr EFI_STRING_ID STR_MAIN = 812;\n"
                             "constexpr EFI_STRING_ID STR_ONLY_DE = 900;\n"));
  std::string Header = ReadText(Dir() / "out" / "TestStrings.h");
  EXPECT_THAT(Header, HasSubstr("extern const UINT8 TestStringPackages[];"));
  EXPECT_THAT(Header, HasSubstr("extern const UINTN TestStringPackagesSize;"));
  std::string Source = ReadText(Dir() / "out" / "TestStrings.cpp");
  // The size in the static_assert is taken from the raw array of the same run, which ties the
  // generated C++ array to the binary file.
  EXPECT_THAT(Source, HasSubstr("alignas(4) constinit const UINT8 TestStringPackages[] = {"));
  EXPECT_THAT(Source, HasSubstr("static_assert(sizeof(TestStringPackages) == " +
                                std::to_string(Binary().size()) + ");"));
}

TEST_F(StringCompilerTest, TranslatedLanguagesKeepDirectivesAndLeaveNothingInEnglish) {
  // The reference: a sentence with directives, a product name and a text
  // with a literal percent sign.
  auto En = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"English\"\n"
                            "STR_EXECUTED 2 \"Executed on: %s (%r)\"\nSTR_TPM 3 \"TPM\"\n"
                            "STR_LEVEL 4 \"Level 100%% - %02d\"\nSTR_EMPTY 5 \"\"\n");
  struct Case {
    const char *Name;
    // A case may leave out strings of the reference. Most cases here define just the one they
    // test, and the missing ones are no fault.
    const char *German;  // the definitions after string 1
    const char *Kept;    // the list of names kept as in English
    unsigned Line;       // 0: accepted
    // Directives are compared in order, because print arguments are taken by position: "%r %s"
    // against "%s %r" would pair each directive with the wrong argument. The text of a directive
    // counts as well, so %d does not match %02d, while %% takes no argument and is left out.
    const char *Message; // in the error, with the file named
    bool InList;         // the error is in the list file
  } Cases[] = {
      {"translated, the product name kept on the list",
       "STR_EXECUTED 2 \"Ausgeführt am: %s (%r)\"\nSTR_TPM 3 \"TPM\"\nSTR_LEVEL 4 \"Stufe 100%% - %02d\"\n"
       "STR_EMPTY 5 \"\"\n",
       "// the same in German\nSTR_TPM\n", 0, "", false},
      {"left in English",
       "STR_EXECUTED 2 \"Executed on: %s (%r)\"\nSTR_TPM 3 \"TPM\"\nSTR_LEVEL 4 \"Stufe 100%% - %02d\"\n",
       "STR_TPM\n", 3, "STR_EXECUTED is still the en-US text", false},
      {"directives swapped", "STR_EXECUTED 2 \"Am %r: %s\"\n", "", 3,
       "print directives %r %s differ from en-US's %s %r", false},
      {"a directive lost", "STR_EXECUTED 2 \"Ausgeführt am: %s\"\n", "", 3,
       "print directives %s differ from en-US's %s %r", false},
      {"a directive changed", "STR_LEVEL 4 \"Stufe 100%% - %d\"\n", "", 3,
       "print directives %d differ from en-US's %02d", false},
      {"a literal percent sign is not a directive", "STR_LEVEL 4 \"Stufe 100 %% - %02d\"\n", "", 0, "", false},
      {"a kept name that is not defined", "STR_TPM 3 \"TPM\"\n", "STR_TPM\nSTR_NONE\n", 2,
       "STR_NONE is not a string of de-DE", true},
      {"a kept name that was translated", "STR_TPM 3 \"TPM-Chip\"\n", "STR_TPM\n", 1,
       "STR_TPM is listed as kept but differs", true},
      {"a listed name twice", "STR_TPM 3 \"TPM\"\n", "STR_TPM\n  STR_TPM  \n", 2, "already listed at line 1", true},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Folder = "translated" + std::to_string(Index++);
    auto De = Write(Folder + "/de.uni", std::string("#language \"de-DE\"\nSTR_LANGUAGE_NAME 1 \"Deutsch\"\n") + C.German);
    auto Kept = Write(Folder + "/same.txt", C.Kept);
    // An accepted case leaves its outputs behind. Without this the next rejected case would find
    // them and fail its check that nothing was written.
    std::filesystem::remove_all(Dir() / "out");
    auto Result = Compile({En, De}, {"--require-ids-from", "en-US", "--translated", "de-DE=" + Kept.string()});
    if (C.Line == 0) {
      EXPECT_EQ(0, Result.ExitCode) << Result.Output;
      continue;
    }
    EXPECT_EQ(1, Result.ExitCode);
    // A fault of the list itself is reported at the list file, all others at the German source.
    std::string File = C.InList ? Kept.string() : De.string();
    EXPECT_THAT(Result.FirstLine(), StartsWith(File + ":" + std::to_string(C.Line) + ": error: ")) << Result.Output;
    EXPECT_THAT(Result.FirstLine(), HasSubstr(C.Message));
    EXPECT_FALSE(std::filesystem::exists(Dir() / "out")) << "outputs written";
  }
  // Untranslated languages (no list given) are not checked.
  std::filesystem::remove_all(Dir() / "out");
  // STR_TPM has the English text here, which would be an error for a language named with
  // --translated. Only the check of the IDs applies to French in this run.
  auto Fr = Write("fr.uni", "#language \"fr-FR\"\nSTR_LANGUAGE_NAME 1 \"Français\"\nSTR_TPM 3 \"TPM\"\n");
  EXPECT_EQ(0, Compile({En, Fr}, {"--require-ids-from", "en-US"}).ExitCode);
}

TEST_F(StringCompilerTest, ReferenceLanguageCheck) {
  auto En = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\nSTR_A 2 \"a\"\nSTR_B 3 \"b\"\n");
  // STR_A is missing on purpose. The check goes one way: a language may lack strings of the
  // reference but may not add any.
  auto Fr = Write("fr.uni", "#language \"fr-FR\"\nSTR_LANGUAGE_NAME 1 \"F\"\nSTR_B 3 \"b\"\n");
  auto Extra = Write("xx.uni", "#language \"fr-CA\"\nSTR_LANGUAGE_NAME 1 \"F\"\n\nSTR_EXTRA 4 \"e\"\n");
  EXPECT_EQ(0, Compile({En, Fr}, {"--require-ids-from", "en-US"}).ExitCode);
  // Without the option a language may have IDs the others lack.
  EXPECT_EQ(0, Compile({En, Extra}).ExitCode);

  // The successful runs above have created the directory, so it must go before its absence can
  // mean anything.
  std::filesystem::remove_all(Dir() / "out");
  auto Result = Compile({En, Extra}, {"--require-ids-from", "en-US"});
  EXPECT_NE(0, Result.ExitCode);
  EXPECT_THAT(Result.FirstLine(), StartsWith(Extra.string() + ":4: error: STR_EXTRA (ID 4)"));
  EXPECT_THAT(Result.FirstLine(), HasSubstr("reference language en-US"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "out"));

  Result = Compile({En, Fr}, {"--require-ids-from", "de-DE"});
  EXPECT_NE(0, Result.ExitCode);
  // This fault belongs to the command line and not to a source, so no file and line are expected
  // and the message is looked for in the whole output.
  EXPECT_THAT(Result.Output, HasSubstr("--require-ids-from de-DE: no source has that language"));
}

// Every fault: the first line of the output is "<file>:<line>: error: ..."
// and nothing is written.
TEST_F(StringCompilerTest, MalformedSourcesNameFileAndLineAndWriteNothing) {
  const std::string Head = "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\n"; // lines 1 and 2
  const std::string French = "#language \"fr-FR\"\nSTR_LANGUAGE_NAME 1 \"F\"\n";
  struct Case {
    const char *Name;
    // More than one source is needed only for faults between files; there the second file is the
    // one blamed, since the first definition read is taken as the valid one.
    std::vector<std::string> Sources; // a.uni, b.uni, ...
    const char *File;                 // the file at fault
    unsigned Line;
    const char *Message; // a part of the message
  } Cases[] = {
      {"unknown directive", {"#langauge \"en-US\"\n"}, "a.uni", 1, "unknown directive '#langauge'"},
      {"definition before #language", {"STR_A 1 \"a\"\n"}, "a.uni", 1, "first directive must be #language"},
      {"no directive at all", {"// nothing\n"}, "a.uni", 1, "no #language directive"},
      {"second #language", {Head + "#language \"fr-FR\"\n"}, "a.uni", 3, "second #language directive"},
      {"malformed tag", {"#language \"en_US\"\n"}, "a.uni", 1, "malformed language tag"},
      {"duplicate name",
       {Head + "STR_A 2 \"a\"\nSTR_A 3 \"b\"\n"},
       "a.uni",
       4,
       "STR_A is already defined at"},
      {"duplicate ID", {Head + "STR_A 2 \"a\"\nSTR_B 2 \"b\"\n"}, "a.uni", 4, "already used by STR_A at"},
      {"ID 0", {Head + "STR_A 0 \"a\"\n"}, "a.uni", 3, "out of range"},
      {"ID above 65535", {Head + "STR_A 65536 \"a\"\n"}, "a.uni", 3, "out of range"},
      {"malformed ID", {Head + "STR_A 12a \"a\"\n"}, "a.uni", 3, "malformed string ID '12a'"},
      {"no ID", {Head + "STR_A \"a\"\n"}, "a.uni", 3, "expected a string ID after STR_A"},
      {"unterminated literal", {Head + "STR_A 2 \"abc\n"}, "a.uni", 3, "unterminated string literal"},
      {"unknown escape", {Head + "STR_A 2 \"a\\q\"\n"}, "a.uni", 3, "unknown escape \\q"},
      {"short \\u escape", {Head + "STR_A 2 \"\\u12\"\n"}, "a.uni", 3, "\\u takes four hex digits"},
      {"surrogate escape", {Head + "STR_A 2 \"\\uD83D\"\n"}, "a.uni", 3, "surrogate"},
      {"U+0000 escape", {Head + "STR_A 2 \"\\u0000\"\n"}, "a.uni", 3, "end the string early"},
      {"character above U+FFFF",
       {Head + "STR_A 2 \"\xF0\x9F\x98\x80\"\n"},
       "a.uni",
       3,
       "U+1F600 is outside UCS-2"},
      {"invalid UTF-8", {Head + "STR_A 2 \"\xC3\x28\"\n"}, "a.uni", 3, "invalid UTF-8"},
      {"raw control character", {Head + "STR_A 2 \"a\x01\"\n"}, "a.uni", 3, "control character U+0001"},
      {"literal outside a definition",
       {"#language \"en-US\"\n\"a\"\n"},
       "a.uni",
       2,
       "string literal outside a definition"},
      {"definition without literal",
       {Head + "STR_A 2\nSTR_B 3 \"b\"\n"},
       "a.uni",
       3,
       "STR_A has no string literal"},
      {"text after the literal", {Head + "STR_A 2 \"a\" junk\n"}, "a.uni", 3, "unexpected text after"},
      {"name not an identifier", {Head + "3STR 2 \"a\"\n"}, "a.uni", 3, "unexpected character '3'"},
      {"no string 1", {"#language \"en-US\"\nSTR_A 2 \"a\"\n"}, "a.uni", 1, "has no string 1"},
      {"a name with another ID in another language",
       {Head + "STR_A 2 \"a\"\n", French + "STR_X 3 \"x\"\nSTR_A 4 \"a\"\n"},
       "b.uni",
       4,
       "STR_A has ID 4 here but ID 2 at "},
      {"an ID with another name in another language",
       {Head + "STR_A 2 \"a\"\n", French + "STR_B 2 \"b\"\n"},
       "b.uni",
       3,
       "ID 2 is STR_B here but STR_A at "},
      {"a name twice in a language split over files",
       {Head + "STR_A 2 \"a\"\n", "#language \"en-US\"\nSTR_A 3 \"a\"\n"},
       "b.uni",
       2,
       "STR_A is already defined in en-US at "},
      {"an ID twice in a language split over files",
       {Head + "STR_A 2 \"a\"\n", "#language \"en-US\"\nSTR_B 2 \"b\"\n"},
       "b.uni",
       2,
       "ID 2 of STR_B is already used in en-US by STR_A at "},
  };
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    const Case &C = Cases[Index];
    SCOPED_TRACE(C.Name);
    // A relative path, as Write expects. Everything that is passed to the program or looked up on
    // disk is built from it with Dir() in front.
    std::filesystem::path Folder = "case" + std::to_string(Index);
    std::vector<std::filesystem::path> Paths;
    for (size_t Source = 0; Source < C.Sources.size(); Source++) {
      // The index picks the letter: source 0 becomes a.uni and source 1 becomes b.uni, the names
      // used in the File column.
      Paths.push_back(
          Write((Folder / (std::string(1, char('a' + Source)) + ".uni")).string(), C.Sources[Source]));
    }
    // The command line is built here because each case has a folder of its own, so no case can see
    // the files of another. The binary is placed outside out, which lets the two kinds of output
    // be checked separately below.
    std::vector<std::string> Arguments = {"--name",    "Test",
                                          "--out-dir", (Dir() / Folder / "out").string(),
                                          "--binary",  (Dir() / Folder / "strings.bin").string()};
    for (const auto &Path : Paths) {
      Arguments.push_back(Path.string());
    }
    auto Result = RunProgram(HII_STRC_PATH, Arguments);
    EXPECT_EQ(1, Result.ExitCode);
    std::string Place = (Dir() / Folder / C.File).string() + ":" + std::to_string(C.Line) + ": error: ";
    EXPECT_THAT(Result.FirstLine(), StartsWith(Place)) << Result.Output;
    EXPECT_THAT(Result.FirstLine(), HasSubstr(C.Message));
    // The four faults between files have " at " in their message. The error line starts with
    // b.uni, and the earlier definition it refers to is in a.uni, so that path must turn up in the
    // same line.
    if (std::string(C.Message).find(" at ") != std::string::npos ||
        std::string(C.Message).find("given by") != std::string::npos) {
      // The other place is named too.
      EXPECT_THAT(Result.FirstLine(), HasSubstr((Dir() / Folder / "a.uni").string() + ":"));
    }
    EXPECT_FALSE(std::filesystem::exists(Dir() / Folder / "out")) << "outputs written";
    EXPECT_FALSE(std::filesystem::exists(Dir() / Folder / "strings.bin")) << "binary written";
  }
}

TEST_F(StringCompilerTest, FailedRunLeavesEarlierOutputsAsTheyWere) {
  auto Good = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\n");
  ASSERT_EQ(0, Compile({Good}).ExitCode);
  std::vector<std::string> Before = Files();
  std::string Source = ReadText(Dir() / "out" / "TestStrings.cpp");
  // The local variable hides the fixture's method of the same name, hence the explicit this-> here
  // and in the comparison below.
  std::vector<uint8_t> Binary = this->Binary();

  // Overwrites the same file, so the path in Good now leads to a source with an unknown escape.
  // The file list stays comparable because no name is added.
  Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\nSTR_BAD 2 \"\\x\"\n");
  EXPECT_EQ(1, Compile({Good}).ExitCode);
  EXPECT_EQ(Before, Files()); // no temporary left behind either
  EXPECT_EQ(Source, ReadText(Dir() / "out" / "TestStrings.cpp"));
  EXPECT_EQ(Binary, this->Binary());
}

// Calls the program directly, since Compile always passes a name and an output directory and could
// not leave them out.
TEST_F(StringCompilerTest, CommandLineFaults) {
  auto En = Write("en.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\n");
  struct Case {
    std::vector<std::string> Arguments;
    const char *Message;
  } Cases[] = {
      {{"--out-dir", Dir().string(), En.string()}, "usage: hii-strc"},
      {{"--name", "Test", "--out-dir", Dir().string()}, "usage: hii-strc"},
      {{"--name", "Not-An-Identifier", "--out-dir", Dir().string(), En.string()}, "is not a C identifier"},
      {{"--name", "Test", "--out-dir", Dir().string(), "--colour", En.string()}, "unknown option --colour"},
      {{"--name", "Test", "--out-dir", Dir().string(), (Dir() / "missing.uni").string()}, "cannot read"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Message);
    auto Result = RunProgram(HII_STRC_PATH, C.Arguments);
    EXPECT_EQ(1, Result.ExitCode);
    EXPECT_THAT(Result.Output, HasSubstr(C.Message));
  }
  // The scratch directory itself was the output directory in every case, so any output would stand
  // next to en.uni. One look after the loop therefore covers all the runs.
  EXPECT_EQ(std::vector<std::string>{"en.uni"}, Files());
}

} // namespace
