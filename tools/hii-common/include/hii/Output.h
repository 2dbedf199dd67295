// What the HII tools write: byte buffers built little-endian, C++ sources
// holding them as annotated byte arrays, and the all-or-nothing writing of a
// tool's output files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hii {

// A little-endian byte buffer.
class Bytes {
public:
  void U8(uint64_t Value) { mData.push_back(uint8_t(Value)); }
  void U16(uint64_t Value) { Little(Value, 2); }
  void U24(uint64_t Value) { Little(Value, 3); }
  void U32(uint64_t Value) { Little(Value, 4); }
  void Append(const std::vector<uint8_t> &More) { mData.insert(mData.end(), More.begin(), More.end()); }
  void PatchU32(size_t Offset, uint32_t Value);
  void PatchU24(size_t Offset, uint32_t Value);

  size_t Size() const { return mData.size(); }
  const std::vector<uint8_t> &Data() const { return mData; }

private:
  void Little(uint64_t Value, int Count);
  std::vector<uint8_t> mData;
};

// A run of bytes that reads as one thing (a package header, a string block,
// an opcode), with the comment that names it and its nesting depth: the
// generated arrays show one record a line, indented by scope.
struct ByteRecord {
  std::vector<uint8_t> Data;
  std::string Comment;
  unsigned Depth = 0;
};

// The initializer lines of a byte array holding the records back to back:
// 12 bytes a line, the comment after the record's first line. Comments are
// reduced to printable ASCII without backslashes (a backslash ending a line
// comment would swallow the next line of bytes).
std::string FormatByteArray(const std::vector<ByteRecord> &Records);
std::vector<uint8_t> Flatten(const std::vector<ByteRecord> &Records);
std::string CommentText(std::string_view Text);

// The last component of a path: generated files name their sources by it,
// so that they read the same in every build directory.
std::string FileNameOnly(const std::string &Path);

// The files a tool writes. Commit writes each to a temporary file beside its
// target, and only when all of them are complete renames them into place:
// a failed run leaves no new file and no partial one (files it did not get
// to keep their previous content).
class OutputFiles {
public:
  void Add(std::filesystem::path Path, std::string Content);
  void Add(std::filesystem::path Path, const std::vector<uint8_t> &Content);
  void Commit();

private:
  std::vector<std::pair<std::filesystem::path, std::string>> mFiles;
};

// Reads a whole file; throws ToolError when it cannot (a directory too).
std::string ReadFile(const std::string &Path);

} // namespace hii
