// The TAR reader: one pass over the 512-byte blocks of the archive. Every
// field is read within its header and every data area within the buffer;
// the names carried ahead of an entry (a pax path, a GNU long name) apply
// to the next entry only.
#include "TarReader.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

namespace {

constexpr UINT64 BLOCK_SIZE = 512;

#pragma pack(push, 1)
struct TAR_HEADER {
  CHAR8 Name[100];
  CHAR8 Mode[8];
  CHAR8 Uid[8];
  CHAR8 Gid[8];
  CHAR8 Size[12];
  CHAR8 ModificationTime[12];
  CHAR8 Checksum[8];
  CHAR8 TypeFlag;
  CHAR8 LinkName[100];
  CHAR8 Magic[6];
  CHAR8 Version[2];
  CHAR8 UserName[32];
  CHAR8 GroupName[32];
  CHAR8 DeviceMajor[8];
  CHAR8 DeviceMinor[8];
  CHAR8 Prefix[155]; // POSIX ustar; GNU archives keep other fields here
  CHAR8 Padding[12];
};
#pragma pack(pop)
static_assert(sizeof(TAR_HEADER) == BLOCK_SIZE, "a TAR header is one block");
static_assert(offsetof(TAR_HEADER, Size) == 124 && offsetof(TAR_HEADER, Checksum) == 148 &&
                  offsetof(TAR_HEADER, TypeFlag) == 156 && offsetof(TAR_HEADER, Magic) == 257 &&
                  offsetof(TAR_HEADER, Prefix) == 345,
              "TAR_HEADER layout");

// The kinds of entries, by type flag.
enum class ENTRY_KIND : UINT8 { File, Skipped, PaxHeader, GlobalHeader, LongName, LongLinkName, Unsupported };

ENTRY_KIND KindOf(CHAR8 TypeFlag) {
  switch (TypeFlag) {
  case '0':
  case '\0':
  case '7':
    return ENTRY_KIND::File;
  case '1': // hard link
  case '2': // symbolic link
  case '3': // character device
  case '4': // block device
  case '5': // directory
  case '6': // FIFO
  case 'D': // GNU dump-directory
  case 'V': // GNU volume label
    return ENTRY_KIND::Skipped;
  case 'x':
    return ENTRY_KIND::PaxHeader;
  case 'g':
    return ENTRY_KIND::GlobalHeader;
  case 'L':
    return ENTRY_KIND::LongName;
  case 'K':
    return ENTRY_KIND::LongLinkName;
  case 'S': // GNU sparse file
  case 'M': // GNU multi-volume continuation
    return ENTRY_KIND::Unsupported;
  default: // POSIX: an unknown type is read as a regular file
    return ENTRY_KIND::File;
  }
}

BOOLEAN IsZeroBlock(const UINT8 *Block) {
  for (UINT64 Index = 0; Index < BLOCK_SIZE; ++Index) {
    if (Block[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// A numeric field: octal digits after optional spaces, ended by a NUL or a
// space (or the field's end), or GNU's base-256 form (first byte 0x80, the
// rest a big-endian number). Negative base-256 values and numbers beyond 64
// bits are refused.
BOOLEAN ReadNumber(const CHAR8 *Field, UINTN Width, UINT64 *Value) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Field);
  UINT64 Result = 0;
  if ((Bytes[0] & 0x80) != 0) {
    if (Bytes[0] != 0x80) {
      return FALSE;
    }
    for (UINTN Index = 1; Index < Width; ++Index) {
      if ((Result >> 56) != 0) {
        return FALSE;
      }
      Result = (Result << 8) | Bytes[Index];
    }
    *Value = Result;
    return TRUE;
  }
  UINTN Index = 0;
  while (Index < Width && Field[Index] == ' ') {
    ++Index;
  }
  BOOLEAN Digits = FALSE;
  for (; Index < Width; ++Index) {
    const CHAR8 Char = Field[Index];
    if (Char == '\0' || Char == ' ') {
      break;
    }
    if (Char < '0' || Char > '7' || (Result >> 61) != 0) {
      return FALSE;
    }
    Result = (Result << 3) | UINT64(Char - '0');
    Digits = TRUE;
  }
  // Only NULs and spaces may follow the number.
  for (; Index < Width; ++Index) {
    if (Field[Index] != '\0' && Field[Index] != ' ') {
      return FALSE;
    }
  }
  *Value = Result;
  return Digits;
}

// The header's checksum: the sum of its bytes with the checksum field read
// as spaces. Unsigned bytes as POSIX has it, signed ones as old archivers
// wrote it.
BOOLEAN ChecksumMatches(const TAR_HEADER *Header) {
  UINT64 Stored = 0;
  if (!ReadNumber(Header->Checksum, sizeof Header->Checksum, &Stored)) {
    return FALSE;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Header);
  UINT64 Unsigned = 0;
  INT64 Signed = 0;
  for (UINT64 Index = 0; Index < BLOCK_SIZE; ++Index) {
    const BOOLEAN InChecksum = Index >= offsetof(TAR_HEADER, Checksum) &&
                               Index < offsetof(TAR_HEADER, Checksum) + sizeof Header->Checksum;
    const UINT8 Byte = InChecksum ? UINT8(' ') : Bytes[Index];
    Unsigned += Byte;
    Signed += static_cast<INT8>(Byte);
  }
  return Stored == Unsigned || INT64(Stored) == Signed;
}

// POSIX ustar headers carry a name prefix; GNU's "ustar  " headers use that
// space for other fields.
BOOLEAN IsPosixUstar(const TAR_HEADER *Header) {
  return CompareMem(Header->Magic, "ustar", 6) == 0;
}

// Length of a field's text: up to its first NUL or the field's end.
UINTN FieldLength(const CHAR8 *Field, UINTN Width) {
  UINTN Length = 0;
  while (Length < Width && Field[Length] != '\0') {
    ++Length;
  }
  return Length;
}

// A new terminated pool string of the Length characters at Text; NULL when
// it cannot be allocated.
CHAR8 *CopyText(const CHAR8 *Text, UINTN Length) {
  auto *Copy = static_cast<CHAR8 *>(AllocatePool(Length + 1));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Length);
    Copy[Length] = '\0';
  }
  return Copy;
}

// What the metadata entries before a file say about it.
struct PENDING_NAMES {
  PoolPtr<CHAR8> PaxPath;
  PoolPtr<CHAR8> LongName;
  BOOLEAN HasPaxSize = FALSE;
  UINT64 PaxSize = 0;

