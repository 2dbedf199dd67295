// The dialog services of SetupDialogsDxe (choices in SetupDialogsDxe.h).
#include "SetupDialogsDxe.h"

#include "DialogWindow.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupDialog.h>
#include <Protocol/SetupPasswordDialog.h>

namespace {

constexpr UINT64 kOneSecond = 10000000; // in the 100 ns units of SetTimer
// Stall counts microseconds, so this is 10 ms: about 100 polls a second while WaitForEvent cannot
// be used.
constexpr UINTN kPollMicroseconds = 10000;

// --- Keyboard ------------------------------------------------------------------------------

// Waits for a key, or for a tick of Timer when it is not NULL (*Tick TRUE).
// WaitForEvent is refused above TPL_APPLICATION: then the keyboard and the
// timer are polled.
EFI_STATUS WaitForInput(EFI_EVENT Timer, EFI_INPUT_KEY *Key, BOOLEAN *Tick) {
  // Used without a NULL check: RunButtons and RunEntry test ConIn before they get here.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST->ConIn;
  for (;;) {
    *Tick = FALSE;
    // The keyboard is read before the timer, so a key already waiting wins over a tick that is
    // due. In RunButtons that lets a key pressed in the last second still stop the countdown.
    EFI_STATUS Status = In->ReadKeyStroke(In, Key);
    if (!EFI_ERROR(Status)) {
      return EFI_SUCCESS;
    }
    // EFI_NOT_READY only means that no key is waiting. Other errors end the wait, and with it the
    // dialog, instead of being retried forever.
    if (Status != EFI_NOT_READY) {
      return Status;
    }
    // CheckEvent clears the signal when it reports it, so a tick is counted once. This check is
    // also how ticks are noticed when WaitForEvent is refused.
    if (Timer != nullptr && gBS->CheckEvent(Timer) == EFI_SUCCESS) {
      *Tick = TRUE;
      return EFI_SUCCESS;
    }
    EFI_EVENT Events[2] = {In->WaitForKey, Timer};
    UINTN Index = 0;
    // Without a timer only the first event is passed, so Index can only be 0. Index 0 returns
    // nothing here: the loop goes round and ReadKeyStroke fetches the key, or finds none and waits
    // again.
    Status = gBS->WaitForEvent(Timer != nullptr ? 2 : 1, Events, &Index);
    if (EFI_ERROR(Status)) {
      gBS->Stall(kPollMicroseconds);
    } else if (Index == 1) {
      *Tick = TRUE; // WaitForEvent took the timer's signal
      return EFI_SUCCESS;
    }
  }
}

// Enter (EFI_SUCCESS) and Escape (EFI_ABORTED) end every dialog.
BOOLEAN EndsDialog(const EFI_INPUT_KEY &Key, EFI_STATUS *Status) {
  if (Key.ScanCode == SCAN_ESC) {
    *Status = EFI_ABORTED;
    return TRUE;
  }
  if (Key.ScanCode == SCAN_NULL && (Key.UnicodeChar == CHAR_CARRIAGE_RETURN || Key.UnicodeChar == CHAR_LINEFEED)) {
    *Status = EFI_SUCCESS;
    return TRUE;
  }
  return FALSE;
}

// Runs a window with buttons until a button is chosen (*Chosen its index),
// Escape, or the end of a countdown of Seconds (none when 0).
EFI_STATUS RunButtons(DIALOG_WINDOW *Window, UINTN DefaultIndex, UINTN Seconds, UINTN *Chosen) {
  // Tested before the timer is created and the window drawn, so this return has nothing to undo.
  if (gST->ConIn == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_EVENT Timer = nullptr;
  if (Seconds > 0) {
    // No notify function is given: the event is only checked or waited on in WaitForInput.
    EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = gBS->SetTimer(Timer, TimerPeriodic, kOneSecond);
    if (EFI_ERROR(Status)) {
      gBS->CloseEvent(Timer);
      return Status;
    }
  }
  // The layout has to come first: it counts the buttons the default index is checked against, and
  // saves the console state that WindowRestoreConsole puts back.
  WindowLayout(Window);
  // An index out of range falls back to the first button: with 3 buttons, 5 becomes 0.
  Window->Current = DefaultIndex < Window->ButtonCount ? DefaultIndex : 0;
  Window->HasCountdown = Timer != nullptr;
  Window->SecondsLeft = Seconds;
  WindowDraw(Window);

  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    BOOLEAN Tick = FALSE;
    Status = WaitForInput(Timer, &Key, &Tick);
    // *Chosen is not written on this path, so callers must look at the status before using it.
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Tick) {
      // With Seconds 3 the border shows 3, 2, 1 and the third tick ends the dialog. The count
      // starts above 0 whenever a timer exists, so it cannot wrap. Current is still the default
      // button, because any key that could move it closes the timer first.
      if (--Window->SecondsLeft == 0) {
        *Chosen = Window->Current;
        Status = EFI_TIMEOUT;
        break;
      }
      WindowDrawBottom(Window);
      continue;
    }
    // The first key of any kind stops the countdown for good and is then handled below as usual.
    // Timer becomes NULL so that later waits ignore it and the cleanup after the loop does not
    // close it twice.
    if (Timer != nullptr) {
      gBS->CloseEvent(Timer);
      Timer = nullptr;
      Window->HasCountdown = FALSE;
      WindowDrawBottom(Window);
    }
    if (EndsDialog(Key, &Status)) {
      *Chosen = Window->Current;
      break;
    }
    // The modulo steps need at least one button: ButtonDialog refuses an empty array and
    // ShowPasswordMessage sets HasSingleButton.
    const UINTN Count = Window->ButtonCount;
    if (Key.ScanCode == SCAN_RIGHT || Key.ScanCode == SCAN_DOWN ||
        (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == CHAR_TAB)) {
      Window->Current = (Window->Current + 1) % Count;
      WindowDrawButtons(Window);
    } else if (Key.ScanCode == SCAN_LEFT || Key.ScanCode == SCAN_UP) {
      // Count is added before 1 is taken away so the unsigned index cannot drop below 0: with 3
      // buttons, 0 becomes (0 + 3 - 1) % 3 = 2.
      Window->Current = (Window->Current + Count - 1) % Count;
      WindowDrawButtons(Window);
    }
  }
  // Still open after a timeout, or after a keyboard error before the first key.
  if (Timer != nullptr) {
    gBS->CloseEvent(Timer);
  }
  WindowRestoreConsole(Window);
  return Status;
}

