#include "ForkedRun.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>

namespace sweep {

namespace {

// The outcome as bytes: numbers as 8 bytes, strings with their length first.
class Writer {
public:
  void Number(uint64_t Value) { mBytes.append(reinterpret_cast<const char *>(&Value), sizeof Value); }
  void Text(const std::string &Value) {
    Number(Value.size());
    mBytes += Value;
  }
  const std::string &Bytes() const { return mBytes; }

private:
  std::string mBytes;
};

class Reader {
public:
  explicit Reader(const std::string &Bytes) : mBytes(Bytes) {}
  bool Number(uint64_t &Value) {
    if (mBytes.size() - mAt < sizeof Value) {
      return false;
    }
    std::memcpy(&Value, mBytes.data() + mAt, sizeof Value);
    mAt += sizeof Value;
    return true;
  }
  bool Text(std::string &Value) {
    uint64_t Size = 0;
    if (!Number(Size) || mBytes.size() - mAt < Size) {
      return false;
    }
    Value.assign(mBytes, mAt, Size);
    mAt += Size;
    return true;
  }
  bool AtEnd() const { return mAt == mBytes.size(); }

private:
  const std::string &mBytes;
  size_t mAt = 0;
};

std::string Encode(const RunOutcome &Outcome) {
  Writer W;
  W.Number(Outcome.Status);
  W.Number(Outcome.Requests);
  W.Number(Outcome.Injected);
  W.Number(Outcome.Sizes.size());
  for (uint64_t Size : Outcome.Sizes) {
    W.Number(Size);
  }
  W.Number(Outcome.Findings.size());
  for (const std::string &Finding : Outcome.Findings) {
    W.Text(Finding);
  }
  W.Number(Outcome.State.size());
  for (const auto &[Name, Value] : Outcome.State) {
    W.Text(Name);
    W.Text(Value);
  }
  return W.Bytes();
}

bool Decode(const std::string &Bytes, RunOutcome &Outcome) {
  Reader R(Bytes);
  uint64_t Count = 0;
  if (!R.Number(Outcome.Status) || !R.Number(Outcome.Requests) || !R.Number(Outcome.Injected) ||
      !R.Number(Count)) {
    return false;
  }
  Outcome.Sizes.resize(Count);
  for (uint64_t &Size : Outcome.Sizes) {
    if (!R.Number(Size)) {
      return false;
    }
  }
  if (!R.Number(Count)) {
    return false;
  }
  Outcome.Findings.resize(Count);
  for (std::string &Finding : Outcome.Findings) {
    if (!R.Text(Finding)) {
      return false;
    }
  }
  if (!R.Number(Count)) {
    return false;
  }
  for (uint64_t Index = 0; Index < Count; Index++) {
    std::string Name;
    std::string Value;
    if (!R.Text(Name) || !R.Text(Value)) {
      return false;
    }
    Outcome.State.emplace(std::move(Name), std::move(Value));
  }
  return R.AtEnd();
}

struct Child {
  pid_t Pid = -1;
  int Pipe = -1;
  size_t Index = 0;
};

Child Start(const std::function<RunOutcome()> &Body, size_t Index) {
  int Ends[2];
  if (pipe(Ends) != 0) {
    return Child{-1, -1, Index};
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Ends[0]);
    RunOutcome Outcome;
    try {
      Outcome = Body();
    } catch (const std::exception &Error) {
      Outcome.Findings.push_back(std::string("exception: ") + Error.what());
    } catch (...) {
      Outcome.Findings.push_back("exception of an unknown type");
    }
    const std::string Bytes = Encode(Outcome);
    size_t Written = 0;
    while (Written < Bytes.size()) {
      const ssize_t Count = write(Ends[1], Bytes.data() + Written, Bytes.size() - Written);
      if (Count < 0 && errno == EINTR) {
        continue;
      }
      if (Count <= 0) {
        _exit(3);
      }
      Written += size_t(Count);
    }
    close(Ends[1]);
    // No destructors, no exit handlers: the parent's machine and test state
    // are the parent's.
    _exit(0);
  }
  close(Ends[1]);
  if (Pid < 0) {
    close(Ends[0]);
  }
  return Child{Pid, Pid < 0 ? -1 : Ends[0], Index};
}

RunOutcome Finish(const Child &C) {
  RunOutcome Outcome;
  if (C.Pid < 0) {
    Outcome.Ending = "the child could not be started";
    return Outcome;
  }
  std::string Bytes;
  char Buffer[65536];
  for (;;) {
    const ssize_t Count = read(C.Pipe, Buffer, sizeof Buffer);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count <= 0) {
      break;
    }
    Bytes.append(Buffer, size_t(Count));
  }
  close(C.Pipe);
  int Status = 0;
  while (waitpid(C.Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(Status)) {
    Outcome.Ending = "killed by signal " + std::to_string(WTERMSIG(Status));
  } else if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    Outcome.Ending = "exited with " + std::to_string(WEXITSTATUS(Status)) + " (a sanitizer report is above)";
  } else if (!Decode(Bytes, Outcome)) {
    Outcome = RunOutcome{};
    Outcome.Ending = "its report could not be read";
  } else {
    Outcome.Finished = true;
  }
  return Outcome;
}

} // namespace

std::vector<RunOutcome> RunInChildren(const std::vector<std::function<RunOutcome()>> &Bodies,
                                      unsigned Parallel) {
  std::vector<RunOutcome> Outcomes(Bodies.size());
  std::deque<Child> Running;
  size_t Next = 0;
  while (Next < Bodies.size() || !Running.empty()) {
    while (Next < Bodies.size() && Running.size() < (Parallel == 0 ? 1 : Parallel)) {
      Running.push_back(Start(Bodies[Next], Next));
      Next++;
    }
    const Child Oldest = Running.front();
    Running.pop_front();
    Outcomes[Oldest.Index] = Finish(Oldest);
  }
  return Outcomes;
}

} // namespace sweep
