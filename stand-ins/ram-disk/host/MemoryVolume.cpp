#include "MemoryVolume.h"

#include <Guid/FileInfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace ramdisk {

struct MemoryNode {
  std::u16string Name; // as created; empty for the root
  bool Directory = false;
  std::vector<uint8_t> Data;
  std::vector<std::shared_ptr<MemoryNode>> Children; // in creation order
  MemoryNode *Parent = nullptr;
  bool Removed = false;
};

struct MemoryVolume::Handle {
  EFI_FILE_PROTOCOL Protocol{};
  MemoryVolume *Volume = nullptr;
  std::shared_ptr<MemoryNode> Node;
  uint64_t Position = 0; // directories: the next entry Read gives
  bool Writable = false;
  uint64_t Generation = 0;
};

namespace {

constexpr size_t MAX_COMPONENT = 255;
constexpr char16_t FORBIDDEN[] = u"\"*/:<>?|";

std::unordered_map<const void *, MemoryVolume *> &Volumes() {
  static std::unordered_map<const void *, MemoryVolume *> Map;
  return Map;
}
std::unordered_map<const void *, MemoryVolume::Handle *> &Handles() {
  static std::unordered_map<const void *, MemoryVolume::Handle *> Map;
  return Map;
}

char16_t Fold(char16_t Char) {
  if (Char >= u'a' && Char <= u'z') {
    return char16_t(Char - 0x20);
  }
  if (Char >= 0xE0 && Char <= 0xFE && Char != 0xF7) {
    return char16_t(Char - 0x20);
  }
  return Char;
}

bool SameName(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) { return Fold(X) == Fold(Y); });
}

std::string Narrow(std::u16string_view Text) {
  std::string Out;
  for (char16_t Char : Text) {
    Out += Char < 0x80 ? char(Char) : '?';
  }
  return Out;
}

std::string StatusName(EFI_STATUS Status) {
  switch (Status) {
  case EFI_SUCCESS:
    return "Success";
  case EFI_NOT_FOUND:
    return "Not Found";
  case EFI_INVALID_PARAMETER:
    return "Invalid Parameter";
  case EFI_MEDIA_CHANGED:
    return "Media Changed";
  case EFI_ACCESS_DENIED:
    return "Access Denied";
  case EFI_UNSUPPORTED:
    return "Unsupported";
  case EFI_VOLUME_FULL:
    return "Volume Full";
  case EFI_BUFFER_TOO_SMALL:
    return "Buffer Too Small";
  case EFI_WARN_DELETE_FAILURE:
    return "Warning Delete Failure";
  case EFI_DEVICE_ERROR:
    return "Device Error";
  default: {
    char Text[32];
    std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Status));
    return Text;
  }
  }
}

std::vector<std::u16string_view> Split(std::u16string_view Path) {
  std::vector<std::u16string_view> Parts;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string_view::npos) {
      End = Path.size();
    }
    if (End > Start) {
      Parts.push_back(Path.substr(Start, End - Start));
    }
    Start = End + 1;
  }
  return Parts;
}

// A component as FAT keeps it: trailing dots and spaces dropped ("." and ".."
// stay). Empty when nothing is left, or when it holds what FAT refuses.
std::u16string Canonical(std::u16string_view Component) {
  if (Component == u"." || Component == u"..") {
    return std::u16string(Component);
  }
  size_t End = Component.size();
  while (End > 0 && (Component[End - 1] == u'.' || Component[End - 1] == u' ')) {
    --End;
  }
  std::u16string Name(Component.substr(0, End));
  if (Name.size() > MAX_COMPONENT) {
    return {};
  }
  for (char16_t Char : Name) {
    if (Char < 0x20 || std::u16string_view(FORBIDDEN).find(Char) != std::u16string_view::npos) {
      return {};
    }
  }
  return Name;
}

MemoryNode *Child(const MemoryNode *Directory, std::u16string_view Name) {
  for (const auto &Entry : Directory->Children) {
    if (SameName(Entry->Name, Name)) {
      return Entry.get();
    }
  }
  return nullptr;
}

std::shared_ptr<MemoryNode> SharedChild(const MemoryNode *Directory, const MemoryNode *Node) {
  for (const auto &Entry : Directory->Children) {
    if (Entry.get() == Node) {
      return Entry;
    }
  }
  return nullptr;
}

