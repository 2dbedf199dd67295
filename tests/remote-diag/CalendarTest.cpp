// RemoteDiagDxe's calendar arithmetic: EFI_TIME fields to seconds since 1970
// and back across leap days, year and century ends and time zones; and the
// schedule decision read against the machine's clock.
#include "MachineTest.h"

#include "entry/Calendar.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <cctype>

using namespace RemoteDiag;

namespace {

// Checks the conversion between EFI_TIME fields and POSIX seconds, and the decision whether a
// scheduled run is due. A table of fixed instants is run in both directions, and long sweeps are
// compared with the standard library's calendar, which serves as an independent reference. The
// schedule tests set the simulated machine's clock, convert its time with the same functions and
// place the last run relative to it. Zones are minutes to add to local time to reach UTC, so
// negative values lie to the east.
constexpr INT16 Unspecified = EFI_UNSPECIFIED_TIMEZONE;

EFI_TIME MakeTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second, INT16 TimeZone) {
  // Starting from zeros leaves Nanosecond and Daylight at 0, so tests that care about them set
  // them afterwards.
  EFI_TIME Time = {};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  Time.TimeZone = TimeZone;
  return Time;
}

// The calendar fields of a POSIX instant, worked out by the standard library.
EFI_TIME ReferenceUtc(int64_t Seconds) {
  using namespace std::chrono;
  sys_seconds Instant{seconds{Seconds}};
  // floor rounds towards the past, which matters before 1970. Second -1 belongs to 1969-12-31 with
  // 86399 seconds into the day, that is 23:59:59; truncation would pick 1970-01-01 and a negative
  // time of day.
  sys_days Day = floor<days>(Instant);
  year_month_day Date{Day};
  hh_mm_ss<seconds> Clock{Instant - Day};
  // The year has to fit UINT16, which holds for the years from 1899 to 2401 the callers ask for.
  return MakeTime(static_cast<UINT16>(static_cast<int>(Date.year())), static_cast<UINT8>(unsigned(Date.month())),
                  static_cast<UINT8>(unsigned(Date.day())), static_cast<UINT8>(Clock.hours().count()),
                  static_cast<UINT8>(Clock.minutes().count()), static_cast<UINT8>(Clock.seconds().count()),
                  Unspecified);
}

// Leaves out Nanosecond and Daylight, which the conversion does not own. The zone is compared, so
// equal clock readings in different zones count as different.
bool SameFields(const EFI_TIME &A, const EFI_TIME &B) {
  return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour && A.Minute == B.Minute &&
         A.Second == B.Second && A.TimeZone == B.TimeZone;
}

std::string Show(const EFI_TIME &T) {
  std::ostringstream Out;
  // The one-byte fields are widened to int because a stream would print them as characters.
  Out << T.Year << '-' << int(T.Month) << '-' << int(T.Day) << ' ' << int(T.Hour) << ':' << int(T.Minute) << ':'
      << int(T.Second) << " tz " << T.TimeZone;
  return Out.str();
}

} // namespace

// --- Leap years ------------------------------------------------------------------

TEST(CalendarLeapYear, FollowsTheGregorianRule) {
  // Centuries are the interesting rows: 1900, 2100 and 2200 divide by 100 but not by 400, while
  // 2000 and 2400 divide by both. Year 0 counts as divisible by 400.
  struct Case {
    UINT16 Year;
    BOOLEAN Leap;
  };
  for (const Case &C : {Case{1900, FALSE}, Case{1970, FALSE}, Case{1972, TRUE}, Case{1996, TRUE},
                        Case{1999, FALSE}, Case{2000, TRUE}, Case{2023, FALSE}, Case{2024, TRUE},
                        Case{2100, FALSE}, Case{2200, FALSE}, Case{2400, TRUE}, Case{0, TRUE}}) {
    EXPECT_EQ(C.Leap, IsLeapYear(C.Year)) << C.Year;
  }
}

// --- Fields to seconds and back ----------------------------------------------

struct Instant {
  // Also becomes part of the test's name, so names must stay distinct once characters other than
  // letters and digits are replaced.
  const char *Name;
  EFI_TIME Fields; // as shown in Fields.TimeZone
  INT64 Seconds;   // POSIX time of that instant
};

