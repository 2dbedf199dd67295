// hii-fontc: the glyph package of a set of string sources. Collects every
// character of the sources above U+00FF (the firmware's own font covers
// U+0020 to U+00FF), takes each wide character (hii/Unicode.h) from the wide
// font and every other from the narrow font (or an 8-pixel glyph of the wide
// font), draws the pad that follows each wide character in the compiled
// strings (U+200B) as a blank non-spacing glyph, and writes an HII
// simple-font package (EFI_NARROW_GLYPH and EFI_WIDE_GLYPH records, 19 rows
// each) as a package array in C++ (and, on request, as raw bytes).
//
//   hii-fontc --name <Name> --out-dir <dir> --narrow <font.pcf> --wide <font.pcf>
//             [--binary <file>] <strings.uni>...
//
// Writes <dir>/<Name>Font.cpp and .h: <Name>FontPackages (a UINT32 total
// length that counts itself, then the package) and its size. A character
// neither font has is an error at the first string that uses it.
#include "Pcf.h"

#include <hii/Diagnostics.h>
#include <hii/Lexical.h>
#include <hii/Output.h>
#include <hii/StringSource.h>
#include <hii/Unicode.h>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace hii;

constexpr const char Usage[] = "usage: hii-fontc --name <Name> --out-dir <dir> --narrow <font.pcf> "
                               "--wide <font.pcf> [--binary <file>] <strings.uni>...";

// Rows of a cell above the baseline: the glyphs of both fonts stand on row 15
// of the 19, as the firmware's own font does.
constexpr int Baseline = 15;

struct Options : OutputOptions {
  std::string Narrow, Wide;
  std::vector<std::string> Sources;
};

Options ParseOptions(int Argc, char **Argv) {
  Options Result;
  ParseCommandLine(
      Argc, Argv, Usage,
      [&](const std::string &Option, const std::function<std::string()> &Value) {
        if (Result.Take(Option, Value)) {
          return true;
        }
        if (Option == "--narrow") {
          Result.Narrow = Value();
        } else if (Option == "--wide") {
          Result.Wide = Value();
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string &Word) { Result.Sources.push_back(Word); });
  if (Result.Name.empty() || Result.OutDir.empty() || Result.Narrow.empty() || Result.Wide.empty() ||
      Result.Sources.empty()) {
    throw ToolError(Usage);
  }
  Result.CheckName();
  return Result;
}

// The glyph's rows in a cell of Columns pixels (8 or 16): bit 7 of a row's
// first byte is its leftmost pixel.
std::vector<std::vector<uint8_t>> Cell(const PcfGlyph &Glyph, int Columns) {
  std::vector<std::vector<uint8_t>> Rows(EFI_GLYPH_HEIGHT, std::vector<uint8_t>(size_t(Columns / 8)));
  for (size_t Row = 0; Row < Glyph.Rows.size(); Row++) {
    int Y = Baseline - Glyph.Ascent + int(Row);
    if (Y < 0 || Y >= int(EFI_GLYPH_HEIGHT)) {
      continue;
    }
    for (size_t Column = 0; Column < Glyph.Rows[Row].size(); Column++) {
      int X = Glyph.LeftBearing + int(Column);
      if (Glyph.Rows[Row][Column] && X >= 0 && X < Columns) {
        Rows[size_t(Y)][size_t(X / 8)] |= uint8_t(0x80 >> (X % 8));
      }
    }
  }
  return Rows;
}

std::string CodeText(char16_t Code) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "U+%04X", unsigned(Code));
  return Text;
}

