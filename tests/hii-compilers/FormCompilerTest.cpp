// hii-formc: the bytes of every statement kind, the generator against the
// statements written out by hand, and every fault of a form source reported
// at its file and line with nothing written.
#include "CompilerRun.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace {

using hiitest::HexBytes;
using hiitest::HexText;
using hiitest::ReadBytes;
using hiitest::RunProgram;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The forms' bytes hold only the string IDs, little-endian, so STR_A appears as 10 00 and
// STR_TITLE as 02 00 in the expected bytes. A changed ID therefore changes what many tests expect,
// and names left out here, such as STR_NOPE, serve the fault cases.
constexpr char Strings[] = "#language \"en-US\"\n"
                           "STR_LANGUAGE_NAME 1 \"English\"\n"
                           "STR_TITLE 2 \"Title\"\n"
                           "STR_HELP 3 \"Help\"\n"
                           "STR_A 0x10 \"A\"\n"
                           "STR_B 0x11 \"B\"\n"
                           "STR_C 0x12 \"C\"\n"
                           "STR_D 0x13 \"D\"\n";

// A formset around Body: Body's first line is line 8 of the file, after the
// Prelude's lines. Postlude comes after the formset.
std::string Wrap(const std::string &Body, const std::string &Prelude = "", const std::string &Postlude = "") {
  return Prelude +
         "formset {\n"
         "  guid 11223344-5566-7788-99AA-BBCCDDEEFF00\n"
         "  title STR_TITLE\n"
         "  help STR_HELP\n"
         "  classguid 93039971-8545-4B04-B45E-32EB8326040E\n"
         "  varstore Store id 1 size 16 guid 01020304-0506-0708-090A-0B0C0D0E0F10\n"
         "  form id 1 title STR_TITLE {\n" +
         Body + (Body.empty() || Body.back() == '\n' ? "" : "\n") +
         "  }\n"
         "}\n" +
         Postlude;
}

// Bytes of Wrap(""): package array, formset, varstore, form (81 bytes), then
// the ends of the form and the formset.
constexpr char EmptyFormSet[] =
    "55 00 00 00"                                           // array: 85 bytes
    "51 00 00 02"                                           // form package: 81 bytes
    "0E A7 44 33 22 11 66 55 88 77 99 AA BB CC DD EE FF 00" // formset, scope, 23 + 16 bytes
    "02 00 03 00 01"                                        //   title, help, one class GUID
    "71 99 03 93 45 85 04 4B B4 5E 32 EB 83 26 04 0E"       //   the class GUID
    "24 1C 04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10" // varstore, 22 + 6 bytes
    "01 00 10 00 53 74 6F 72 65 00"                         //   ID 1, 16 bytes, "Store"
    "01 86 01 00 02 00"                                     // form 1, scope
    "29 02 29 02";                                          // end form, end formset
// The 4-byte array length, the 4-byte package header, 39 bytes of formset, 28 of varstore and 6 of
// form opcode add up to 81. The varstore's part includes the name Store with its NUL, so a name of
// another length moves the body as well. The package length is also 81, but by coincidence: it
// leaves out the 4 bytes of the array length and counts the 4 bytes of the two ends.
constexpr size_t BodyStart = 81;

std::string ReadText(const std::filesystem::path &Path) {
  std::ifstream Stream(Path);
  std::ostringstream Text;
  Text << Stream.rdbuf();
  return Text.str();
}

// Common setup: a strings file, a compile into a folder per source, and access to the raw array
// the compiler writes with --binary, which lets the tests compare bytes without building the
// generated C++.
class FormCompilerTest : public hiitest::ScratchTest {
protected:
  void SetUp() override {
    // The base class goes first, as Write puts strings.uni into the scratch folder that it
    // manages.
    ScratchTest::SetUp();
    mStrings = Write("strings.uni", Strings);
  }

  // Compiles Source (written to <Folder>/form.hfr) into <Folder>/out, the raw
  // array into <Folder>/forms.bin.
  hiitest::Run Compile(const std::string &Source, const std::string &Folder = "one") {
    // Source and outputs share Folder, so a test that compiles several sources gives each a folder
    // of its own; otherwise a file from an earlier compile could pass for this one's. The name
    // Test is what the generated names start with, as in TestIfr.h.
    auto Path = Write(Folder + "/form.hfr", Source);
    return RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / Folder / "out").string(),
                                       "--strings", mStrings.string(), "--binary",
                                       (Dir() / Folder / "forms.bin").string(), Path.string()});
  }
  std::vector<uint8_t> Binary(const std::string &Folder = "one") {
    return ReadBytes(Dir() / Folder / "forms.bin");
  }

  // The bytes Body compiles to inside the wrapper's form.
  std::string BodyBytes(const std::string &Body, const std::string &Prelude = "",
                        const std::string &Folder = "one") {
    // Goes through Wrap and cuts the frame off again, so a case states just the bytes of its own
    // statements. Changes of the frame itself are caught by FormSetFrameBytes.
    auto Result = Compile(Wrap(Body, Prelude), Folder);
    EXPECT_EQ(0, Result.ExitCode) << Result.Output;
    // A failed compile leaves no array to slice. The EXPECT above has recorded the failure, and
    // the function cannot use ASSERT because it returns a value.
    if (Result.ExitCode != 0) {
      return "";
    }
    std::vector<uint8_t> Data = Binary(Folder);
    EXPECT_GE(Data.size(), BodyStart + 4);
    // The last 4 bytes are the two ends, 29 02 29 02, of the form and the formset.
    return HexText(std::vector<uint8_t>(Data.begin() + BodyStart, Data.end() - 4));
  }

  std::filesystem::path mStrings;
};

TEST_F(FormCompilerTest, FormSetFrameBytes) {
  auto Result = Compile(Wrap(""));
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  EXPECT_EQ(HexText(HexBytes(EmptyFormSet)), HexText(Binary()));
}

