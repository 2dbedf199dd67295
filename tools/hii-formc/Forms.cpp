/*
 * Compiles one formset, given as tokenized source lines, into the records of an HII form package
 * and a table of the names it defined. A statement line becomes a Statement, checked against the
 * Shape of its keyword; Compiler's handlers then turn it into opcodes, recursing into blocks and
 * closing the scopes they open. Form and question references are emitted as zero and patched by
 * Resolve once the whole formset is read, so they may point forward, while a varstore must come
 * before its use. An error ends the run, so no partial package is returned.
 */
#include "Forms.h"

#include <hii/Guid.h>
#include <hii/Lexical.h>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace hii::forms {

namespace {

// ---------------------------------------------------------------------------
// Statements: a keyword, an optional leading word, attributes and flags.
// ---------------------------------------------------------------------------

// What the word after the keyword is.
enum class Lead {
  // The order of the enumerators matters: Statement indexes its table of messages by them.
  None,         // nothing: attributes start right away
  Name,         // an optional name (when it is not an attribute or flag)
  RequiredName, // a name that must be there
  String,       // a string reference that must be there
  Number,       // a number that must be there
  Expression,   // the rest of the line is a condition
};

// What a statement may hold: its keyword, its leading word, its attributes
// and flags (statements inside its block are the handlers' business).
struct Shape {
  const char *Keyword;
  // Decides which tokens after the keyword are taken before the attributes begin.
  Lead First;
  std::vector<std::string> Attributes; // each given at most once
  std::vector<std::string> Repeated;   // may be given several times
  std::vector<std::string> Flags;      // bare words
};

// Defined ahead of the shapes because their initializers copy it, and objects in one source file
// are initialized in the order they stand.
const std::vector<std::string> QuestionFlags = {"callback", "reset-required", "read-only"};

// Takes A by value, so the copy can be extended and returned while the caller's list stays as it
// was.
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// classguid is the one repeated attribute among the shapes. A shape has no notion of a count, so
// FormSet enforces the limit of three itself.
const Shape FormSetShape{
    "formset", Lead::None, {"guid", "title", "help", "class", "subclass"}, {"classguid"}, {}};
// A shape lists what is permitted, not what is required: unknown words are rejected through it,
// missing ones by the handler's Require calls.
const Shape DefaultStoreShape{"defaultstore", Lead::None, {"id", "prompt"}, {}, {}};
const Shape VarStoreShape{"varstore", Lead::RequiredName, {"id", "size", "guid"}, {}, {}};
const Shape FormShape{"form", Lead::Name, {"id", "title"}, {}, {}};
const Shape SubtitleShape{"subtitle", Lead::String, {"help"}, {}, {"horizontal"}};
const Shape TextShape{"text", Lead::String, {"help", "value"}, {}, {}};
const Shape LabelShape{"label", Lead::Number, {}, {}, {}};
const Shape ActionShape{"action", Lead::Name, {"id", "prompt", "help", "config"}, {}, QuestionFlags};
const Shape RefShape{"ref", Lead::Name, {"id", "form", "prompt", "help"}, {}, QuestionFlags};
// The defaults of a checkbox are flags, since their presence alone means checked; numeric, date
// and time take them as attributes with a value.
const Shape CheckboxShape{"checkbox",
                          Lead::Name,
                          {"id", "var", "prompt", "help"},
                          {},
                          Join({"default", "default-mfg"}, QuestionFlags)};
const Shape OneOfShape{"oneof",
                       Lead::Name,
                       {"id", "var", "width", "prompt", "help", "min", "max", "step", "display"},
                       {},
                       QuestionFlags};
// The default of a oneof is marked here, on the option that holds the value, and not on the oneof.
const Shape OptionShape{"option", Lead::String, {"value"}, {}, {"default", "default-mfg"}};
const Shape NumericShape{
    "numeric",
    Lead::Name,
    {"id", "var", "width", "prompt", "help", "min", "max", "step", "default", "default-mfg", "display"},
    {},
    QuestionFlags};
const Shape DateShape{"date",
                      Lead::Name,
                      {"id", "var", "prompt", "help", "default", "default-mfg", "storage"},
                      {},
                      QuestionFlags};
const Shape TimeShape{"time",
                      Lead::Name,
                      {"id", "var", "prompt", "help", "default", "default-mfg", "storage"},
                      {},
                      QuestionFlags};
// min and max count characters here, whereas in numeric they bound the value.
const Shape StringShape{"string", Lead::Name, {"id", "var", "prompt", "help", "min", "max"}, {}, QuestionFlags};
// Conditions list no attributes, so every line of their block becomes a child statement.
const Shape SuppressIfShape{"suppressif", Lead::Expression, {}, {}, {}};
const Shape GrayOutIfShape{"grayoutif", Lead::Expression, {}, {}, {}};
const Shape DisableIfShape{"disableif", Lead::Expression, {}, {}, {}};

bool Contains(const std::vector<std::string> &List, const std::string &Word) {
  return std::find(List.begin(), List.end(), Word) != List.end();
}

// Words conditions and bindings give a meaning to: no question, form or
// varstore may be called so.
bool IsReserved(const std::string &Name) {
  // The comparison is exact, so True or NONE remain usable as names. The expression parser tests
  // for not, true and false before it reads a question name, so a question called by one of them
  // could not be referred to.
  for (const char *Word : {"and", "or", "not", "true", "false", "none"}) {
    if (Name == Word) {
      return true;
    }
  }
  return false;
}

// One attribute's value (or a flag, or the leading word): its tokens and the
// line they stand on, for errors.
struct Value {
  // Points into the source lines handed to Run. A Fixup keeps such a Value until Resolve, so those
  // lines must stay alive and unmoved for the whole compilation.
  const SourceLine *Line = nullptr;
  // One token, or four for a binding in brackets: the varstore, the bracket, the offset and the
  // closing bracket. Text() and Fail() need at least one.
  std::vector<Token> Tokens;

  const std::string &Text() const { return Tokens.front().Text; }
  // Reports the line of the value itself, which can lie below the statement's first line when the
  // attribute stands inside the block.
  [[noreturn]] void Fail(const std::string &Message) const { Line->Fail(Tokens.front().Line, Message); }
};

// Splits a source line and its block by a Shape: the leading word, attribute values and flags are
// stored for lookup, and the remaining block lines are kept as children. Construction does these
// syntax checks, so a handler is left to test what the values mean and whether required ones are
// there. It keeps references to the line and the shape, which must outlive it.
class Statement {
public:
  Statement(const SourceLine &Line, const Shape &Kind) : mLine(Line), mShape(Kind) {
    const std::vector<Token> &Tokens = Line.Tokens;
    // Token 0 is the keyword. The switch moves At past the tokens it uses, and what is left is
    // read as attributes.
    size_t At = 1;
    switch (Kind.First) {
    case Lead::None:
      break;
    case Lead::Expression:
      mExpression.assign(Tokens.begin() + 1, Tokens.end());
      if (mExpression.empty()) {
        Line.Fail(std::string(Kind.Keyword) + " needs a condition");
      }
      // Leaves nothing on the line for Attributes to read, as the condition took it.
      At = Tokens.size();
      break;
    case Lead::Name:
      // A word that is also an attribute or flag of this shape is not taken as the name: in
      // 'numeric id 5' the question stays unnamed and id gets 5.
      if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Word && !IsKeyword(Tokens[At].Text)) {
        mLead = Value{&Line, {Tokens[At++]}};
      }
      break;
    case Lead::RequiredName:
    case Lead::String:
    case Lead::Number:
      if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::Word || IsKeyword(Tokens[At].Text)) {
        // Indexed by Lead, so a text must stand at its enumerator's position; the empty ones
        // belong to cases that do not reach this line.
        static const char *const What[] = {"", "", "its name", "its text (a string)", "its number", ""};
        Line.Fail(std::string(Kind.Keyword) + " needs " + What[int(Kind.First)] + " first");
      }
      mLead = Value{&Line, {Tokens[At++]}};
      break;
    }
    Attributes(Line, At);
    // Block lines that start with a known attribute or flag continue this statement's attributes.
    // A line that opens a block of its own is a child even when it starts with such a word. The
    // use of front() relies on lines having at least one token.
    for (const SourceLine &Inner : Line.Body) {
      const Token &First = Inner.Tokens.front();
      if (Kind.First != Lead::Expression && !Inner.OpensBlock && First.Kind == TokenKind::Word &&
          IsKeyword(First.Text)) {
        Attributes(Inner, 0);
      } else {
        mChildren.push_back(&Inner);
      }
    }
  }

  const SourceLine &Line() const { return mLine; }
  const char *Keyword() const { return mShape.Keyword; }
  const std::optional<Value> &LeadWord() const { return mLead; }
  const std::vector<Token> &Expression() const { return mExpression; }
  const std::vector<const SourceLine *> &Children() const { return mChildren; }

  // Null when the attribute is absent. A slot in mValues gets its first value right after
  // Attributes creates it, so front() is valid for an entry that is found.
  const Value *Get(const std::string &Name) const {
    auto It = mValues.find(Name);
    return It == mValues.end() ? nullptr : &It->second.front();
  }
  // Fails on the statement's own line, as there is no attribute line to point at.
  const Value &Require(const std::string &Name) const {
    const Value *Found = Get(Name);
    if (!Found) {
      mLine.Fail(std::string(mShape.Keyword) + " needs '" + Name + "'");
    }
    return *Found;
  }
  // The values in source order, or an empty list; meant for attributes that may be given several
  // times, where Get would show the first alone.
  std::vector<Value> All(const std::string &Name) const {
    auto It = mValues.find(Name);
    return It == mValues.end() ? std::vector<Value>{} : It->second;
  }
  bool Flag(const std::string &Name) const { return mFlags.count(Name) != 0; }

  [[noreturn]] void Fail(const std::string &Message) const { mLine.Fail(Message); }

  // The block, if any, must hold only attribute lines.
  void NoChildren() const {
    // A misspelled attribute line ends up among the children, so the message lists the words that
    // are known here. The first such line is the one reported.
    if (!mChildren.empty()) {
      const SourceLine &Child = *mChildren.front();
      Child.Fail("unknown keyword '" + Child.Tokens.front().Text + "' in " + mShape.Keyword + Known());
    }
  }

