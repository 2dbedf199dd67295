#include "FrontPage.h"

#include "SetupBrowserPresence.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PasswordStore.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SetupPasswordDialog.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

namespace {

struct FORMSET {
  const CHAR16 *Name; // for the console lines
  const EFI_GUID *Guid;
  EFI_HII_HANDLE Handle;
  CHAR16 *Title; // pool: the formset's title in the platform language
};

constinit FORMSET gFormsets[] = {
    {u"Main", &MainFormsetGuid, nullptr, nullptr},
    {u"Security", &SecurityFormsetGuid, nullptr, nullptr},
    {u"Advanced", &AdvancedFormsetGuid, nullptr, nullptr},
    {u"UEFI Drivers", &UefiDriversFormsetGuid, nullptr, nullptr},
};

enum MENU_ACTION : UINTN { MENU_RESTART = ARRAY_SIZE(gFormsets), MENU_POWER_OFF, MENU_ITEMS };

constexpr UINTN kMenuRow = 4;
constexpr UINTN kMenuColumn = 4;
constexpr UINTN kNormal = EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE;
constexpr UINTN kSelected = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
constexpr UINTN kHeading = EFI_WHITE | EFI_BACKGROUND_BLUE;

constinit EFI_FORM_BROWSER2_PROTOCOL *gBrowser = nullptr;
// The browser asked for a reset (a saved setting needs one): the list ends
// and the machine restarts.
constinit BOOLEAN gResetRequested = FALSE;

// A line on the console (which also reaches the serial port), for scripts.
VOID Announce(const CHAR16 *Format, ...) {
  CHAR16 Line[160];
  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Line, sizeof Line, Format, Marker);
  VA_END(Marker);
  gST->ConOut->OutputString(gST->ConOut, Line);
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"\r\n"));
}

// The title string of the formset's FORM_SET opcode, in the platform
// language; NULL when it cannot be read.
CHAR16 *FormsetTitle(EFI_HII_HANDLE Handle) {
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(HiiExportPackageList(Handle, &List, &Size))) {
    return nullptr;
  }
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
  IfrListWalk Walk(Export.Get(), Size);
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN OpLength = 0;
  while (Walk.Next(&Op, &OpLength)) {
    if (Op->OpCode == EFI_IFR_FORM_SET_OP && OpLength >= offsetof(EFI_IFR_FORM_SET, Help)) {
      EFI_STRING_ID Title = 0;
      CopyMem(&Title, reinterpret_cast<const UINT8 *>(Op) + offsetof(EFI_IFR_FORM_SET, FormSetTitle),
              sizeof Title);
      return HiiGetString(Handle, Title, nullptr);
    }
  }
  return nullptr;
}

// The formsets SetupPagesDxe registered, with their titles.
EFI_STATUS FindFormsets() {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupHiiHandleProtocolGuid, nullptr, &Found);
  const auto *Lookup = static_cast<const SETUP_HII_HANDLE_PROTOCOL *>(Found);
  if (EFI_ERROR(Status) || Lookup == nullptr || Lookup->GetHiiHandle == nullptr) {
    Announce(u"FRONT-PAGE: the setup pages are not registered (SetupHiiHandleProtocol: %r)", Status);
    return EFI_NOT_FOUND;
  }
  Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) {
    Announce(u"FRONT-PAGE: no form browser: %r", Status);
    return EFI_NOT_FOUND;
  }
  gBrowser = static_cast<EFI_FORM_BROWSER2_PROTOCOL *>(Found);
  UINTN Registered = 0;
  for (FORMSET &Formset : gFormsets) {
    Formset.Handle = Lookup->GetHiiHandle(Formset.Guid);
    if (Formset.Handle != nullptr) {
      Formset.Title = FormsetTitle(Formset.Handle);
      Registered++;
    }
  }
  return Registered == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

VOID ReleaseFormsets() {
  for (FORMSET &Formset : gFormsets) {
    if (Formset.Title != nullptr) {
      FreePool(Formset.Title);
      Formset.Title = nullptr;
    }
    Formset.Handle = nullptr;
  }
}

