// Errors of the HII tools. A fault in a source file is reported as
// "file:line: error: message" (the form editors and build logs link to),
// optionally followed by "file:line: note: ..." lines that say how the
// faulty line came to be (a generator's iteration, a template's use).
// The tools stop at the first error and exit non-zero.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hii {

struct SourcePlace {
  std::string File;
  unsigned Line = 0;

  std::string Text() const { return File + ":" + std::to_string(Line); }
};

struct SourceNote {
  SourcePlace Place;
  std::string Message;
};

// A fault in a source file.
class SourceError : public std::runtime_error {
public:
  SourceError(SourcePlace Place, std::string Message, std::vector<SourceNote> Notes = {});

  const SourcePlace &Place() const { return mPlace; }
  const std::string &Message() const { return mMessage; }
  const std::vector<SourceNote> &Notes() const { return mNotes; }
  // "file:line: error: message" and the note lines, each ending in a newline.
  std::string Report() const;

private:
  SourcePlace mPlace;
  std::string mMessage;
  std::vector<SourceNote> mNotes;
};

// A fault in how a tool was called or in reading or writing its files.
class ToolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs a tool's body: prints the first error (source errors as above, other
// errors as "<tool>: error: ...") and returns the process exit status.
int RunTool(const char *ToolName, int (*Body)(int, char **), int Argc, char **Argv);

// Walks a tool's command line (after the program name). For a word that
// starts with '-', OnOption(Option, Value) says whether the tool knows it;
// Value() takes the next word as its value (a ToolError "<option> needs a
// value" when there is none). An option the tool does not know is a
// ToolError "unknown option"; both errors end with Usage. Every other word
// goes to OnWord.
void ParseCommandLine(int Argc, char **Argv, const std::string &Usage,
                      const std::function<bool(const std::string &Option, const std::function<std::string()> &Value)>
                          &OnOption,
                      const std::function<void(const std::string &Word)> &OnWord);

// The options every compiler takes: what its outputs are called and where
// they go. A tool's own options record derives from it.
struct OutputOptions {
  std::string Name;                  // --name: a C identifier, the prefix of the generated names
  std::string OutDir;                // --out-dir: where the generated sources go
  std::optional<std::string> Binary; // --binary: the package array as a file of its own too

  // For ParseCommandLine's OnOption: takes Option when it is one of the
  // three (reading its value), FALSE for any other.
  bool Take(const std::string &Option, const std::function<std::string()> &Value);
  // A ToolError when --name is not a C identifier.
  void CheckName() const;
};

// Numbers in messages: 0x prefix, upper-case digits, at least four of them.
std::string Hex(unsigned long long Value, int Digits = 4);

} // namespace hii
