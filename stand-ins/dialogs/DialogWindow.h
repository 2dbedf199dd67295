// The window every dialog of SetupDialogsDxe draws over the console with
// simple text output: a bordered box in the middle of the screen with the
// title in its top border, the lines (wrapped to the box), progress bars, a
// text entry field, a row of buttons with the current one highlighted, and a
// countdown in the bottom border.
//
// Only the cells of the box are written; the screen around it stays as it
// was (simple text output cannot read back what lay under the box, so the
// caller's own redraw restores it). The console's attribute, cursor position
// and cursor visibility are put back by WindowRestoreConsole.
#pragma once

#include <Uefi.h>
#include <Protocol/SetupDialog.h>

// Bounds of what a window shows (entries beyond are neither read nor drawn).
constexpr UINTN DIALOG_MAX_LINES = 64;
constexpr UINTN DIALOG_MAX_BARS = 8;
constexpr UINTN DIALOG_MAX_BUTTONS = 16;
constexpr UINTN DIALOG_MAX_WIDTH = 200;

struct DIALOG_WINDOW {
  // --- Content (set by the caller, then WindowLayout) ---------------------------
  const CHAR16 *Title;
  // The lines: a NULL-terminated array of line records, or a plain array of
  // PlainLineCount texts.
  SETUP_DIALOG_LINE **Lines;
  CHAR16 **PlainLines;
  UINTN PlainLineCount;
  SETUP_DIALOG_BAR **Bars; // NULL-terminated, or NULL
  // The buttons: a NULL-terminated array of button records, or one label.
  SETUP_DIALOG_BUTTON **Buttons;
  const CHAR16 *SingleLabel;
  BOOLEAN HasSingleButton;
  BOOLEAN HasEntry;
  UINT16 MaxLength; // entry only
  BOOLEAN HasCountdown;

  // --- State while the dialog runs ------------------------------------------------
  UINTN Current;        // the highlighted button
  UINTN SecondsLeft;    // shown while HasCountdown
  const CHAR16 *Entry;  // the entry's characters (EntryLength of them)
  UINTN EntryLength;
  BOOLEAN MaskEntry;    // show the entry as '*'

  // --- Layout (WindowLayout) --------------------------------------------------------
  UINTN Columns, Rows;  // the console mode
  UINTN Left, Top, Width, Height;
  UINTN Inner;          // cells of content per row
  UINTN LineRows;       // rows the lines take (wrapped, cut to the screen)
  UINTN BarCount;
  UINTN ButtonCount;
  UINTN EntryRow, ButtonRow; // screen rows (0 when absent)
  UINTN FieldWidth;
  BOOLEAN Drawable;     // FALSE when there is no console to draw on
  // The console as it was before the window.
  INT32 SavedAttribute, SavedColumn, SavedRow;
  BOOLEAN SavedCursorVisible;
};

// Counts the buttons (at most DIALOG_MAX_BUTTONS) and sizes the box for the
// console's current mode; saves the console's state.
VOID WindowLayout(DIALOG_WINDOW *Window);
// Draws the whole box.
VOID WindowDraw(DIALOG_WINDOW *Window);
// Redraws one part after a key or a tick.
VOID WindowDrawEntry(DIALOG_WINDOW *Window);
VOID WindowDrawButtons(DIALOG_WINDOW *Window);
VOID WindowDrawBottom(DIALOG_WINDOW *Window);
// Puts back the console's attribute, cursor position and visibility.
VOID WindowRestoreConsole(DIALOG_WINDOW *Window);

// The label and value of button Index (< ButtonCount).
const CHAR16 *WindowButtonLabel(const DIALOG_WINDOW *Window, UINTN Index);
UINT64 WindowButtonValue(const DIALOG_WINDOW *Window, UINTN Index);

// The console attribute a line colour (0xAARRGGBB) is drawn in: the nearest
// of the sixteen text colours, on the window's background.
UINTN WindowColourAttribute(UINT32 Colour);
