#include "PasswordStoreDxe.h"
#include <Library/Sha256Lib.h>

#include <StandInCallLog.h>

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

constinit EFI_STATUS gChangeAnswer = EFI_SUCCESS;
// Mixed into every salt, so that two salts of one boot differ.
constinit UINT64 gSaltCounter = 0;
// Set by a successful verification of the local user: the next change of
// the administrator password needs no old password (the local user's
// authorisation stands for it). Any change or creation uses it up.
constinit BOOLEAN gLocalUserGrant = FALSE;
constexpr UINTN kAdminSlot = 0, kLocalUserSlot = 2;

constexpr const CHAR16 *kNames[PASSWORD_STORE_SLOTS] = {PASSWORD_NAME_ADMIN, PASSWORD_NAME_POWER_ON,
                                                         PASSWORD_NAME_LOCAL_USER};
constexpr UINTN kNoSlot = PASSWORD_STORE_SLOTS;

// Fields of ZY_SecurityOptions.
constexpr UINTN kOptionsSize = 16;
constexpr UINTN kMinimumLength = 0, kSymbol = 2, kNumber = 3, kUpper = 4, kLower = 5, kSpaces = 6;

enum FUNCTION : UINT8 {
  FunctionCreate = 1,
  FunctionChange = 2,
  FunctionClear = 3,
  FunctionVerify = 4,
  FunctionQuery = 8,
  FunctionCheckChange = 14,
  FunctionSync = 15,
};

VOID Log(FUNCTION Function, UINTN Argument, BOOLEAN Succeeded, UINT64 Detail) {
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = Function;
  Record.Argument = UINT8(Argument);
  Record.Flags = Succeeded ? 1 : 0;
  Record.Detail = UINT32(Detail);
  AppendStandInCall(PASSWORD_STORE_LOG_NAME, Record);
}

UINTN SlotOfName(const CHAR16 *Name) {
  if (Name == nullptr) {
    return kNoSlot;
  }
  for (UINTN Slot = 0; Slot < PASSWORD_STORE_SLOTS; Slot++) {
    if (StrnCmp(Name, kNames[Slot], StrLen(kNames[Slot]) + 1) == 0) {
      return Slot;
    }
  }
  return kNoSlot;
}

UINTN SlotOfKey(UINT64 Key) {
  return Key >= PASSWORD_STORE_KEY_BASE && Key < PASSWORD_STORE_KEY_BASE + PASSWORD_STORE_SLOTS
             ? UINTN(Key - PASSWORD_STORE_KEY_BASE)
             : kNoSlot;
}

// The store's variable; an empty record when there is none (or it is not
// one of ours).
VOID Load(PASSWORD_STORE_RECORD &Record) {
  UINTN Size = sizeof Record;
  if (EFI_ERROR(gRT->GetVariable(PASSWORD_STORE_VARIABLE_NAME, &gPasswordStoreVariableGuid, nullptr, &Size,
                                 &Record)) ||
      Size != sizeof Record || Record.Version != PASSWORD_STORE_VERSION) {
    ZeroMem(&Record, sizeof Record);
    Record.Version = PASSWORD_STORE_VERSION;
  }
}

EFI_STATUS Save(const PASSWORD_STORE_RECORD &Record) {
  return gRT->SetVariable(PASSWORD_STORE_VARIABLE_NAME, &gPasswordStoreVariableGuid, PASSWORD_STORE_ATTRIBUTES,
                          sizeof Record, const_cast<PASSWORD_STORE_RECORD *>(&Record));
}

// Characters of a password, at most one more than the longest allowed (so
// that a longer one is seen).
UINTN LengthOf(const CHAR16 *Password) { return StrnLenS(Password, PASSWORD_STORE_MAX_LENGTH + 1); }

// A salt of its own for every hash: the time, the monotonic count and a
// counter, hashed.
VOID MakeSalt(UINT8 (&Salt)[PASSWORD_STORE_SALT_SIZE]) {
  SHA256_CONTEXT Context;
  Sha256Init(Context);
  EFI_TIME Time = {};
  gRT->GetTime(&Time, nullptr);
  Sha256Update(Context, &Time, sizeof Time);
  UINT64 Count = 0;
  gBS->GetNextMonotonicCount(&Count);
  Sha256Update(Context, &Count, sizeof Count);
  gSaltCounter++;
  Sha256Update(Context, &gSaltCounter, sizeof gSaltCounter);
  const UINTN Address = UINTN(&Context);
  Sha256Update(Context, &Address, sizeof Address);
  UINT8 Digest[SHA256_DIGEST_SIZE];
  Sha256Final(Context, Digest);
  CopyMem(Salt, Digest, sizeof Salt);
}