// The formset opcode grows by 16 bytes a class GUID: 23 + 3 * 16 = 71 = 0x47, and with the scope
// bit 0x80 its length byte is C7. The count of class GUIDs follows the help string as 03. The
// class and subclass lines become opcodes of 21 bytes each, written before the default stores. The
// help text is given by number, 0x3, and must give the same 03 00 as STR_HELP does.
TEST_F(FormCompilerTest, FormSetWithThreeClassesExtensionsAndDefaultStores) {
  auto Result = Compile("formset {\n"
                        "  guid 11223344-5566-7788-99AA-BBCCDDEEFF00\n"
                        "  title STR_TITLE\n"
                        "  help 0x3\n"
                        "  classguid 93039971-8545-4B04-B45E-32EB8326040E\n"
                        "  classguid 00000000-0000-0000-0000-000000000001\n"
                        "  classguid FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFE\n"
                        "  class 0x0102\n"
                        "  subclass 3\n"
                        "  defaultstore id 0 prompt STR_A\n"
                        "  defaultstore id 1 prompt STR_B\n"
                        "  form id 0x1234 title STR_C {\n"
                        "  }\n"
                        "}\n");
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  // The array length is 0x8F = 143 and the package length 0x8B = 139: 4 bytes of package header,
  // 71 of formset, 42 for class and subclass, 12 for the default stores, 6 for the form and 4 for
  // the two ends.
  std::vector<uint8_t> Expected =
      HexBytes("8F 00 00 00  8B 00 00 02"
               "0E C7 44 33 22 11 66 55 88 77 99 AA BB CC DD EE FF 00 02 00 03 00 03" // 23 + 3 * 16 bytes
               "71 99 03 93 45 85 04 4B B4 5E 32 EB 83 26 04 0E"
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"
               "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE"
               "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 03 02 01" // class 0x0102
               "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 04 03 00" // subclass 3
               "5C 06 10 00 00 00"                                              // default store 0
               "5C 06 11 00 01 00"                                              // default store 1
               "01 86 34 12 12 00  29 02"                                       // form 0x1234
               "29 02");
  EXPECT_EQ(HexText(Expected), HexText(Binary()));
}

