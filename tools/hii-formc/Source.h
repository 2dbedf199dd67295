// The form source's structure: tokens, lines and blocks.
//
// A statement is one line: a keyword and its words. A line ending in `{`
// opens the statement's block, which a line holding only `}` closes. Inside
// ( ) and [ ] a statement may run over several lines. `//` starts a comment
// to the end of the line.
//
// Words are made of letters, digits and _ - . : (so GUIDs, dates, times and
// bindings such as Setup.12 are single words) and may hold ${...} groups,
// which the generator replaces (Generator.h). The other tokens are
// { } ( ) [ ] , == and !=.
#pragma once

#include <hii/Diagnostics.h>

#include <string>
#include <vector>

namespace hii::forms {

enum class TokenKind {
  Word,
  OpenBrace,
  CloseBrace,
  OpenParen,
  CloseParen,
  OpenBracket,
  CloseBracket,
  Comma,
  Equal,
  NotEqual
};

struct Token {
  TokenKind Kind = TokenKind::Word;
  std::string Text;
  unsigned Line = 0;
};

// A statement and its block. Notes say where a generated line came from.
struct SourceLine {
  SourcePlace Place;
  std::vector<Token> Tokens; // without the `{` that opens the block
  bool OpensBlock = false;
  std::vector<SourceLine> Body;
  std::vector<SourceNote> Notes;

  [[noreturn]] void Fail(const std::string &Message) const;
  [[noreturn]] void Fail(unsigned Line, const std::string &Message) const;
};

// Splits a form source into its statements and blocks; throws SourceError
// for an unknown character or an unbalanced block.
std::vector<SourceLine> ParseSource(const std::string &Path, const std::string &Text);

// Reads the form source at Path and replaces every `include <file>` line, at
// any depth, by the statements of that file (a cycle is an error). The file
// is named relative to the file that includes it; when there is none of
// that name, the first of IncludeDirs that has one gives it (so one source
// compiled with different IncludeDirs takes different files). An included
// file holds whole statements and balanced blocks; its lines keep their own
// places, with a note naming the include line. Files lists every file read,
// Path first.
std::vector<SourceLine> ReadSource(const std::string &Path, std::vector<std::string> *Files = nullptr,
                                   const std::vector<std::string> &IncludeDirs = {});

std::string Describe(const Token &Token);

} // namespace hii::forms
