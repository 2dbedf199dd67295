// Files and sections of the FFS2 firmware file system, as the Platform
// Initialization (PI) firmware storage formats define them (volume 3,
// "Firmware File System" and "Firmware File Section"), and the opcodes of a
// DXE driver's dependency expression (volume 2, "Dependency Expression
// Grammar").
//
// A file is a 24-byte header and its data, 8-byte aligned in the volume.
// The data of every file type used here is a run of sections, each a 4-byte
// header and its content, each starting 4-byte aligned in the file.
#pragma once

#include <Uefi/UefiBaseType.h>

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
typedef UINT8 EFI_FV_FILETYPE;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_ALL = 0x00;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_PAD = 0xF0;

typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_FIXED = 0x04;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
// Set: IntegrityCheck.Checksum.File is a real checksum of the file's data;
// clear: it holds FFS_FIXED_CHECKSUM.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_CHECKSUM = 0x40;
constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// State bits, in the order a writer sets them. Under erase polarity 1 the
// byte is stored inverted: a complete, valid file reads 0xF8.
typedef UINT8 EFI_FFS_FILE_STATE;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_VALID = 0x02;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DATA_VALID = 0x04;
constexpr EFI_FFS_FILE_STATE EFI_FILE_MARKED_FOR_UPDATE = 0x08;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DELETED = 0x10;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_INVALID = 0x20;

union EFI_FFS_INTEGRITY_CHECK {
  struct {
    // Makes the 24 header bytes sum to 0 (mod 256), counting State and File
    // as 0.
    UINT8 Header;
    // Makes the file's data bytes sum to 0 (with FFS_ATTRIB_CHECKSUM).
    UINT8 File;
  } Checksum;
  UINT16 Checksum16;
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2, "EFI_FFS_INTEGRITY_CHECK layout");

// Files larger than this need the large-file header, which this tree does
// not write.
constexpr UINT32 EFI_FFS_MAX_FILE_SIZE = 0x00FFFFFFu;

#pragma pack(push, 1)
struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3]; // the whole file, header included, little-endian
  EFI_FFS_FILE_STATE State;
};
#pragma pack(pop)
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16 &&
                  offsetof(EFI_FFS_FILE_HEADER, Type) == 18 &&
                  offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19 &&
                  offsetof(EFI_FFS_FILE_HEADER, Size) == 20 && offsetof(EFI_FFS_FILE_HEADER, State) == 23 &&
                  sizeof(EFI_FFS_FILE_HEADER) == 24,
              "EFI_FFS_FILE_HEADER layout");

// Files start 8-byte aligned, counted from the start of the volume.
constexpr UINT64 EFI_FFS_FILE_ALIGNMENT = 8;

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------
typedef UINT8 EFI_SECTION_TYPE;
constexpr EFI_SECTION_TYPE EFI_SECTION_ALL = 0x00;
constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15; // a NUL-terminated CHAR16 name
constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

#pragma pack(push, 1)
struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3]; // the whole section, header included, little-endian
  EFI_SECTION_TYPE Type;
};
#pragma pack(pop)
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4 && offsetof(EFI_COMMON_SECTION_HEADER, Type) == 3,
              "EFI_COMMON_SECTION_HEADER layout");

// Sections start 4-byte aligned, counted from the start of the file's data.
constexpr UINT64 EFI_SECTION_ALIGNMENT = 4;
constexpr UINT32 EFI_SECTION_MAX_SIZE = 0x00FFFFFFu;

// ---------------------------------------------------------------------------
// Dependency expressions (the content of a DXE_DEPEX section): a postfix
// program over protocol GUIDs that ends with EFI_DEP_END. EFI_DEP_PUSH is
// followed by the 16-byte GUID of a protocol, TRUE while it is installed.
// ---------------------------------------------------------------------------
constexpr UINT8 EFI_DEP_BEFORE = 0x00;
constexpr UINT8 EFI_DEP_AFTER = 0x01;
constexpr UINT8 EFI_DEP_PUSH = 0x02;
constexpr UINT8 EFI_DEP_AND = 0x03;
constexpr UINT8 EFI_DEP_OR = 0x04;
constexpr UINT8 EFI_DEP_NOT = 0x05;
constexpr UINT8 EFI_DEP_TRUE = 0x06;
constexpr UINT8 EFI_DEP_FALSE = 0x07;
constexpr UINT8 EFI_DEP_END = 0x08;
constexpr UINT8 EFI_DEP_SOR = 0x09;

// ---------------------------------------------------------------------------
// The 24-bit little-endian sizes of file and section headers.
// ---------------------------------------------------------------------------
constexpr UINT32 Size24(const UINT8 Size[3]) {
  return UINT32(Size[0]) | (UINT32(Size[1]) << 8) | (UINT32(Size[2]) << 16);
}
constexpr void SetSize24(UINT8 Size[3], UINT32 Value) {
  Size[0] = UINT8(Value);
  Size[1] = UINT8(Value >> 8);
  Size[2] = UINT8(Value >> 16);
}
