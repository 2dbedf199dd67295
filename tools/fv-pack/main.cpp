// fv-pack: writes a PI firmware volume (FFS2) for OVMF's DXE core.
//
//   fv-pack --out <file.fv> [--block-size <n>] <item>...
//     --driver <GUID>=<image.efi>[,ui=<name>][,depex=<GUID>[+<GUID>...]]
//         a DRIVER file: [DXE_DEPEX] PE32 [USER_INTERFACE]. The dependency
//         expression holds once every named protocol is installed; a driver
//         without one is dispatched at once.
//     --app <GUID>=<image.efi>[,ui=<name>]
//         an APPLICATION file: PE32 [USER_INTERFACE]
//     --raw <GUID>=<file>[,ui=<name>]
//         a FREEFORM file: RAW [USER_INTERFACE]
//     --image <GUID>=<image.efi>[,ui=<name>]
//         a FREEFORM file: PE32 [USER_INTERFACE]; a boot-service driver that
//         the dispatcher never starts (not a DRIVER file), which a driver
//         loads on demand through its firmware-file path
//
// Files go into the volume in the order given. Images must be PE32+ for
// x86-64: boot-service drivers (subsystem 11) for --driver and --image,
// applications (10) for --app. The block size (default 4096) is a power of two, at least
// 16. Names are printable ASCII without commas.
//
// The first fault ends the run with one error line naming it (a missing or
// unreadable file, a malformed or duplicate GUID, an image of the wrong
// kind, a file too large for a 24-bit size, a bad option) and exit status 1;
// the output is written to a temporary file beside it and renamed only when
// complete, so a failed run leaves no output file.
#include "PeImage.h"
#include "Volume.h"

#include <hii/Diagnostics.h>
#include <hii/Guid.h>
#include <hii/Lexical.h>
#include <hii/Output.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace fvpack;
using hii::ToolError;

constexpr const char Usage[] = "usage: fv-pack --out <file.fv> [--block-size <n>] <item>...\n"
                               "  --driver <GUID>=<image.efi>[,ui=<name>][,depex=<GUID>[+<GUID>...]]\n"
                               "  --app <GUID>=<image.efi>[,ui=<name>]\n"
                               "  --raw <GUID>=<file>[,ui=<name>]\n"
                               "  --image <GUID>=<image.efi>[,ui=<name>]";

enum class Kind { Driver, Application, Raw, OnDemandDriver };

// One file of the volume as the command line gives it.
struct Item {
  Kind What = Kind::Raw;
  std::string Option; // "--driver", "--app", "--raw" or "--image"
  std::string Given;  // the option's value, as written
  EFI_GUID Name{};
  std::string Path;
  std::optional<std::string> Ui;
  std::vector<EFI_GUID> Depex;

  [[noreturn]] void Fail(const std::string &Why) const { throw ToolError(Option + " " + Given + ": " + Why); }
};

struct Options {
  std::string Out;
  uint32_t BlockSize = 0x1000;
  std::vector<Item> Items;
};

std::vector<std::string> Split(const std::string &Text, char Separator) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    size_t End = Text.find(Separator, Start);
    Parts.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) {
      return Parts;
    }
    Start = End + 1;
  }
}

EFI_GUID ItemGuid(const Item &Entry, const std::string &Text) {
  std::optional<EFI_GUID> Guid = hii::ParseGuid(Text);
  if (!Guid) {
    Entry.Fail("malformed GUID '" + Text + "' (" + hii::GuidForm + ")");
  }
  return *Guid;
}

// <GUID>=<path>[,key=value]...
Item ParseItem(Kind What, const std::string &Option, const std::string &Given) {
  Item Entry;
  Entry.What = What;
  Entry.Option = Option;
  Entry.Given = Given;
  size_t Equal = Given.find('=');
  if (Equal == std::string::npos) {
    Entry.Fail("expected <GUID>=<file>");
  }
  Entry.Name = ItemGuid(Entry, Given.substr(0, Equal));
  std::vector<std::string> Fields = Split(Given.substr(Equal + 1), ',');
  Entry.Path = Fields[0];
  if (Entry.Path.empty()) {
    Entry.Fail("no file named");
  }
  bool HasDepex = false;
  for (size_t Index = 1; Index < Fields.size(); Index++) {
    const std::string &Field = Fields[Index];
    size_t Assign = Field.find('=');
    std::string Key = Field.substr(0, Assign);
    std::string Value = Assign == std::string::npos ? "" : Field.substr(Assign + 1);
    if (Key == "ui" && Assign != std::string::npos && !Entry.Ui) {
      if (Value.empty()) {
        Entry.Fail("empty ui name");
      }
      for (char C : Value) {
        if (C < 0x20 || C > 0x7E) {
          Entry.Fail("ui name '" + Value + "' is not printable ASCII");
        }
      }
      Entry.Ui = Value;
    } else if (Key == "depex" && Assign != std::string::npos && What == Kind::Driver && !HasDepex) {
      HasDepex = true;
      for (const std::string &Protocol : Split(Value, '+')) {
        Entry.Depex.push_back(ItemGuid(Entry, Protocol));
      }
    } else if ((Key == "ui" && Entry.Ui) || (Key == "depex" && HasDepex)) {
      Entry.Fail(Key + " given twice");
    } else {
      Entry.Fail("unknown field '" + Field + "' (" +
                 (What == Kind::Driver ? "ui=<name>, depex=<GUID>[+<GUID>...]" : "ui=<name>") + ")");
    }
  }
  return Entry;
}

