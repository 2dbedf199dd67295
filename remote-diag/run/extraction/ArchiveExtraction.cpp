// The diagnostics package onto the RAM disk: names checked and decoded, the
// directories of each file made, the file written, and every entry of the
// reader's list freed whatever happens.
#include "run/extraction/ArchiveExtraction.h"

#include <Guid/FileInfo.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/TarArchive.h>

namespace RemoteDiag {

namespace {

constexpr UINT64 CREATE_MODE = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// Frees the reader's entries (name, data, record) when the extraction ends.
class EntryList {
public:
  EntryList() { InitializeListHead(&mHead); }
  ~EntryList() {
    while (!IsListEmpty(&mHead)) {
      LIST_ENTRY *Link = mHead.ForwardLink;
      auto *Entry = ListRecord<TAR_FILE_ENTRY>(Link, TAR_FILE_ENTRY_LINK_OFFSET);
      FreePool(Entry->Data);
      FreePool(Entry->Name);
      RemoveEntryList(Link);
      FreePool(Entry);
    }
  }
  EntryList(const EntryList &) = delete;
  EntryList &operator=(const EntryList &) = delete;
  LIST_ENTRY *Head() { return &mHead; }

private:
  LIST_ENTRY mHead;
};

// The root directory of a volume, closed when it goes; Reopen gives a fresh
// one after the medium changed.
class VolumeRoot {
public:
  explicit VolumeRoot(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem) : mFileSystem(FileSystem) {}
  ~VolumeRoot() { Close(); }
  VolumeRoot(const VolumeRoot &) = delete;
  VolumeRoot &operator=(const VolumeRoot &) = delete;