private:
  bool IsKeyword(const std::string &Word) const {
    return Contains(mShape.Attributes, Word) || Contains(mShape.Repeated, Word) ||
           Contains(mShape.Flags, Word);
  }

  std::string Known() const {
    std::vector<std::string> All = Join(Join(mShape.Attributes, mShape.Repeated), mShape.Flags);
    if (All.empty()) {
      return "";
    }
    std::string Text = " (known: ";
    for (size_t Index = 0; Index < All.size(); Index++) {
      Text += (Index ? ", " : "") + All[Index];
    }
    return Text + ")";
  }

  // Reads flags and attribute-value pairs from token At to the end of the line: 'var Setup[0x10]
  // callback' stores var with four tokens and then the flag callback. The constructor calls it for
  // the statement's own line and for the attribute lines of its block, so a duplicate is caught
  // across both.
  void Attributes(const SourceLine &Line, size_t At) {
    const std::vector<Token> &Tokens = Line.Tokens;
    while (At < Tokens.size()) {
      const Token &Word = Tokens[At];
      if (Word.Kind != TokenKind::Word) {
        Line.Fail(Word.Line, "unexpected " + Describe(Word) + " in " + mShape.Keyword);
      }
      if (Contains(mShape.Flags, Word.Text)) {
        if (!mFlags.insert(Word.Text).second) {
          Line.Fail(Word.Line, "flag " + Word.Text + " is given twice");
        }
        At++;
        continue;
      }
      bool Single = Contains(mShape.Attributes, Word.Text);
      if (!Single && !Contains(mShape.Repeated, Word.Text)) {
        Line.Fail(Word.Line, "unknown keyword '" + Word.Text + "' in " + mShape.Keyword + Known());
      }
      At++;
      if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::Word) {
        Line.Fail(Word.Line, "'" + Word.Text + "' needs a value");
      }
      Value Given{&Line, {Tokens[At++]}};
      // A binding's offset in brackets: Setup[0x10].
      if (At + 2 < Tokens.size() && Tokens[At].Kind == TokenKind::OpenBracket) {
        // Takes the bracket and the two tokens after it without looking at their kinds; Bind
        // checks those.
        for (int Index = 0; Index < 3 && At < Tokens.size(); Index++) {
          Given.Tokens.push_back(Tokens[At++]);
        }
      } else if (At < Tokens.size() && Tokens[At].Kind == TokenKind::OpenBracket) {
        Line.Fail(Tokens[At].Line, "malformed binding: Varstore[offset]");
      }
      // Looked up once the value is known to be there; the old content is kept until the test
      // below, so that a repeated attribute can name the line of its first use.
      auto &Slot = mValues[Word.Text];
      if (Single && !Slot.empty()) {
        Line.Fail(Word.Line, "'" + Word.Text + "' is given twice (first at line " +
                                 std::to_string(Slot.front().Tokens.front().Line) + ")");
      }
      Slot.push_back(std::move(Given));
    }
  }

  const SourceLine &mLine;
  const Shape &mShape;
  std::optional<Value> mLead;
  std::vector<Token> mExpression;
  std::map<std::string, std::vector<Value>> mValues;
  std::set<std::string> mFlags;
  std::vector<const SourceLine *> mChildren;
};

// ---------------------------------------------------------------------------
// The compiler
// ---------------------------------------------------------------------------

// Where a statement may stand.
enum class Context { FormSet, Form, OneOf };

// What the options of one oneof have to agree on. It lives in the OneOf method and is passed down
// through conditions, so an option inside a suppressif is counted and compared together with those
// outside it.
struct OneOfState {
  unsigned Width = 1;
  std::map<uint64_t, unsigned> Values; // option value -> line
  // The line of the option that carries the flag, empty until one does.
  std::optional<unsigned> Default, DefaultMfg;
  unsigned Options = 0;
};

// Builds the record list in source order while remembering what was declared, for duplicate checks
// and for references. An object serves one Run: its maps are not reset, and the records and names
// are moved out at the end.
class Compiler {
public:
  explicit Compiler(const StringNames &Strings) : mStrings(Strings) {}
  CompiledForms Run(const std::string &Path, const std::vector<SourceLine> &File);

private:
  struct VarStore {
    std::string Name;
    uint16_t Id;
    uint16_t Size;
    SourcePlace Place;
  };
  struct Question {
    std::string Name;
    SourcePlace Place;
  };
  // A place in the output where a two-byte ID is still zero. Record is an index and not a pointer,
  // since mRecords grows and may move its elements.
  struct Fixup {
    size_t Record;
    // Counted from the opcode byte, so the body starts at 2.
    size_t Offset;
    bool Form; // a form reference, else a question reference
    Value Ref;
  };
  // The initial values stand for no storage: Bind returns them for 'none', and a question without
  // var keeps them.
  struct Binding {
    uint16_t VarStoreId = 0;
    uint16_t Offset = 0xFFFF; // no storage
    std::string Text;
  };
  // The fields that question opcodes share. Header checks and fills them, PutHeader writes them
  // and Describe turns them into the text of the listing.
  struct QuestionHeader {
    uint16_t Prompt = 0, Help = 0, Id = 0;
    Binding Storage;
    uint8_t Flags = 0;
    std::string Name;
  };

  // Records
  void Emit(uint8_t OpCode, bool Scope, const Bytes &Body, const std::string &Comment);
  void End(const std::string &What);

  // Values
  uint64_t Number(const Value &Given, uint64_t Max, const std::string &What);
  uint16_t String(const Value &Given);
  EFI_GUID Guid(const Value &Given);
  Binding Bind(const Value &Given, unsigned Width);
  unsigned Width(const Statement &S);
  uint8_t Display(const Statement &S);
  void PutGuid(Bytes &Out, const EFI_GUID &Guid);
  QuestionHeader Header(const Statement &S, unsigned Width, bool StorageRequired);
  void PutHeader(Bytes &Out, const QuestionHeader &Header);
  std::string Describe(const char *Keyword, const QuestionHeader &Header);
  void Default(uint16_t DefaultId, uint8_t Type, const std::vector<uint8_t> &Data);

  // Statements
  void FormSet(const SourceLine &Line);
  void DefaultStore(const SourceLine &Line);
  void DeclareVarStore(const SourceLine &Line);
  void Form(const SourceLine &Line);
  void Items(const std::vector<const SourceLine *> &Lines, Context Where, OneOfState *OneOf);
  void Item(const SourceLine &Line, Context Where, OneOfState *OneOf);
  void Condition(const SourceLine &Line, const Shape &Kind, uint8_t OpCode, Context Where, OneOfState *OneOf);
  void Subtitle(const SourceLine &Line);
  void Text(const SourceLine &Line);
  void Label(const SourceLine &Line);
  void Action(const SourceLine &Line);
  void Ref(const SourceLine &Line);
  void Checkbox(const SourceLine &Line);
  void OneOf(const SourceLine &Line);
  void Option(const SourceLine &Line, OneOfState &State);
  void Numeric(const SourceLine &Line);
  void DateOrTime(const SourceLine &Line, bool IsDate);
  void StringQuestion(const SourceLine &Line);

  // Conditions, emitted operands first
  struct ExpressionParser;
  void EmitExpression(const SourceLine &Line, const std::vector<Token> &Tokens, const std::string &What);

