// Calendar arithmetic of RemoteDiagDxe and the schedule decision.
#include "Calendar.h"

#include <Library/UefiBootServicesTableLib.h>

namespace RemoteDiag {
namespace {

constexpr INT64 SECONDS_PER_DAY = 86400;
// Any 400 consecutive Gregorian years hold 97 leap years.
constexpr INT64 DAYS_PER_400_YEARS = 400 * 365 + 97;
constexpr INT64 EPOCH_YEAR = 1970;

constexpr UINT8 DaysInMonthTable[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr bool InTimeZoneRange(INT16 TimeZone) { return TimeZone >= -1440 && TimeZone <= 1440; }

// The leap rule on any year, also those before year 0 that the inverse may
// reach on the way (the remainder test is sign-independent).
constexpr bool IsLeap(INT64 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

constexpr INT64 DaysInYear(INT64 Year) { return IsLeap(Year) ? 366 : 365; }

constexpr INT64 DaysInMonth(INT64 Year, UINT8 MonthIndex) {
  return (MonthIndex == 1 && IsLeap(Year)) ? 29 : DaysInMonthTable[MonthIndex];
}

constexpr INT64 FloorDiv(INT64 Value, INT64 Divisor) {
  INT64 Quotient = Value / Divisor;
  return (Value % Divisor != 0 && (Value < 0) != (Divisor < 0)) ? Quotient - 1 : Quotient;
}

// Leap years in 1..Year for Year >= 0; -1 for Year = -1 (year 0 is a leap year).
constexpr INT64 LeapYearsThrough(INT64 Year) {
  return FloorDiv(Year, 4) - FloorDiv(Year, 100) + FloorDiv(Year, 400);
}

// Days from 1970-01-01 to January 1 of Year (negative before 1970).
constexpr INT64 DaysBeforeYear(INT64 Year) {
  return (Year - EPOCH_YEAR) * 365 + LeapYearsThrough(Year - 1) - LeapYearsThrough(EPOCH_YEAR - 1);
}

} // namespace

BOOLEAN IsLeapYear(UINT16 Year) { return IsLeap(Year) ? TRUE : FALSE; }

INT64 EfiTimeToSeconds(const EFI_TIME *Time) {
  if (Time == nullptr) {
    return 0;
  }
  INT64 Days = DaysBeforeYear(Time->Year);
  // Months past December have no length of their own: at most the whole
  // year is counted, so a bad Month never reads beyond the table.
  for (UINT8 Index = 0; Index + 1 < Time->Month && Index < 12; ++Index) {
    Days += DaysInMonth(Time->Year, Index);
  }
  Days += static_cast<INT64>(Time->Day) - 1;
  INT64 Seconds = Days * SECONDS_PER_DAY + static_cast<INT64>(Time->Hour) * 3600 +
                  static_cast<INT64>(Time->Minute) * 60 + Time->Second;
  if (InTimeZoneRange(Time->TimeZone)) {
    Seconds += static_cast<INT64>(Time->TimeZone) * 60;
  }
  return Seconds;
}

void SecondsToEfiTime(INT64 Seconds, EFI_TIME *Time, INT16 TimeZone) {
  if (Time == nullptr) {
    return;
  }
  // Split into whole days and the second of the day first, so that the time
  // zone shift cannot overflow at the ends of the range.
  INT64 Days = Seconds / SECONDS_PER_DAY;
  INT64 SecondOfDay = Seconds % SECONDS_PER_DAY;
  if (SecondOfDay < 0) {
    SecondOfDay += SECONDS_PER_DAY;
    --Days;
  }
  if (InTimeZoneRange(TimeZone)) {
    SecondOfDay -= static_cast<INT64>(TimeZone) * 60;
    if (SecondOfDay < 0) {
      SecondOfDay += SECONDS_PER_DAY;
      --Days;
    } else if (SecondOfDay >= SECONDS_PER_DAY) {
      SecondOfDay -= SECONDS_PER_DAY;
      ++Days;
    }
  }

  // Whole 400-year cycles at once, then at most 400 years and 12 months one
  // by one: every count finishes quickly, however far from 1970.
  INT64 Cycles = FloorDiv(Days, DAYS_PER_400_YEARS);
  Days -= Cycles * DAYS_PER_400_YEARS;
  INT64 Year = EPOCH_YEAR + Cycles * 400;
  while (Days >= DaysInYear(Year)) {
    Days -= DaysInYear(Year);
    ++Year;
  }
  UINT8 MonthIndex = 0;
  while (MonthIndex < 11 && Days >= DaysInMonth(Year, MonthIndex)) {
    Days -= DaysInMonth(Year, MonthIndex);
    ++MonthIndex;
  }

  Time->Year = static_cast<UINT16>(Year);
  Time->Month = static_cast<UINT8>(MonthIndex + 1);
  Time->Day = static_cast<UINT8>(Days + 1);
  Time->Hour = static_cast<UINT8>(SecondOfDay / 3600);
  Time->Minute = static_cast<UINT8>(SecondOfDay % 3600 / 60);
  Time->Second = static_cast<UINT8>(SecondOfDay % 60);
  Time->TimeZone = TimeZone;
}

EFI_STATUS IsScheduleDue(UINT8 Frequency, UINT64 LastRunSeconds, BOOLEAN *Due) {
  if (Due == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TIME Now = {};
  EFI_STATUS Status = gRT->GetTime(&Now, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The difference wraps instead of overflowing; read as signed, a last run
  // in the future (the clock was set back) is negative and never due, and
  // the all-ones "never run" value is one second before the epoch.
  INT64 Elapsed = static_cast<INT64>(static_cast<UINT64>(EfiTimeToSeconds(&Now)) - LastRunSeconds);
  INT64 Threshold = 0;
  switch (Frequency) {
  case SCHEDULE_DAILY:
    Threshold = SCHEDULE_DAILY_SECONDS;
    break;
  case SCHEDULE_WEEKLY:
    Threshold = SCHEDULE_WEEKLY_SECONDS;
    break;
  case SCHEDULE_MONTHLY:
    Threshold = SCHEDULE_MONTHLY_SECONDS;
    break;
  default:
    *Due = FALSE;
    return EFI_SUCCESS;
  }
  *Due = (Elapsed >= Threshold) ? TRUE : FALSE;
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
