// The SMBIOS records as the System Information builder reads them: each one
// with the bytes it may occupy, so that no field, string or string set is
// read past the table, whatever the record says about itself.
//
// Where a record ends: one that lies inside the structure table the platform
// published (the SMBIOS 3.0 entry point among the configuration tables) may
// occupy the rest of that table and nothing beyond it; one the SMBIOS
// protocol keeps elsewhere (as EDK II's does) has the form the protocol
// guarantees, a formatted part followed by a string set closed by two NULs,
// and is taken up to that end, at most SMBIOS_RECORD_SIZE_LIMIT bytes.
#pragma once

#include <Uefi.h>
#include <Protocol/Smbios.h>

namespace SetupPages {

constexpr UINTN SMBIOS_RECORD_SIZE_LIMIT = 0x10000;

// One record, and the part of it that may be read.
struct SMBIOS_RECORD {
  const UINT8 *Data; // the header
  EFI_SMBIOS_TYPE Type;
  EFI_SMBIOS_HANDLE Handle; // the header's
  // Bytes of the formatted part that may be read: the Length field, less
  // when the record's extent ends first.
  UINTN FormattedSize;
  // The string set (right after the formatted part) and the bytes left for
  // it up to the end of the extent; NULL and 0 when the formatted part
  // leaves no byte for it or is shorter than the header.
  const UINT8 *Strings;
  UINTN StringsSize;
};

// The structure table the platform published, where records may lie.
struct SMBIOS_TABLE_RANGE {
  UINTN Start; // 0: none
  UINTN End;
};

// A walk over every record EFI_SMBIOS_PROTOCOL hands out, in its order,
// from handle SMBIOS_HANDLE_PI_RESERVED and with no type filter.
struct SMBIOS_WALK {
  EFI_SMBIOS_PROTOCOL *Smbios;
  EFI_SMBIOS_HANDLE Handle;
  SMBIOS_TABLE_RANGE Table;
};

VOID SmbiosWalkStart(SMBIOS_WALK *Walk, EFI_SMBIOS_PROTOCOL *Smbios);
// The next record in *Record; FALSE at the end of the walk (GetNext reports
// an error or hands out no record). A record with fewer than the header's 4
// bytes before the end of its table is passed over.
BOOLEAN SmbiosWalkNext(SMBIOS_WALK *Walk, SMBIOS_RECORD *Record);

// Whether Size bytes at Offset lie wholly inside the record's formatted part.
BOOLEAN SmbiosHasField(const SMBIOS_RECORD &Record, UINTN Offset, UINTN Size);
// The little-endian field of Size bytes (1, 2, 4 or 8) at Offset into
// *Value: FALSE, with *Value 0, when the field does not lie wholly inside
// the record's formatted part.
BOOLEAN SmbiosReadField(const SMBIOS_RECORD &Record, UINTN Offset, UINTN Size, UINT64 *Value);
BOOLEAN SmbiosReadUint8(const SMBIOS_RECORD &Record, UINTN Offset, UINT8 *Value);
BOOLEAN SmbiosReadUint16(const SMBIOS_RECORD &Record, UINTN Offset, UINT16 *Value);
BOOLEAN SmbiosReadUint32(const SMBIOS_RECORD &Record, UINTN Offset, UINT32 *Value);

// String Number of the record's string set, each byte widened, in a new
// pool string the caller frees. Number 0 gives a new empty string. NULL
// when the set ends before that string, when the string is empty, when it
// is not terminated before the end of the record's extent, and when the
// record has no string set or the allocation fails.
CHAR16 *GetSmbiosString(const SMBIOS_RECORD &Record, UINT8 Number);
// The string whose number is the byte at Offset of the formatted part, in
// *Text: EFI_NOT_FOUND (and NULL) when the record has no such string (also
// when that byte lies outside the formatted part), EFI_OUT_OF_RESOURCES when
// it has one that cannot be copied.
EFI_STATUS GetSmbiosStringAt(const SMBIOS_RECORD &Record, UINTN Offset, CHAR16 **Text);

} // namespace SetupPages
