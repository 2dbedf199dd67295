// The varstores of the setup formsets provisioned from the forms' defaults,
// and SetupDefaultsProtocol over the same forms.
//
// Only the four formsets of SetupPagesDxe are provisioned (found through its
// SetupHiiHandleProtocol): other drivers' formsets keep their own variables,
// which this driver knows nothing about. Each package list is read from the
// HII database, as the form browser sees it; its opcodes are outside input
// to this driver, so every read is bounded by the opcode that holds it.
#include "SetupDefaultsDxe.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SetupHiiHandle.h>

#include <SetupVarStores.h>
#include <StandInCallLog.h>

namespace {

constexpr const CHAR16 *kVolatileNames[] = {
    u"PlatformSupport", u"SetupMiscMemFlags", u"SetupMemFlags", u"SecurityMemFlags", u"MudAndSysIdsDisplay",
    u"RestoreApplyDisplay", u"PwDisplay", u"SecurePlatformManagementDisplay", u"ZyCpuFlags",
};

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;

// Offsets inside the opcodes read here (all start with the 2-byte header).
constexpr UINTN kQuestionVarStore = offsetof(EFI_IFR_CHECKBOX, Question) +
                                    offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId);
constexpr UINTN kQuestionOffset = offsetof(EFI_IFR_CHECKBOX, Question) +
                                  offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo);
constexpr UINTN kQuestionFlags = offsetof(EFI_IFR_CHECKBOX, Flags); // the same place in numeric and one-of
static_assert(offsetof(EFI_IFR_NUMERIC, Flags) == kQuestionFlags && offsetof(EFI_IFR_ONE_OF, Flags) == kQuestionFlags,
              "checkbox, numeric and one-of flags at one offset");
constexpr UINTN kNumericMinimum = offsetof(EFI_IFR_NUMERIC, data);
constexpr UINTN kOptionFlags = offsetof(EFI_IFR_ONE_OF_OPTION, Flags);
constexpr UINTN kOptionValue = offsetof(EFI_IFR_ONE_OF_OPTION, Value);
constexpr UINTN kDefaultId = offsetof(EFI_IFR_DEFAULT, DefaultId);
constexpr UINTN kDefaultValue = offsetof(EFI_IFR_DEFAULT, Value);

// Little-endian value of Width bytes at Bytes + Offset; FALSE when the opcode
// of Length bytes does not hold them.
BOOLEAN ReadValue(const EFI_IFR_OP_HEADER *Op, UINTN Length, UINTN Offset, UINTN Width, UINT64 *Value) {
  if (Offset > Length || Width > Length - Offset) {
    return FALSE;
  }
  UINT64 Result = 0;
  CopyMem(&Result, reinterpret_cast<const UINT8 *>(Op) + Offset, Width);
  *Value = Result;
  return TRUE;
}

// The question whose scope the walk is in, and the value it will store.
struct QUESTION {
  BOOLEAN Active;
  UINTN Depth;   // the depth of its opcode
  UINTN Offset;  // in the varstore
  UINTN Width;   // bytes
  BOOLEAN IsOneOf;
  BOOLEAN HaveValue;
  BOOLEAN HaveDefault; // from a default option or DEFAULT opcode
  UINT64 Value;
};

// Stores the question's value unless its bytes are taken; Claimed marks the
// bytes stored so far.
VOID StoreValue(const QUESTION &Question, UINT8 *Buffer, UINT8 *Claimed, UINTN Size) {
  if (!Question.HaveValue || Question.Offset > Size || Question.Width > Size - Question.Offset) {
    return;
  }
  for (UINTN Index = 0; Index < Question.Width; Index++) {
    if (Claimed[Question.Offset + Index] != 0) {
      return;
    }
  }
  CopyMem(Buffer + Question.Offset, &Question.Value, Question.Width);
  SetMem(Claimed + Question.Offset, Question.Width, 1);
}

BOOLEAN VariableExists(const CHAR16 *Name, const EFI_GUID *Guid) {
  UINTN Size = 0;
  const EFI_STATUS Status = gRT->GetVariable(Name, Guid, nullptr, &Size, nullptr);
  return Status == EFI_BUFFER_TOO_SMALL || Status == EFI_SUCCESS;
}