Options ParseOptions(int Argc, char **Argv) {
  Options Result;
  hii::ParseCommandLine(
      Argc, Argv, Usage,
      [&](const std::string &Option, const std::function<std::string()> &Value) {
        if (Option == "--out") {
          Result.Out = Value();
        } else if (Option == "--block-size") {
          std::string Text = Value();
          std::optional<uint64_t> Size = hii::ParseNumber(Text);
          if (!Size || *Size < 16 || *Size > 0x80000000u || (*Size & (*Size - 1)) != 0) {
            throw ToolError("--block-size " + Text + ": not a power of two from 16 to 0x80000000");
          }
          Result.BlockSize = uint32_t(*Size);
        } else if (Option == "--driver") {
          Result.Items.push_back(ParseItem(Kind::Driver, Option, Value()));
        } else if (Option == "--app") {
          Result.Items.push_back(ParseItem(Kind::Application, Option, Value()));
        } else if (Option == "--raw") {
          Result.Items.push_back(ParseItem(Kind::Raw, Option, Value()));
        } else if (Option == "--image") {
          Result.Items.push_back(ParseItem(Kind::OnDemandDriver, Option, Value()));
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string &Word) { throw ToolError("unexpected argument " + Word + "\n" + Usage); });
  if (Result.Out.empty()) {
    throw ToolError(std::string("--out is required\n") + Usage);
  }
  if (Result.Items.empty()) {
    throw ToolError(std::string("no files to pack\n") + Usage);
  }
  return Result;
}

// The file an item names, its sections filled. Throws ToolError without
// naming the item (the caller does).
FirmwareFile BuildFile(const Item &Entry) {
  std::string Content = hii::ReadFile(Entry.Path);
  std::vector<uint8_t> Bytes(Content.begin(), Content.end());
  FirmwareFile File{Entry.Name, EFI_FV_FILETYPE_FREEFORM, {}};
  switch (Entry.What) {
  case Kind::Driver:
    File.Type = EFI_FV_FILETYPE_DRIVER;
    CheckPeImage(Content, SubsystemBootServiceDriver);
    if (!Entry.Depex.empty()) {
      File.Sections.push_back({EFI_SECTION_DXE_DEPEX, DepexAllOf(Entry.Depex)});
    }
    File.Sections.push_back({EFI_SECTION_PE32, std::move(Bytes)});
    break;
  case Kind::Application:
    File.Type = EFI_FV_FILETYPE_APPLICATION;
    CheckPeImage(Content, SubsystemApplication);
    File.Sections.push_back({EFI_SECTION_PE32, std::move(Bytes)});
    break;
  case Kind::Raw:
    File.Sections.push_back({EFI_SECTION_RAW, std::move(Bytes)});
    break;
  case Kind::OnDemandDriver:
    CheckPeImage(Content, SubsystemBootServiceDriver);
    File.Sections.push_back({EFI_SECTION_PE32, std::move(Bytes)});
    break;
  }
  if (Entry.Ui) {
    File.Sections.push_back({EFI_SECTION_USER_INTERFACE, UserInterfaceName(*Entry.Ui)});
  }
  return File;
}

int Pack(int Argc, char **Argv) {
  Options Command = ParseOptions(Argc, Argv);
  std::map<std::string, const Item *> Seen; // GUID text -> the item that named it first
  std::vector<std::vector<uint8_t>> Files;
  for (const Item &Entry : Command.Items) {
    auto [Earlier, New] = Seen.emplace(hii::GuidText(Entry.Name), &Entry);
    if (!New) {
      Entry.Fail("duplicate file GUID " + Earlier->first + " (also " + Earlier->second->Option + " " +
                 Earlier->second->Given + ")");
    }
    try {
      Files.push_back(EncodeFile(BuildFile(Entry)));
    } catch (const ToolError &Error) {
      Entry.Fail(Error.what());
    }
  }
  hii::OutputFiles Output;
  Output.Add(Command.Out, EncodeVolume(Files, Command.BlockSize));
  Output.Commit();
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  return hii::RunTool("fv-pack", Pack, Argc, Argv);
}
