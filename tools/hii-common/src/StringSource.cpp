/*
 * Parses string sources line by line and merges their names and IDs. ParseStringSource splits the
 * text into lines, checks their UTF-8 and gives each to a LineReader, whose cursor moves through
 * the items of that line; what spans lines (the language, the open definition, the names and IDs
 * seen) stays in ParseStringSource. Errors are thrown as SourceError with the place of the line or
 * definition, so parsing stops at the first one. StringNames then takes whole parsed sources and
 * keeps two maps, by name and by ID, in step.
 */
#include <hii/Output.h>
#include <hii/StringSource.h>

#include <optional>

namespace hii {

namespace {

bool IsIdentifierStart(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
}
bool IsIdentifierChar(char C) {
  return IsIdentifierStart(C) || (C >= '0' && C <= '9');
}
bool IsSpace(char C) {
  return C == ' ' || C == '\t';
}

// Decodes the UTF-8 sequence at Text[At]; advances At. Returns nothing for
// a malformed sequence (overlong, surrogate, truncated, above U+10FFFF).
std::optional<uint32_t> DecodeUtf8(const std::string &Text, size_t &At) {
  // Bytes are read as unsigned, since a plain char may be negative and would spoil the comparisons
  // and shifts below.
  auto Byte = [&](size_t Index) { return static_cast<unsigned char>(Text[Index]); };
  unsigned char Lead = Byte(At);
  int Count;
  uint32_t Point;
  if (Lead < 0x80) {
    At++;
    return Lead;
  } else if ((Lead & 0xE0) == 0xC0) {
    // Count is the number of continuation bytes, and Point starts with the payload bits of the
    // lead byte.
    Count = 1;
    Point = Lead & 0x1F;
  } else if ((Lead & 0xF0) == 0xE0) {
    Count = 2;
    Point = Lead & 0x0F;
  } else if ((Lead & 0xF8) == 0xF0) {
    Count = 3;
    Point = Lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The last continuation byte is at At + Count, so that index must still lie inside the text.
  if (At + Count >= Text.size()) {
    return std::nullopt;
  }
  for (int Index = 1; Index <= Count; Index++) {
    if ((Byte(At + Index) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
    Point = (Point << 6) | (Byte(At + Index) & 0x3F);
  }
  // The smallest code point that needs Count continuation bytes; anything lower is an overlong
  // form. C0 80 decodes to 0, below 0x80, and is refused.
  static constexpr uint32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
  if (Point < Smallest[Count] || Point > 0x10FFFF || (Point >= 0xD800 && Point <= 0xDFFF)) {
    return std::nullopt;
  }
  // At moves only on success; after a malformed sequence it still points at the lead byte.
  At += Count + 1;
  return Point;
}

std::string CodePoint(uint32_t Point) {
  // Hex puts 0x in front, which substr removes: 7 gives U+0007 and 0x1F600 gives U+1F600.
  return "U+" + Hex(Point, Point > 0xFFFF ? 5 : 4).substr(2);
}

// One line of a string source being read.
class LineReader {
public:
  LineReader(const std::string &Text, SourcePlace Place) : mText(Text), mPlace(std::move(Place)) {}

  [[noreturn]] void Fail(const std::string &Message) const { throw SourceError(mPlace, Message); }

  void SkipSpace() {
    while (mAt < mText.size() && IsSpace(mText[mAt])) {
      mAt++;
    }
  }
  // A comment counts as the end of the line. This is tested only between items, so two slashes
  // inside a literal stay part of its text.
  bool AtEnd() const { return mAt >= mText.size() || mText.compare(mAt, 2, "//") == 0; }
  // The NUL returned at the end of the line matches no quote, space or identifier character, so
  // callers need no separate end test.
  char Peek() const { return mAt < mText.size() ? mText[mAt] : '\0'; }

  // After the last item: nothing but spaces and a comment may follow.
  void ExpectEnd(const char *After) {
    SkipSpace();
    if (!AtEnd()) {
      Fail(std::string("unexpected text after ") + After + ": '" + Rest() + "'");
    }
  }

  // Accepts # besides identifier characters, so a directive is read together with its sign and can
  // be quoted whole in an error.
  std::string Word() {
    size_t First = mAt;
    while (mAt < mText.size() && (IsIdentifierChar(mText[mAt]) || mText[mAt] == '#')) {
      mAt++;
    }
    return mText.substr(First, mAt - First);
  }

  std::string Identifier() {
    size_t First = mAt;
    while (mAt < mText.size() && IsIdentifierChar(mText[mAt])) {
      mAt++;
    }
    return mText.substr(First, mAt - First);
  }

  // A string ID: decimal or 0x hex, 1 to 65535.
  uint16_t StringId(const std::string &Name) {
    std::string Token;
    // The token runs to a space, a quote or a comment rather than to the first non-digit, so that
    // an error shows all of it: 12ab is reported as 12ab, not as 12 followed by stray text.
    while (mAt < mText.size() && !IsSpace(mText[mAt]) && mText[mAt] != '"' &&
           mText.compare(mAt, 2, "//") != 0) {
      Token += mText[mAt++];
    }
    if (Token.empty()) {
      Fail("expected a string ID after " + Name);
    }
    // A bare 0x is too short to count as hex; it is then read as decimal and fails at the x as
    // malformed.
    bool IsHex = Token.size() > 2 && Token[0] == '0' && (Token[1] == 'x' || Token[1] == 'X');
    size_t Digits = IsHex ? 2 : 0;
    uint64_t Value = 0;
    for (size_t Index = Digits; Index < Token.size(); Index++) {
      char C = Token[Index];
      int Digit;
      if (C >= '0' && C <= '9') {
        Digit = C - '0';
      } else if (IsHex && C >= 'a' && C <= 'f') {
        Digit = C - 'a' + 10;
      } else if (IsHex && C >= 'A' && C <= 'F') {
        Digit = C - 'A' + 10;
      } else {
        Fail("malformed string ID '" + Token + "' for " + Name + " (decimal or 0x hex)");
      }
      Value = Value * (IsHex ? 16 : 10) + Digit;
      // Stopping at the first value above 65535 keeps a very long number from wrapping around to a
      // valid ID.
      if (Value > 0xFFFF) {
        break;
      }
    }
    if (Value == 0 || Value > 0xFFFF) {
      Fail("string ID " + Token + " of " + Name + " is out of range (1 to 65535)");
    }
    return uint16_t(Value);
  }

  // One string literal (the cursor is on its opening quote).
  std::u16string Literal() {
    std::u16string Value;
    mAt++;
    for (;;) {
      if (mAt >= mText.size()) {
        Fail("unterminated string literal");
      }
      char C = mText[mAt];
      if (C == '"') {
        mAt++;
        return Value;
      }
      // Escapes are handled before decoding, so an escaped quote does not end the literal.
      if (C == '\\') {
        Value += Escape();
        continue;
      }
      size_t Before = mAt;
      std::optional<uint32_t> Point = DecodeUtf8(mText, mAt);
      if (!Point) {
        mAt = Before;
        Fail("invalid UTF-8 in a string literal");
      }
      if (*Point > 0xFFFF) {
        Fail("character " + CodePoint(*Point) + " is outside UCS-2 (string packages hold UCS-2)");
      }
      // A tab may stand in a literal as it is; other characters below U+0020 must be escaped.
      if (*Point < 0x20 && *Point != '\t') {
        Fail("control character " + CodePoint(*Point) + " in a string literal (write it as an escape)");
      }
      Value += char16_t(*Point);
    }
  }

  // Reads adjacent literals and joins them, leaving the cursor after the spaces that follow the
  // last one. Without an opening quote it returns an empty text and consumes nothing.
  std::u16string Literals() {
    std::u16string Value;
    while (Peek() == '"') {
      Value += Literal();
      SkipSpace();
    }
    return Value;
  }

  std::string Rest() const { return mText.substr(mAt); }

private:
  char16_t Escape() {
    mAt++; // the backslash
    if (mAt >= mText.size()) {
      Fail("unterminated string literal");
    }
    char C = mText[mAt++];
    switch (C) {
    case '"':
      return u'"';
    case '\\':
      return u'\\';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    case 'u': {
      uint32_t Unit = 0;
      for (int Index = 0; Index < 4; Index++) {
        char D = mAt < mText.size() ? mText[mAt] : '\0';
        int Digit;
        if (D >= '0' && D <= '9') {
          Digit = D - '0';
        } else if (D >= 'a' && D <= 'f') {
          Digit = D - 'a' + 10;
        } else if (D >= 'A' && D <= 'F') {
          Digit = D - 'A' + 10;
        } else {
          Fail("malformed escape: \\u takes four hex digits");
        }
        Unit = Unit * 16 + uint32_t(Digit);
        mAt++;
      }
      if (Unit == 0) {
        Fail("escape \\u0000 would end the string early");
      }
      // Halves of a surrogate pair are refused one by one, so a pair of escapes cannot bring in a
      // character above U+FFFF.
      if (Unit >= 0xD800 && Unit <= 0xDFFF) {
        Fail("escape \\u" + Hex(Unit).substr(2) + " is a surrogate, not a UCS-2 character");
      }
      return char16_t(Unit);
    }
    default:
      Fail(std::string("unknown escape \\") + C + " (known: \\\" \\\\ \\n \\r \\t \\uXXXX)");
    }
  }

  // A reference, not a copy: the line must outlive its reader.
  const std::string &mText;
  SourcePlace mPlace;
  size_t mAt = 0;
};

bool IsLanguageTag(const std::string &Tag) {
  if (Tag.empty()) {
    return false;
  }
  for (char C : Tag) {
    if (!IsIdentifierChar(C) && C != '-') {
      return false;
    }
  }
  // IsIdentifierChar lets the underscore through, so it is excluded here: en-US passes, en_US and
  // -en do not.
  return Tag.find('_') == std::string::npos && Tag.front() != '-' && Tag.back() != '-';
}

} // namespace

const StringDefinition *StringSource::FindId(uint16_t Id) const {
  for (const StringDefinition &Definition : Strings) {
    if (Definition.Id == Id) {
      return &Definition;
    }
  }
  return nullptr;
}

StringSource ParseStringSource(const std::string &Path, const std::string &Text) {
  StringSource Source;
  Source.Path = Path;
  // These maps hold indexes into Source.Strings, not pointers, because the vector moves its
  // elements as it grows.
  std::map<std::string, size_t> ByName;
  std::map<uint16_t, size_t> ById;
  bool HaveLanguage = false;
  // InDefinition is set once a definition has been stored, and HasLiteral once it has a literal,
  // on its own line or a later one.
  bool InDefinition = false;
  bool HasLiteral = false;

  // A missing literal can be told only when the next definition or the end of the file arrives,
  // since literals may follow on later lines. The error therefore names the place of the
  // definition, not the current line.
  auto Finish = [&] {
    if (InDefinition && !HasLiteral) {
      const StringDefinition &Last = Source.Strings.back();
      throw SourceError(Last.Place, Last.Name + " has no string literal");
    }
    InDefinition = false;
  };

  size_t First = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // byte order mark
  unsigned LineNumber = 0;
  // The last line needs no newline: End becomes the size, First passes it and the loop ends. A
  // text ending in a newline yields one more, empty line, which is skipped.
  while (First <= Text.size()) {
    size_t End = Text.find('\n', First);
    if (End == std::string::npos) {
      End = Text.size();
    }
    std::string Line = Text.substr(First, End - First);
    First = End + 1;
    LineNumber++;
    // Drops the carriage return of a CRLF line end, which would otherwise be unexpected text after
    // the last item.
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    SourcePlace Place{Path, LineNumber};
    // Checks the whole line, so that malformed bytes in a comment are an error too.
    for (size_t At = 0; At < Line.size();) {
      if (!DecodeUtf8(Line, At)) {
        throw SourceError(Place, "invalid UTF-8");
      }
    }

    LineReader Reader(Line, Place);
    Reader.SkipSpace();
    if (Reader.AtEnd()) {
      // Blank and comment lines leave InDefinition alone, so they may stand between the literals
      // of one definition.
      continue;
    }
    char C = Reader.Peek();
    if (C == '#') {
      std::string Directive = Reader.Word();
      if (Directive != "#language") {
        Reader.Fail("unknown directive '" + Directive + "' (the only directive is #language)");
      }
      if (HaveLanguage) {
        Reader.Fail("second #language directive (the first is at " + Source.LanguagePlace.Text() + ")");
      }
      Reader.SkipSpace();
      if (Reader.Peek() != '"') {
        Reader.Fail("#language takes the language tag as a string literal");
      }
      std::string Tag = Utf8(Reader.Literal());
      if (!IsLanguageTag(Tag)) {
        Reader.Fail("malformed language tag \"" + Tag + "\" (letters, digits and hyphens)");
      }
      Reader.ExpectEnd("the language tag");
      Source.Language = Tag;
      Source.LanguagePlace = Place;
      HaveLanguage = true;
      continue;
    }
    if (!HaveLanguage) {
      Reader.Fail("the first directive must be #language \"<tag>\"");
    }
    if (C == '"') {
      if (!InDefinition) {
        Reader.Fail("string literal outside a definition");
      }
      // The open definition is the last one stored, so a continuation line appends to it.
      Source.Strings.back().Text += Reader.Literals();
      HasLiteral = true;
      Reader.ExpectEnd("the string literal");
      continue;
    }
    if (!IsIdentifierStart(C)) {
      Reader.Fail(std::string("unexpected character '") + C + "' (expected a string name)");
    }
    Finish();
    StringDefinition Definition;
    Definition.Place = Place;
    Definition.Name = Reader.Identifier();
    // A space must separate the name from the ID. The end of the line fails here as well, since
    // Peek then returns NUL.
    if (!IsSpace(Reader.Peek())) {
      Reader.Fail("expected a string ID after " + Definition.Name);
    }
    Reader.SkipSpace();
    Definition.Id = Reader.StringId(Definition.Name);
    if (auto It = ByName.find(Definition.Name); It != ByName.end()) {
      Reader.Fail(Definition.Name + " is already defined at " + Source.Strings[It->second].Place.Text());
    }
    if (auto It = ById.find(Definition.Id); It != ById.end()) {
      const StringDefinition &Other = Source.Strings[It->second];
      Reader.Fail("ID " + std::to_string(Definition.Id) + " of " + Definition.Name + " is already used by " +
                  Other.Name + " at " + Other.Place.Text());
    }
    Reader.SkipSpace();
    // An empty literal still counts, which is why the quote is tested and not the length of the
    // text.
    HasLiteral = Reader.Peek() == '"';
    Definition.Text = Reader.Literals();
    Reader.ExpectEnd(HasLiteral ? "the string literal" : "the string ID");
    ByName[Definition.Name] = Source.Strings.size();
    ById[Definition.Id] = Source.Strings.size();
    Source.Strings.push_back(std::move(Definition));
    InDefinition = true;
  }
  // The last definition has no successor to close it.
  Finish();
  if (!HaveLanguage) {
    throw SourceError({Path, 1}, "no #language directive");
  }
  return Source;
}

StringSource ReadStringSource(const std::string &Path) {
  return ParseStringSource(Path, ReadFile(Path));
}

void StringNames::Add(const StringSource &Source) {
  for (const StringDefinition &Definition : Source.Strings) {
    auto Name = mByName.find(Definition.Name);
    // The same name with the same ID passes, since every language file repeats the definitions;
    // only a differing pair is an error. Definitions added before the error stay in the maps.
    if (Name != mByName.end() && Name->second.Id != Definition.Id) {
      throw SourceError(Definition.Place, Definition.Name + " has ID " + std::to_string(Definition.Id) +
                                              " here but ID " + std::to_string(Name->second.Id) + " at " +
                                              Name->second.Place.Text());
    }
    auto Id = mById.find(Definition.Id);
    if (Id != mById.end() && Id->second.Name != Definition.Name) {
      throw SourceError(Definition.Place, "ID " + std::to_string(Definition.Id) + " is " + Definition.Name +
                                              " here but " + Id->second.Name + " at " +
                                              Id->second.Place.Text());
    }
    // A known name has already passed the ID test and is in both maps, so the entry and place of
    // its first definition are kept. A new name fills both maps together.
    if (Name == mByName.end()) {
      Entry New{Definition.Name, Definition.Id, Definition.Place};
      mByName[Definition.Name] = New;
      mById[Definition.Id] = New;
    }
  }
}

const StringNames::Entry *StringNames::FindName(const std::string &Name) const {
  auto It = mByName.find(Name);
  return It == mByName.end() ? nullptr : &It->second;
}

const StringNames::Entry *StringNames::FindId(uint16_t Id) const {
  auto It = mById.find(Id);
  return It == mById.end() ? nullptr : &It->second;
}

std::vector<StringNames::Entry> StringNames::All() const {
  std::vector<Entry> Entries;
  for (const auto &[Id, Entry] : mById) {
    Entries.push_back(Entry);
  }
  return Entries;
}

// Each unit is encoded by itself in one to three bytes; surrogate pairs are not joined, and
// ParseStringSource lets none in. U+20AC becomes E2 82 AC.
std::string Utf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t Unit : Text) {
    uint32_t Point = Unit;
    if (Point < 0x80) {
      Out += char(Point);
    } else if (Point < 0x800) {
      Out += char(0xC0 | (Point >> 6));
      Out += char(0x80 | (Point & 0x3F));
    } else {
      Out += char(0xE0 | (Point >> 12));
      Out += char(0x80 | ((Point >> 6) & 0x3F));
      Out += char(0x80 | (Point & 0x3F));
    }
  }
  return Out;
}

} // namespace hii
