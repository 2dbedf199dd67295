// Base types of the UEFI environment, written from the UEFI specification
// (section 2.3.1 "Data Types", appendix D "Status Codes").
//
// Both builds see the same declarations: the freestanding EFI build (PE32+,
// Microsoft x64 ABI by default) and the host build, where EFIAPI forces the
// Microsoft x64 calling convention so that host tests call through the very
// function-pointer types firmware uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Calling convention and parameter annotations
// ---------------------------------------------------------------------------
#define EFIAPI __attribute__((ms_abi))
#define IN
#define OUT
#define OPTIONAL
#define CONST const

// Variadic EFIAPI functions (InstallMultipleProtocolInterfaces and friends)
// walk their arguments with the Microsoft va_list in both builds.
typedef __builtin_ms_va_list EFI_VA_LIST;
// The ms_abi start builtin belongs in an EFIAPI function, and each start needs its EFI_VA_END
// before the function returns.
#define EFI_VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
// The compiler picks the way to walk from the type of Marker, so the generic builtin serves here.
// TYPE must be the promoted type: a UINT8 or UINT16 argument arrives as an int.
#define EFI_VA_ARG(Marker, TYPE) __builtin_va_arg(Marker, TYPE)
#define EFI_VA_END(Marker) __builtin_ms_va_end(Marker)

// ---------------------------------------------------------------------------
// Fixed-width types. Never `long` or `wchar_t`: they differ between the
// targets (4 vs 8 bytes, 2 vs 4 bytes).
// ---------------------------------------------------------------------------
typedef uint8_t BOOLEAN;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef intptr_t INTN;
typedef uintptr_t UINTN;
typedef char CHAR8;
// A distinct type in C++, so u"..." literals match it without a cast, while L"..." literals do
// not.
typedef char16_t CHAR16;
typedef void VOID;

// Status codes, handles and sizes all rely on this width; EFI_MAX_BIT would not fit a 32-bit
// UINTN.
static_assert(sizeof(UINTN) == 8 && sizeof(INTN) == 8, "x86-64 only");
static_assert(sizeof(CHAR16) == 2, "CHAR16 is UCS-2");
static_assert(sizeof(BOOLEAN) == 1, "BOOLEAN is one byte");

// BOOLEAN is a plain byte and is not normalised to 0 or 1: a value of 2 counts as true in an if
// but is not equal to TRUE, and 0x100 stored in a BOOLEAN becomes 0.
constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

#ifndef NULL
#define NULL nullptr
#endif

constexpr UINTN MAX_UINTN = UINTN(~UINTN(0));
constexpr UINT8 MAX_UINT8 = 0xFF;
constexpr UINT16 MAX_UINT16 = 0xFFFF;
constexpr UINT32 MAX_UINT32 = 0xFFFFFFFFu;
constexpr UINT64 MAX_UINT64 = 0xFFFFFFFFFFFFFFFFull;
constexpr INT32 MAX_INT32 = 0x7FFFFFFF;
constexpr INT64 MAX_INT64 = 0x7FFFFFFFFFFFFFFFll;

// Keep a status in a 64-bit variable. Cut to 32 bits, EFI_NOT_FOUND (0x800000000000000E) becomes
// 0xE and EFI_ERROR no longer sees a failure.
typedef UINTN EFI_STATUS;
typedef EFI_STATUS RETURN_STATUS;
typedef VOID *EFI_HANDLE;
// Events and handles are both plain VOID pointers, so the compiler does not notice when one is
// passed for the other.
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// ---------------------------------------------------------------------------
// EFI_GUID: 128-bit identifier, constructible and comparable at compile time.
// ---------------------------------------------------------------------------
struct EFI_GUID {
  // The first three fields are integers in native little-endian order, so memory differs from the
  // printed form: 0x09576E91 is stored as 91 6E 57 09. Data4 is a byte array and keeps its written
  // order.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");
static_assert(offsetof(EFI_GUID, Data2) == 4 && offsetof(EFI_GUID, Data3) == 6 &&
                  offsetof(EFI_GUID, Data4) == 8,
              "EFI_GUID layout");

// Compares field by field because memcmp and casts to bytes are not usable in a constant
// expression here. The struct has no padding, so equal fields also mean equal bytes.
constexpr bool operator==(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) {
    return false;
  }
  for (int Index = 0; Index < 8; Index++) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return false;
    }
  }
  return true;
}
constexpr bool operator!=(const EFI_GUID &A, const EFI_GUID &B) { return !(A == B); }

