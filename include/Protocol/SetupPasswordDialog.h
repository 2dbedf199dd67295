// SetupPasswordDialogProtocol: published by another firmware driver; asks
// for a password with masked entry and shows password messages over the
// setup screen. The interface is a table of functions called without a This
// pointer. Lines are plain arrays of LineCount text pointers (no terminator;
// a NULL entry is an empty line).
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSetupPasswordDialogProtocolGuid = {
    0x6CFCB09A, 0xA74D, 0x4CC2, {0xB5, 0x80, 0x50, 0xE5, 0x68, 0x79, 0x88, 0xCF}};

// First entry (0x00): an entry of at most MaxLength characters, each shown
// as '*' when Mask is TRUE. EFI_SUCCESS: *Length counts the characters and
// *Text is a new pool string the caller wipes and frees (NULL stands for an
// empty entry). Any other status (EFI_ABORTED for Escape): nothing was
// entered.
typedef EFI_STATUS(EFIAPI *SETUP_PASSWORD_DIALOG_PROMPT)(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines,
                                                         BOOLEAN Mask, UINT16 MaxLength, UINT16 *Length,
                                                         CHAR16 **Text);

// Second entry (0x08): a message of up to 10 lines with a button labelled
// ButtonLabels[0] (the only entry read: our callers pass one label).
// Our callers pass Option TRUE, Reserved 0, Reserved2 0; they do not use the
// status.
typedef EFI_STATUS(EFIAPI *SETUP_PASSWORD_DIALOG_MESSAGE)(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines,
                                                          BOOLEAN Option, CHAR16 **ButtonLabels,
                                                          UINT16 Reserved, UINT64 Reserved2);

struct SETUP_PASSWORD_DIALOG_PROTOCOL {
  SETUP_PASSWORD_DIALOG_PROMPT PromptPassword;       // 0x00
  SETUP_PASSWORD_DIALOG_MESSAGE ShowPasswordMessage; // 0x08
};
static_assert(offsetof(SETUP_PASSWORD_DIALOG_PROTOCOL, PromptPassword) == 0 &&
                  offsetof(SETUP_PASSWORD_DIALOG_PROTOCOL, ShowPasswordMessage) == 8 &&
                  sizeof(SETUP_PASSWORD_DIALOG_PROTOCOL) == 16,
              "SETUP_PASSWORD_DIALOG_PROTOCOL layout");

// The most lines a password message shows.
constexpr UINT8 SETUP_PASSWORD_MESSAGE_MAX_LINES = 10;
