// The packages of the HII forms VM test: the HII compilers' example
// (tests/hii-compilers/fixtures), its form package and its three-language
// string packages as the build generated them.
#include "HiiFormsData.h"

#include <HiiFixtureIfr.h>
#include <HiiFixtureStringIds.h>
#include <HiiFixtureStrings.h>

#include <Library/BaseLib.h>

namespace {

// The packages of a package array (a UINT32 length that counts itself, then
// the packages).
HII_FORMS_PACKAGES PackagesOf(const UINT8 *Array) {
  const UINT32 Length = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Array));
  return {Array + sizeof(UINT32), Length - sizeof(UINT32)};
}

} // namespace

UINTN HiiFormsPackages(HII_FORMS_PACKAGES *Out, UINTN Max) {
  if (Max < 2) {
    return 0;
  }
  Out[0] = PackagesOf(HiiFixtureIfrPackages);
  Out[1] = PackagesOf(HiiFixtureStringPackages);
  return 2;
}

const EFI_GUID gHiiFormsListGuid = {0x6A0E55C1, 0x3F2B, 0x4C8D, {0xA1, 0x7E, 0x52, 0x90, 0xB3, 0x4C, 0xD8, 0x16}};
const EFI_GUID gHiiFormsDriverGuid = {0x0C7D2E94, 0x61A3, 0x4B5F, {0x93, 0x2C, 0x8E, 0x14, 0x7A, 0xF0, 0x5B, 0x62}};
const CHAR16 *const gHiiFormsSource = u"compiled fixture HiiFixture (formset, en-US/fr-FR/de-DE strings)";
// Values the fixture's questions accept (an option's value for each one-of,
// else the browser stops at "Question value mismatch with Option value!"):
// USB on, boot mode Legacy, link speed High (0x1000), timeout 5, raw word
// 0xBEEF, alarm 2025-06-30 23:59:58, USB ports 0 and 2 on, delay 0.
const UINT8 gHiiFormsVarstore[HII_FORMS_VARSTORE_SIZE] = {
    0x01, 0x01, 0x00, 0x10, 0x05, 0x00, 0xEF, 0xBE, 0xE9, 0x07, 0x06, 0x1E, 0x17, 0x3B, 0x3A, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x00,
};

// From tests/hii-compilers/fixtures/*.uni: an ID right after a SKIP2 run
// (10), one after a longer run (20), the language names.
const HII_FORMS_STRING_CHECK gHiiFormsStringChecks[] = {
    {"en-US", STR_LANGUAGE_NAME, u"English"},   {"fr-FR", STR_LANGUAGE_NAME, u"Fran\u00E7ais"},
    {"de-DE", STR_LANGUAGE_NAME, u"Deutsch"},   {"en-US", STR_MAIN_TITLE, u"Main"},
    {"fr-FR", STR_MAIN_TITLE, u"Principal"},    {"de-DE", STR_MAIN_TITLE, u"Hauptseite"},
    {"en-US", STR_DEVICES_TITLE, u"Devices"},   {"de-DE", STR_DEVICES_TITLE, u"Ger\u00E4te"},
};
const UINTN gHiiFormsStringCheckCount = ARRAY_SIZE(gHiiFormsStringChecks);