// One varstore of a form package: created from the defaults when missing.
EFI_STATUS Provision(const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length, const SETUP_VARSTORE &Store,
                     UINTN *Created) {
  const CHAR16 *Name = Store.Name;
  if (Store.Size == 0 || VariableExists(Name, &Store.Guid)) {
    return EFI_SUCCESS;
  }
  PoolPtr<UINT8> Buffer(AllocateZeroPool(Store.Size));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Questions = 0;
  EFI_STATUS Status = FillVarStoreDefaults(Forms, Length, Store.VarStoreId, Buffer.Get(), Store.Size, &Questions);
  if (EFI_ERROR(Status) || Questions == 0) {
    return Status;
  }
  Status = gRT->SetVariable(Name, &Store.Guid, SetupVariableDefaultsIsVolatile(Name) ? kVolatile : kNonVolatile,
                            Store.Size, Buffer.Get());
  if (!EFI_ERROR(Status) && Created != nullptr) {
    (*Created)++;
  }
  return Status;
}

// --- SetupDefaultsProtocol ----------------------------------------------------------------

// The settings the defaults are about: the varstores of the setup formsets
// that a user sets, not the flag variables firmware writes at every boot nor
// the machine's manufacturing data.
BOOLEAN IsSetting(const SETUP_VARSTORE &Store) {
  const CHAR16 *Name = Store.Name;
  return Store.Size != 0 && !SetupVariableDefaultsIsVolatile(Name) && !CompareGuid(&Store.Guid, &gFactoryVariableGuid);
}

// Name followed by Suffix in Out (SETUP_VARSTORE_MAX_NAME_CHARS + kMaxSuffixChars characters).
constexpr UINTN kMaxSuffixChars = 16;
VOID NameWithSuffix(const CHAR16 *Name, const CHAR16 *Suffix, CHAR16 *Out) {
  StrCpyS(Out, SETUP_VARSTORE_MAX_NAME_CHARS + kMaxSuffixChars, Name);
  StrCatS(Out, SETUP_VARSTORE_MAX_NAME_CHARS + kMaxSuffixChars, Suffix);
}
static_assert(sizeof SETUP_DEFAULTS_TWIN_SUFFIX / sizeof(CHAR16) <= kMaxSuffixChars &&
                  sizeof SETUP_DEFAULTS_CUSTOM_SUFFIX / sizeof(CHAR16) <= kMaxSuffixChars,
              "suffixes fit");

// The variable Name of exactly Size bytes (and its attributes), else FALSE.
BOOLEAN ReadExactly(const CHAR16 *Name, const EFI_GUID &Guid, UINT8 *Buffer, UINTN Size, UINT32 *Attributes) {
  UINTN Read = Size;
  return !EFI_ERROR(gRT->GetVariable(Name, &Guid, Attributes, &Read, Buffer)) && Read == Size;
}

// A setting written with the attributes it has (non-volatile when it is new).
EFI_STATUS WriteSetting(const CHAR16 *Name, const EFI_GUID &Guid, const UINT8 *Data, UINTN Size) {
  UINT32 Attributes = 0;
  UINTN Probe = 0;
  if (gRT->GetVariable(Name, &Guid, &Attributes, &Probe, nullptr) != EFI_BUFFER_TOO_SMALL) {
    Attributes = kNonVolatile;
  }
  return gRT->SetVariable(Name, &Guid, Attributes, Size, const_cast<UINT8 *>(Data));
}

// Every setting of the formsets given rewritten from the forms' standard
// defaults (a varstore no question stores into is left alone).
EFI_STATUS WriteStandardDefaults(const EFI_GUID *const *Formsets, UINTN Count) {
  return ForEachSetupVarStore(Formsets, Count, [](EFI_HII_HANDLE, const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length,
                                                  const SETUP_VARSTORE &Store) -> EFI_STATUS {
    const CHAR16 *Name = Store.Name;
    if (!IsSetting(Store)) {
      return EFI_SUCCESS;
    }
    SecretPoolPtr<UINT8> Buffer(AllocateZeroPool(Store.Size), Store.Size);
    if (!Buffer) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Questions = 0;
    const EFI_STATUS Status =
        FillVarStoreDefaults(Forms, Length, Store.VarStoreId, Buffer.Get(), Store.Size, &Questions);
    if (EFI_ERROR(Status) || Questions == 0) {
      return Status;
    }
    return WriteSetting(Name, Store.Guid, Buffer.Get(), Store.Size);
  });
}

// What every function checks and logs: one entry of the setup kind.
BOOLEAN RequestIsSound(const DEFAULTS_REQUEST *Request, SETUP_DEFAULTS_FUNCTION Function) {
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = Function;
  if (Request != nullptr) {
    Record.Argument = Request->EntryCount;
    if (Request->Entry != nullptr) {
      Record.Detail = Request->Entry->Kind;
      Record.Flags = Request->Entry->Data != nullptr ? SETUP_DEFAULTS_LOG_DATA_GIVEN : 0;
    }
  }
  AppendStandInCall(SETUP_DEFAULTS_LOG_NAME, Record);
  return Request != nullptr && Request->EntryCount == 1 && Request->Entry != nullptr &&
         Request->Entry->Kind == DEFAULTS_ENTRY_KIND_SETUP;
}

