// Calendar arithmetic of RemoteDiagDxe and the schedule decision built on it.
//
// Instants are kept as signed seconds since 1970-01-01 00:00:00 UTC (no leap
// seconds). In EFI_TIME, local time = UTC - TimeZone (minutes), so a time
// zone of -60 is one hour east of UTC; EFI_UNSPECIFIED_TIMEZONE and any
// other value outside -1440..1440 mean the fields are taken as they are.
#pragma once

#include <Uefi.h>

namespace RemoteDiag {

// Schedule frequencies of the settings record and their periods. Monthly is
// a fixed 30 days, not a calendar month.
constexpr UINT8 SCHEDULE_DAILY = 0;
constexpr UINT8 SCHEDULE_WEEKLY = 1;
constexpr UINT8 SCHEDULE_MONTHLY = 2;
constexpr INT64 SCHEDULE_DAILY_SECONDS = 86400;
constexpr INT64 SCHEDULE_WEEKLY_SECONDS = 7 * 86400;
constexpr INT64 SCHEDULE_MONTHLY_SECONDS = 30 * 86400;

// Gregorian rule: divisible by 4 and not by 100, or divisible by 400.
BOOLEAN IsLeapYear(UINT16 Year);

// Seconds since 1970-01-01 00:00:00 of Year..Second, moved to UTC by
// TimeZone when it is in range. Nanosecond and Daylight are ignored and the
// fields are not validated; years before 1970 give negative counts. A NULL
// Time gives 0.
INT64 EfiTimeToSeconds(const EFI_TIME *Time);

// The inverse: fills Year..Second of *Time with the instant Seconds, shown in
// TimeZone when it is in range (as UTC otherwise), and stores TimeZone
// unchanged. Nanosecond and Daylight are not written. Instants before 1970
// are supported; a year beyond what UINT16 holds keeps its low 16 bits.
void SecondsToEfiTime(INT64 Seconds, EFI_TIME *Time, INT16 TimeZone);

// *Due = whether at least the period of Frequency has passed since
// LastRunSeconds, judged by the real-time clock. An unknown frequency is
// never due; a last run later than now (clock set back) is not due.
// All ones as LastRunSeconds (never run) is due at once. Returns the
// GetTime failure with *Due unchanged, EFI_INVALID_PARAMETER for a NULL Due.
EFI_STATUS IsScheduleDue(UINT8 Frequency, UINT64 LastRunSeconds, BOOLEAN *Due);

} // namespace RemoteDiag