// Both parameterised tests use the same rows, so the fields must be exactly what the seconds
// produce in that zone. A row with an unnormalised date, such as February 30, could pass in one
// direction but not in the other.
const Instant Instants[] = {
    {"epoch", MakeTime(1970, 1, 1, 0, 0, 0, Unspecified), 0},
    {"last second before the epoch", MakeTime(1969, 12, 31, 23, 59, 59, Unspecified), -1},
    {"leap day 2000", MakeTime(2000, 2, 29, 0, 0, 0, Unspecified), 951782400},
    {"day after the leap day 2000", MakeTime(2000, 3, 1, 0, 0, 0, Unspecified), 951868800},
    {"end of 1999", MakeTime(1999, 12, 31, 23, 59, 59, Unspecified), 946684799},
    {"end of leap year 2000", MakeTime(2000, 12, 31, 23, 59, 59, Unspecified), 978307199},
    {"start of 1900", MakeTime(1900, 1, 1, 0, 0, 0, Unspecified), -2208988800},
    {"1900 has no leap day", MakeTime(1900, 2, 28, 23, 59, 59, Unspecified), -2203891201},
    {"march 1900", MakeTime(1900, 3, 1, 0, 0, 0, Unspecified), -2203891200},
    {"leap day 1904", MakeTime(1904, 2, 29, 12, 34, 56, Unspecified), -2077701904},
    {"2100 has no leap day", MakeTime(2100, 2, 28, 23, 59, 59, Unspecified), 4107542399},
    {"march 2100", MakeTime(2100, 3, 1, 0, 0, 0, Unspecified), 4107542400},
    {"end of 2100", MakeTime(2100, 12, 31, 23, 59, 59, Unspecified), 4133980799},
    {"past 32-bit time", MakeTime(2038, 1, 19, 3, 14, 8, Unspecified), 2147483648},
    {"last second of 9999", MakeTime(9999, 12, 31, 23, 59, 59, Unspecified), 253402300799},
    // Local time = UTC - TimeZone.
    {"one hour east of UTC", MakeTime(2000, 3, 1, 0, 0, 0, -60), 951868800 - 3600},
    {"eight hours west of UTC", MakeTime(2000, 3, 1, 0, 0, 0, 480), 951868800 + 8 * 3600},
    {"west zone crossing back over the leap day", MakeTime(2000, 2, 29, 16, 0, 0, 480), 951868800},
    {"one day west, the range's end", MakeTime(2000, 3, 1, 0, 0, 0, 1440), 951868800 + 86400},
    {"one day east, the range's end", MakeTime(2000, 3, 1, 0, 0, 0, -1440), 951868800 - 86400},
    {"east zone into the next year", MakeTime(2001, 1, 1, 0, 59, 59, -60), 978307199},
    {"out of range zone is ignored", MakeTime(2000, 3, 1, 0, 0, 0, 1441), 951868800},
    {"out of range zone east is ignored", MakeTime(2000, 3, 1, 0, 0, 0, -1441), 951868800},
    {"east zone at the epoch", MakeTime(1970, 1, 1, 0, 0, 0, -60), -3600},
};

class CalendarInstants : public ::testing::TestWithParam<Instant> {};

TEST_P(CalendarInstants, FieldsGiveTheirPosixTime) {
  EXPECT_EQ(GetParam().Seconds, EfiTimeToSeconds(&GetParam().Fields));
}

TEST_P(CalendarInstants, PosixTimeGivesTheFieldsInTheirZone) {
  // The two fields are given recognisable values beforehand, so a conversion that cleared or
  // overwrote the whole structure would be noticed.
  EFI_TIME Time = {};
  Time.Nanosecond = 123456789;
  Time.Daylight = EFI_TIME_IN_DAYLIGHT;
  // The row's zone is passed as it is, including 1441 and -1441, which shift nothing but still
  // have to be found in the result.
  SecondsToEfiTime(GetParam().Seconds, &Time, GetParam().Fields.TimeZone);
  EXPECT_TRUE(SameFields(GetParam().Fields, Time)) << "got " << Show(Time) << ", expected " << Show(GetParam().Fields);
  // Fields it does not own are left as they were.
  EXPECT_EQ(123456789u, Time.Nanosecond);
  EXPECT_EQ(EFI_TIME_IN_DAYLIGHT, Time.Daylight);
}

INSTANTIATE_TEST_SUITE_P(Table, CalendarInstants, ::testing::ValuesIn(Instants),
                         [](const ::testing::TestParamInfo<Instant> &Info) {
                           std::string Name;
                           for (const char *P = Info.param.Name; *P; ++P) {
                             // Googletest accepts only letters, digits and underscores here, so
                             // "leap day 2000" becomes "leap_day_2000". The cast keeps isalnum
                             // within its defined range where char is signed.
                             Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
                           }
                           return Name;
                         });