// The platform's password store, or NULL when there is none.
const PASSWORD_STORE_PROTOCOL *PasswordStore() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gPasswordStoreProtocolGuid, nullptr, &Interface))
             ? nullptr
             : static_cast<const PASSWORD_STORE_PROTOCOL *>(Interface);
}

// Whether the store holds the password Name; its record key in *Key.
BOOLEAN PasswordExists(const PASSWORD_STORE_PROTOCOL *Store, const CHAR16 *Name, UINT64 *Key = nullptr) {
  if (Store == nullptr || Store->QueryPassword == nullptr) {
    return FALSE;
  }
  UINT8 Record[PASSWORD_RECORD_SIZE] = {};
  UINTN Size = sizeof Record;
  UINT64 Present = 0;
  CHAR16 Empty[1] = {0};
  if (Store->QueryPassword(const_cast<CHAR16 *>(Name), Empty, &Size, Record, &Present) != EFI_SUCCESS ||
      Present != 1) {
    return FALSE;
  }
  if (Key != nullptr) {
    CopyMem(Key, Record, sizeof *Key);
  }
  return TRUE;
}

// Whether the user may change settings: yes without an administrator
// password in the platform's password store (or without a store), else only
// after typing it (the prompt's text is wiped before it is freed).
// EFI_SUCCESS when write access is to be granted.
EFI_STATUS CheckAdministrator() {
  const PASSWORD_STORE_PROTOCOL *Store = PasswordStore();
  UINT64 Key = 0;
  if (!PasswordExists(Store, PASSWORD_NAME_ADMIN, &Key)) {
    return EFI_SUCCESS;
  }
  VOID *DialogInterface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &DialogInterface)) ||
      DialogInterface == nullptr || Store->VerifyPassword == nullptr) {
    return EFI_NOT_FOUND;
  }
  const auto *Dialog = static_cast<const SETUP_PASSWORD_DIALOG_PROTOCOL *>(DialogInterface);
  Announce(u"FRONT-PAGE: administrator password");
  CHAR16 Title[] = u"BIOS Administrator Password";
  CHAR16 Line[] = u"Enter BIOS Administrator Password";
  CHAR16 *Lines[1] = {Line};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = Dialog->PromptPassword(Title, 1, Lines, TRUE, 32, &Length, &Text);
  const UINTN Characters = Text == nullptr ? 0 : StrnLenS(Text, Length > 32 ? 32 : Length);
  if (!EFI_ERROR(Status)) {
    Status = Text != nullptr && Store->VerifyPassword(Key, PASSWORD_MODE_SETUP, 0, Text, Characters * sizeof(CHAR16))
                 ? EFI_SUCCESS
                 : EFI_ACCESS_DENIED;
  }
  if (Text != nullptr) {
    SecureZeroMem(Text, Characters * sizeof(CHAR16));
    FreePool(Text);
  }
  return Status;
}

// Write access granted at the front page's start (CheckAdministrator).
constinit BOOLEAN gWriteAccess = FALSE;

// The flags of SetupMiscMemFlags the setup pages test, before each visit:
// byte 0 write access, byte 1 an administrator password exists, byte 2 a
// power-on password exists. SetupPagesDxe creates the variable zeroed at
// every boot; its other bytes and its attributes are kept.
EFI_STATUS WriteAccessFlags() {
  UINT8 Flags[16] = {};
  UINTN Size = sizeof Flags;
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(u"SetupMiscMemFlags", &gSetupVariableGuid, &Attributes, &Size, Flags);
  if (EFI_ERROR(Status) || Size < 3) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  const PASSWORD_STORE_PROTOCOL *Store = PasswordStore();
  UINT8 Wanted[3] = {UINT8(gWriteAccess ? 1 : Flags[0]), UINT8(PasswordExists(Store, PASSWORD_NAME_ADMIN) ? 1 : 0),
                     UINT8(PasswordExists(Store, PASSWORD_NAME_POWER_ON) ? 1 : 0)};
  if (CompareMem(Flags, Wanted, sizeof Wanted) == 0) {
    return EFI_SUCCESS;
  }
  CopyMem(Flags, Wanted, sizeof Wanted);
  return gRT->SetVariable(u"SetupMiscMemFlags", &gSetupVariableGuid, Attributes, Size, Flags);
}