EFI_STATUS EFIAPI ApplyFactoryDefaults(DEFAULTS_REQUEST *Request) {
  if (!RequestIsSound(Request, SetupDefaultsApplyFactory)) {
    return EFI_INVALID_PARAMETER;
  }
  return WriteStandardDefaults(SETUP_FORMSETS, ARRAY_SIZE(SETUP_FORMSETS));
}

// For every setting: the variable <name><From> of the setting's size (with
// exactly FromAttributes, unless they are 0) copied to <name><To>, with
// ToAttributes (To empty: to the setting itself, with its own attributes);
// the source deleted afterwards when Move. A setting without such a
// variable is left alone.
EFI_STATUS CopySettings(const CHAR16 *From, UINT32 FromAttributes, const CHAR16 *To, UINT32 ToAttributes,
                        BOOLEAN Move) {
  return ForEachSetupVarStore(SETUP_FORMSETS, ARRAY_SIZE(SETUP_FORMSETS),
                              [=](EFI_HII_HANDLE, const EFI_HII_PACKAGE_HEADER *, UINTN,
                                  const SETUP_VARSTORE &Store) -> EFI_STATUS {
                                if (!IsSetting(Store)) {
                                  return EFI_SUCCESS;
                                }
                                SecretPoolPtr<UINT8> Value(AllocateZeroPool(Store.Size), Store.Size);
                                CHAR16 Source[SETUP_VARSTORE_MAX_NAME_CHARS + kMaxSuffixChars];
                                CHAR16 Target[SETUP_VARSTORE_MAX_NAME_CHARS + kMaxSuffixChars];
                                NameWithSuffix(Store.Name, From, Source);
                                NameWithSuffix(Store.Name, To, Target);
                                UINT32 Attributes = 0;
                                if (!Value) {
                                  return EFI_OUT_OF_RESOURCES;
                                }
                                if (!ReadExactly(Source, Store.Guid, Value.Get(), Store.Size, &Attributes) ||
                                    (FromAttributes != 0 && Attributes != FromAttributes)) {
                                  return EFI_SUCCESS;
                                }
                                const EFI_STATUS Status =
                                    To[0] == 0 ? WriteSetting(Target, Store.Guid, Value.Get(), Store.Size)
                                               : gRT->SetVariable(Target, &Store.Guid, ToAttributes, Store.Size,
                                                                  Value.Get());
                                if (!EFI_ERROR(Status) && Move) {
                                  gRT->SetVariable(Source, &Store.Guid, Attributes, 0, nullptr);
                                }
                                return Status;
                              });
}

EFI_STATUS EFIAPI ApplyCustomDefaults(DEFAULTS_REQUEST *Request) {
  if (!RequestIsSound(Request, SetupDefaultsApplyCustom)) {
    return EFI_INVALID_PARAMETER;
  }
  return CopySettings(SETUP_DEFAULTS_CUSTOM_SUFFIX, 0, u"", 0, FALSE);
}

EFI_STATUS EFIAPI SaveCustomDefaults(DEFAULTS_REQUEST *Request) {
  if (!RequestIsSound(Request, SetupDefaultsSaveCustom)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the sweep's twins (boot-service access only) are taken.
  return CopySettings(SETUP_DEFAULTS_TWIN_SUFFIX, SETUP_DEFAULTS_TWIN_ATTRIBUTES, SETUP_DEFAULTS_CUSTOM_SUFFIX,
                      SETUP_DEFAULTS_CUSTOM_ATTRIBUTES, TRUE);
}

EFI_STATUS EFIAPI RestoreSecurityDefaults(DEFAULTS_REQUEST *Request) {
  if (!RequestIsSound(Request, SetupDefaultsRestoreSecurity)) {
    return EFI_INVALID_PARAMETER;
  }
  static constexpr const EFI_GUID *kSecurity[] = {&SecurityFormsetGuid};
  return WriteStandardDefaults(kSecurity, ARRAY_SIZE(kSecurity));
}

constinit SETUP_DEFAULTS_PROTOCOL gDefaults = {ApplyFactoryDefaults, ApplyCustomDefaults, SaveCustomDefaults,
                                               RestoreSecurityDefaults};

} // namespace

