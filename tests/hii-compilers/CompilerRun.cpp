/*
 * Runs a program to its end and returns its exit code and output, and provides the hex, file and
 * scratch folder helpers that tests need around that. The child's two output streams go to a
 * temporary file that is read after the child has ended, so no pipe has to be drained meanwhile.
 * ScratchTest creates its folder in SetUp, before a test can write into it. Trouble with the
 * capture file, the start or an input file is recorded as a gtest failure, and the function still
 * returns.
 */
#include "CompilerRun.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace hiitest {

Run RunProgram(const std::string &Program, const std::vector<std::string> &Arguments) {
  char Template[] = "/tmp/hii-compilers-output-XXXXXX";
  int Capture = ::mkstemp(Template);
  EXPECT_GE(Capture, 0) << "cannot create a capture file";
  Run Result;
  if (Capture < 0) {
    return Result;
  }
  std::vector<std::string> Words = {Program};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char *> Argv;
  for (std::string &Word : Words) {
    // The pointers lead into the strings of Words, so Words must not change before posix_spawn has
    // used them.
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Capture, STDOUT_FILENO);
  // Both streams share one open file and so one offset: their text lands in the order written, and
  // neither overwrites the other.
  posix_spawn_file_actions_adddup2(&Actions, Capture, STDERR_FILENO);
  pid_t Child = 0;
  int Error = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error == 0) {
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0) {
    }
    // A child ended by a signal gets 128 plus the signal's number: signal 11 gives 139. After a
    // failed start ExitCode keeps its initial -1.
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  } else {
    ADD_FAILURE() << "cannot start " << Program;
  }
  ::close(Capture);
  std::ifstream Stream(Template, std::ios::binary);
  std::ostringstream Text;
  Text << Stream.rdbuf();
  Result.Output = Text.str();
  ::unlink(Template);
  return Result;
}

std::vector<uint8_t> HexBytes(const std::string &Text) {
  // Digits in pairs; spaces anywhere (literals written back to back run
  // together, "00" "4B" is "004B").
  std::vector<uint8_t> Bytes;
  std::string Digits;
  for (char C : Text) {
    if (C == ' ' || C == '\n') {
      continue;
    }
    Digits += C;
    if (Digits.size() == 2) {
      Bytes.push_back(uint8_t(std::stoul(Digits, nullptr, 16)));
      Digits.clear();
    }
  }
  EXPECT_TRUE(Digits.empty()) << "odd number of hex digits in " << Text;
  return Bytes;
}

std::string HexText(const std::vector<uint8_t> &Bytes) {
  std::string Text;
  for (uint8_t Byte : Bytes) {
    char Hex[4];
    std::snprintf(Hex, sizeof(Hex), "%02X", Byte);
    Text += (Text.empty() ? "" : " ") + std::string(Hex);
  }
  return Text;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  EXPECT_TRUE(Stream.good()) << "cannot read " << Path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

void ScratchTest::SetUp() {
  const auto *Info = ::testing::UnitTest::GetInstance()->current_test_info();
  mDir = std::filesystem::temp_directory_path() / ("hii-compilers-" + std::string(Info->test_suite_name()) +
                                                   "-" + Info->name() + "-" + std::to_string(::getpid()));
  // Process IDs come round again, so a folder left by an earlier run is cleared first.
  std::filesystem::remove_all(mDir);
  std::filesystem::create_directories(mDir);
}

void ScratchTest::TearDown() {
  std::error_code Ignored;
  // The error_code form reports a failed removal there instead of throwing.
  std::filesystem::remove_all(mDir, Ignored);
}

std::filesystem::path ScratchTest::Write(const std::string &Name, const std::string &Content) {
  std::filesystem::path Path = mDir / Name;
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream Stream(Path, std::ios::binary | std::ios::trunc);
  Stream << Content;
  return Path;
}

std::vector<std::string> ScratchTest::Files() const {
  std::vector<std::string> Names;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(mDir)) {
    if (Entry.is_regular_file()) {
      Names.push_back(std::filesystem::relative(Entry.path(), mDir).string());
    }
  }
  // Directory iteration has no fixed order; sorted names can be compared directly.
  std::sort(Names.begin(), Names.end());
  return Names;
}

} // namespace hiitest