// Each body is compiled alone and its complete output compared, so a missing, extra or misplaced
// opcode fails the case. To read a row: the first byte is the opcode, the second its length, with
// 0x80 added when it opens a scope that a later 29 02 closes. A plain subtitle is 02 87, an opcode
// of 7 bytes that opens a scope, and then 29 02. A numeric opens a scope only when defaults are
// nested in it, so a one-byte numeric has the length byte 91 with a default and 11 without.
TEST_F(FormCompilerTest, StatementBytes) {
  // Conditions are written in postfix order. Q == 1 and not (0x110 == 0 or true) becomes 12 (Q
  // equals 1), 12 (question 0x110 equals 0), 46 (true), 16 (or), 17 (not), 15 (and). The first of
  // several opcodes carries the scope bit, 12 86 instead of 12 06, and an END closes the
  // expression before the statements that depend on it; the last END closes the condition block. A
  // != comes out as the comparison 12 followed by 17.
  struct Case {
    const char *Name;
    // Placed inside Wrap's form, so a stored question can use the 16-byte varstore Store, which
    // appears as ID 01 00 followed by the offset. A question without storage has 00 00 FF FF in
    // their place.
    const char *Body;
    // A trace of the first checkbox row: 06 0E opcode and length, 10 00 and 11 00 prompt and help,
    // 00 01 question ID 0x100, 01 00 varstore, 0F 00 offset 15, 14 the callback bit 04 with the
    // reset bit 10, and 03 both defaults. Values are little-endian: the year 2024 is E8 07. The
    // time 23:59:58 is 17 3B 3A.
    const char *Bytes;
  } Cases[] = {
      {"subtitle", "subtitle STR_A", "02 87 10 00 00 00 00 29 02"},
      {"subtitle with help, horizontal", "subtitle STR_A help STR_B horizontal", "02 87 10 00 11 00 01 29 02"},
      {"text with a value", "text STR_A value STR_B help STR_C", "03 08 10 00 12 00 11 00"},
      {"text by string ID", "text 0x10", "03 08 10 00 00 00 00 00"},
      {"checkbox on the last byte, every flag",
       "checkbox id 0x100 var Store[15] prompt STR_A help STR_B default default-mfg callback reset-required",
       "06 0E 10 00 11 00 00 01 01 00 0F 00 14 03"},
      {"read-only checkbox, Store.offset",
       "checkbox id 0x100 var Store.0x3 prompt STR_A help STR_B read-only",
       "06 0E 10 00 11 00 00 01 01 00 03 00 01 00"},
      {"action with a config string", "action id 0x101 prompt STR_A help STR_B config STR_C callback",
       "0C 0F 10 00 11 00 01 01 00 00 FF FF 04 12 00"},
      {"action without", "action id 0x101 prompt STR_A help STR_B",
       "0C 0F 10 00 11 00 01 01 00 00 FF FF 00 00 00"},
      {"ref", "ref id 0x102 form 1 prompt STR_A help STR_B", "0F 0F 10 00 11 00 02 01 00 00 FF FF 00 01 00"},
      {"ref with callback", "ref id 0x102 form 1 prompt STR_A help STR_B callback",
       "0F 0F 10 00 11 00 02 01 00 00 FF FF 04 01 00"},
      {"one-byte oneof",
       "oneof id 0x103 var Store[4] prompt STR_A help STR_B reset-required {\n"
       "  option STR_C value 1 default\n"
       "  option STR_D value 2\n"
       "}",
       "05 91 10 00 11 00 03 01 01 00 04 00 10 10 00 00 00"
       " 09 07 12 00 10 00 01  09 07 13 00 00 00 02  29 02"},
      {"two-byte oneof",
       "oneof id 0x104 var Store[6] width 2 prompt STR_A help STR_B {\n"
       "  option STR_C value 0x1234 default-mfg\n"
       "}",
       "05 94 10 00 11 00 04 01 01 00 06 00 00 11 00 00 00 00 00 00  09 08 12 00 20 01 34 12  29 02"},
      {"one-byte numeric with a default",
       "numeric id 0x105 var Store[8] prompt STR_A help STR_B min 1 max 9 step 2 default 3",
       "07 91 10 00 11 00 05 01 01 00 08 00 00 10 01 09 02  5B 06 00 00 00 03  29 02"},
      {"two-byte numeric, no strings, no step, hex",
       "numeric id 0x106 var Store[10] width 2 prompt 0 help 0 min 0x10 max 0x2000 display hex",
       "07 14 00 00 00 00 06 01 01 00 0A 00 00 21 10 00 00 20 00 00"},
      {"two-byte numeric with both defaults",
       "numeric id 0x106 var Store[14] width 2 prompt STR_A help STR_B min 0 max 0xFFFF default 2 "
       "default-mfg 0x1234 display int",
       "07 94 10 00 11 00 06 01 01 00 0E 00 00 01 00 00 FF FF 00 00"
       " 5B 07 00 00 01 02 00  5B 07 01 00 01 34 12  29 02"},
      {"clock date with a default", "date id 0x107 prompt STR_A help STR_B default 2024-02-29",
       "1A 8E 10 00 11 00 07 01 00 00 FF FF 00 10  5B 09 00 00 06 E8 07 02 1D  29 02"},
      {"stored date, both defaults",
       "date id 0x107 var Store[12] prompt STR_A help STR_B default 1999-12-31 default-mfg 2000-01-01",
       "1A 8E 10 00 11 00 07 01 01 00 0C 00 00 00  5B 09 00 00 06 CF 07 0C 1F  5B 09 01 00 06 D0 07 01 01  "
       "29 02"},
      {"stored time without a default", "time id 0x108 var Store[13] prompt STR_A help STR_B",
       "1B 0E 10 00 11 00 08 01 01 00 0D 00 00 00"},
      {"wake-up time with a default", "time id 0x108 prompt STR_A help STR_B storage wakeup default 23:59:58",
       "1B 8E 10 00 11 00 08 01 00 00 FF FF 00 20  5B 08 00 00 05 17 3B 3A  29 02"},
      {"label", "label 0x1234", "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 00 34 12"},
      // A string covers two bytes a character, here all sixteen of the varstore.
      {"string filling the varstore", "string id 0x109 var Store[0] prompt STR_A help STR_B max 8",
       "1C 10 10 00 11 00 09 01 01 00 00 00 00 00 08 00"},
      {"string with a minimum, callback", "string id 0x109 var Store[4] prompt STR_A help STR_B min 2 max 6 callback",
       "1C 10 10 00 11 00 09 01 01 00 04 00 04 02 06 00"},
      // A condition of several opcodes: postfix, the first opcode opens a
      // scope that an END after the last one closes, then the statements.
      {"suppressif, operands before operators, the expression scoped",
       "checkbox Q id 0x110 var Store[0] prompt STR_A help STR_B\n"
       "suppressif Q == 1 and not (0x110 == 0 or true) {\n"
       "  text STR_C\n"
       "}",
       "06 0E 10 00 11 00 10 01 01 00 00 00 00 00"
       " 0A 82  12 86 10 01 01 00  12 06 10 01 00 00  46 02  16 02  17 02  15 02  29 02"
       " 03 08 12 00 00 00 00 00  29 02"},
      {"grayoutif on a question defined later, !=",
       "grayoutif Q != 3 or Q == 4 {\n"
       "  subtitle STR_C\n"
       "}\n"
       "checkbox Q id 0x111 var Store[0] prompt STR_A help STR_B",
       "19 82  12 86 11 01 03 00  17 02  12 06 11 01 04 00  16 02  29 02  02 87 12 00 00 00 00 29 02  29 02"
       " 06 0E 10 00 11 00 11 01 01 00 00 00 00 00"},
      // One opcode stands alone: no scope bit, no END of its own.
      {"single comparison",
       "checkbox Q id 0x114 var Store[0] prompt STR_A help STR_B\n"
       "suppressif Q == 1 {\n"
       "  text STR_C\n"
       "}",
       "06 0E 10 00 11 00 14 01 01 00 00 00 00 00"
       " 0A 82  12 06 14 01 01 00  03 08 12 00 00 00 00 00  29 02"},
      {"single true in parentheses", "grayoutif (true) {\n  subtitle STR_C\n}",
       "19 82  46 02  02 87 12 00 00 00 00 29 02  29 02"},
      {"!= alone is two opcodes",
       "checkbox Q id 0x115 var Store[0] prompt STR_A help STR_B\n"
       "disableif Q != 0 {\n"
       "  text STR_C\n"
       "}",
       "06 0E 10 00 11 00 15 01 01 00 00 00 00 00"
       " 1E 82  12 86 15 01 00 00  17 02  29 02  03 08 12 00 00 00 00 00  29 02"},
      {"not of a constant", "suppressif not false {\n  subtitle STR_C\n}",
       "0A 82  47 82  17 02  29 02  02 87 12 00 00 00 00 29 02  29 02"},
      {"nested disableif and suppressif around options",
       "oneof Q id 0x112 var Store[1] prompt STR_A help STR_B {\n"
       "  option STR_C value 0\n"
       "  disableif false {\n"
       "    suppressif Q == 0 {\n"
       "      option STR_D value 1\n"
       "    }\n"
       "  }\n"
       "}",
       "05 91 10 00 11 00 12 01 01 00 01 00 00 10 00 00 00  09 07 12 00 00 00 00"
       " 1E 82 47 02  0A 82 12 06 12 01 00 00  09 07 13 00 00 00 01  29 02  29 02  29 02"},
      {"scoped condition around an option",
       "oneof Q id 0x116 var Store[1] prompt STR_A help STR_B {\n"
       "  option STR_C value 0\n"
       "  suppressif Q == 0 or Q == 2 {\n"
       "    option STR_D value 1\n"
       "  }\n"
       "}",
       "05 91 10 00 11 00 16 01 01 00 01 00 00 10 00 00 00  09 07 12 00 00 00 00"
       " 0A 82  12 86 16 01 00 00  12 06 16 01 02 00  16 02  29 02  09 07 13 00 00 00 01  29 02  29 02"},
      {"attributes on the lines of a block",
       "numeric id 0x113 {\n"
       "  var Store[2] prompt STR_A\n"
       "  help STR_B\n"
       "  min 0 max 4\n"
       "}",
       "07 11 10 00 11 00 13 01 01 00 02 00 00 10 00 04 00"},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(HexText(HexBytes(C.Bytes)), BodyBytes(C.Body, "", "case" + std::to_string(Index++)));
  }
}

// A ref stores the ID of its target form, and First names Second before Second is defined, so the
// compiler cannot settle the ID while it reads the ref line. The ref back to First covers the
// other direction. This formset has no varstore, and its refs carry 00 00 FF FF as their binding.
TEST_F(FormCompilerTest, RefToAFormDefinedLater) {
  auto Result = Compile("formset {\n"
                        "  guid 11223344-5566-7788-99AA-BBCCDDEEFF00\n"
                        "  title STR_TITLE\n"
                        "  help STR_HELP\n"
                        "  classguid 93039971-8545-4B04-B45E-32EB8326040E\n"
                        "  form First id 1 title STR_A {\n"
                        "    ref id 0x10 form Second prompt STR_B help STR_B\n"
                        "  }\n"
                        "  form Second id 0x0203 title STR_B {\n"
                        "    ref id 0x11 form First prompt STR_A help STR_A\n"
                        "  }\n"
                        "}\n");
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary();
  std::string Text = HexText(Data);
  EXPECT_THAT(Text, HasSubstr("0F 0F 11 00 11 00 10 00 00 00 FF FF 00 03 02")); // to 0x0203
  EXPECT_THAT(Text, HasSubstr("0F 0F 10 00 10 00 11 00 00 00 FF FF 00 01 00")); // to 1
}

