// fv-pack: volumes read back by the tests' own reader (header, block map,
// checksums, state, alignment, free space, the sections of every file with
// the bytes they were given), and every kind of bad input refused with one
// error line and no output file.
#include "CompilerRun.h"
#include "VolumeReader.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace {

using fvtest::ReadVolume;
using fvtest::ReadVolumeBytes;
using hiitest::HexBytes;
using hiitest::HexText;
using hiitest::ReadBytes;
using hiitest::RunProgram;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// GUIDs as the command line writes them and as a volume stores them (the
// first three fields little-endian), spelled out by hand.
struct Guid {
  // Passed as is to fv-pack. ProtocolD below is in lower case, so a run that uses it also needs
  // the packer to read hex digits of either case.
  const char *Text;
  const char *Stored;
  // Parsed from the hand-written Stored text and not converted from Text, so a byte-order mistake
  // in the packer cannot be repeated on the expected side.
  std::vector<uint8_t> Bytes() const { return HexBytes(Stored); }
};
// The first three fields turn round and the last eight bytes keep their order: 11223344 becomes 44
// 33 22 11, 5566 becomes 66 55, and 99AA stays 99 AA.
const Guid DriverA{"11223344-5566-7788-99AA-BBCCDDEEFF00", "44 33 22 11 66 55 88 77 99 AA BB CC DD EE FF 00"};
const Guid RawB{"0A0B0C0D-0E0F-1011-1213-141516171819", "0D 0C 0B 0A 0F 0E 11 10 12 13 14 15 16 17 18 19"};
const Guid AppE{"01020304-0506-0708-090A-0B0C0D0E0F10", "04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10"};
const Guid DriverF{"89ABCDEF-FEDC-BA98-7654-3210FEDCBA98", "EF CD AB 89 DC FE 98 BA 76 54 32 10 FE DC BA 98"};
const Guid ImageG{"5A6B7C8D-9EAF-4B0C-8D1E-2F3A4B5C6D7E", "8D 7C 6B 5A AF 9E 0C 4B 8D 1E 2F 3A 4B 5C 6D 7E"};
const Guid ProtocolC{"DEADBEEF-0001-0002-0304-05060708090A",
                     "EF BE AD DE 01 00 02 00 03 04 05 06 07 08 09 0A"};
const Guid ProtocolD{"cafef00d-1234-5678-9abc-def012345678",
                     "0D F0 FE CA 34 12 78 56 9A BC DE F0 12 34 56 78"};

constexpr uint16_t Application = 10;
constexpr uint16_t BootServiceDriver = 11;

// Writes the Count lowest bytes of Value, lowest first: 0x8664 with Count 2 stores 64 86. Image
// must already reach Offset + Count, and Count must not exceed 4, since a 32-bit value cannot be
// shifted further.
void Put(std::string &Image, size_t Offset, uint32_t Value, int Count) {
  for (int Index = 0; Index < Count; Index++) {
    Image[Offset + size_t(Index)] = char(Value >> (8 * Index));
  }
}

// A PE image of headers and a body of filler: the DOS header pointing at
// the signature at 0x40, the COFF header, a 240-byte optional header with
// its magic and subsystem. Enough for the packer's check; never run.
std::string PeImage(uint16_t Subsystem, uint16_t Machine = 0x8664, uint16_t Magic = 0x20B,
                    size_t Body = 301) {
  // The 24 is the 4-byte signature plus the 20-byte COFF header, so the optional header starts at
  // 0x58 and the filler at 0x58 + 240 = 328. With the default Body the image is 629 bytes.
  constexpr size_t Signature = 0x40, OptionalHeader = Signature + 24, OptionalSize = 240;
  std::string Image(OptionalHeader + OptionalSize + Body, '\0');
  Image[0] = 'M';
  Image[1] = 'Z';
  Put(Image, 0x3C, Signature, 4);
  std::memcpy(&Image[Signature], "PE\0\0", 4);
  Put(Image, Signature + 4, Machine, 2);
  Put(Image, Signature + 20, OptionalSize, 2);
  Put(Image, OptionalHeader, Magic, 2);
  Put(Image, OptionalHeader + 68, Subsystem, 2);
  for (size_t Index = OptionalHeader + OptionalSize; Index < Image.size(); Index++) {
    Image[Index] = char(Index * 7 + Subsystem);
  }
  return Image;
}

