// The driver's layer over the setup dialog services: its messages by string
// ID, message boxes with buttons (and the Yes/No question), the progress
// window and the text entry. Every pop-up of the driver goes through here;
// the dialog service itself is located at every call and never kept.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

namespace RemoteDiag {

// Button mask bits; a dialog reports the chosen button's bit in *Selected.
inline constexpr UINT8 DIALOG_BUTTON_OK = 0x01;
inline constexpr UINT8 DIALOG_BUTTON_CANCEL = 0x02;
inline constexpr UINT8 DIALOG_BUTTON_YES = 0x04;
inline constexpr UINT8 DIALOG_BUTTON_NO = 0x08;
inline constexpr UINT8 DIALOG_BUTTON_RETRY = 0x10;
inline constexpr UINT8 DIALOG_BUTTON_ABORT = 0x20;
inline constexpr UINT8 DIALOG_BUTTON_CONTINUE = 0x40;

// GUID of the package list with the button labels. Another driver may have
// added the same labels under it already; then those are used.
inline constexpr EFI_GUID gDialogButtonPackageGuid = {
    0xD8D21DBF, 0x63AB, 0x4673, {0xB4, 0xCB, 0x52, 0x28, 0xDC, 0x5B, 0x30, 0x9E}};

// Characters of a text entry and of its buffer (with the terminator).
inline constexpr UINT16 INPUT_MAX_CHARS = 255;
inline constexpr UINTN INPUT_BUFFER_CHARS = 256;

// How often a message box is shown while the dialog service fails with a
// status other than Escape or a time-out, before that status is returned.
inline constexpr UINTN MESSAGE_DIALOG_MAX_FAILED_SHOWINGS = 3;

// Message Id of the driver's package in the platform language, else in
// en-US, as a new pool string the caller frees; NULL when neither has it.
CHAR16 *GetDriverString(EFI_STRING_ID Id);
// The same in the platform language only (no en-US fallback).
CHAR16 *GetDriverStringInPlatformLanguage(EFI_STRING_ID Id);

// A message box of LineCount lines (any may be NULL) and the buttons of
// ButtonMask, always in the order Ok, Yes, Continue, Retry, Cancel, No,
// Abort. The button of DefaultMask is chosen first (the last offered one
// that it names; else the first). TimeoutSeconds 0: no countdown.
// EFI_SUCCESS with *Selected the chosen button's bit, EFI_ABORTED for
// Escape, EFI_TIMEOUT when the countdown ran out. Keys pressed before the
// box appears are discarded. An answer that is none of the offered buttons
// shows the box again.
EFI_STATUS ShowMessageDialog(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, UINT8 ButtonMask,
                             UINT16 DefaultMask, UINT8 TimeoutSeconds, UINT64 *Selected);

// One line with Yes (the default) and No: TRUE only for Yes. Escape, No and
// every failure are FALSE.
BOOLEAN ConfirmYesNo(CHAR16 *Title, CHAR16 **Lines);

// The progress window: Lines[0] and Lines[1] over a bar at Percent (passed
// on unchanged). Returns at once.
EFI_STATUS ShowProgressDialog(CHAR16 *Title, CHAR16 **Lines, UINT8 Percent);

// A text entry of at most INPUT_MAX_CHARS characters under four lines (the
// first three as information lines). Entered (INPUT_BUFFER_CHARS) receives
// the entry, zero-filled beyond it, and *EnteredSize its size in bytes with
// the terminator. Escape is an empty entry with EFI_SUCCESS; on any other
// failure Entered is empty too and the status is returned.
EFI_STATUS ShowInputDialog(CHAR16 *Title, CHAR16 **Lines, CHAR16 *Entered, UINT16 *EnteredSize);

} // namespace RemoteDiag