VOID HashInto(const CHAR16 *Password, UINTN Length, const PASSWORD_STORE_ENTRY &Entry,
              UINT8 (&Hash)[PASSWORD_STORE_HASH_SIZE]) {
  Pbkdf2Sha256(Password, Length * sizeof(CHAR16), Entry.Salt, sizeof Entry.Salt,
               Entry.Iterations == 0 ? 1 : Entry.Iterations, Hash);
}

// Whether Password (Length characters) is the one of Entry; the comparison
// takes the same time wherever the hashes differ.
BOOLEAN Matches(const PASSWORD_STORE_ENTRY &Entry, const CHAR16 *Password, UINTN Length) {
  if (!Entry.Present || Password == nullptr) {
    return FALSE;
  }
  UINT8 Hash[PASSWORD_STORE_HASH_SIZE];
  HashInto(Password, Length, Entry, Hash);
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < sizeof Hash; Index++) {
    Difference |= UINT8(Hash[Index] ^ Entry.Hash[Index]);
  }
  SecureZeroMem(Hash, sizeof Hash);
  return Difference == 0;
}

// The policy of the stored ZY_SecurityOptions for a new password.
EFI_STATUS CheckNewPassword(const CHAR16 *Password, UINTN Length) {
  UINT8 Options[kOptionsSize] = {};
  UINTN Size = sizeof Options;
  const BOOLEAN Have =
      !EFI_ERROR(gRT->GetVariable(u"ZY_SecurityOptions", &gSetupVariableGuid, nullptr, &Size, Options)) &&
      Size == sizeof Options;
  return PasswordStoreCheckPolicy(Have ? Options : nullptr, Password, Length);
}

// Entry set to the salted hash of Password.
VOID SetEntry(PASSWORD_STORE_ENTRY &Entry, const CHAR16 *Password, UINTN Length) {
  ZeroMem(&Entry, sizeof Entry);
  Entry.Iterations = PASSWORD_STORE_ITERATIONS;
  MakeSalt(Entry.Salt);
  HashInto(Password, Length, Entry, Entry.Hash);
  Entry.Present = 1;
}

// A failed attempt counted (and saved), or the count cleared by a right one.
VOID CountAttempt(PASSWORD_STORE_RECORD &Record, BOOLEAN Right) {
  const UINT32 Count = Right ? 0 : Record.FailedAttempts + 1;
  if (Count != Record.FailedAttempts) {
    Record.FailedAttempts = Count;
    Save(Record);
  }
}

EFI_STATUS EFIAPI CreatePassword(CHAR16 *Name, CHAR16 *Password, UINT64 *Option) {
  const UINTN Slot = SlotOfName(Name);
  PASSWORD_STORE_RECORD Record;
  Load(Record);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Slot == kNoSlot || Password == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Record.Entries[Slot].Present) {
    Status = EFI_ALREADY_STARTED;
  } else {
    const UINTN Length = LengthOf(Password);
    Status = CheckNewPassword(Password, Length);
    if (!EFI_ERROR(Status)) {
      SetEntry(Record.Entries[Slot], Password, Length);
      Status = Save(Record);
    }
  }
  gLocalUserGrant = FALSE;
  Log(FunctionCreate, Slot + 1, Status == EFI_SUCCESS, Status);
  return Status;
}

EFI_STATUS EFIAPI ChangePassword(UINT64 Key, UINTN Mode, CHAR16 *OldPassword, CHAR16 *NewPassword) {
  const UINTN Slot = SlotOfKey(Key);
  PASSWORD_STORE_RECORD Record;
  Load(Record);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Slot == kNoSlot || OldPassword == nullptr || NewPassword == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!Record.Entries[Slot].Present) {
    Status = EFI_NOT_FOUND;
  } else if (!(gLocalUserGrant && Slot == kAdminSlot) &&
             !Matches(Record.Entries[Slot], OldPassword, LengthOf(OldPassword))) {
    CountAttempt(Record, FALSE);
    Status = EFI_ACCESS_DENIED;
  } else {
    const UINTN Length = LengthOf(NewPassword);
    Status = CheckNewPassword(NewPassword, Length);
    if (!EFI_ERROR(Status)) {
      Record.FailedAttempts = 0;
      SetEntry(Record.Entries[Slot], NewPassword, Length);
      Status = Save(Record);
    }
  }
  gLocalUserGrant = FALSE;
  Log(FunctionChange, Slot + 1, Status == EFI_SUCCESS, Status);
  return Status;
}

BOOLEAN EFIAPI ClearPassword(UINT64 Key) {
  const UINTN Slot = SlotOfKey(Key);
  PASSWORD_STORE_RECORD Record;
  Load(Record);
  BOOLEAN Removed = FALSE;
  if (Slot != kNoSlot && Record.Entries[Slot].Present) {
    ZeroMem(&Record.Entries[Slot], sizeof Record.Entries[Slot]);
    Removed = !EFI_ERROR(Save(Record));
  }
  Log(FunctionClear, Slot + 1, Removed, Removed);
  return Removed;
}

