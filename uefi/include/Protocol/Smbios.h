// EFI_SMBIOS_PROTOCOL (UEFI Platform Initialization specification, volume 5):
// adds, updates, removes and enumerates the SMBIOS records of the platform.
// Its producer also publishes the structure table it builds from them (the
// entry points of Guid/SmbiosTable.h).
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gEfiSmbiosProtocolGuid = {
    0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

typedef UINT8 EFI_SMBIOS_TYPE;
typedef UINT16 EFI_SMBIOS_HANDLE;

// As the handle given to GetNext: start with the first record. As the handle
// given to Add: assign a free one.
constexpr EFI_SMBIOS_HANDLE SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;

// The start of every record: its type, the length of its formatted part
// (this header included) and its handle. The string set follows the
// formatted part: NUL-terminated strings, closed by one more NUL (two NULs
// when the set is empty).
#pragma pack(push, 1)
struct EFI_SMBIOS_TABLE_HEADER {
  EFI_SMBIOS_TYPE Type;
  UINT8 Length;
  EFI_SMBIOS_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SMBIOS_TABLE_HEADER) == 4 && offsetof(EFI_SMBIOS_TABLE_HEADER, Length) == 1 &&
                  offsetof(EFI_SMBIOS_TABLE_HEADER, Handle) == 2,
              "EFI_SMBIOS_TABLE_HEADER layout");

struct EFI_SMBIOS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_ADD)(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                           EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_UPDATE_STRING)(const EFI_SMBIOS_PROTOCOL *This,
                                                     EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber,
                                                     CHAR8 *String);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_REMOVE)(const EFI_SMBIOS_PROTOCOL *This,
                                              EFI_SMBIOS_HANDLE SmbiosHandle);
// The record after *SmbiosHandle (the first for SMBIOS_HANDLE_PI_RESERVED),
// of type *Type when Type is not NULL: *SmbiosHandle becomes its handle and
// *Record points at it. EFI_NOT_FOUND after the last one.
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_GET_NEXT)(const EFI_SMBIOS_PROTOCOL *This,
                                                EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
                                                EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, UpdateString) == 8 &&
                  offsetof(EFI_SMBIOS_PROTOCOL, Remove) == 16 &&
                  offsetof(EFI_SMBIOS_PROTOCOL, GetNext) == 24 &&
                  offsetof(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32 &&
                  offsetof(EFI_SMBIOS_PROTOCOL, MinorVersion) == 33 && sizeof(EFI_SMBIOS_PROTOCOL) == 40,
              "EFI_SMBIOS_PROTOCOL layout");
