/*
 * Builds byte buffers, renders records of bytes as C++ array lines, and reads and writes files.
 * Callers queue outputs with Add and nothing reaches the disk until Commit, which writes
 * temporaries first and renames them after the last one is complete. Failures in reading and
 * writing are thrown as ToolError with the path in the message.
 */
#include <hii/Diagnostics.h>
#include <hii/Output.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hii {

// Lowest byte first, dropping bits above Count bytes: 0x1234 with Count 2 appends 34 12.
void Bytes::Little(uint64_t Value, int Count) {
  for (int Index = 0; Index < Count; Index++) {
    mData.push_back(uint8_t(Value >> (8 * Index)));
  }
}

// Overwrites bytes already appended; at() throws when the range passes the end instead of growing
// the buffer.
void Bytes::PatchU32(size_t Offset, uint32_t Value) {
  for (int Index = 0; Index < 4; Index++) {
    mData.at(Offset + Index) = uint8_t(Value >> (8 * Index));
  }
}

void Bytes::PatchU24(size_t Offset, uint32_t Value) {
  for (int Index = 0; Index < 3; Index++) {
    mData.at(Offset + Index) = uint8_t(Value >> (8 * Index));
  }
}

std::string CommentText(std::string_view Text) {
  std::string Clean;
  for (char C : Text) {
    unsigned char U = static_cast<unsigned char>(C);
    // Works on bytes, so a two-byte UTF-8 character becomes two dots.
    Clean += (U >= 0x20 && U < 0x7F && C != '\\') ? C : '.';
  }
  return Clean;
}

std::string FormatByteArray(const std::vector<ByteRecord> &Records) {
  constexpr size_t PerLine = 12;
  std::string Text;
  for (const ByteRecord &Record : Records) {
    std::string Indent(2 + 2 * Record.Depth, ' ');
    // A record of 14 bytes gives lines of 12 and 2; an empty record gives no line, and its comment
    // is dropped.
    for (size_t First = 0; First < Record.Data.size(); First += PerLine) {
      std::string Line = Indent;
      for (size_t Index = First; Index < Record.Data.size() && Index < First + PerLine; Index++) {
        char Byte[8];
        std::snprintf(Byte, sizeof(Byte), "0x%02X,", Record.Data[Index]);
        Line += Byte;
        if (Index + 1 < First + PerLine && Index + 1 < Record.Data.size()) {
          Line += ' ';
        }
      }
      if (First == 0 && !Record.Comment.empty()) {
        Line += " // " + CommentText(Record.Comment);
      }
      Text += Line + "\n";
    }
  }
  return Text;
}

std::vector<uint8_t> Flatten(const std::vector<ByteRecord> &Records) {
  std::vector<uint8_t> Data;
  for (const ByteRecord &Record : Records) {
    Data.insert(Data.end(), Record.Data.begin(), Record.Data.end());
  }
  return Data;
}

std::string FileNameOnly(const std::string &Path) {
  return std::filesystem::path(Path).filename().string();
}

void OutputFiles::Add(std::filesystem::path Path, std::string Content) {
  mFiles.emplace_back(std::move(Path), std::move(Content));
}

void OutputFiles::Add(std::filesystem::path Path, const std::vector<uint8_t> &Content) {
  mFiles.emplace_back(std::move(Path), std::string(Content.begin(), Content.end()));
}

void OutputFiles::Commit() {
  std::vector<std::filesystem::path> Temporaries;
  auto RemoveTemporaries = [&] {
    for (const auto &Temporary : Temporaries) {
      std::error_code Ignored;
      std::filesystem::remove(Temporary, Ignored);
    }
  };
  for (const auto &[Path, Content] : mFiles) {
    if (Path.has_parent_path()) {
      // A failure here is left to the open below, which then fails and reports the reason.
      std::error_code Ignored;
      std::filesystem::create_directories(Path.parent_path(), Ignored);
    }
    std::filesystem::path Temporary = Path;
    Temporary += ".tmp" + std::to_string(::getpid());
    // Listed before it is opened, so that cleanup also covers a file that was only partly written.
    Temporaries.push_back(Temporary);
    std::ofstream Stream(Temporary, std::ios::binary | std::ios::trunc);
    if (Stream) {
      Stream.write(Content.data(), std::streamsize(Content.size()));
      // Closing flushes, so a full disk shows up in the test below and not after the rename.
      Stream.close();
    }
    if (!Stream) {
      std::string Reason = std::strerror(errno);
      RemoveTemporaries();
      throw ToolError("cannot write " + Path.string() + ": " + Reason);
    }
  }
  for (size_t Index = 0; Index < mFiles.size(); Index++) {
    std::error_code Error;
    std::filesystem::rename(Temporaries[Index], mFiles[Index].first, Error);
    if (Error) {
      RemoveTemporaries();
      throw ToolError("cannot create " + mFiles[Index].first.string() + ": " + Error.message());
    }
  }
}

std::string ReadFile(const std::string &Path) {
  // A directory opens like a file and reads as empty.
  std::error_code Ignored;
  if (std::filesystem::is_directory(Path, Ignored)) {
    throw ToolError("cannot read " + Path + ": " + std::strerror(EISDIR));
  }
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    throw ToolError("cannot read " + Path + ": " + std::strerror(errno));
  }
  std::ostringstream Content;
  Content << Stream.rdbuf();
  // An empty file sets the fail bit on Content, not on Stream, so it reads as an empty string.
  if (Stream.bad()) {
    throw ToolError("cannot read " + Path);
  }
  return Content.str();
}

} // namespace hii
