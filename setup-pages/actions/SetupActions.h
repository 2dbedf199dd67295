// What the driver's question handlers share besides the handlers themselves
// (ActionHandlers.h): the requests to the setup defaults service, the
// restart, the message box, the variable sweep of "Save Custom Defaults"
// and the extended CMOS bank.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/PasswordStore.h>
#include <Protocol/SetupDefaults.h>
#include <Protocol/SetupDialog.h>
#include <Protocol/SetupExit.h>
#include <Protocol/SetupPasswordDialog.h>

namespace SetupPages {

// --- Outside services -------------------------------------------------------------------

// LocateProtocol into *Interface; a protocol installed without an interface
// counts as absent (EFI_NOT_FOUND). *Interface is NULL on every failure.
EFI_STATUS LocateInterface(const EFI_GUID *Guid, VOID **Interface);
// The platform's setup exit service, or NULL when it is not installed.
SETUP_EXIT_PROTOCOL *LocateSetupExit();

// --- Restart ------------------------------------------------------------------------------

// ResetSystem with EfiResetCold, status EFI_SUCCESS and no data. It does not
// return; should the firmware's ResetSystem come back all the same, the
// handler answers EFI_DEVICE_ERROR.
EFI_STATUS ColdReset();

// --- The setup defaults service -------------------------------------------------------------

// The service, or NULL when it is not installed (a protocol without an
// interface counts as absent).
const SETUP_DEFAULTS_PROTOCOL *LocateSetupDefaults();

// The module-lifetime requests, one per caller, and the one entry they all
// point at (each fill rewrites it).
enum SETUP_DEFAULTS_CALLER : UINTN {
  SetupDefaultsCallerApplyFactory,
  SetupDefaultsCallerApplyCustom,
  SetupDefaultsCallerSaveCustom,
  SetupDefaultsCallerRestoreSecurity,
  SetupDefaultsCallerCount,
};
// Fills the caller's request: its 16 bytes zeroed, the entry's kind set to
// DEFAULTS_ENTRY_KIND_SETUP and its data pointer to Data, the entry's address
// stored, the entry count set to 1. Returns the request.
DEFAULTS_REQUEST *FillDefaultsRequest(SETUP_DEFAULTS_CALLER Caller, VOID *Data);

// The dialog service, located on first use and kept; NULL while it is not installed.
const SETUP_DIALOG_PROTOCOL *SetupDialogService();

// --- Message box ------------------------------------------------------------------------------

// A message box through SetupDialogProtocol's message entry, every text read
// with GetSetupStringByListGuid: the title, LineCount lines (Lines[0] ...)
// and one button. With Button 0 the button's string ID follows the lines
// (Lines[LineCount]) and is reported as value 0, its position. A line whose
// text is missing ends the lines there (those before it are shown); a
// missing button text shows nothing. EFI_INVALID_PARAMETER for no lines (or
// Lines NULL), EFI_NOT_FOUND without the dialog service or the button text,
// EFI_OUT_OF_RESOURCES when an item cannot be allocated; else the service's
// status (the button chosen is not used). The service is located on first
// use and kept.
EFI_STATUS ShowSetupMessage(EFI_STRING_ID Title, UINT8 FirstFlag, UINT8 SecondFlag, EFI_STRING_ID Button,
                            UINTN LineCount, const EFI_STRING_ID *Lines);

// --- Passwords ---------------------------------------------------------------------------------

// The most characters a password prompt takes.
constexpr UINT16 PASSWORD_ENTRY_MAX_LENGTH = 32;

// One typed password, in a terminated pool copy of the driver's own (the
// dialog's string is wiped and freed as soon as it is taken). Every
// character is zeroed before the copy is freed, on every path.
class PasswordEntry {
public:
  PasswordEntry() = default;
  PasswordEntry(const PasswordEntry &) = delete;
  PasswordEntry &operator=(const PasswordEntry &) = delete;
  ~PasswordEntry() { Clear(); }

