#include "BenchRow.h"

#include <cstdio>

namespace bench {

namespace {

// A field never holds the separators of the row format.
std::string Field(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    Out += (C == '\t' || C == '\n' || C == '\r') ? ' ' : C;
  }
  return Out;
}

} // namespace

void PrintRow(const Row &Line) {
  std::printf("BENCH-ROW\t%s\t%s\t%s\t%s\t%s\n", Field(Line.Benchmark).c_str(), Field(Line.Figure).c_str(),
              Field(Line.Target).c_str(), Field(Line.Verdict).c_str(), Field(Line.How).c_str());
  std::fflush(stdout);
}

std::string Times(double Ratio) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3f×", Ratio);
  return Text;
}

std::string AtMost(double Ratio, double Limit) {
  return Ratio <= Limit ? "met" : "missed";
}

std::string AtLeast(double Ratio, double Limit) {
  return Ratio >= Limit ? "met" : "missed";
}

} // namespace bench
