// ConIn from a script of keystrokes; ConOut and StdErr captured.
#include <host/Machine.h>

#include <algorithm>

namespace host {

namespace {

// --- ConIn members ---------------------------------------------------------------

EFI_STATUS EFIAPI InputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  // From returns null for any pointer other than the current machine's ConIn, so nothing below
  // runs on a foreign protocol instance.
  ConsoleInput *Console = ConsoleInput::From(This);
  if (Console == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The machine decides first whether the service may run at this point. A refusal leaves the key
  // queue and the reset count as they were.
  if (!Console->Owner().EnterBootService("ConIn->Reset", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Console->Reset(ExtendedVerification);
}

EFI_STATUS EFIAPI InputReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  ConsoleInput *Console = ConsoleInput::From(This);
  if (Console == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Console->Owner().EnterBootService("ConIn->ReadKeyStroke", TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  return Console->ReadKeyStroke(Key);
}

// Context is the ConsoleInput that Start handed to CreateEventEx, so the cast back relies on that
// pairing.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context) {
  static_cast<ConsoleInput *>(Context)->WaitForKeyNotify(Event);
}

// --- ConOut / StdErr members --------------------------------------------------------

template <typename Function>
EFI_STATUS Forward(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const char *Name, Function Call) {
  // Shared path for the text output members: find the console, ask the machine for permission,
  // then run the member's own work. The two early returns skip Call, so a refused call is not
  // recorded among the console's calls.
  ConsoleOutput *Console = ConsoleOutput::From(This);
  if (Console == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The console's own name goes in front, so that ConOut and StdErr calls can be told apart.
  // SetMode, for example, is announced as that name followed by "->SetMode".
  std::string Service = Console->Name() + "->" + Name;
  if (!Console->Owner().EnterBootService(Service.c_str(), TPL_NOTIFY)) {
    return EFI_UNSUPPORTED;
  }
  // Call runs before Forward returns, which is why the lambdas below can capture the caller's
  // parameters by reference.
  return Call(*Console);
}

EFI_STATUS EFIAPI OutputReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return Forward(This, "Reset", [&](ConsoleOutput &C) { return C.Reset(ExtendedVerification); });
}
EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  return Forward(This, "OutputString", [&](ConsoleOutput &C) { return C.OutputString(String); });
}
EFI_STATUS EFIAPI OutputTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  return Forward(This, "TestString", [&](ConsoleOutput &C) { return C.TestString(String); });
}
EFI_STATUS EFIAPI OutputQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                  UINTN *Rows) {
  return Forward(This, "QueryMode", [&](ConsoleOutput &C) { return C.QueryMode(ModeNumber, Columns, Rows); });
}
EFI_STATUS EFIAPI OutputSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  return Forward(This, "SetMode", [&](ConsoleOutput &C) { return C.SetMode(ModeNumber); });
}
EFI_STATUS EFIAPI OutputSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  return Forward(This, "SetAttribute", [&](ConsoleOutput &C) { return C.SetAttribute(Attribute); });
}
EFI_STATUS EFIAPI OutputClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return Forward(This, "ClearScreen", [&](ConsoleOutput &C) { return C.ClearScreen(); });
}
EFI_STATUS EFIAPI OutputSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  return Forward(This, "SetCursorPosition",
                 [&](ConsoleOutput &C) { return C.SetCursorPosition(Column, Row); });
}
EFI_STATUS EFIAPI OutputEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  return Forward(This, "EnableCursor", [&](ConsoleOutput &C) { return C.EnableCursor(Visible); });
}

// Light gray is 7 and black is 0 in the high nibble, so this is 0x07.
constexpr UINT8 DefaultAttribute = UINT8(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));

} // namespace

// --- ConsoleInput -------------------------------------------------------------------

ConsoleInput::ConsoleInput(Machine &Owner) : mOwner(Owner) {
  mInstance.Protocol.Reset = InputReset;
  mInstance.Protocol.ReadKeyStroke = InputReadKeyStroke;
  // From reads this back pointer, so the object has to stay at its address while the protocol is
  // in use.
  mInstance.Owner = this;
  // Tells the event system when the next key is due, so that simulated time can move on to it.
  // mKeys is ordered by arrival, so the first entry later than Now is the earliest one. With
  // arrivals 5, 10 and 20 and Now at 10, the result is 20.
  mOwner.Events().AddWakeSource([this](uint64_t Now) -> std::optional<uint64_t> {
    for (const ScriptedKey &Key : mKeys) {
      if (Key.Arrival > Now) {
        return Key.Arrival;
      }
    }
    return std::nullopt;
  });
}