std::vector<uint8_t> Bytes(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// A user-interface section's content: the name in UCS-2 and a NUL.
std::vector<uint8_t> UiName(const std::string &Name) {
  std::vector<uint8_t> Out;
  // The NUL is appended first so that it gets its zero high byte like the other characters: App
  // gives 41 00 70 00 70 00 00 00. The fixed high byte limits Name to ASCII.
  for (char C : Name + '\0') {
    Out.push_back(uint8_t(C));
    Out.push_back(0);
  }
  return Out;
}

// Joins the section types in file order, so one string comparison checks kind, count and order
// together; 13 10 15 reads as dependency expression, PE32 image, user-interface name.
std::string Sections(const fvtest::ReadFile &File) {
  std::string Text;
  for (const auto &Section : File.Sections) {
    char Type[8];
    std::snprintf(Type, sizeof Type, "%02X", Section.Type);
    Text += (Text.empty() ? "" : " ") + std::string(Type);
  }
  return Text;
}

// Runs the packer as a program in the test's scratch folder: Item builds an argument value, Pack
// runs fv-pack on a list of them, and PackAndRead hands the result to the reader.
class FvPackTest : public hiitest::ScratchTest {
protected:
  std::string Path(const std::string &Name) const { return (Dir() / Name).string(); }
  // Fields brings its own leading comma, as in ,ui=App. An empty File leaves the path of the
  // scratch folder itself, which the folder case in the refusal test uses.
  std::string Item(const Guid &Name, const std::string &File, const std::string &Fields = "") const {
    return std::string(Name.Text) + "=" + Path(File) + Fields;
  }
  // Takes the list by value because it puts the output option in front. The runs of one test share
  // out.fv, so a later successful run replaces the earlier volume.
  hiitest::Run Pack(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), {"--out", Path("out.fv")});
    return RunProgram(FV_PACK_PATH, Arguments);
  }
  // Packs and reads the volume back; every rule it breaks fails the test.
  ReadVolume PackAndRead(const std::vector<std::string> &Arguments) {
    hiitest::Run Result = Pack(Arguments);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; after a failure the function goes on.
    EXPECT_EQ(0, Result.ExitCode) << Result.Output;
    ReadVolume Volume = ReadVolumeBytes(ReadBytes(Path("out.fv")));
    EXPECT_THAT(Volume.Problems, IsEmpty());
    return Volume;
  }
};

