// hii-strc: the string compiler. Reads one string source per language and
// writes the string package array as C++ (and, on request, as raw bytes).
//
//   hii-strc --name <Name> --out-dir <dir> [--binary <file>]
//            [--require-ids-from <tag>] [--translated <tag>=<same.txt>]...
//            <language.uni>...
//
// Writes <dir>/<Name>Strings.cpp and .h (the package array
// <Name>StringPackages and its size <Name>StringPackagesSize) and
// <dir>/<Name>StringIds.h (a constant for every string name). Packages are
// in command-line order. Checks across the languages: a name has one ID
// everywhere and an ID one name; every language has string 1 (its own
// name); with --require-ids-from, every ID of every language exists in the
// language with that tag; with --translated, every string of that language
// keeps the reference's print directives (%s, %d, %r...) in the same order
// and differs from the reference's text, unless its name is listed in the
// given file (one name a line: names, numbers, product terms that read the
// same in the language). Nothing is written unless everything succeeds.
#include "StringPackages.h"

#include <hii/Lexical.h>
#include <hii/Diagnostics.h>
#include <hii/Output.h>
#include <hii/StringSource.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace hii;

constexpr const char Usage[] =
    "usage: hii-strc --name <Name> --out-dir <dir> [--binary <file>] [--require-ids-from <tag>] "
    "<language.uni>...";

struct Options : OutputOptions {
  std::optional<std::string> ReferenceLanguage;
  std::vector<std::pair<std::string, std::string>> Translated; // tag, list of names kept as in the reference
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
        if (Option == "--require-ids-from") {
          Result.ReferenceLanguage = Value();
        } else if (Option == "--translated") {
          std::string Pair = Value();
          size_t Equal = Pair.find('=');
          if (Equal == std::string::npos || Equal == 0 || Equal + 1 == Pair.size()) {
            throw ToolError("--translated takes <tag>=<file>, not " + Pair);
          }
          Result.Translated.emplace_back(Pair.substr(0, Equal), Pair.substr(Equal + 1));
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string &Word) { Result.Sources.push_back(Word); });
  if (Result.Name.empty() || Result.OutDir.empty() || Result.Sources.empty()) {
    throw ToolError(Usage);
  }
  if (!Result.Translated.empty() && !Result.ReferenceLanguage) {
    throw ToolError("--translated needs --require-ids-from (the language translated from)");
  }
  Result.CheckName();
  return Result;
}

// Files that give the same language tag are one language split over several
// files (one per page, say): their definitions join in command-line order,
// and a name or an ID is still defined only once in the language. The
// language keeps the place of its first file.
std::vector<StringSource> MergeLanguages(std::vector<StringSource> Files) {
  std::vector<StringSource> Languages;
  std::map<std::string, size_t> ByTag;
  std::vector<std::map<std::string, SourcePlace>> Names;
  std::vector<std::map<uint16_t, const StringDefinition *>> Ids;
  for (StringSource &File : Files) {
    auto [It, New] = ByTag.try_emplace(File.Language, Languages.size());
    if (New) {
      Languages.push_back(std::move(File));
      Names.emplace_back();
      Ids.emplace_back();
      for (const StringDefinition &Definition : Languages.back().Strings) {
        Names.back()[Definition.Name] = Definition.Place;
      }
      continue;
    }
    StringSource &Language = Languages[It->second];
    for (StringDefinition &Definition : File.Strings) {
      if (auto Seen = Names[It->second].find(Definition.Name); Seen != Names[It->second].end()) {
        throw SourceError(Definition.Place, Definition.Name + " is already defined in " + Language.Language +
                                                " at " + Seen->second.Text());
      }
      if (const StringDefinition *Other = Language.FindId(Definition.Id)) {
        throw SourceError(Definition.Place, "ID " + std::to_string(Definition.Id) + " of " + Definition.Name +
                                                " is already used in " + Language.Language + " by " +
                                                Other->Name + " at " + Other->Place.Text());
      }
      Names[It->second][Definition.Name] = Definition.Place;
      Language.Strings.push_back(std::move(Definition));
    }
  }
  return Languages;
}

