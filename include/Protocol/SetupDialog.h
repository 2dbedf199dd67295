// SetupDialogProtocol: published by another firmware driver; draws pop-up
// windows over the setup screen (progress windows, text entry, message boxes
// with buttons) and reads the user's answer. The interface is a table of
// functions called without a This pointer.
//
// Records the callers build and pass as NULL-terminated arrays of pointers.
// They are valid only for the call; the service keeps no pointer to them.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gSetupDialogProtocolGuid = {
    0xB8C7206A, 0x9ADC, 0x4D4B, {0x9B, 0x53, 0xCC, 0xAF, 0x64, 0x1A, 0x56, 0x5D}};

// SETUP_DIALOG_LINE.Kind
constexpr UINT8 SETUP_DIALOG_LINE_TEXT = 0;       // an ordinary line
constexpr UINT8 SETUP_DIALOG_LINE_CLEAR_HINT = 1; // the hint of a text editor that a blank clears the field

// SETUP_DIALOG_LINE.Colour, 0xAARRGGBB
constexpr UINT32 SETUP_DIALOG_COLOUR_DEFAULT = 0;          // the service's own colour
constexpr UINT32 SETUP_DIALOG_COLOUR_INFORMATION = 0xFF414141; // dark grey information lines

#pragma pack(push, 1)
// One line of text in a window, byte-packed.
struct SETUP_DIALOG_LINE {
  UINT8 Kind;
  UINT32 Colour;
  CHAR16 *Text; // NULL: an empty line
};
// One progress bar, byte-packed.
struct SETUP_DIALOG_BAR {
  UINT8 Kind;    // 0
  CHAR16 *Label; // the empty string from our callers
  UINT8 Percent; // 0 to 100; a larger value is drawn as 100
};
#pragma pack(pop)
static_assert(sizeof(SETUP_DIALOG_LINE) == 13 && offsetof(SETUP_DIALOG_LINE, Kind) == 0 &&
                  offsetof(SETUP_DIALOG_LINE, Colour) == 1 && offsetof(SETUP_DIALOG_LINE, Text) == 5,
              "SETUP_DIALOG_LINE layout");
static_assert(sizeof(SETUP_DIALOG_BAR) == 10 && offsetof(SETUP_DIALOG_BAR, Kind) == 0 &&
                  offsetof(SETUP_DIALOG_BAR, Label) == 1 && offsetof(SETUP_DIALOG_BAR, Percent) == 9,
              "SETUP_DIALOG_BAR layout");

// One button, natural alignment (which packs to the same 16 bytes).
struct SETUP_DIALOG_BUTTON {
  CHAR16 *Label;
  UINT64 Value; // reported in *Selected when this button is chosen
};
static_assert(sizeof(SETUP_DIALOG_BUTTON) == 16 && offsetof(SETUP_DIALOG_BUTTON, Label) == 0 &&
                  offsetof(SETUP_DIALOG_BUTTON, Value) == 8,
              "SETUP_DIALOG_BUTTON layout");

// *Selected after Escape.
constexpr UINT64 SETUP_DIALOG_NOTHING_SELECTED = ~UINT64(0);

// First entry (0x00): draws a window with lines and bars and returns at once,
// without waiting for a key; callers call it again to redraw as work proceeds.
// Reserved is 0.
typedef EFI_STATUS(EFIAPI *SETUP_DIALOG_SHOW_PROGRESS)(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                                       SETUP_DIALOG_BAR **Bars);

// Fifth entry (0x20): a text entry of at most MaxLength characters under the
// lines. EFI_SUCCESS: *Length is the number of characters typed and *Text a
// new pool string (terminated) that the caller frees. EFI_ABORTED: the user
// pressed Escape; nothing was entered. Reserved is 0, Reserved2 NULL.
typedef EFI_STATUS(EFIAPI *SETUP_DIALOG_INPUT_TEXT)(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                                    VOID *Reserved2, UINT16 MaxLength, UINT16 *Length,
                                                    CHAR16 **Text);

// Tenth entry (0x48): a message with a row of buttons, DefaultIndex the
// position of the button chosen first. EFI_SUCCESS: *Selected is the Value
// of the chosen button. EFI_ABORTED: Escape, *Selected is
// SETUP_DIALOG_NOTHING_SELECTED. EFI_TIMEOUT: only when TimeoutEnabled and
// TimeoutSeconds passed without an answer. Our callers pass Reserved 0,
// Reserved2 0, Option1 FALSE, Option2 TRUE.
typedef EFI_STATUS(EFIAPI *SETUP_DIALOG_SHOW_BUTTONS)(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                                      SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2,
                                                      BOOLEAN Option1, BOOLEAN Option2, UINT16 DefaultIndex,
                                                      UINT64 *Selected, BOOLEAN TimeoutEnabled,
                                                      UINT8 TimeoutSeconds);

// Eleventh entry (0x50): a message box that returns when the user dismisses
// it, the chosen button's Value in *Result. The pair TimeoutEnabled /
// TimeoutSeconds has the meaning it has for the tenth entry. Our callers
// pass Reserved 0, Reserved2 0, Option1 1, Option2 0, DefaultIndex 0,
// TimeoutEnabled 0, TimeoutSeconds 0, Option3 1.
typedef EFI_STATUS(EFIAPI *SETUP_DIALOG_SHOW_MESSAGE)(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                                                      SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2,
                                                      UINT8 Option1, UINT8 Option2, UINT16 DefaultIndex,
                                                      UINT64 *Result, UINT8 TimeoutEnabled, UINT8 TimeoutSeconds,
                                                      UINT8 Option3);

// The entries the setup drivers never call; they keep the positions above.
typedef EFI_STATUS(EFIAPI *SETUP_DIALOG_OTHER)(VOID);

struct SETUP_DIALOG_PROTOCOL {
  SETUP_DIALOG_SHOW_PROGRESS ShowProgress; // 0x00
  SETUP_DIALOG_OTHER Other2;               // 0x08
  SETUP_DIALOG_OTHER Other3;               // 0x10
  SETUP_DIALOG_OTHER Other4;               // 0x18
  SETUP_DIALOG_INPUT_TEXT InputText;       // 0x20
  SETUP_DIALOG_OTHER Other6;               // 0x28
  SETUP_DIALOG_OTHER Other7;               // 0x30
  SETUP_DIALOG_OTHER Other8;               // 0x38
  SETUP_DIALOG_OTHER Other9;               // 0x40
  SETUP_DIALOG_SHOW_BUTTONS ShowButtons;   // 0x48
  SETUP_DIALOG_SHOW_MESSAGE ShowMessage;   // 0x50
};
static_assert(offsetof(SETUP_DIALOG_PROTOCOL, ShowProgress) == 0x00 &&
                  offsetof(SETUP_DIALOG_PROTOCOL, InputText) == 0x20 &&
                  offsetof(SETUP_DIALOG_PROTOCOL, ShowButtons) == 0x48 &&
                  offsetof(SETUP_DIALOG_PROTOCOL, ShowMessage) == 0x50 && sizeof(SETUP_DIALOG_PROTOCOL) == 0x58,
              "SETUP_DIALOG_PROTOCOL layout");
