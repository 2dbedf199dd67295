// The SMBIOS walk of the System Information builder: records from
// EFI_SMBIOS_PROTOCOL, each bounded by the table it lies in, and their
// fields and strings read only inside those bounds.
#include "system-info/SmbiosWalk.h"

#include <Guid/SmbiosTable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

namespace SetupPages {

namespace {

// A published table's range, or none for an entry point that does not hold
// together (wrong anchor, too short, no address, a range that wraps).
SMBIOS_TABLE_RANGE RangeOf(UINT64 Address, UINT64 Size) {
  if (Address == 0 || Address > MAX_UINTN || Size > MAX_UINTN - Address) {
    return {};
  }
  return {UINTN(Address), UINTN(Address + Size)};
}

SMBIOS_TABLE_RANGE PublishedTable() {
  VOID *Table = nullptr;
  if (EFI_ERROR(EfiGetSystemConfigurationTable(&gEfiSmbios3TableGuid, &Table)) || Table == nullptr) {
    return {};
  }
  const auto *Entry = static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(Table);
  if (CompareMem(Entry->AnchorString, "_SM3_", sizeof Entry->AnchorString) != 0 ||
      Entry->EntryPointLength < sizeof *Entry) {
    return {};
  }
  return RangeOf(Entry->TableAddress, Entry->TableMaximumSize);
}

// How many bytes from Data the record there may occupy.
UINTN RecordExtent(const SMBIOS_WALK &Walk, const UINT8 *Data) {
  const UINTN Address = UINTN(Data);
  if (Walk.Table.Start != 0 && Address >= Walk.Table.Start && Address < Walk.Table.End) {
    return Walk.Table.End - Address;
  }
  // Kept by the protocol outside the published table: its formatted part,
  // then the string set up to the two NULs that close it.
  const UINTN Limit =
      SMBIOS_RECORD_SIZE_LIMIT < MAX_UINTN - Address ? SMBIOS_RECORD_SIZE_LIMIT : MAX_UINTN - Address;
  for (UINTN Offset = Data[1]; Offset + 1 < Limit; Offset++) {
    if (Data[Offset] == 0 && Data[Offset + 1] == 0) {
      return Offset + 2;
    }
  }
  return Limit;
}

} // namespace

VOID SmbiosWalkStart(SMBIOS_WALK *Walk, EFI_SMBIOS_PROTOCOL *Smbios) {
  Walk->Smbios = Smbios;
  Walk->Handle = SMBIOS_HANDLE_PI_RESERVED;
  Walk->Table = PublishedTable();
}

BOOLEAN SmbiosWalkNext(SMBIOS_WALK *Walk, SMBIOS_RECORD *Record) {
  for (;;) {
    EFI_SMBIOS_TABLE_HEADER *Header = nullptr;
    if (EFI_ERROR(Walk->Smbios->GetNext(Walk->Smbios, &Walk->Handle, nullptr, &Header, nullptr)) ||
        Header == nullptr) {
      return FALSE;
    }
    const auto *Data = reinterpret_cast<const UINT8 *>(Header);
    const UINTN Extent = RecordExtent(*Walk, Data);
    if (Extent < sizeof(EFI_SMBIOS_TABLE_HEADER)) {
      continue;
    }
    const UINT8 Length = Data[1];
    Record->Data = Data;
    Record->Type = Data[0];
    Record->Handle = EFI_SMBIOS_HANDLE(Data[2] | Data[3] << 8);
    Record->FormattedSize = Length < Extent ? Length : Extent;
    if (Length >= sizeof(EFI_SMBIOS_TABLE_HEADER) && Length < Extent) {
      Record->Strings = Data + Length;
      Record->StringsSize = Extent - Length;
    } else {
      Record->Strings = nullptr;
      Record->StringsSize = 0;
    }
    return TRUE;
  }
}

BOOLEAN SmbiosHasField(const SMBIOS_RECORD &Record, UINTN Offset, UINTN Size) {
  return Offset <= Record.FormattedSize && Size <= Record.FormattedSize - Offset;
}

BOOLEAN SmbiosReadField(const SMBIOS_RECORD &Record, UINTN Offset, UINTN Size, UINT64 *Value) {
  *Value = 0;
  if (Size > sizeof(UINT64) || !SmbiosHasField(Record, Offset, Size)) {
    return FALSE;
  }
  for (UINTN Index = Size; Index > 0; Index--) {
    *Value = *Value << 8 | Record.Data[Offset + Index - 1];
  }
  return TRUE;
}

BOOLEAN SmbiosReadUint8(const SMBIOS_RECORD &Record, UINTN Offset, UINT8 *Value) {
  UINT64 Field = 0;
  const BOOLEAN Found = SmbiosReadField(Record, Offset, sizeof *Value, &Field);
  *Value = UINT8(Field);
  return Found;
}

BOOLEAN SmbiosReadUint16(const SMBIOS_RECORD &Record, UINTN Offset, UINT16 *Value) {
  UINT64 Field = 0;
  const BOOLEAN Found = SmbiosReadField(Record, Offset, sizeof *Value, &Field);
  *Value = UINT16(Field);
  return Found;
}

BOOLEAN SmbiosReadUint32(const SMBIOS_RECORD &Record, UINTN Offset, UINT32 *Value) {
  UINT64 Field = 0;
  const BOOLEAN Found = SmbiosReadField(Record, Offset, sizeof *Value, &Field);
  *Value = UINT32(Field);
  return Found;
}

namespace {

// Where string Number (from 1) starts in the string set, and its length;
// FALSE when the set has no such string.
BOOLEAN FindSmbiosString(const SMBIOS_RECORD &Record, UINT8 Number, UINTN *Start, UINTN *Length) {
  if (Record.Strings == nullptr) {
    return FALSE;
  }
  UINTN At = 0;
  for (UINTN Index = 1;; Index++) {
    UINTN Count = 0;
    while (At + Count < Record.StringsSize && Record.Strings[At + Count] != 0) {
      Count++;
    }
    // Not terminated inside the extent, or the NUL that closes the set.
    if (At + Count >= Record.StringsSize || Count == 0) {
      return FALSE;
    }
    if (Index == Number) {
      *Start = At;
      *Length = Count;
      return TRUE;
    }
    At += Count + 1;
  }
}

EFI_STATUS CopySmbiosString(const SMBIOS_RECORD &Record, UINT8 Number, CHAR16 **Text) {
  *Text = nullptr;
  UINTN Start = 0, Length = 0;
  if (Number != 0 && !FindSmbiosString(Record, Number, &Start, &Length)) {
    return EFI_NOT_FOUND;
  }
  *Text = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (*Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Char = 0; Char < Length; Char++) {
    (*Text)[Char] = Record.Strings[Start + Char];
  }
  (*Text)[Length] = 0;
  return EFI_SUCCESS;
}

} // namespace

CHAR16 *GetSmbiosString(const SMBIOS_RECORD &Record, UINT8 Number) {
  CHAR16 *Text = nullptr;
  CopySmbiosString(Record, Number, &Text);
  return Text;
}

EFI_STATUS GetSmbiosStringAt(const SMBIOS_RECORD &Record, UINTN Offset, CHAR16 **Text) {
  *Text = nullptr;
  UINT8 Number = 0;
  return SmbiosReadUint8(Record, Offset, &Number) ? CopySmbiosString(Record, Number, Text) : EFI_NOT_FOUND;
}

} // namespace SetupPages