  void Resolve();

  // Held by reference, so the string names must outlive the compiler.
  const StringNames &mStrings;
  // The output in order. Entries 0 and 1 are the array length and the package header, whose
  // lengths Run fills in last.
  std::vector<ByteRecord> mRecords;
  // The number of open scopes. Emit raises it after a scoped opcode and End lowers it; it sets the
  // indentation of the generated listing, not the bytes.
  unsigned mDepth = 0;
  EFI_GUID mFormSetGuid{};
  std::vector<VarStore> mVarStores;
  std::map<uint16_t, Question> mQuestions;
  // Unnamed questions are missing here; mQuestions holds them as well, by ID.
  std::map<std::string, uint16_t> mQuestionNames;
  std::map<uint16_t, SourcePlace> mForms;
  std::map<std::string, uint16_t> mFormNames;
  std::map<uint16_t, SourcePlace> mDefaultStores;
  std::map<uint16_t, unsigned> mLabels; // of the current form
  std::vector<Fixup> mFixups;
  std::vector<CompiledForms::Name> mNames;
};

// Appends an opcode: two header bytes, then the body. The length counts the header, so an opcode
// without a body has length 2. A scoped opcode is recorded at the current depth and deepens what
// follows until its End.
void Compiler::Emit(uint8_t OpCode, bool Scope, const Bytes &Body, const std::string &Comment) {
  size_t Length = 2 + Body.Size();
  ByteRecord Record;
  Record.Data.push_back(OpCode);
  // Length and scope share one byte, with seven bits for the length, so an opcode can have at most
  // 127 bytes. DeclareVarStore checks its name against this.
  Record.Data.push_back(IfrOpLengthAndScope(uint8_t(Length), Scope));
  Record.Data.insert(Record.Data.end(), Body.Data().begin(), Body.Data().end());
  Record.Comment = Comment;
  Record.Depth = mDepth;
  mRecords.push_back(std::move(Record));
  if (Scope) {
    mDepth++;
  }
}

// Needed once for each Emit with Scope true. The depth drops first, so that the END lines up with
// the opcode it closes.
void Compiler::End(const std::string &What) {
  mDepth--;
  mRecords.push_back(
      {{EFI_IFR_END_OP, IfrOpLengthAndScope(sizeof(EFI_IFR_END), false)}, "end " + What, mDepth});
}

// Max is the largest value accepted. Callers pass a limit that fits the field they store to, so
// their narrowing casts lose nothing. What names the value in the message.
uint64_t Compiler::Number(const Value &Given, uint64_t Max, const std::string &What) {
  std::optional<uint64_t> Parsed = ParseNumber(Given.Text());
  if (!Parsed) {
    Given.Fail(What + ": '" + Given.Text() + "' is not a number (decimal or 0x hex)");
  }
  if (*Parsed > Max) {
    Given.Fail(What + " " + Given.Text() + " is out of range (at most " + std::to_string(Max) + ")");
  }
  return *Parsed;
}

// Resolves a string reference to its ID. A leading digit means an ID, which cannot be confused
// with a name because identifiers do not start with one.
uint16_t Compiler::String(const Value &Given) {
  const std::string &Text = Given.Text();
  if (Text[0] >= '0' && Text[0] <= '9') {
    uint16_t Id = uint16_t(Number(Given, 0xFFFF, "string ID"));
    // ID 0 passes without a lookup, as string sources number their strings from 1 and could not
    // contain it.
    if (Id != 0 && !mStrings.FindId(Id)) {
      Given.Fail("unknown string ID " + std::to_string(Id) + " (not in the reference strings)");
    }
    return Id;
  }
  if (!IsIdentifier(Text)) {
    Given.Fail("'" + Text + "' is not a string name or ID");
  }
  const StringNames::Entry *Entry = mStrings.FindName(Text);
  if (!Entry) {
    Given.Fail("unknown string " + Text + " (not in the reference strings)");
  }
  return Entry->Id;
}

EFI_GUID Compiler::Guid(const Value &Given) {
  std::optional<EFI_GUID> Guid = ParseGuid(Given.Text());
  if (!Guid) {
    Given.Fail("malformed GUID '" + Given.Text() + "' (" + GuidForm + ")");
  }
  return *Guid;
}

// Writes 16 bytes field by field, because the first three fields are little-endian numbers while
// Data4 is a byte array kept in order: a GUID starting 00112233 begins with 33 22 11 00.
void Compiler::PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  Out.U32(Guid.Data1);
  Out.U16(Guid.Data2);
  Out.U16(Guid.Data3);
  for (UINT8 Byte : Guid.Data4) {
    Out.U8(Byte);
  }
}

// Varstore.offset or Varstore[offset]; "none" for no storage.
Compiler::Binding Compiler::Bind(const Value &Given, unsigned Width) {
  // Width is the number of bytes the question occupies. 'Setup[0x10]' with width 2 covers bytes 16
  // and 17, so Setup must have a size of at least 18.
  Binding Result;
  std::string Store, Offset;
  const std::string &Text = Given.Text();
  if (Given.Tokens.size() == 1) {
    if (Text == "none") {
      return Result;
    }
    size_t Dot = Text.find('.');
    if (Dot == std::string::npos) {
      Given.Fail("malformed binding '" + Text + "' (Varstore.offset, Varstore[offset] or none)");
    }
    Store = Text.substr(0, Dot);
    Offset = Text.substr(Dot + 1);
  } else {
    // Attributes gathered these tokens by position, so the offset word and the closing bracket are
    // verified here.
    if (Given.Tokens.size() != 4 || Given.Tokens[2].Kind != TokenKind::Word ||
        Given.Tokens[3].Kind != TokenKind::CloseBracket) {
      Given.Fail("malformed binding (Varstore[offset])");
    }
    Store = Text;
    Offset = Given.Tokens[2].Text;
  }
  auto It =
      std::find_if(mVarStores.begin(), mVarStores.end(), [&](const VarStore &V) { return V.Name == Store; });
  if (It == mVarStores.end()) {
    Given.Fail("unknown varstore " + Store + " (a varstore is declared before the questions bound to it)");
  }
  // Wraps the offset as a Value so that Number can parse it and report errors on the line of the
  // binding. An empty offset, as in 'Setup.', fails there.
  Value OffsetValue{Given.Line, {Token{TokenKind::Word, Offset, Given.Tokens.front().Line}}};
  uint64_t At = Number(OffsetValue, 0xFFFF, "offset");
  // The sum is taken in 64 bits, so a large offset cannot wrap around and pass.
  if (At + Width > It->Size) {
    Given.Fail("binding " + Store + "[" + std::to_string(At) + "] of " + std::to_string(Width) +
               (Width == 1 ? " byte" : " bytes") + " ends past the end of varstore " + Store + " (" +
               std::to_string(It->Size) + " bytes, " + It->Place.Text() + ")");
  }
  Result.VarStoreId = It->Id;
  // A question with var has a width of at least 1, and a varstore at most 0xFFFF bytes, so an
  // offset that passed the check is below 0xFFFF and cannot be taken for the no-storage marker.
  Result.Offset = uint16_t(At);
  Result.Text = Store + "[" + Hex(At, 2) + "]";
  return Result;
}

// The bytes of a oneof or numeric value, 1 unless given. Callers derive the value limit, the type
// code and the operand sizes from it.
unsigned Compiler::Width(const Statement &S) {
  const Value *Given = S.Get("width");
  if (!Given) {
    return 1;
  }
  uint64_t Width = Number(*Given, 0xFF, "width");
  if (Width != 1 && Width != 2) {
    Given->Fail("width " + Given->Text() + ": a " + S.Keyword() + " is 1 or 2 bytes wide");
  }
  return unsigned(Width);
}

// The result is combined with the size bits in one flags byte of the opcode. Without the attribute
// the value is shown as unsigned decimal.
uint8_t Compiler::Display(const Statement &S) {
  const Value *Given = S.Get("display");
  if (!Given || Given->Text() == "uint") {
    return EFI_IFR_DISPLAY_UINT_DEC;
  }
  if (Given->Text() == "int") {
    return EFI_IFR_DISPLAY_INT_DEC;
  }
  if (Given->Text() == "hex") {
    return EFI_IFR_DISPLAY_UINT_HEX;
  }
  Given->Fail("display " + Given->Text() + ": uint, int or hex");
}

