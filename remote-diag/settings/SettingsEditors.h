// The editors of the settings' text fields: the common text-entry step and
// what the four editors share (the browser's copy of the record, the
// record's string fields, the clearing question).
#pragma once

#include "settings/RemoteDiagSettings.h"

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

namespace RemoteDiag {

// The entry buffer of the URL and user name editors: a whole string field.
inline constexpr UINTN SETTINGS_ENTRY_BUFFER_SIZE = SETTINGS_STRING_CHARS * sizeof(CHAR16);
static_assert(SETTINGS_ENTRY_BUFFER_SIZE == 512, "the entry buffer holds one string field");

// The longest password the masked entry is asked for: what the field holds
// (255 characters and the terminator). A longer entry handed out all the
// same is refused.
inline constexpr UINT16 PASSWORD_MAX_CHARS = SETTINGS_STRING_CHARS - 1;

// The common text-entry step of the URL and user name editors: a text entry
// titled TitleId whose first two lines show CurrentLabelId followed by
// Current (at most its first 255 characters), or NoneLabelId when Current is
// empty or NULL, then PromptId and the cancel hint. Current must be an
// aligned string, never a field of the packed record itself. Entered (256
// CHAR16) receives the entry and *EnteredSize its size in bytes with the
// terminator; Escape is an empty entry with EFI_SUCCESS. Returns the
// status of the text entry, or EFI_OUT_OF_RESOURCES when the current line
// cannot be made (then nothing is shown).
EFI_STATUS EditSettingString(UINT16 TitleId, CHAR16 *Current, UINT16 CurrentLabelId, UINT16 NoneLabelId,
                             UINT16 PromptId, CHAR16 *Entered, UINT16 *EnteredSize);

// The form browser's uncommitted copy of the whole record into *Settings
// (zero-filled first); FALSE when no browser holds the varstore.
BOOLEAN GetBrowserSettings(REMOTE_DIAG_SETTINGS *Settings);
// The whole record as the browser's new uncommitted copy: EFI_SUCCESS, or
// EFI_NOT_FOUND when the browser does not take it (the entry is not stored).
EFI_STATUS SetBrowserSettings(const REMOTE_DIAG_SETTINGS *Settings);

// The string field at FieldOffset of the record (offsetof one of its
// CHAR16[256] fields), copied out into Text (256 CHAR16, aligned) and always
// terminated: a field without a terminator reads as its first 255 characters.
VOID ReadSettingString(const REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset, CHAR16 *Text);
// TRUE when that field holds the empty string ("not configured").
BOOLEAN SettingStringIsEmpty(const REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset);
// Replaces that field with the first Length characters of Text (Length at
// most 255; Text may be NULL when Length is 0); the rest of the field is
// zeroed, so nothing of a longer old value stays behind it.
VOID WriteSettingString(REMOTE_DIAG_SETTINGS *Settings, UINTN FieldOffset, const CHAR16 *Text, UINTN Length);

// The clearing question (Yes and No under TitleId, the one line QuestionId):
// TRUE only for Yes.
BOOLEAN ConfirmClearSetting(EFI_STRING_ID TitleId, EFI_STRING_ID QuestionId);

} // namespace RemoteDiag
