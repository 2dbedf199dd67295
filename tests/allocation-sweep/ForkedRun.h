// Runs a piece of firmware code in a child process, on a copy of the
// machine and of the drivers' module state as the parent left them, and
// brings back what the code left: every run of an allocation sweep starts
// from the same arranged machine, and a run that crashes ends only its
// child. The child never reports to GoogleTest; the parent judges.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sweep {

// What one run left behind.
struct RunOutcome {
  bool Finished = false; // the child reported back
  std::string Ending;    // otherwise: how the child ended
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t Requests = 0;                    // allocation requests the run made
  uint64_t Injected = 0;                    // of them failed on purpose
  std::vector<uint64_t> Sizes;              // the size of each request that was served, 0 for one that failed
  std::vector<std::string> Findings;        // faults and leaks, one line each
  std::map<std::string, std::string> State; // what must never be half-written, by name
};

// Runs each body in a child of its own, at most Parallel at a time, and
// returns the outcomes in order.
std::vector<RunOutcome> RunInChildren(const std::vector<std::function<RunOutcome()>> &Bodies,
                                      unsigned Parallel);

} // namespace sweep