  EFI_STATUS Reopen() {
    Close();
    return mFileSystem->OpenVolume(mFileSystem, &mRoot);
  }
  EFI_FILE_PROTOCOL *Get() const { return mRoot; }

private:
  VOID Close() {
    if (mRoot != nullptr) {
      mRoot->Close(mRoot);
      mRoot = nullptr;
    }
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *mFileSystem;
  EFI_FILE_PROTOCOL *mRoot = nullptr;
};

// Closes an open file when the scope ends, unless the file is gone already
// (Delete closes it).
class OpenFile {
public:
  OpenFile() = default;
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  EFI_FILE_PROTOCOL **Out() {
    Close();
    return &mFile;
  }
  EFI_FILE_PROTOCOL *operator->() const { return mFile; }
  EFI_FILE_PROTOCOL *Get() const { return mFile; }
  EFI_STATUS Close() {
    EFI_STATUS Status = EFI_SUCCESS;
    if (mFile != nullptr) {
      Status = mFile->Close(mFile);
      mFile = nullptr;
    }
    return Status;
  }
  EFI_STATUS Delete() {
    EFI_FILE_PROTOCOL *File = mFile;
    mFile = nullptr;
    return File->Delete(File);
  }

private:
  EFI_FILE_PROTOCOL *mFile = nullptr;
};

EFI_STATUS CreateDirectory(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path) {
  OpenFile Directory;
  return Root->Open(Root, Directory.Out(), Path, CREATE_MODE, EFI_FILE_DIRECTORY);
}

// EnsureParentDirectories, with the failures of the volume kept apart from
// the others: EFI_MEDIA_CHANGED is passed up at once so that the caller can
// reopen the volume.
EFI_STATUS EnsureParents(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path) {
  if (Root == nullptr || Path == nullptr || Path[0] == u'\0') {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *RawParent = nullptr;
  const UINTN Length = GetParentPath(&RawParent, Path);
  PoolPtr<CHAR16> Parent(RawParent);
  if (Length == 0) {
    return EFI_SUCCESS;
  }
  if (!Parent) {
    return EFI_OUT_OF_RESOURCES;
  }

  OpenFile Existing;
  EFI_STATUS Status = Root->Open(Root, Existing.Out(), Parent.Get(), EFI_FILE_MODE_READ, 0);
  if (Status == EFI_MEDIA_CHANGED) {
    return Status;
  }
  if (!EFI_ERROR(Status)) {
    PoolPtr<EFI_FILE_INFO> Info(AllocateZeroPool(EXTRACT_FILE_INFO_SIZE));
    if (!Info) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN InfoSize = EXTRACT_FILE_INFO_SIZE;
    Status = Existing->GetInfo(Existing.Get(), &gEfiFileInfoGuid, &InfoSize, Info.Get());
    if (Status == EFI_MEDIA_CHANGED) {
      return Status;
    }
    if (EFI_ERROR(Status)) {
      return EFI_ABORTED;
    }
    // A file stands where a directory is needed.
    return (Info->Attribute & EFI_FILE_DIRECTORY) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }

  Status = CreateDirectory(Root, Parent.Get());
  if (!EFI_ERROR(Status) || Status == EFI_MEDIA_CHANGED) {
    return Status;
  }
  // The grandparents first (each level is tried at most twice), then this one.
  Status = EnsureParents(Root, Parent.Get());
  if (Status == EFI_MEDIA_CHANGED || Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  if (EFI_ERROR(Status)) {
    return EFI_ABORTED;
  }
  return CreateDirectory(Root, Parent.Get());
}

// One file of the archive: created (an earlier entry of the same name is
// replaced, as tar replaces it), written whole, closed.
EFI_STATUS WriteFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path, const TAR_FILE_ENTRY *Entry) {
  OpenFile File;
  EFI_STATUS Status = Root->Open(Root, File.Out(), Path, CREATE_MODE, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = File->SetPosition(File.Get(), EFI_FILE_POSITION_END);
  UINT64 End = 0;
  if (!EFI_ERROR(Status)) {
    Status = File->GetPosition(File.Get(), &End);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (End != 0) {
    // What an earlier entry wrote goes; a delete that fails leaves the file
    // as it was, which the new content must not be appended to.
    Status = File.Delete();
    if (Status != EFI_SUCCESS) {
      return Status == EFI_WARN_DELETE_FAILURE ? EFI_ACCESS_DENIED : Status;
    }
    Status = Root->Open(Root, File.Out(), Path, CREATE_MODE, 0);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINTN Written = UINTN(Entry->Size);
  if (Written != 0) {
    Status = File->Write(File.Get(), &Written, Entry->Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A file system that takes less than all of it without saying so.
    if (Written != Entry->Size) {
      return EFI_VOLUME_FULL;
    }
  }
  return File.Close();
}

// Runs one step, reopening the volume and repeating the step after each
// EFI_MEDIA_CHANGED, up to EXTRACT_MEDIA_CHANGED_RETRIES times.
template <typename Step> EFI_STATUS WithMediaRetries(VolumeRoot &Root, Step &&Body) {
  EFI_STATUS Status = Body(Root.Get());
  for (UINTN Retry = 0; Status == EFI_MEDIA_CHANGED && Retry < EXTRACT_MEDIA_CHANGED_RETRIES; ++Retry) {
    Status = Root.Reopen();
    if (!EFI_ERROR(Status)) {
      Status = Body(Root.Get());
    }
  }
  return Status;
}

// Decodes one UTF-8 character at Name[*Index] (advancing *Index); FALSE for
// a malformed, overlong or surrogate sequence and for a character beyond
// U+FFFF, which UCS-2 cannot hold.
BOOLEAN DecodeUtf8(const UINT8 *Name, UINTN *Index, CHAR16 *Char) {
  const UINT8 Lead = Name[*Index];
  if (Lead < 0x80) {
    *Char = Lead;
    *Index += 1;
    return TRUE;
  }
  UINTN Count = 0;
  UINT32 Value = 0;
  UINT32 Least = 0;
  if ((Lead & 0xE0) == 0xC0) {
    Count = 1;
    Value = Lead & 0x1F;
    Least = 0x80;
  } else if ((Lead & 0xF0) == 0xE0) {
    Count = 2;
    Value = Lead & 0x0F;
    Least = 0x800;
  } else {
    return FALSE; // a continuation byte, or four bytes and more
  }
  for (UINTN Next = 1; Next <= Count; ++Next) {
    const UINT8 Byte = Name[*Index + Next]; // the terminator stops a cut sequence
    if ((Byte & 0xC0) != 0x80) {
      return FALSE;
    }
    Value = (Value << 6) | (Byte & 0x3F);
  }
  if (Value < Least || (Value >= 0xD800 && Value <= 0xDFFF)) {
    return FALSE;
  }
  *Char = CHAR16(Value);
  *Index += Count + 1;
  return TRUE;
}

// A component FAT would read as the parent directory, or as nothing: ".."
// and any other run of dots and spaces except ".".
BOOLEAN IsParentLikeComponent(const CHAR16 *Start, UINTN Length) {
  if (Length == 1 && Start[0] == u'.') {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Start[Index] != u'.' && Start[Index] != u' ') {
      return FALSE;
    }
  }
  return Length != 0;
}

// Whether the decoded path stays below the volume's root.
BOOLEAN IsSafeArchivePath(const CHAR16 *Path) {
  if (Path[0] == u'\0' || Path[0] == u'\\') {
    return FALSE;
  }
  UINTN Components = 0;
  const CHAR16 *Start = Path;
  for (const CHAR16 *Char = Path;; ++Char) {
    if (*Char == u':') {
      return FALSE;
    }
    if (*Char == u'\\' || *Char == u'\0') {
      if (IsParentLikeComponent(Start, UINTN(Char - Start)) || ++Components > EXTRACT_MAX_PATH_COMPONENTS) {
        return FALSE;
      }
      if (*Char == u'\0') {
        return TRUE;
      }
      Start = Char + 1;
    }
  }
}

} // namespace

UINTN GetParentPath(CHAR16 **Parent, const CHAR16 *Path) {
  *Parent = nullptr;
  const UINTN Length = StrnLenS(Path, MAX_STRING_LENGTH);
  if (Length == 0) {
    return 0;
  }
  UINTN Index = Length - 1;
  while (Index > 0 && Path[Index] != u'\\') {
    --Index;
  }
  if (Index == 0) {
    return 0;
  }
  auto *Copy = static_cast<CHAR16 *>(AllocatePool((Index + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyMem(Copy, Path, Index * sizeof(CHAR16));
    Copy[Index] = u'\0';
  }
  *Parent = Copy;
  return Index;
}

EFI_STATUS EnsureParentDirectories(EFI_FILE_PROTOCOL *Root, const CHAR16 *Path) {
  return EnsureParents(Root, Path);
}

// Names are decoded as UTF-8 (pax archives carry UTF-8 names, and GNU tar
// stores the bytes of names as the system gave them, UTF-8 on today's
// systems); a name that is not UTF-8 is refused rather than guessed at.
EFI_STATUS ArchivePathFromName(const CHAR8 *Name, CHAR16 **Path) {
  if (Name == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Path = nullptr;
  const UINTN Bytes = AsciiStrnLenS(Name, MAX_STRING_LENGTH + 1);
  if (Bytes == 0 || Bytes > MAX_STRING_LENGTH) {
    return EFI_INVALID_PARAMETER;
  }
  // No more characters than bytes.
  PoolPtr<CHAR16> Decoded(AllocatePool((Bytes + 1) * sizeof(CHAR16)));
  if (!Decoded) {
    return EFI_OUT_OF_RESOURCES;
  }
  const auto *Raw = reinterpret_cast<const UINT8 *>(Name);
  UINTN Length = 0;
  for (UINTN Index = 0; Index < Bytes;) {
    CHAR16 Char = 0;
    if (!DecodeUtf8(Raw, &Index, &Char)) {
      return EFI_INVALID_PARAMETER;
    }
    Decoded[Length++] = Char == u'/' ? u'\\' : Char;
  }
  Decoded[Length] = u'\0';
  if (!IsSafeArchivePath(Decoded.Get())) {
    return EFI_INVALID_PARAMETER;
  }
  *Path = Decoded.Release();
  return EFI_SUCCESS;
}

EFI_STATUS ExtractArchive(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const VOID *Buffer, UINT64 Size,
                          REMOTE_DIAG_PROGRESS Progress) {
  EntryList Entries;
  if (FileSystem == nullptr || Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gTarArchiveProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Reader = static_cast<TAR_ARCHIVE_PROTOCOL *>(Interface);
  if (Reader == nullptr || Reader->ParseArchive == nullptr) {
    return EFI_NOT_FOUND;
  }
  Status = Reader->ParseArchive(Reader, Buffer, Size, Entries.Head(), Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  VolumeRoot Root(FileSystem);
  Status = Root.Reopen();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (LIST_ENTRY *Link = Entries.Head()->ForwardLink; Link != Entries.Head(); Link = Link->ForwardLink) {
    const auto *Entry = ListRecord<TAR_FILE_ENTRY>(Link, TAR_FILE_ENTRY_LINK_OFFSET);
    CHAR16 *RawPath = nullptr;
    Status = ArchivePathFromName(Entry->Name, &RawPath);
    PoolPtr<CHAR16> Path(RawPath);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status =
        WithMediaRetries(Root, [&](EFI_FILE_PROTOCOL *Volume) { return EnsureParents(Volume, Path.Get()); });
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = WithMediaRetries(
        Root, [&](EFI_FILE_PROTOCOL *Volume) { return WriteFile(Volume, Path.Get(), Entry); });
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