// Each case compiles a source that uses the generator and one with the statements written out, and
// needs the same array from both. The expected bytes are not spelled out; StatementBytes covers
// those.
TEST_F(FormCompilerTest, GeneratedStatementsEqualTheWrittenOnes) {
  // The condition case uses these on both sides: its loop builds the names Q0 and Q1 from i and 1
  // - i, and both questions must exist. For i = 1 the loop must give Q1 == 1 and Q0 != 1.
  const char *Checkboxes = "checkbox Q0 id 0x20 var Store[0] prompt STR_A help STR_B\n"
                           "checkbox Q1 id 0x21 var Store[1] prompt STR_A help STR_B\n";
  struct Case {
    const char *Name;
    // Prelude and Postlude go only into the generated source, for they hold its defines and
    // templates, which produce no bytes by themselves. Written is compiled in the bare frame. The
    // arithmetic case can be checked by hand: (3 + 4) * 2 % 5 - 1 is 14 % 5 - 1 = 3, 0x10 / 3
    // rounds down to 5, and -(2 - 10) is 8. In the template case Pair(1, C) reaches One with 0x40
    // + 1 * 2 + k, so with 0x42 and 0x43.
    std::string Prelude, Generated, Written, Postlude;
  } Cases[] = {
      {"range, both ends included", "",
       "for i in 0..2 {\n  checkbox id ${0x100 + i} var Store[${i * 2}] prompt STR_A help STR_B\n}",
       "checkbox id 0x100 var Store[0] prompt STR_A help STR_B\n"
       "checkbox id 0x101 var Store[2] prompt STR_A help STR_B\n"
       "checkbox id 0x102 var Store[4] prompt STR_A help STR_B",
       ""},
      {"list pasting into names", "", "for n in [A, B, C] {\n  text STR_${n}\n}",
       "text STR_A\ntext STR_B\ntext STR_C", ""},
      {"list of tuples over several lines", "",
       "for (q, at, s) in [\n    (0x30, 3, A),\n    (0x31, 5, D)\n  ] {\n"
       "  checkbox id ${q} var Store.${at} prompt STR_${s} help STR_B\n}",
       "checkbox id 0x30 var Store[3] prompt STR_A help STR_B\n"
       "checkbox id 0x31 var Store[5] prompt STR_D help STR_B",
       ""},
      {"template with a loop inside, a define, nested use",
       "define BASE 0x40\n"
       "template Pair(n, s) {\n"
       "  for k in 0..1 {\n"
       "    use One(${BASE + n * 2 + k}, ${s})\n"
       "  }\n"
       "}\n"
       "template One(q, s) {\n"
       "  checkbox id ${q} var Store[${q - BASE}] prompt STR_${s} help STR_${s}\n"
       "}\n",
       "use Pair(0, A)\nuse Pair(1, C)",
       "checkbox id 0x40 var Store[0] prompt STR_A help STR_A\n"
       "checkbox id 0x41 var Store[1] prompt STR_A help STR_A\n"
       "checkbox id 0x42 var Store[2] prompt STR_C help STR_C\n"
       "checkbox id 0x43 var Store[3] prompt STR_C help STR_C",
       ""},
      {"template used before its definition", "", "use Title(B)", "subtitle STR_B",
       "template Title(s) {\n  subtitle STR_${s}\n}\n"},
      {"conditions and values", "define ON 1\n",
       std::string(Checkboxes) + "for i in 0..1 {\n  suppressif Q${i} == ${ON} and Q${1 - i} != ${i} {\n"
                                 "    text STR_A\n  }\n}",
       std::string(Checkboxes) + "suppressif Q0 == 1 and Q1 != 0 {\n  text STR_A\n}\n"
                                 "suppressif Q1 == 1 and Q0 != 1 {\n  text STR_A\n}",
       ""},
      {"arithmetic", "",
       "label ${(3 + 4) * 2 % 5 - 1}\nlabel ${0x10 / 3}\nlabel ${1 + 2 * 3}\nlabel ${-(2 - 10)}",
       "label 3\nlabel 5\nlabel 7\nlabel 8", ""},
      {"nested loops", "", "for a in 0..1 {\n  for b in 0..1 {\n    label ${a * 2 + b}\n  }\n}",
       "label 0\nlabel 1\nlabel 2\nlabel 3", ""},
      {"generated attribute lines", "",
       "numeric id 0x50 var Store[0] {\n  for p in [prompt, help] {\n    ${p} STR_A\n  }\n  min 0 max 1\n}",
       "numeric id 0x50 var Store[0] prompt STR_A help STR_A min 0 max 1", ""},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Generated = "gen" + std::to_string(Index);
    std::string Written = "written" + std::to_string(Index++);
    auto Result = Compile(Wrap(C.Generated, C.Prelude, C.Postlude), Generated);
    ASSERT_EQ(0, Result.ExitCode) << Result.Output;
    Result = Compile(Wrap(C.Written), Written);
    ASSERT_EQ(0, Result.ExitCode) << Result.Output;
    EXPECT_EQ(HexText(Binary(Written)), HexText(Binary(Generated)));
  }
}