// Checks and registers what question statements share. IDs and names are compared across the whole
// formset, not per form. Width is the storage size Bind checks; with StorageRequired the var
// attribute must be present, though it may be 'none'.
Compiler::QuestionHeader Compiler::Header(const Statement &S, unsigned Width, bool StorageRequired) {
  QuestionHeader Header;
  if (S.LeadWord()) {
    Header.Name = S.LeadWord()->Text();
    if (!IsIdentifier(Header.Name) || IsReserved(Header.Name)) {
      S.LeadWord()->Fail("question name '" + Header.Name + "' is not a name (or a reserved word)");
    }
  }
  const Value &Id = S.Require("id");
  Header.Id = uint16_t(Number(Id, 0xFFFF, "question ID"));
  if (Header.Id == 0) {
    Id.Fail("question ID 0 is not a question ID");
  }
  if (auto It = mQuestions.find(Header.Id); It != mQuestions.end()) {
    Id.Fail("duplicate question ID " + Hex(Header.Id) + " (also " +
            (It->second.Name.empty() ? std::string("the question") : It->second.Name) + " at " +
            It->second.Place.Text() + ")");
  }
  if (!Header.Name.empty()) {
    if (auto It = mQuestionNames.find(Header.Name); It != mQuestionNames.end()) {
      S.LeadWord()->Fail("question " + Header.Name + " is already defined at " +
                         mQuestions[It->second].Place.Text());
    }
    mQuestionNames[Header.Name] = Header.Id;
    mNames.push_back({"Question", Header.Name, Header.Id});
  }
  // The index of the entry just added to mNames, or one past the end for an unnamed question,
  // which the test below reads as nothing to annotate.
  const size_t Named = Header.Name.empty() ? mNames.size() : mNames.size() - 1;
  // Keeps the line of the id attribute, which may lie inside the block, so that a report of a
  // duplicate points at the ID itself.
  mQuestions[Header.Id] = {Header.Name, {S.Line().Place.File, Id.Tokens.front().Line}};

  Header.Prompt = String(S.Require("prompt"));
  Header.Help = String(S.Require("help"));
  if (const Value *Var = S.Get("var")) {
    Header.Storage = Bind(*Var, Width);
    // With 'none' the offset is still 0xFFFF, and the exported name gets no storage details.
    if (Named < mNames.size() && Header.Storage.Offset != 0xFFFF) {
      mNames[Named].Stored = true;
      mNames[Named].Offset = Header.Storage.Offset;
      mNames[Named].Width = uint16_t(Width);
    }
  } else if (StorageRequired) {
    S.Fail(std::string(S.Keyword()) + " needs 'var' (Varstore[offset], Varstore.offset or none)");
  }
  if (S.Flag("read-only")) {
    Header.Flags |= EFI_IFR_FLAG_READ_ONLY;
  }
  if (S.Flag("callback")) {
    Header.Flags |= EFI_IFR_FLAG_CALLBACK;
  }
  if (S.Flag("reset-required")) {
    Header.Flags |= EFI_IFR_FLAG_RESET_REQUIRED;
  }
  return Header;
}

// Writes 11 bytes: five 16-bit fields and the flags. The order is the layout that question opcodes
// have right after their two header bytes, so it must not change.
void Compiler::PutHeader(Bytes &Out, const QuestionHeader &Header) {
  Out.U16(Header.Prompt);
  Out.U16(Header.Help);
  Out.U16(Header.Id);
  Out.U16(Header.Storage.VarStoreId);
  Out.U16(Header.Storage.Offset);
  Out.U8(Header.Flags);
}

// Leaves out the name of an unnamed question and the binding of one without storage.
std::string Compiler::Describe(const char *Keyword, const QuestionHeader &Header) {
  std::string Text = std::string(Keyword) + " " + Hex(Header.Id);
  if (!Header.Name.empty()) {
    Text += " " + Header.Name;
  }
  if (!Header.Storage.Text.empty()) {
    Text += " " + Header.Storage.Text;
  }
  return Text;
}

// An EFI_IFR_DEFAULT inside the scope of the question being emitted.
void Compiler::Default(uint16_t DefaultId, uint8_t Type, const std::vector<uint8_t> &Data) {
  // Type must agree with the length of Data, since it tells a reader how the value bytes are to be
  // taken. The caller must have emitted the question with its scope bit set and must close that
  // scope afterwards.
  Bytes Body;
  Body.U16(DefaultId);
  Body.U8(Type);
  for (uint8_t Byte : Data) {
    Body.U8(Byte);
  }
  Emit(EFI_IFR_DEFAULT_OP, false, Body,
       (DefaultId == 0 ? "default" : "default " + std::to_string(DefaultId)));
}

// --- The formset --------------------------------------------------------------

void Compiler::FormSet(const SourceLine &Line) {
  // The formset opcode comes first, the class extensions next, then the statements of the block in
  // source order. A varstore declared after a form is therefore unknown to that form's questions.
  Statement S(Line, FormSetShape);
  if (!Line.OpensBlock) {
    S.Fail("formset needs a block");
  }
  mFormSetGuid = Guid(S.Require("guid"));
  uint16_t Title = String(S.Require("title"));
  uint16_t Help = String(S.Require("help"));
  std::vector<Value> Classes = S.All("classguid");
  if (Classes.empty()) {
    S.Fail("formset needs 'classguid' (one to three)");
  }
  if (Classes.size() > 3) {
    // Index 3 is the fourth, so the error points at the first class GUID too many.
    Classes[3].Fail("a formset has at most three class GUIDs");
  }
  Bytes Body;
  PutGuid(Body, mFormSetGuid);
  Body.U16(Title);
  Body.U16(Help);
  // Says how many class GUIDs follow: with two of them the opcode is 2 + 16 + 2 + 2 + 1 + 32 = 55
  // bytes long.
  Body.U8(uint8_t(Classes.size()));
  for (const Value &Class : Classes) {
    PutGuid(Body, Guid(Class));
  }
  Emit(EFI_IFR_FORM_SET_OP, true, Body, "formset " + GuidText(mFormSetGuid));

  // Emits nothing when the attribute is absent. The value travels in a GUID opcode: the Tiano GUID
  // marks it as an extension, then come the extension's own code and the number.
  auto Extension = [&](const char *Attribute, uint8_t ExtendOpCode) {
    if (const Value *Given = S.Get(Attribute)) {
      // The local Number hides the method of that name, hence this->.
      uint16_t Number = uint16_t(this->Number(*Given, 0xFFFF, Attribute));
      Bytes Ext;
      PutGuid(Ext, gEfiIfrTianoGuid);
      Ext.U8(ExtendOpCode);
      Ext.U16(Number);
      Emit(EFI_IFR_GUID_OP, false, Ext, std::string(Attribute) + " " + Hex(Number));
    }
  };
  Extension("class", EFI_IFR_EXTEND_OP_CLASS);
  Extension("subclass", EFI_IFR_EXTEND_OP_SUBCLASS);

  for (const SourceLine *Child : S.Children()) {
    const std::string &Keyword = Child->Tokens.front().Text;
    if (Keyword == "defaultstore") {
      DefaultStore(*Child);
    } else if (Keyword == "varstore") {
      DeclareVarStore(*Child);
    } else if (Keyword == "form") {
      Form(*Child);
    } else {
      // Nothing valid gets here: in this context Item ends in an error, which tells a statement
      // that belongs deeper from an unknown keyword.
      Item(*Child, Context::FormSet, nullptr);
    }
  }
  // Tested after the block, as forms register themselves while it is compiled.
  if (mForms.empty()) {
    S.Fail("formset has no form");
  }
  End("formset");
}

// IDs are unique within the formset. Unlike the IDs of forms, questions and varstores, 0 is
// accepted, because it is the standard default class.
void Compiler::DefaultStore(const SourceLine &Line) {
  Statement S(Line, DefaultStoreShape);
  S.NoChildren();
  const Value &IdValue = S.Require("id");
  uint16_t Id = uint16_t(Number(IdValue, 0xFFFF, "default store ID"));
  if (auto It = mDefaultStores.find(Id); It != mDefaultStores.end()) {
    IdValue.Fail("default store " + std::to_string(Id) + " is already declared at " + It->second.Text());
  }
  mDefaultStores[Id] = Line.Place;
  uint16_t Prompt = String(S.Require("prompt"));
  Bytes Body;
  Body.U16(Prompt);
  Body.U16(Id);
  Emit(EFI_IFR_DEFAULTSTORE_OP, false, Body, "default store " + std::to_string(Id));
}

