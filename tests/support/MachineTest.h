// The fixture of every host test that runs firmware code: a fresh emulated
// machine per test, the library initialised with a fresh image handle, and a
// check at the end that fails the test for every pool or page allocation
// still live (size, type, sequence number) and every fault the machine
// recorded (bad or double free, service misuse).
//
//   class MyDriverTest : public MachineTest {};
//   TEST_F(MyDriverTest, Starts) {
//     EXPECT_STATUS(EFI_SUCCESS, MyDriverEntry(Machine().NewImageHandle(), ST));
//   }
#pragma once

#include <gtest/gtest.h>

#include <host/Machine.h>

#include <Library/UefiBootServicesTableLib.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class MachineTest : public ::testing::Test {
protected:
  MachineTest();
  ~MachineTest() override;
  void SetUp() override;
  void TearDown() override;

  host::Machine &Machine() { return *mMachine; }

  // This test leaks on purpose: its live allocations are not reported.
  void AllowLeaks() { mAllowLeaks = true; }
  // Runs Body, which must end in ResetSystem; returns what it asked for.
  // The test fails if Body returns.
  host::ResetRecord ExpectReset(const std::function<void()> &Body);
  // Reboots the machine and initialises the library again with a new image
  // handle (ImageHandle), as the next boot's driver entry would.
  void Reboot();
  // The "PlatformLang" variable (non-volatile, boot and runtime access), as
  // the platform keeps the language the user chose.
  void SetPlatformLanguage(const std::string &Tag);

  // The first form of Secret (host::testing::SecretForms) that some freed
  // buffer held at the moment it was freed, "" when none did: the proof that
  // every copy of a secret, in every encoding, was wiped first.
  std::string FreedSecretForm(std::u16string_view Secret) const;

  // What the end-of-test check would report now, one line per problem.
  std::vector<std::string> Findings(bool CheckLeaks = true);
  // The end-of-test check: one test failure per finding. TearDown calls it.
  void VerifyMachine();

  EFI_HANDLE ImageHandle = nullptr;
  EFI_SYSTEM_TABLE *ST = nullptr;
  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_RUNTIME_SERVICES *RT = nullptr;

private:
  std::unique_ptr<host::Machine> mMachine;
  bool mAllowLeaks = false;
};

// While it lives, one of the event boot services refuses every call with
// Status and does nothing; the service is put back when it goes.
//   RefusedEventService Refused(BS, RefusedEventService::CreateEventEx, EFI_OUT_OF_RESOURCES);
class RefusedEventService {
public:
  enum Service { CreateEvent, CreateEventEx, RegisterProtocolNotify };
  RefusedEventService(EFI_BOOT_SERVICES *Bs, Service Which, EFI_STATUS Status);
  ~RefusedEventService();
  RefusedEventService(const RefusedEventService &) = delete;
  RefusedEventService &operator=(const RefusedEventService &) = delete;

private:
  EFI_BOOT_SERVICES *mBs;
  EFI_CREATE_EVENT mCreateEvent;
  EFI_CREATE_EVENT_EX mCreateEventEx;
  EFI_REGISTER_PROTOCOL_NOTIFY mRegisterProtocolNotify;
};

// --- Assertions and printing ---------------------------------------------------

// GUIDs print as 8-4-4-4-12 in gtest messages.
void PrintTo(const EFI_GUID &Guid, std::ostream *Stream);

namespace host::testing {

::testing::AssertionResult StatusEq(const char *ExpectedText, const char *ActualText, EFI_STATUS Expected,
                                    EFI_STATUS Actual);
::testing::AssertionResult Str16Eq(const char *ExpectedText, const char *ActualText,
                                   std::u16string_view Expected, const CHAR16 *Actual);

// The forms a secret text takes in memory: its UCS-2 bytes; its ASCII bytes
// (the low byte of each character, as URLs and credentials go to the
// transfer engine); the hex digits of its UCS-2 bytes in memory order and
// reversed (as a configuration string's VALUE carries a block), in lower
// and upper case, each written as UCS-2 and as ASCII text.
struct SecretForm {
  std::string Name;  // "UCS-2", "hex reversed, upper case, as ASCII", ...
  std::string Bytes; // what to look for
};
std::vector<SecretForm> SecretForms(std::u16string_view Secret);

// The text of a pool string that the code under test handed out, which is
// freed here; "(none)" for NULL.
std::u16string TakePoolText(CHAR16 *Text);

// The bytes of an object, for comparisons with variable data and the like.
template <typename T> std::vector<uint8_t> Bytes(const T &Value) {
  const auto *Begin = reinterpret_cast<const uint8_t *>(&Value);
  return std::vector<uint8_t>(Begin, Begin + sizeof(T));
}

} // namespace host::testing

// EXPECT_STATUS(EFI_NOT_FOUND, Status) prints both statuses by name.
#define EXPECT_STATUS(Expected, Actual) EXPECT_PRED_FORMAT2(::host::testing::StatusEq, Expected, Actual)
#define ASSERT_STATUS(Expected, Actual) ASSERT_PRED_FORMAT2(::host::testing::StatusEq, Expected, Actual)
// EXPECT_STR16_EQ(u"Text", Chars) for a terminated CHAR16 string (NULL fails).
#define EXPECT_STR16_EQ(Expected, Actual) EXPECT_PRED_FORMAT2(::host::testing::Str16Eq, Expected, Actual)
#define ASSERT_STR16_EQ(Expected, Actual) ASSERT_PRED_FORMAT2(::host::testing::Str16Eq, Expected, Actual)
