// What the HII forms VM test adds to the firmware's database: the packages of
// one package list (HiiFormsData.cpp says where they come from), and the
// varstore its forms use.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Packages back to back (each with its own package header).
struct HII_FORMS_PACKAGES {
  const UINT8 *Bytes;
  UINTN Size;
};
constexpr UINTN HII_FORMS_MAX_PACKAGES = 4;

// Fills Out (room for Max entries) in package-list order; returns the count.
UINTN HiiFormsPackages(HII_FORMS_PACKAGES *Out, UINTN Max);

extern const EFI_GUID gHiiFormsListGuid;
// The GUID of the vendor node of the driver handle's device path.
extern const EFI_GUID gHiiFormsDriverGuid;
// Names the source of the packages in the log.
extern const CHAR16 *const gHiiFormsSource;
// The size of the buffer varstore the driver answers for.
constexpr UINTN HII_FORMS_VARSTORE_SIZE = 32;
// Its initial content (what the browser shows).
extern const UINT8 gHiiFormsVarstore[HII_FORMS_VARSTORE_SIZE];

// Strings the firmware must return for the list, by their generated IDs.
struct HII_FORMS_STRING_CHECK {
  const CHAR8 *Language;
  EFI_STRING_ID Id;
  const CHAR16 *Text;
};
extern const HII_FORMS_STRING_CHECK gHiiFormsStringChecks[];
extern const UINTN gHiiFormsStringCheckCount;