// ---------------------------------------------------------------------------
// Status codes (appendix D). Errors have the high bit set.
// ---------------------------------------------------------------------------
constexpr EFI_STATUS EFI_MAX_BIT = 0x8000000000000000ull;
// Sets the high bit over the code: EncodeError(14) gives 0x800000000000000E.
constexpr EFI_STATUS EncodeError(UINTN Code) { return EFI_MAX_BIT | Code; }
// Leaves the high bit clear, so EFI_ERROR is false for a warning. A caller that cares about
// warnings must compare with EFI_SUCCESS instead.
constexpr EFI_STATUS EncodeWarning(UINTN Code) { return Code; }
constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & EFI_MAX_BIT) != 0; }
constexpr bool RETURN_ERROR(RETURN_STATUS Status) { return EFI_ERROR(Status); }

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EncodeError(1);
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EncodeError(2);
constexpr EFI_STATUS EFI_UNSUPPORTED = EncodeError(3);
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EncodeError(4);
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EncodeError(5);
constexpr EFI_STATUS EFI_NOT_READY = EncodeError(6);
constexpr EFI_STATUS EFI_DEVICE_ERROR = EncodeError(7);
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EncodeError(8);
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EncodeError(9);
constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EncodeError(10);
constexpr EFI_STATUS EFI_VOLUME_FULL = EncodeError(11);
constexpr EFI_STATUS EFI_NO_MEDIA = EncodeError(12);
constexpr EFI_STATUS EFI_MEDIA_CHANGED = EncodeError(13);
constexpr EFI_STATUS EFI_NOT_FOUND = EncodeError(14);
constexpr EFI_STATUS EFI_ACCESS_DENIED = EncodeError(15);
constexpr EFI_STATUS EFI_NO_RESPONSE = EncodeError(16);
constexpr EFI_STATUS EFI_NO_MAPPING = EncodeError(17);
constexpr EFI_STATUS EFI_TIMEOUT = EncodeError(18);
constexpr EFI_STATUS EFI_NOT_STARTED = EncodeError(19);
constexpr EFI_STATUS EFI_ALREADY_STARTED = EncodeError(20);
constexpr EFI_STATUS EFI_ABORTED = EncodeError(21);
constexpr EFI_STATUS EFI_ICMP_ERROR = EncodeError(22);
constexpr EFI_STATUS EFI_TFTP_ERROR = EncodeError(23);
constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EncodeError(24);
constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = EncodeError(25);
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EncodeError(26);
constexpr EFI_STATUS EFI_CRC_ERROR = EncodeError(27);
constexpr EFI_STATUS EFI_END_OF_MEDIA = EncodeError(28);
// The numbers jump from 28 to 31. They are fixed by the specification, so the gap must not be
// closed by renumbering.
constexpr EFI_STATUS EFI_END_OF_FILE = EncodeError(31);
constexpr EFI_STATUS EFI_INVALID_LANGUAGE = EncodeError(32);
constexpr EFI_STATUS EFI_COMPROMISED_DATA = EncodeError(33);
constexpr EFI_STATUS EFI_IP_ADDRESS_CONFLICT = EncodeError(34);
constexpr EFI_STATUS EFI_HTTP_ERROR = EncodeError(35);

// Warnings count from 1 in their own range: this one and EFI_LOAD_ERROR share the number 1 and
// differ only in the high bit.
constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = EncodeWarning(1);
constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = EncodeWarning(2);
constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = EncodeWarning(3);
constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = EncodeWarning(4);
constexpr EFI_STATUS EFI_WARN_STALE_DATA = EncodeWarning(5);
constexpr EFI_STATUS EFI_WARN_FILE_SYSTEM = EncodeWarning(6);
constexpr EFI_STATUS EFI_WARN_RESET_REQUIRED = EncodeWarning(7);