ConsoleInput *ConsoleInput::From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  Machine *Current = Machine::CurrentOrNull();
  // The pointer is compared with the real ConIn before anything is read through it. Without a
  // current machine there is nowhere to report the fault, so the caller just gets null.
  if (Current == nullptr || This == nullptr || This != Current->ConIn().Protocol()) {
    if (Current != nullptr) {
      Current->Fault("a ConIn member called with a This pointer that is not ConIn");
    }
    return nullptr;
  }
  // The cast works only while Protocol sits at the very start of Instance.
  return reinterpret_cast<Instance *>(This)->Owner;
}

void ConsoleInput::Start() {
  EFI_EVENT Event = nullptr;
  // A wait-type event runs its notify function when somebody checks or waits on it, so key
  // availability is worked out on demand. The host:: prefix is needed because the member of the
  // same name would hide the free function here.
  mOwner.Events().CreateEventEx(EVT_NOTIFY_WAIT, TPL_NOTIFY, host::WaitForKeyNotify, this, nullptr, &Event);
  mInstance.Protocol.WaitForKey = Event;
}

uint64_t ConsoleInput::LastArrival() const {
  return mKeys.empty() ? 0 : mKeys.back().Arrival;
}

// The key arrives now, or together with the last queued key if that one is still to come. With Now
// at 100 and a last arrival of 250 it gets 250, which keeps mKeys sorted.
void ConsoleInput::PushKey(EFI_INPUT_KEY Key) {
  mKeys.push_back(ScriptedKey{Key, std::max(mOwner.Now(), LastArrival())});
}

void ConsoleInput::TypeText(std::string_view Utf8Text) {
  // Iterates over UTF-16 units, so a character outside the basic plane is pushed as two keys, one
  // for each surrogate.
  for (char16_t Char : Utf16(Utf8Text)) {
    // Enter arrives as a carriage return, as from a keyboard.
    PushChar(Char == u'\n' ? CHAR_CARRIAGE_RETURN : Char);
  }
}

void ConsoleInput::PushKeyAt(uint64_t Time, EFI_INPUT_KEY Key) {
  // Finds the first entry later than Time, so a new key goes behind those with the same arrival
  // and equal times keep their push order. Inserting 20 into 10, 20, 30 puts it just before 30.
  auto It = std::upper_bound(mKeys.begin(), mKeys.end(), Time,
                             [](uint64_t Value, const ScriptedKey &Entry) { return Value < Entry.Arrival; });
  mKeys.insert(It, ScriptedKey{Key, Time});
}

// Delay counts from the last queued arrival when that lies ahead, so calls add up. From time 0
// with an empty queue, two calls with 100 arrive at 100 and 200.
void ConsoleInput::PushKeyAfter(uint64_t Delay, EFI_INPUT_KEY Key) {
  mKeys.push_back(ScriptedKey{Key, std::max(mOwner.Now(), LastArrival()) + Delay});
}

// Looking at the front is enough because the queue is sorted: if the first key has not arrived, no
// later one has.
bool ConsoleInput::KeyAvailable() const {
  return !mKeys.empty() && mKeys.front().Arrival <= mOwner.Now();
}

