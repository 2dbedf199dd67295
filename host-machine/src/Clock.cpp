// The real-time clock.
#include <host/Machine.h>

namespace host {

namespace {

// Derives calendar time from the machine's tick counter instead of advancing a stored date. A base
// in seconds since 1970-01-01 is paired with the tick at which it was set; reading adds the whole
// seconds elapsed since then and converts back to calendar fields. Setting validates the fields
// and replaces both halves of the pair, while time zone and daylight are carried along without
// shifting the result.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  // Years run from March here, so January and February belong to the previous year and a leap day
  // falls at its end.
  Year -= Month <= 2;
  // Rounds down for negative years too: -1 lands in era -1, not 0.
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto YearOfEra = unsigned(Year - Era * 400);
  // June 2 gives (153 * 3 + 2) / 5 + 2 - 1 = 93 days after March 1.
  const unsigned DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // An era of 400 years has 146097 days; the last term makes 1970-01-01 day 0.
  return Era * 146097 + int64_t(DayOfEra) - 719468;
}

void CivilFromDays(int64_t Days, int64_t &Year, unsigned &Month, unsigned &Day) {
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const auto DayOfEra = unsigned(Days - Era * 146097);
  // Takes out leap days before dividing. On the era's last day, 146096, this gives 145999 / 365 =
  // 399; without the final correction it would be 400.
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Year = int64_t(YearOfEra) + Era * 400 + (Month <= 2);
}

} // namespace

RealTimeClock::RealTimeClock(Machine &Owner) : mOwner(Owner) {
  EFI_TIME Start{};
  Start.Year = 2025;
  Start.Month = 6;
  Start.Day = 2;
  Start.Hour = 9;
  mBaseSeconds = ToSeconds(Start);
  mBaseTick = 0;
}

UINT8 RealTimeClock::DaysInMonth(UINT16 Year, UINT8 Month) {
  static constexpr UINT8 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) {
    return 0;
  }
  // 1900 is not a leap year, 2000 is.
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return UINT8(Days[Month - 1] + (Month == 2 && Leap ? 1 : 0));
}

// The month is checked before DaysInMonth, which returns 0 for a month out of range.
bool RealTimeClock::IsValid(const EFI_TIME &Time) {
  return Time.Year >= 1900 && Time.Year <= 9999 && Time.Month >= 1 && Time.Month <= 12 && Time.Day >= 1 &&
         Time.Day <= DaysInMonth(Time.Year, Time.Month) && Time.Hour <= 23 && Time.Minute <= 59 &&
         Time.Second <= 59 && Time.Nanosecond <= 999999999 &&
         (Time.TimeZone == EFI_UNSPECIFIED_TIMEZONE || (Time.TimeZone >= -1440 && Time.TimeZone <= 1440)) &&
         (Time.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

// Nanoseconds and time zone do not enter the count.
int64_t RealTimeClock::ToSeconds(const EFI_TIME &Time) {
  return DaysFromCivil(Time.Year, Time.Month, Time.Day) * 86400 + Time.Hour * 3600 + Time.Minute * 60 +
         Time.Second;
}

EFI_TIME RealTimeClock::FromSeconds(int64_t Seconds) {
  // Rounds down so Rest stays within 0 to 86399: second -1 becomes day -1, 23:59:59.
  int64_t Days = Seconds >= 0 ? Seconds / 86400 : (Seconds - 86399) / 86400;
  int64_t Rest = Seconds - Days * 86400;
  int64_t Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
  CivilFromDays(Days, Year, Month, Day);
  EFI_TIME Time{};
  Time.Year = UINT16(Year);
  Time.Month = UINT8(Month);
  Time.Day = UINT8(Day);
  Time.Hour = UINT8(Rest / 3600);
  Time.Minute = UINT8(Rest / 60 % 60);
  Time.Second = UINT8(Rest % 60);
  return Time;
}

EFI_TIME RealTimeClock::Now() const {
  // Fractions of a second are dropped, so the time moves in whole-second steps.
  uint64_t Elapsed = (mOwner.Now() - mBaseTick) / Seconds(1);
  EFI_TIME Time = FromSeconds(mBaseSeconds + int64_t(Elapsed));
  Time.TimeZone = mTimeZone;
  Time.Daylight = mDaylight;
  return Time;
}

// Invalid fields throw before any state changes; SetTime checks first, so its callers get a status
// instead.
void RealTimeClock::Set(const EFI_TIME &Time) {
  if (!IsValid(Time)) {
    throw MachineError("RealTimeClock::Set with invalid fields");
  }
  mBaseSeconds = ToSeconds(Time);
  mBaseTick = mOwner.Now();
  mTimeZone = Time.TimeZone;
  mDaylight = Time.Daylight;
}

void RealTimeClock::Set(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
  EFI_TIME Time{};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  // Keeps the current zone and daylight flags, which the full Set would otherwise overwrite with
  // zeros.
  Time.TimeZone = mTimeZone;
  Time.Daylight = mDaylight;
  Set(Time);
}

EFI_STATUS RealTimeClock::GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only error codes inject a failure, and Time is then left untouched.
  if (EFI_ERROR(mGetFailure)) {
    return mGetFailure;
  }
  *Time = Now();
  if (Capabilities != nullptr) {
    // What the PC RTC reports: 1 Hz, 50 ppm, not cleared on SetTime.
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RealTimeClock::SetTime(EFI_TIME *Time) {
  // Counts rejected and failed calls as well.
  mSetCalls++;
  if (Time == nullptr || !IsValid(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(mSetFailure)) {
    return mSetFailure;
  }
  Set(*Time);
  return EFI_SUCCESS;
}

} // namespace host
