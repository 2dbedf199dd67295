/*
 * Expands the generator statements (define, template, use and for) into the plain statements they
 * stand for. File collects the templates first, then walks the source in order, recording each
 * define and handing other statements to Lines. Lines passes for and use to their handlers, which
 * bind names in mScopes, push a note on mNotes and call Lines again on a block, so loops and
 * templates nest by recursion. Other lines are copied with their words run through Substitute,
 * which has Evaluate work out each ${...}. Expander::Fail throws SourceError with the collected
 * notes, so an error shows the chain of loops and uses that led to it.
 */
#include "Generator.h"

#include <hii/Lexical.h>

#include <cstdint>
#include <optional>

namespace hii::forms {

namespace {

struct Template {
  std::string Name;
  std::vector<std::string> Parameters;
  // Points into the source vector given to File, so that vector must outlive the expansion. Use
  // reads the template's body through it.
  const SourceLine *Definition = nullptr;
};

using Bindings = std::vector<std::pair<std::string, std::string>>;

// Holds the state of one expansion. For and Use push on mScopes and mNotes before they expand a
// block and pop afterwards, so both match the current nesting. An error ends the whole expansion,
// so nothing needs to be unwound after a throw.
class Expander {
public:
  std::vector<SourceLine> File(const std::vector<SourceLine> &Source);

private:
  void Lines(const std::vector<SourceLine> &In, std::vector<SourceLine> &Out);
  void Define(const SourceLine &Line);
  void DefineTemplate(const SourceLine &Line);
  void Use(const SourceLine &Line, std::vector<SourceLine> &Out);
  void For(const SourceLine &Line, std::vector<SourceLine> &Out);

  Token Substitute(const SourceLine &Line, const Token &In);
  const std::string *Lookup(const std::string &Name) const;
  std::string Evaluate(const SourceLine &Line, unsigned At, const std::string &Expression);

  // At is a line number, and 0 means the line where the statement itself stands. The generator's
  // notes come before the line's own, in the same order that Lines uses for expanded lines.
  [[noreturn]] void Fail(const SourceLine &Line, unsigned At, const std::string &Message) const {
    std::vector<SourceNote> Notes = mNotes;
    Notes.insert(Notes.end(), Line.Notes.begin(), Line.Notes.end());
    throw SourceError({Line.Place.File, At ? At : Line.Place.Line}, Message, Notes);
  }

