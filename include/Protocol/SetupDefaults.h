// SetupDefaultsProtocol: published by the platform's keeper of the setup
// defaults. It applies the factory or the custom defaults to the setup
// variables, saves the custom defaults (picking up the "_CUSTOM_BS" twins
// that "Save Custom Defaults" writes) and restores the security defaults.
// The interface is a table of functions called without a This pointer, each
// taking one DEFAULTS_REQUEST.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSetupDefaultsProtocolGuid = {
    0xB62097BB, 0x458D, 0x48FE, {0xB1, 0x0E, 0x17, 0x73, 0xB0, 0x43, 0x5B, 0x52}};

// The twin of a varstore that "Save Custom Defaults" writes for the service:
// the varstore's name followed by this suffix, the same GUID, boot-service
// access only, the browser's current value.
inline constexpr CHAR16 SETUP_DEFAULTS_TWIN_SUFFIX[] = u"_CUSTOM_BS";
constexpr UINT32 SETUP_DEFAULTS_TWIN_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// DEFAULTS_ENTRY.Kind of every request the setup driver makes.
constexpr UINT32 DEFAULTS_ENTRY_KIND_SETUP = 4;

// What a request is about: 16 bytes.
struct DEFAULTS_ENTRY {
  UINT32 Kind;     // DEFAULTS_ENTRY_KIND_SETUP
  UINT32 Reserved; // 0
  VOID *Data;      // NULL, except the typed administrator password for RestoreSecurityDefaults
};
static_assert(sizeof(DEFAULTS_ENTRY) == 16 && alignof(DEFAULTS_ENTRY) == 8 && offsetof(DEFAULTS_ENTRY, Kind) == 0 &&
                  offsetof(DEFAULTS_ENTRY, Reserved) == 4 && offsetof(DEFAULTS_ENTRY, Data) == 8,
              "DEFAULTS_ENTRY layout");

// One request: 16 bytes, byte 0 the number of entries (1), bytes 1-7 zero,
// bytes 8-15 the entry.
struct DEFAULTS_REQUEST {
  UINT8 EntryCount;
  UINT8 Reserved[7];
  DEFAULTS_ENTRY *Entry;
};
static_assert(sizeof(DEFAULTS_REQUEST) == 16 && alignof(DEFAULTS_REQUEST) == 8 &&
                  offsetof(DEFAULTS_REQUEST, EntryCount) == 0 && offsetof(DEFAULTS_REQUEST, Reserved) == 1 &&
                  offsetof(DEFAULTS_REQUEST, Entry) == 8,
              "DEFAULTS_REQUEST layout");

typedef EFI_STATUS(EFIAPI *SETUP_DEFAULTS_ACTION)(DEFAULTS_REQUEST *Request);

struct SETUP_DEFAULTS_PROTOCOL {
  SETUP_DEFAULTS_ACTION ApplyFactoryDefaults;    // slot 0
  SETUP_DEFAULTS_ACTION ApplyCustomDefaults;     // slot 1
  SETUP_DEFAULTS_ACTION SaveCustomDefaults;      // slot 2
  SETUP_DEFAULTS_ACTION RestoreSecurityDefaults; // slot 3
};
static_assert(offsetof(SETUP_DEFAULTS_PROTOCOL, ApplyFactoryDefaults) == 0 &&
                  offsetof(SETUP_DEFAULTS_PROTOCOL, ApplyCustomDefaults) == 8 &&
                  offsetof(SETUP_DEFAULTS_PROTOCOL, SaveCustomDefaults) == 16 &&
                  offsetof(SETUP_DEFAULTS_PROTOCOL, RestoreSecurityDefaults) == 24 &&
                  sizeof(SETUP_DEFAULTS_PROTOCOL) == 32,
              "SETUP_DEFAULTS_PROTOCOL layout");