EFI_STATUS GrantWriteAccess() {
  const EFI_STATUS Allowed = CheckAdministrator();
  gWriteAccess = !EFI_ERROR(Allowed);
  const EFI_STATUS Written = WriteAccessFlags();
  return EFI_ERROR(Allowed) ? Allowed : Written;
}

// The browser on one form (FormId 0: the formset's first), with the
// presence marker installed while it is up.
EFI_STATUS Browse(FORMSET &Formset, EFI_FORM_ID FormId) {
  WriteAccessFlags(); // the passwords may have changed since the last visit
  EFI_HANDLE Presence = nullptr;
  const EFI_STATUS PresenceStatus = SetupBrowserPresenceBegin(&Presence);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const EFI_STATUS Status = gBrowser->SendForm(gBrowser, &Formset.Handle, 1, const_cast<EFI_GUID *>(Formset.Guid),
                                               FormId, nullptr, &Request);
  if (!EFI_ERROR(PresenceStatus)) {
    SetupBrowserPresenceEnd(Presence);
  }
  if (Request == EFI_BROWSER_ACTION_REQUEST_RESET) {
    gResetRequested = TRUE;
  }
  return Status;
}

// --- The list -----------------------------------------------------------------------

const CHAR16 *ItemText(UINTN Item) {
  if (Item == MENU_RESTART) {
    return u"Restart";
  }
  if (Item == MENU_POWER_OFF) {
    return u"Power Off";
  }
  const FORMSET &Formset = gFormsets[Item];
  return Formset.Title != nullptr ? Formset.Title : Formset.Name;
}

VOID Draw(UINTN Selected) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  Out->EnableCursor(Out, FALSE);
  Out->SetAttribute(Out, kNormal);
  Out->ClearScreen(Out);
  Out->SetAttribute(Out, kHeading);
  Out->SetCursorPosition(Out, kMenuColumn, 1);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"Setup"));
  for (UINTN Item = 0; Item < MENU_ITEMS; Item++) {
    const BOOLEAN Absent = Item < MENU_RESTART && gFormsets[Item].Handle == nullptr;
    Out->SetAttribute(Out, Item == Selected ? kSelected : kNormal);
    Out->SetCursorPosition(Out, kMenuColumn, kMenuRow + Item + (Item >= MENU_RESTART ? 1 : 0));
    CHAR16 Line[80];
    UnicodeSPrint(Line, sizeof Line, u" %-40s%s ", ItemText(Item), Absent ? u"(not registered)" : u"");
    Out->OutputString(Out, Line);
  }
  Out->SetAttribute(Out, kNormal);
  Out->SetCursorPosition(Out, kMenuColumn, kMenuRow + MENU_ITEMS + 2);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"Up/Down: choose   Enter: open   Esc: leave"));
}

EFI_INPUT_KEY WaitForKey() {
  EFI_INPUT_KEY Key = {};
  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      return Key;
    }
  }
}

// The list until the user leaves it: MENU_ITEMS for Esc, or the reset item
// chosen (the caller resets once everything is released).
UINTN RunMenu() {
  UINTN Selected = 0;
  Announce(u"FRONT-PAGE: ready");
  for (;;) {
    Draw(Selected);
    const EFI_INPUT_KEY Key = WaitForKey();
    if (Key.ScanCode == SCAN_ESC) {
      gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
      gST->ConOut->ClearScreen(gST->ConOut);
      return MENU_ITEMS;
    }
    if (Key.ScanCode == SCAN_UP) {
      Selected = (Selected + MENU_ITEMS - 1) % MENU_ITEMS;
    } else if (Key.ScanCode == SCAN_DOWN) {
      Selected = (Selected + 1) % MENU_ITEMS;
    } else if (Key.UnicodeChar == u'\r') {
      if (Selected == MENU_RESTART || Selected == MENU_POWER_OFF) {
        return Selected;
      }
      if (gFormsets[Selected].Handle != nullptr) {
        FORMSET &Formset = gFormsets[Selected];
        Announce(u"FRONT-PAGE: open %s", Formset.Name);
        const EFI_STATUS Status = Browse(Formset, 0);
        Announce(u"FRONT-PAGE: back from %s: %r", Formset.Name, Status);
        if (gResetRequested) {
          Announce(u"FRONT-PAGE: the browser asks for a restart");
          return MENU_RESTART;
        }
      }
    }
  }
}