  // Takes what a prompt returned: at most Length characters of Text (NULL
  // for an empty entry), which is wiped and freed here.
  EFI_STATUS Take(CHAR16 *Text, UINT16 Length);
  VOID Clear();
  BOOLEAN Typed() const { return mText != nullptr; }
  BOOLEAN Empty() const { return mLength == 0; }
  CHAR16 *Text() const { return mText; }
  UINT16 Length() const { return mLength; }
  UINTN ByteLength() const { return UINTN(mLength) * sizeof(CHAR16); }
  BOOLEAN SameAs(const PasswordEntry &Other) const;

private:
  CHAR16 *mText = nullptr;
  UINT16 mLength = 0;
};

// PromptPassword (one line, masked, at most PASSWORD_ENTRY_MAX_LENGTH
// characters) into Entry; the prompt's status.
EFI_STATUS PromptPasswordEntry(const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog, CHAR16 *Title, CHAR16 *Line,
                               PasswordEntry &Entry);

// The password store, located afresh (NULL when it is not installed).
const PASSWORD_STORE_PROTOCOL *LocatePasswordStore();
// QueryPassword for Name into Record (PASSWORD_RECORD_SIZE bytes); the
// store's status, *Present what it reported.
EFI_STATUS QueryStoredPassword(const PASSWORD_STORE_PROTOCOL *Store, const CHAR16 *Name, UINT8 *Record,
                               UINT64 *Present);
// The record key at the start of a password record.
UINT64 PasswordRecordKey(const UINT8 *Record);

// Whether a local user is enrolled in the store (located once and kept).
BOOLEAN IsLocalUserEnrolled();
// LocalUserAuthorizationProtocol's Authenticate (1): its status, or the
// locate's.
EFI_STATUS AuthenticateLocalUser();
// The clear-password jumper against the form's Clear Password Jumper
// setting: EFI_SUCCESS when a password may be created, else
// EFI_INVALID_PARAMETER (the jumper error shown when the jumper is removed
// and honoured).
EFI_STATUS CheckPasswordJumper();
EFI_STATUS CreatePasswordFlow(const CHAR16 *Name);
EFI_STATUS ChangePasswordFlow(const CHAR16 *Name);
// The password policy message (from the stored ZY_SecurityOptions).
VOID ShowPasswordPolicy(const SETUP_PASSWORD_DIALOG_PROTOCOL *Dialog);
VOID NotifyPasswordChanged(const CHAR16 *Name, BOOLEAN Set);

// --- Security options and defaults ---------------------------------------------------------------

// SmcInProgress into *Value (0 when the variable does not exist); other
// errors leave it untouched. GetVariable's status.
EFI_STATUS ReadSmcInProgress(UINT8 *Value);
// EFI_SUCCESS once the sound service and the copy of ZY_AudioAlert are held
// (each kept once obtained); *Enabled (may be NULL) whether both bytes are
// nonzero.
EFI_STATUS EnsureAudioAlert(BOOLEAN *Enabled = nullptr);
// The administrator's credentials: TRUE when the caller may proceed (a
// system management command in progress, no administrator password, the
// local user authenticated, or the right password typed, then in Password).
BOOLEAN CheckAdminCredential(PasswordEntry &Password);
// The credential check, then the security defaults restored: TRUE when they were.
BOOLEAN RestoreSecurityDefaultsFlow();

// --- Factory data editors ------------------------------------------------------------------------

// The common text editor on Field (Characters characters, at most
// Characters - 1 of them typed): the current setting shown, the entry taken
// through the dialog service's text entry. A single blank clears the field,
// an empty entry keeps it. EFI_BAD_BUFFER_SIZE without a title (or a field
// of fewer than 2 characters), EFI_NOT_FOUND without the dialog service,
// EFI_OUT_OF_RESOURCES, else the dialog's status (the field unchanged unless
// EFI_SUCCESS).
EFI_STATUS EditTextField(CHAR16 *Field, UINT16 Characters, CHAR16 *Title, BOOLEAN AllowClear);
// The editor on the field of question Id in the browser's copy of its
// variable; EFI_INVALID_PARAMETER for a question without a field.
EFI_STATUS EditFactoryField(EFI_QUESTION_ID Id);

// --- Variable sweep ---------------------------------------------------------------------------

// One buffer varstore found in the HII database, as a node of a circular
// doubly linked list with a head node (whose other fields are unused).
struct SETUP_VARSTORE_ENTRY {
  SETUP_VARSTORE_ENTRY *Next;
  SETUP_VARSTORE_ENTRY *Previous;
  EFI_GUID Guid;
  CHAR16 *Name; // pool copy, terminated
  UINT16 Size;  // bytes, from the first declaration
};

// The forms of one package list of the database: a pool copy of its first
// forms package that holds a form-set opcode, from that opcode to the
// package's end, in *Buffer with its size in *Size. The list is exported
// with HiiExportPackageList; a package or opcode whose length is shorter
// than its header or runs past what holds it ends the walk of that list or
// package. EFI_INVALID_PARAMETER for a missing argument, the export's
// failure, EFI_NOT_FOUND when no forms package holds a form set,
// EFI_OUT_OF_RESOURCES when the copy cannot be made. *Buffer is NULL on
// every failure.
EFI_STATUS FindFormSetIfr(EFI_HII_HANDLE HiiHandle, UINTN *Size, UINT8 **Buffer);
// The same on a package list already in memory (BufferSize bytes).
EFI_STATUS FindFormSetIfrInList(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize, UINTN *Size,
                                UINT8 **Buffer);

// Appends to the list every buffer varstore of an IFR stream (as
// FindFormSetIfr yields it) whose GUID and name (compared whole, terminator
// included) are not in it yet, with a UCS-2 copy of its name and its size.
// The walk is bounded as FindFormSetIfr's; a varstore opcode too short for
// its fields, or whose name has no terminator inside the opcode, is skipped.
// EFI_OUT_OF_RESOURCES when an entry cannot be allocated (the entries added
// before it stay), else EFI_SUCCESS.
EFI_STATUS AddVarStoresOfFormSet(SETUP_VARSTORE_ENTRY *Head, const UINT8 *Ifr, UINTN Size);

// Every distinct buffer varstore of every package list of the HII database,
// in discovery order (the database's order of handles, then the order of the
// opcodes). The empty list when there are no handles; NULL when the head
// cannot be allocated. The caller frees it with FreeVarStoreList.
SETUP_VARSTORE_ENTRY *CollectVarStores();
// Unlinks and frees every entry (its name and node) and the head; NULL is
// ignored.
VOID FreeVarStoreList(SETUP_VARSTORE_ENTRY *Head);

// A new pool string: Name (NameBytes bytes, terminator included) followed by
// Suffix (SuffixBytes bytes, terminator included), in a buffer of
// NameBytes + SuffixBytes bytes. NULL when an argument is missing, a size is
// not a whole number of characters ending in the terminator, or the buffer
// cannot be allocated.
CHAR16 *MakeCustomName(const CHAR16 *Name, UINTN NameBytes, const CHAR16 *Suffix, UINTN SuffixBytes);

// "Save Custom Defaults": the browser's current value of every varstore of
// the database into its twin (name + SETUP_DEFAULTS_TWIN_SUFFIX, same GUID,
// boot-service access only, the varstore's size); a varstore the browser
// does not deliver gets none. Then the setup defaults service, when present,
// is asked to save the custom defaults. Statuses are not reported.
VOID SaveCustomDefaultsFlow();

// --- Extended CMOS bank (index port 0x72, data port 0x73) -------------------------------------

constexpr UINT8 CMOS_CHECKSUMMED_FIRST = 0x10;
constexpr UINT8 CMOS_CHECKSUMMED_LAST = 0x5D;
constexpr UINT8 CMOS_CHECKSUM_HIGH = 0x5E;
constexpr UINT8 CMOS_CHECKSUM_LOW = 0x5F;
constexpr UINT8 CMOS_BOOT_FLAGS = 0x6B; // bit 0: fast boot
constexpr UINT8 CMOS_BOOT_FLAG_FAST_BOOT = 0x01;
constexpr UINT8 CMOS_RESTART_REQUEST = 0x6D; // what the next boot is to do
constexpr UINT8 CMOS_RESTART_INTO_OPTION_ROM_MANAGEMENT = 0x0D;
// Written 0 together with the restart request (0x6D first, then these two).
constexpr UINT8 CMOS_RESTART_CLEARED_FIRST = 0x6C;
constexpr UINT8 CMOS_RESTART_CLEARED_SECOND = 0x6E;

UINT8 ReadCmosByte(UINT8 Index);
// Writes the byte; an index in the checksummed range updates the checksum.
VOID WriteCmosByte(UINT8 Index, UINT8 Value);
// The 16-bit wrapping sum of the bytes at 0x10 to 0x5D, high byte to 0x5E,
// low byte to 0x5F.
VOID UpdateCmosChecksum();

} // namespace SetupPages
