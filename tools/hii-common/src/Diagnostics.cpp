/*
 * Turns failures into messages and an exit code, and splits a command line. RunTool wraps a tool's
 * body, so a std::exception thrown anywhere below it ends on stderr with status 1.
 * ParseCommandLine passes options and plain words to callbacks and throws ToolError for an unknown
 * option or a missing value.
 */
#include <hii/Diagnostics.h>

#include <hii/Lexical.h>

#include <cstdio>
#include <exception>

namespace hii {

// The base class is initialized before the members, so Place and Message are read here before they
// are moved from.
SourceError::SourceError(SourcePlace Place, std::string Message, std::vector<SourceNote> Notes)
    : std::runtime_error(Place.Text() + ": error: " + Message), mPlace(std::move(Place)),
      mMessage(std::move(Message)), mNotes(std::move(Notes)) {}

std::string SourceError::Report() const {
  std::string Text = mPlace.Text() + ": error: " + mMessage + "\n";
  for (const SourceNote &Note : mNotes) {
    Text += Note.Place.Text() + ": note: " + Note.Message + "\n";
  }
  return Text;
}

void ParseCommandLine(int Argc, char **Argv, const std::string &Usage,
                      const std::function<bool(const std::string &, const std::function<std::string()> &)> &OnOption,
                      const std::function<void(const std::string &)> &OnWord) {
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    if (Argument.size() > 1 && Argument[0] == '-') {
      // Advances the loop's own Index, so a value taken here is not seen again as a word.
      auto Value = [&]() -> std::string {
        if (Index + 1 >= Argc) {
          throw ToolError(Argument + " needs a value\n" + Usage);
        }
        return Argv[++Index];
      };
      if (!OnOption(Argument, Value)) {
        throw ToolError("unknown option " + Argument + "\n" + Usage);
      }
    } else {
      OnWord(Argument);
    }
  }
}

int RunTool(const char *ToolName, int (*Body)(int, char **), int Argc, char **Argv) {
  // SourceError derives from std::runtime_error, so its handler must stay first or its notes would
  // not be printed.
  try {
    return Body(Argc, Argv);
  } catch (const SourceError &Error) {
    std::fputs(Error.Report().c_str(), stderr);
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "%s: error: %s\n", ToolName, Error.what());
  }
  return 1;
}

std::string Hex(unsigned long long Value, int Digits) {
  char Text[32];
  // Digits is a minimum width: 0x1F with 4 digits gives 0x001F, and a longer value is printed
  // whole.
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, Value);
  return Text;
}

bool OutputOptions::Take(const std::string &Option, const std::function<std::string()> &Value) {
  if (Option == "--name") {
    Name = Value();
  } else if (Option == "--out-dir") {
    OutDir = Value();
  } else if (Option == "--binary") {
    Binary = Value();
  } else {
    return false;
  }
  return true;
}

void OutputOptions::CheckName() const {
  if (!IsIdentifier(Name)) {
    throw ToolError("--name " + Name + " is not a C identifier");
  }
}

} // namespace hii
