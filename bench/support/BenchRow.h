// Rows of the benchmark table. Every benchmark prints its rows on stdout as
//   BENCH-ROW<TAB>benchmark<TAB>figure<TAB>target<TAB>verdict<TAB>how measured
// (anything else it prints is progress and is not shown in the table);
// scripts/bench.sh collects them in the order the benchmarks are added
// (bench/CMakeLists.txt) and prints the table.
#pragma once

#include <string>

namespace bench {

struct Row {
  std::string Benchmark; // what is compared with what
  std::string Figure;    // the measured ratio, with what it was made of
  std::string Target;    // "≤ 1.5×", "≥ 0.5", or "" without one
  std::string Verdict;   // "met", "missed" or "" without a target
  std::string How;       // the tool and the conditions
};

void PrintRow(const Row &Line);

// "1.234×" (three decimals).
std::string Times(double Ratio);
// "met" or "missed": whether Ratio is at most Limit.
std::string AtMost(double Ratio, double Limit);
// "met" or "missed": whether Ratio is at least Limit.
std::string AtLeast(double Ratio, double Limit);

} // namespace bench
