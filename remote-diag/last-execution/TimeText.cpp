// Texts made from an EFI_TIME: the "executed on" time of the result display
// and the time stamp in the names of uploaded logs.
#include "LastExecution.h"

#include "entry/Calendar.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace RemoteDiag {

namespace {

// EFI_TIME's TimeZone is minutes in the relation local = UTC - TimeZone.
constexpr INT16 MIN_TIME_ZONE = -1440;
constexpr INT16 MAX_TIME_ZONE = 1440;

BOOLEAN IsValidTimeZone(INT16 TimeZone) { return TimeZone >= MIN_TIME_ZONE && TimeZone <= MAX_TIME_ZONE; }

} // namespace

VOID FormatExecutionTime(const EFI_TIME *Time, CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  if (Time == nullptr) {
    Text[0] = u'\0';
    return;
  }
  const UINT32 Month = Time->Month;
  const UINT32 Day = Time->Day;
  const UINT32 Year = Time->Year;
  const UINT32 Hour = Time->Hour;
  const UINT32 Minute = Time->Minute;
  const UINT32 Second = Time->Second;
  const INT16 TimeZone = Time->TimeZone;
  if (TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    UnicodeSPrint(Text, EXECUTION_TIME_TEXT_SIZE, u"%02d/%02d/%04d %02d:%02d:%02d", Month, Day, Year, Hour,
                  Minute, Second);
  } else if (IsValidTimeZone(TimeZone)) {
    // Local time is UTC - TimeZone, so a negative TimeZone lies east of UTC
    // and prints with '+'. The sign comes from TimeZone itself, so offsets
    // under an hour keep it: TimeZone 30 is "-0:30".
    const CHAR16 Sign = TimeZone > 0 ? u'-' : u'+';
    const UINT32 Offset = static_cast<UINT32>(TimeZone < 0 ? -TimeZone : TimeZone);
    UnicodeSPrint(Text, EXECUTION_TIME_TEXT_SIZE, u"%02d/%02d/%04d %02d:%02d:%02d (GMT %c%d:%02d)", Month, Day,
                  Year, Hour, Minute, Second, Sign, Offset / 60, Offset % 60);
  } else {
    UnicodeSPrint(Text, EXECUTION_TIME_TEXT_SIZE, u"%02d/%02d/%04d %02d:%02d:%02d (Invalid Timezone)", Month,
                  Day, Year, Hour, Minute, Second);
  }
}

CHAR8 *FormatIsoTimestamp(const EFI_TIME *Time) {
  if (Time == nullptr) {
    return nullptr;
  }
  auto *Text = static_cast<CHAR8 *>(AllocateZeroPool(ISO_TIMESTAMP_SIZE));
  if (Text == nullptr) {
    return nullptr;
  }
  // Through the seconds count and back: the fields come out in UTC and
  // normalised (a second 60 or a day 31 of April rolls over).
  EFI_TIME Utc = {};
  SecondsToEfiTime(EfiTimeToSeconds(Time), &Utc, EFI_UNSPECIFIED_TIMEZONE);
  AsciiSPrint(Text, ISO_TIMESTAMP_SIZE, "%04d-%02d-%02dT%02d%02d%02dZ", static_cast<UINT32>(Utc.Year),
              static_cast<UINT32>(Utc.Month), static_cast<UINT32>(Utc.Day), static_cast<UINT32>(Utc.Hour),
              static_cast<UINT32>(Utc.Minute), static_cast<UINT32>(Utc.Second));
  return Text;
}

} // namespace RemoteDiag
