// The two records of RemoteDiagDxe's variables, and the texts made from the
// time of the last execution.
#include <gtest/gtest.h>

#include "MachineTest.h"

#include "last-execution/LastExecution.h"
#include "settings/RemoteDiagSettings.h"

#include <Library/MemoryAllocationLib.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace RemoteDiag;

namespace {

// --- Record fields (the layouts are asserted where the records are declared) ----

// Bytes stored by another component land in the right fields: the record is
// read straight from variable data, with its odd-offset strings.
TEST(RemoteDiagRecords, SettingsFieldsReadStoredBytes) {
  // The bytes are placed by numeric offset and not through the structure, so a field that moves
  // reads the wrong bytes instead of moving along with the test.
  std::vector<uint8_t> Stored(2053, 0);
  // Writes UTF-16 with the low byte first: U+00E9 becomes E9 00. It adds no terminator, because
  // the zero-filled vector already provides one behind each text.
  auto PutString = [&](size_t Offset, std::u16string_view Text) {
    for (size_t Index = 0; Index < Text.size(); ++Index) {
      Stored[Offset + 2 * Index] = static_cast<uint8_t>(Text[Index] & 0xFF);
      Stored[Offset + 2 * Index + 1] = static_cast<uint8_t>(Text[Index] >> 8);
    }
  };
  PutString(0x000, u"ftp://up");
  Stored[0x200] = DOWNLOAD_SOURCE_CUSTOM;
  PutString(0x201, u"http://down");
  Stored[0x401] = 1;
  Stored[0x402] = 2;
  PutString(0x403, u"user\u00E9");
  PutString(0x603, u"secret");
  Stored[0x803] = 1;
  Stored[0x804] = 1;

  REMOTE_DIAG_SETTINGS Settings;
  std::memcpy(&Settings, Stored.data(), sizeof(Settings));
  auto Read = [](const CHAR16 *Field) {
    CHAR16 Copy[SETTINGS_STRING_CHARS];
    std::memcpy(Copy, Field, sizeof(Copy)); // the field may be unaligned
    // Stops at the first zero character, so the field must hold a terminator. The texts used here
    // are far shorter than the 256 characters copied.
    return std::u16string(Copy);
  };
  EXPECT_EQ(u"ftp://up", Read(Settings.UploadUrl));
  EXPECT_EQ(DOWNLOAD_SOURCE_CUSTOM, Settings.DownloadSource);
  EXPECT_EQ(u"http://down", Read(Settings.CustomDownloadUrl));
  EXPECT_EQ(1, Settings.ScheduleEnabled);
  EXPECT_EQ(2, Settings.ScheduleFrequency);
  EXPECT_EQ(u"user\u00E9", Read(Settings.UploadUsername));
  EXPECT_EQ(u"secret", Read(Settings.UploadPassword));
  EXPECT_EQ(1, Settings.UploadUrlIsSmtp);
  EXPECT_EQ(1, Settings.ExecuteOnNextBoot);
}

// --- Time texts -----------------------------------------------------------------

std::string CaseName(const char *Text) {
  // GoogleTest accepts only letters, digits and underscores in the names of parameterized tests,
  // so "half hour east" becomes half_hour_east. Names in a table must still differ after this
  // replacement.
  std::string Name;
  for (; *Text != '\0'; ++Text) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
  }
  return Name;
}

// Nanosecond and Daylight are set: neither text may depend on them.
EFI_TIME MakeTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second,
                  INT16 TimeZone) {
  // The initializer is positional: the two zeros are the structure's padding bytes, so a memcmp
  // over the whole EFI_TIME compares known values.
  return EFI_TIME{Year, Month, Day, Hour, Minute, Second, 0, 999999999, TimeZone,
                  EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT, 0};
}

struct ExecutionTimeCase {
  const char *Name;
  EFI_TIME Time;
  const char16_t *Expected;
};

