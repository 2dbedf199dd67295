// The text editors of Main's Set Machine Unique Data and System IDs forms:
// one editor for the Feature Byte, the Build ID, the five machine-unique
// fields, the Asset Tracking Number and the Ownership Tag, each working on
// the form browser's copy of its variable (the values reach the variable
// store when the user saves). A Feature Byte is accepted only when the
// platform's SMM handler validates it.
#include "actions/ActionHandlers.h"
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"
#include "flags/SmmChannel.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesStringIds.h>

namespace SetupPages {

namespace {

struct FACTORY_FIELD {
  EFI_QUESTION_ID Question;
  const CHAR16 *Variable;
  const EFI_GUID *Guid;
  UINT16 VariableSize; // bytes
  UINT16 Offset;       // bytes
  UINT16 Characters;   // of the field, terminator included
  EFI_STRING_ID Title;
  BOOLEAN AllowClear;
};

constexpr EFI_QUESTION_ID kFeatureByte = MainQuestionEditFeatureByte;

constexpr FACTORY_FIELD kFields[] = {
    {MainQuestionEditFeatureByte, MainVarStoreFactoryConfigName, &gFactoryVariableGuid, MainVarStoreFactoryConfigSize, 0, 250, STR_FEATURE_BYTE, FALSE},
    {MainQuestionEditBuildId, MainVarStoreBuildIdName, &gFactoryVariableGuid, MainVarStoreBuildIdSize, 0, 55, STR_BUILD_ID, TRUE},
    {MainQuestionEditSerialNumber, MainVarStoreZY_MUDName, &gFactoryVariableGuid, MainVarStoreZY_MUDSize, 0, 33, STR_SERIAL_NUMBER, TRUE},
    {MainQuestionEditSkuNumber, MainVarStoreZY_MUDName, &gFactoryVariableGuid, MainVarStoreZY_MUDSize, 66, 49, STR_SKU_NUMBER, TRUE},
    {MainQuestionEditProductFamily, MainVarStoreZY_MUDName, &gFactoryVariableGuid, MainVarStoreZY_MUDSize, 164, 49, STR_PRODUCT_FAMILY, TRUE},
    {MainQuestionEditSystemBoardCtNumber, MainVarStoreZY_MUDName, &gFactoryVariableGuid, MainVarStoreZY_MUDSize, 262, 15,
     STR_SYSTEM_BOARD_CT_NUMBER, TRUE},
    {MainQuestionEditProductName, MainVarStoreZY_MUDName, &gFactoryVariableGuid, MainVarStoreZY_MUDSize, 292, 61, STR_PRODUCT_NAME, TRUE},
    {MainQuestionEditAssetTrackingNumber, SecurityVarStoreZY_TAGSName, &gSetupVariableGuid, SecurityVarStoreZY_TAGSSize, 0, 81, STR_ASSET_TRACKING_NUMBER,
     TRUE},
    {MainQuestionEditOwnershipTag, SecurityVarStoreZY_TAGSName, &gSetupVariableGuid, SecurityVarStoreZY_TAGSSize, 162, 81, STR_OWNERSHIP_TAG, TRUE},
};
static_assert([] {
  for (const FACTORY_FIELD &Field : kFields) {
    if (Field.Offset % 2 != 0 || Field.Offset + Field.Characters * 2 > Field.VariableSize || Field.Characters < 2) {
      return false;
    }
  }
  return true;
}(), "every field lies inside its variable, on a character boundary");

const FACTORY_FIELD *FieldOf(EFI_QUESTION_ID Id) {
  for (const FACTORY_FIELD &Field : kFields) {
    if (Field.Question == Id) {
      return &Field;
    }
  }
  return nullptr;
}

// A current value longer than this moves onto continuation lines.
constexpr UINTN kCurrentLineMax = 90;
constexpr UINTN kMaxContinuationLines = 4;
constexpr CHAR16 kIndent[] = u"    ";
// Title, empty, current setting, continuations, empty, hint.
constexpr UINTN kMaxEditorLines = 5 + kMaxContinuationLines;

// The editor's line items and the texts they own, freed when it goes.
class EditorLines {
public:
  EditorLines() = default;
  EditorLines(const EditorLines &) = delete;
  EditorLines &operator=(const EditorLines &) = delete;
  ~EditorLines() {
    for (UINTN Index = 0; Index < mCount; Index++) {
      if (mOwned[Index]) {
        FreePool(mItems[Index].Text);
      }
    }
  }
  // Adds a line (Text NULL: empty), taking Text over when Owned.
  VOID Add(CHAR16 *Text, BOOLEAN Owned, UINT8 Kind = SETUP_DIALOG_LINE_TEXT) {
    if (mCount == kMaxEditorLines) {
      if (Owned && Text != nullptr) {
        FreePool(Text);
      }
      return;
    }
    mItems[mCount].Kind = Kind;
    mItems[mCount].Colour = SETUP_DIALOG_COLOUR_DEFAULT;
    mItems[mCount].Text = Text;
    mOwned[mCount] = Owned && Text != nullptr;
    mPointers[mCount] = &mItems[mCount];
    mCount++;
  }
  SETUP_DIALOG_LINE **Get() { return mPointers; }

private:
  SETUP_DIALOG_LINE mItems[kMaxEditorLines] = {};
  BOOLEAN mOwned[kMaxEditorLines] = {};
  SETUP_DIALOG_LINE *mPointers[kMaxEditorLines + 1] = {};
  UINTN mCount = 0;
};

// A new pool string: Prefix, then Count characters of Value.
CHAR16 *Joined(const CHAR16 *Prefix, const CHAR16 *Value, UINTN Count) {
  const UINTN PrefixLength = StrLen(Prefix);
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((PrefixLength + Count + 1) * sizeof(CHAR16)));
  if (Text != nullptr) {
    CopyMem(Text, Prefix, PrefixLength * sizeof(CHAR16));
    CopyMem(Text + PrefixLength, Value, Count * sizeof(CHAR16));
  }
  return Text;
}

BOOLEAN AllBlank(const CHAR16 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] != L' ') {
      return FALSE;
    }
  }
  return TRUE;
}

} // namespace