  // Maps a name to its value and to the place of its define, which the errors about a second
  // definition quote.
  std::map<std::string, std::pair<std::string, SourcePlace>> mDefines;
  std::map<std::string, Template> mTemplates;
  std::vector<Bindings> mScopes; // innermost last; a template use starts afresh
  std::vector<SourceNote> mNotes;
  int mUseDepth = 0;
};

std::vector<SourceLine> Expander::File(const std::vector<SourceLine> &Source) {
  // Templates are gathered in a pass of their own, so a use may stand above its template. Defines
  // get no such pass: a file-level statement sees just those above it. Both passes read Tokens[0]
  // unchecked and so need every line to hold at least one token.
  for (const SourceLine &Line : Source) {
    if (Line.Tokens[0].Kind == TokenKind::Word && Line.Tokens[0].Text == "template") {
      DefineTemplate(Line);
    }
  }
  mScopes.emplace_back();
  std::vector<SourceLine> Out;
  for (const SourceLine &Line : Source) {
    const std::string &Keyword = Line.Tokens[0].Text;
    if (Line.Tokens[0].Kind == TokenKind::Word && Keyword == "template") {
      continue;
    }
    if (Line.Tokens[0].Kind == TokenKind::Word && Keyword == "define") {
      Define(Line);
      continue;
    }
    // Lines takes a vector, so the statement is wrapped in one. Going statement by statement keeps
    // the output in source order and lets a define take effect for what follows it.
    std::vector<SourceLine> One{Line};
    Lines(One, Out);
  }
  return Out;
}

void Expander::Lines(const std::vector<SourceLine> &In, std::vector<SourceLine> &Out) {
  for (const SourceLine &Line : In) {
    // The keyword is tested before substitution, so a first word that becomes "for" through ${...}
    // is copied as an ordinary statement and does not start a loop.
    const Token &First = Line.Tokens[0];
    if (First.Kind == TokenKind::Word) {
      if (First.Text == "for") {
        For(Line, Out);
        continue;
      }
      if (First.Text == "use") {
        Use(Line, Out);
        continue;
      }
      if (First.Text == "template" || First.Text == "define") {
        Fail(Line, 0, First.Text + " is a file-level statement");
      }
    }
    SourceLine Expanded;
    // The place stays that of the line as written, even inside a template body. The notes tell
    // which use or loop pass produced this copy.
    Expanded.Place = Line.Place;
    Expanded.OpensBlock = Line.OpensBlock;
    // Generator notes first, then where the line's file was included.
    Expanded.Notes = mNotes;
    Expanded.Notes.insert(Expanded.Notes.end(), Line.Notes.begin(), Line.Notes.end());
    for (const Token &Item : Line.Tokens) {
      Expanded.Tokens.push_back(Substitute(Line, Item));
    }
    // The nested block is expanded under the same bindings into the new line's own body, whereas
    // For and Use add their results to the list they were given. A loop therefore leaves no extra
    // level in the output.
    Lines(Line.Body, Expanded.Body);
    Out.push_back(std::move(Expanded));
  }
}

void Expander::Define(const SourceLine &Line) {
  const auto &Tokens = Line.Tokens;
  if (Tokens.size() != 3 || Tokens[1].Kind != TokenKind::Word || Tokens[2].Kind != TokenKind::Word ||
      Line.OpensBlock) {
    Fail(Line, 0, "define takes a name and one word: define NAME value");
  }
  const std::string &Name = Tokens[1].Text;
  if (!IsIdentifier(Name)) {
    Fail(Line, 0, "define: '" + Name + "' is not a name");
  }
  if (auto It = mDefines.find(Name); It != mDefines.end()) {
    Fail(Line, 0, Name + " is already defined at " + It->second.second.Text());
  }
  // The value is worked out here, once. With A defined as 2, "define B ${A+1}" stores "3". Since a
  // repeated name is refused above, a define never changes after this.
  mDefines[Name] = {Substitute(Line, Tokens[2]).Text, Line.Place};
}

void Expander::DefineTemplate(const SourceLine &Line) {
  const auto &Tokens = Line.Tokens;
  auto Malformed = [&] { Fail(Line, 0, "malformed template: template Name(parameter, ...) {"); };
  if (Tokens.size() < 4 || Tokens[1].Kind != TokenKind::Word || Tokens[2].Kind != TokenKind::OpenParen ||
      Tokens.back().Kind != TokenKind::CloseParen) {
    Malformed();
  }
  Template New{Tokens[1].Text, {}, &Line};
  if (!IsIdentifier(New.Name)) {
    Malformed();
  }
  // Starts after '(' and stops before the closing ')'. Even offsets from 3 must be names and odd
  // ones commas: in "(a, b)" a is at offset 0, the comma at 1 and b at 2.
  for (size_t Index = 3; Index + 1 < Tokens.size(); Index++) {
    bool ExpectName = (Index - 3) % 2 == 0;
    if (ExpectName ? Tokens[Index].Kind != TokenKind::Word : Tokens[Index].Kind != TokenKind::Comma) {
      Malformed();
    }
    if (ExpectName) {
      if (!IsIdentifier(Tokens[Index].Text)) {
        Fail(Line, Tokens[Index].Line, "template parameter '" + Tokens[Index].Text + "' is not a name");
      }
      for (const std::string &Existing : New.Parameters) {
        if (Existing == Tokens[Index].Text) {
          Fail(Line, Tokens[Index].Line, "template parameter " + Existing + " is given twice");
        }
      }
      New.Parameters.push_back(Tokens[Index].Text);
    }
  }
  // The loop above accepts a comma in the last place, as in "(a,)", so a trailing comma has to be
  // caught here.
  if (Tokens.size() > 4 && Tokens[Tokens.size() - 2].Kind == TokenKind::Comma) {
    Malformed();
  }
  if (!Line.OpensBlock) {
    Fail(Line, 0, "template " + New.Name + " needs a block");
  }
  if (auto It = mTemplates.find(New.Name); It != mTemplates.end()) {
    Fail(Line, 0, "template " + New.Name + " is already defined at " + It->second.Definition->Place.Text());
  }
  mTemplates[New.Name] = New;
}

// Parses "( word, word, ... )" starting at Tokens[At]; returns the words.
std::vector<Token> Group(const SourceLine &Line, const std::vector<Token> &Tokens, size_t &At,
                         const char *What) {
  std::vector<Token> Words;
  auto Fail = [&](const std::string &Message) {
    Line.Fail(At < Tokens.size() ? Tokens[At].Line : 0, Message);
  };
  if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::OpenParen) {
    Fail(std::string("expected '(' to start ") + What);
  }
  At++;
  for (;;) {
    if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::Word) {
      Fail(std::string("expected a word in ") + What);
    }
    Words.push_back(Tokens[At++]);
    if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Comma) {
      At++;
      continue;
    }
    if (At < Tokens.size() && Tokens[At].Kind == TokenKind::CloseParen) {
      At++;
      return Words;
    }
    Fail(std::string("expected ',' or ')' in ") + What);
  }
}