EFI_STATUS ConsoleInput::Reset(BOOLEAN ExtendedVerification) {
  mResets++;
  // Only keys that have already arrived are dropped. Those scripted for a later time stay queued,
  // as a user would press them after the reset.
  if (mResetDiscards) {
    while (KeyAvailable()) {
      mKeys.pop_front();
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::ReadKeyStroke(EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A key scripted for later counts as not there yet. Both failure returns leave the queue and
  // *Key untouched.
  if (!KeyAvailable()) {
    return EFI_NOT_READY;
  }
  *Key = mKeys.front().Key;
  mKeys.pop_front();
  mKeysRead++;
  return EFI_SUCCESS;
}

void ConsoleInput::WaitForKeyNotify(EFI_EVENT Event) {
  // Signals without taking the key, which stays queued for ReadKeyStroke. With no key due, the
  // event stays unsignalled and the waiter goes on waiting.
  if (KeyAvailable()) {
    mOwner.Events().SignalQuietly(Event);
  }
}

// --- ConsoleOutput ------------------------------------------------------------------

ConsoleOutput::ConsoleOutput(Machine &Owner, std::string Name) : mOwner(Owner), mName(std::move(Name)) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &P = mInstance.Protocol;
  P.Reset = OutputReset;
  P.OutputString = host::OutputString;
  P.TestString = OutputTestString;
  P.QueryMode = OutputQueryMode;
  P.SetMode = OutputSetMode;
  P.SetAttribute = OutputSetAttribute;
  P.ClearScreen = OutputClearScreen;
  P.SetCursorPosition = OutputSetCursorPosition;
  P.EnableCursor = OutputEnableCursor;
  // Callers read the cursor, mode and attribute directly through this pointer, so mMode is live
  // state shared with them and must not move.
  P.Mode = &mMode;
  mInstance.Owner = this;
  Start();
}

ConsoleOutput *ConsoleOutput::From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  Machine *Current = Machine::CurrentOrNull();
  if (Current == nullptr || This == nullptr ||
      (This != Current->ConOut().Protocol() && This != Current->StdErr().Protocol())) {
    if (Current != nullptr) {
      Current->Fault("a text output member called with a This pointer that is neither ConOut nor StdErr");
    }
    return nullptr;
  }
  // The owner comes from the instance itself, so one set of functions serves both ConOut and
  // StdErr.
  return reinterpret_cast<Instance *>(This)->Owner;
}

// Leaves both outputs alone for an unknown mode, so callers that preset them to 0 get 0 by 0.
bool ConsoleOutput::ModeSize(UINTN Mode, UINTN &Columns, UINTN &Rows) {
  static constexpr UINTN Sizes[ModeCount][2] = {{80, 25}, {80, 50}, {100, 31}};
  if (Mode >= ModeCount) {
    return false;
  }
  Columns = Sizes[Mode][0];
  Rows = Sizes[Mode][1];
  return true;
}

UINTN ConsoleOutput::Columns() const {
  UINTN Columns = 0, Rows = 0;
  ModeSize(UINTN(mMode.Mode), Columns, Rows);
  return Columns;
}

UINTN ConsoleOutput::Rows() const {
  UINTN Columns = 0, Rows = 0;
  ModeSize(UINTN(mMode.Mode), Columns, Rows);
  return Rows;
}

void ConsoleOutput::Start() {
  mMode.MaxMode = INT32(ModeCount);
  mMode.Mode = 0;
  mMode.Attribute = DefaultAttribute;
  mMode.CursorVisible = TRUE;
  // Comes last because it sizes the cell buffers from the mode and fills them with the attribute
  // set above.
  ClearScreen();
}

void ConsoleOutput::Record(const char *Function, std::vector<UINTN> Arguments, EFI_STATUS Status,
                           std::u16string Text) {
  mCalls.push_back(ConsoleCall{Function, std::move(Arguments), std::move(Text), Status});
}

// Moves down only and leaves the column alone, so a bare line feed continues in the same column on
// the next row.
void ConsoleOutput::NewLine() {
  if (UINTN(mMode.CursorRow) + 1 < Rows()) {
    mMode.CursorRow++;
    return;
  }
  // Scroll up one row.
  UINTN Width = Columns();
  // Source and destination overlap, which a forward copy allows because the destination starts
  // first. In an 80 by 25 mode, cells 80 to 1999 move to 0 to 1919, and 1920 to 1999 are blanked
  // below.
  std::copy(mCells.begin() + ptrdiff_t(Width), mCells.end(), mCells.begin());
  std::copy(mAttributes.begin() + ptrdiff_t(Width), mAttributes.end(), mAttributes.begin());
  std::fill(mCells.end() - ptrdiff_t(Width), mCells.end(), u' ');
  std::fill(mAttributes.end() - ptrdiff_t(Width), mAttributes.end(), UINT8(mMode.Attribute));
}

void ConsoleOutput::Put(CHAR16 Char) {
  switch (Char) {
  case CHAR_CARRIAGE_RETURN:
    mMode.CursorColumn = 0;
    return;
  case CHAR_LINEFEED:
    NewLine();
    return;
  case CHAR_BACKSPACE:
    // Backspace only moves the cursor. It erases nothing and stops at column 0 instead of going
    // back to the previous row.
    if (mMode.CursorColumn > 0) {
      mMode.CursorColumn--;
    }
    return;
  default:
    break;
  }
  if (Char < 0x20) {
    return; // other control characters show nothing
  }
  // Cells are stored row by row: row 2, column 5 at width 80 is index 165. The index stays in
  // range because the cursor is kept inside the current mode.
  UINTN Index = UINTN(mMode.CursorRow) * Columns() + UINTN(mMode.CursorColumn);
  mCells[Index] = Char;
  mAttributes[Index] = UINT8(mMode.Attribute);
  // Wraps as soon as the last column is filled, not on the next character. Writing the bottom
  // right cell therefore scrolls at once, and that character ends up one row higher.
  if (UINTN(++mMode.CursorColumn) >= Columns()) {
    mMode.CursorColumn = 0;
    NewLine();
  }
}

EFI_STATUS ConsoleOutput::Reset(BOOLEAN ExtendedVerification) {
  mMode.Mode = 0;
  mMode.Attribute = DefaultAttribute;
  mMode.CursorVisible = TRUE;
  ClearScreen();
  mCalls.pop_back(); // the ClearScreen inside is part of the reset
  Record("Reset", {UINTN(ExtendedVerification)}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::OutputString(const CHAR16 *String) {
  if (String == nullptr) {
    Record("OutputString", {}, EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view Text = View(String);
  for (CHAR16 Char : Text) {
    Put(Char);
  }
  // The transcript keeps the raw text, control characters included, whatever later happens to the
  // screen.
  mTranscript.append(Text);
  Record("OutputString", {}, EFI_SUCCESS, std::u16string(Text));
  return EFI_SUCCESS;
}

// Reports every non-null string as displayable, and only records the call without drawing.
EFI_STATUS ConsoleOutput::TestString(const CHAR16 *String) {
  EFI_STATUS Status = String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  Record("TestString", {}, Status, std::u16string(View(String)));
  return Status;
}

EFI_STATUS ConsoleOutput::QueryMode(UINTN ModeNumber, UINTN *ColumnsOut, UINTN *RowsOut) {
  EFI_STATUS Status = EFI_SUCCESS;
  // Results go into locals first, so the caller's variables are written on success only.
  UINTN Columns = 0, Rows = 0;
  if (ColumnsOut == nullptr || RowsOut == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!ModeSize(ModeNumber, Columns, Rows)) {
    Status = EFI_UNSUPPORTED;
  } else {
    *ColumnsOut = Columns;
    *RowsOut = Rows;
  }
  Record("QueryMode", {ModeNumber}, Status);
  return Status;
}

EFI_STATUS ConsoleOutput::SetMode(UINTN ModeNumber) {
  if (ModeNumber >= ModeCount) {
    Record("SetMode", {ModeNumber}, EFI_UNSUPPORTED);
    return EFI_UNSUPPORTED;
  }
  mMode.Mode = INT32(ModeNumber);
  // Must follow the mode change, since the buffers take the new size here. The attribute carries
  // over, and the extra ClearScreen record is removed again so that the log shows one SetMode.
  ClearScreen();
  mCalls.pop_back();
  Record("SetMode", {ModeNumber}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::SetAttribute(UINTN Attribute) {
  // True when a bit above bit 6 is set. 0x1F passes, while 0x80 gives 0xFF and is refused.
  if ((Attribute | 0x7F) != 0x7F) {
    Record("SetAttribute", {Attribute}, EFI_UNSUPPORTED);
    return EFI_UNSUPPORTED;
  }
  mMode.Attribute = INT32(Attribute);
  Record("SetAttribute", {Attribute}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::ClearScreen() {
  mCells.assign(Columns() * Rows(), u' ');
  mAttributes.assign(Columns() * Rows(), UINT8(mMode.Attribute));
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
  Record("ClearScreen", {}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::SetCursorPosition(UINTN Column, UINTN Row) {
  if (Column >= Columns() || Row >= Rows()) {
    Record("SetCursorPosition", {Column, Row}, EFI_UNSUPPORTED);
    return EFI_UNSUPPORTED;
  }
  mMode.CursorColumn = INT32(Column);
  mMode.CursorRow = INT32(Row);
  Record("SetCursorPosition", {Column, Row}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::EnableCursor(BOOLEAN Visible) {
  // Any nonzero value is stored as TRUE, while the record below keeps the value that was passed.
  mMode.CursorVisible = Visible ? TRUE : FALSE;
  Record("EnableCursor", {UINTN(Visible)}, EFI_SUCCESS);
  return EFI_SUCCESS;
}

// Returns everything written so far, not what is visible; see Screen for that.
std::string ConsoleOutput::Text() const {
  return Utf8(mTranscript);
}

std::vector<std::string> ConsoleOutput::Screen() const {
  std::vector<std::string> Lines;
  UINTN Width = Columns();
  for (UINTN Row = 0; Row < Rows(); Row++) {
    std::u16string Line(mCells.begin() + ptrdiff_t(Row * Width),
                        mCells.begin() + ptrdiff_t((Row + 1) * Width));
    // Trailing spaces are cut whether they were printed or are just blank cells. An empty row
    // yields an empty string, so the result still has one entry per row.
    while (!Line.empty() && Line.back() == u' ') {
      Line.pop_back();
    }
    Lines.push_back(Utf8(Line));
  }
  return Lines;
}

CHAR16 ConsoleOutput::CharAt(UINTN Column, UINTN Row) const {
  if (Column >= Columns() || Row >= Rows()) {
    return 0;
  }
  return mCells[Row * Columns() + Column];
}

// Out of range gives 0, which is also the valid attribute black on black, so the result alone does
// not tell the two apart.
UINT8 ConsoleOutput::AttributeAt(UINTN Column, UINTN Row) const {
  if (Column >= Columns() || Row >= Rows()) {
    return 0;
  }
  return mAttributes[Row * Columns() + Column];
}

} // namespace host
