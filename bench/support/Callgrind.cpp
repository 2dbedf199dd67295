#include "Callgrind.h"

#include <valgrind/callgrind.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern char **environ;

namespace bench::callgrind {

namespace {

constexpr const char *kTrigger = "desc: Trigger: Client Request: ";

// Adds the dump's count (its "summary:" or "totals:" line, the first event
// being instructions) to its region's label.
void ReadDump(const std::filesystem::path &File, std::map<std::string, uint64_t> &Counts) {
  std::ifstream In(File);
  std::string Line;
  std::string Label;
  std::optional<uint64_t> Count;
  while (std::getline(In, Line)) {
    if (Line.rfind(kTrigger, 0) == 0) {
      Label = Line.substr(std::string(kTrigger).size());
    } else if (Line.rfind("summary: ", 0) == 0 || (Line.rfind("totals: ", 0) == 0 && !Count)) {
      Count = std::strtoull(Line.c_str() + Line.find(' ') + 1, nullptr, 10);
    }
  }
  // The dump at the program's end has no label: it is outside every region.
  if (!Label.empty()) {
    Counts[Label] += Count.value_or(0);
  }
}

} // namespace

bool Active() {
  return RUNNING_ON_VALGRIND != 0;
}

std::optional<std::map<std::string, uint64_t>> MeasureInChild(char **Argv,
                                                              const std::vector<std::string> &NotCounted) {
  char Template[] = "/tmp/bench-callgrind-XXXXXX";
  if (mkdtemp(Template) == nullptr) {
    std::perror("bench: mkdtemp");
    return std::nullopt;
  }
  const std::filesystem::path Dir = Template;
  const std::string OutFile = "--callgrind-out-file=" + (Dir / "out").string();
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> Words = {"valgrind",
                                    "--tool=callgrind",
                                    "--collect-atstart=no",
                                    "--dump-instr=no",
                                    "--compress-strings=no",
                                    "--compress-pos=no",
                                    "--quiet",
                                    OutFile};
  for (const std::string &Function : NotCounted) {
    Words.push_back("--toggle-collect=" + Function);
  }
  Words.push_back(Self);
  for (char **Arg = Argv + 1; *Arg != nullptr; Arg++) {
    Words.emplace_back(*Arg);
  }
  std::vector<char *> Args;
  for (std::string &Word : Words) {
    Args.push_back(Word.data());
  }
  Args.push_back(nullptr);

  pid_t Child = 0;
  int Status = 0;
  const int Spawned = posix_spawnp(&Child, "valgrind", nullptr, nullptr, Args.data(), environ);
  if (Spawned != 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "bench: the run under callgrind failed (is valgrind installed?)\n");
    std::filesystem::remove_all(Dir);
    return std::nullopt;
  }
  std::map<std::string, uint64_t> Counts;
  for (const auto &Entry : std::filesystem::directory_iterator(Dir)) {
    ReadDump(Entry.path(), Counts);
  }
  std::filesystem::remove_all(Dir);
  return Counts;
}

Region::Region(std::string Label) : mLabel(std::move(Label)) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
}

Region::~Region() {
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(mLabel.c_str());
}

} // namespace bench::callgrind
