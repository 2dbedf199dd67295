// Helpers of the host tests in this folder: collecting the runner's lines.
#pragma once

#include "HiiRunner.h"

#include <string>
#include <vector>

namespace hiidiff {

struct Lines {
  std::vector<std::string> All;


  // The report function: lines as ASCII (non-ASCII as '?').
  static VOID Collect(VOID *Context, const CHAR16 *Line) {
    std::string Text;
    for (const CHAR16 *C = Line; *C != 0; ++C) {
      Text += (*C >= 0x20 && *C < 0x7F) ? char(*C) : '?';
    }
    static_cast<Lines *>(Context)->All.push_back(Text);
  }

  std::string Joined() const {
    std::string Out;
    for (const std::string &Line : All) {
      Out += Line + "\n";
    }
    return Out;
  }

  // Lines that begin with Prefix.
  std::vector<std::string> StartingWith(const std::string &Prefix) const {
    std::vector<std::string> Out;
    for (const std::string &Line : All) {
      if (Line.rfind(Prefix, 0) == 0) {
        Out.push_back(Line);
      }
    }
    return Out;
  }
};

} // namespace hiidiff