// Name and ID must both be new: bindings in the source look a varstore up by name, while the
// question opcodes carry its ID.
void Compiler::DeclareVarStore(const SourceLine &Line) {
  Statement S(Line, VarStoreShape);
  S.NoChildren();
  const std::string &Name = S.LeadWord()->Text();
  if (!IsIdentifier(Name) || IsReserved(Name)) {
    S.LeadWord()->Fail("varstore name '" + Name + "' is not a name (or a reserved word)");
  }
  // The name is the variable tail of the opcode. The part before it has 22 bytes, so with the
  // terminating zero a name may have 127 - 22 - 1 = 104 characters.
  constexpr size_t Fixed = offsetof(EFI_IFR_VARSTORE, Name);
  if (Fixed + Name.size() + 1 > 0x7F) {
    S.LeadWord()->Fail("varstore name " + Name + " is too long for the opcode (at most " +
                       std::to_string(0x7F - Fixed - 1) + " characters)");
  }
  const Value &IdValue = S.Require("id");
  uint16_t Id = uint16_t(Number(IdValue, 0xFFFF, "varstore ID"));
  if (Id == 0) {
    IdValue.Fail("varstore ID 0 means no storage; give another");
  }
  for (const VarStore &Other : mVarStores) {
    if (Other.Name == Name) {
      S.Fail("varstore " + Name + " is already declared at " + Other.Place.Text());
    }
    if (Other.Id == Id) {
      IdValue.Fail("varstore ID " + Hex(Id) + " is already used by " + Other.Name + " at " +
                   Other.Place.Text());
    }
  }
  const Value &SizeValue = S.Require("size");
  uint16_t Size = uint16_t(Number(SizeValue, 0xFFFF, "varstore size"));
  if (Size == 0) {
    SizeValue.Fail("a varstore holds at least one byte");
  }
  EFI_GUID VendorGuid = Guid(S.Require("guid"));
  mVarStores.push_back({Name, Id, Size, Line.Place});
  mNames.push_back({"VarStore", Name, Id});
  mNames.back().Size = Size;
  mNames.back().Guid = VendorGuid;

  Bytes Body;
  PutGuid(Body, VendorGuid);
  Body.U16(Id);
  Body.U16(Size);
  // One byte per character, which is enough because IsIdentifier admitted ASCII letters, digits
  // and '_' alone.
  for (char C : Name) {
    Body.U8(uint8_t(C));
  }
  Body.U8(0);
  Emit(EFI_IFR_VARSTORE_OP, false, Body,
       "varstore " + Name + " " + Hex(Id) + ", " + std::to_string(Size) + " bytes, " + GuidText(VendorGuid));
}

void Compiler::Form(const SourceLine &Line) {
  // The name is optional and serves references in the source; the opcode carries the ID. The
  // form's scope stays open while its block is compiled.
  Statement S(Line, FormShape);
  if (!Line.OpensBlock) {
    S.Fail("form needs a block");
  }
  const Value &IdValue = S.Require("id");
  uint16_t Id = uint16_t(Number(IdValue, 0xFFFF, "form ID"));
  if (Id == 0) {
    IdValue.Fail("form ID 0 is not a form ID");
  }
  if (auto It = mForms.find(Id); It != mForms.end()) {
    IdValue.Fail("duplicate form ID " + Hex(Id) + " (also at " + It->second.Text() + ")");
  }
  mForms[Id] = Line.Place;
  std::string Name;
  if (S.LeadWord()) {
    Name = S.LeadWord()->Text();
    if (!IsIdentifier(Name) || IsReserved(Name)) {
      S.LeadWord()->Fail("form name '" + Name + "' is not a name (or a reserved word)");
    }
    if (auto It = mFormNames.find(Name); It != mFormNames.end()) {
      S.LeadWord()->Fail("form " + Name + " is already defined at " + mForms[It->second].Text());
    }
    mFormNames[Name] = Id;
    mNames.push_back({"Form", Name, Id});
  }
  uint16_t Title = String(S.Require("title"));
  Bytes Body;
  Body.U16(Id);
  Body.U16(Title);
  Emit(EFI_IFR_FORM_OP, true, Body, "form " + Hex(Id) + (Name.empty() ? "" : " " + Name));
  // Label numbers have to be unique within one form, so another form may use them again.
  mLabels.clear();
  Items(S.Children(), Context::Form, nullptr);
  End("form");
}

// OneOf is null unless Where is Context::OneOf; Item relies on this when it dereferences the
// pointer for an option.
void Compiler::Items(const std::vector<const SourceLine *> &Lines, Context Where, OneOfState *OneOf) {
  for (const SourceLine *Line : Lines) {
    Item(*Line, Where, OneOf);
  }
}

// Dispatches a statement by its keyword. Conditions are handled ahead of the context tests because
// they may stand in forms and oneofs alike; after them the context decides which keywords are
// valid.
void Compiler::Item(const SourceLine &Line, Context Where, OneOfState *OneOf) {
  const Token &First = Line.Tokens.front();
  if (First.Kind != TokenKind::Word) {
    // forms:: selects the function that describes a token, which Compiler's own Describe hides.
    Line.Fail("unexpected " + forms::Describe(First) + " at the start of a statement");
  }
  const std::string &Keyword = First.Text;
  if (Keyword == "suppressif") {
    return Condition(Line, SuppressIfShape, EFI_IFR_SUPPRESS_IF_OP, Where, OneOf);
  }
  if (Keyword == "grayoutif") {
    return Condition(Line, GrayOutIfShape, EFI_IFR_GRAY_OUT_IF_OP, Where, OneOf);
  }
  if (Keyword == "disableif") {
    return Condition(Line, DisableIfShape, EFI_IFR_DISABLE_IF_OP, Where, OneOf);
  }
  // Serves the messages, telling a misplaced statement from an unknown word. A new form statement
  // has to be added here as well as to the chain below.
  static const std::vector<std::string> FormItems = {"subtitle", "text",  "label",   "action", "ref",
                                                     "checkbox", "oneof", "numeric", "date",   "time",
                                                     "string"};
  if (Where == Context::OneOf) {
    if (Keyword == "option") {
      return Option(Line, *OneOf);
    }
    Line.Fail(Contains(FormItems, Keyword) ? Keyword + " belongs in a form, not in a oneof"
                                           : "unknown keyword '" + Keyword + "' in oneof");
  }
  if (Where == Context::FormSet) {
    Line.Fail(Contains(FormItems, Keyword) || Keyword == "option"
                  ? Keyword + " belongs in a form"
                  : "unknown keyword '" + Keyword + "' in formset");
  }
  if (Keyword == "subtitle") {
    Subtitle(Line);
  } else if (Keyword == "text") {
    Text(Line);
  } else if (Keyword == "label") {
    Label(Line);
  } else if (Keyword == "action") {
    Action(Line);
  } else if (Keyword == "ref") {
    Ref(Line);
  } else if (Keyword == "checkbox") {
    Checkbox(Line);
  } else if (Keyword == "oneof") {
    // The parameter OneOf hides the method, hence this->.
    this->OneOf(Line);
  } else if (Keyword == "numeric") {
    Numeric(Line);
  } else if (Keyword == "date") {
    DateOrTime(Line, true);
  } else if (Keyword == "time") {
    DateOrTime(Line, false);
  } else if (Keyword == "string") {
    StringQuestion(Line);
  } else if (Keyword == "option") {
    Line.Fail("option belongs in a oneof");
  } else if (Keyword == "form" || Keyword == "varstore" || Keyword == "defaultstore") {
    Line.Fail(Keyword + " belongs in the formset, not in a form");
  } else {
    Line.Fail("unknown statement '" + Keyword + "' in a form");
  }
}

// --- Conditions -----------------------------------------------------------------

// or > and > not; operands are emitted before their operator.
struct Compiler::ExpressionParser {
  // The methods emit while they parse, with one method per level of precedence. 'a == 1 or b == 2
  // and not c == 3' emits the tests of a, b and c, then not, and, or: an evaluator with a stack
  // finds the operands ready when it meets an operator.
  Compiler &Self;
  const SourceLine &Line;
  const std::vector<Token> &Tokens;
  // The next token to read. After Or returns, EmitExpression compares it with the token count to
  // find leftovers.
  size_t At = 0;

