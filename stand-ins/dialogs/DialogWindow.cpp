// Layout and drawing of the dialog window (DialogWindow.h).
#include "DialogWindow.h"

#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Box-drawing and block characters of the UEFI specification's required glyph set.
constexpr CHAR16 kHorizontal = 0x2500;
constexpr CHAR16 kVertical = 0x2502;
constexpr CHAR16 kDownRight = 0x250C;
constexpr CHAR16 kDownLeft = 0x2510;
constexpr CHAR16 kUpRight = 0x2514;
constexpr CHAR16 kUpLeft = 0x2518;
constexpr CHAR16 kFullBlock = 0x2588;
constexpr CHAR16 kLightShade = 0x2591;

// Shared by the frame, the text and the bars; WindowColourAttribute also compares against it to
// keep text visible.
constexpr UINTN kBackground = EFI_BLUE;
constexpr UINTN kFrame = EFI_TEXT_ATTR(EFI_WHITE, kBackground);
constexpr UINTN kTitle = EFI_TEXT_ATTR(EFI_YELLOW, kBackground);
constexpr UINTN kHint = EFI_TEXT_ATTR(EFI_LIGHTCYAN, kBackground);
constexpr UINTN kBarDone = EFI_TEXT_ATTR(EFI_LIGHTGREEN, kBackground);
constexpr UINTN kBarToDo = EFI_TEXT_ATTR(EFI_LIGHTGRAY, kBackground);
constexpr UINTN kField = EFI_TEXT_ATTR(EFI_BLACK, EFI_LIGHTGRAY);
constexpr UINTN kButton = EFI_TEXT_ATTR(EFI_WHITE, kBackground);
constexpr UINTN kButtonCurrent = EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY);

constexpr UINTN kNarrowest = 24;   // inner cells of the smallest box
constexpr UINTN kBarCells = 40;    // cells of a progress bar when there is room
constexpr UINTN kEntryCells = 40;  // cells of the entry field when the entry may be longer
constexpr UINTN kPercentCells = 5; // " 100%"

// The sixteen text colours as RGB.
constexpr UINT32 kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

UINTN Min(UINTN A, UINTN B) {
  return A < B ? A : B;
}
UINTN Max(UINTN A, UINTN B) {
  return A > B ? A : B;
}

// The line at Index (< the lines shown), with its kind and colour.
BOOLEAN GetLine(const DIALOG_WINDOW *Window, UINTN Index, const CHAR16 **Text, UINT8 *Kind, UINT32 *Colour) {
  *Text = nullptr;
  *Kind = SETUP_DIALOG_LINE_TEXT;
  *Colour = SETUP_DIALOG_COLOUR_DEFAULT;
  // Lines takes precedence over PlainLines and ends at its first NULL entry, whereas PlainLines is
  // bounded by PlainLineCount. Callers walk upwards from 0 and stop at the first FALSE, so they do
  // not read past the NULL.
  if (Window->Lines != nullptr) {
    const SETUP_DIALOG_LINE *Line = Window->Lines[Index];
    if (Line == nullptr) {
      return FALSE;
    }
    *Text = Line->Text;
    *Kind = Line->Kind;
    *Colour = Line->Colour;
    return TRUE;
  }
  if (Window->PlainLines != nullptr && Index < Window->PlainLineCount) {
    *Text = Window->PlainLines[Index];
    return TRUE;
  }
  return FALSE;
}

// The length of the line at Index; FALSE past the last line.
BOOLEAN GetLineLength(const DIALOG_WINDOW *Window, UINTN Index, UINTN *Length) {
  const CHAR16 *Text = nullptr;
  UINT8 Kind = 0;
  UINT32 Colour = 0;
  if (!GetLine(Window, Index, &Text, &Kind, &Colour)) {
    return FALSE;
  }
  *Length = StrLen(Text);
  return TRUE;
}

// A clear hint has a fixed colour and ignores the one given with the line. The default marker is
// tested before the palette match because it stands for the frame colour, not for an RGB value.
UINTN LineAttribute(UINT8 Kind, UINT32 Colour) {
  if (Kind == SETUP_DIALOG_LINE_CLEAR_HINT) {
    return kHint;
  }
  return Colour == SETUP_DIALOG_COLOUR_DEFAULT ? kFrame : WindowColourAttribute(Colour);
}

