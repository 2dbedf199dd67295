// hii-list: HII packages as readable text (host only).
//
//   hii-list FILE [--strings FILE] [--lang TAG]
//
// FILE is a package array, a package list or a single package. Every
// package is listed at its offset; form packages opcode by opcode (offset,
// name, length, scopes indented, fields decoded, string IDs resolved as
// "Main" (812), question bindings as Varstore(0x0006 ZY_BootOptions)[2] w1,
// conditions as infix expressions); string packages string ID by string ID.
// Strings are resolved from the string packages of FILE and of --strings, in
// the language --lang names (default en-US, else the first one found).
// Exit status: 0 listed, 1 malformed input (the message names the offset),
// 2 usage or file errors.
#pragma once

#include <hii/Ifr.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace hii {

struct ListOptions {
  // String packages used to resolve string IDs (nullptr: none).
  const StringPackage *Strings = nullptr;
};

// Writes the listing of Set to Out.
void ListPackageSet(const PackageSet &Set, const ListOptions &Options, std::ostream &Out);

// The whole program: Args without the program name. Returns the exit status.
int RunLister(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err);

} // namespace hii
