// Boot application of the dialog services' VM test: SetupDialogsDxe starts in
// OVMF, then every entry the setup drivers call is called the way they call
// it, answered by keys that press-keys.sh sends through QEMU's monitor. Each
// check that waits for keys first prints "DIALOGS-KEYS: <name>", the line the
// script waits for before it types; the countdown check gets no key at all.
#include "VmBoot.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupDialog.h>
#include <Protocol/SetupPasswordDialog.h>

namespace {

// Drops const so that string literals fit the CHAR16 pointers of the dialog protocols. A write
// through the result would be undefined behaviour when it points to a literal.
CHAR16 *Chars(const CHAR16 *Text) {
  return const_cast<CHAR16 *>(Text);
}

// Looks the protocol up afresh on each call and turns a failed lookup into nullptr, which the
// checks report as EFI_NOT_FOUND instead of calling through it.
SETUP_DIALOG_PROTOCOL *Dialog() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gSetupDialogProtocolGuid, nullptr, &Interface))
             ? nullptr
             : static_cast<SETUP_DIALOG_PROTOCOL *>(Interface);
}

SETUP_PASSWORD_DIALOG_PROTOCOL *PasswordDialog() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gSetupPasswordDialogProtocolGuid, nullptr, &Interface))
             ? nullptr
             : static_cast<SETUP_PASSWORD_DIALOG_PROTOCOL *>(Interface);
}

// The seconds of the day by the real-time clock (0 when it cannot be read).
UINT32 Now() {
  EFI_TIME Time = {};
  // One second resolution: 01:02:03 gives 3600 + 120 + 3 = 3723. Midnight also gives 0, so the
  // result alone does not tell a failed read from 00:00:00.
  return EFI_ERROR(gRT->GetTime(&Time, nullptr)) ? 0 : UINT32(Time.Hour) * 3600 + Time.Minute * 60 + Time.Second;
}