// Every fault: the first line is "<file>:<line>: error: ..." and no file is
// written. Body lines start at line 8 (plus the prelude's lines).
TEST_F(FormCompilerTest, MalformedSourcesNameFileAndLineAndWriteNothing) {
  const std::string Q = "checkbox Q id 5 var Store[0] prompt STR_A help STR_B\n";
  const std::string Frame = "formset {\n"
                            "  guid 11223344-5566-7788-99AA-BBCCDDEEFF00\n"
                            "  title STR_TITLE\n"
                            "  help STR_HELP\n"
                            "  classguid 93039971-8545-4B04-B45E-32EB8326040E\n";
  struct Case {
    const char *Name;
    std::string Source;
    unsigned Line;
    // Only a part of the message. The bounds cases compare offset plus width with the 16 bytes of
    // Store: Store[15] with 2 bytes and a date at 13 with 4 both end at 17, and a string of 8
    // characters from 1 takes 16 bytes and also ends at 17. A checkbox at Store[15], in
    // StatementBytes, just fits.
    const char *Message;
    const char *Note = nullptr; // a note line that must follow
  } Cases[] = {
      // Strings
      {"unknown string name", Wrap("subtitle STR_NOPE"), 8, "unknown string STR_NOPE"},
      {"unknown string ID", Wrap("text STR_A value 999"), 8, "unknown string ID 999"},
      {"not a string", Wrap("subtitle 5x"), 8, "is not a number"},
      // Questions and bindings
      {"duplicate question ID", Wrap(Q + "checkbox id 5 var Store[1] prompt STR_A help STR_B"), 9,
       "duplicate question ID 0x0005 (also Q at "},
      {"reserved question name", Wrap("checkbox not id 5 var Store[0] prompt STR_A help STR_B"), 8,
       "question name 'not' is not a name (or a reserved word)"},
      {"question ID 0", Wrap("checkbox id 0 var Store[1] prompt STR_A help STR_B"), 8,
       "question ID 0 is not"},
      {"duplicate question name", Wrap(Q + "checkbox Q id 6 var Store[1] prompt STR_A help STR_B"), 9,
       "question Q is already defined at"},
      {"binding past the varstore",
       Wrap("numeric id 5 var Store[15] width 2 prompt STR_A help STR_B min 0 max 1"), 8,
       "binding Store[15] of 2 bytes ends past the end of varstore Store (16 bytes"},
      {"date binding past the varstore", Wrap("date id 5 var Store.13 prompt STR_A help STR_B"), 8,
       "of 4 bytes ends past the end"},
      {"unknown varstore", Wrap("checkbox id 5 var Setup[0] prompt STR_A help STR_B"), 8,
       "unknown varstore Setup"},
      {"malformed binding", Wrap("checkbox id 5 var Store prompt STR_A help STR_B"), 8,
       "malformed binding 'Store'"},
      {"no binding", Wrap("checkbox id 5 prompt STR_A help STR_B"), 8, "checkbox needs 'var'"},
      {"no prompt", Wrap("checkbox id 5 var Store[0] help STR_B"), 8, "checkbox needs 'prompt'"},
      {"attribute twice", Wrap("checkbox id 5 id 6 var Store[0] prompt STR_A help STR_B"), 8,
       "'id' is given twice"},
      {"attribute without a value", Wrap("checkbox id"), 8, "'id' needs a value"},
      {"unknown keyword", Wrap(Q.substr(0, Q.size() - 1) + " colour red"), 8,
       "unknown keyword 'colour' in checkbox"},
      {"unknown keyword on a block line",
       Wrap("checkbox id 5 var Store[0] {\n  prompt STR_A\n  colour red\n}"), 10,
       "unknown keyword 'colour' in checkbox"},
      {"unknown statement", Wrap("chekbox id 5"), 8, "unknown statement 'chekbox' in a form"},
      {"option outside a oneof", Wrap("option STR_A value 1"), 8, "option belongs in a oneof"},
      {"question inside a oneof",
       Wrap("oneof id 5 var Store[0] prompt STR_A help STR_B {\n  option STR_C value 0\n" + Q + "}"), 10,
       "checkbox belongs in a form, not in a oneof"},
      // Values
      {"oneof without options", Wrap("oneof id 5 var Store[0] prompt STR_A help STR_B {\n}"), 8,
       "oneof has no option"},
      {"option too wide",
       Wrap("oneof id 5 var Store[0] prompt STR_A help STR_B {\n  option STR_C value 256\n}"), 9,
       "out of range (at most 255)"},
      {"option value twice",
       Wrap("oneof id 5 var Store[0] prompt STR_A help STR_B {\n  option STR_C value 1\n  option STR_D value "
            "1\n}"),
       10, "option value 1 is already given at line 9"},
      {"two default options",
       Wrap("oneof id 5 var Store[0] prompt STR_A help STR_B {\n  option STR_C value 1 default\n"
            "  option STR_D value 2 default\n}"),
       10, "a second default option (the first is at line 9)"},
      {"width 3", Wrap("numeric id 5 var Store[0] width 3 prompt STR_A help STR_B min 0 max 1"), 8,
       "a numeric is 1 or 2 bytes wide"},
      {"min above max", Wrap("numeric id 5 var Store[0] prompt STR_A help STR_B min 5 max 1"), 8,
       "max 1 is below min 5"},
      {"default outside the range",
       Wrap("numeric id 5 var Store[0] prompt STR_A help STR_B min 1 max 5 default 6"), 8,
       "default 6 is outside 1..5"},
      {"malformed date", Wrap("date id 5 prompt STR_A help STR_B default 2024-13-01"), 8, "malformed date"},
      {"malformed time", Wrap("time id 5 prompt STR_A help STR_B default 24:00:00"), 8, "malformed time"},
      {"stored date without storage", Wrap("date id 5 prompt STR_A help STR_B storage normal"), 8,
       "storage normal needs 'var'"},
      {"string past the varstore", Wrap("string id 5 var Store[1] prompt STR_A help STR_B max 8"), 8,
       "binding Store[1] of 16 bytes ends past the end of varstore Store"},
      {"string without max", Wrap("string id 5 var Store[0] prompt STR_A help STR_B"), 8, "string needs 'max'"},
      {"string of no characters", Wrap("string id 5 var Store[0] prompt STR_A help STR_B max 0"), 8,
       "max 0: a string holds 1 to 255 characters"},
      {"string too long", Wrap("string id 5 var Store[0] prompt STR_A help STR_B max 256"), 8,
       "out of range (at most 255)"},
      {"string min above max", Wrap("string id 5 var Store[0] prompt STR_A help STR_B min 5 max 4"), 8,
       "min 5 is above max 4"},
      // Forms and references
      {"ref to an unknown form", Wrap("ref id 5 form Nowhere prompt STR_A help STR_B"), 8,
       "ref to unknown form Nowhere"},
      {"ref to a missing form ID", Wrap("ref id 5 form 7 prompt STR_A help STR_B"), 8,
       "ref to form 0x0007, which this formset does not have"},
      {"duplicate form ID", Frame + "  form id 1 title STR_A {\n  }\n  form id 1 title STR_B {\n  }\n}\n", 8,
       "duplicate form ID 0x0001"},
      {"duplicate label", Wrap("label 1\nlabel 0x1"), 9, "label 0x0001 is already in this form, at line 8"},
      // Conditions
      {"condition on an unknown question", Wrap("suppressif Nope == 1 {\n  text STR_A\n}"), 8,
       "the condition tests unknown question Nope"},
      {"condition on a missing question ID", Wrap("suppressif 0x77 == 1 {\n  text STR_A\n}"), 8,
       "question 0x0077, which this formset does not have"},
      {"comparison without ==", Wrap(Q + "suppressif Q 1 {\n  text STR_A\n}"), 9,
       "expected == or != after Q"},
      {"stray parenthesis", Wrap(Q + "grayoutif Q == 1) {\n  text STR_A\n}"), 9,
       "unexpected ')' in the condition"},
      {"condition ends early", Wrap(Q + "grayoutif Q == 1 and {\n  text STR_A\n}"), 9,
       "the condition ends early"},
      {"condition without a block", Wrap(Q + "disableif Q == 1"), 9, "disableif needs a block"},
      // Formset
      {"four class GUIDs",
       Frame + "  classguid 00000000-0000-0000-0000-000000000001\n  classguid "
               "00000000-0000-0000-0000-000000000002\n"
               "  classguid 00000000-0000-0000-0000-000000000003\n  form id 1 title STR_A {\n  }\n}\n",
       8, "at most three class GUIDs"},
      {"no class GUID",
       "formset {\n  guid 11223344-5566-7788-99AA-BBCCDDEEFF00\n  title STR_A\n  help STR_B\n"
       "  form id 1 title STR_A {\n  }\n}\n",
       1, "formset needs 'classguid'"},
      {"malformed GUID", "formset {\n  guid 11223344-5566-7788-99AA-BBCCDDEEFF0\n}\n", 2, "malformed GUID"},
      {"no form", Frame + "}\n", 1, "formset has no form"},
      {"a second formset", Wrap("") + Wrap(""), 10, "a second formset (the first is at "},
      {"no formset", "// nothing\n", 1, "no formset"},
      {"form outside the formset", "form id 1 title STR_A {\n}\n", 1,
       "unknown statement 'form' at file level"},
      {"varstore in a form", Wrap("varstore S id 2 size 1 guid 01020304-0506-0708-090A-0B0C0D0E0F10"), 8,
       "varstore belongs in the formset, not in a form"},
      // Structure
      {"block not closed", Wrap("suppressif true {\n  text STR_A"), 1,
       "unbalanced scope: the block opened here is not closed"},
      {"extra closing brace", Wrap("text STR_A\n}"), 11, "unbalanced scope: '}' closes no block"},
      {"brace in the middle of a line", Wrap("suppressif true { text STR_A }"), 8, "'{' must end its line"},
      {"unexpected character", Wrap("subtitle STR_A;"), 8, "unexpected character ';'"},
      {"parenthesis left open", Wrap("for (a, b in [(1, 2)] {\n}"), 8, "unbalanced ( or [ opened here"},
      // Generator
      {"unknown name in ${}", Wrap("subtitle STR_${x}"), 8, "in ${x}: unknown name x"},
      {"not a number", Wrap("label ${N + 1}", "define N abc\n"), 9, "N is 'abc', not a number"},
      {"division by zero", Wrap("label ${4 / (2 - 2)}"), 8, "division by zero"},
      {"negative value", Wrap("label ${1 - 2}"), 8, "the value is negative"},
      {"unknown template", Wrap("use Nope(1)"), 8, "unknown template Nope"},
      {"argument count", Wrap("use T(1)", "template T(a, b) {\n  subtitle STR_A\n}\n"), 11,
       "template T takes 2 arguments, given 1"},
      {"template using itself", Wrap("use T(1)", "template T(a) {\n  use T(${a})\n}\n"), 2,
       "templates nest deeper than 32 uses"},
      {"template inside a form", Wrap("template T(a) {\n}"), 8, "template is a file-level statement"},
      {"define twice", Wrap("", "define X 1\ndefine X 2\n"), 2, "X is already defined at"},
      {"empty range", Wrap("for i in 3..1 {\n  subtitle STR_A\n}"), 8, "empty range 3..1"},
      {"malformed range", Wrap("for i in 1...3 {\n  subtitle STR_A\n}"), 8, "malformed range '1...3'"},
      {"loop variable bound twice", Wrap("for i in 0..1 {\n  for i in 0..1 {\n    subtitle STR_A\n  }\n}"), 9,
       "loop variable i is already bound"},
      {"list item of the wrong size", Wrap("for (a, b) in [(1, 2), (3)] {\n  subtitle STR_A\n}"), 8,
       "list item 2 has 1 values for 2 loop variables"},
      {"fault in a template names its use",
       Wrap("use T(5)\nuse T(5)",
            "template T(q) {\n  checkbox id ${q} var Store[0] prompt STR_A help STR_B\n}\n"),
       2, "duplicate question ID 0x0005", ":12: note: in template T used here with q = 5"},
      {"fault in a loop names the iteration",
       Wrap("for i in 0..20 {\n  checkbox id ${0x100 + i} var Store[${i}] prompt STR_A help STR_B\n}"), 9,
       "binding Store[16] of 1 byte ends past", ":8: note: in the for loop here, with i = 16"},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A folder of its own for each case: the checks at the end that nothing was written would
    // otherwise see the output of another case.
    std::string Folder = "case" + std::to_string(Index++);
    auto Result = Compile(C.Source, Folder);
    EXPECT_EQ(1, Result.ExitCode);
    std::string File = (Dir() / Folder / "form.hfr").string();
    EXPECT_THAT(Result.FirstLine(), StartsWith(File + ":" + std::to_string(C.Line) + ": error: "))
        << Result.Output;
    EXPECT_THAT(Result.FirstLine(), HasSubstr(C.Message));
    if (C.Note) {
      // The newline in front makes sure that the note starts a line of its own, and File pins it
      // to the same source.
      EXPECT_THAT(Result.Output, HasSubstr("\n" + File + C.Note));
    }
    // Even the output folder must not exist, so the compiler may not create it before the whole
    // source has been accepted.
    EXPECT_FALSE(std::filesystem::exists(Dir() / Folder / "out")) << "outputs written";
    EXPECT_FALSE(std::filesystem::exists(Dir() / Folder / "forms.bin")) << "binary written";
  }
}