TEST(CalendarFields, NanosecondAndDaylightDoNotCount) {
  EFI_TIME Time = MakeTime(2000, 3, 1, 0, 0, 0, Unspecified);
  Time.Nanosecond = 999999999;
  Time.Daylight = EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT;
  EXPECT_EQ(951868800, EfiTimeToSeconds(&Time));
}

TEST(CalendarFields, MonthsPastDecemberCountOneYearAtMost) {
  // Not validated, but never read past the month table: month 13 and above
  // count the whole year and no more.
  for (UINT8 Month : {13, 200, 255}) {
    // 2001 starts at 978307200; its 365 days add 31536000 and give 1009843200. Month 0 adds no
    // days and stays at the start of the year.
    EFI_TIME Time = MakeTime(2001, Month, 1, 0, 0, 0, Unspecified);
    EXPECT_EQ(1009843200, EfiTimeToSeconds(&Time)) << int(Month); // 2002-01-01
  }
  EFI_TIME MonthZero = MakeTime(2001, 0, 1, 0, 0, 0, Unspecified);
  EXPECT_EQ(978307200, EfiTimeToSeconds(&MonthZero)); // 2001-01-01
}

// The first call has a defined result, 0. The second has nothing to return, so reaching the end of
// the test is the check.
TEST(CalendarFields, NullTimeIsHarmless) {
  EXPECT_EQ(0, EfiTimeToSeconds(nullptr));
  SecondsToEfiTime(951868800, nullptr, 480);
}

TEST(CalendarFields, ZoneOutsideTheRangeIsStoredUnchanged) {
  // Covers the first values beyond 1440 on both sides, the unspecified marker and the limits of
  // INT16. The expected fields are plain UTC, since such a zone is recorded but not applied.
  for (INT16 Zone : {INT16(1441), INT16(-1441), Unspecified, INT16(0x7FFF), INT16(-32768)}) {
    EFI_TIME Time = {};
    SecondsToEfiTime(951868800, &Time, Zone);
    EFI_TIME Expected = MakeTime(2000, 3, 1, 0, 0, 0, Zone);
    EXPECT_TRUE(SameFields(Expected, Time)) << Zone << ": " << Show(Time);
  }
}

// Every day from 1899 to 2401 at a moving time of day, and seconds around
// each midnight, against the standard library, in both directions.
TEST(CalendarRoundTrip, AgreesWithTheStandardLibraryFrom1899To2401) {
  const int64_t First = -2240524800; // 1899-01-01
  const int64_t Last = 13601088000;  // 2401-01-01
  int Failures = 0;
  // A systematic error would fail on nearly all of some 183000 days, so the sweep stops early. The
  // limit is tested once per day, so the last day may add more than one failure.
  for (int64_t Day = First; Day < Last && Failures < 5; Day += 86400) {
    // A different time of day for each step. The remainder is negative before 1970, so 86400 is
    // added and the remainder taken again: day -1 gives -7919, then 78481, which is 21:48:01.
    const int64_t Moving = ((Day / 86400 * 7919) % 86400 + 86400) % 86400;
    // The first and last second of the day sit on either side of midnight, where a rounding error
    // would move the date.
    for (int64_t Offset : {int64_t{0}, int64_t{86399}, Moving}) {
      int64_t Seconds = Day + Offset;
      EFI_TIME Time = {};
      SecondsToEfiTime(Seconds, &Time, Unspecified);
      EFI_TIME Expected = ReferenceUtc(Seconds);
      // The way back starts from the fields just produced, so a matching error in both directions
      // is still caught by the comparison with the reference.
      if (!SameFields(Expected, Time) || EfiTimeToSeconds(&Time) != Seconds) {
        ADD_FAILURE() << Seconds << ": got " << Show(Time) << ", expected " << Show(Expected);
        ++Failures;
      }
    }
  }
}

TEST(CalendarRoundTrip, EveryZoneInTheRangeComesBack) {
  // Chosen next to leap days, year ends and the missing leap days of 1900 and 2100, so that a zone
  // shift carries the date across them.
  const int64_t Seconds[] = {0, 951782400, 951868800 - 1, 978307199, 4107542400, -2203891200};
  for (int64_t S : Seconds) {
    // Quarter-hour steps from one full day east to one full day west, with both ends included.
    for (INT16 Zone = -1440; Zone <= 1440; Zone += 15) {
      EFI_TIME Time = {};
      SecondsToEfiTime(S, &Time, Zone);
      ASSERT_EQ(Zone, Time.TimeZone);
      ASSERT_EQ(S, EfiTimeToSeconds(&Time)) << "zone " << Zone << ": " << Show(Time);
      // The fields are the UTC fields moved by the zone.
      EXPECT_TRUE(SameFields(
          [&] {
            // Local time is UTC minus the zone: for 480 the reference is taken 28800 seconds
            // earlier. It comes back marked as unspecified, so the zone has to be filled in before
            // the fields are compared.
            EFI_TIME Local = ReferenceUtc(S - int64_t{Zone} * 60);
            Local.TimeZone = Zone;
            return Local;
          }(),
          Time))
          << "zone " << Zone << ": " << Show(Time);
    }
  }
}

