// SetupExitProtocol: published by the platform's setup front end; it knows
// what leaving setup takes. The first function saves the changes and says
// whether the machine has to restart for them; the second says whether the
// restart into the 3rd-party option-ROM management application is to go
// ahead.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSetupExitProtocolGuid = {
    0x6CA54068, 0x7482, 0x4AD6, {0xA4, 0x57, 0x54, 0x2D, 0x32, 0x7B, 0x48, 0x37}};

struct SETUP_EXIT_PROTOCOL;

// Takes the interface pointer; TRUE when the machine has to restart after saving.
typedef BOOLEAN(EFIAPI *SETUP_EXIT_SAVE_CHANGES)(SETUP_EXIT_PROTOCOL *This);
// No arguments; TRUE when the restart into the option-ROM management
// application is to proceed.
typedef BOOLEAN(EFIAPI *SETUP_EXIT_CONFIRM_OPTION_ROM_MANAGEMENT)(VOID);

struct SETUP_EXIT_PROTOCOL {
  SETUP_EXIT_SAVE_CHANGES SaveChanges;                               // slot 0
  SETUP_EXIT_CONFIRM_OPTION_ROM_MANAGEMENT ConfirmOptionRomManagement; // slot 1
};
static_assert(offsetof(SETUP_EXIT_PROTOCOL, SaveChanges) == 0 &&
                  offsetof(SETUP_EXIT_PROTOCOL, ConfirmOptionRomManagement) == 8 &&
                  sizeof(SETUP_EXIT_PROTOCOL) == 16,
              "SETUP_EXIT_PROTOCOL layout");