void Expander::Use(const SourceLine &Line, std::vector<SourceLine> &Out) {
  const auto &Tokens = Line.Tokens;
  if (Tokens.size() < 2 || Tokens[1].Kind != TokenKind::Word) {
    Fail(Line, 0, "malformed use: use Name(argument, ...)");
  }
  if (Line.OpensBlock) {
    Fail(Line, 0, "use takes no block");
  }
  auto It = mTemplates.find(Tokens[1].Text);
  if (It == mTemplates.end()) {
    Fail(Line, 0, "unknown template " + Tokens[1].Text);
  }
  const Template &Used = It->second;
  // The argument list is optional. A template without parameters is used as "use Name" with no
  // parentheses, because Group refuses an empty pair.
  size_t At = 2;
  std::vector<Token> Arguments;
  if (At < Tokens.size()) {
    Arguments = Group(Line, Tokens, At, "the arguments");
  }
  if (At != Tokens.size()) {
    Fail(Line, Tokens[At].Line, "unexpected " + Describe(Tokens[At]) + " after the arguments");
  }
  if (Arguments.size() != Used.Parameters.size()) {
    Fail(Line, 0,
         "template " + Used.Name + " takes " + std::to_string(Used.Parameters.size()) + " arguments, given " +
             std::to_string(Arguments.size()));
  }
  // Stops a template that uses itself, directly or through others, before the recursion exhausts
  // the stack. The depth is 0 at the outermost use, so 32 nested uses pass and the 33rd fails.
  if (mUseDepth >= 32) {
    Fail(Line, 0, "templates nest deeper than 32 uses (does " + Used.Name + " use itself?)");
  }
  Bindings Parameters;
  std::string Summary;
  for (size_t Index = 0; Index < Arguments.size(); Index++) {
    // Arguments are evaluated while the caller's scopes are still in place, so "use T(${i})"
    // inside a loop passes the current value of i. This must stay ahead of the swap below.
    Parameters.emplace_back(Used.Parameters[Index], Substitute(Line, Arguments[Index]).Text);
    Summary += (Index ? ", " : " with ") + Parameters.back().first + " = " + Parameters.back().second;
  }
  std::vector<Bindings> Caller;
  // Hides the caller's loop variables and parameters from the template body, which sees its own
  // parameters and the defines made so far. The swap at the end brings the caller's scopes back.
  Caller.swap(mScopes);
  mScopes.push_back(std::move(Parameters));
  mNotes.push_back({Line.Place, "in template " + Used.Name + " used here" + Summary});
  mUseDepth++;
  Lines(Used.Definition->Body, Out);
  mUseDepth--;
  mNotes.pop_back();
  mScopes.swap(Caller);
}

