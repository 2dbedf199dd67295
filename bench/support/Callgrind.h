// Instruction counts of parts of a host program, by valgrind's callgrind:
// deterministic figures where a time would be noise on a shared machine.
//
//   int main(int argc, char **argv) {
//     if (bench::callgrind::Active()) {        // the run under callgrind
//       { bench::callgrind::Region R("work"); Work(); }
//       return 0;
//     }
//     auto Counts = bench::callgrind::MeasureInChild(argv);  // runs itself under callgrind
//     ... (*Counts)["work"] ...
//   }
//
// Collection is off outside the regions; the functions named in NotCounted
// (callgrind's --toggle-collect patterns, innermost functions only: a call
// between two of them would toggle collection back on) are left out inside
// them, e.g. the emulated machine's services, which stand in for the firmware's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench::callgrind {

// True while the program runs under callgrind.
bool Active();

// Runs this program again under callgrind, with the arguments Argv[1] on,
// and returns the instructions of each region by label (a label used again
// adds up); nothing when valgrind is missing or the run fails (the reason on
// stderr).
std::optional<std::map<std::string, uint64_t>>
MeasureInChild(char **Argv, const std::vector<std::string> &NotCounted = {});

// Counts the instructions from construction to destruction under Label.
class Region {
public:
  explicit Region(std::string Label);
  ~Region();
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;

private:
  std::string mLabel;
};

} // namespace bench::callgrind