  VOID Clear() {
    PaxPath.Reset();
    LongName.Reset();
    HasPaxSize = FALSE;
    PaxSize = 0;
  }
};

// A decimal number of a pax record, the whole of Text[0..Length).
BOOLEAN ReadDecimal(const CHAR8 *Text, UINTN Length, UINT64 *Value) {
  if (Length == 0) {
    return FALSE;
  }
  UINT64 Result = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Text[Index] < '0' || Text[Index] > '9' || Result > (MAX_UINT64 - 9) / 10) {
      return FALSE;
    }
    Result = Result * 10 + UINT64(Text[Index] - '0');
  }
  *Value = Result;
  return TRUE;
}

BOOLEAN KeyIs(const CHAR8 *Key, UINTN KeyLength, const CHAR8 *Expected) {
  const UINTN Length = AsciiStrLen(Expected);
  return KeyLength == Length && CompareMem(Key, Expected, Length) == 0;
}

// The records of a pax extended header: "<length> <key>=<value>\n", the
// length counting the whole record. Only "path" and "size" matter here;
// GNU's sparse records describe data this reader cannot rebuild.
EFI_STATUS ReadPaxRecords(const CHAR8 *Data, UINT64 Size, PENDING_NAMES *Pending) {
  UINT64 Position = 0;
  while (Position < Size) {
    const CHAR8 *Record = Data + Position;
    const UINT64 Left = Size - Position;
    // Some writers pad the header's data with NULs after the last record.
    if (Record[0] == '\0') {
      break;
    }
    UINTN Digits = 0;
    while (Digits < Left && Digits < 20 && Record[Digits] != ' ') {
      ++Digits;
    }
    UINT64 Length = 0;
    if (Digits == Left || !ReadDecimal(Record, Digits, &Length) || Length > Left || Length < Digits + 3 ||
        Record[Length - 1] != '\n') {
      return TAR_ARCHIVE_STATUS_NOT_TAR;
    }
    const CHAR8 *Key = Record + Digits + 1;
    const UINTN TextLength = UINTN(Length - Digits - 2); // key=value without the newline
    UINTN KeyLength = 0;
    while (KeyLength < TextLength && Key[KeyLength] != '=') {
      ++KeyLength;
    }
    if (KeyLength == 0 || KeyLength == TextLength) {
      return TAR_ARCHIVE_STATUS_NOT_TAR;
    }
    const CHAR8 *Value = Key + KeyLength + 1;
    const UINTN ValueLength = TextLength - KeyLength - 1;
    if (KeyIs(Key, KeyLength, "path")) {
      if (FieldLength(Value, ValueLength) != ValueLength) {
        return TAR_ARCHIVE_STATUS_NOT_TAR; // a NUL inside the name
      }
      Pending->PaxPath.Reset(CopyText(Value, ValueLength));
      if (!Pending->PaxPath) {
        return EFI_OUT_OF_RESOURCES;
      }
    } else if (KeyIs(Key, KeyLength, "size")) {
      if (!ReadDecimal(Value, ValueLength, &Pending->PaxSize)) {
        return TAR_ARCHIVE_STATUS_NOT_TAR;
      }
      Pending->HasPaxSize = TRUE;
    } else if (KeyLength > 11 && CompareMem(Key, "GNU.sparse.", 11) == 0) {
      return EFI_UNSUPPORTED;
    }
    Position += Length;
  }
  return EFI_SUCCESS;
}