// Rows a text of Length characters takes when wrapped to Inner cells.
UINTN WrappedRows(UINTN Length, UINTN Inner) {
  // Rounds up: 61 characters in 30 cells give (61 + 29) / 30 = 3 rows. An empty line still takes
  // one row, which matches the do loop in WindowDraw.
  return Length == 0 ? 1 : (Length + Inner - 1) / Inner;
}

// Index must be below BarCount, which WindowLayout counted up to the first NULL. Capping the
// percentage at 100 keeps the filled part within the bar, so the subtraction for the unfilled part
// in DrawBar cannot wrap.
VOID BarAt(const DIALOG_WINDOW *Window, UINTN Index, const CHAR16 **Label, UINT8 *Percent) {
  const SETUP_DIALOG_BAR *Bar = Window->Bars[Index];
  *Label = Bar->Label;
  *Percent = Bar->Percent > 100 ? 100 : Bar->Percent;
}

// --- Console output ------------------------------------------------------------------------

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() {
  // May be NULL. WindowLayout records that in Drawable, and the drawing functions test the flag
  // before they reach Put, which uses the pointer unchecked.
  return gST != nullptr ? gST->ConOut : nullptr;
}

// Writes Count characters of Text (then blanks up to Width cells) at a cell,
// in one attribute. Control characters are shown as blanks so that no text
// moves the cursor out of the box.
VOID Put(UINTN Column, UINTN Row, UINTN Attribute, const CHAR16 *Text, UINTN Count, UINTN Width) {
  CHAR16 Cells[DIALOG_MAX_WIDTH + 1];
  // Both limits protect the local array: Width leaves room for the terminator, and Count never
  // exceeds Width.
  Width = Min(Width, DIALOG_MAX_WIDTH);
  Count = Min(Count, Width);
  for (UINTN Index = 0; Index < Width; Index++) {
    CHAR16 Char = Index < Count && Text != nullptr ? Text[Index] : u' ';
    // A zero inside the counted text also becomes a blank, so it cannot end the output string
    // early.
    Cells[Index] = Char < 0x20 || Char == 0x7F ? u' ' : Char;
  }
  Cells[Width] = 0;
  if (Width == 0) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Out();
  Console->SetAttribute(Console, Attribute);
  Console->SetCursorPosition(Console, Column, Row);
  Console->OutputString(Console, Cells);
}

VOID PutRepeated(UINTN Column, UINTN Row, UINTN Attribute, CHAR16 Char, UINTN Count) {
  CHAR16 Cells[DIALOG_MAX_WIDTH + 1];
  Count = Min(Count, DIALOG_MAX_WIDTH);
  for (UINTN Index = 0; Index < Count; Index++) {
    Cells[Index] = Char;
  }
  // Cells needs no terminator here, since Put reads Count characters and terminates its own copy.
  Put(Column, Row, Attribute, Cells, Count, Count);
}

// A body row: the side borders and one blank padding cell on each side.
VOID PutSides(const DIALOG_WINDOW *Window, UINTN Row) {
  const CHAR16 Left[2] = {kVertical, u' '};
  const CHAR16 Right[2] = {u' ', kVertical};
  Put(Window->Left, Row, kFrame, Left, 2, 2);
  // With Left 26 and Inner 24, text fills columns 28 to 51 and this pair takes 52 and 53, the last
  // column of a box 28 wide.
  Put(Window->Left + 2 + Window->Inner, Row, kFrame, Right, 2, 2);
}

VOID PutBodyText(const DIALOG_WINDOW *Window, UINTN Row, UINTN Attribute, const CHAR16 *Text, UINTN Count) {
  PutSides(Window, Row);
  Put(Window->Left + 2, Row, Attribute, Text, Count, Window->Inner);
}

VOID DrawTop(DIALOG_WINDOW *Window) {
  const UINTN Width = Window->Width;
  // The full line goes first; the corners and the title then overwrite parts of it.
  PutRepeated(Window->Left, Window->Top, kFrame, kHorizontal, Width);
  Put(Window->Left, Window->Top, kFrame, &kDownRight, 1, 1);
  Put(Window->Left + Width - 1, Window->Top, kFrame, &kDownLeft, 1, 1);
  // The six cells kept back are the two corners, one line cell beside each corner and the blanks
  // around the title. A longer title is cut.
  const UINTN TitleLength = Min(StrLen(Window->Title), Width - 6);
  if (TitleLength > 0) {
    Put(Window->Left + 2, Window->Top, kTitle, u" ", 1, 1);
    Put(Window->Left + 3, Window->Top, kTitle, Window->Title, TitleLength, TitleLength);
    Put(Window->Left + 3 + TitleLength, Window->Top, kTitle, u" ", 1, 1);
  }
}

