// Long System Information texts over several lines: the halves of an asset
// tag and the lines of the Feature Byte, written straight into the setup
// strings of their items, and the SetupMemFlags bytes that tell the forms
// how many lines to show.
#include "entry/SetupPagePrivate.h"
#include "system-info/SystemInfoBuilder.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>

namespace SetupPages {

namespace {

constexpr UINTN kAssetTagTwoLinesByte = 0; // 1: the text took two lines
constexpr UINTN kFeatureByteLinesByte = 1; // the number of lines, 1 to 5

// The item's setup string becomes Text; an item without a string is left alone.
VOID SetItemString(UINT32 Item, const CHAR16 *Text) {
  EFI_HII_HANDLE List = nullptr;
  EFI_STRING_ID StringId = 0;
  if (!EFI_ERROR(LookupItemString(Item, &List, &StringId))) {
    HiiSetString(List, StringId, Text, nullptr);
  }
}

} // namespace

BOOLEAN ReadSetupMemFlags(SETUP_MEM_FLAGS *Flags) {
  *Flags = {};
  UINTN Size = sizeof Flags->Bytes;
  const EFI_STATUS Status = gModule.RuntimeServices->GetVariable(u"SetupMemFlags", &gSetupVariableGuid,
                                                                 &Flags->Attributes, &Size, Flags->Bytes);
  if (EFI_ERROR(Status)) {
    *Flags = {};
    return FALSE;
  }
  return TRUE;
}

VOID WriteSetupMemFlags(const SETUP_MEM_FLAGS &Flags) {
  gModule.RuntimeServices->SetVariable(u"SetupMemFlags", &gSetupVariableGuid, Flags.Attributes,
                                       sizeof Flags.Bytes, Flags.Bytes);
}

VOID SplitTextInTwo(CHAR16 *Text, UINT32 FirstItem, UINT32 SecondItem) {
  SETUP_MEM_FLAGS Flags;
  if (!ReadSetupMemFlags(&Flags)) {
    return;
  }
  Flags.Bytes[kAssetTagTwoLinesByte] = 0;
  const UINTN Length = StrLen(Text);
  if (Length > SYSTEM_INFO_LINE_LENGTH) {
    Flags.Bytes[kAssetTagTwoLinesByte] = 1;
    const UINTN Half = (Length + 1) / 2;
    SetItemString(SecondItem, Text + Half);
    Text[Half] = 0;
    SetItemString(FirstItem, Text);
  }
  WriteSetupMemFlags(Flags);
}

VOID SplitTextIntoLines(CHAR16 *Text, const UINT32 (&Items)[SYSTEM_INFO_TEXT_LINES]) {
  SETUP_MEM_FLAGS Flags;
  if (!ReadSetupMemFlags(&Flags)) {
    return;
  }
  const UINTN Length = StrLen(Text);
  if (Length <= SYSTEM_INFO_LINE_LENGTH) {
    Flags.Bytes[kFeatureByteLinesByte] = 1;
  } else {
    // The caller keeps the text to five lines; a longer one fills the five.
    UINTN Lines = (Length + SYSTEM_INFO_LINE_LENGTH - 1) / SYSTEM_INFO_LINE_LENGTH;
    if (Lines > SYSTEM_INFO_TEXT_LINES) {
      Lines = SYSTEM_INFO_TEXT_LINES;
    }
    Flags.Bytes[kFeatureByteLinesByte] = UINT8(Lines);
    // Line k (from 0) starts after k lines of Length / Lines characters and
    // one more for each of the first Length % Lines lines before it.
    const UINTN Short = Length / Lines;
    const UINTN Longer = Length % Lines;
    for (UINTN Line = Lines; Line > 0; Line--) {
      const UINTN Index = Line - 1;
      const UINTN Start = Index * Short + (Index < Longer ? Index : Longer);
      SetItemString(Items[Index], Text + Start);
      Text[Start] = 0;
    }
  }
  WriteSetupMemFlags(Flags);
}

} // namespace SetupPages