TEST_F(FormCompilerTest, IncludedFilesCompileAsIfWrittenInPlace) {
  // A page kept in files of its own: statements, a template and a nested
  // include (named relative to the including file) give the bytes of the
  // same text written inline, and the depfile names every file read.
  Write("inc/pages/ports.hfr", "template Port(n) {\n"
                               "  checkbox id ${0x30 + n} var Store[${n}] prompt STR_A help STR_B\n"
                               "}\n");
  // The nested include is relative to pages, so ../more.hfr is inc/more.hfr. Its text line comes
  // before this file's own STR_D, and the order of the bytes shows that it was placed there.
  Write("inc/pages/texts.hfr", "include ../more.hfr\ntext STR_D\n");
  Write("inc/more.hfr", "text STR_C\n");
  auto Inline = BodyBytes("checkbox id 0x30 var Store[0] prompt STR_A help STR_B\n"
                          "checkbox id 0x31 var Store[1] prompt STR_A help STR_B\n"
                          "text STR_C\ntext STR_D",
                          "", "inline");
  // ports.hfr is included ahead of the formset because a template is allowed only at file level,
  // while texts.hfr holds statements and goes inside the form. Each use of Port(n) then gives a
  // checkbox with ID 0x30 + n at Store[n].
  std::string Source = Wrap("use Port(0)\nuse Port(1)\ninclude pages/texts.hfr", "include pages/ports.hfr\n");
  auto Path = Write("inc/form.hfr", Source);
  auto Dep = Dir() / "inc" / "form.d";
  auto Result = RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / "inc" / "out").string(),
                                            "--strings", mStrings.string(), "--binary",
                                            (Dir() / "inc" / "forms.bin").string(), "--depfile", Dep.string(),
                                            Path.string()});
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::vector<uint8_t> Data = Binary("inc");
  ASSERT_GE(Data.size(), BodyStart + 4);
  EXPECT_EQ(Inline, HexText(std::vector<uint8_t>(Data.begin() + BodyStart, Data.end() - 4)));
  std::string DepText = ReadText(Dep);
  // The depfile is in the form of a make rule: the generated source is the target before the
  // colon, and the files read follow.
  EXPECT_THAT(DepText, StartsWith((Dir() / "inc" / "out" / "TestIfr.cpp").string() + ":"));
  for (const char *File : {"form.hfr", "pages/ports.hfr", "pages/texts.hfr", "more.hfr"}) {
    // more.hfr was reached through pages/.., so this also requires the depfile to hold the
    // shortened path and not the one with the dots.
    EXPECT_THAT(DepText, HasSubstr((Dir() / "inc" / File).lexically_normal().string())) << File;
  }
}

