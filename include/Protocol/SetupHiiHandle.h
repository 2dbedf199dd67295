// SetupHiiHandleProtocol: published by SetupPagesDxe so that other drivers
// find the HII package list of a setup formset by the formset's GUID.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline constexpr EFI_GUID gSetupHiiHandleProtocolGuid = {
    0x456D3AC5, 0xCAF0, 0x4E4A, {0xA0, 0x6C, 0x9E, 0xBE, 0x60, 0xD3, 0xC5, 0xF1}};

// The HII handle of the formset's package list; NULL for any other GUID and
// for a formset that could not be registered. No This pointer.
typedef EFI_HII_HANDLE(EFIAPI *SETUP_GET_HII_HANDLE)(const EFI_GUID *FormsetGuid);

struct SETUP_HII_HANDLE_PROTOCOL {
  SETUP_GET_HII_HANDLE GetHiiHandle; // slot 0
};
static_assert(sizeof(SETUP_HII_HANDLE_PROTOCOL) == 8, "SETUP_HII_HANDLE_PROTOCOL layout");
