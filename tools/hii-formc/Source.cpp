/*
 * Turns form source text into a tree of statements in three passes. Tokenize cuts the text into
 * logical lines, ParseSource nests them by their braces, and ResolveIncludes puts the statements
 * of other files in place of include lines, running the first two passes on each of those files.
 * ReadSource drives this for a top file, and one IncludeSearch passes through the whole recursion
 * to catch cycles and collect the files read. Syntax faults leave as a SourceError at the first
 * one found.
 */
#include "Source.h"

#include <hii/Output.h>

#include <filesystem>

namespace hii::forms {

void SourceLine::Fail(const std::string &Message) const {
  throw SourceError(Place, Message, Notes);
}

void SourceLine::Fail(unsigned Line, const std::string &Message) const {
  throw SourceError({Place.File, Line ? Line : Place.Line}, Message, Notes);
}

std::string Describe(const Token &Token) {
  switch (Token.Kind) {
  case TokenKind::Word:
    return "'" + Token.Text + "'";
  case TokenKind::OpenBrace:
    return "'{'";
  case TokenKind::CloseBrace:
    return "'}'";
  case TokenKind::OpenParen:
    return "'('";
  case TokenKind::CloseParen:
    return "')'";
  case TokenKind::OpenBracket:
    return "'['";
  case TokenKind::CloseBracket:
    return "']'";
  case TokenKind::Comma:
    return "','";
  case TokenKind::Equal:
    return "'=='";
  case TokenKind::NotEqual:
    return "'!='";
  }
  return "?";
}

namespace {

// '/' and '$' are left out because Tokenize accepts them in a word only when the right character
// follows.
bool IsWordChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '-' ||
         C == '.' || C == ':';
}

struct LogicalLine {
  unsigned Line;
  std::vector<Token> Tokens;
};

std::vector<LogicalLine> Tokenize(const std::string &Path, const std::string &Text) {
  std::vector<LogicalLine> Lines;
  LogicalLine Current{1, {}};
  unsigned Line = 1;
  int Nesting = 0; // ( and [ still open: newlines do not end the statement
  unsigned NestingLine = 0;
  auto Fail = [&](const std::string &Message) -> void { throw SourceError({Path, Line}, Message); };
  // Lines without tokens are dropped, so ParseSource may call front() and back() on every line it
  // gets.
  auto EndLine = [&] {
    if (!Current.Tokens.empty()) {
      Lines.push_back(std::move(Current));
    }
    Current = LogicalLine{Line, {}};
  };
  size_t At = 0;
  while (At < Text.size()) {
    char C = Text[At];
    if (C == '\n') {
      Line++;
      At++;
      // Inside ( or [ the newline is only counted, so a list broken over three lines stays one
      // logical line while each token keeps its own line number.
      if (Nesting == 0) {
        EndLine();
      }
      continue;
    }
    if (C == ' ' || C == '\t' || C == '\r') {
      At++;
      continue;
    }
    if (C == '/' && At + 1 < Text.size() && Text[At + 1] == '/') {
      // Stops before the newline, so the branch above still counts it and ends the statement.
      while (At < Text.size() && Text[At] != '\n') {
        At++;
      }
      continue;
    }
    if (Current.Tokens.empty()) {
      Current.Line = Line;
    }
    auto Push = [&](TokenKind Kind, size_t Length) {
      Current.Tokens.push_back(Token{Kind, Text.substr(At, Length), Line});
      At += Length;
    };
    // Tested as a pair. A lone '=' or '!' falls through to the unexpected character error.
    if (C == '=' && At + 1 < Text.size() && Text[At + 1] == '=') {
      Push(TokenKind::Equal, 2);
      continue;
    }
    if (C == '!' && At + 1 < Text.size() && Text[At + 1] == '=') {
      Push(TokenKind::NotEqual, 2);
      continue;
    }
    switch (C) {
    case '{':
      Push(TokenKind::OpenBrace, 1);
      continue;
    case '}':
      Push(TokenKind::CloseBrace, 1);
      continue;
    case '(':
    case '[':
      // Only the outermost opening is remembered, since that is the line reported if the text ends
      // with brackets still open.
      if (Nesting++ == 0) {
        NestingLine = Line;
      }
      Push(C == '(' ? TokenKind::OpenParen : TokenKind::OpenBracket, 1);
      continue;
    case ')':
    case ']':
      // A stray closing bracket must not take the count below zero, or later newlines would no
      // longer end statements.
      if (Nesting > 0) {
        Nesting--;
      }
      Push(C == ')' ? TokenKind::CloseParen : TokenKind::CloseBracket, 1);
      continue;
    case ',':
      Push(TokenKind::Comma, 1);
      continue;
    default:
      break;
    }
    if (!IsWordChar(C) && !(C == '$' && At + 1 < Text.size() && Text[At + 1] == '{')) {
      // The casts keep bytes from 0x80 up from comparing as negative where char is signed.
      // Printable characters are quoted, the rest shown in hex.
      if (static_cast<unsigned char>(C) >= 0x20 && static_cast<unsigned char>(C) < 0x7F) {
        Fail(std::string("unexpected character '") + C + "'");
      }
      Fail("unexpected byte " + Hex(static_cast<unsigned char>(C), 2) + " (form sources are ASCII)");
    }
    size_t First = At;
    while (At < Text.size()) {
      if (IsWordChar(Text[At])) {
        At++;
      } else if (Text[At] == '/' && At + 1 < Text.size() && Text[At + 1] != '/' && IsWordChar(Text[At + 1])) {
        At++; // a path inside a word (include pages/ports.hfr); "//" still starts a comment
      } else if (Text[At] == '$' && At + 1 < Text.size() && Text[At + 1] == '{') {
        // A group must close on the line it starts on. Everything up to the '}' stays in the word
        // unread, spaces and operators included, so Item${i + 1} is one token.
        size_t Close = Text.find_first_of("}\n", At);
        if (Close == std::string::npos || Text[Close] != '}') {
          Fail("unterminated ${...}");
        }
        At = Close + 1;
      } else {
        break;
      }
    }
    Current.Tokens.push_back(Token{TokenKind::Word, Text.substr(First, At - First), Line});
  }
  if (Nesting > 0) {
    throw SourceError({Path, NestingLine}, "unbalanced ( or [ opened here");
  }
  // The last line may end without a newline.
  EndLine();
  return Lines;
}

} // namespace