void Expander::For(const SourceLine &Line, std::vector<SourceLine> &Out) {
  const auto &Tokens = Line.Tokens;
  size_t At = 1;
  // Hides the member of the same name and reports the line of the token At stands on, or the
  // statement's own line once the tokens run out. Errors about something other than the current
  // token call this->Fail.
  auto Fail = [&](const std::string &Message) {
    this->Fail(Line, At < Tokens.size() ? Tokens[At].Line : 0, Message);
  };
  std::vector<std::string> Variables;
  if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Word) {
    Variables.push_back(Tokens[At++].Text);
  } else if (At < Tokens.size() && Tokens[At].Kind == TokenKind::OpenParen) {
    for (const Token &Word : Group(Line, Tokens, At, "the loop variables")) {
      Variables.push_back(Word.Text);
    }
  } else {
    Fail("malformed for: for i in 0..6 {, for x in [a, b] { or for (x, y) in [(a, b), (c, d)] {");
  }
  for (const std::string &Name : Variables) {
    if (!IsIdentifier(Name)) {
      this->Fail(Line, 0, "loop variable '" + Name + "' is not a name");
    }
    // Lookup also finds defines, so these are excluded here and get their own message below. A
    // loop variable may not shadow anything, unlike a template parameter, which hides a define of
    // the same name.
    if (Lookup(Name) && !mDefines.count(Name)) {
      this->Fail(Line, 0, "loop variable " + Name + " is already bound by an enclosing for or template");
    }
    if (mDefines.count(Name)) {
      this->Fail(Line, 0, "loop variable " + Name + " is already defined at " + mDefines[Name].second.Text());
    }
  }
  if (At >= Tokens.size() || Tokens[At].Kind != TokenKind::Word || Tokens[At].Text != "in") {
    Fail("expected 'in' after the loop variables");
  }
  At++;
  std::vector<std::vector<std::string>> Rows;
  if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Word) {
    // Substitution comes before the split at "..", so the bounds may be computed: with N defined
    // as 4, "0..${N-1}" becomes "0..3" and gives four rows.
    std::string Range = Substitute(Line, Tokens[At]).Text;
    size_t Dots = Range.find("..");
    std::optional<uint64_t> Low, High;
    if (Dots != std::string::npos) {
      Low = ParseNumber(Range.substr(0, Dots));
      High = ParseNumber(Range.substr(Dots + 2));
    }
    if (!Low || !High) {
      Fail("malformed range '" + Range + "' (first..last, both included)");
    }
    if (Variables.size() != 1) {
      Fail("a range gives one variable, not " + std::to_string(Variables.size()));
    }
    if (*Low > *High) {
      Fail("empty range " + Range + " (first..last, both included)");
    }
    // The check above guarantees Low <= High, so this unsigned subtraction cannot wrap. Both ends
    // count: 0..4095 gives 4096 values and passes, while 0..4096 is refused.
    if (*High - *Low >= 4096) {
      Fail("range " + Range + " has more than 4096 values");
    }
    for (uint64_t Value = *Low; Value <= *High; Value++) {
      Rows.push_back({std::to_string(Value)});
    }
    At++;
  } else if (At < Tokens.size() && Tokens[At].Kind == TokenKind::OpenBracket) {
    At++;
    for (;;) {
      // One row per item, with one value per loop variable. "for (x, y) in [(a, b), (c, d)]"
      // builds the rows {a, b} and {c, d}. An empty list or a trailing comma fails, because an
      // item must follow '[' and each comma.
      std::vector<std::string> Row;
      if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Word) {
        Row.push_back(Substitute(Line, Tokens[At++]).Text);
      } else if (At < Tokens.size() && Tokens[At].Kind == TokenKind::OpenParen) {
        for (const Token &Word : Group(Line, Tokens, At, "a list item")) {
          Row.push_back(Substitute(Line, Word).Text);
        }
      } else {
        Fail("expected a list item");
      }
      if (Row.size() != Variables.size()) {
        // At has already moved past the item, so At - 1 is its last token.
        this->Fail(Line, Tokens[At - 1].Line,
                   "list item " + std::to_string(Rows.size() + 1) + " has " + std::to_string(Row.size()) +
                       " values for " + std::to_string(Variables.size()) + " loop variables");
      }
      Rows.push_back(std::move(Row));
      if (At < Tokens.size() && Tokens[At].Kind == TokenKind::Comma) {
        At++;
        continue;
      }
      if (At < Tokens.size() && Tokens[At].Kind == TokenKind::CloseBracket) {
        At++;
        break;
      }
      Fail("expected ',' or ']' in the list");
    }
  } else {
    Fail("expected a range (0..6) or a list ([a, b]) after 'in'");
  }
  if (At != Tokens.size()) {
    Fail("unexpected " + Describe(Tokens[At]) + " after the loop's values");
  }
  if (!Line.OpensBlock) {
    this->Fail(Line, 0, "for needs a block");
  }
  // The header has been checked in full by now, so the body is expanded only for a well-formed
  // loop. Each pass has its own scope on top of the enclosing ones, which lets inner loops read
  // outer variables.
  for (const std::vector<std::string> &Row : Rows) {
    Bindings Values;
    std::string Summary;
    for (size_t Index = 0; Index < Variables.size(); Index++) {
      Values.emplace_back(Variables[Index], Row[Index]);
      Summary += (Index ? ", " : "") + Variables[Index] + " = " + Row[Index];
    }
    mScopes.push_back(std::move(Values));
    mNotes.push_back({Line.Place, "in the for loop here, with " + Summary});
    Lines(Line.Body, Out);
    mNotes.pop_back();
    mScopes.pop_back();
  }
}