// --- Every form, for pictures -------------------------------------------------------------

EFI_STATUS WalkScreens() {
  UINTN Shown = 0;
  EFI_STATUS Result = EFI_SUCCESS;
  for (FORMSET &Formset : gFormsets) {
    if (Formset.Handle == nullptr) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = HiiExportPackageList(Formset.Handle, &List, &Size);
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
    if (EFI_ERROR(Status)) {
      Result = Status;
      continue;
    }
    IfrListWalk Walk(Export.Get(), Size);
    const EFI_IFR_OP_HEADER *Op = nullptr;
    UINTN OpLength = 0;
    while (Walk.Next(&Op, &OpLength)) {
      if (Op->OpCode != EFI_IFR_FORM_OP || OpLength < sizeof(EFI_IFR_FORM)) {
        continue;
      }
      EFI_IFR_FORM Form;
      CopyMem(&Form, Op, sizeof Form);
      PoolPtr<CHAR16> Title(HiiGetString(Formset.Handle, Form.FormTitle, nullptr));
      Announce(u"FRONT-PAGE: screen %u %s 0x%04x %s", UINT32(++Shown), Formset.Name, Form.FormId,
               Title ? Title.Get() : u"");
      // What the browser answered is part of the picture's record; the walk
      // goes on to the next form whatever it was.
      Announce(u"FRONT-PAGE: back from screen %u: %r", UINT32(Shown), Browse(Formset, Form.FormId));
    }
  }
  Announce(u"FRONT-PAGE: screens done (%u forms)", UINT32(Shown));
  return Result;
}

// The load options as a terminated text in Text (empty when there are none).
VOID ReadMode(EFI_HANDLE ImageHandle, CHAR16 *Text, UINTN Chars) {
  Text[0] = 0;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) ||
      Loaded == nullptr || Loaded->LoadOptions == nullptr) {
    return;
  }
  const UINTN Count = Loaded->LoadOptionsSize / sizeof(CHAR16);
  UINTN Index = 0;
  for (; Index < Count && Index + 1 < Chars; Index++) {
    const CHAR16 Char = static_cast<const CHAR16 *>(Loaded->LoadOptions)[Index];
    if (Char == 0) {
      break;
    }
    Text[Index] = Char;
  }
  Text[Index] = 0;
}

} // namespace

EFI_STATUS EFIAPI FrontPageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = FindFormsets();
  if (EFI_ERROR(Status)) {
    ReleaseFormsets();
    return Status;
  }
  const EFI_STATUS Access = GrantWriteAccess();
  if (EFI_ERROR(Access)) {
    Announce(u"FRONT-PAGE: write access not granted: %r", Access);
  }
  CHAR16 Mode[32];
  ReadMode(ImageHandle, Mode, ARRAY_SIZE(Mode));
  if (StrCmp(Mode, u"screens") == 0) {
    Status = WalkScreens();
    ReleaseFormsets();
    return Status;
  }
  const UINTN Chosen = RunMenu();
  ReleaseFormsets();
  if (Chosen == MENU_RESTART || Chosen == MENU_POWER_OFF) {
    gRT->ResetSystem(Chosen == MENU_RESTART ? EfiResetCold : EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_DEVICE_ERROR; // the machine did not reset
  }
  return EFI_SUCCESS;
}
