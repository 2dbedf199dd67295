// Times of host micro-benchmarks by Google Benchmark, for figures where a
// time is the point (a throughput against memcpy, say) and instructions
// would mislead. Register the benchmarks as usual (BENCHMARK(...)), then:
//
//   const auto Times = bench::google::MedianTimes();   // ns per iteration, by run name
//   const double Ratio = Times.at("Memcpy/1048576") / Times.at("Extract/1048576");
//
// Each benchmark runs Repetitions times; the median of the repetitions is
// taken, so a few runs disturbed by other work on the machine do not move it.
#pragma once

#include <map>
#include <string>

namespace bench::google {

// Runs every registered benchmark; returns each one's median real time per
// iteration in nanoseconds, by the name Google Benchmark gives the run
// (arguments included: "Memcpy/1048576").
std::map<std::string, double> MedianTimes(int Repetitions = 9);

} // namespace bench::google
