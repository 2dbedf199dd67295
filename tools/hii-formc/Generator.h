// The generator: what writes families of near-identical statements once.
//
//   define NAME value            a named value (file level, before its uses)
//   template Name(a, b) {        a family's shape (file level; used anywhere,
//     ...                        also before it is defined)
//   }
//   use Name(x, y)               the template's statements with a = x, b = y
//   for i in 0..6 {              7 copies, i = 0 to 6 (both ends included)
//   for port in [Front, Rear] {  one copy per item
//   for (n, name) in [(0, Front), (1, Rear)] {
//
// ${...} in a word is the only substitution: ${i} pastes a variable's value
// (a loop variable, a template parameter or a define), ${0x2100 + i * 2}
// computes (+ - * / % and parentheses over decimal and 0x numbers; the
// result is written in decimal). Words without ${ } are never replaced.
// A template sees its parameters and the defines, not its caller's loop
// variables. Expanded lines keep the place of the line they were written
// on, with notes naming the iteration or template use they come from.
#pragma once

#include "Source.h"

#include <map>
#include <string>
#include <vector>

namespace hii::forms {

// Returns the file's statements with every define, template, use and for
// resolved and every ${...} replaced. Throws SourceError.
std::vector<SourceLine> Expand(const std::vector<SourceLine> &File);

} // namespace hii::forms