TEST(CalendarRoundTrip, TheEndsOfTheRangeFinishWithoutOverflow) {
  // Far outside what EFI_TIME shows: the result only has to be reached
  // (quickly, without signed overflow) and keep the time of day.
  for (INT64 Seconds : {std::numeric_limits<INT64>::max(), std::numeric_limits<INT64>::min()}) {
    // The two ends push outwards: -1440 adds a day to the largest value and 1440 takes a day from
    // the smallest, which is where a plain 64-bit calculation would overflow. The year is not
    // checked, as it cannot fit its field.
    for (INT16 Zone : {INT16(-1440), INT16(1440), Unspecified}) {
      EFI_TIME Time = {};
      SecondsToEfiTime(Seconds, &Time, Zone);
      EXPECT_GE(Time.Month, 1);
      EXPECT_LE(Time.Month, 12);
      EXPECT_GE(Time.Day, 1);
      EXPECT_LE(Time.Day, 31);
      EXPECT_LE(Time.Hour, 23);
      EXPECT_LE(Time.Minute, 59);
      EXPECT_LE(Time.Second, 59);
    }
  }
}

// --- The schedule ------------------------------------------------------------------

class ScheduleTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // A fixed date makes the results independent of the host's clock. The base set-up comes first,
    // since the clock belongs to the machine.
    Machine().Rtc().Set(2026, 12, 22, 12, 0, 0);
  }
  // Converts the clock's own fields, zone included, so it stays correct after a test sets the
  // clock to a local time.
  INT64 NowSeconds() {
    EFI_TIME Now = Machine().Rtc().Now();
    return EfiTimeToSeconds(&Now);
  }
  // Due with the last run Elapsed seconds before the clock's time.
  BOOLEAN DueAfter(UINT8 Frequency, INT64 Elapsed) {
    // Neither TRUE nor FALSE, so the check below shows that the function really stored an answer.
    BOOLEAN Due = 0x5A;
    // A negative Elapsed puts the last run into the future. The clock must stand still between
    // this reading and the decision, or the tests that are one second short of a period would tip
    // over.
    EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(Frequency, static_cast<UINT64>(NowSeconds() - Elapsed), &Due));
    EXPECT_TRUE(Due == TRUE || Due == FALSE);
    return Due;
  }
};

TEST_F(ScheduleTest, DueFromTheFirstSecondOfThePeriod) {
  struct Case {
    UINT8 Frequency;
    INT64 Period;
  };
  // One, seven and thirty days in seconds. The boundary belongs to the due side: 86399 seconds is
  // too early for a daily run and 86400 is enough.
  for (const Case &C : {Case{SCHEDULE_DAILY, 86400}, Case{SCHEDULE_WEEKLY, 604800}, Case{SCHEDULE_MONTHLY, 2592000}}) {
    SCOPED_TRACE(int(C.Frequency));
    EXPECT_FALSE(DueAfter(C.Frequency, 0));
    EXPECT_FALSE(DueAfter(C.Frequency, C.Period - 1));
    EXPECT_TRUE(DueAfter(C.Frequency, C.Period));
    EXPECT_TRUE(DueAfter(C.Frequency, C.Period + 1));
    EXPECT_TRUE(DueAfter(C.Frequency, 10 * C.Period));
  }
}

TEST_F(ScheduleTest, MonthlyIsThirtyDaysNotACalendarMonth) {
  // 2026-02-01 to 2026-03-01 is a whole calendar month of 28 days.
  Machine().Rtc().Set(2026, 3, 1, 0, 0, 0);
  EFI_TIME February = MakeTime(2026, 2, 1, 0, 0, 0, Unspecified);
  // Set to the opposite of the expected answer, so a function that left it alone would fail. The
  // 28 days are 2419200 seconds, short of the 2592000 required.
  BOOLEAN Due = TRUE;
  EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(SCHEDULE_MONTHLY, EfiTimeToSeconds(&February), &Due));
  EXPECT_FALSE(Due);
  // Works out to 29 days less one second, still below the thirty days of the next line.
  EXPECT_FALSE(DueAfter(SCHEDULE_MONTHLY, 31 * 86400 - 2 * 86400 - 1));
  EXPECT_TRUE(DueAfter(SCHEDULE_MONTHLY, 30 * 86400));
}