TEST_F(FvPackTest, EveryFileKindReadsBackSectionBySection) {
  std::string Driver = PeImage(BootServiceDriver), App = PeImage(Application, 0x8664, 0x20B, 64);
  std::string Plain = PeImage(BootServiceDriver, 0x8664, 0x20B, 8);
  std::string Raw =
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D"; // 13 bytes: the next file needs padding
  Write("DriverA.efi", Driver);
  Write("raw.bin", Raw);
  Write("App.efi", App);
  Write("DriverF.efi", Plain);

  ReadVolume Volume =
      PackAndRead({"--driver",
                   Item(DriverA, "DriverA.efi",
                        ",ui=Probe A,depex=" + std::string(ProtocolC.Text) + "+" + ProtocolD.Text),
                   "--raw", Item(RawB, "raw.bin"), "--app", Item(AppE, "App.efi", ",ui=App"), "--driver",
                   Item(DriverF, "DriverF.efi"), "--image", Item(ImageG, "DriverA.efi", ",ui=OnDemand")});

  // Bit 0x800 of this value is the erase polarity that the reader insists on; it is why padding
  // and free space are 0xFF.
  EXPECT_EQ(0x0004FEFFu, Volume.Attributes);
  // 0x38 bytes of fixed header, one 8-byte block map entry and the 8-byte terminator. 0x48 is a
  // multiple of 8, so the first file follows with no padding.
  EXPECT_EQ(0x48, Volume.HeaderLength);
  ASSERT_EQ(1u, Volume.BlockMap.size());
  EXPECT_EQ(0x1000u, Volume.BlockMap[0].second);
  EXPECT_EQ(0u, Volume.Length % 0x1000);
  ASSERT_EQ(5u, Volume.Files.size());
  EXPECT_EQ(0x48u, Volume.Files[0].Offset);

  const auto &A = Volume.Files[0];
  EXPECT_EQ(HexText(DriverA.Bytes()), HexText(A.Name));
  EXPECT_EQ(0x07, A.Type);
  EXPECT_EQ("13 10 15", Sections(A));
  ASSERT_EQ(3u, A.Sections.size());
  // PUSH C, PUSH D, AND, END.
  EXPECT_EQ(HexText(HexBytes("02" + std::string(ProtocolC.Stored) + "02" + ProtocolD.Stored + "03 08")),
            HexText(A.Sections[0].Content));
  EXPECT_EQ(Bytes(Driver), A.Sections[1].Content);
  EXPECT_EQ(HexText(UiName("Probe A")), HexText(A.Sections[2].Content));

  const auto &B = Volume.Files[1];
  EXPECT_EQ(HexText(RawB.Bytes()), HexText(B.Name));
  EXPECT_EQ(0x02, B.Type);
  EXPECT_EQ("19", Sections(B));
  // at() throws when a section is missing, so a short file fails the test instead of reading
  // outside the vector.
  EXPECT_EQ(HexText(Bytes(Raw)), HexText(B.Sections.at(0).Content));
  // The size in the file header counts that header, the section header and the 13 data bytes, 41
  // in all, and leaves out the padding. From an 8-aligned start the file ends one byte past a
  // boundary, so 7 bytes of padding follow.
  EXPECT_EQ(24u + 4 + 13, B.Size);
  EXPECT_GT(Volume.Files[2].Offset, B.Offset + B.Size); // 0xFF padding in between (the reader checked it)

  const auto &E = Volume.Files[2];
  EXPECT_EQ(HexText(AppE.Bytes()), HexText(E.Name));
  EXPECT_EQ(0x09, E.Type);
  EXPECT_EQ("10 15", Sections(E));
  EXPECT_EQ(Bytes(App), E.Sections.at(0).Content);
  EXPECT_EQ(HexText(UiName("App")), HexText(E.Sections.at(1).Content));

  // No dependency expression: no DXE_DEPEX section, so the dispatcher starts
  // it at once.
  const auto &F = Volume.Files[3];
  EXPECT_EQ(HexText(DriverF.Bytes()), HexText(F.Name));
  EXPECT_EQ(0x07, F.Type);
  EXPECT_EQ("10", Sections(F));
  EXPECT_EQ(Bytes(Plain), F.Sections.at(0).Content);

  // A driver loaded on demand: a FREEFORM file, which no dispatcher starts,
  // with the image as its PE32 section.
  const auto &G = Volume.Files[4];
  EXPECT_EQ(HexText(ImageG.Bytes()), HexText(G.Name));
  EXPECT_EQ(0x02, G.Type);
  EXPECT_EQ("10 15", Sections(G));
  EXPECT_EQ(Bytes(Driver), G.Sections.at(0).Content);

  for (const auto &File : Volume.Files) {
    EXPECT_EQ(0x40, File.Attributes) << "real data checksums";
  }
}

TEST_F(FvPackTest, TheVolumeIsWholeBlocksOfTheGivenSize) {
  Write("raw.bin", std::string(1000, 'r'));
  // Volume header, file header, section header and data come to 1100 bytes. Blocks of 16 give 69
  // of them, 1104 bytes, with 4 free; blocks of 0x200 give 3, 1536 bytes, with 436 free.
  const size_t Used = 0x48 + 24 + 4 + 1000;
  for (uint32_t BlockSize : {16u, 0x200u, 0x1000u, 0x10000u}) {
    SCOPED_TRACE("block size " + std::to_string(BlockSize));
    ReadVolume Volume =
        PackAndRead({"--block-size", std::to_string(BlockSize), "--raw", Item(RawB, "raw.bin")});
    EXPECT_EQ(0u, Volume.Length % BlockSize);
    EXPECT_GE(Volume.Length, Used);
    EXPECT_LT(Volume.Length - Used, BlockSize) << "no block more than the files need";
    EXPECT_THAT(Volume.BlockMap, ElementsAre(std::make_pair(uint32_t(Volume.Length / BlockSize), BlockSize)));
    EXPECT_EQ(Volume.Length - Used, Volume.FreeSpace);
  }
}