void CheckLanguages(const std::vector<StringSource> &Sources, const Options &Given) {
  std::map<std::string, const StringSource *> ByTag;
  for (const StringSource &Source : Sources) {
    ByTag[Source.Language] = &Source;
    if (!Source.FindId(1)) {
      throw SourceError(Source.LanguagePlace,
                        "language " + Source.Language + " has no string 1 (the language's own name)");
    }
  }
  StringNames Names;
  for (const StringSource &Source : Sources) {
    Names.Add(Source);
  }
  if (Given.ReferenceLanguage) {
    auto It = ByTag.find(*Given.ReferenceLanguage);
    if (It == ByTag.end()) {
      throw ToolError("--require-ids-from " + *Given.ReferenceLanguage + ": no source has that language");
    }
    const StringSource &Reference = *It->second;
    for (const auto &[Tag, ListPath] : Given.Translated) {
      auto Translated = ByTag.find(Tag);
      if (Translated == ByTag.end()) {
        throw ToolError("--translated " + Tag + ": no source has that language");
      }
      if (Translated->second == &Reference) {
        throw ToolError("--translated " + Tag + ": that is the language translated from");
      }
    }
    for (const StringSource &Source : Sources) {
      for (const StringDefinition &Definition : Source.Strings) {
        if (!Reference.FindId(Definition.Id)) {
          throw SourceError(Definition.Place, Definition.Name + " (ID " + std::to_string(Definition.Id) +
                                                  ") is not in the reference language " + Reference.Language +
                                                  " (" + Reference.Path + ")");
        }
      }
    }
  }
}

// The print directives of a text in order ("%s", "%-5d", "%r", ...); "%%"
// is a percent sign, not a directive.
std::vector<std::u16string> Directives(const std::u16string &Text) {
  std::vector<std::u16string> Found;
  for (size_t At = 0; At < Text.size(); At++) {
    if (Text[At] != u'%') {
      continue;
    }
    if (At + 1 < Text.size() && Text[At + 1] == u'%') {
      At++;
      continue;
    }
    size_t End = At + 1;
    auto Is = [&](std::u16string_view Set) { return End < Text.size() && Set.find(Text[End]) != Set.npos; };
    while (Is(u"-+ 0#,L")) {
      End++;
    }
    while (Is(u"0123456789*")) {
      End++;
    }
    if (Is(u".")) {
      End++;
      while (Is(u"0123456789*")) {
        End++;
      }
    }
    if (Is(u"lL")) {
      End++;
    }
    if (End < Text.size()) {
      End++; // the type character
    }
    Found.push_back(Text.substr(At, End - At));
    At = End - 1;
  }
  return Found;
}

std::string DirectiveList(const std::vector<std::u16string> &List) {
  std::string Text;
  for (const std::u16string &One : List) {
    Text += (Text.empty() ? "" : " ") + Utf8(One);
  }
  return Text.empty() ? "none" : Text;
}

// A translated language: the reference's directives in the same order, and
// no text left as the reference's unless its name is on the language's list.
void CheckTranslation(const StringSource &Language, const StringSource &Reference, const std::string &ListPath) {
  std::string ListText = ReadFile(ListPath);
  std::map<std::string, SourcePlace> Kept;
  unsigned LineNumber = 0;
  for (size_t At = 0; At <= ListText.size();) {
    size_t End = ListText.find('\n', At);
    if (End == std::string::npos) {
      End = ListText.size();
    }
    std::string Line = ListText.substr(At, End - At);
    At = End + 1;
    LineNumber++;
    if (size_t Comment = Line.find("//"); Comment != std::string::npos) {
      Line.resize(Comment);
    }
    while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\t' || Line.back() == '\r')) {
      Line.pop_back();
    }
    size_t First = Line.find_first_not_of(" \t");
    if (First == std::string::npos) {
      continue;
    }
    Line = Line.substr(First);
    SourcePlace Place{ListPath, LineNumber};
    if (!IsIdentifier(Line)) {
      throw SourceError(Place, "'" + Line + "' is not a string name");
    }
    if (auto [It, New] = Kept.emplace(Line, Place); !New) {
      throw SourceError(Place, Line + " is already listed at line " + std::to_string(It->second.Line));
    }
  }
  std::map<std::string, const StringDefinition *> Defined;
  for (const StringDefinition &Definition : Language.Strings) {
    Defined[Definition.Name] = &Definition;
    const StringDefinition *Original = Reference.FindId(Definition.Id);
    if (Original == nullptr || Definition.Id == 1) {
      continue; // the reference check reports the first; string 1 is the language's own name
    }
    std::vector<std::u16string> Want = Directives(Original->Text), Have = Directives(Definition.Text);
    if (Want != Have) {
      throw SourceError(Definition.Place, Definition.Name + ": print directives " + DirectiveList(Have) +
                                              " differ from " + Reference.Language + "'s " + DirectiveList(Want) +
                                              " (" + Original->Place.Text() + ")");
    }
    if (Definition.Text == Original->Text && !Original->Text.empty() && !Kept.count(Definition.Name)) {
      throw SourceError(Definition.Place, Definition.Name + " is still the " + Reference.Language +
                                              " text; translate it, or list it in " + ListPath +
                                              " if it reads the same in " + Language.Language);
    }
  }
  for (const auto &[Name, Place] : Kept) {
    auto It = Defined.find(Name);
    if (It == Defined.end()) {
      throw SourceError(Place, Name + " is not a string of " + Language.Language);
    }
    const StringDefinition *Original = Reference.FindId(It->second->Id);
    if (Original != nullptr && Original->Text != It->second->Text) {
      throw SourceError(Place, Name + " is listed as kept but differs from the " + Reference.Language +
                                   " text; remove it from the list");
    }
  }
}

