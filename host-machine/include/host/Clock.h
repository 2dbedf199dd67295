// The real-time clock behind GetTime/SetTime and the CMOS time registers.
// It keeps calendar fields and runs with the virtual clock (1 s resolution,
// like the PC RTC).
#pragma once

#include <Uefi.h>

#include <cstdint>

namespace host {

class Machine;

class RealTimeClock {
public:
  explicit RealTimeClock(Machine &Owner);

  // --- The runtime services ----------------------------------------------
  EFI_STATUS GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
  EFI_STATUS SetTime(EFI_TIME *Time);

  // --- Test helpers --------------------------------------------------------
  // Sets the clock (fields must be valid; MachineError otherwise).
  void Set(const EFI_TIME &Time);
  void Set(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour = 0, UINT8 Minute = 0, UINT8 Second = 0);
  EFI_TIME Now() const;
  // GetTime (and SetTime) return Status instead of working; EFI_SUCCESS clears.
  void FailGetTime(EFI_STATUS Status) { mGetFailure = Status; }
  void FailSetTime(EFI_STATUS Status) { mSetFailure = Status; }
  unsigned SetTimeCalls() const { return mSetCalls; }

  // The field checks of SetTime.
  static bool IsValid(const EFI_TIME &Time);
  // Seconds since 1970-01-01 of the calendar fields (time zone ignored), and back.
  static int64_t ToSeconds(const EFI_TIME &Time);
  static EFI_TIME FromSeconds(int64_t Seconds);
  static UINT8 DaysInMonth(UINT16 Year, UINT8 Month);

private:
  Machine &mOwner;
  int64_t mBaseSeconds = 0; // calendar seconds at mBaseTick
  uint64_t mBaseTick = 0;
  INT16 mTimeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 mDaylight = 0;
  EFI_STATUS mGetFailure = EFI_SUCCESS;
  EFI_STATUS mSetFailure = EFI_SUCCESS;
  unsigned mSetCalls = 0;
};

} // namespace host