TEST_F(FvPackTest, TheReaderSeesEveryBrokenRule) {
  // The reader must not pass whatever it is given: one broken byte of a
  // good volume is a problem for each rule.
  Write("raw.bin", "raw data");
  ReadVolume Good = PackAndRead({"--raw", Item(RawB, "raw.bin", ",ui=Raw")});
  ASSERT_EQ(1u, Good.Files.size());
  const std::vector<uint8_t> Volume = ReadBytes(Path("out.fv"));
  // The data is 12 bytes for the raw section and 12 for the name Raw, so with its header the file
  // is 48 bytes and ends at 120. End is where the free space starts.
  const size_t File = Good.Files[0].Offset, End = File + Good.Files[0].Size;
  // Offset and Xor pick the bits to flip. Flipping the state shows only in the state check, as the
  // header sum leaves that byte out; 0x40 on the section size turns 12 into 76, more than the
  // file's 24 data bytes; the flip in the free space makes the reader take it for a file header
  // whose size does not fit.
  struct Case {
    const char *Rule;
    size_t Offset;
    uint8_t Xor;
  } const Cases[] = {
      {"header checksum", 0x32, 0x01},
      {"signature", 40, 0x20},
      {"file header checksum", File + 16, 0x01},
      {"file state", File + 23, 0x04},
      {"data checksum", File + 24 + 5, 0x10},
      {"section size", File + 24, 0x40},
      {"free space", End + 8, 0x80},
  };
  for (const Case &C : Cases) {
    // A fresh copy for each case, so that faults do not add up. A case may break several rules at
    // once, for the signature is also part of the header sum; what counts is that the list is not
    // empty.
    std::vector<uint8_t> Broken = Volume;
    Broken.at(C.Offset) ^= C.Xor;
    EXPECT_THAT(ReadVolumeBytes(Broken).Problems, Not(IsEmpty())) << C.Rule;
  }
}