  [[noreturn]] void Fail(const std::string &Message) {
    // Past the end there is no current token, so the last one gives the line. There is one, as
    // Statement refuses an empty condition.
    Line.Fail(At < Tokens.size() ? Tokens[At].Line : Tokens.back().Line, Message);
  }
  // Moves on only when the word matches, so callers can try one word after another.
  bool TakeWord(const char *Word) {
    if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Word && Tokens[At].Text == Word) {
      At++;
      return true;
    }
    return false;
  }
  void Operator(uint8_t OpCode, const char *Name) { Self.Emit(OpCode, false, Bytes(), Name); }
  // Groups from the left: 'a or b or c' emits a, b, or, c, or. And works the same way one level
  // down.
  void Or() {
    And();
    while (TakeWord("or")) {
      And();
      Operator(EFI_IFR_OR_OP, "or");
    }
  }
  void And() {
    Not();
    while (TakeWord("and")) {
      Not();
      Operator(EFI_IFR_AND_OP, "and");
    }
  }
  // Recurses into itself, so 'not not' is accepted and emits two opcodes, and a not binds to the
  // comparison right after it.
  void Not() {
    if (TakeWord("not")) {
      Not();
      Operator(EFI_IFR_NOT_OP, "not");
      return;
    }
    Primary();
  }
  void Primary() {
    if (At >= Tokens.size()) {
      Fail("the condition ends early");
    }
    // Parentheses emit nothing of their own; they change the order in which the operators come
    // out.
    if (Tokens[At].Kind == TokenKind::OpenParen) {
      At++;
      Or();
      if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::CloseParen) {
        Fail("expected ')'");
      }
      At++;
      return;
    }
    if (TakeWord("true")) {
      return Operator(EFI_IFR_TRUE_OP, "true");
    }
    if (TakeWord("false")) {
      return Operator(EFI_IFR_FALSE_OP, "false");
    }
    if (Tokens[At].Kind != TokenKind::Word) {
      Fail("unexpected " + forms::Describe(Tokens[At]) + " in the condition");
    }
    Value Question{&Line, {Tokens[At++]}};
    if (At >= Tokens.size() ||
        (Tokens[At].Kind != TokenKind::Equal && Tokens[At].Kind != TokenKind::NotEqual)) {
      Question.Fail("expected == or != after " + Question.Text() + " (question == value)");
    }
    bool Negated = Tokens[At++].Kind == TokenKind::NotEqual;
    if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::Word) {
      Fail("expected a value after " + std::string(Negated ? "!=" : "=="));
    }
    Value Compared{&Line, {Tokens[At++]}};
    uint16_t Number = uint16_t(Self.Number(Compared, 0xFFFF, "compared value"));
    Bytes Body;
    Body.U16(0); // the question ID, resolved when every question is known
    Body.U16(Number);
    // Noted before Emit, so mRecords.size() is the index the new record is about to get. Offset 2
    // is the start of its body, where the question ID goes.
    Self.mFixups.push_back({Self.mRecords.size(), 2, false, Question});
    Self.Emit(EFI_IFR_EQ_ID_VAL_OP, false, Body, Question.Text() + " == " + std::to_string(Number));
    // An inequality is written as the equality test followed by not. That makes two opcodes, so
    // even a lone != gets a scope in EmitExpression.
    if (Negated) {
      Operator(EFI_IFR_NOT_OP, "not");
    }
  }
};

void Compiler::Condition(const SourceLine &Line, const Shape &Kind, uint8_t OpCode, Context Where,
                         OneOfState *OneOf) {
  // The opcode opens a scope that holds the expression first and the guarded statements after it.
  // Where and OneOf go on unchanged, so the block accepts what the surrounding form or oneof
  // accepts.
  Statement S(Line, Kind);
  if (!Line.OpensBlock) {
    S.Fail(std::string(Kind.Keyword) + " needs a block");
  }
  if (Where == Context::FormSet) {
    S.Fail(std::string(Kind.Keyword) + " belongs in a form or a oneof");
  }
  Emit(OpCode, true, Bytes(), Kind.Keyword);
  EmitExpression(Line, S.Expression(), std::string(Kind.Keyword) + " condition");
  Items(S.Children(), Where, OneOf);
  End(Kind.Keyword);
}

// A condition's expression. One of several opcodes is a scope of its own: its
// first opcode carries the scope bit and an END follows its last (without
// them the firmware's form browser takes the first opcode alone as the whole
// expression). A single opcode stands alone, with no scope bit and no END.
void Compiler::EmitExpression(const SourceLine &Line, const std::vector<Token> &Tokens, const std::string &What) {
  // Remembers where the expression begins, since the number of its opcodes, and with it the need
  // for a scope, is known only after parsing.
  size_t First = mRecords.size();
  ExpressionParser Parser{*this, Line, Tokens};
  Parser.Or();
  // Or returns at the first token it cannot use, as at the second comparison in 'a == 1 b == 2',
  // so leftovers are an error.
  if (Parser.At != Tokens.size()) {
    Parser.Fail("unexpected " + forms::Describe(Tokens[Parser.At]) + " in the condition");
  }
  if (mRecords.size() - First > 1) {
    // The parser emits its opcodes without the scope bit, so the byte read here is still the plain
    // length and can be packed again.
    mRecords[First].Data[1] = IfrOpLengthAndScope(mRecords[First].Data[1], true);
    // The scope is added afterwards, so the depths are corrected by hand: the later opcodes move
    // one step in. Raising mDepth balances the decrement in End and puts the END level with the
    // first opcode.
    for (size_t Index = First + 1; Index < mRecords.size(); Index++) {
      mRecords[Index].Depth++;
    }
    mDepth++;
    End(What);
  }
}

// --- Statements -------------------------------------------------------------------

void Compiler::Subtitle(const SourceLine &Line) {
  Statement S(Line, SubtitleShape);
  S.NoChildren();
  Bytes Body;
  Body.U16(String(*S.LeadWord()));
  const Value *Help = S.Get("help");
  Body.U16(Help ? String(*Help) : 0);
  Body.U8(S.Flag("horizontal") ? EFI_IFR_FLAGS_HORIZONTAL : 0);
  // A subtitle opens a scope of its own that closes at once, as the EDK II
  // tools emit it; browsers accept both forms, the package lengths follow it.
  Emit(EFI_IFR_SUBTITLE_OP, true, Body, "subtitle " + S.LeadWord()->Text());
  End("subtitle");
}

void Compiler::Text(const SourceLine &Line) {
  Statement S(Line, TextShape);
  S.NoChildren();
  Bytes Body;
  Body.U16(String(*S.LeadWord()));
  const Value *Help = S.Get("help");
  // Absent strings are written as ID 0, so the opcode has the same length with or without them.
  Body.U16(Help ? String(*Help) : 0);
  const Value *Two = S.Get("value");
  Body.U16(Two ? String(*Two) : 0);
  Emit(EFI_IFR_TEXT_OP, false, Body, "text " + S.LeadWord()->Text());
}

void Compiler::Label(const SourceLine &Line) {
  Statement S(Line, LabelShape);
  S.NoChildren();
  // The number may be reused in other forms but not in this one, and labels inside conditions
  // count as part of the form.
  uint16_t Number = uint16_t(this->Number(*S.LeadWord(), 0xFFFF, "label number"));
  if (auto It = mLabels.find(Number); It != mLabels.end()) {
    S.LeadWord()->Fail("label " + Hex(Number) + " is already in this form, at line " +
                       std::to_string(It->second));
  }
  mLabels[Number] = Line.Place.Line;
  Bytes Body;
  // Built like the class extensions, with 2 + 16 + 1 + 2 = 21 bytes in all.
  PutGuid(Body, gEfiIfrTianoGuid);
  Body.U8(EFI_IFR_EXTEND_OP_LABEL);
  Body.U16(Number);
  Emit(EFI_IFR_GUID_OP, false, Body, "label " + Hex(Number));
}

// A 15-byte EFI_IFR_ACTION: QuestionConfig is 0 unless 'config' names a string.
void Compiler::Action(const SourceLine &Line) {
  Statement S(Line, ActionShape);
  S.NoChildren();
  // The shape has no var, so the storage fields keep their no-storage values and the width of 0 is
  // not used.
  QuestionHeader Header = this->Header(S, 0, false);
  const Value *Config = S.Get("config");
  Bytes Body;
  PutHeader(Body, Header);
  Body.U16(Config ? String(*Config) : 0);
  Emit(EFI_IFR_ACTION_OP, false, Body, Describe("action", Header));
}

void Compiler::Ref(const SourceLine &Line) {
  Statement S(Line, RefShape);
  S.NoChildren();
  QuestionHeader Header = this->Header(S, 0, false);
  const Value &Target = S.Require("form");
  Bytes Body;
  PutHeader(Body, Header);
  // Recorded before the ID is appended and the opcode emitted: the record's index is the current
  // count, and the ID follows the 2 header bytes and the 11 bytes of PutHeader, at offset 13.
  mFixups.push_back({mRecords.size(), 2 + Body.Size(), true, Target});
  Body.U16(0); // the form ID, resolved when every form is known
  Emit(EFI_IFR_REF_OP, false, Body, Describe("ref", Header) + " to form " + Target.Text());
}

void Compiler::Checkbox(const SourceLine &Line) {
  Statement S(Line, CheckboxShape);
  S.NoChildren();
  // The value takes one byte of the varstore. Its defaults are bits in the opcode's own flags, so
  // a checkbox needs neither default opcodes nor a scope.
  QuestionHeader Header = this->Header(S, 1, true);
  uint8_t Flags = 0;
  if (S.Flag("default")) {
    Flags |= EFI_IFR_CHECKBOX_DEFAULT;
  }
  if (S.Flag("default-mfg")) {
    Flags |= EFI_IFR_CHECKBOX_DEFAULT_MFG;
  }
  Bytes Body;
  PutHeader(Body, Header);
  Body.U8(Flags);
  Emit(EFI_IFR_CHECKBOX_OP, false, Body, Describe("checkbox", Header));
}

