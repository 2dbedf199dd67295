// The runner of the differential table (HiiCases.h): calls the HII services
// through their protocol tables only, so that the same code judges OVMF's
// implementation in the VM and the emulated machine's on the host.
//
// It registers the table's string package list with NewPackageList, checks
// that ListPackageLists and ExportPackageLists give it back, runs every case,
// removes the list again and checks that its strings are gone. Each mismatch
// is reported as lines of the form
//   MISMATCH <case>: <what>: expected <value>, actual <value>
// (long values on lines of their own), then one summary line
//   HII-DIFF: <n> cases, <k> mismatched
// With Verbose, every case also reports what the services answered, so a run
// records the behaviour it met.
//
// Freestanding (firmware image and host test alike). Needs the library layer
// initialised (buffers the services return are freed with FreePool).
#pragma once

#include "HiiCases.h"

#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

struct HII_DIFF_PROTOCOLS {
  const EFI_HII_DATABASE_PROTOCOL *Database;
  const EFI_HII_STRING_PROTOCOL *String;
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting;
};

// Receives each line (without a line end).
typedef VOID (*HII_DIFF_REPORT)(VOID *Context, const CHAR16 *Line);

struct HII_DIFF_OPTIONS {
  HII_DIFF_REPORT Report;
  VOID *Context;
  BOOLEAN Verbose;
};

struct HII_DIFF_SUMMARY {
  UINTN Cases;
  UINTN Mismatched;
};

// Longest line the runner reports, terminator excluded.
constexpr UINTN HII_DIFF_LINE_LENGTH = 240;

// EFI_SUCCESS when every case matched; EFI_COMPROMISED_DATA when some did not
// (Summary says how many); EFI_INVALID_PARAMETER for a missing protocol,
// table or report function; otherwise the status of the registration that
// failed (then no case ran). Summary may be NULL.
EFI_STATUS HiiDiffRun(const HII_DIFF_PROTOCOLS *Protocols, const HII_DIFF_TABLE *Table,
                      const HII_DIFF_OPTIONS *Options, HII_DIFF_SUMMARY *Summary);
