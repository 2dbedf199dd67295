// The MachineTest fixture and the test helpers.
#include "MachineTest.h"

#include <host/Variables.h>

#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <utility>

namespace {

// The first bytes of a leaked buffer, to recognise it by.
std::string Preview(const host::Allocation &Leak) {
  const auto *Bytes = static_cast<const uint8_t *>(Leak.Address);
  // The cap keeps the read inside a leak shorter than 16 bytes; a zero-size leak reads nothing and
  // gives an empty preview.
  size_t Count = std::min<size_t>(Leak.Size, 16);
  std::string Hex;
  std::string Text;
  for (size_t Index = 0; Index < Count; Index++) {
    // Two hex digits, a space and the terminating zero: byte 0x0A becomes "0A " and fills the
    // array exactly.
    char Digits[4];
    std::snprintf(Digits, sizeof Digits, "%02X ", Bytes[Index]);
    Hex += Digits;
    // Bytes outside 0x20 to 0x7E become '.', so the text keeps one character per byte and cannot
    // break the message line.
    Text += (Bytes[Index] >= 0x20 && Bytes[Index] < 0x7F) ? char(Bytes[Index]) : '.';
  }
  if (Count == 0) {
    return "";
  }
  return " [" + Hex + "|" + Text + (Leak.Size > Count ? "...]" : "]");
}

} // namespace

MachineTest::MachineTest() : mMachine(std::make_unique<host::Machine>()) {}

MachineTest::~MachineTest() = default;

void MachineTest::SetUp() {
  ST = Machine().SystemTable();
  BS = Machine().BootServices();
  RT = Machine().RuntimeServices();
  ImageHandle = Machine().NewImageHandle();
  // A failure here is fatal, so gtest skips the test body but still calls TearDown.
  ASSERT_STATUS(EFI_SUCCESS, LibraryInitialize(ImageHandle, ST));
}

void MachineTest::TearDown() {
  VerifyMachine();
}

std::vector<std::string> MachineTest::Findings(bool CheckLeaks) {
  std::vector<std::string> Lines;
  // Must run before Faults() is read, so that whatever the guard check records is part of this
  // report.
  Machine().Memory().CheckGuards();
  for (const std::string &Fault : Machine().Faults()) {
    Lines.push_back("machine fault: " + Fault);
  }
  // Only leaks can be switched off; machine faults are listed even after AllowLeaks().
  if (CheckLeaks) {
    for (const host::Allocation &Leak : Machine().Memory().LiveAllocations()) {
      Lines.push_back("leak: " + Leak.Describe() + Preview(Leak));
    }
  }
  return Lines;
}

void MachineTest::VerifyMachine() {
  for (const std::string &Line : Findings(!mAllowLeaks)) {
    ADD_FAILURE() << Line;
  }
}

host::ResetRecord MachineTest::ExpectReset(const std::function<void()> &Body) {
  std::optional<host::ResetRecord> Record = Machine().RunUntilReset(Body);
  if (!Record) {
    ADD_FAILURE() << "expected a ResetSystem call, but the code returned";
    // The failure above is not fatal, so the caller carries on with a default record that
    // describes no real reset.
    return host::ResetRecord{};
  }
  return *Record;
}

std::string MachineTest::FreedSecretForm(std::u16string_view Secret) const {
  // The order of SecretForms decides which name is returned when several forms match.
  for (const host::testing::SecretForm &Form : host::testing::SecretForms(Secret)) {
    if (mMachine->Memory().WasEverFreedContaining(Form.Bytes)) {
      return Form.Name;
    }
  }
  return "";
}

void MachineTest::SetPlatformLanguage(const std::string &Tag) {
  std::vector<uint8_t> Value(Tag.begin(), Tag.end());
  // The stored value includes its terminating zero: "en" becomes the three bytes 65 6E 00.
  Value.push_back(0);
  Machine().Variables().Put(u"PlatformLang", gEfiGlobalVariableGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                EFI_VARIABLE_RUNTIME_ACCESS,
                            Value);
}

// Only ImageHandle is renewed. ST, BS and RT keep the pointers from SetUp, so this relies on the
// tables staying at the same addresses across a reboot.
void MachineTest::Reboot() {
  Machine().Reboot();
  ImageHandle = Machine().NewImageHandle();
  ASSERT_STATUS(EFI_SUCCESS, LibraryInitialize(ImageHandle, ST));
}