// Runs a window with an entry into Entry (MaxLength + 1 characters, zeroed)
// until Enter (*Count the characters) or Escape. A character taken back with
// Backspace is zeroed at once.
EFI_STATUS RunEntry(DIALOG_WINDOW *Window, CHAR16 *Entry, UINT16 MaxLength, UINT16 *Count) {
  if (gST->ConIn == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  Window->HasEntry = TRUE;
  Window->MaxLength = MaxLength;
  // The window draws from the caller's buffer itself, so after an edit only EntryLength has to be
  // updated.
  Window->Entry = Entry;
  Window->EntryLength = 0;
  WindowLayout(Window);
  WindowDraw(Window);
  UINT16 Length = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    BOOLEAN Tick = FALSE;
    Status = WaitForInput(nullptr, &Key, &Tick);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (EndsDialog(Key, &Status)) {
      *Count = Length;
      break;
    }
    if (Key.ScanCode != SCAN_NULL) {
      continue;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Length > 0) {
        // Everything from Length on stays zero, which keeps the text terminated without writing a
        // terminator.
        Entry[--Length] = 0;
      }
    } else if (Key.UnicodeChar >= 0x20 && Key.UnicodeChar != 0x7F && Length < MaxLength) {
      // With MaxLength 4 the buffer has 5 characters and typing fills indexes 0 to 3; index 4
      // stays the terminator.
      Entry[Length++] = Key.UnicodeChar;
    } else {
      continue;
    }
    Window->EntryLength = Length;
    WindowDrawEntry(Window);
  }
  WindowRestoreConsole(Window);
  return Status;
}

// --- SetupDialogProtocol ----------------------------------------------------------------------

EFI_STATUS EFIAPI ShowProgress(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines, SETUP_DIALOG_BAR **Bars) {
  // Draws once and returns without waiting for a key, so it needs no ConIn and the box stays on
  // the screen.
  DIALOG_WINDOW Window = {};
  Window.Title = Title;
  Window.Lines = Lines;
  Window.Bars = Bars;
  WindowLayout(&Window);
  WindowDraw(&Window);
  WindowRestoreConsole(&Window);
  return EFI_SUCCESS;
}

