// The driver's message box: texts of its string-only package list shown
// through the platform's dialog service, with one button.
#include "actions/SetupActions.h"
#include "entry/SetupPagePrivate.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/SetupDialog.h>

namespace SetupPages {

namespace {

// Located on first use, kept for the driver's life.
constinit const SETUP_DIALOG_PROTOCOL *gSetupDialog = nullptr;

// The items of one box: NULL-terminated arrays of pool items, each item's
// text in pool. Everything is freed when the box goes.
template <typename ITEM> class ItemArray {
public:
  ItemArray(const ItemArray &) = delete;
  ItemArray &operator=(const ItemArray &) = delete;
  explicit ItemArray(UINTN Capacity)
      : mCapacity(Capacity), mItems(static_cast<ITEM **>(AllocateZeroPool((Capacity + 1) * sizeof(ITEM *)))) {}
  ~ItemArray() {
    if (mItems == nullptr) {
      return;
    }
    for (UINTN Index = 0; Index < mCount; Index++) {
      FreePool(TextOf(mItems[Index]));
      FreePool(mItems[Index]);
    }
    FreePool(mItems);
  }

  BOOLEAN Allocated() const { return mItems != nullptr; }
  // Adds a zeroed item holding Text (taken over, freed with the item); FALSE
  // when it cannot be allocated (Text is freed then) or the array is full.
  BOOLEAN Add(CHAR16 *Text, ITEM **Item) {
    auto *New = static_cast<ITEM *>(AllocateZeroPool(sizeof(ITEM)));
    if (New == nullptr || mCount == mCapacity) {
      if (New != nullptr) {
        FreePool(New);
      }
      FreePool(Text);
      return FALSE;
    }
    SetText(New, Text);
    mItems[mCount++] = New;
    *Item = New;
    return TRUE;
  }
  ITEM **Get() const { return mItems; }
  UINTN Count() const { return mCount; }

private:
  // The line's text is a packed field: read and written by value.
  static CHAR16 *TextOf(const SETUP_DIALOG_LINE *Line) { return Line->Text; }
  static CHAR16 *TextOf(const SETUP_DIALOG_BUTTON *Button) { return Button->Label; }
  static VOID SetText(SETUP_DIALOG_LINE *Line, CHAR16 *Text) { Line->Text = Text; }
  static VOID SetText(SETUP_DIALOG_BUTTON *Button, CHAR16 *Text) { Button->Label = Text; }

  UINTN mCapacity;
  ITEM **mItems;
  UINTN mCount = 0;
};

// The most lines any array can hold.
constexpr UINTN kMaxLines = MAX_UINTN / sizeof(SETUP_DIALOG_LINE *) - 1;

} // namespace

const SETUP_DIALOG_PROTOCOL *SetupDialogService() {
  if (gSetupDialog == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(LocateInterface(&gSetupDialogProtocolGuid, &Interface))) {
      gSetupDialog = static_cast<const SETUP_DIALOG_PROTOCOL *>(Interface);
    }
  }
  return gSetupDialog;
}

EFI_STATUS ShowSetupMessage(EFI_STRING_ID Title, UINT8 FirstFlag, UINT8 SecondFlag, EFI_STRING_ID Button,
                            UINTN LineCount, const EFI_STRING_ID *Lines) {
  if (LineCount == 0 || Lines == nullptr || LineCount > kMaxLines) {
    return EFI_INVALID_PARAMETER;
  }
  const SETUP_DIALOG_PROTOCOL *Dialog = SetupDialogService();
  if (Dialog == nullptr || Dialog->ShowMessage == nullptr) {
    return EFI_NOT_FOUND;
  }
  ItemArray<SETUP_DIALOG_LINE> LineItems(LineCount);
  ItemArray<SETUP_DIALOG_BUTTON> ButtonItems(1);
  PoolPtr<CHAR16> TitleText(GetSetupStringByListGuid(Title));
  if (!LineItems.Allocated() || !ButtonItems.Allocated()) {
    return EFI_OUT_OF_RESOURCES;
  }

  for (UINTN Index = 0; Index < LineCount; Index++) {
    CHAR16 *Text = GetSetupStringByListGuid(Lines[Index]);
    if (Text == nullptr) {
      break; // the lines so far are shown
    }
    SETUP_DIALOG_LINE *Line = nullptr;
    if (!LineItems.Add(Text, &Line)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Line->Kind = SETUP_DIALOG_LINE_TEXT;
    Line->Colour = SETUP_DIALOG_COLOUR_DEFAULT;
  }

  // Without a button ID the button's ID follows the lines; its value is its
  // position, 0, as the one button's value is anyway.
  CHAR16 *Label = GetSetupStringByListGuid(Button != 0 ? Button : Lines[LineCount]);
  if (Label == nullptr) {
    return EFI_NOT_FOUND;
  }
  SETUP_DIALOG_BUTTON *Item = nullptr;
  if (!ButtonItems.Add(Label, &Item)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Item->Value = 0;

  UINT64 Result = 0;
  return Dialog->ShowMessage(TitleText.Get(), 0, LineItems.Get(), ButtonItems.Get(), 0, TRUE, FALSE, 0,
                                   &Result, FirstFlag, SecondFlag, TRUE);
}

} // namespace SetupPages