std::vector<SourceLine> ParseSource(const std::string &Path, const std::string &Text) {
  std::vector<LogicalLine> Lines = Tokenize(Path, Text);
  std::vector<SourceLine> Top;
  // These pointers stay valid because only the innermost open block's Body grows. The vectors
  // holding the open statements get no new element until the block inside them is popped.
  std::vector<SourceLine *> Open; // blocks not yet closed, innermost last
  auto Target = [&]() -> std::vector<SourceLine> & { return Open.empty() ? Top : Open.back()->Body; };
  for (LogicalLine &Logical : Lines) {
    std::vector<Token> &Tokens = Logical.Tokens;
    if (Tokens.front().Kind == TokenKind::CloseBrace) {
      if (Tokens.size() > 1) {
        throw SourceError({Path, Tokens[1].Line}, "unexpected " + Describe(Tokens[1]) + " after '}'");
      }
      if (Open.empty()) {
        throw SourceError({Path, Logical.Line}, "unbalanced scope: '}' closes no block");
      }
      Open.pop_back();
      continue;
    }
    SourceLine Statement;
    Statement.Place = {Path, Logical.Line};
    // The closing '{' comes off first, so any brace the loop below still finds is misplaced.
    if (Tokens.back().Kind == TokenKind::OpenBrace) {
      Statement.OpensBlock = true;
      Tokens.pop_back();
    }
    for (const Token &Item : Tokens) {
      if (Item.Kind == TokenKind::OpenBrace) {
        throw SourceError({Path, Item.Line}, "'{' must end its line");
      }
      if (Item.Kind == TokenKind::CloseBrace) {
        throw SourceError({Path, Item.Line}, "'}' must stand alone on its line");
      }
    }
    if (Tokens.empty()) {
      throw SourceError({Path, Logical.Line}, "a block needs a statement before its '{'");
    }
    Statement.Tokens = std::move(Tokens);
    std::vector<SourceLine> &Into = Target();
    Into.push_back(std::move(Statement));
    // The address is taken from the stored element, after the push, because Statement itself has
    // been moved from.
    if (Into.back().OpensBlock) {
      Open.push_back(&Into.back());
    }
  }
  if (!Open.empty()) {
    throw SourceError(Open.back()->Place, "unbalanced scope: the block opened here is not closed");
  }
  return Top;
}

