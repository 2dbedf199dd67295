// EFI_HII_CONFIG_ACCESS_PROTOCOL (UEFI specification, section 35.5): what a
// driver publishes so that configuration routing and the form browser reach
// its storage and its interactive questions.
#pragma once

#include <Uefi/UefiSpec.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Shapes the table a driver installs to expose its settings: two calls exchange them as
// configuration strings, and the third reports browser actions on single questions. The calls take
// This, from which a driver can find its own instance data.
inline constexpr EFI_GUID gEfiHiiConfigAccessProtocolGuid = {
    0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

// Progress points into Request, at the failing part after an error, so it is not freed by itself.
// Results is a separate string that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                          const CHAR16 *Request, EFI_STRING *Progress,
                                                          EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        const CHAR16 *Configuration, EFI_STRING *Progress);
// Type tells which member of the Value union applies. ActionRequest carries the driver's answer
// back, naming what the browser should do next.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                         EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                                         UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                                         EFI_BROWSER_ACTION_REQUEST *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 24, "EFI_HII_CONFIG_ACCESS_PROTOCOL layout");