namespace {

// The replaced services get no context argument, so the status has to live outside the object.
// Overlapping RefusedEventService objects share it, and the last one constructed sets it for all.
EFI_STATUS gRefusal = EFI_SUCCESS;

EFI_STATUS EFIAPI RefuseCreateEvent(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, VOID *, EFI_EVENT *) {
  return gRefusal;
}
EFI_STATUS EFIAPI RefuseCreateEventEx(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID *, const EFI_GUID *,
                                      EFI_EVENT *) {
  return gRefusal;
}
EFI_STATUS EFIAPI RefuseRegisterProtocolNotify(const EFI_GUID *, EFI_EVENT, VOID **) {
  return gRefusal;
}

} // namespace

// All three pointers are saved before the switch replaces one, so the destructor need not know
// which it was. Overlapping objects must be destroyed in reverse order, since a later one may have
// saved an earlier one's refusing function.
RefusedEventService::RefusedEventService(EFI_BOOT_SERVICES *Bs, Service Which, EFI_STATUS Status)
    : mBs(Bs), mCreateEvent(Bs->CreateEvent), mCreateEventEx(Bs->CreateEventEx),
      mRegisterProtocolNotify(Bs->RegisterProtocolNotify) {
  gRefusal = Status;
  switch (Which) {
  case CreateEvent:
    Bs->CreateEvent = RefuseCreateEvent;
    break;
  case CreateEventEx:
    Bs->CreateEventEx = RefuseCreateEventEx;
    break;
  case RegisterProtocolNotify:
    Bs->RegisterProtocolNotify = RefuseRegisterProtocolNotify;
    break;
  }
}

RefusedEventService::~RefusedEventService() {
  mBs->CreateEvent = mCreateEvent;
  mBs->CreateEventEx = mCreateEventEx;
  mBs->RegisterProtocolNotify = mRegisterProtocolNotify;
}

void PrintTo(const EFI_GUID &Guid, std::ostream *Stream) {
  *Stream << host::GuidToString(Guid);
}

namespace host::testing {

// Yields ten forms: two plain ones, then two byte orders times two letter cases times two
// encodings. For "K" (0x004B) the bytes are 4B 00, so the lower-case hex is "4b00" in memory order
// and "004b" reversed.
std::vector<SecretForm> SecretForms(std::u16string_view Secret) {
  const std::string_view Raw = host::BytesOf(Secret);
  std::string Ascii;
  for (char16_t C : Secret) {
    Ascii += char(C & 0xFF);
  }
  std::vector<SecretForm> Forms = {{"UCS-2", std::string(Raw)}, {"ASCII", Ascii}};
  const std::string InOrder(Raw);
  const std::string Reversed(InOrder.rbegin(), InOrder.rend());
  // Whole bytes are reversed, not digits, so each byte's high digit still comes first.
  for (const auto &[Order, Bytes] : {std::pair{"in memory order", InOrder}, std::pair{"reversed", Reversed}}) {
    for (const char *Digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
      std::string Hex;
      for (unsigned char Byte : Bytes) {
        Hex += Digits[Byte >> 4];
        Hex += Digits[Byte & 0xF];
      }
      std::string Wide;
      for (char Digit : Hex) {
        Wide += Digit;
        Wide += '\0';
      }
      // Index 10 is the first letter of the digit table, which tells the two cases apart.
      const std::string Name = std::string("hex ") + Order + (Digits[10] == 'a' ? ", lower" : ", upper") + " case";
      Forms.push_back({Name + ", as UCS-2", Wide});
      Forms.push_back({Name + ", as ASCII", Hex});
    }
  }
  return Forms;
}

std::u16string TakePoolText(CHAR16 *Text) {
  if (Text == nullptr) {
    return u"(none)";
  }
  // The copy has to be complete before FreePool, as Text is invalid afterwards.
  std::u16string Result(Text);
  FreePool(Text);
  return Result;
}

::testing::AssertionResult StatusEq(const char *ExpectedText, const char *ActualText, EFI_STATUS Expected,
                                    EFI_STATUS Actual) {
  if (Expected == Actual) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ActualText << " is " << StatusToString(Actual) << ", expected "
                                       << StatusToString(Expected) << " (" << ExpectedText << ")";
}

::testing::AssertionResult Str16Eq(const char *ExpectedText, const char *ActualText,
                                   std::u16string_view Expected, const CHAR16 *Actual) {
  // The null test comes first, so a null string fails even when an empty one is expected.
  if (Actual != nullptr && View(Actual) == Expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ActualText << " is \"" << Utf8(Actual) << "\", expected \""
                                       << Utf8(Expected) << "\" (" << ExpectedText << ")";
}

} // namespace host::testing