TEST_F(FvPackTest, BadInputIsRefusedWithOneLineAndNoOutput) {
  Write("Driver.efi", PeImage(BootServiceDriver));
  Write("App.efi", PeImage(Application));
  Write("raw.bin", "raw");
  Write("text.efi", "This is not an image, only text that is long enough to hold a DOS header..............");
  std::string NoSignature = PeImage(BootServiceDriver);
  // 0x41 is the E of the signature; the MZ header and its pointer stay good, so the check gets as
  // far as the signature.
  NoSignature[0x41] = 'X';
  Write("nosig.efi", NoSignature);
  // 0x60 bytes end 8 bytes into the optional header at 0x58.
  Write("short.efi", PeImage(BootServiceDriver).substr(0, 0x60));
  Write("i386.efi", PeImage(BootServiceDriver, 0x014C));
  Write("pe32.efi", PeImage(BootServiceDriver, 0x8664, 0x10B));
  // One byte more than a file with a 24-byte header and a 4-byte section
  // header can hold in its 24-bit size.
  Write("big.bin", std::string(0xFFFFFF - 24 - 4 + 1, 'b'));
  const std::string C = ProtocolC.Text;

  struct Case {
    const char *Fault;
    std::vector<std::string> Arguments;
    const char *Error;
  } const Cases[] = {
      {"missing file", {"--raw", Item(RawB, "missing.bin")}, "cannot read"},
      {"a folder for a file", {"--raw", Item(RawB, "")}, "cannot read"},
      {"duplicate GUID, other case",
       {"--raw", Item(RawB, "raw.bin"), "--driver",
        "0a0b0c0d-0e0f-1011-1213-141516171819=" + Path("Driver.efi")},
       "duplicate file GUID 0A0B0C0D-0E0F-1011-1213-141516171819 (also --raw "},
      {"GUID too short",
       {"--raw", "0A0B0C0D-0E0F-1011-1213-14151617181=" + Path("raw.bin")},
       "malformed GUID"},
      {"GUID not hex",
       {"--raw", "0A0B0C0D-0E0F-1011-1213-14151617181G=" + Path("raw.bin")},
       "malformed GUID"},
      {"no GUID", {"--raw", Path("raw.bin")}, "expected <GUID>=<file>"},
      {"depex GUID malformed",
       {"--driver", Item(DriverA, "Driver.efi", ",depex=" + C + "+1234")},
       "malformed GUID '1234'"},
      {"text for an image", {"--driver", Item(DriverA, "text.efi")}, "not a PE image: no MZ header"},
      {"no PE signature", {"--driver", Item(DriverA, "nosig.efi")}, "not a PE image: no PE signature"},
      {"headers cut short", {"--app", Item(AppE, "short.efi")}, "not a PE image: headers cut short"},
      {"i386 image", {"--driver", Item(DriverA, "i386.efi")}, "machine 0x014C, not x86-64"},
      {"PE32 image", {"--driver", Item(DriverA, "pe32.efi")}, "optional header magic 0x10B, not PE32+"},
      {"application as driver",
       {"--driver", Item(DriverA, "App.efi")},
       "subsystem 10 (EFI application), expected 11 (EFI boot-service driver)"},
      {"driver as application",
       {"--app", Item(AppE, "Driver.efi")},
       "subsystem 11 (EFI boot-service driver), expected 10 (EFI application)"},
      {"application as a driver loaded on demand",
       {"--image", Item(ImageG, "App.efi")},
       "subsystem 10 (EFI application), expected 11 (EFI boot-service driver)"},
      {"depex on a driver loaded on demand", {"--image", Item(ImageG, "Driver.efi", ",depex=" + C)},
       "unknown field 'depex="},
      {"file too big", {"--raw", Item(RawB, "big.bin")}, "large files are not supported"},
      {"unknown option", {"--ram", Item(RawB, "raw.bin")}, "unknown option --ram"},
      {"option without value", {"--raw"}, "--raw needs a value"},
      {"stray word", {"--raw", Item(RawB, "raw.bin"), "extra"}, "unexpected argument extra"},
      {"no files", {"--block-size", "512"}, "no files to pack"},
      {"block size not a power of two",
       {"--block-size", "1000", "--raw", Item(RawB, "raw.bin")},
       "--block-size 1000: not a power of two"},
      {"block size too small", {"--block-size", "8", "--raw", Item(RawB, "raw.bin")}, "--block-size 8: "},
      {"depex on a raw file", {"--raw", Item(RawB, "raw.bin", ",depex=" + C)}, "unknown field 'depex="},
      {"unknown field", {"--app", Item(AppE, "App.efi", ",name=App")}, "unknown field 'name=App'"},
      {"ui twice", {"--app", Item(AppE, "App.efi", ",ui=A,ui=B")}, "ui given twice"},
      {"depex twice",
       {"--driver", Item(DriverA, "Driver.efi", ",depex=" + C + ",depex=" + C)},
       "depex given twice"},
      {"empty ui", {"--raw", Item(RawB, "raw.bin", ",ui=")}, "empty ui name"},
      {"ui not ASCII", {"--raw", Item(RawB, "raw.bin", ",ui=Caf\xC3\xA9")}, "is not printable ASCII"},
  };
  // Taken after the last input is written and before the first run. The names must be the same
  // after each refusal, which catches out.fv as well as a leftover temporary file.
  const std::vector<std::string> Inputs = Files();
  for (const Case &Bad : Cases) {
    SCOPED_TRACE(Bad.Fault);
    hiitest::Run Result = Pack(Bad.Arguments);
    EXPECT_EQ(1, Result.ExitCode);
    EXPECT_THAT(Result.FirstLine(), StartsWith("fv-pack: error: "));
    EXPECT_THAT(Result.FirstLine(), HasSubstr(Bad.Error));
    EXPECT_EQ(Inputs, Files()) << "no output file, no temporary left";
  }
  // The culprit is named: the option and its value.
  hiitest::Run Missing = Pack({"--raw", Item(RawB, "raw.bin"), "--app", Item(AppE, "missing.efi", ",ui=X")});
  EXPECT_THAT(Missing.FirstLine(), StartsWith("fv-pack: error: --app " + Item(AppE, "missing.efi", ",ui=X") +
                                              ": cannot read " + Path("missing.efi")));
  // Searches for a second newline from just after the first one; finding none means the output is
  // a single line at most.
  EXPECT_EQ(std::string::npos, Missing.Output.find('\n', Missing.Output.find('\n') + 1)) << "one line";
}

TEST_F(FvPackTest, AFailedRunLeavesAnEarlierVolumeAsItWas) {
  Write("raw.bin", "raw");
  ASSERT_EQ(0, Pack({"--raw", Item(RawB, "raw.bin")}).ExitCode);
  std::vector<uint8_t> Earlier = ReadBytes(Path("out.fv"));
  // The first file of this run is good and only the second is missing, so a packer that wrote
  // while reading its inputs would already have changed out.fv.
  EXPECT_EQ(1, Pack({"--raw", Item(RawB, "raw.bin"), "--raw", Item(AppE, "missing.bin")}).ExitCode);
  EXPECT_EQ(Earlier, ReadBytes(Path("out.fv")));
}

} // namespace