BOOLEAN EFIAPI VerifyPassword(UINT64 Key, UINTN Mode, UINTN Reserved, CHAR16 *Password, UINTN Length) {
  const UINTN Slot = SlotOfKey(Key);
  PASSWORD_STORE_RECORD Record;
  Load(Record);
  BOOLEAN Right = FALSE;
  if (Slot != kNoSlot && Record.Entries[Slot].Present) {
    const UINTN Characters = Length / sizeof(CHAR16);
    Right = Length % sizeof(CHAR16) == 0 && Characters <= PASSWORD_STORE_MAX_LENGTH &&
            Matches(Record.Entries[Slot], Password, Characters);
    CountAttempt(Record, Right);
    gLocalUserGrant = Right && Slot == kLocalUserSlot;
  }
  Log(FunctionVerify, Slot + 1, Right, Right);
  return Right;
}

EFI_STATUS EFIAPI QueryPassword(CHAR16 *Name, CHAR16 *Reserved, UINTN *Size, VOID *Record, UINT64 *Present) {
  const UINTN Slot = SlotOfName(Name);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Size == nullptr || Present == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    *Present = 0;
    PASSWORD_STORE_RECORD Stored;
    Load(Stored);
    if (Slot == kNoSlot || !Stored.Entries[Slot].Present) {
      Status = EFI_NOT_FOUND;
    } else if (*Size < PASSWORD_RECORD_SIZE || Record == nullptr) {
      *Size = PASSWORD_RECORD_SIZE;
      Status = EFI_BUFFER_TOO_SMALL;
    } else {
      PASSWORD_STORE_QUERY_RECORD Query = {};
      Query.Key = PASSWORD_STORE_KEY_BASE + Slot;
      Query.Slot = UINT32(Slot);
      Query.FailedAttempts = Stored.FailedAttempts;
      Query.Iterations = Stored.Entries[Slot].Iterations;
      ZeroMem(Record, PASSWORD_RECORD_SIZE);
      CopyMem(Record, &Query, sizeof Query);
      *Size = PASSWORD_RECORD_SIZE;
      *Present = 1;
    }
  }
  Log(FunctionQuery, Slot + 1, Status == EFI_SUCCESS, Status);
  return Status;
}

EFI_STATUS EFIAPI CheckPasswordChange() {
  Log(FunctionCheckChange, 0, gChangeAnswer == EFI_SUCCESS, gChangeAnswer);
  return gChangeAnswer;
}

// The security options follow the passwords through the forms themselves;
// the code is only logged.
VOID EFIAPI SyncSecurityOptions(UINT8 Code) { Log(FunctionSync, Code, TRUE, 0); }

EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

constinit PASSWORD_STORE_PROTOCOL gInterface = {
    CreatePassword, ChangePassword, ClearPassword, VerifyPassword, Unsupported, Unsupported, Unsupported,
    QueryPassword,  Unsupported,    Unsupported,   Unsupported,    Unsupported, Unsupported, CheckPasswordChange,
    SyncSecurityOptions};

} // namespace

EFI_STATUS PasswordStoreCheckPolicy(const UINT8 *Options, const CHAR16 *Password, UINTN Length) {
  if (Password == nullptr || Length == 0 || Length > PASSWORD_STORE_MAX_LENGTH) {
    return EFI_SECURITY_VIOLATION;
  }
  if (Options == nullptr) {
    return EFI_SUCCESS;
  }
  BOOLEAN Symbol = FALSE, Number = FALSE, Upper = FALSE, Lower = FALSE, Space = FALSE;
  for (UINTN Index = 0; Index < Length; Index++) {
    const CHAR16 C = Password[Index];
    if (C >= L'0' && C <= L'9') {
      Number = TRUE;
    } else if (C >= L'A' && C <= L'Z') {
      Upper = TRUE;
    } else if (C >= L'a' && C <= L'z') {
      Lower = TRUE;
    } else if (C == L' ') {
      Space = TRUE;
    } else {
      Symbol = TRUE;
    }
  }
  const UINTN Minimum = UINTN(Options[kMinimumLength]) | UINTN(Options[kMinimumLength + 1]) << 8;
  const BOOLEAN Broken = Length < Minimum || (Options[kSymbol] && !Symbol) || (Options[kNumber] && !Number) ||
                         (Options[kUpper] && !Upper) || (Options[kLower] && !Lower) || (!Options[kSpaces] && Space);
  return Broken ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
}

VOID PasswordStoreDxeSetChangeAnswer(EFI_STATUS Status) { gChangeAnswer = Status; }

EFI_STATUS EFIAPI PasswordStoreDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gPasswordStoreProtocolGuid, &gInterface, nullptr);
}