TEST_F(FormCompilerTest, IncludeDirectoriesGiveTheFilesNotBesideTheSource) {
  // One source, compiled with different include directories, takes the
  // file of the first directory that has it; a file beside the including
  // one comes first; the depfile names the file taken.
  Write("dirs/a/part.hfr", "text STR_A\n");
  Write("dirs/b/part.hfr", "text STR_B\n");
  // part.hfr exists in a and in b but not beside the source, so the directories decide. both.hfr
  // exists in b and beside the source, where the copy with STR_C must win.
  Write("dirs/b/both.hfr", "text STR_D\n");
  Write("dirs/src/both.hfr", "text STR_C\n");
  auto Path = Write("dirs/src/form.hfr", Wrap("include part.hfr\ninclude both.hfr"));
  struct Case {
    const char *Name;
    // In the order of the command line; part.hfr comes from the first directory listed that has
    // it, so the two orders of a and b give different bytes from the same source.
    std::vector<std::string> Dirs;
    // Two text opcodes. The string ID of the first tells which part.hfr was taken, 10 from a and
    // 11 from b; the second is 12 in all three cases, as both.hfr comes from beside the source.
    const char *Bytes;
    const char *Taken; // the part file the depfile names
  } Cases[] = {
      {"a", {"a"}, "03 08 10 00 00 00 00 00  03 08 12 00 00 00 00 00", "a/part.hfr"},
      {"b before a", {"b", "a"}, "03 08 11 00 00 00 00 00  03 08 12 00 00 00 00 00", "b/part.hfr"},
      {"a before b", {"a", "b"}, "03 08 10 00 00 00 00 00  03 08 12 00 00 00 00 00", "a/part.hfr"},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Folder = "dirs/out" + std::to_string(Index++);
    const auto Dep = Dir() / Folder / "form.d";
    std::vector<std::string> Args = {"--name", "Test", "--out-dir", (Dir() / Folder / "out").string(),
                                     "--strings", mStrings.string(), "--binary",
                                     (Dir() / Folder / "forms.bin").string(), "--depfile", Dep.string()};
    for (const std::string &Name : C.Dirs) {
      Args.insert(Args.end(), {"--include-dir", (Dir() / "dirs" / Name).string()});
    }
    Args.push_back(Path.string());
    auto Result = RunProgram(HII_FORMC_PATH, Args);
    ASSERT_EQ(0, Result.ExitCode) << Result.Output;
    std::vector<uint8_t> Data = Binary(Folder);
    ASSERT_GE(Data.size(), BodyStart + 4);
    EXPECT_EQ(HexText(HexBytes(C.Bytes)), HexText(std::vector<uint8_t>(Data.begin() + BodyStart, Data.end() - 4)));
    const std::string DepText = ReadText(Dep);
    // The depfile has to name the file actually taken. Naming the other candidate would leave a
    // build unaware of changes to the one it used.
    EXPECT_THAT(DepText, HasSubstr((Dir() / "dirs" / C.Taken).string()));
    EXPECT_THAT(DepText, HasSubstr((Dir() / "dirs" / "src" / "both.hfr").string()));
  }

  // Found nowhere: the error names the file beside the including one.
  auto Result = RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / "dirs" / "none").string(),
                                            "--strings", mStrings.string(), "--include-dir",
                                            (Dir() / "dirs" / "src").string(), Path.string()});
  EXPECT_EQ(1, Result.ExitCode);
  EXPECT_THAT(Result.FirstLine(), StartsWith(Path.string() + ":8: error: cannot read " +
                                             (Dir() / "dirs" / "src" / "part.hfr").string()));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "dirs" / "none"));
}

TEST_F(FormCompilerTest, FaultsInIncludedFiles) {
  struct Case {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Files; // the first is compiled
    std::string File;
    unsigned Line;
    const char *Message;
    const char *Note; // on the including line, or nullptr
  } Cases[] = {
      {"fault in an included file, named there",
       {{"form.hfr", Wrap("include part.hfr")}, {"part.hfr", "text STR_A\ntext STR_NOPE\n"}},
       "part.hfr", 2, "unknown string STR_NOPE", "form.hfr:8: note: included from here"},
      {"missing file", {{"form.hfr", Wrap("include none.hfr")}}, "form.hfr", 8, "none.hfr", nullptr},
      {"a file that includes itself through another",
       {{"form.hfr", Wrap("include a.hfr")}, {"a.hfr", "include b.hfr\n"}, {"b.hfr", "include a.hfr\n"}},
       "b.hfr", 1, "would include it in itself", nullptr},
      {"include with a block", {{"form.hfr", Wrap("include a.hfr {\n}")}, {"a.hfr", "text STR_A\n"}},
       "form.hfr", 8, "include takes one file name", nullptr},
      {"unbalanced block in an included file",
       {{"form.hfr", Wrap("include a.hfr")}, {"a.hfr", "suppressif true {\n  text STR_A\n"}}, "a.hfr", 1,
       "is not closed", nullptr},
  };
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Folder = "incfault" + std::to_string(Index++);
    std::filesystem::path Main;
    // The files go into one folder side by side, so a plain file name in an include finds them.
    // Main is empty only before the first of them, which makes that one the source to compile.
    for (const auto &[Name, Text] : C.Files) {
      auto Path = Write(Folder + "/" + Name, Text);
      if (Main.empty()) {
        Main = Path;
      }
    }
    auto Result = RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / Folder / "out").string(),
                                              "--strings", mStrings.string(), Main.string()});
    EXPECT_EQ(1, Result.ExitCode);
    std::string File = (Dir() / Folder / C.File).string();
    EXPECT_THAT(Result.FirstLine(), StartsWith(File + ":" + std::to_string(C.Line) + ": error: "))
        << Result.Output;
    EXPECT_THAT(Result.FirstLine(), HasSubstr(C.Message));
    if (C.Note) {
      EXPECT_THAT(Result.Output, HasSubstr((Dir() / Folder).string() + "/" + C.Note));
    }
    EXPECT_FALSE(std::filesystem::exists(Dir() / Folder / "out")) << "outputs written";
  }
}