BOOLEAN SetupVariableDefaultsIsVolatile(const CHAR16 *Name) {
  for (const CHAR16 *Volatile : kVolatileNames) {
    if (StrCmp(Name, Volatile) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS FillVarStoreDefaults(const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length, EFI_VARSTORE_ID VarStoreId,
                                UINT8 *Buffer, UINTN Size, UINTN *Questions) {
  if (Forms == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Found = 0;
  PoolPtr<UINT8> Claimed(AllocateZeroPool(Size == 0 ? 1 : Size));
  if (!Claimed) {
    return EFI_OUT_OF_RESOURCES;
  }
  QUESTION Question = {};
  IfrOpcodeWalk Walk(Forms, Length);
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN OpLength = 0;
  while (Walk.Next(&Op, &OpLength)) {
    if (Question.Active) {
      UINT64 Value = 0;
      UINT64 Flags = 0;
      if (Op->OpCode == EFI_IFR_END_OP && Walk.Depth() == Question.Depth) {
        StoreValue(Question, Buffer, Claimed.Get(), Size);
        Question.Active = FALSE;
      } else if (Op->OpCode == EFI_IFR_ONE_OF_OPTION_OP && Question.IsOneOf && !Question.HaveDefault &&
                 ReadValue(Op, OpLength, kOptionFlags, 1, &Flags) &&
                 ReadValue(Op, OpLength, kOptionValue, Question.Width, &Value)) {
        if (!Question.HaveValue || (Flags & EFI_IFR_OPTION_DEFAULT) != 0) {
          Question.Value = Value;
          Question.HaveValue = TRUE;
          Question.HaveDefault = (Flags & EFI_IFR_OPTION_DEFAULT) != 0;
        }
      } else if (Op->OpCode == EFI_IFR_DEFAULT_OP && ReadValue(Op, OpLength, kDefaultId, 2, &Flags) &&
                 Flags == EFI_HII_DEFAULT_CLASS_STANDARD &&
                 ReadValue(Op, OpLength, kDefaultValue, Question.Width, &Value)) {
        Question.Value = Value;
        Question.HaveValue = Question.HaveDefault = TRUE;
      }
      continue;
    }
    const BOOLEAN Checkbox = Op->OpCode == EFI_IFR_CHECKBOX_OP;
    if (!Checkbox && Op->OpCode != EFI_IFR_ONE_OF_OP && Op->OpCode != EFI_IFR_NUMERIC_OP) {
      continue;
    }
    UINT64 QuestionStore = 0;
    UINT64 Offset = 0;
    UINT64 Flags = 0;
    if (!ReadValue(Op, OpLength, kQuestionVarStore, 2, &QuestionStore) || QuestionStore != VarStoreId ||
        !ReadValue(Op, OpLength, kQuestionOffset, 2, &Offset) ||
        !ReadValue(Op, OpLength, kQuestionFlags, 1, &Flags)) {
      continue;
    }
    Found++;
    Question = {};
    Question.Depth = Walk.Depth();
    Question.Offset = UINTN(Offset);
    Question.IsOneOf = Op->OpCode == EFI_IFR_ONE_OF_OP;
    if (Checkbox) {
      Question.Width = 1;
      Question.Value = (Flags & EFI_IFR_CHECKBOX_DEFAULT) != 0 ? 1 : 0;
      Question.HaveValue = TRUE;
    } else {
      Question.Width = UINTN(1) << (Flags & EFI_IFR_NUMERIC_SIZE);
      Question.HaveValue = !Question.IsOneOf && ReadValue(Op, OpLength, kNumericMinimum, Question.Width,
                                                          &Question.Value);
    }
    if (IfrOpOpensScope(*Op)) {
      Question.Active = TRUE;
    } else {
      StoreValue(Question, Buffer, Claimed.Get(), Size);
    }
  }
  if (Questions != nullptr) {
    *Questions = Found;
  }
  return Walk.Malformed() ? EFI_VOLUME_CORRUPTED : EFI_SUCCESS;
}

EFI_STATUS CreateMissingVarStores(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN Size, UINTN *Created) {
  return ForEachVarStore(List, Size, [Created](const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length,
                                              const SETUP_VARSTORE &Store) {
    return Provision(Forms, Length, Store, Created);
  });
}

EFI_STATUS EFIAPI SetupDefaultsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ForEachSetupVarStore(SETUP_FORMSETS, ARRAY_SIZE(SETUP_FORMSETS),
                                [](EFI_HII_HANDLE, const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length,
                                   const SETUP_VARSTORE &Store) { return Provision(Forms, Length, Store, nullptr); });
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return InstallSoleProtocolInterface(&gSetupDefaultsProtocolGuid, &gDefaults, nullptr);
}