int Main(int Argc, char **Argv) {
  Options Given = ParseOptions(Argc, Argv);
  // Every character above U+00FF, with the first string that uses it.
  std::map<char16_t, SourcePlace> Needed;
  for (const std::string &Path : Given.Sources) {
    StringSource Source = ReadStringSource(Path);
    for (const StringDefinition &Definition : Source.Strings) {
      for (char16_t Code : Definition.Text) {
        if (Code > 0xFF) {
          Needed.emplace(Code, Definition.Place);
        }
        if (IsWideCharacter(Code)) {
          Needed.emplace(WideCharacterPad, Definition.Place);
        }
      }
    }
  }
  PcfFont Narrow = PcfFont::Read(Given.Narrow);
  PcfFont Wide = PcfFont::Read(Given.Wide);

  std::vector<ByteRecord> NarrowRecords, WideRecords;
  for (const auto &[Code, Place] : Needed) {
    if (Code == WideCharacterPad) {
      // The pad before each wide character: blank, and drawn without advancing.
      ByteRecord Record;
      Record.Depth = 1;
      Record.Comment = "narrow " + CodeText(Code) + ", blank, non-spacing: the pad before a wide character";
      Bytes Data;
      Data.U16(Code);
      Data.U8(EFI_GLYPH_NON_SPACING);
      for (size_t Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
        Data.U8(0);
      }
      Record.Data = Data.Data();
      NarrowRecords.push_back(std::move(Record));
      continue;
    }
    // The strings mark wide characters for the console by their class, so
    // the class decides the cell: wide characters from the wide font, the
    // others from the narrow font, or from the wide font's narrow glyphs.
    bool IsNarrow = !IsWideCharacter(Code);
    std::optional<PcfGlyph> Glyph;
    if (IsNarrow) {
      Glyph = Narrow.Glyph(uint16_t(Code));
      if (!Glyph || Glyph->Width > int(EFI_GLYPH_WIDTH)) {
        Glyph = Wide.Glyph(uint16_t(Code));
      }
      if (Glyph && Glyph->Width > int(EFI_GLYPH_WIDTH)) {
        Glyph.reset();
      }
    } else {
      Glyph = Wide.Glyph(uint16_t(Code));
      if (Glyph && Glyph->Width > int(2 * EFI_GLYPH_WIDTH)) {
        Glyph.reset();
      }
    }
    if (!Glyph) {
      throw SourceError(Place, std::string("no ") + (IsNarrow ? "narrow" : "wide") + " glyph for " + CodeText(Code) +
                                   " (" + Utf8(std::u16string(1, Code)) + ") in " + Given.Narrow + " or " + Given.Wide);
    }
    ByteRecord Record;
    Record.Depth = 1;
    Record.Comment = (IsNarrow ? "narrow " : "wide ") + CodeText(Code);
    Bytes Data;
    Data.U16(Code);
    auto Rows = Cell(*Glyph, IsNarrow ? int(EFI_GLYPH_WIDTH) : int(2 * EFI_GLYPH_WIDTH));
    Data.U8(IsNarrow ? 0 : EFI_GLYPH_WIDE);
    for (size_t Half = 0; Half < (IsNarrow ? 1u : 2u); Half++) {
      for (const auto &Row : Rows) {
        Data.U8(Row[Half]);
      }
    }
    if (!IsNarrow) {
      Data.U8(0), Data.U8(0), Data.U8(0); // Pad
    }
    Record.Data = Data.Data();
    (IsNarrow ? NarrowRecords : WideRecords).push_back(std::move(Record));
  }
  if (NarrowRecords.size() > 0xFFFF || WideRecords.size() > 0xFFFF) {
    throw ToolError("more glyphs than a simple-font package holds");
  }
  size_t PackageLength = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + NarrowRecords.size() * sizeof(EFI_NARROW_GLYPH) +
                         WideRecords.size() * sizeof(EFI_WIDE_GLYPH);
  std::vector<ByteRecord> Records;
  Bytes Length;
  Length.U32(4 + PackageLength);
  Records.push_back({Length.Data(), "package array length", 0});
  Bytes Header;
  Header.U24(PackageLength);
  Header.U8(EFI_HII_PACKAGE_SIMPLE_FONTS);
  Header.U16(NarrowRecords.size());
  Header.U16(WideRecords.size());
  Records.push_back({Header.Data(),
                     "simple fonts: " + std::to_string(NarrowRecords.size()) + " narrow, " +
                         std::to_string(WideRecords.size()) + " wide glyphs",
                     0});
  Records.insert(Records.end(), NarrowRecords.begin(), NarrowRecords.end());
  Records.insert(Records.end(), WideRecords.begin(), WideRecords.end());
  std::vector<uint8_t> Data = Flatten(Records);

  const std::string Array = Given.Name + "FontPackages";
  std::string From = "// Generated by hii-fontc from the string sources of " + Given.Name + ", with glyphs of " +
                     FileNameOnly(Given.Narrow) + " and " + FileNameOnly(Given.Wide) + ". Do not edit.\n";
  std::string HeaderText = From +
                           "// The glyphs those strings need beyond U+00FF, as a package array holding one\n"
                           "// simple-font package.\n#pragma once\n\n#include <Uefi.h>\n\n"
                           "alignas(4) extern const UINT8 " +
                           Array + "[];\nextern const UINTN " + Array + "Size;\n";
  std::string SourceText = From + "#include \"" + Given.Name + "Font.h\"\n\nalignas(4) constinit const UINT8 " + Array +
                           "[] = {\n" + FormatByteArray(Records) + "};\nstatic_assert(sizeof(" + Array +
                           ") == " + std::to_string(Data.size()) + ");\n\nconstinit const UINTN " + Array +
                           "Size = sizeof(" + Array + ");\n";
  std::filesystem::path Dir = Given.OutDir;
  OutputFiles Outputs;
  Outputs.Add(Dir / (Given.Name + "Font.h"), HeaderText);
  Outputs.Add(Dir / (Given.Name + "Font.cpp"), SourceText);
  if (Given.Binary) {
    Outputs.Add(*Given.Binary, Data);
  }
  Outputs.Commit();
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  return hii::RunTool("hii-fontc", Main, Argc, Argv);
}
