// Runs the compilers as the build does (as programs, not as libraries) on
// sources a test writes into its own scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hiitest {

struct Run {
  int ExitCode = -1;
  std::string Output; // stdout and stderr together
  std::string FirstLine() const { return Output.substr(0, Output.find('\n')); }
};

// Runs Program with Arguments; waits for it.
Run RunProgram(const std::string &Program, const std::vector<std::string> &Arguments);

// "0E 27 ..." to bytes (spaces and line breaks ignored).
std::vector<uint8_t> HexBytes(const std::string &Text);
// Bytes to "0E 27 ..." for failure messages.
std::string HexText(const std::vector<uint8_t> &Bytes);

std::vector<uint8_t> ReadBytes(const std::filesystem::path &Path);

// A test with a scratch folder of its own (removed afterwards): tests run
// in parallel, each in its own process.
class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Write(const std::string &Name, const std::string &Content);
  const std::filesystem::path &Dir() const { return mDir; }
  // Every regular file below the folder, relative names, sorted.
  std::vector<std::string> Files() const;

private:
  std::filesystem::path mDir;
};

} // namespace hiitest
