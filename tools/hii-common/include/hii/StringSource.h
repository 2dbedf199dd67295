// String sources: one UTF-8 file per language (extension .uni), the format
// the string compiler reads and the form compiler resolves names with.
//
//   // comment to end of line (also after a definition)
//   #language "en-US"               first directive; the tag as written
//   STR_LANGUAGE_NAME   1   "English"
//   STR_LONG_HELP       813 "First part, "
//                           "continued on the next line"
//
// A definition is a C identifier, a string ID (decimal or 0x hex, 1 to
// 65535) and one or more string literals, which concatenate; literals on
// the lines that follow continue the definition before them. Escapes:
// \" \\ \n \r \t and \uXXXX (one UCS-2 code unit). A character above U+FFFF,
// a surrogate code unit or U+0000 is an error: string packages hold UCS-2.
#pragma once

#include <hii/Diagnostics.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hii {

struct StringDefinition {
  std::string Name;
  uint16_t Id = 0;
  std::u16string Text;
  SourcePlace Place;
};

struct StringSource {
  std::string Path;
  std::string Language;
  SourcePlace LanguagePlace;
  std::vector<StringDefinition> Strings; // in file order

  const StringDefinition *FindId(uint16_t Id) const;
};

// Parses the text of a string source; Path names it in errors. Checks what
// one file can show: the directive, every definition's syntax, names and IDs
// unique within the file. Throws SourceError.
StringSource ParseStringSource(const std::string &Path, const std::string &Text);
StringSource ReadStringSource(const std::string &Path);

// The names and IDs of several string sources, which must agree: a name has
// one ID in every file that defines it and an ID one name.
class StringNames {
public:
  struct Entry {
    std::string Name;
    uint16_t Id = 0;
    SourcePlace Place; // where it was first defined
  };

  // Adds the definitions of Source; throws SourceError at the first that
  // disagrees with a source added before, naming both places.
  void Add(const StringSource &Source);

  const Entry *FindName(const std::string &Name) const;
  const Entry *FindId(uint16_t Id) const;
  // Every name, in ID order.
  std::vector<Entry> All() const;

private:
  std::map<std::string, Entry> mByName;
  std::map<uint16_t, Entry> mById;
};

// UTF-8 of a UCS-2 string (for comments and messages).
std::string Utf8(const std::u16string &Text);

} // namespace hii