std::vector<uint8_t> InfoOf(const MemoryNode &Node) {
  const std::u16string &Name = Node.Name;
  std::vector<uint8_t> Record(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16), 0);
  auto *Info = reinterpret_cast<EFI_FILE_INFO *>(Record.data());
  Info->Size = Record.size();
  Info->FileSize = Node.Directory ? 0 : Node.Data.size();
  Info->PhysicalSize = (Info->FileSize + 511) / 512 * 512;
  Info->Attribute = Node.Directory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  std::memcpy(Record.data() + SIZE_OF_EFI_FILE_INFO, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  return Record;
}

} // namespace

const char *FileOperationName(FileOperation Operation) {
  static const char *const Names[] = {"OpenVolume",  "Open",        "Close",   "Delete",  "Read", "Write",
                                      "GetPosition", "SetPosition", "GetInfo", "SetInfo", "Flush"};
  return Names[static_cast<size_t>(Operation)];
}

// The EFIAPI members: each finds its handle and runs through Dispatch.
struct FileFunctions {
  static MemoryVolume::Handle *Find(EFI_FILE_PROTOCOL *This) {
    auto It = Handles().find(This);
    return It == Handles().end() ? nullptr : It->second;
  }

  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
    MemoryVolume *Volume = VolumeOf(This);
    if (Volume == nullptr || Root == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    return Volume->Dispatch(nullptr, FileOperation::OpenVolume, u"\\", [&] {
      *Root = &Volume->NewHandle(Volume->mRoot, true)->Protocol;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr || NewHandle == nullptr || FileName == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    const std::u16string Name(FileName);
    return V.Dispatch(H, FileOperation::Open, Name, [&]() -> EFI_STATUS {
      constexpr UINT64 ReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
      if (OpenMode != EFI_FILE_MODE_READ && OpenMode != ReadWrite &&
          OpenMode != (ReadWrite | EFI_FILE_MODE_CREATE)) {
        return EFI_INVALID_PARAMETER;
      }
      MemoryNode *Node = (!Name.empty() && Name[0] == u'\\') ? V.mRoot.get() : H->Node.get();
      if (!Node->Directory || Node->Removed) {
        return EFI_NOT_FOUND;
      }
      const std::vector<std::u16string_view> Parts = Split(Name);
      for (size_t Index = 0; Index < Parts.size(); ++Index) {
        const std::u16string Component = Canonical(Parts[Index]);
        if (Component.empty()) {
          return EFI_INVALID_PARAMETER;
        }
        const bool Last = Index + 1 == Parts.size();
        if (Component == u".") {
          continue;
        }
        if (Component == u"..") {
          if (Node->Parent == nullptr) {
            return EFI_INVALID_PARAMETER;
          }
          Node = Node->Parent;
          continue;
        }
        MemoryNode *Next = Child(Node, Component);
        if (Next == nullptr) {
          if (!Last || (OpenMode & EFI_FILE_MODE_CREATE) == 0) {
            return EFI_NOT_FOUND;
          }
          auto Made = std::make_shared<MemoryNode>();
          Made->Name = Component;
          Made->Directory = (Attributes & EFI_FILE_DIRECTORY) != 0;
          Made->Parent = Node;
          Node->Children.push_back(Made);
          *NewHandle = &V.NewHandle(Made, true)->Protocol;
          return EFI_SUCCESS;
        }
        if (!Last && !Next->Directory) {
          return EFI_NOT_FOUND;
        }
        Node = Next;
      }
      std::shared_ptr<MemoryNode> Shared =
          Node->Parent == nullptr ? V.mRoot : SharedChild(Node->Parent, Node);
      *NewHandle = &V.NewHandle(Shared, (OpenMode & EFI_FILE_MODE_WRITE) != 0)->Protocol;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::Close, V.PathOf(H->Node.get()), [&] {
      V.CloseHandle(H);
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    EFI_STATUS Status = V.Dispatch(H, FileOperation::Delete, V.PathOf(H->Node.get()), [&] {
      MemoryNode *Node = H->Node.get();
      if (Node->Parent == nullptr || !Node->Children.empty()) {
        return EFI_WARN_DELETE_FAILURE;
      }
      auto &Siblings = Node->Parent->Children;
      Siblings.erase(std::remove_if(Siblings.begin(), Siblings.end(),
                                    [Node](const std::shared_ptr<MemoryNode> &S) { return S.get() == Node; }),
                     Siblings.end());
      V.mUsed -= Node->Data.size();
      Node->Removed = true;
      return EFI_SUCCESS;
    });
    // Delete closes the handle whatever happens.
    V.CloseHandle(H);
    return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
  }

  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr || BufferSize == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::Read, V.PathOf(H->Node.get()), [&]() -> EFI_STATUS {
      MemoryNode &Node = *H->Node;
      if (Node.Directory) {
        if (H->Position >= Node.Children.size()) {
          *BufferSize = 0;
          return EFI_SUCCESS;
        }
        const std::vector<uint8_t> Info = InfoOf(*Node.Children[H->Position]);
        if (*BufferSize < Info.size()) {
          *BufferSize = Info.size();
          return EFI_BUFFER_TOO_SMALL;
        }
        std::memcpy(Buffer, Info.data(), Info.size());
        *BufferSize = Info.size();
        ++H->Position;
        return EFI_SUCCESS;
      }
      if (H->Position > Node.Data.size()) {
        return EFI_DEVICE_ERROR;
      }
      const uint64_t Count = std::min<uint64_t>(*BufferSize, Node.Data.size() - H->Position);
      if (Count != 0) {
        std::memcpy(Buffer, Node.Data.data() + H->Position, Count);
      }
      *BufferSize = Count;
      H->Position += Count;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::Write, V.PathOf(H->Node.get()), [&]() -> EFI_STATUS {
      MemoryNode &Node = *H->Node;
      if (Node.Directory) {
        return EFI_UNSUPPORTED;
      }
      if (!H->Writable) {
        return EFI_ACCESS_DENIED;
      }
      const uint64_t End = H->Position + *BufferSize;
      const uint64_t Growth = End > Node.Data.size() ? End - Node.Data.size() : 0;
      if (Growth > V.mCapacity - V.mUsed) {
        *BufferSize = 0;
        return EFI_VOLUME_FULL;
      }
      if (Growth != 0) {
        // Zeros up to the position, then the new bytes, without filling twice.
        Node.Data.resize(H->Position > Node.Data.size() ? H->Position : Node.Data.size());
        const auto *Bytes = static_cast<const uint8_t *>(Buffer);
        const size_t Overlap = Node.Data.size() - H->Position;
        if (Overlap != 0) {
          std::memcpy(Node.Data.data() + H->Position, Bytes, Overlap);
        }
        Node.Data.insert(Node.Data.end(), Bytes + Overlap, Bytes + *BufferSize);
        V.mUsed += Growth;
      } else if (*BufferSize != 0) {
        std::memcpy(Node.Data.data() + H->Position, Buffer, *BufferSize);
      }
      H->Position = End;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr || Position == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::GetPosition, V.PathOf(H->Node.get()), [&] {
      if (H->Node->Directory) {
        return EFI_UNSUPPORTED;
      }
      *Position = H->Position;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::SetPosition, V.PathOf(H->Node.get()), [&] {
      if (H->Node->Directory) {
        if (Position != 0) {
          return EFI_UNSUPPORTED;
        }
        H->Position = 0;
        return EFI_SUCCESS;
      }
      H->Position = Position == EFI_FILE_POSITION_END ? H->Node->Data.size() : Position;
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize,
                                   VOID *Buffer) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr || Type == nullptr || BufferSize == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::GetInfo, V.PathOf(H->Node.get()), [&]() -> EFI_STATUS {
      std::vector<uint8_t> Record;
      if (std::memcmp(Type, &gEfiFileInfoGuid, sizeof(EFI_GUID)) == 0) {
        Record = InfoOf(*H->Node);
      } else if (std::memcmp(Type, &gEfiFileSystemInfoGuid, sizeof(EFI_GUID)) == 0) {
        const std::u16string Label = u"QUILLET";
        Record.assign(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * sizeof(CHAR16), 0);
        auto *Info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(Record.data());
        Info->Size = Record.size();
        Info->VolumeSize = V.mCapacity;
        Info->FreeSpace = V.mCapacity - V.mUsed;
        Info->BlockSize = 512;
        std::memcpy(Record.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Label.c_str(), (Label.size() + 1) * 2);
      } else {
        return EFI_UNSUPPORTED;
      }
      if (*BufferSize < Record.size() || Buffer == nullptr) {
        *BufferSize = Record.size();
        return EFI_BUFFER_TOO_SMALL;
      }
      std::memcpy(Buffer, Record.data(), Record.size());
      *BufferSize = Record.size();
      return EFI_SUCCESS;
    });
  }

  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *, UINTN, const VOID *) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::SetInfo, V.PathOf(H->Node.get()), [] { return EFI_UNSUPPORTED; });
  }

  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *This) {
    MemoryVolume::Handle *H = Find(This);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    MemoryVolume &V = *H->Volume;
    return V.Dispatch(H, FileOperation::Flush, V.PathOf(H->Node.get()), [] { return EFI_SUCCESS; });
  }
};

MemoryVolume::MemoryVolume(uint64_t Capacity) : mRoot(std::make_shared<MemoryNode>()), mCapacity(Capacity) {
  mRoot->Directory = true;
  mFileSystem.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  mFileSystem.OpenVolume = FileFunctions::OpenVolume;
  Volumes()[&mFileSystem] = this;
}

MemoryVolume::~MemoryVolume() {
  Volumes().erase(&mFileSystem);
  for (const auto &H : mHandles) {
    Handles().erase(&H->Protocol);
  }
}

MemoryVolume *VolumeOf(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem) {
  auto It = Volumes().find(FileSystem);
  return It == Volumes().end() ? nullptr : It->second;
}

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *MemoryVolume::FileSystem() {
  return &mFileSystem;
}

MemoryVolume::Handle *MemoryVolume::NewHandle(std::shared_ptr<MemoryNode> Node, bool Writable) {
  auto H = std::make_unique<Handle>();
  H->Protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  H->Protocol.Open = FileFunctions::Open;
  H->Protocol.Close = FileFunctions::Close;
  H->Protocol.Delete = FileFunctions::Delete;
  H->Protocol.Read = FileFunctions::Read;
  H->Protocol.Write = FileFunctions::Write;
  H->Protocol.GetPosition = FileFunctions::GetPosition;
  H->Protocol.SetPosition = FileFunctions::SetPosition;
  H->Protocol.GetInfo = FileFunctions::GetInfo;
  H->Protocol.SetInfo = FileFunctions::SetInfo;
  H->Protocol.Flush = FileFunctions::Flush;
  H->Volume = this;
  H->Node = std::move(Node);
  H->Writable = Writable;
  H->Generation = mGeneration;
  Handle *Raw = H.get();
  Handles()[&Raw->Protocol] = Raw;
  mHandles.push_back(std::move(H));
  return Raw;
}

void MemoryVolume::CloseHandle(Handle *H) {
  Handles().erase(&H->Protocol);
  mHandles.erase(std::remove_if(mHandles.begin(), mHandles.end(),
                                [H](const std::unique_ptr<Handle> &Each) { return Each.get() == H; }),
                 mHandles.end());
}

size_t MemoryVolume::OpenHandles() const {
  return mHandles.size();
}

std::u16string MemoryVolume::PathOf(const MemoryNode *Node) const {
  std::u16string Path;
  for (; Node != nullptr && Node->Parent != nullptr; Node = Node->Parent) {
    Path = u"\\" + Node->Name + Path;
  }
  return Path.empty() ? u"\\" : Path;
}

EFI_STATUS MemoryVolume::Dispatch(Handle *H, FileOperation Operation, const std::u16string &Name,
                                  const std::function<EFI_STATUS()> &Body) {
  ++mCalls[static_cast<size_t>(Operation)];
  EFI_STATUS Status = EFI_SUCCESS;
  if (Operation == FileOperation::Close) {
    Status = Body();
  } else if (H != nullptr && (mChangeAlways || H->Generation != mGeneration)) {
    Status = EFI_MEDIA_CHANGED;
  } else if (mChangeAfter && *mChangeAfter == 0) {
    mChangeAfter.reset();
    ++mGeneration;
    Status = EFI_MEDIA_CHANGED;
  } else {
    if (mChangeAfter) {
      --*mChangeAfter;
    }
    // Every matching failure counts this call; the first one due answers it.
    std::optional<EFI_STATUS> Injected;
    for (Failure &F : mFailures) {
      if (F.Operation == Operation && (!F.Name || SameName(*F.Name, Name)) && --F.Countdown == 0 &&
          !Injected) {
        Injected = F.Status;
      }
    }
    mFailures.erase(
        std::remove_if(mFailures.begin(), mFailures.end(), [](const Failure &F) { return F.Countdown == 0; }),
        mFailures.end());
    Status = Injected ? *Injected : Body();
  }
  mLog.push_back(std::string(FileOperationName(Operation)) + " " + Narrow(Name) + " -> " +
                 StatusName(Status));
  return Status;
}

MemoryNode *MemoryVolume::Find(std::u16string_view Path) const {
  MemoryNode *Node = mRoot.get();
  for (std::u16string_view Part : Split(Path)) {
    if (!Node->Directory || (Node = Child(Node, Part)) == nullptr) {
      return nullptr;
    }
  }
  return Node;
}

MemoryNode *MemoryVolume::MakeDirectories(std::u16string_view Path) {
  MemoryNode *Node = mRoot.get();
  for (std::u16string_view Part : Split(Path)) {
    MemoryNode *Next = Child(Node, Part);
    if (Next == nullptr) {
      auto Made = std::make_shared<MemoryNode>();
      Made->Name = std::u16string(Part);
      Made->Directory = true;
      Made->Parent = Node;
      Node->Children.push_back(Made);
      Next = Made.get();
    }
    Node = Next;
  }
  return Node;
}

void MemoryVolume::AddFile(std::u16string_view Path, std::vector<uint8_t> Data) {
  std::vector<std::u16string_view> Parts = Split(Path);
  if (Parts.empty()) {
    return;
  }
  const std::u16string_view Leaf = Parts.back();
  MemoryNode *Directory = MakeDirectories(Path.substr(0, Path.size() - Leaf.size()));
  MemoryNode *File = Child(Directory, Leaf);
  if (File == nullptr) {
    auto Made = std::make_shared<MemoryNode>();
    Made->Name = std::u16string(Leaf);
    Made->Parent = Directory;
    Directory->Children.push_back(Made);
    File = Made.get();
  }
  mUsed -= File->Data.size();
  File->Data = std::move(Data);
  mUsed += File->Data.size();
}

void MemoryVolume::AddDirectory(std::u16string_view Path) {
  MakeDirectories(Path);
}

std::optional<std::vector<uint8_t>> MemoryVolume::FileData(std::u16string_view Path) const {
  const MemoryNode *Node = Find(Path);
  if (Node == nullptr || Node->Directory) {
    return std::nullopt;
  }
  return Node->Data;
}

bool MemoryVolume::IsDirectory(std::u16string_view Path) const {
  const MemoryNode *Node = Find(Path);
  return Node != nullptr && Node->Directory;
}

bool MemoryVolume::Exists(std::u16string_view Path) const {
  return Find(Path) != nullptr;
}

std::vector<std::u16string> MemoryVolume::Paths() const {
  std::vector<std::u16string> Out;
  std::function<void(const MemoryNode &, const std::u16string &)> Walk = [&](const MemoryNode &Directory,
                                                                             const std::u16string &Prefix) {
    std::vector<const MemoryNode *> Sorted;
    for (const auto &Entry : Directory.Children) {
      Sorted.push_back(Entry.get());
    }
    std::sort(Sorted.begin(), Sorted.end(),
              [](const MemoryNode *A, const MemoryNode *B) { return A->Name < B->Name; });
    for (const MemoryNode *Entry : Sorted) {
      const std::u16string Path = Prefix + u"\\" + Entry->Name;
      Out.push_back(Entry->Directory ? Path + u"\\" : Path);
      if (Entry->Directory) {
        Walk(*Entry, Path);
      }
    }
  };
  Walk(*mRoot, u"");
  return Out;
}

void MemoryVolume::ChangeMediumAfter(unsigned Operations) {
  mChangeAfter = Operations;
}

void MemoryVolume::ChangeMediumAlways(bool Enable) {
  mChangeAlways = Enable;
}

void MemoryVolume::FailOperation(FileOperation Operation, EFI_STATUS Status, unsigned Nth,
                                 std::optional<std::u16string> Name) {
  mFailures.push_back({Operation, Status, Nth == 0 ? 1 : Nth, std::move(Name)});
}

void MemoryVolume::ClearFaults() {
  mFailures.clear();
  mChangeAfter.reset();
  mChangeAlways = false;
}

unsigned MemoryVolume::Calls(FileOperation Operation) const {
  return mCalls[static_cast<size_t>(Operation)];
}

} // namespace ramdisk