void Compiler::OneOf(const SourceLine &Line) {
  Statement S(Line, OneOfShape);
  if (!Line.OpensBlock) {
    S.Fail("oneof needs a block with its options");
  }
  OneOfState State;
  // Settled first, since the binding check, the limits, the operand sizes and the options depend
  // on it.
  State.Width = Width(S);
  QuestionHeader Header = this->Header(S, State.Width, true);
  uint64_t Limit = State.Width == 1 ? 0xFF : 0xFFFF;
  uint64_t Min = S.Get("min") ? Number(*S.Get("min"), Limit, "min") : 0;
  uint64_t Max = S.Get("max") ? Number(*S.Get("max"), Limit, "max") : 0;
  uint64_t Step = S.Get("step") ? Number(*S.Get("step"), Limit, "step") : 0;
  Bytes Body;
  PutHeader(Body, Header);
  Body.U8((State.Width == 1 ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2) | Display(S));
  // Operands have the width of the value, so the three take 3 or 6 bytes, in agreement with the
  // size bits written just before.
  for (uint64_t Part : {Min, Max, Step}) {
    State.Width == 1 ? Body.U8(Part) : Body.U16(Part);
  }
  Emit(EFI_IFR_ONE_OF_OP, true, Body, Describe("oneof", Header));
  Items(S.Children(), Context::OneOf, &State);
  // State has been filled by Option by now, including options nested in conditions.
  if (State.Options == 0) {
    S.Fail("oneof has no option");
  }
  End("oneof");
}

void Compiler::Option(const SourceLine &Line, OneOfState &State) {
  Statement S(Line, OptionShape);
  S.NoChildren();
  uint16_t Text = String(*S.LeadWord());
  const Value &Given = S.Require("value");
  // The width of the enclosing oneof sets the largest value here, and further down the type code
  // and the number of bytes written.
  uint64_t Number = this->Number(Given, State.Width == 1 ? 0xFF : 0xFFFF,
                                 "option value of a " + std::to_string(State.Width) + "-byte oneof");
  // Two options with the same value could not be told apart from what is stored, so the second is
  // refused.
  if (auto It = State.Values.find(Number); It != State.Values.end()) {
    Given.Fail("option value " + std::to_string(Number) + " is already given at line " +
               std::to_string(It->second));
  }
  State.Values[Number] = Line.Place.Line;
  uint8_t Flags = 0;
  // Allows a flag on one option per oneof: the first use keeps its line in Seen, and a second one
  // reports that line.
  auto Once = [&](const char *Flag, std::optional<unsigned> &Seen, uint8_t Bit) {
    if (!S.Flag(Flag)) {
      return;
    }
    if (Seen) {
      S.Fail(std::string("a second ") + Flag + " option (the first is at line " + std::to_string(*Seen) +
             ")");
    }
    Seen = Line.Place.Line;
    Flags |= Bit;
  };
  Once("default", State.Default, EFI_IFR_OPTION_DEFAULT);
  Once("default-mfg", State.DefaultMfg, EFI_IFR_OPTION_DEFAULT_MFG);
  State.Options++;
  Bytes Body;
  Body.U16(Text);
  Body.U8(Flags);
  Body.U8(State.Width == 1 ? EFI_IFR_TYPE_NUM_SIZE_8 : EFI_IFR_TYPE_NUM_SIZE_16);
  State.Width == 1 ? Body.U8(Number) : Body.U16(Number);
  Emit(EFI_IFR_ONE_OF_OPTION_OP, false, Body,
       "option " + std::to_string(Number) + " " + S.LeadWord()->Text() +
           (Flags & EFI_IFR_OPTION_DEFAULT ? " (default)" : ""));
}

void Compiler::Numeric(const SourceLine &Line) {
  Statement S(Line, NumericShape);
  S.NoChildren();
  unsigned Width = this->Width(S);
  QuestionHeader Header = this->Header(S, Width, true);
  uint64_t Limit = Width == 1 ? 0xFF : 0xFFFF;
  std::string Of = " of a " + std::to_string(Width) + "-byte numeric";
  uint64_t Min = Number(S.Require("min"), Limit, "min" + Of);
  const Value &MaxValue = S.Require("max");
  uint64_t Max = Number(MaxValue, Limit, "max" + Of);
  // Both ends are inclusive: max may equal min, and a default may equal either.
  if (Min > Max) {
    MaxValue.Fail("max " + std::to_string(Max) + " is below min " + std::to_string(Min));
  }
  uint64_t Step = S.Get("step") ? Number(*S.Get("step"), Limit, "step" + Of) : 0;
  // Pairs a default attribute with the default class it is stored under. Value stays empty when
  // the attribute is absent.
  struct Given {
    const char *Attribute;
    uint16_t Store;
    std::optional<uint64_t> Value;
  } Defaults[] = {{"default", EFI_HII_DEFAULT_CLASS_STANDARD, {}},
                  {"default-mfg", EFI_HII_DEFAULT_CLASS_MANUFACTURING, {}}};
  // The scope bit sits in the numeric's own opcode, so it must be known before that opcode is
  // emitted whether defaults follow. Hence one pass to check the defaults and a second to write
  // them.
  bool Scope = false;
  for (Given &D : Defaults) {
    if (const Value *V = S.Get(D.Attribute)) {
      D.Value = Number(*V, Limit, std::string(D.Attribute) + Of);
      if (*D.Value < Min || *D.Value > Max) {
        V->Fail(std::string(D.Attribute) + " " + std::to_string(*D.Value) + " is outside " +
                std::to_string(Min) + ".." + std::to_string(Max));
      }
      Scope = true;
    }
  }
  Bytes Body;
  PutHeader(Body, Header);
  Body.U8((Width == 1 ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2) | Display(S));
  for (uint64_t Part : {Min, Max, Step}) {
    Width == 1 ? Body.U8(Part) : Body.U16(Part);
  }
  Emit(EFI_IFR_NUMERIC_OP, Scope, Body, Describe("numeric", Header));
  for (const Given &D : Defaults) {
    if (D.Value) {
      std::vector<uint8_t> Data;
      // Lowest byte first, Width bytes: a default of 300 in a 2-byte numeric becomes 2C 01.
      for (unsigned Index = 0; Index < Width; Index++) {
        Data.push_back(uint8_t(*D.Value >> (8 * Index)));
      }
      Default(D.Store, Width == 1 ? EFI_IFR_TYPE_NUM_SIZE_8 : EFI_IFR_TYPE_NUM_SIZE_16, Data);
    }
  }
  if (Scope) {
    End("numeric");
  }
}

