#include "GoogleBenchmark.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench::google {

namespace {

// Keeps the medians; prints nothing (the table is the output).
class MedianCollector : public benchmark::BenchmarkReporter {
public:
  explicit MedianCollector(std::map<std::string, double> &Times) : mTimes(Times) {}
  bool ReportContext(const Context &) override { return true; }
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name == "median") {
        mTimes[R.run_name.str()] =
            R.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(R.time_unit) * 1e9;
      }
    }
  }

private:
  std::map<std::string, double> &mTimes;
};

} // namespace

std::map<std::string, double> MedianTimes(int Repetitions) {
  std::string Program = "bench";
  std::string RepetitionsFlag = "--benchmark_repetitions=" + std::to_string(Repetitions);
  std::string AggregatesFlag = "--benchmark_report_aggregates_only=true";
  std::vector<char *> Args = {Program.data(), RepetitionsFlag.data(), AggregatesFlag.data(), nullptr};
  int Count = int(Args.size()) - 1;
  benchmark::Initialize(&Count, Args.data());
  std::map<std::string, double> Times;
  MedianCollector Collector(Times);
  benchmark::RunSpecifiedBenchmarks(&Collector);
  benchmark::Shutdown();
  return Times;
}

} // namespace bench::google