// Searches from the innermost scope outwards and then the defines, and returns null for an unknown
// name. The pointer refers to the stored value, so use it before the scopes or defines change.
const std::string *Expander::Lookup(const std::string &Name) const {
  for (auto Scope = mScopes.rbegin(); Scope != mScopes.rend(); ++Scope) {
    for (const auto &[Bound, Value] : *Scope) {
      if (Bound == Name) {
        return &Value;
      }
    }
  }
  if (auto It = mDefines.find(Name); It != mDefines.end()) {
    return &It->second.first;
  }
  return nullptr;
}

Token Expander::Substitute(const SourceLine &Line, const Token &In) {
  // Names are replaced only inside ${...}; a bare word that happens to match a variable stays as
  // it is.
  if (In.Kind != TokenKind::Word || In.Text.find("${") == std::string::npos) {
    return In;
  }
  Token Out = In;
  Out.Text.clear();
  size_t At = 0;
  while (At < In.Text.size()) {
    size_t Open = In.Text.find("${", At);
    if (Open == std::string::npos) {
      Out.Text += In.Text.substr(At);
      break;
    }
    Out.Text += In.Text.substr(At, Open - At);
    size_t Close = In.Text.find('}', Open);
    // With i = 2, "Fan${i}_${i+1}" becomes "Fan2_3". Pasted text goes straight to the output and
    // is not scanned again, so a "${" inside a value would stay as it is.
    Out.Text += Evaluate(Line, In.Line, In.Text.substr(Open + 2, Close - Open - 2));
    At = Close + 1;
  }
  return Out;
}