namespace {

void AddNote(std::vector<SourceLine> &Lines, const SourceNote &Note) {
  for (SourceLine &Line : Lines) {
    Line.Notes.push_back(Note);
    AddNote(Line.Body, Note);
  }
}

// Stack shrinks again as each file is finished and serves the cycle check. Files only grows, so a
// file included twice is listed twice.
struct IncludeSearch {
  const std::vector<std::string> &Dirs;
  std::vector<std::string> Stack; // the files being read, outermost first
  std::vector<std::string> Files; // every file read
};

// Where `include Name` in a file of Dir reads from: beside that file, else
// the first include directory that has the name; beside it when none has.
std::string IncludePath(const std::filesystem::path &Dir, const std::string &Name,
                        const std::vector<std::string> &Dirs) {
  // Normalizing gives one spelling per path, so that x/../a.hfr and a.hfr match in the cycle
  // check.
  std::filesystem::path Beside = (Dir / Name).lexically_normal();
  // With an error code exists() does not throw; a path that cannot be examined counts as absent.
  std::error_code Ignored;
  if (!std::filesystem::exists(Beside, Ignored)) {
    for (const std::string &Other : Dirs) {
      std::filesystem::path Candidate = (std::filesystem::path(Other) / Name).lexically_normal();
      if (std::filesystem::exists(Candidate, Ignored)) {
        return Candidate.string();
      }
    }
  }
  return Beside.string();
}

// Builds a new list, since one include line may become no statement or many. Dir belongs to the
// file the lines were written in, so nested bodies keep it and included files get their own.
void ResolveIncludes(std::vector<SourceLine> &Lines, const std::filesystem::path &Dir, IncludeSearch &Search) {
  std::vector<SourceLine> Out;
  for (SourceLine &Line : Lines) {
    if (Line.Tokens.front().Kind != TokenKind::Word || Line.Tokens.front().Text != "include") {
      ResolveIncludes(Line.Body, Dir, Search);
      Out.push_back(std::move(Line));
      continue;
    }
    if (Line.OpensBlock || Line.Tokens.size() != 2 || Line.Tokens[1].Kind != TokenKind::Word) {
      Line.Fail("include takes one file name: include <file>");
    }
    std::string Path = IncludePath(Dir, Line.Tokens[1].Text, Search.Dirs);
    std::vector<std::string> &Stack = Search.Stack;
    // Only files still being read count: a including b twice is fine, a including b including a is
    // not.
    for (const std::string &Open : Stack) {
      if (Open == Path) {
        Line.Fail("include of " + Line.Tokens[1].Text + " would include it in itself");
      }
    }
    std::string Text;
    try {
      Text = ReadFile(Path);
    } catch (const ToolError &Error) {
      // Reports an unreadable file at the include line that names it.
      Line.Fail(Error.what());
    }
    std::vector<SourceLine> Included = ParseSource(Path, Text);
    Search.Files.push_back(Path);
    Stack.push_back(Path);
    ResolveIncludes(Included, std::filesystem::path(Path).parent_path(), Search);
    Stack.pop_back();
    // Runs after the nested includes are resolved, so their statements get this note too,
    // innermost first: with a including b including c, a line of c names the place in b, then the
    // one in a.
    AddNote(Included, {Line.Place, "included from here"});
    for (SourceLine &Statement : Included) {
      Out.push_back(std::move(Statement));
    }
  }
  Lines = std::move(Out);
}

} // namespace

std::vector<SourceLine> ReadSource(const std::string &Path, std::vector<std::string> *Files,
                                   const std::vector<std::string> &IncludeDirs) {
  std::vector<SourceLine> Lines = ParseSource(Path, ReadFile(Path));
  // The top file starts on the stack so that an include leading back to it is caught. Files keeps
  // its path as the caller wrote it.
  IncludeSearch Search{IncludeDirs, {std::filesystem::path(Path).lexically_normal().string()}, {Path}};
  ResolveIncludes(Lines, std::filesystem::path(Path).parent_path(), Search);
  if (Files) {
    *Files = std::move(Search.Files);
  }
  return Lines;
}

} // namespace hii::forms
