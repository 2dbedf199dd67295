#include "GnuTar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string Quote(const std::string &Text) {
  std::string Out = "'";
  for (char C : Text) {
    Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  }
  return Out + "'";
}

std::string NewScratch() {
  std::string Pattern = (fs::temp_directory_path() / "gnutar-XXXXXX").string();
  if (mkdtemp(Pattern.data()) == nullptr) {
    ADD_FAILURE() << "no scratch directory";
    return {};
  }
  return Pattern;
}

bool Run(const std::string &Command) {
  const int Status = std::system((Command + " 2>&1").c_str());
  if (Status != 0) {
    ADD_FAILURE() << "failed (" << Status << "): " << Command;
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadAll(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path &Path, const std::vector<uint8_t> &Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
}

// Options that make the archive the same on every machine.
const char *const kFixed = "--owner=0 --group=0 --numeric-owner --mtime=@0 --sort=name";

} // namespace

GnuTarTree::GnuTarTree() : mRoot(NewScratch()) {
  fs::create_directories(fs::path(mRoot) / "tree");
}

GnuTarTree::~GnuTarTree() {
  std::error_code Ignored;
  fs::remove_all(mRoot, Ignored);
}

void GnuTarTree::File(const std::string &Path, const std::string &Data) {
  const fs::path Full = fs::path(mRoot) / "tree" / Path;
  fs::create_directories(Full.parent_path());
  std::ofstream Out(Full, std::ios::binary | std::ios::trunc);
  Out << Data;
}

void GnuTarTree::Directory(const std::string &Path) {
  fs::create_directories(fs::path(mRoot) / "tree" / Path);
}

void GnuTarTree::Symlink(const std::string &Path, const std::string &Target) {
  const fs::path Full = fs::path(mRoot) / "tree" / Path;
  fs::create_directories(Full.parent_path());
  fs::create_symlink(Target, Full);
}

std::vector<uint8_t> GnuTarTree::Archive(const std::string &Format, const std::vector<std::string> &Members,
                                         const std::vector<std::string> &Extra) {
  const fs::path Out = fs::path(mRoot) / "archive.tar";
  std::error_code Ignored;
  fs::remove(Out, Ignored);
  std::ostringstream Command;
  Command << "tar --format=" << Format << " " << kFixed << " -C " << Quote(mRoot + "/tree") << " -cf "
          << Quote(Out.string());
  for (const std::string &Argument : Extra) {
    Command << " " << Quote(Argument);
  }
  for (const std::string &Member : Members) {
    Command << " " << Quote(Member);
  }
  if (!Run(Command.str())) {
    return {};
  }
  return ReadAll(Out);
}

std::vector<uint8_t> GnuTarTree::Append(const std::vector<uint8_t> &Archive, const std::string &Format,
                                        const std::vector<std::string> &Members) {
  const fs::path Out = fs::path(mRoot) / "archive.tar";
  WriteAll(Out, Archive);
  std::ostringstream Command;
  Command << "tar --format=" << Format << " " << kFixed << " -C " << Quote(mRoot + "/tree") << " -rf "
          << Quote(Out.string());
  for (const std::string &Member : Members) {
    Command << " " << Quote(Member);
  }
  if (!Run(Command.str())) {
    return {};
  }
  return ReadAll(Out);
}

std::map<std::string, std::string> GnuTarExtract(const std::vector<uint8_t> &Archive) {
  std::map<std::string, std::string> Files;
  const std::string Scratch = NewScratch();
  if (Scratch.empty()) {
    return Files;
  }
  const fs::path In = fs::path(Scratch) / "in.tar";
  const fs::path Into = fs::path(Scratch) / "out";
  fs::create_directories(Into);
  WriteAll(In, Archive);
  if (Run("tar -C " + Quote(Into.string()) + " -xf " + Quote(In.string()))) {
    for (const auto &Entry : fs::recursive_directory_iterator(Into)) {
      if (Entry.is_regular_file()) {
        const std::vector<uint8_t> Data = ReadAll(Entry.path());
        Files[fs::relative(Entry.path(), Into).generic_string()] = std::string(Data.begin(), Data.end());
      }
    }
  }
  std::error_code Ignored;
  fs::remove_all(Scratch, Ignored);
  return Files;
}

std::vector<uint8_t> BytesOf(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

std::string TextOf(const std::vector<uint8_t> &Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

} // namespace testsupport