VOID DrawBar(const DIALOG_WINDOW *Window, UINTN Row, UINTN Index) {
  const CHAR16 *Label = nullptr;
  UINT8 Percent = 0;
  BarAt(Window, Index, &Label, &Percent);
  PutSides(Window, Row);
  UINTN Column = Window->Left + 2;
  UINTN Room = Window->Inner;
  const UINTN LabelLength = StrLen(Label);
  // A label goes before the bar when the bar keeps at least ten cells.
  if (LabelLength > 0 && LabelLength + 1 + 10 + kPercentCells <= Room) {
    // The label is written with one trailing blank. With Inner 45 and a label of 8, the test is 8
    // + 1 + 10 + 5 = 24, so it fits and leaves a Room of 36.
    Put(Column, Row, kFrame, Label, LabelLength, LabelLength + 1);
    Column += LabelLength + 1;
    Room -= LabelLength + 1;
  }
  // Room 36 gives 31 bar cells after the percentage is reserved; at 50 percent, 15 of them are
  // full and 16 shaded.
  const UINTN Cells = Min(kBarCells, Room - kPercentCells);
  const UINTN Done = Cells * Percent / 100;
  PutRepeated(Column, Row, kBarDone, kFullBlock, Done);
  PutRepeated(Column + Done, Row, kBarToDo, kLightShade, Cells - Done);
  CHAR16 Text[8];
  UINTN Length = 0;
  Text[Length++] = u' ';
  if (Percent >= 100) {
    Text[Length++] = u'1';
  }
  if (Percent >= 10) {
    // The remainder matters only at 100, where Percent / 10 is 10 and the tens digit must be 0.
    Text[Length++] = CHAR16(u'0' + (Percent / 10) % 10);
  }
  Text[Length++] = CHAR16(u'0' + Percent % 10);
  Text[Length++] = u'%';
  // Padding to the inner edge erases whatever a longer percentage or bar left in this row.
  Put(Column + Cells, Row, kFrame, Text, Length, Window->Left + 2 + Window->Inner - (Column + Cells));
}

// Decimal text of Value into Text (at least 21 characters); its length.
UINTN Decimal(UINTN Value, CHAR16 *Text) {
  CHAR16 Reversed[21];
  UINTN Length = 0;
  // The body runs once even for 0, giving "0". The largest 64-bit value has 20 digits, so Reversed
  // has room, and no terminator is written.
  do {
    Reversed[Length++] = CHAR16(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  for (UINTN Index = 0; Index < Length; Index++) {
    Text[Index] = Reversed[Length - 1 - Index];
  }
  return Length;
}

// " 12 s " into Text (at least 32 characters); its length.
UINTN CountdownText(UINTN Seconds, CHAR16 *Text) {
  // At most 24 characters: one blank, 20 digits and the three characters after them. Text is not
  // terminated, so callers must use the returned length.
  UINTN Length = 0;
  Text[Length++] = u' ';
  Length += Decimal(Seconds, Text + Length);
  Text[Length++] = u' ';
  Text[Length++] = u's';
  Text[Length++] = u' ';
  return Length;
}

// Cells of one button "[ Label ]" with its label cut to Longest characters.
UINTN ButtonCells(const CHAR16 *Label, UINTN Longest) {
  return Min(StrLen(Label), Longest) + 4;
}

// The longest label that lets every button fit in Inner cells (two blanks
// between buttons).
UINTN LongestLabel(const DIALOG_WINDOW *Window) {
  UINTN Longest = 0;
  UINTN Total = 0;
  for (UINTN Index = 0; Index < Window->ButtonCount; Index++) {
    const UINTN Length = StrLen(WindowButtonLabel(Window, Index));
    Longest = Max(Longest, Length);
    Total += Length + 4 + (Index > 0 ? 2 : 0);
  }
  if (Total <= Window->Inner || Window->ButtonCount == 0) {
    return Longest;
  }
  // Each share covers the label, its four bracket cells and a two-cell gap. With Inner 40 and
  // three buttons, the share is 13 and labels are cut to 7, so the row takes 3 * 11 + 4 = 37
  // cells.
  const UINTN Share = Window->Inner / Window->ButtonCount;
  return Share > 7 ? Share - 6 : 1;
}

} // namespace

// Picks the palette entry with the smallest squared RGB distance. For 0xFF0000, entry 4 (0xAA0000)
// is at 7225 and entry 12 (0xFF5555) at 14450, so entry 4 wins. The palette index is used directly
// as the text colour, so the table order must follow the EFI colour numbers.
UINTN WindowColourAttribute(UINT32 Colour) {
  const INT32 Red = INT32((Colour >> 16) & 0xFF), Green = INT32((Colour >> 8) & 0xFF), Blue = INT32(Colour & 0xFF);
  UINTN Best = EFI_WHITE;
  INT32 BestDistance = 0x7FFFFFFF;
  for (UINTN Index = 0; Index < 16; Index++) {
    const INT32 R = INT32(kPalette[Index] >> 16) - Red;
    const INT32 G = INT32((kPalette[Index] >> 8) & 0xFF) - Green;
    const INT32 B = INT32(kPalette[Index] & 0xFF) - Blue;
    const INT32 Distance = R * R + G * G + B * B;
    // The strict comparison lets the lower index win a tie.
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = Index;
    }
  }
  // A colour that would vanish into the background is drawn in white.
  return EFI_TEXT_ATTR(Best == kBackground ? EFI_WHITE : Best, kBackground);
}