// Dates are YYYY-MM-DD (stored as EFI_HII_DATE, 4 bytes), times HH:MM:SS
// (EFI_HII_TIME, 3 bytes). Without 'var' the question is the real-time
// clock's (storage time); bound to a varstore, its storage is normal.
void Compiler::DateOrTime(const SourceLine &Line, bool IsDate) {
  Statement S(Line, IsDate ? DateShape : TimeShape);
  S.NoChildren();
  const char *Keyword = IsDate ? "date" : "time";
  unsigned Width = IsDate ? sizeof(EFI_HII_DATE) : sizeof(EFI_HII_TIME);
  QuestionHeader Header = this->Header(S, Width, false);
  // The ID is 0 without var and also with 'none', since a declared varstore cannot have ID 0. An
  // explicit storage attribute overrides the choice made here.
  uint8_t Storage = Header.Storage.VarStoreId ? QF_DATE_STORAGE_NORMAL : QF_DATE_STORAGE_TIME;
  if (const Value *Given = S.Get("storage")) {
    if (Given->Text() == "normal") {
      Storage = QF_DATE_STORAGE_NORMAL;
      if (!Header.Storage.VarStoreId) {
        Given->Fail(std::string("storage normal needs 'var': a ") + Keyword + " kept in a varstore");
      }
    } else if (Given->Text() == "time") {
      Storage = QF_DATE_STORAGE_TIME;
    } else if (Given->Text() == "wakeup") {
      Storage = QF_DATE_STORAGE_WAKEUP;
    } else {
      Given->Fail("storage " + Given->Text() + ": normal, time or wakeup");
    }
  }
  // The date constants above serve times as well, so the build stops if the two sets differ in
  // these values.
  static_assert(QF_DATE_STORAGE_TIME == QF_TIME_STORAGE_TIME &&
                QF_DATE_STORAGE_WAKEUP == QF_TIME_STORAGE_WAKEUP);

  // Turns the text of a default into the value bytes of its opcode: 2024-03-15 gives E8 07 03 0F,
  // the year lowest byte first, and 08:30:00 gives 08 1E 00.
  auto Parse = [&](const Value &Given) {
    const std::string &Text = Given.Text();
    char Separator = IsDate ? '-' : ':';
    std::vector<std::string> Parts;
    size_t First = 0;
    // Splits at each separator. A leading or trailing one leaves an empty part, which the digit
    // test below rejects.
    for (;;) {
      size_t Next = Text.find(Separator, First);
      Parts.push_back(Text.substr(First, Next == std::string::npos ? std::string::npos : Next - First));
      if (Next == std::string::npos) {
        break;
      }
      First = Next + 1;
    }
    std::vector<uint64_t> Numbers;
    for (const std::string &Part : Parts) {
      // ParseNumber alone would also accept 0x forms, so the part is first checked for decimal
      // digits. A bad part ends the loop and leaves too few numbers.
      bool Digits = !Part.empty() && Part.find_first_not_of("0123456789") == std::string::npos;
      std::optional<uint64_t> Number = Digits ? ParseNumber(Part) : std::nullopt;
      if (!Number) {
        break;
      }
      Numbers.push_back(*Number);
    }
    std::vector<uint8_t> Data;
    if (IsDate) {
      // Both counts are needed: '2024-03-15-x' yields three numbers but has four parts.
      if (Numbers.size() != 3 || Parts.size() != 3 || Numbers[0] > 0xFFFF || Numbers[1] < 1 ||
          Numbers[1] > 12 || Numbers[2] < 1 || Numbers[2] > 31) {
        Given.Fail("malformed date '" + Text + "' (YYYY-MM-DD)");
      }
      Data = {uint8_t(Numbers[0]), uint8_t(Numbers[0] >> 8), uint8_t(Numbers[1]), uint8_t(Numbers[2])};
    } else {
      if (Numbers.size() != 3 || Parts.size() != 3 || Numbers[0] > 23 || Numbers[1] > 59 || Numbers[2] > 59) {
        Given.Fail("malformed time '" + Text + "' (HH:MM:SS)");
      }
      Data = {uint8_t(Numbers[0]), uint8_t(Numbers[1]), uint8_t(Numbers[2])};
    }
    return Data;
  };
  const Value *Standard = S.Get("default");
  const Value *Manufacturing = S.Get("default-mfg");
  // The question opens a scope just to hold its defaults; without them it stands alone and no END
  // follows.
  bool Scope = Standard || Manufacturing;
  Bytes Body;
  PutHeader(Body, Header);
  Body.U8(Storage);
  Emit(IsDate ? EFI_IFR_DATE_OP : EFI_IFR_TIME_OP, Scope, Body, Describe(Keyword, Header));
  uint8_t Type = IsDate ? EFI_IFR_TYPE_DATE : EFI_IFR_TYPE_TIME;
  if (Standard) {
    Default(EFI_HII_DEFAULT_CLASS_STANDARD, Type, Parse(*Standard));
  }
  if (Manufacturing) {
    Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, Type, Parse(*Manufacturing));
  }
  if (Scope) {
    End(Keyword);
  }
}

// A text question of at most `max` characters (1 to 255; `min`, 0 unless
// given, the fewest a browser accepts): a 16-byte EFI_IFR_STRING without a
// scope. Its binding covers 2 x max bytes, the characters without a
// terminator, which is what a browser keeps of it in its copy of the
// varstore.
void Compiler::StringQuestion(const SourceLine &Line) {
  Statement S(Line, StringShape);
  S.NoChildren();
  // Read ahead of the header because the storage width depends on it: max 20 binds 40 bytes.
  const Value &MaxValue = S.Require("max");
  const uint64_t Max = Number(MaxValue, 0xFF, "max of a string");
  if (Max == 0) {
    MaxValue.Fail("max 0: a string holds 1 to 255 characters");
  }
  uint64_t Min = 0;
  if (const Value *MinValue = S.Get("min")) {
    Min = Number(*MinValue, 0xFF, "min of a string");
    if (Min > Max) {
      MinValue->Fail("min " + std::to_string(Min) + " is above max " + std::to_string(Max));
    }
  }
  QuestionHeader Header = this->Header(S, unsigned(Max * sizeof(CHAR16)), true);
  Bytes Body;
  PutHeader(Body, Header);
  Body.U8(uint8_t(Min));
  Body.U8(uint8_t(Max));
  Body.U8(0); // single line
  Emit(EFI_IFR_STRING_OP, false, Body, Describe("string", Header) + ", " + std::to_string(Max) + " characters");
}

// Form and question references, once every form and question is known.
void Compiler::Resolve() {
  // Runs after FormSet has filled the form and question maps. Numeric references must exist just
  // as names must, and 0 fails for both kinds because neither map can hold it.
  for (const Fixup &Fix : mFixups) {
    const std::string &Text = Fix.Ref.Text();
    bool Numeric = Text[0] >= '0' && Text[0] <= '9';
    uint16_t Id = 0;
    if (Fix.Form) {
      if (Numeric) {
        Id = uint16_t(Number(Fix.Ref, 0xFFFF, "form ID"));
        if (!mForms.count(Id)) {
          Fix.Ref.Fail("ref to form " + Hex(Id) + ", which this formset does not have");
        }
      } else {
        auto It = mFormNames.find(Text);
        if (It == mFormNames.end()) {
          Fix.Ref.Fail("ref to unknown form " + Text);
        }
        Id = It->second;
      }
    } else {
      if (Numeric) {
        Id = uint16_t(Number(Fix.Ref, 0xFFFF, "question ID"));
        if (!mQuestions.count(Id)) {
          Fix.Ref.Fail("the condition tests question " + Hex(Id) + ", which this formset does not have");
        }
      } else {
        auto It = mQuestionNames.find(Text);
        if (It == mQuestionNames.end()) {
          Fix.Ref.Fail("the condition tests unknown question " + Text);
        }
        Id = It->second;
      }
    }
    // Replaces the two zero bytes in place, lowest byte first. No length changes, so the scopes
    // and the totals computed afterwards are unaffected.
    std::vector<uint8_t> &Data = mRecords[Fix.Record].Data;
    Data.at(Fix.Offset) = uint8_t(Id);
    Data.at(Fix.Offset + 1) = uint8_t(Id >> 8);
  }
}

// Finds the single formset, puts two leading records in place, compiles and resolves, and fills in
// the lengths last because they depend on the finished opcodes.
CompiledForms Compiler::Run(const std::string &Path, const std::vector<SourceLine> &File) {
  const SourceLine *FormSetLine = nullptr;
  for (const SourceLine &Line : File) {
    const Token &First = Line.Tokens.front();
    if (First.Kind == TokenKind::Word && First.Text == "formset") {
      if (FormSetLine) {
        Line.Fail("a second formset (the first is at " + FormSetLine->Place.Text() +
                  "); a form source holds one");
      }
      FormSetLine = &Line;
      continue;
    }
    // Lines that define names or templates are refused here too, so they have to be gone before
    // the compiler runs.
    Line.Fail("unknown statement '" + First.Text + "' at file level (formset, define or template)");
  }
  if (!FormSetLine) {
    throw SourceError({Path, 1}, "no formset");
  }

  // The package array: its length, the form package header, the opcodes.
  mRecords.push_back({{0, 0, 0, 0}, "", 0});
  // The three length bytes are filled in later; the package type in the fourth is final and must
  // survive that.
  mRecords.push_back({{0, 0, 0, EFI_HII_PACKAGE_FORMS}, "form package", 0});
  FormSet(*FormSetLine);
  Resolve();

  // Counts the 4-byte array length as well, which the package length leaves out. With 104 bytes in
  // all, the array starts 68 00 00 00 and the package length is 64 00 00.
  size_t Total = 0;
  for (const ByteRecord &Record : mRecords) {
    Total += Record.Data.size();
  }
  // The package header has 24 bits for its length.
  if (Total - 4 > 0xFFFFFF) {
    FormSetLine->Fail("the form package would exceed 16 MiB");
  }
  for (int Index = 0; Index < 4; Index++) {
    mRecords[0].Data[Index] = uint8_t(Total >> (8 * Index));
  }
  for (int Index = 0; Index < 3; Index++) {
    mRecords[1].Data[Index] = uint8_t((Total - 4) >> (8 * Index));
  }
  mRecords[0].Comment = "package array: " + std::to_string(Total) + " bytes";
  return CompiledForms{std::move(mRecords), mFormSetGuid, std::move(mNames)};
}

} // namespace

// Path serves the error for a source without a formset; other errors take their place from the
// lines themselves.
CompiledForms CompileForms(const std::string &Path, const std::vector<SourceLine> &Expanded,
                           const StringNames &Strings) {
  return Compiler(Strings).Run(Path, Expanded);
}

} // namespace hii::forms
