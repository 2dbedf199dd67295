// The varstores of the setup formsets provisioned from the forms' defaults.
//
// Only the four formsets of SetupPagesDxe are provisioned (found through its
// SetupHiiHandleProtocol): other drivers' formsets keep their own variables,
// which this driver knows nothing about. Each package list is read from the
// HII database, as the form browser sees it; its opcodes are outside input
// to this driver, so every read is bounded by the opcode that holds it.
#include "SetupDefaultsDxe.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiPackageWalk.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SetupHiiHandle.h>

namespace {

constexpr const EFI_GUID *kFormsets[] = {&MainFormsetGuid, &SecurityFormsetGuid, &AdvancedFormsetGuid,
                                         &UefiDriversFormsetGuid};

constexpr const CHAR16 *kVolatileNames[] = {
    u"PlatformSupport", u"SetupMiscMemFlags", u"SetupMemFlags", u"SecurityMemFlags", u"MudAndSysIdsDisplay",
    u"RestoreApplyDisplay", u"PwDisplay", u"SecurePlatformManagementDisplay", u"ZyCpuFlags",
};

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;

// The longest varstore name the forms use is far below this.
constexpr UINTN kMaxNameChars = 64;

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

// A buffer varstore as declared (out of the packed opcode, aligned).
struct VARSTORE {
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
};

// A varstore opcode's GUID, ID, size and name (as CHAR16); FALSE when the
// opcode is too short or its name does not end inside it.
BOOLEAN ReadVarStore(const EFI_IFR_OP_HEADER *Op, UINTN Length, VARSTORE *Store, CHAR16 *Name) {
  constexpr UINTN kNameOffset = offsetof(EFI_IFR_VARSTORE, Name);
  if (Length <= kNameOffset) {
    return FALSE;
  }
  EFI_IFR_VARSTORE Declared;
  CopyMem(&Declared, Op, kNameOffset);
  CopyMem(&Store->Guid, &Declared.Guid, sizeof Store->Guid);
  Store->VarStoreId = Declared.VarStoreId;
  Store->Size = Declared.Size;
  const auto *Ascii = reinterpret_cast<const UINT8 *>(Op) + kNameOffset;
  for (UINTN Index = 0; Index < Length - kNameOffset && Index < kMaxNameChars; Index++) {
    Name[Index] = CHAR16(Ascii[Index]);
    if (Ascii[Index] == 0) {
      return Index > 0;
    }
  }
  return FALSE;
}

BOOLEAN VariableExists(const CHAR16 *Name, const EFI_GUID *Guid) {
  UINTN Size = 0;
  const EFI_STATUS Status = gRT->GetVariable(Name, Guid, nullptr, &Size, nullptr);
  return Status == EFI_BUFFER_TOO_SMALL || Status == EFI_SUCCESS;
}

// One varstore of a form package: created from the defaults when missing.
EFI_STATUS Provision(const EFI_HII_PACKAGE_HEADER *Forms, UINTN Length, const VARSTORE &Store,
                     const CHAR16 *Name, UINTN *Created) {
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
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  IfrListWalk Walk(List, Size);
  const EFI_IFR_OP_HEADER *Op = nullptr;
  UINTN OpLength = 0;
  while (Walk.Next(&Op, &OpLength)) {
    VARSTORE Store;
    CHAR16 Name[kMaxNameChars];
    if (Op->OpCode != EFI_IFR_VARSTORE_OP || !ReadVarStore(Op, OpLength, &Store, Name)) {
      continue;
    }
    const EFI_STATUS Status = Provision(Walk.Package(), Walk.PackageLength(), Store, Name, Created);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  if (Walk.Malformed() && !EFI_ERROR(Result)) {
    Result = EFI_VOLUME_CORRUPTED;
  }
  return Result;
}

EFI_STATUS EFIAPI SetupDefaultsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Found = nullptr;
  Status = gBS->LocateProtocol(&gSetupHiiHandleProtocolGuid, nullptr, &Found);
  const auto *Lookup = static_cast<const SETUP_HII_HANDLE_PROTOCOL *>(Found);
  if (EFI_ERROR(Status) || Lookup == nullptr || Lookup->GetHiiHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (const EFI_GUID *Formset : kFormsets) {
    const EFI_HII_HANDLE Handle = Lookup->GetHiiHandle(Formset);
    if (Handle == nullptr) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN Size = 0;
    Status = HiiExportPackageList(Handle, &List, &Size);
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
    if (!EFI_ERROR(Status)) {
      Status = CreateMissingVarStores(Export.Get(), Size, nullptr);
    }
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}