// Turns "the status was the expected one" into EFI_SUCCESS, even when that status is itself an
// error: EFI_ABORTED expected and received counts as success. The steps below all expect
// EFI_SUCCESS, so the real status shows only in the line printed here.
EFI_STATUS Expect(const CHAR16 *What, EFI_STATUS Expected, EFI_STATUS Actual) {
  if (Actual != Expected) {
    VmBootPrintLine(u"%s: %r, expected %r", What, Actual, Expected);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// A failure here does not stop the plan, so the later checks still test for a missing protocol
// themselves.
EFI_STATUS CheckProtocols(const VM_BOOT_CONTEXT *Context) {
  return Dialog() != nullptr && PasswordDialog() != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The window RemoteDiagDxe redraws while a run proceeds: two lines, one bar.
EFI_STATUS CheckProgress(const VM_BOOT_CONTEXT *Context) {
  SETUP_DIALOG_LINE First = {0, 0, Chars(u"Step 1/4 - Configuring the network")};
  SETUP_DIALOG_LINE Second = {0, 0, Chars(u"This may take a few minutes")};
  // No count is passed for the lines or the bars; a nullptr entry ends each array.
  SETUP_DIALOG_LINE *Lines[] = {&First, &Second, nullptr};
  // Bars holds a pointer to this one object, so changing Bar.Percent in the loop is enough to
  // change what the next call shows.
  SETUP_DIALOG_BAR Bar = {0, Chars(u""), 0};
  SETUP_DIALOG_BAR *Bars[] = {&Bar, nullptr};
  // Five calls: 0, 25, 50, 75 and 100. The last increment gives 125, which still fits in UINT8 and
  // ends the loop; the first failing call ends it early.
  for (UINT8 Percent = 0; Percent <= 100; Percent += 25) {
    Bar.Percent = Percent;
    EFI_STATUS Status = Dialog() == nullptr ? EFI_NOT_FOUND : Dialog()->ShowProgress(Chars(u"Remote Quillet Execution"), 0, Lines, Bars);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// An input dialog as EditTextField and ShowInputDialog call it; *Text is freed.
EFI_STATUS Input(const CHAR16 *Name, UINT16 MaxLength, EFI_STATUS Expected, const CHAR16 *ExpectedText) {
  SETUP_DIALOG_LINE Current = {0, SETUP_DIALOG_COLOUR_INFORMATION, Chars(u"Current Setting: none")};
  SETUP_DIALOG_LINE Hint = {SETUP_DIALOG_LINE_CLEAR_HINT, 0,
                            Chars(u"Press the space key followed by the enter key to clear current setting")};
  SETUP_DIALOG_LINE *Lines[] = {&Current, &Hint, nullptr};
  // Starts at a value no case expects, so a service that leaves the length unwritten on escape
  // fails the Length != 0 test below.
  UINT16 Length = 0xFFFF;
  CHAR16 *Text = nullptr;
  // Tested before the marker line goes out, so that no keys are requested for a dialog that cannot
  // open.
  if (Dialog() == nullptr) {
    return EFI_NOT_FOUND;
  }
  VmBootPrintLine(u"DIALOGS-KEYS: %s", Name);
  EFI_STATUS Status = Dialog()->InputText(Chars(u"Serial Number"), 0, Lines, nullptr, MaxLength, &Length, &Text);
  VmBootPrintLine(u"%s: %r, length %u, text \"%s\"", Name, Status, UINT32(Length), Text);
  EFI_STATUS Result = Expect(Name, Expected, Status);
  // The text is judged apart from the status, and a mismatch fails the check even when the status
  // was right. Without an expected text, Text must be null and Length 0; otherwise Length must
  // count the characters without the terminator, 8 for "Hello 42".
  if (ExpectedText == nullptr ? Text != nullptr || Length != 0
                              : Text == nullptr || StrCmp(Text, ExpectedText) != 0 || Length != StrLen(ExpectedText)) {
    Result = EFI_DEVICE_ERROR;
  }
  FreePool(Text);
  return Result;
}

EFI_STATUS CheckTyping(const VM_BOOT_CONTEXT *Context) {
  return Input(u"typing", 32, EFI_SUCCESS, u"Hello 42");
}
// The expected text is exactly as long as the limit of 3, so reaching the limit must still end in
// EFI_SUCCESS.
EFI_STATUS CheckMaximumLength(const VM_BOOT_CONTEXT *Context) {
  return Input(u"maximum length", 3, EFI_SUCCESS, u"abc");
}
EFI_STATUS CheckEntryEscape(const VM_BOOT_CONTEXT *Context) {
  return Input(u"entry escape", 32, EFI_ABORTED, nullptr);
}

EFI_STATUS CheckPassword(const VM_BOOT_CONTEXT *Context) {
  // This protocol takes an explicit line count, the 1 in the call below, so the array has no
  // nullptr at its end.
  CHAR16 *Lines[] = {Chars(u"Please type in your new password")};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  if (PasswordDialog() == nullptr) {
    return EFI_NOT_FOUND;
  }
  VmBootPrintLine(u"DIALOGS-KEYS: password");
  EFI_STATUS Status = PasswordDialog()->PromptPassword(Chars(u"Create BIOS Administrator Password"), 1, Lines, TRUE,
                                                       32, &Length, &Text);
  // Only the status and length are printed, which keeps the typed password out of the console log.
  VmBootPrintLine(u"password: %r, length %u", Status, UINT32(Length));
  EFI_STATUS Result = Expect(u"password", EFI_SUCCESS, Status);
  if (Text == nullptr || StrCmp(Text, u"s3cret") != 0 || Length != 6) {
    Result = EFI_DEVICE_ERROR;
  }
  if (Text != nullptr) {
    // Wiped before it is freed, because freeing does not promise to clear the memory. Length
    // counts characters, so 6 of them make 12 bytes.
    SecureZeroMem(Text, Length * sizeof(CHAR16));
    FreePool(Text);
  }
  return Result;
}

// ShowMessageDialog's call: Ok, Yes, Cancel with the given default and countdown.
EFI_STATUS Buttons(const CHAR16 *Name, UINT16 DefaultIndex, UINT8 Seconds, UINT64 *Selected) {
  // The second field is the value the checks expect in *Selected, not the position in the row: Yes
  // is at index 1 but stands for 0x04.
  SETUP_DIALOG_BUTTON Ok = {Chars(u"Ok"), 0x01};
  SETUP_DIALOG_BUTTON Yes = {Chars(u"Yes"), 0x04};
  SETUP_DIALOG_BUTTON Cancel = {Chars(u"Cancel"), 0x02};
  SETUP_DIALOG_BUTTON *Row[] = {&Ok, &Yes, &Cancel, nullptr};
  SETUP_DIALOG_LINE First = {0, 0, Chars(u"Remote Quillet will be executed in few seconds.")};
  SETUP_DIALOG_LINE Second = {0, 0, Chars(u"If you want to cancel, press ESC, or press ENTER to continue.")};
  SETUP_DIALOG_LINE Empty = {0, 0, Chars(u"")};
  SETUP_DIALOG_LINE *Lines[] = {&First, &Second, &Empty, nullptr};
  if (Dialog() == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A countdown must run out untouched, so its marker is left out and the script is not told to
  // type.
  if (Seconds == 0) {
    VmBootPrintLine(u"DIALOGS-KEYS: %s", Name);
  }
  *Selected = 0x1234;
  EFI_STATUS Status = Dialog()->ShowButtons(Chars(u"Remote Quillet Execution"), 0, Lines, Row, 0, FALSE, TRUE,
                                            DefaultIndex, Selected, Seconds != 0, Seconds);
  // A value still at 0x1234 here shows that the service did not write a selection.
  VmBootPrintLine(u"%s: %r, selected 0x%lx", Name, Status, *Selected);
  return Status;
}

EFI_STATUS CheckChoice(const VM_BOOT_CONTEXT *Context) {
  UINT64 Selected = 0;
  // The default is index 0, Ok, while the expected value 0x02 belongs to Cancel, so accepting the
  // default does not pass.
  EFI_STATUS Result = Expect(u"choice", EFI_SUCCESS, Buttons(u"choice", 0, 0, &Selected));
  return !EFI_ERROR(Result) && Selected == 0x02 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS CheckButtonsEscape(const VM_BOOT_CONTEXT *Context) {
  UINT64 Selected = 0;
  EFI_STATUS Result = Expect(u"buttons escape", EFI_ABORTED, Buttons(u"buttons escape", 0, 0, &Selected));
  return !EFI_ERROR(Result) && Selected == SETUP_DIALOG_NOTHING_SELECTED ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Nobody presses a key: the 2-second countdown runs out.
EFI_STATUS CheckCountdown(const VM_BOOT_CONTEXT *Context) {
  UINT64 Selected = 0;
  const UINT32 Start = Now();
  // Default index 1 is Yes, so running out of time must report EFI_TIMEOUT and still hand back
  // 0x04.
  EFI_STATUS Result = Expect(u"countdown", EFI_TIMEOUT, Buttons(u"countdown", 1, 2, &Selected));
  // Adding a day before subtracting keeps the unsigned result right across midnight: from 86399 to
  // 1 gives (1 + 86400 - 86399) % 86400 = 2.
  const UINT32 Elapsed = (Now() + 86400 - Start) % 86400;
  VmBootPrintLine(u"countdown: about %u s", Elapsed);
  // The range allows for whole-second clock readings and a slow machine. If the clock cannot be
  // read at all, both readings are 0 and the check fails on Elapsed >= 1.
  return !EFI_ERROR(Result) && Selected == 0x04 && Elapsed >= 1 && Elapsed <= 10 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// ShowSetupMessage's call of the eleventh entry.
EFI_STATUS CheckMessage(const VM_BOOT_CONTEXT *Context) {
  SETUP_DIALOG_LINE Line = {0, 0, Chars(u"Passwords are not the same, Please try again")};
  SETUP_DIALOG_LINE *Lines[] = {&Line, nullptr};
  SETUP_DIALOG_BUTTON Ok = {Chars(u"OK"), 0};
  SETUP_DIALOG_BUTTON *Row[] = {&Ok, nullptr};
  UINT64 Result = 0;
  if (Dialog() == nullptr) {
    return EFI_NOT_FOUND;
  }
  VmBootPrintLine(u"DIALOGS-KEYS: message");
  EFI_STATUS Status =
      Dialog()->ShowMessage(Chars(u"Create BIOS Administrator Password"), 0, Lines, Row, 0, 1, 0, 0, &Result, 0, 0, 1);
  // The result value is only logged; the status alone decides this check.
  VmBootPrintLine(u"message: %r, result 0x%lx", Status, Result);
  return Expect(u"message", EFI_SUCCESS, Status);
}

// ShowPasswordPolicy's call.
EFI_STATUS CheckPasswordMessage(const VM_BOOT_CONTEXT *Context) {
  CHAR16 *Lines[] = {Chars(u"Error : Doesn't meet the Password Policy requirements "),
                     Chars(u"Please select another password that meets all of the following criteria "),
                     Chars(u"Password Minimum Length  : 8 characters")};
  CHAR16 *Labels[] = {Chars(u"OK")};
  if (PasswordDialog() == nullptr) {
    return EFI_NOT_FOUND;
  }
  VmBootPrintLine(u"DIALOGS-KEYS: password message");
  // The 3 is the number of entries in Lines and must change with it.
  EFI_STATUS Status =
      PasswordDialog()->ShowPasswordMessage(Chars(u"Password Policies"), 3, Lines, TRUE, Labels, 0, 0);
  return Expect(u"password message", EFI_SUCCESS, Status);
}

// The driver must load first, since the checks look up the protocols it is to provide. The order
// also fixes the order of the key markers, whose names come from the checks and not from these
// labels.
constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"SetupDialogsDxe.efi"),
    VmBootCheck(u"protocols", CheckProtocols),
    VmBootCheck(u"progress window", CheckProgress),
    VmBootCheck(u"typing", CheckTyping),
    VmBootCheck(u"maximum length", CheckMaximumLength),
    VmBootCheck(u"entry escape", CheckEntryEscape),
    VmBootCheck(u"password", CheckPassword),
    VmBootCheck(u"choice", CheckChoice),
    VmBootCheck(u"buttons escape", CheckButtonsEscape),
    VmBootCheck(u"countdown", CheckCountdown),
    VmBootCheck(u"message", CheckMessage),
    VmBootCheck(u"password message", CheckPasswordMessage),
};
// The step count follows the table; with these 12 entries the verdict is PASS only at 12 of 12.
constexpr VM_BOOT_PLAN kPlan = {u"setup dialogs", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI DialogsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
