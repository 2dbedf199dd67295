// The browser data stand-in through HiiLib: whole varstores read and written
// with HiiGetBrowserData / HiiSetBrowserData, unknown varstores and refusals
// answered as a browser would.
#include <MachineTest.h>

#include <host/BrowserData.h>
#include <host/Hii.h>

#include <Library/HiiLib.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The two GUIDs differ only in their last byte, 0x77 against 0x78, so a lookup that compares less
// than the whole GUID would confuse them.
constexpr EFI_GUID kGuid = {0x1c8e1b2a, 0x5d3f, 0x4e6a, {0x9b, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr EFI_GUID kOtherGuid = {0x1c8e1b2a, 0x5d3f, 0x4e6a, {0x9b, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x78}};

class BrowserDataTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The form browser is left out here because the browser data installed next is what should
    // answer HiiGetBrowserData and HiiSetBrowserData.
    host::InstallHii(Machine(), {.FormBrowser = false});
    Browser = &host::InstallBrowserData(Machine());
  }
  host::BrowserData *Browser = nullptr;
};

// Bytes run 1, 8, 15 and wrap at 256: index 36 gives 253 and index 37 gives 4. Because 7 is odd,
// 256 neighbouring bytes all differ, so shifted data shows.
std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t Index = 0; Index < Size; ++Index) {
    Bytes[Index] = static_cast<uint8_t>(Index * 7 + 1);
  }
  return Bytes;
}

TEST_F(BrowserDataTest, EveryByteOfAnOddSizedVarstoreTravelsBothWays) {
  Browser->Hold(kGuid, u"Record", Pattern(2053));
  std::vector<uint8_t> Copy(2053, 0);
  ASSERT_TRUE(HiiGetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data()));
  EXPECT_EQ(Pattern(2053), Copy);

  // The changed bytes are the first and the last two: 0x803 is 2051, and 2052 is the final index.
  Copy[0] = 0xAA;
  Copy[0x803] = 0x55;
  Copy[2052] = 0x11;
  ASSERT_TRUE(HiiSetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data(), nullptr));
  EXPECT_EQ(Copy, *Browser->Held(kGuid, u"Record"));
  EXPECT_EQ(1u, Browser->CountOf(false));
}

// A varstore may hold a secret (the upload password of the remote
// diagnostics settings): every configuration string that carried it as hex,
// either way, is zeroed before the library frees it.
TEST_F(BrowserDataTest, TheLibraryWipesEveryStringThatCarriedTheData) {
  constexpr std::u16string_view kSecret = u"Hex-Carried-S3cret!";
  std::vector<uint8_t> Record(2053, 0x20);
  std::memcpy(Record.data() + 0x603, kSecret.data(), kSecret.size() * sizeof(char16_t));
  Browser->Hold(kGuid, u"Record", Record);
  std::vector<uint8_t> Copy(2053, 0);
  ASSERT_TRUE(HiiGetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data()));
  ASSERT_EQ(Record, Copy);
  EXPECT_EQ("", FreedSecretForm(kSecret)) << "reading the browser's copy";
  ASSERT_TRUE(HiiSetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data(), nullptr));
  EXPECT_EQ("", FreedSecretForm(kSecret)) << "writing it";
}

TEST_F(BrowserDataTest, OnlyTheNamedVarstoreIsServed) {
  Browser->Hold(kGuid, u"Record", Pattern(16));
  std::vector<uint8_t> Copy(16, 0);
  EXPECT_FALSE(HiiGetBrowserData(&kOtherGuid, u"Record", Copy.size(), Copy.data()));
  EXPECT_FALSE(HiiGetBrowserData(&kGuid, u"Other", Copy.size(), Copy.data()));
  EXPECT_FALSE(HiiSetBrowserData(&kGuid, u"Other", Copy.size(), Copy.data(), nullptr));
  // The refused reads must leave the caller's buffer as it was.
  EXPECT_EQ(std::vector<uint8_t>(16, 0), Copy);
  // A buffer longer than the varstore does not fit it: nothing applied.
  std::vector<uint8_t> Longer(17, 0xEE);
  EXPECT_FALSE(HiiSetBrowserData(&kGuid, u"Record", Longer.size(), Longer.data(), nullptr));
  EXPECT_EQ(Pattern(16), *Browser->Held(kGuid, u"Record"));
}

TEST_F(BrowserDataTest, ARefusedDirectionFailsAndTheOtherStillWorks) {
  Browser->Hold(kGuid, u"Record", Pattern(8));
  Browser->Refuse(kGuid, u"Record", host::BrowserData::Direction::Update, EFI_ACCESS_DENIED);
  std::vector<uint8_t> Copy(8, 0);
  EXPECT_TRUE(HiiGetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data()));
  // The pattern has 22 at index 3, so an update that got through in spite of the refusal would
  // show.
  Copy[3] = 0;
  EXPECT_FALSE(HiiSetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data(), nullptr));
  EXPECT_EQ(Pattern(8), *Browser->Held(kGuid, u"Record"));
  ASSERT_FALSE(Browser->Calls().empty());
  // The library call only returns FALSE, so the status itself is read from the recorded calls.
  EXPECT_STATUS(EFI_ACCESS_DENIED, Browser->Calls().back().Status);

  Browser->Refuse(kGuid, u"Record", host::BrowserData::Direction::Retrieve, EFI_NOT_READY);
  EXPECT_FALSE(HiiGetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data()));
  // Refusing with EFI_SUCCESS lifts the refusal of updates. The one for reads stays, and the
  // update must work without it.
  Browser->Refuse(kGuid, u"Record", host::BrowserData::Direction::Update, EFI_SUCCESS);
  EXPECT_TRUE(HiiSetBrowserData(&kGuid, u"Record", Copy.size(), Copy.data(), nullptr));
  EXPECT_EQ(Copy, *Browser->Held(kGuid, u"Record"));
}

} // namespace
