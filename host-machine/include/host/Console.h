// The console: ConIn fed from a script of keystrokes, ConOut and StdErr
// captured (text, a screen grid, and every call).
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Machine;

struct ScriptedKey {
  EFI_INPUT_KEY Key;
  uint64_t Arrival; // virtual time from which ReadKeyStroke returns it
};

class ConsoleInput {
public:
  explicit ConsoleInput(Machine &Owner);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &mInstance.Protocol; }
  EFI_EVENT WaitForKey() const { return mInstance.Protocol.WaitForKey; }

  // --- Script --------------------------------------------------------------
  // A key available from now (but never before a key scripted earlier).
  void PushKey(EFI_INPUT_KEY Key);
  void PushKey(UINT16 ScanCode, CHAR16 UnicodeChar = CHAR_NULL) {
    PushKey(EFI_INPUT_KEY{ScanCode, UnicodeChar});
  }
  void PushChar(CHAR16 UnicodeChar) { PushKey(EFI_INPUT_KEY{SCAN_NULL, UnicodeChar}); }
  // Each character of Text as one key.
  void TypeText(std::string_view Utf8);
  // A key arriving at an absolute virtual time.
  void PushKeyAt(uint64_t Time, EFI_INPUT_KEY Key);
  // A key arriving Delay after the later of now and the last scripted key.
  void PushKeyAfter(uint64_t Delay, EFI_INPUT_KEY Key);
  size_t PendingKeys() const { return mKeys.size(); }
  void ClearKeys() { mKeys.clear(); }
  unsigned KeysRead() const { return mKeysRead; }
  unsigned ResetCalls() const { return mResets; }
  // By default Reset keeps the script (the keys are typed after it); with
  // this, Reset discards the keys that have already arrived.
  void SetResetDiscardsArrivedKeys(bool Discard) { mResetDiscards = Discard; }

  // --- Protocol members ----------------------------------------------------
  EFI_STATUS Reset(BOOLEAN ExtendedVerification);
  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY *Key);
  void WaitForKeyNotify(EFI_EVENT Event);

  // Boot start: creates WaitForKey.
  void Start();
  // The console behind a protocol pointer this machine handed out; NULL (and
  // a fault) for any other pointer.
  static ConsoleInput *From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This);
  Machine &Owner() { return mOwner; }

private:
  struct Instance {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
    ConsoleInput *Owner;
  };
  bool KeyAvailable() const;
  uint64_t LastArrival() const;

  Machine &mOwner;
  Instance mInstance{};
  std::deque<ScriptedKey> mKeys; // in arrival order
  unsigned mKeysRead = 0;
  unsigned mResets = 0;
  bool mResetDiscards = false;
};

struct ConsoleCall {
  std::string Function; // "OutputString", "SetAttribute", ...
  std::vector<UINTN> Arguments;
  std::u16string Text; // OutputString
  EFI_STATUS Status;
};

class ConsoleOutput {
public:
  ConsoleOutput(Machine &Owner, std::string Name);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol() { return &mInstance.Protocol; }
  const SIMPLE_TEXT_OUTPUT_MODE &Mode() const { return mMode; }

  // --- Captured output -----------------------------------------------------
  // Everything OutputString received, as UTF-8 (control characters kept).
  std::string Text() const;
  const std::u16string &Text16() const { return mTranscript; }
  void ClearText() { mTranscript.clear(); }
  // The screen as it stands: one UTF-8 string per row, trailing blanks removed.
  std::vector<std::string> Screen() const;
  // The character and attribute at a cell.
  CHAR16 CharAt(UINTN Column, UINTN Row) const;
  UINT8 AttributeAt(UINTN Column, UINTN Row) const;
  const std::vector<ConsoleCall> &Calls() const { return mCalls; }
  void ClearCalls() { mCalls.clear(); }

  // --- Protocol members ----------------------------------------------------
  EFI_STATUS Reset(BOOLEAN ExtendedVerification);
  EFI_STATUS OutputString(const CHAR16 *String);
  EFI_STATUS TestString(const CHAR16 *String);
  EFI_STATUS QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows);
  EFI_STATUS SetMode(UINTN ModeNumber);
  EFI_STATUS SetAttribute(UINTN Attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN Column, UINTN Row);
  EFI_STATUS EnableCursor(BOOLEAN Visible);

  // Text modes: 0 is 80x25, 1 is 80x50, 2 is 100x31.
  static constexpr UINTN ModeCount = 3;
  static bool ModeSize(UINTN Mode, UINTN &Columns, UINTN &Rows);

  // Boot start: mode 0, cleared screen (the transcript stays).
  void Start();
  static ConsoleOutput *From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  Machine &Owner() { return mOwner; }
  const std::string &Name() const { return mName; }

private:
  struct Instance {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
    ConsoleOutput *Owner;
  };
  void Record(const char *Function, std::vector<UINTN> Arguments, EFI_STATUS Status,
              std::u16string Text = {});
  void Put(CHAR16 Char);
  void NewLine();
  UINTN Columns() const;
  UINTN Rows() const;

  Machine &mOwner;
  std::string mName;
  Instance mInstance{};
  SIMPLE_TEXT_OUTPUT_MODE mMode{};
  std::u16string mTranscript;
  std::vector<CHAR16> mCells;
  std::vector<UINT8> mAttributes;
  std::vector<ConsoleCall> mCalls;
};

} // namespace host