EFI_STATUS EditTextField(CHAR16 *Field, UINT16 Characters, CHAR16 *Title, BOOLEAN AllowClear) {
  if (Title == nullptr || Field == nullptr || Characters < 2) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const SETUP_DIALOG_PROTOCOL *Dialog = SetupDialogService();
  if (Dialog == nullptr || Dialog->InputText == nullptr) {
    return EFI_NOT_FOUND;
  }

  // The current value as shown: a field of two blank bytes is a single
  // blank; a field without a terminator shows its first Characters - 1.
  if (Field[0] == 0x2020) {
    Field[0] = L' ';
    Field[1] = 0;
  }
  UINTN Length = StrnLenS(Field, Characters);
  if (Length == Characters) {
    Length = Characters - 1;
  }
  if (AllBlank(Field, Length)) {
    Length = 0;
  }

  PoolPtr<CHAR16> Label(GetSetupString(gModule.SetupStringsHiiHandle, STR_MUD_CURRENT_SETTING));
  PoolPtr<CHAR16> Prefix(Joined(Label ? Label.Get() : u"", u" ", 1));
  if (!Prefix) {
    return EFI_OUT_OF_RESOURCES;
  }
  EditorLines Lines;
  Lines.Add(Title, FALSE);
  Lines.Add(nullptr, FALSE);
  if (StrLen(Prefix.Get()) + Length <= kCurrentLineMax) {
    CHAR16 *Current = Joined(Prefix.Get(), Field, Length);
    if (Current == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Lines.Add(Current, TRUE);
  } else {
    // The prefix alone, then the value in even parts, the longer ones first.
    Lines.Add(Prefix.Release(), TRUE);
    UINTN Parts = (Length + kCurrentLineMax - 1) / kCurrentLineMax;
    Parts = Parts > kMaxContinuationLines ? kMaxContinuationLines : Parts;
    UINTN Start = 0;
    for (UINTN Part = 0; Part < Parts; Part++) {
      const UINTN PartLength = Length / Parts + (Part < Length % Parts ? 1 : 0);
      CHAR16 *Continuation = Joined(kIndent, Field + Start, PartLength);
      if (Continuation == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Lines.Add(Continuation, TRUE);
      Start += PartLength;
    }
  }
  Lines.Add(nullptr, FALSE);
  if (AllowClear) {
    CHAR16 *Hint = GetSetupString(gModule.SetupStringsHiiHandle, STR_MUD_CLEAR_HINT);
    Lines.Add(Hint, TRUE, SETUP_DIALOG_LINE_CLEAR_HINT);
  } else {
    Lines.Add(nullptr, FALSE);
  }

  CHAR16 EmptyTitle[1] = {0};
  UINT16 Typed = 0;
  CHAR16 *Text = nullptr;
  const EFI_STATUS Status =
      Dialog->InputText(EmptyTitle, 0, Lines.Get(), nullptr, UINT16(Characters - 1), &Typed, &Text);
  PoolPtr<CHAR16> Entry(Text);
  if (EFI_ERROR(Status) || Typed == 0) {
    return Status;
  }
  const UINTN Count = Text == nullptr ? 0 : StrnLenS(Text, Typed < Characters - 1 ? Typed : Characters - 1);
  if (Count == 0) {
    return Status;
  }
  ZeroMem(Field, Characters * sizeof(CHAR16));
  if (!(Typed == 1 && Text[0] == L' ')) {
    CopyMem(Field, Text, Count * sizeof(CHAR16));
  }
  return Status;
}

EFI_STATUS EditFactoryField(EFI_QUESTION_ID Id) {
  const FACTORY_FIELD *Field = FieldOf(Id);
  if (Field == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // One character more than the variable, always zero: the edited field is
  // terminated inside the buffer whatever the browser's copy held.
  PoolPtr<UINT8> Buffer(AllocateZeroPool(Field->VariableSize + sizeof(CHAR16)));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!HiiGetBrowserData(Field->Guid, Field->Variable, Field->VariableSize, Buffer.Get())) {
    return EFI_NOT_FOUND;
  }
  PoolPtr<CHAR16> Title(GetSetupString(gModule.SetupStringsHiiHandle, Field->Title));
  auto *Text = reinterpret_cast<CHAR16 *>(Buffer.Get() + Field->Offset);
  EFI_STATUS Status = EditTextField(Text, Field->Characters, Title.Get(), Field->AllowClear);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Field->Question == kFeatureByte) {
    FACTORY_DATA_REQUEST Request = {};
    Request.Function = FACTORY_DATA_CHECK_FEATURE_BYTE;
    Request.StringAddress = EFI_PHYSICAL_ADDRESS(UINTN(Text));
    Request.Status = EFI_INVALID_PARAMETER;
    if (EFI_ERROR(FactoryDataRequest(&Request))) {
      const EFI_STRING_ID Line = STR_MUD_FEATURE_BYTE_CRC_ERROR;
      ShowSetupMessage(STR_FEATURE_BYTE, 0, 0, STR_OK, 1, &Line);
      return EFI_CRC_ERROR;
    }
  }
  if (!HiiSetBrowserData(Field->Guid, Field->Variable, Field->VariableSize, Buffer.Get(), nullptr)) {
    return EFI_NOT_FOUND;
  }
  return Status;
}

EFI_STATUS EFIAPI OnEditTag(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionEditAssetTrackingNumber) &&
      !SetupQuestionIs(Context, MainQuestionEditOwnershipTag)) {
    return EFI_INVALID_PARAMETER;
  }
  return EditFactoryField(Context->QuestionId);
}

EFI_STATUS EFIAPI OnEditFeatureByte(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionEditFeatureByte)) {
    return EFI_INVALID_PARAMETER;
  }
  return EditFactoryField(Context->QuestionId);
}

EFI_STATUS EFIAPI OnEditBuildId(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIs(Context, MainQuestionEditBuildId)) {
    return EFI_INVALID_PARAMETER;
  }
  return EditFactoryField(Context->QuestionId);
}

EFI_STATUS EFIAPI OnEditMachineUniqueData(SETUP_QUESTION_CONTEXT *Context) {
  if (!SetupQuestionIn(Context, MainQuestionEditSerialNumber, MainQuestionEditProductName)) {
    return EFI_INVALID_PARAMETER;
  }
  return EditFactoryField(Context->QuestionId);
}

} // namespace SetupPages
