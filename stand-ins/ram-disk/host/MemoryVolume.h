// An in-memory file system for the host tests: EFI_SIMPLE_FILE_SYSTEM_PROTOCOL
// and EFI_FILE_PROTOCOL over a tree of files and directories in host memory,
// with the rules of the firmware's FAT driver where the drivers meet them:
//
//   - names compare without regard to case (ASCII and Latin-1 letters); a
//     component longer than 255 characters, or holding a control character
//     or one of " * / : < > ? |, is EFI_INVALID_PARAMETER; trailing dots and
//     spaces of a component are dropped, "." is the directory itself, ".."
//     its parent (EFI_INVALID_PARAMETER above the root);
//   - Open takes READ, READ|WRITE or READ|WRITE|CREATE; CREATE opens an
//     existing file or directory as it is and otherwise makes a file (or a
//     directory with EFI_FILE_DIRECTORY) whose parent must exist
//     (EFI_NOT_FOUND otherwise); a leading "\" starts at the root;
//   - Write extends the file with zeros up to the position first, and is
//     EFI_ACCESS_DENIED on a handle opened for reading, EFI_UNSUPPORTED on a
//     directory, EFI_VOLUME_FULL (nothing written) beyond the capacity;
//   - SetPosition(EFI_FILE_POSITION_END) is the end of a file; a directory
//     takes position 0 only and has no GetPosition (EFI_UNSUPPORTED); Read
//     of a directory gives one EFI_FILE_INFO per entry;
//   - Delete closes the handle; a directory that is not empty or the root
//     give EFI_WARN_DELETE_FAILURE;
//   - GetInfo answers EFI_FILE_INFO and EFI_FILE_SYSTEM_INFO
//     (EFI_BUFFER_TOO_SMALL with the size needed), SetInfo is EFI_UNSUPPORTED.
//
// Faults a test can inject: the medium changes (every handle open at that
// moment answers EFI_MEDIA_CHANGED from then on, Close excepted, while
// OpenVolume gives a fresh root), once after a number of operations or on
// every operation; and any operation failing with a status, the n-th time
// it is called. Handles are host memory; OpenHandles() shows those not
// closed.
#pragma once

#include <Uefi.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ramdisk {

enum class FileOperation : uint8_t {
  OpenVolume,
  Open,
  Close,
  Delete,
  Read,
  Write,
  GetPosition,
  SetPosition,
  GetInfo,
  SetInfo,
  Flush,
};
const char *FileOperationName(FileOperation Operation);

struct MemoryNode;

class MemoryVolume {
public:
  explicit MemoryVolume(uint64_t Capacity = 100ull * 1024 * 1024);
  ~MemoryVolume();
  MemoryVolume(const MemoryVolume &) = delete;
  MemoryVolume &operator=(const MemoryVolume &) = delete;

  // The protocol to install on a handle.
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem();

  // --- Content, for arranging and checking ---------------------------------------------------------
  // Paths are "\"-separated from the root, with or without a leading "\".
  // Makes the file (and its directories) with Data, replacing a file there.
  void AddFile(std::u16string_view Path, std::vector<uint8_t> Data);
  void AddDirectory(std::u16string_view Path);
  // The file's bytes; none for a directory or nothing at Path.
  std::optional<std::vector<uint8_t>> FileData(std::u16string_view Path) const;
  bool IsDirectory(std::u16string_view Path) const;
  bool Exists(std::u16string_view Path) const;
  // Every file and directory below the root as "\a\b", in name order within
  // each directory, each directory before what it holds; directories end
  // with "\".
  std::vector<std::u16string> Paths() const;
  uint64_t UsedBytes() const { return mUsed; }
  uint64_t Capacity() const { return mCapacity; }
  size_t OpenHandles() const;

  // --- Faults --------------------------------------------------------------------------------------
  // After Operations more operations succeed, the next one reports
  // EFI_MEDIA_CHANGED and the medium has changed.
  void ChangeMediumAfter(unsigned Operations);
  // Every operation on a handle reports EFI_MEDIA_CHANGED (OpenVolume still
  // gives a root, which reports it too).
  void ChangeMediumAlways(bool Enable = true);
  // The Nth call from now of Operation returns Status and does nothing
  // (Close still closes, Delete still closes). With Name, only calls for that
  // name count: for Open the name it is given, for the others the path of
  // the handle's file from the root ("\a\b").
  void FailOperation(FileOperation Operation, EFI_STATUS Status, unsigned Nth = 1,
                     std::optional<std::u16string> Name = std::nullopt);
  void ClearFaults();

  // Every operation, in order, with its name (as for FailOperation) and
  // status: "Open a\b -> Success", "Write \a\b -> Volume Full".
  const std::vector<std::string> &Log() const { return mLog; }
  void ClearLog() { mLog.clear(); }
  // How many times each operation was called.
  unsigned Calls(FileOperation Operation) const;

  // --- Used by the file protocol -------------------------------------------------------------------
  struct Handle;
  EFI_STATUS Dispatch(Handle *H, FileOperation Operation, const std::u16string &Name,
                      const std::function<EFI_STATUS()> &Body);

private:
  friend struct FileFunctions;
  MemoryNode *Find(std::u16string_view Path) const;
  MemoryNode *MakeDirectories(std::u16string_view Path);
  Handle *NewHandle(std::shared_ptr<MemoryNode> Node, bool Writable);
  void CloseHandle(Handle *H);
  std::u16string PathOf(const MemoryNode *Node) const;

  struct Failure {
    FileOperation Operation;
    EFI_STATUS Status;
    unsigned Countdown;
    std::optional<std::u16string> Name;
  };

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL mFileSystem{};
  std::shared_ptr<MemoryNode> mRoot;
  std::vector<std::unique_ptr<Handle>> mHandles;
  uint64_t mCapacity;
  uint64_t mUsed = 0;
  uint64_t mGeneration = 0;
  std::optional<unsigned> mChangeAfter;
  bool mChangeAlways = false;
  std::vector<Failure> mFailures;
  std::vector<std::string> mLog;
  unsigned mCalls[11] = {};
};

// The volume behind a file system this class made, or nullptr.
MemoryVolume *VolumeOf(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem);

} // namespace ramdisk