// A single button ignores Index; otherwise Index must be below ButtonCount, because the array
// entry is dereferenced unchecked.
const CHAR16 *WindowButtonLabel(const DIALOG_WINDOW *Window, UINTN Index) {
  if (Window->HasSingleButton) {
    return Window->SingleLabel;
  }
  const CHAR16 *Label = Window->Buttons[Index]->Label;
  return Label;
}

// The single button carries no value of its own and yields 0.
UINT64 WindowButtonValue(const DIALOG_WINDOW *Window, UINTN Index) {
  if (Window->HasSingleButton) {
    return 0;
  }
  const UINT64 Value = Window->Buttons[Index]->Value;
  return Value;
}

// Must run before any drawing: it counts buttons and bars, saves the console state and fixes the
// geometry the other functions rely on. The counts come first, so they are valid even when the
// window cannot be drawn.
VOID WindowLayout(DIALOG_WINDOW *Window) {
  Window->ButtonCount = 0;
  if (Window->HasSingleButton) {
    Window->ButtonCount = 1;
  } else if (Window->Buttons != nullptr) {
    while (Window->ButtonCount < DIALOG_MAX_BUTTONS && Window->Buttons[Window->ButtonCount] != nullptr) {
      Window->ButtonCount++;
    }
  }
  Window->BarCount = 0;
  if (Window->Bars != nullptr) {
    while (Window->BarCount < DIALOG_MAX_BARS && Window->Bars[Window->BarCount] != nullptr) {
      Window->BarCount++;
    }
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Out();
  Window->Drawable = Console != nullptr && Console->Mode != nullptr;
  if (!Window->Drawable) {
    return;
  }
  // Taken before the first output, because WindowRestoreConsole puts these values back.
  Window->SavedAttribute = Console->Mode->Attribute;
  Window->SavedColumn = Console->Mode->CursorColumn;
  Window->SavedRow = Console->Mode->CursorRow;
  Window->SavedCursorVisible = Console->Mode->CursorVisible;
  UINTN Columns = 0, Rows = 0;
  if (EFI_ERROR(Console->QueryMode(Console, UINTN(Console->Mode->Mode), &Columns, &Rows))) {
    Columns = 80;
    Rows = 25;
  }
  Window->Columns = Columns;
  Window->Rows = Rows;
  // The box keeps off the last column and row, whose last cell would
  // scroll some consoles.
  if (Columns < kNarrowest / 2 + 6 || Rows < 5) {
    // Fewer than 18 columns or 5 rows means no window. The limit also keeps the subtractions from
    // Columns and Rows below from wrapping.
    Window->Drawable = FALSE;
    return;
  }
  // Four cells of the box are borders and padding, so this is the widest text area.
  const UINTN Widest = Min(Columns - 2, DIALOG_MAX_WIDTH) - 4;

  // The width the content asks for.
  UINTN Wanted = StrLen(Window->Title) + 4;
  UINTN Length = 0;
  for (UINTN Index = 0; Index < DIALOG_MAX_LINES && GetLineLength(Window, Index, &Length); Index++) {
    Wanted = Max(Wanted, Length);
  }
  if (Window->BarCount > 0) {
    Wanted = Max(Wanted, kBarCells + kPercentCells);
  }
  if (Window->HasEntry) {
    // One cell more than the longest entry leaves room for the caret.
    Wanted = Max(Wanted, Min(UINTN(Window->MaxLength) + 1, kEntryCells));
  }
  UINTN ButtonsWidth = 0;
  for (UINTN Index = 0; Index < Window->ButtonCount; Index++) {
    ButtonsWidth += StrLen(WindowButtonLabel(Window, Index)) + 4 + (Index > 0 ? 2 : 0);
  }
  Wanted = Max(Wanted, ButtonsWidth);
  // The content's width is capped by the screen and raised to 24 cells, or to Widest where even 24
  // do not fit.
  Window->Inner = Max(Min(Wanted, Widest), Min(kNarrowest, Widest));
  Window->Width = Window->Inner + 4;

  // Rows: the lines, the bars, a blank and the entry, a blank and the buttons.
  const UINTN Fixed = Window->BarCount + (Window->HasEntry ? 2 : 0) + (Window->ButtonCount > 0 ? 2 : 0);
  // On 25 rows this is 21. With two bars, an entry and buttons, Fixed is 2 + 2 + 2 = 6, leaving a
  // Budget of 15 rows for the lines.
  const UINTN MostBody = Rows - 4; // borders and one free row above and below
  const UINTN Budget = MostBody > Fixed ? MostBody - Fixed : 0;
  Window->LineRows = 0;
  for (UINTN Index = 0; Index < DIALOG_MAX_LINES && GetLineLength(Window, Index, &Length); Index++) {
    // The cap makes surplus text give way, rather than the bars, entry or buttons.
    Window->LineRows = Min(Window->LineRows + WrappedRows(Length, Window->Inner), Budget);
  }
  const UINTN Body = Min(Window->LineRows + Fixed, MostBody);
  Window->Height = Body + 2;
  Window->Left = (Columns - Window->Width) / 2;
  Window->Top = (Rows - Window->Height) / 2;
  // Example: Top 5, three line rows and one bar give Row 10. The entry then lands on 11 and the
  // buttons on 13, each after a blank row, with the bottom border on 14.
  UINTN Row = Window->Top + 1 + Window->LineRows + Window->BarCount;
  // Zero can mean "no row" because Height is at most Rows - 2, so the box never starts above row
  // 1.
  Window->EntryRow = 0;
  if (Window->HasEntry) {
    Window->EntryRow = Row + 1;
    Row += 2;
  }
  Window->ButtonRow = Window->ButtonCount > 0 ? Row + 1 : 0;
  Window->FieldWidth = Min(UINTN(Window->MaxLength) + 1, Window->Inner);
}

// Draws from top to bottom using the geometry from WindowLayout. The entry, buttons and bottom
// border have functions of their own, so each can be redrawn without the rest.
VOID WindowDraw(DIALOG_WINDOW *Window) {
  if (!Window->Drawable) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Out();
  Console->EnableCursor(Console, FALSE);
  DrawTop(Window);
  UINTN Row = Window->Top + 1;
  const UINTN LinesEnd = Row + Window->LineRows;
  for (UINTN Index = 0; Index < DIALOG_MAX_LINES && Row < LinesEnd; Index++) {
    const CHAR16 *Text = nullptr;
    UINT8 Kind = 0;
    UINT32 Colour = 0;
    if (!GetLine(Window, Index, &Text, &Kind, &Colour)) {
      break;
    }
    const UINTN Attribute = LineAttribute(Kind, Colour);
    const UINTN Length = StrLen(Text);
    UINTN Shown = 0;
    // Runs at least once so that an empty line still gets its blank row. A line of 61 characters
    // with Inner 30 is shown as 30, 30 and 1, unless LinesEnd cuts it off.
    do {
      PutBodyText(Window, Row, Attribute, Text + Shown, Min(Length - Shown, Window->Inner));
      Shown += Window->Inner;
      Row++;
    } while (Shown < Length && Row < LinesEnd);
  }
  for (UINTN Index = 0; Index < Window->BarCount; Index++) {
    DrawBar(Window, Row++, Index);
  }
  const UINTN BodyEnd = Window->Top + Window->Height - 1;
  // Gives the remaining rows their borders and blank cells. WindowDrawEntry writes only its field
  // and relies on this for the rest of its row.
  for (; Row < BodyEnd; Row++) {
    PutBodyText(Window, Row, kFrame, nullptr, 0);
  }
  WindowDrawEntry(Window);
  WindowDrawButtons(Window);
  WindowDrawBottom(Window);
}

VOID WindowDrawEntry(DIALOG_WINDOW *Window) {
  if (!Window->Drawable || !Window->HasEntry || Window->EntryRow == 0) {
    return;
  }
  CHAR16 Cells[DIALOG_MAX_WIDTH + 1];
  const UINTN Width = Window->FieldWidth;
  // The end of the entry and the caret; a long entry scrolls to the left.
  const UINTN Shown = Min(Window->EntryLength, Width - 1);
  // With a field of 10 and an entry of 15, nine characters are shown starting at index 6, and the
  // caret takes the tenth cell.
  const UINTN First = Window->EntryLength - Shown;
  for (UINTN Index = 0; Index < Shown; Index++) {
    Cells[Index] = Window->MaskEntry ? u'*' : Window->Entry[First + Index];
  }
  Cells[Shown] = u'_';
  Put(Window->Left + 2, Window->EntryRow, kField, Cells, Shown + 1, Width);
}

VOID WindowDrawButtons(DIALOG_WINDOW *Window) {
  if (!Window->Drawable || Window->ButtonCount == 0) {
    return;
  }
  const UINTN Longest = LongestLabel(Window);
  UINTN Total = 0;
  for (UINTN Index = 0; Index < Window->ButtonCount; Index++) {
    Total += ButtonCells(WindowButtonLabel(Window, Index), Longest) + (Index > 0 ? 2 : 0);
  }
  // Keeps the centring subtraction below from wrapping when even the shortened buttons are wider
  // than the box.
  Total = Min(Total, Window->Inner);
  // Clears the whole row first, so no old highlight or label remains when Current changes.
  PutBodyText(Window, Window->ButtonRow, kFrame, nullptr, 0);
  // With Inner 30, "OK" and "Cancel" take 6 + 2 + 10 = 18 cells, so the first button starts 6
  // cells into the text area.
  UINTN Column = Window->Left + 2 + (Window->Inner - Total) / 2;
  const UINTN End = Window->Left + 2 + Window->Inner;
  for (UINTN Index = 0; Index < Window->ButtonCount && Column < End; Index++) {
    const CHAR16 *Label = WindowButtonLabel(Window, Index);
    const UINTN Length = Min(StrLen(Label), Longest);
    CHAR16 Cells[DIALOG_MAX_WIDTH + 1];
    UINTN Count = 0;
    Cells[Count++] = u'[';
    Cells[Count++] = u' ';
    for (UINTN Char = 0; Char < Length; Char++) {
      Cells[Count++] = Label[Char];
    }
    Cells[Count++] = u' ';
    Cells[Count++] = u']';
    // A button crossing the inner edge is cut there; the loop condition ensures that at least one
    // cell is left.
    Count = Min(Count, End - Column);
    Put(Column, Window->ButtonRow, Index == Window->Current ? kButtonCurrent : kButton, Cells, Count, Count);
    Column += Count + 2;
  }
}

VOID WindowDrawBottom(DIALOG_WINDOW *Window) {
  if (!Window->Drawable) {
    return;
  }
  const UINTN Row = Window->Top + Window->Height - 1;
  // Redrawing the whole border before the countdown removes the digit left over when the text
  // shrinks, as from 10 to 9 seconds.
  PutRepeated(Window->Left, Row, kFrame, kHorizontal, Window->Width);
  Put(Window->Left, Row, kFrame, &kUpRight, 1, 1);
  Put(Window->Left + Window->Width - 1, Row, kFrame, &kUpLeft, 1, 1);
  if (Window->HasCountdown) {
    CHAR16 Text[32];
    const UINTN Length = CountdownText(Window->SecondsLeft, Text);
    if (Length + 4 <= Window->Width) {
      // Aligned right with one line cell before the corner: " 12 s " is 6 long and starts at Left
      // + Width - 8. A countdown too long for the border is left out.
      Put(Window->Left + Window->Width - 2 - Length, Row, kTitle, Text, Length, Length);
    }
  }
}

// Restores the attribute, cursor position and cursor visibility only. The text under the box was
// not saved, so the box stays on screen until something draws over it.
VOID WindowRestoreConsole(DIALOG_WINDOW *Window) {
  if (!Window->Drawable) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Out();
  Console->SetAttribute(Console, UINTN(Window->SavedAttribute));
  Console->SetCursorPosition(Console, UINTN(Window->SavedColumn), UINTN(Window->SavedRow));
  Console->EnableCursor(Console, Window->SavedCursorVisible);
}