// The name of a file entry, in a new pool string: the pax path, else the
// GNU long name, else the ustar prefix and name joined by "/". NULL when it
// cannot be allocated.
CHAR8 *EntryName(const TAR_HEADER *Header, PENDING_NAMES *Pending) {
  if (Pending->PaxPath) {
    return Pending->PaxPath.Release();
  }
  if (Pending->LongName) {
    return Pending->LongName.Release();
  }
  const UINTN NameLength = FieldLength(Header->Name, sizeof Header->Name);
  const UINTN PrefixLength = IsPosixUstar(Header) ? FieldLength(Header->Prefix, sizeof Header->Prefix) : 0;
  if (PrefixLength == 0) {
    return CopyText(Header->Name, NameLength);
  }
  auto *Name = static_cast<CHAR8 *>(AllocatePool(PrefixLength + 1 + NameLength + 1));
  if (Name != nullptr) {
    CopyMem(Name, Header->Prefix, PrefixLength);
    Name[PrefixLength] = '/';
    CopyMem(Name + PrefixLength + 1, Header->Name, NameLength);
    Name[PrefixLength + 1 + NameLength] = '\0';
  }
  return Name;
}

// Appends an entry for one file; it owns Name from here on.
EFI_STATUS AppendFile(LIST_ENTRY *ListHead, CHAR8 *Name, const UINT8 *Data, UINT64 Size) {
  PoolPtr<CHAR8> OwnedName(Name);
  PoolPtr<TAR_FILE_ENTRY> Entry(AllocateZeroPool(sizeof(TAR_FILE_ENTRY)));
  PoolPtr<UINT8> Copy;
  if (Size != 0) {
    Copy.Reset(AllocateCopyPool(UINTN(Size), Data));
  }
  if (!Entry || (Size != 0 && !Copy)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Signature = TAR_FILE_ENTRY_SIGNATURE;
  Entry->Name = OwnedName.Release();
  Entry->Data = Copy.Release();
  Entry->Size = Size;
  InsertTailList(ListHead, &Entry.Release()->Link);
  return EFI_SUCCESS;
}

// A header the reader accepts at Offset: a complete block with a matching
// checksum.
BOOLEAN IsHeaderAt(const UINT8 *Buffer, UINT64 Size, UINT64 Offset) {
  return Size - Offset >= BLOCK_SIZE &&
         ChecksumMatches(reinterpret_cast<const TAR_HEADER *>(Buffer + Offset));
}

} // namespace

EFI_STATUS TarIdentify(const UINT8 *Buffer, UINT64 Size) {
  if (Buffer == nullptr || Size < BLOCK_SIZE) {
    return TAR_ARCHIVE_STATUS_NOT_TAR;
  }
  return IsZeroBlock(Buffer) || IsHeaderAt(Buffer, Size, 0) ? EFI_SUCCESS : TAR_ARCHIVE_STATUS_NOT_TAR;
}

