// Archives made by GNU tar itself, for the tests of the archive reader and
// of the extraction: a scratch directory tree, archived in one of GNU tar's
// formats, appended to, or extracted by GNU tar for comparison.
//
//   testsupport::GnuTarTree Tree;
//   Tree.File("a/b/c.txt", "text");
//   std::vector<uint8_t> Archive = Tree.Archive("pax", {"a"});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class GnuTarTree {
public:
  GnuTarTree();  // a fresh scratch directory
  ~GnuTarTree(); // removed with everything in it
  GnuTarTree(const GnuTarTree &) = delete;
  GnuTarTree &operator=(const GnuTarTree &) = delete;

  // Paths are relative to the tree, "/" between components; parents are made.
  void File(const std::string &Path, const std::string &Data);
  void Directory(const std::string &Path);
  void Symlink(const std::string &Path, const std::string &Target);

  // The archive of Members (relative to the tree) in Format ("ustar", "pax",
  // "gnu"), with fixed owners, times and name order so that it does not
  // depend on the machine. Extra arguments go to tar before the members
  // (e.g. "--absolute-names", "--transform=s|^x$|../x|"). A failing tar
  // fails the test and gives an empty archive.
  std::vector<uint8_t> Archive(const std::string &Format, const std::vector<std::string> &Members,
                               const std::vector<std::string> &Extra = {});
  // Archive with Members appended (tar --append) to an existing archive.
  std::vector<uint8_t> Append(const std::vector<uint8_t> &Archive, const std::string &Format,
                              const std::vector<std::string> &Members);

  const std::string &Root() const { return mRoot; }

private:
  std::string mRoot;
};

// What GNU tar extracts from Archive: every regular file, path (with "/")
// to content. A failing tar fails the test.
std::map<std::string, std::string> GnuTarExtract(const std::vector<uint8_t> &Archive);

// The bytes of a string, and back.
std::vector<uint8_t> BytesOf(const std::string &Text);
std::string TextOf(const std::vector<uint8_t> &Bytes);

} // namespace testsupport