TEST_F(ScheduleTest, NeverRunIsDueAtOnce) {
  for (UINT8 Frequency : {SCHEDULE_DAILY, SCHEDULE_WEEKLY, SCHEDULE_MONTHLY}) {
    BOOLEAN Due = FALSE;
    // The value with all bits set stands for "never run". Read as a signed time it would be -1,
    // one second before 1970.
    EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(Frequency, 0xFFFFFFFFFFFFFFFFull, &Due));
    EXPECT_TRUE(Due) << int(Frequency);
  }
}

TEST_F(ScheduleTest, UnknownFrequencyIsNeverDue) {
  for (UINT8 Frequency : {UINT8(3), UINT8(4), UINT8(0xFF)}) {
    // The last runs cover the epoch, the never-run marker and a time over three years back. They
    // would be due with a known frequency, so the unknown one has to be what decides.
    for (UINT64 LastRun : {UINT64(0), UINT64(0xFFFFFFFFFFFFFFFFull), static_cast<UINT64>(NowSeconds() - 100000000)}) {
      BOOLEAN Due = TRUE;
      EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(Frequency, LastRun, &Due));
      EXPECT_FALSE(Due) << int(Frequency) << " last run " << LastRun;
    }
  }
}

TEST_F(ScheduleTest, ClockSetBackBeforeTheLastRunIsNotDue) {
  for (UINT8 Frequency : {SCHEDULE_DAILY, SCHEDULE_WEEKLY, SCHEDULE_MONTHLY}) {
    SCOPED_TRACE(int(Frequency));
    EXPECT_FALSE(DueAfter(Frequency, -1));
    EXPECT_FALSE(DueAfter(Frequency, -40 * 86400));
    // The LL suffix is needed: a hundred years are 3153600000 seconds, more than a 32-bit int can
    // hold.
    EXPECT_FALSE(DueAfter(Frequency, -100LL * 365 * 86400));
    // A last run so far ahead that the difference would overflow.
    BOOLEAN Due = TRUE;
    EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(Frequency, 0x7FFFFFFFFFFFFFFFull, &Due));
    EXPECT_FALSE(Due);
  }
}

TEST_F(ScheduleTest, ClockTimeZoneIsTakenIntoAccount) {
  // Local 04:00 eight hours west of UTC is 12:00 UTC: the run recorded at
  // 12:00 UTC the day before is exactly a day ago.
  EFI_TIME Local = MakeTime(2026, 12, 22, 4, 0, 0, 480);
  // If the zone were ignored, the clock would read 04:00, just 57600 seconds after the recorded
  // run, and the daily run would not be due.
  Machine().Rtc().Set(Local);
  EFI_TIME DayBefore = MakeTime(2026, 12, 21, 12, 0, 0, Unspecified);
  BOOLEAN Due = FALSE;
  EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(SCHEDULE_DAILY, EfiTimeToSeconds(&DayBefore), &Due));
  EXPECT_TRUE(Due);
  // Moves the last run one second later, leaving 86399 seconds, so the zone shift is shown to be
  // exact to the second.
  DayBefore.Second = 1;
  EXPECT_STATUS(EFI_SUCCESS, IsScheduleDue(SCHEDULE_DAILY, EfiTimeToSeconds(&DayBefore), &Due));
  EXPECT_FALSE(Due);
}

TEST_F(ScheduleTest, ClockFailureIsReturnedAndDueLeftAlone) {
  Machine().Rtc().FailGetTime(EFI_DEVICE_ERROR);
  // Tried with both starting values, since a single one could match what the function wrote by
  // chance. The last run is the never-run marker, so the clock error takes precedence even where
  // the answer does not depend on the time.
  for (BOOLEAN Before : {TRUE, FALSE}) {
    BOOLEAN Due = Before;
    EXPECT_STATUS(EFI_DEVICE_ERROR, IsScheduleDue(SCHEDULE_DAILY, 0xFFFFFFFFFFFFFFFFull, &Due));
    EXPECT_EQ(Before, Due);
  }
}

TEST_F(ScheduleTest, NullDueIsRefused) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, IsScheduleDue(SCHEDULE_DAILY, 0, nullptr));
}