EFI_STATUS TarReadArchive(const UINT8 *Buffer, UINT64 Size, LIST_ENTRY *ListHead,
                          REMOTE_DIAG_PROGRESS Progress) {
  if (Buffer == nullptr || ListHead == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = TarIdentify(Buffer, Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PENDING_NAMES Pending;
  UINT64 Offset = 0;
  while (Offset < Size) {
    if (Size - Offset < BLOCK_SIZE) {
      return TAR_ARCHIVE_STATUS_NOT_TAR;
    }
    const UINT8 *Block = Buffer + Offset;
    if (IsZeroBlock(Block)) {
      break;
    }
    const auto *Header = reinterpret_cast<const TAR_HEADER *>(Block);
    UINT64 EntrySize = 0;
    if (!ChecksumMatches(Header) || !ReadNumber(Header->Size, sizeof Header->Size, &EntrySize)) {
      return TAR_ARCHIVE_STATUS_NOT_TAR;
    }
    const ENTRY_KIND Kind = KindOf(Header->TypeFlag);
    if (Kind == ENTRY_KIND::File && Pending.HasPaxSize) {
      EntrySize = Pending.PaxSize;
    }
    const UINT64 DataOffset = Offset + BLOCK_SIZE;
    if (EntrySize > Size - DataOffset) {
      return TAR_ARCHIVE_STATUS_NOT_TAR;
    }
    const UINT8 *Data = Buffer + DataOffset;

    switch (Kind) {
    case ENTRY_KIND::Unsupported:
      return EFI_UNSUPPORTED;
    case ENTRY_KIND::PaxHeader:
      Pending.PaxPath.Reset();
      Pending.HasPaxSize = FALSE;
      Status = ReadPaxRecords(reinterpret_cast<const CHAR8 *>(Data), EntrySize, &Pending);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    case ENTRY_KIND::LongName: {
      // The name and its terminator; a name without one ends at the data's end.
      const UINTN Length = FieldLength(reinterpret_cast<const CHAR8 *>(Data), UINTN(EntrySize));
      Pending.LongName.Reset(CopyText(reinterpret_cast<const CHAR8 *>(Data), Length));
      if (!Pending.LongName) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    }
    case ENTRY_KIND::GlobalHeader:
    case ENTRY_KIND::LongLinkName:
      break;
    case ENTRY_KIND::Skipped:
      Pending.Clear();
      break;
    case ENTRY_KIND::File: {
      CHAR8 *Name = EntryName(Header, &Pending);
      Pending.Clear();
      if (Name == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      const UINTN Length = AsciiStrLen(Name);
      if (Length == 0) {
        FreePool(Name);
        return TAR_ARCHIVE_STATUS_NOT_TAR;
      }
      // Old archivers mark a directory by the name's final "/" alone.
      if (Name[Length - 1] == '/') {
        FreePool(Name);
        break;
      }
      Status = AppendFile(ListHead, Name, Data, EntrySize);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    }
    }
    // The data is padded to whole blocks; the last entry's padding may be
    // missing from the buffer.
    const UINT64 Blocks = EntrySize / BLOCK_SIZE + (EntrySize % BLOCK_SIZE != 0 ? 1 : 0);
    const UINT64 Left = Size - DataOffset;
    Offset = Blocks * BLOCK_SIZE >= Left ? Size : DataOffset + Blocks * BLOCK_SIZE;
    if (Progress != nullptr) {
      Progress(Size, Offset);
    }
  }
  if (Progress != nullptr) {
    Progress(Size, Size);
  }
  return EFI_SUCCESS;
}

VOID TarFreeEntries(LIST_ENTRY *ListHead) {
  if (ListHead == nullptr || ListHead->ForwardLink == nullptr) {
    return;
  }
  while (!IsListEmpty(ListHead)) {
    LIST_ENTRY *Link = ListHead->ForwardLink;
    auto *Entry = ListRecord<TAR_FILE_ENTRY>(Link, TAR_FILE_ENTRY_LINK_OFFSET);
    RemoveEntryList(Link);
    FreePool(Entry->Data);
    FreePool(Entry->Name);
    FreePool(Entry);
  }
}