// InputText and PromptPassword: the entry into a new pool buffer handed out
// on success. A password's buffer is wiped whenever it is freed here, and an
// empty password hands out NULL.
EFI_STATUS EntryDialog(DIALOG_WINDOW *Window, UINT16 MaxLength, BOOLEAN Password, UINT16 *Length, CHAR16 **Text) {
  if (Length == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Length = 0;
  *Text = nullptr;
  const UINTN Size = (UINTN(MaxLength) + 1) * sizeof(CHAR16);
  SecretPoolPtr<CHAR16> Entry(AllocateZeroPool(Size), Password ? Size : 0);
  if (!Entry) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Count = 0;
  EFI_STATUS Status = RunEntry(Window, Entry.Get(), MaxLength, &Count);
  // On failure, Escape included, Entry keeps the buffer and frees it on return. An empty InputText
  // still hands out an empty string to free, while an empty password succeeds with NULL.
  if (!EFI_ERROR(Status)) {
    *Length = Count;
    *Text = Count > 0 || !Password ? Entry.Release() : nullptr;
  }
  return Status;
}

EFI_STATUS EFIAPI InputText(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines, VOID *Reserved2,
                            UINT16 MaxLength, UINT16 *Length, CHAR16 **Text) {
  DIALOG_WINDOW Window = {};
  Window.Title = Title;
  Window.Lines = Lines;
  return EntryDialog(&Window, MaxLength, FALSE, Length, Text);
}

// ShowButtons and ShowMessage: *Selected as the status says (SelectedOut may be NULL).
EFI_STATUS ButtonDialog(CHAR16 *Title, SETUP_DIALOG_LINE **Lines, SETUP_DIALOG_BUTTON **Buttons,
                        UINT16 DefaultIndex, UINT64 *SelectedOut, BOOLEAN TimeoutEnabled, UINT8 TimeoutSeconds) {
  if (Buttons == nullptr || Buttons[0] == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DIALOG_WINDOW Window = {};
  Window.Title = Title;
  Window.Lines = Lines;
  Window.Buttons = Buttons;
  UINTN Chosen = 0;
  // Zero seconds means no countdown, even when TimeoutEnabled is set.
  EFI_STATUS Status = RunButtons(&Window, DefaultIndex, TimeoutEnabled ? TimeoutSeconds : 0, &Chosen);
  if (SelectedOut != nullptr) {
    // EFI_TIMEOUT is an error code but still carries a choice, so EFI_ERROR would be the wrong
    // test. Failures other than Escape leave *SelectedOut untouched.
    if (Status == EFI_SUCCESS || Status == EFI_TIMEOUT) {
      *SelectedOut = WindowButtonValue(&Window, Chosen);
    } else if (Status == EFI_ABORTED) {
      *SelectedOut = SETUP_DIALOG_NOTHING_SELECTED;
    }
  }
  return Status;
}

EFI_STATUS EFIAPI ShowButtons(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines,
                              SETUP_DIALOG_BUTTON **Buttons, UINT64 Reserved2, BOOLEAN Option1, BOOLEAN Option2,
                              UINT16 DefaultIndex, UINT64 *Selected, BOOLEAN TimeoutEnabled, UINT8 TimeoutSeconds) {
  // ShowMessage accepts a NULL result pointer; this service does not.
  if (Selected == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ButtonDialog(Title, Lines, Buttons, DefaultIndex, Selected, TimeoutEnabled, TimeoutSeconds);
}

EFI_STATUS EFIAPI ShowMessage(CHAR16 *Title, UINTN Reserved, SETUP_DIALOG_LINE **Lines, SETUP_DIALOG_BUTTON **Buttons,
                              UINT64 Reserved2, UINT8 Option1, UINT8 Option2, UINT16 DefaultIndex, UINT64 *Result,
                              UINT8 TimeoutEnabled, UINT8 TimeoutSeconds, UINT8 Option3) {
  return ButtonDialog(Title, Lines, Buttons, DefaultIndex, Result, TimeoutEnabled != 0, TimeoutSeconds);
}

EFI_STATUS EFIAPI Unsupported() {
  return EFI_UNSUPPORTED;
}

// --- SetupPasswordDialogProtocol ----------------------------------------------------------------

EFI_STATUS EFIAPI PromptPassword(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, BOOLEAN Mask, UINT16 MaxLength,
                                 UINT16 *Length, CHAR16 **Text) {
  if (Lines == nullptr && LineCount > 0) {
    return EFI_INVALID_PARAMETER;
  }
  DIALOG_WINDOW Window = {};
  Window.Title = Title;
  Window.PlainLines = Lines;
  Window.PlainLineCount = LineCount;
  Window.MaskEntry = Mask;
  return EntryDialog(&Window, MaxLength, TRUE, Length, Text);
}

EFI_STATUS EFIAPI ShowPasswordMessage(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, BOOLEAN Option,
                                      CHAR16 **ButtonLabels, UINT16 Reserved, UINT64 Reserved2) {
  if (LineCount > SETUP_PASSWORD_MESSAGE_MAX_LINES || (Lines == nullptr && LineCount > 0) ||
      ButtonLabels == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DIALOG_WINDOW Window = {};
  Window.Title = Title;
  Window.PlainLines = Lines;
  Window.PlainLineCount = LineCount;
  Window.HasSingleButton = TRUE;
  Window.SingleLabel = ButtonLabels[0];
  UINTN Chosen = 0;
  // The index is dropped, as there is one button: Enter gives EFI_SUCCESS and Escape EFI_ABORTED.
  return RunButtons(&Window, 0, 0, &Chosen);
}

// Filled by position, so the order must match the protocol's members: slots 0, 4, 9 and 10 have a
// dialog behind them.
constinit SETUP_DIALOG_PROTOCOL gDialog = {ShowProgress, Unsupported, Unsupported, Unsupported,
                                           InputText,    Unsupported, Unsupported, Unsupported,
                                           Unsupported,  ShowButtons, ShowMessage};
constinit SETUP_PASSWORD_DIALOG_PROTOCOL gPasswordDialog = {PromptPassword, ShowPasswordMessage};

BOOLEAN Installed(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Interface));
}

} // namespace

EFI_STATUS EFIAPI SetupDialogsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Installed(gSetupDialogProtocolGuid) || Installed(gSetupPasswordDialogProtocolGuid)) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HANDLE Handle = nullptr;
  // A NULL handle asks for a new one. The call installs both protocols or neither, and the last
  // nullptr ends its list.
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gSetupDialogProtocolGuid, &gDialog,
                                                &gSetupPasswordDialogProtocolGuid, &gPasswordDialog, nullptr);
}