// TimeZone is in minutes and is added to local time to get UTC, so the printed sign is the
// opposite: 480 gives -8:00, and -330, five hours and 30 minutes, gives +5:30. The value 2047
// means unspecified and prints no zone; beyond 1440 either way the zone is invalid. INT16_MIN is
// included because its positive counterpart does not fit in 16 bits.
const ExecutionTimeCase kExecutionTimeCases[] = {
    {"unspecified zone, no zone part", MakeTime(2023, 12, 31, 23, 59, 59, 2047), u"12/31/2023 23:59:59"},
    {"fields padded", MakeTime(2024, 1, 2, 3, 4, 5, 2047), u"01/02/2024 03:04:05"},
    {"year below 1000 padded", MakeTime(999, 1, 1, 0, 0, 0, 2047), u"01/01/0999 00:00:00"},
    {"UTC", MakeTime(2023, 12, 31, 23, 59, 59, 0), u"12/31/2023 23:59:59 (GMT +0:00)"},
    {"one hour east", MakeTime(2023, 12, 31, 23, 59, 59, -60), u"12/31/2023 23:59:59 (GMT +1:00)"},
    {"eight hours west", MakeTime(2023, 12, 31, 23, 59, 59, 480), u"12/31/2023 23:59:59 (GMT -8:00)"},
    {"half hour east", MakeTime(2023, 12, 31, 23, 59, 59, -330), u"12/31/2023 23:59:59 (GMT +5:30)"},
    {"half hour west", MakeTime(2023, 12, 31, 23, 59, 59, 330), u"12/31/2023 23:59:59 (GMT -5:30)"},
    {"west edge", MakeTime(2023, 12, 31, 23, 59, 59, 1440), u"12/31/2023 23:59:59 (GMT -24:00)"},
    {"east edge", MakeTime(2023, 12, 31, 23, 59, 59, -1440), u"12/31/2023 23:59:59 (GMT +24:00)"},
    // Under an hour the sign still shows the side of UTC.
    {"30 minutes west", MakeTime(2023, 6, 1, 12, 0, 0, 30), u"06/01/2023 12:00:00 (GMT -0:30)"},
    {"45 minutes east", MakeTime(2023, 6, 1, 12, 0, 0, -45), u"06/01/2023 12:00:00 (GMT +0:45)"},
    {"past west edge", MakeTime(2023, 12, 31, 23, 59, 59, 1441), u"12/31/2023 23:59:59 (Invalid Timezone)"},
    {"past east edge", MakeTime(2023, 12, 31, 23, 59, 59, -1441), u"12/31/2023 23:59:59 (Invalid Timezone)"},
    {"most negative zone", MakeTime(2023, 12, 31, 23, 59, 59, INT16_MIN),
     u"12/31/2023 23:59:59 (Invalid Timezone)"},
    // The longest text any time gives, still within the buffer.
    {"every field at its maximum", MakeTime(65535, 255, 255, 255, 255, 255, INT16_MAX),
     u"255/255/65535 255:255:255 (Invalid Timezone)"},
};

constexpr CHAR16 kGuard16 = 0xA5C3;

class ExecutionTimeText : public MachineTest, public ::testing::WithParamInterface<ExecutionTimeCase> {};

// Each text is exact and nothing is written past the 130-byte buffer.
TEST_P(ExecutionTimeText, FormatsTimeAndZone) {
  const ExecutionTimeCase &Case = GetParam();
  constexpr size_t kChars = EXECUTION_TIME_TEXT_SIZE / sizeof(CHAR16);
  // 130 bytes are 65 characters, followed by 32 more that must keep the guard value. The text area
  // is filled with it as well, so a missing terminator makes the comparison run into guard
  // characters.
  std::vector<CHAR16> Buffer(kChars + 32, kGuard16);
  const EFI_TIME Before = Case.Time;
  FormatExecutionTime(&Case.Time, Buffer.data());
  EXPECT_STR16_EQ(Case.Expected, Buffer.data());
  for (size_t Index = kChars; Index < Buffer.size(); ++Index) {
    ASSERT_EQ(kGuard16, Buffer[Index]) << "written past the buffer at character " << Index;
  }
  EXPECT_EQ(0, std::memcmp(&Before, &Case.Time, sizeof(EFI_TIME))) << "the time was changed";
}