// Library (RETURN_*) spellings of the same codes, as the base library uses them.
constexpr RETURN_STATUS RETURN_SUCCESS = EFI_SUCCESS;
constexpr RETURN_STATUS RETURN_INVALID_PARAMETER = EFI_INVALID_PARAMETER;
constexpr RETURN_STATUS RETURN_UNSUPPORTED = EFI_UNSUPPORTED;
constexpr RETURN_STATUS RETURN_BUFFER_TOO_SMALL = EFI_BUFFER_TOO_SMALL;
constexpr RETURN_STATUS RETURN_NOT_FOUND = EFI_NOT_FOUND;
constexpr RETURN_STATUS RETURN_ACCESS_DENIED = EFI_ACCESS_DENIED;
constexpr RETURN_STATUS RETURN_OUT_OF_RESOURCES = EFI_OUT_OF_RESOURCES;

// ---------------------------------------------------------------------------
// Time (section 8.3)
// ---------------------------------------------------------------------------
#pragma pack(push, 1)
struct EFI_TIME {
  UINT16 Year;  // 1900 - 9999
  UINT8 Month;  // 1 - 12
  UINT8 Day;    // 1 - 31
  UINT8 Hour;   // 0 - 23
  UINT8 Minute; // 0 - 59
  UINT8 Second; // 0 - 59
  // Fills offset 7 so that Nanosecond starts at offset 8, on its natural alignment.
  UINT8 Pad1;
  UINT32 Nanosecond; // 0 - 999,999,999
  INT16 TimeZone;    // -1440 to 1440 or EFI_UNSPECIFIED_TIMEZONE
  UINT8 Daylight;
  UINT8 Pad2;
};
#pragma pack(pop)
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME is 16 bytes");
static_assert(offsetof(EFI_TIME, Year) == 0 && offsetof(EFI_TIME, Month) == 2 &&
                  offsetof(EFI_TIME, Day) == 3 && offsetof(EFI_TIME, Hour) == 4 &&
                  offsetof(EFI_TIME, Minute) == 5 && offsetof(EFI_TIME, Second) == 6 &&
                  offsetof(EFI_TIME, Pad1) == 7 && offsetof(EFI_TIME, Nanosecond) == 8 &&
                  offsetof(EFI_TIME, TimeZone) == 12 && offsetof(EFI_TIME, Daylight) == 14 &&
                  offsetof(EFI_TIME, Pad2) == 15,
              "EFI_TIME layout");

// 0x07FF is 2047, outside the valid -1440 to 1440, so it cannot be mistaken for a real offset.
constexpr INT16 EFI_UNSPECIFIED_TIMEZONE = 0x07FF;
// Bits for the Daylight field; this one and the next can be set together, giving 0x03.
constexpr UINT8 EFI_TIME_ADJUST_DAYLIGHT = 0x01;
constexpr UINT8 EFI_TIME_IN_DAYLIGHT = 0x02;

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};
// This struct is not packed: 4 + 4 + 1 = 9 bytes are rounded up to 12 by three bytes of tail
// padding.
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12, "EFI_TIME_CAPABILITIES layout");

// ---------------------------------------------------------------------------
// Network address types used by several protocols
// ---------------------------------------------------------------------------
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
// The field is 32 bytes wide whatever the hardware address length, so the used length has to come
// from elsewhere.
struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4 && sizeof(EFI_IPv6_ADDRESS) == 16 &&
                  sizeof(EFI_MAC_ADDRESS) == 32,
              "address layouts");

// Page helpers
constexpr UINTN EFI_PAGE_SIZE = 4096;
// Works as a mask for the offset in a page because the page size is a power of two.
constexpr UINTN EFI_PAGE_MASK = EFI_PAGE_SIZE - 1;
// Rounds up: 4096 bytes give 1 page, 4097 give 2 and 0 gives 0. Testing the remainder apart,
// rather than adding 4095 first, keeps sizes near MAX_UINTN from wrapping to a small count.
constexpr UINTN EFI_SIZE_TO_PAGES(UINTN Size) { return (Size >> 12) + ((Size & EFI_PAGE_MASK) ? 1 : 0); }
// The shift drops the top 12 bits, so the result is right only for page counts below 2^52.
constexpr UINTN EFI_PAGES_TO_SIZE(UINTN Pages) { return Pages << 12; }

// Takes the array by reference so that N is deduced by the compiler; a pointer does not match and
// fails to compile instead of giving a wrong count.
template <typename T, UINTN N> constexpr UINTN ARRAY_SIZE(T (&)[N]) { return N; }