// ${...}: a single name pastes its value; anything else is arithmetic.
std::string Expander::Evaluate(const SourceLine &Line, unsigned TokenLine, const std::string &Expression) {
  // A recursive descent parser: Sum handles + and -, Product handles *, / and %, and Primary
  // handles numbers, names, parentheses and unary minus. Each method leaves At just past what it
  // has read.
  struct Parser {
    Expander &Self;
    const SourceLine &Line;
    unsigned TokenLine;
    const std::string &Text;
    size_t At = 0;

    [[noreturn]] void Fail(const std::string &Message) {
      Self.Fail(Line, TokenLine, "in ${" + Text + "}: " + Message);
    }
    void Space() {
      while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t')) {
        At++;
      }
    }
    bool Take(char C) {
      Space();
      if (At < Text.size() && Text[At] == C) {
        At++;
        return true;
      }
      return false;
    }
    std::string Word() {
      Space();
      size_t First = At;
      while (At < Text.size() &&
             ((Text[At] >= 'A' && Text[At] <= 'Z') || (Text[At] >= 'a' && Text[At] <= 'z') ||
              (Text[At] >= '0' && Text[At] <= '9') || Text[At] == '_')) {
        At++;
      }
      // Returns an empty string, having skipped only blanks, when no word starts here. Primary
      // relies on that to report the offending character.
      return Text.substr(First, At - First);
    }
    int64_t Primary() {
      if (Take('(')) {
        int64_t Value = Sum();
        if (!Take(')')) {
          Fail("expected ')'");
        }
        return Value;
      }
      if (Take('-')) {
        return -Primary();
      }
      std::string Item = Word();
      if (Item.empty()) {
        Fail(At < Text.size() ? std::string("unexpected '") + Text[At] + "'" : "expected a value");
      }
      if (Item[0] >= '0' && Item[0] <= '9') {
        std::optional<uint64_t> Number = ParseNumber(Item);
        // The limit makes the cast to int64_t below keep the value. The same test is applied to
        // the value of a name.
        if (!Number || *Number > uint64_t(INT64_MAX)) {
          Fail("malformed number '" + Item + "'");
        }
        return int64_t(*Number);
      }
      const std::string *Value = Self.Lookup(Item);
      if (!Value) {
        Fail("unknown name " + Item);
      }
      std::optional<uint64_t> Number = ParseNumber(*Value);
      if (!Number || *Number > uint64_t(INT64_MAX)) {
        Fail(Item + " is '" + *Value + "', not a number");
      }
      return int64_t(*Number);
    }
    int64_t Product() {
      // Folding from the left makes operators of equal rank group leftwards: 7/2*2 is 3*2 = 6.
      // Division truncates toward zero, as in C++.
      int64_t Value = Primary();
      for (;;) {
        Space();
        char Operator = At < Text.size() ? Text[At] : '\0';
        if (Operator != '*' && Operator != '/' && Operator != '%') {
          return Value;
        }
        At++;
        int64_t Right = Primary();
        if (Operator == '*') {
          Value *= Right;
        } else if (Right == 0) {
          Fail("division by zero");
        } else {
          Value = Operator == '/' ? Value / Right : Value % Right;
        }
      }
    }
    int64_t Sum() {
      int64_t Value = Product();
      for (;;) {
        if (Take('+')) {
          Value += Product();
        } else if (Take('-')) {
          Value -= Product();
        } else {
          return Value;
        }
      }
    }
  } Parse{*this, Line, TokenLine, Expression};

  // A lone name pastes its value as written (it may be a word, not a number).
  {
    // Tries the lone-name reading on a copy, so Parse still starts at the beginning if the
    // expression turns out to be arithmetic. "${x}" can thus paste a word such as Fan, while
    // "${x+1}" needs x to be a number.
    Parser Probe = Parse;
    std::string Item = Probe.Word();
    Probe.Space();
    if (!Item.empty() && !(Item[0] >= '0' && Item[0] <= '9') && Probe.At == Expression.size()) {
      const std::string *Value = Lookup(Item);
      if (!Value) {
        Fail(Line, TokenLine, "in ${" + Expression + "}: unknown name " + Item);
      }
      return *Value;
    }
  }
  int64_t Value = Parse.Sum();
  Parse.Space();
  // Sum stops at the first character it cannot use, so leftovers such as the 3 in "${2 3}" show up
  // here.
  if (Parse.At != Expression.size()) {
    Parse.Fail(std::string("unexpected '") + Expression[Parse.At] + "'");
  }
  // Only the final result must not be negative. "${2-5+4}" passes through -3 and gives 1, while
  // "${2-5}" fails.
  if (Value < 0) {
    Parse.Fail("the value is negative (" + std::to_string(Value) + ")");
  }
  return std::to_string(Value);
}

} // namespace

std::vector<SourceLine> Expand(const std::vector<SourceLine> &File) {
  // A new Expander for each call, so defines and templates do not carry over from one source to
  // the next.
  return Expander().File(File);
}

} // namespace hii::forms