TEST_F(FormCompilerTest, FaultsInTheReferenceStrings) {
  auto Bad = Write("bad.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\nSTR_A 2 \"\\q\"\n");
  auto Form = Write("form.hfr", Wrap("subtitle STR_A"));
  auto Result = RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / "out").string(),
                                            "--strings", Bad.string(), Form.string()});
  EXPECT_EQ(1, Result.ExitCode);
  EXPECT_THAT(Result.FirstLine(), StartsWith(Bad.string() + ":3: error: unknown escape"));

  // Two reference files must agree on names and IDs.
  auto Other = Write("other.uni", "#language \"en-US\"\nSTR_LANGUAGE_NAME 1 \"E\"\nSTR_A 0x20 \"a\"\n");
  // The same form with two --strings options. STR_LANGUAGE_NAME is 1 in both files and agrees;
  // STR_A is 0x10 in strings.uni and 0x20 in the second file.
  Result = RunProgram(HII_FORMC_PATH, {"--name", "Test", "--out-dir", (Dir() / "out").string(), "--strings",
                                       mStrings.string(), "--strings", Other.string(), Form.string()});
  EXPECT_EQ(1, Result.ExitCode);
  // The IDs are printed in decimal, so 0x20 shows as 32 and 0x10 as 16. The error is placed in the
  // file given second, and its text goes on to point back at the other definition.
  EXPECT_THAT(Result.FirstLine(),
              StartsWith(Other.string() + ":3: error: STR_A has ID 32 here but ID 16 at "));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "out"));
}

// Checks the C++ text that a program would include and link. The names are built from --name Test:
// TestIfr for the files, then Test followed by the kind and the source's own name, as in
// TestQuestionUsb.
TEST_F(FormCompilerTest, GeneratedSources) {
  auto Result = Compile(Wrap("checkbox Usb id 0x2001 var Store[0] prompt STR_A help STR_B"));
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  auto Read = [&](const char *Name) {
    std::ifstream Stream(Dir() / "one" / "out" / Name);
    return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
  };
  std::string Header = Read("TestIfr.h");
  EXPECT_THAT(Header, HasSubstr("extern const UINT8 TestIfrPackages[];"));
  EXPECT_THAT(Header, HasSubstr("extern const UINTN TestIfrPackagesSize;"));
  EXPECT_THAT(Header, HasSubstr("inline constexpr EFI_GUID TestFormsetGuid = {0x11223344, 0x5566, 0x7788, "
                                "{0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};"));
  EXPECT_THAT(Header, HasSubstr("constexpr EFI_QUESTION_ID TestQuestionUsb = 0x2001;"));
  // The doubled Store is the fixed part VarStore followed by the name of this varstore, Store.
  EXPECT_THAT(Header, HasSubstr("constexpr EFI_VARSTORE_ID TestVarStoreStore = 0x0001;"));
  std::string Source = Read("TestIfr.cpp");
  EXPECT_THAT(Source, HasSubstr("alignas(4) constinit const UINT8 TestIfrPackages[] = {"));
  EXPECT_THAT(Source, HasSubstr("// checkbox 0x2001 Usb Store[0x00]"));
  // Ties the generated array to the raw one: 85 bytes of empty frame plus a 14-byte checkbox make
  // 99. The number is taken from Binary(), so the line need not change with the frame.
  EXPECT_THAT(Source,
              HasSubstr("static_assert(sizeof(TestIfrPackages) == " + std::to_string(Binary().size())));
}


// What C++ records check themselves against: for each stored question the
// bytes it covers, for each varstore its variable.
TEST_F(FormCompilerTest, GeneratedLayoutOfTheVarStores) {
  // Four questions with different bindings: Usb takes 1 byte at 3, Delay 2 bytes at 4, and Url 4
  // characters of 2 bytes at 8, which ends exactly at the 16 bytes of Store. The action is not
  // stored at all. Both ways of writing a binding occur, Store[3] and Store.0x4.
  auto Result = Compile(Wrap("checkbox Usb id 0x2001 var Store[3] prompt STR_A help STR_B\n"
                             "numeric Delay id 0x2002 var Store.0x4 width 2 prompt STR_A help STR_B min 0 max 9\n"
                             "string Url id 0x2003 var Store[8] prompt STR_A help STR_B max 4\n"
                             "action Run id 0x2004 prompt STR_A help STR_B callback\n"));
  ASSERT_EQ(0, Result.ExitCode) << Result.Output;
  std::string Header = ReadText(Dir() / "one" / "out" / "TestIfr.h");
  // Each string with an offset and a width spans two lines of the header, so the two constants
  // must stand next to each other in this order.
  static const char *const Lines[] = {
      "constexpr UINT16 TestQuestionUsbOffset = 0x0003;\nconstexpr UINT16 TestQuestionUsbWidth = 1;\n",
      "constexpr UINT16 TestQuestionDelayOffset = 0x0004;\nconstexpr UINT16 TestQuestionDelayWidth = 2;\n",
      "constexpr UINT16 TestQuestionUrlOffset = 0x0008;\nconstexpr UINT16 TestQuestionUrlWidth = 8;\n",
      "inline constexpr CHAR16 TestVarStoreStoreName[] = u\"Store\";\n",
      ("inline constexpr EFI_GUID TestVarStoreStoreGuid = {0x01020304, 0x0506, 0x0708, "
       "{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};\n"),
      "constexpr UINTN TestVarStoreStoreSize = 16;\n",
  };
  for (const char *Line : Lines) {
    EXPECT_THAT(Header, HasSubstr(Line));
  }
  EXPECT_THAT(Header, HasSubstr("constexpr EFI_QUESTION_ID TestQuestionRun = 0x2004;\n"));
  // Run has an ID for callbacks but no storage, and an offset constant would suggest bytes it does
  // not cover.
  EXPECT_THAT(Header, Not(HasSubstr("TestQuestionRunOffset")));
}
} // namespace
