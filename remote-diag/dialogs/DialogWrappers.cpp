// The dialog layer over SetupDialogProtocol: the driver's messages, message
// boxes with buttons, the progress window and the text entry.
#include "dialogs/DialogWrappers.h"

#include "entry/RemoteDiagModule.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupDialog.h>

#include <DialogButtonsStrings.h>

namespace RemoteDiag {

namespace {

struct BUTTON_DEFINITION {
  UINT8 Bit;
  EFI_STRING_ID LabelId; // in the button-label package
};

// The order in which buttons are offered, whatever their bits.
constexpr BUTTON_DEFINITION ButtonOrder[] = {
    {DIALOG_BUTTON_OK, 2},    {DIALOG_BUTTON_YES, 4},    {DIALOG_BUTTON_CONTINUE, 8}, {DIALOG_BUTTON_RETRY, 6},
    {DIALOG_BUTTON_CANCEL, 3}, {DIALOG_BUTTON_NO, 5},    {DIALOG_BUTTON_ABORT, 7},
};
constexpr UINTN BUTTON_COUNT = sizeof(ButtonOrder) / sizeof(ButtonOrder[0]);

CHAR16 EmptyText[] = u"";

const SETUP_DIALOG_PROTOCOL *LocateDialogs(EFI_STATUS *Status) {
  VOID *Interface = nullptr;
  *Status = gBS->LocateProtocol(&gSetupDialogProtocolGuid, nullptr, &Interface);
  if (!EFI_ERROR(*Status) && Interface == nullptr) {
    *Status = EFI_NOT_FOUND;
  }
  return EFI_ERROR(*Status) ? nullptr : static_cast<const SETUP_DIALOG_PROTOCOL *>(Interface);
}

// Count + Extra line items, each with Colour, the first Count with the
// texts of Lines[i] (Texts may hold NULL entries), the Extra ones with the
// empty text, and the NULL-terminated array pointing at them. Both are pool
// memory; FALSE when either cannot be allocated.
struct LINE_ITEMS {
  PoolPtr<SETUP_DIALOG_LINE> Items;
  PoolPtr<SETUP_DIALOG_LINE *> Array;
};

BOOLEAN BuildLines(LINE_ITEMS *Out, CHAR16 *const *Texts, UINTN Count, const UINT32 *Colours, UINTN Extra = 0) {
  // A count whose arrays cannot even be sized cannot be allocated either.
  if (Count >= MAX_UINTN / sizeof(SETUP_DIALOG_LINE) - Extra) {
    return FALSE;
  }
  const UINTN Total = Count + Extra;
  Out->Items.Reset(AllocateZeroPool(Total * sizeof(SETUP_DIALOG_LINE)));
  Out->Array.Reset(AllocateZeroPool((Total + 1) * sizeof(SETUP_DIALOG_LINE *)));
  if (!Out->Items || !Out->Array) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Total; ++Index) {
    SETUP_DIALOG_LINE *Line = &Out->Items.Get()[Index];
    Line->Kind = SETUP_DIALOG_LINE_TEXT;
    Line->Colour = Colours == nullptr ? SETUP_DIALOG_COLOUR_DEFAULT : Colours[Index];
    Line->Text = Index < Count ? Texts[Index] : EmptyText;
    Out->Array.Get()[Index] = Line;
  }
  return TRUE;
}

// What every wrapper does first: the title and the lines must be given, the
// dialog service is located (into *Dialogs) and the line items are built
// (into *Items, as BuildLines does).
EFI_STATUS PrepareDialog(CHAR16 *Title, CHAR16 *const *Lines, UINTN Count, const UINT32 *Colours, UINTN Extra,
                         LINE_ITEMS *Items, const SETUP_DIALOG_PROTOCOL **Dialogs) {
  if (Title == nullptr || Lines == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  *Dialogs = LocateDialogs(&Status);
  if (*Dialogs == nullptr) {
    return Status;
  }
  return BuildLines(Items, Lines, Count, Colours, Extra) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// A key pressed before a dialog appears must not answer it.
VOID DiscardPendingKeys() {
  if (gST == nullptr || gST->ConIn == nullptr || gST->ConIn->ReadKeyStroke == nullptr) {
    return;
  }
  EFI_INPUT_KEY Key;
  // Bounded so that an input device that never runs dry cannot hold the
  // dialog back for ever.
  for (UINTN Count = 0; Count < 4096; ++Count) {
    if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      return;
    }
  }
}

// The handle of the button labels: the first package list already under
// their GUID, else the package added now.
EFI_STATUS FindButtonLabels() {
  if (gModule.DialogButtonHiiHandle != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(&gDialogButtonPackageGuid);
  if (Handles != nullptr) {
    gModule.DialogButtonHiiHandle = Handles[0];
    FreePool(Handles);
  }
  if (gModule.DialogButtonHiiHandle == nullptr) {
    gModule.DialogButtonHiiHandle =
        HiiAddPackages(&gDialogButtonPackageGuid, nullptr, DialogButtonsStringPackages, nullptr);
  }
  return gModule.DialogButtonHiiHandle == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

BOOLEAN IsOffered(SETUP_DIALOG_BUTTON *const *Buttons, UINT64 Value) {
  for (UINTN Index = 0; Buttons[Index] != nullptr; ++Index) {
    if (Buttons[Index]->Value == Value) {
      return TRUE;
    }
  }
  return FALSE;
}

// Shows the box until the user answers it with an offered button, Escape or
// the countdown.
EFI_STATUS RunMessageLoop(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, SETUP_DIALOG_BUTTON **Buttons,
                          UINT16 DefaultIndex, UINT8 TimeoutSeconds, UINT64 *Selected) {
  if (Selected == nullptr || Buttons == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller's lines and one empty line after them.
  LINE_ITEMS Items;
  const SETUP_DIALOG_PROTOCOL *Dialogs = nullptr;
  EFI_STATUS Status = PrepareDialog(Title, Lines, LineCount, nullptr, 1, &Items, &Dialogs);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINTN FailedShowings = 0;
  for (;;) {
    DiscardPendingKeys();
    Status = Dialogs->ShowButtons(Title, 0, Items.Array.Get(), Buttons, 0, FALSE, TRUE, DefaultIndex, Selected,
                                  TimeoutSeconds != 0 ? TRUE : FALSE, TimeoutSeconds);
    if (Status == EFI_ABORTED || Status == EFI_TIMEOUT) {
      return Status;
    }
    if (Status == EFI_SUCCESS) {
      if (IsOffered(Buttons, *Selected)) {
        return EFI_SUCCESS;
      }
      continue; // not an answer: ask again
    }
    if (++FailedShowings >= MESSAGE_DIALOG_MAX_FAILED_SHOWINGS) {
      return Status;
    }
  }
}

} // namespace

CHAR16 *GetDriverStringInPlatformLanguage(EFI_STRING_ID Id) {
  if (gModule.DriverHiiHandle == nullptr) {
    return nullptr;
  }
  return HiiGetString(gModule.DriverHiiHandle, Id, nullptr);
}

CHAR16 *GetDriverString(EFI_STRING_ID Id) {
  CHAR16 *Text = GetDriverStringInPlatformLanguage(Id);
  if (Text == nullptr && gModule.DriverHiiHandle != nullptr) {
    Text = HiiGetString(gModule.DriverHiiHandle, Id, "en-US");
  }
  return Text;
}

EFI_STATUS ShowMessageDialog(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, UINT8 ButtonMask,
                             UINT16 DefaultMask, UINT8 TimeoutSeconds, UINT64 *Selected) {
  EFI_STATUS Status = FindButtonLabels();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The buttons live here for the call; their labels are read now.
  SETUP_DIALOG_BUTTON Items[BUTTON_COUNT] = {};
  SETUP_DIALOG_BUTTON *Buttons[BUTTON_COUNT + 1] = {};
  UINTN Offered = 0;
  UINT16 DefaultIndex = 0;
  for (const BUTTON_DEFINITION &Button : ButtonOrder) {
    if ((ButtonMask & Button.Bit) == 0) {
      continue;
    }
    Items[Offered].Label = HiiGetString(gModule.DialogButtonHiiHandle, Button.LabelId, nullptr);
    Items[Offered].Value = Button.Bit;
    Buttons[Offered] = &Items[Offered];
    if ((DefaultMask & Button.Bit) != 0) {
      DefaultIndex = static_cast<UINT16>(Offered);
    }
    ++Offered;
  }

  Status = LineCount == 0 ? EFI_INVALID_PARAMETER
                          : RunMessageLoop(Title, Lines, LineCount, Offered == 0 ? nullptr : Buttons,
                                           DefaultIndex, TimeoutSeconds, Selected);
  for (UINTN Index = 0; Index < Offered; ++Index) {
    FreePoolAndClear(&Items[Index].Label);
  }
  return Status;
}

BOOLEAN ConfirmYesNo(CHAR16 *Title, CHAR16 **Lines) {
  UINT64 Selected = DIALOG_BUTTON_YES;
  const EFI_STATUS Status =
      ShowMessageDialog(Title, Lines, 1, DIALOG_BUTTON_YES | DIALOG_BUTTON_NO, DIALOG_BUTTON_YES, 0, &Selected);
  return Status == EFI_SUCCESS && Selected == DIALOG_BUTTON_YES ? TRUE : FALSE;
}

EFI_STATUS ShowProgressDialog(CHAR16 *Title, CHAR16 **Lines, UINT8 Percent) {
  LINE_ITEMS Items;
  const SETUP_DIALOG_PROTOCOL *Dialogs = nullptr;
  const EFI_STATUS Status = PrepareDialog(Title, Lines, 2, nullptr, 0, &Items, &Dialogs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SETUP_DIALOG_BAR Bar = {};
  Bar.Kind = 0;
  Bar.Label = EmptyText;
  Bar.Percent = Percent;
  SETUP_DIALOG_BAR *Bars[2] = {&Bar, nullptr};
  return Dialogs->ShowProgress(Title, 0, Items.Array.Get(), Bars);
}

EFI_STATUS ShowInputDialog(CHAR16 *Title, CHAR16 **Lines, CHAR16 *Entered, UINT16 *EnteredSize) {
  if (Entered == nullptr || EnteredSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINT32 Colours[4] = {SETUP_DIALOG_COLOUR_INFORMATION, SETUP_DIALOG_COLOUR_INFORMATION,
                                 SETUP_DIALOG_COLOUR_INFORMATION, SETUP_DIALOG_COLOUR_DEFAULT};
  LINE_ITEMS Items;
  const SETUP_DIALOG_PROTOCOL *Dialogs = nullptr;
  EFI_STATUS Status = PrepareDialog(Title, Lines, 4, Colours, 0, &Items, &Dialogs);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT16 Length = 0;
  PoolPtr<CHAR16> Text;
  Status = Dialogs->InputText(Title, 0, Items.Array.Get(), nullptr, INPUT_MAX_CHARS, &Length, Text.Out());

  ZeroMem(Entered, INPUT_BUFFER_CHARS * sizeof(CHAR16));
  *EnteredSize = sizeof(CHAR16);
  if (Status == EFI_SUCCESS) {
    if (Length >= 1 && Length <= INPUT_MAX_CHARS && Text) {
      // Never past the text's own end, whatever Length claims.
      const UINTN Kept = StrnLenS(Text.Get(), Length);
      CopyMem(Entered, Text.Get(), Kept * sizeof(CHAR16));
      *EnteredSize = static_cast<UINT16>((Kept + 1) * sizeof(CHAR16));
    }
    return EFI_SUCCESS;
  }
  // Escape reads as an empty entry.
  return Status == EFI_ABORTED ? EFI_SUCCESS : Status;
}

} // namespace RemoteDiag