INSTANTIATE_TEST_SUITE_P(RemoteDiagRecords, ExecutionTimeText, ::testing::ValuesIn(kExecutionTimeCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

using TimeTextTest = MachineTest;

TEST_F(TimeTextTest, ExecutionTimeWithoutTimeIsEmptyAndWithoutBufferDoesNothing) {
  CHAR16 Buffer[4] = {kGuard16, kGuard16, kGuard16, kGuard16};
  FormatExecutionTime(nullptr, Buffer);
  EXPECT_EQ(u'\0', Buffer[0]);
  // A null time writes the terminator and nothing else, so even a one-character buffer is enough
  // in that case.
  EXPECT_EQ(kGuard16, Buffer[1]);
  const EFI_TIME Time = MakeTime(2023, 12, 31, 23, 59, 59, 2047);
  FormatExecutionTime(&Time, nullptr); // must not fault
}

struct IsoCase {
  const char *Name;
  EFI_TIME Time;
  const char *Expected;
};

// UTC is local time plus TimeZone minutes, with the carry running through day, month and year:
// 00:30 on 1 January 2024 with -60 becomes 23:30 on 31 December 2023. The two 28 February cases
// differ only in the year, and 2024 gives the 29th while 2023 goes straight to 1 March.
const IsoCase kIsoCases[] = {
    {"unspecified zone", MakeTime(2023, 12, 31, 23, 59, 59, 2047), "2023-12-31T235959Z"},
    {"padded", MakeTime(2024, 1, 2, 3, 4, 5, 2047), "2024-01-02T030405Z"},
    {"UTC", MakeTime(2023, 12, 31, 23, 59, 59, 0), "2023-12-31T235959Z"},
    // East of UTC: local midnight is the evening before in UTC.
    {"east back over the year", MakeTime(2024, 1, 1, 0, 30, 0, -60), "2023-12-31T233000Z"},
    {"west on over the year", MakeTime(2023, 12, 31, 20, 0, 0, 480), "2024-01-01T040000Z"},
    {"west into a leap day", MakeTime(2024, 2, 28, 23, 0, 0, 120), "2024-02-29T010000Z"},
    {"west past a common February", MakeTime(2023, 2, 28, 23, 0, 0, 120), "2023-03-01T010000Z"},
    {"east out of a leap day", MakeTime(2024, 3, 1, 0, 15, 0, -330), "2024-02-29T184500Z"},
    {"a whole day west", MakeTime(2023, 6, 15, 12, 0, 0, 1440), "2023-06-16T120000Z"},
    // Outside the range the zone is not applied.
    {"invalid zone taken as UTC", MakeTime(2023, 12, 31, 23, 59, 59, 1441), "2023-12-31T235959Z"},
    // The fields come out normalised.
    {"leap second rolls over", MakeTime(2023, 12, 31, 23, 59, 60, 2047), "2024-01-01T000000Z"},
    {"largest year", MakeTime(65535, 12, 31, 23, 59, 59, 2047), "65535-12-31T235959Z"},
};

class IsoTimestamp : public MachineTest, public ::testing::WithParamInterface<IsoCase> {};

// Each stamp is exact, in a 26-byte pool string terminated within it.
TEST_P(IsoTimestamp, FormatsUtcStamp) {
  const IsoCase &Case = GetParam();
  const EFI_TIME Before = Case.Time;
  // The machine may already have live allocations, so the test compares with this count: the call
  // may leave exactly one more, and that one must be the returned string.
  const size_t LiveBefore = Machine().Memory().LiveAllocations().size();
  CHAR8 *Text = FormatIsoTimestamp(&Case.Time);
  ASSERT_NE(nullptr, Text);
  const auto Live = Machine().Memory().LiveAllocations();
  ASSERT_EQ(LiveBefore + 1, Live.size());
  EXPECT_EQ(static_cast<void *>(Text), Live.back().Address);
  EXPECT_EQ(ISO_TIMESTAMP_SIZE, Live.back().Size);
  // Looks for the terminator within the 26 bytes only, whereas the string comparison below would
  // read on if it were missing.
  EXPECT_NE(nullptr, std::memchr(Text, '\0', ISO_TIMESTAMP_SIZE));
  EXPECT_STREQ(Case.Expected, Text);
  EXPECT_EQ(0, std::memcmp(&Before, &Case.Time, sizeof(EFI_TIME))) << "the time was changed";
  // The stamp belongs to the caller and is released with FreePool.
  FreePool(Text);
}

INSTANTIATE_TEST_SUITE_P(RemoteDiagRecords, IsoTimestamp, ::testing::ValuesIn(kIsoCases),
                         [](const auto &Info) { return CaseName(Info.param.Name); });

// The largest year still fits the 26 bytes (AddressSanitizer reports any
// write past the pool buffer).
TEST_F(TimeTextTest, IsoTimestampOfExtremeFieldsStaysInItsBuffer) {
  // Fields far outside the calendar, at their largest and at zero, with the zone at either edge.
  // The date that comes out is not fixed here, just that the text fits and still ends in Z.
  const EFI_TIME Times[] = {MakeTime(65535, 12, 31, 23, 59, 59, 2047),
                            MakeTime(65535, 255, 255, 255, 255, 255, -1440),
                            MakeTime(0, 0, 0, 0, 0, 0, 1440)};
  for (const EFI_TIME &Time : Times) {
    CHAR8 *Text = FormatIsoTimestamp(&Time);
    ASSERT_NE(nullptr, Text);
    EXPECT_LT(std::strlen(Text), ISO_TIMESTAMP_SIZE);
    EXPECT_EQ('Z', Text[std::strlen(Text) - 1]) << Text;
    FreePool(Text);
  }
}

TEST_F(TimeTextTest, IsoTimestampWithoutTimeOrPoolIsNull) {
  EXPECT_EQ(nullptr, FormatIsoTimestamp(nullptr));
  const EFI_TIME Time = MakeTime(2023, 12, 31, 23, 59, 59, 2047);
  Machine().Memory().FailAllAllocations();
  EXPECT_EQ(nullptr, FormatIsoTimestamp(&Time));
  // Switched off again so that the failure does not reach into the fixture's teardown.
  Machine().Memory().FailAllAllocations(false);
}

} // namespace