void CheckTranslations(const std::vector<StringSource> &Sources, const Options &Given) {
  if (!Given.ReferenceLanguage) {
    return;
  }
  const StringSource *Reference = nullptr;
  for (const StringSource &Source : Sources) {
    if (Source.Language == *Given.ReferenceLanguage) {
      Reference = &Source;
    }
  }
  for (const auto &[Tag, ListPath] : Given.Translated) {
    for (const StringSource &Source : Sources) {
      if (Source.Language == Tag) {
        CheckTranslation(Source, *Reference, ListPath);
      }
    }
  }
}

std::string SourceList(const Options &Given) {
  std::string List;
  for (const std::string &Path : Given.Sources) {
    List += (List.empty() ? "" : ", ") + FileNameOnly(Path);
  }
  return List;
}

std::string PackagesHeader(const Options &Given, const std::vector<StringSource> &Sources) {
  std::string Languages;
  for (const StringSource &Source : Sources) {
    Languages += (Languages.empty() ? "" : ", ") + Source.Language;
  }
  return "// Generated by hii-strc from " + SourceList(Given) +
         ". Do not edit.\n"
         "// The string packages of " +
         Given.Name + ", one per language (" + Languages +
         "), as a package array:\n"
         "// a UINT32 total length that counts itself, then the packages.\n"
         "#pragma once\n\n"
         "#include <Uefi.h>\n\n"
         "alignas(4) extern const UINT8 " +
         Given.Name + "StringPackages[];\nextern const UINTN " + Given.Name + "StringPackagesSize;\n";
}

std::string PackagesSource(const Options &Given, const std::vector<ByteRecord> &Records, size_t Size) {
  const std::string Array = Given.Name + "StringPackages";
  return "// Generated by hii-strc from " + SourceList(Given) + ". Do not edit.\n#include \"" + Given.Name +
         "Strings.h\"\n\n"
         "alignas(4) constinit const UINT8 " +
         Array + "[] = {\n" + FormatByteArray(Records) + "};\nstatic_assert(sizeof(" + Array +
         ") == " + std::to_string(Size) + ");\n\nconstinit const UINTN " + Array + "Size = sizeof(" + Array +
         ");\n";
}

std::string IdsHeader(const Options &Given, const std::vector<StringSource> &Sources) {
  StringNames Names;
  for (const StringSource &Source : Sources) {
    Names.Add(Source);
  }
  std::string Text = "// Generated by hii-strc from " + SourceList(Given) +
                     ". Do not edit.\n"
                     "// The string IDs of " +
                     Given.Name + ", by name.\n#pragma once\n\n#include <Uefi.h>\n\n";
  for (const StringNames::Entry &Entry : Names.All()) {
    Text += "constexpr EFI_STRING_ID " + Entry.Name + " = " + std::to_string(Entry.Id) + ";\n";
  }
  return Text;
}

int Main(int Argc, char **Argv) {
  Options Given = ParseOptions(Argc, Argv);
  std::vector<StringSource> Sources;
  for (const std::string &Path : Given.Sources) {
    Sources.push_back(ReadStringSource(Path));
  }
  Sources = MergeLanguages(std::move(Sources));
  CheckLanguages(Sources, Given);
  CheckTranslations(Sources, Given);

  std::vector<ByteRecord> Records = StringPackageArray(Sources);
  std::vector<uint8_t> Data = Flatten(Records);
  std::filesystem::path Dir = Given.OutDir;
  OutputFiles Outputs;
  Outputs.Add(Dir / (Given.Name + "Strings.h"), PackagesHeader(Given, Sources));
  Outputs.Add(Dir / (Given.Name + "Strings.cpp"), PackagesSource(Given, Records, Data.size()));
  Outputs.Add(Dir / (Given.Name + "StringIds.h"), IdsHeader(Given, Sources));
  if (Given.Binary) {
    Outputs.Add(*Given.Binary, Data);
  }
  Outputs.Commit();
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  return hii::RunTool("hii-strc", Main, Argc, Argv);
}
