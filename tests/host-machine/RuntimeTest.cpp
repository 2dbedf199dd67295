// ResetSystem, the real-time clock and the monotonic counter.
#include "MachineTest.h"

namespace {

using host::Seconds;

class RuntimeTest : public MachineTest {};

TEST_F(RuntimeTest, ResetSystemNeverReturns) {
  CHAR16 Reason[] = u"Settings changed";
  // ExpectReset runs the lambda and hands back the record of the reset it saw. The line after the
  // call would execute only if ResetSystem came back, so Returned staying false is the proof that
  // control left the lambda at the call.
  bool Returned = false;
  host::ResetRecord Reset = ExpectReset([&] {
    RT->ResetSystem(EfiResetWarm, EFI_ABORTED, sizeof Reason, Reason);
    Returned = true;
  });
  EXPECT_FALSE(Returned);
  EXPECT_EQ(EfiResetWarm, Reset.Type);
  EXPECT_STATUS(EFI_ABORTED, Reset.Status);
  EXPECT_EQ(u"Settings changed", Reset.Description);
  // The size is in bytes and includes the terminator: 16 characters plus the null make 17 CHAR16
  // units, so 34 bytes. Description is compared without that terminator.
  EXPECT_EQ(sizeof Reason, Reset.Data.size());
  ASSERT_EQ(1u, Machine().Resets().size());

  // Outside ExpectReset the reset ends the test with a message that says so.
  try {
    // With no ExpectReset around it, the call throws host::ResetException; the text of what() has
    // to name both the reset type and the status.
    RT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    ADD_FAILURE() << "ResetSystem returned";
  } catch (const host::ResetException &Uncaught) {
    EXPECT_NE(std::string::npos, std::string(Uncaught.what()).find("ResetSystem(EfiResetCold, EFI_SUCCESS)"))
        << Uncaught.what();
  }
}

// A notification is a plain function without access to the fixture, so it reaches the runtime
// services through the global gRT rather than RT.
VOID EFIAPI ResetFromNotify(EFI_EVENT Event, VOID *Context) {
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

TEST_F(RuntimeTest, AResetInsideANotificationLeavesTheMachineAtTheCallersTpl) {
  EFI_EVENT Event = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ResetFromNotify, nullptr, &Event));
  // TPL_CALLBACK lies above TPL_APPLICATION, so the notification runs inside SignalEvent at the
  // raised level. The reset then leaves it without a normal return, and the raised TPL still has
  // to be undone on the way out.
  host::ResetRecord Reset = ExpectReset([&] { BS->SignalEvent(Event); });
  EXPECT_EQ(EfiResetCold, Reset.Type);
  EXPECT_EQ(TPL_APPLICATION, Machine().Events().CurrentTpl());
}

TEST_F(RuntimeTest, TheClockRunsWithVirtualTime) {
  Machine().Rtc().Set(2024, 2, 28, 23, 59, 30);
  // 23:59:30 plus 45 seconds is 00:00:15 on the next day. Because 2024 is a leap year that day is
  // 29 February, so a single step covers the minute, hour and day carries.
  Machine().AdvanceTime(Seconds(45));
  EFI_TIME Time{};
  EFI_TIME_CAPABILITIES Capabilities{};
  ASSERT_STATUS(EFI_SUCCESS, RT->GetTime(&Time, &Capabilities));
  EXPECT_EQ(2024, Time.Year);
  EXPECT_EQ(2, Time.Month);
  EXPECT_EQ(29, Time.Day);
  EXPECT_EQ(0, Time.Hour);
  EXPECT_EQ(0, Time.Minute);
  EXPECT_EQ(15, Time.Second);
  EXPECT_EQ(1u, Capabilities.Resolution);

  // Stall takes microseconds. The UINTN operand widens the product, 86,400,000,000, which would
  // overflow an int. One more day leads from 29 February to 1 March.
  ASSERT_STATUS(EFI_SUCCESS, BS->Stall(UINTN(24) * 3600 * 1000000));
  ASSERT_STATUS(EFI_SUCCESS, RT->GetTime(&Time, nullptr));
  EXPECT_EQ(3, Time.Month);
  EXPECT_EQ(1, Time.Day);

  // Only two fields change; the rest come from the clock and are already valid, and 1 March exists
  // in 2030 too.
  Time.Year = 2030;
  Time.TimeZone = -60;
  ASSERT_STATUS(EFI_SUCCESS, RT->SetTime(&Time));
  EFI_TIME Read{};
  ASSERT_STATUS(EFI_SUCCESS, RT->GetTime(&Read, nullptr));
  EXPECT_EQ(2030, Read.Year);
  EXPECT_EQ(-60, Read.TimeZone);
}

TEST_F(RuntimeTest, SetTimeChecksEveryField) {
  // The base is a leap day on purpose: changing nothing but the year to 2023 makes the date
  // invalid.
  EFI_TIME Valid{};
  Valid.Year = 2024;
  Valid.Month = 2;
  Valid.Day = 29;
  Valid.Hour = 23;
  Valid.Minute = 59;
  Valid.Second = 59;
  Valid.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  struct Case {
    const char *Name;
    void (*Change)(EFI_TIME &);
    EFI_STATUS Expected;
  } Cases[] = {
      {"valid leap day", [](EFI_TIME &) {}, EFI_SUCCESS},
      {"29 February of a common year", [](EFI_TIME &T) { T.Year = 2023; }, EFI_INVALID_PARAMETER},
      {"31 April", [](EFI_TIME &T) { T.Month = 4, T.Day = 31; }, EFI_INVALID_PARAMETER},
      {"month 13", [](EFI_TIME &T) { T.Month = 13; }, EFI_INVALID_PARAMETER},
      {"day 0", [](EFI_TIME &T) { T.Day = 0; }, EFI_INVALID_PARAMETER},
      {"hour 24", [](EFI_TIME &T) { T.Hour = 24; }, EFI_INVALID_PARAMETER},
      {"second 60", [](EFI_TIME &T) { T.Second = 60; }, EFI_INVALID_PARAMETER},
      {"year 1899", [](EFI_TIME &T) { T.Year = 1899; }, EFI_INVALID_PARAMETER},
      {"nanosecond 10^9", [](EFI_TIME &T) { T.Nanosecond = 1000000000; }, EFI_INVALID_PARAMETER},
      {"time zone -1440", [](EFI_TIME &T) { T.TimeZone = -1440; }, EFI_SUCCESS},
      {"time zone 1441", [](EFI_TIME &T) { T.TimeZone = 1441; }, EFI_INVALID_PARAMETER},
      {"daylight flags", [](EFI_TIME &T) { T.Daylight = EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT; },
       EFI_SUCCESS},
      {"unknown daylight bit", [](EFI_TIME &T) { T.Daylight = 4; }, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    // Each case starts from a fresh copy, so one bad field can't carry over into the next row and
    // hide its result.
    EFI_TIME Time = Valid;
    C.Change(Time);
    EXPECT_STATUS(C.Expected, RT->SetTime(&Time)) << C.Name;
  }
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->SetTime(nullptr));
}

TEST_F(RuntimeTest, GetTimeCanBeMadeToFail) {
  EFI_TIME Time{};
  Machine().Rtc().FailGetTime(EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_DEVICE_ERROR, RT->GetTime(&Time, nullptr));
  // The injected error has to be lifted before the null pointer check, or EFI_DEVICE_ERROR could
  // appear in place of EFI_INVALID_PARAMETER.
  Machine().Rtc().FailGetTime(EFI_SUCCESS);
  EXPECT_STATUS(EFI_SUCCESS, RT->GetTime(&Time, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetTime(nullptr, nullptr));
}

TEST_F(RuntimeTest, MonotonicCountRisesAndItsHighPartRisesWithEachBoot) {
  UINT64 First = 0, Second = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->GetNextMonotonicCount(&First));
  ASSERT_STATUS(EFI_SUCCESS, BS->GetNextMonotonicCount(&Second));
  EXPECT_EQ(First + 1, Second);
  Reboot();
  UINT64 AfterReboot = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->GetNextMonotonicCount(&AfterReboot));
  // Shifting by 32 drops the low half, so only the boot part is compared: a first count of
  // 0x100000005 requires 0x2 in the high half after the reboot, whatever the low half holds.
  EXPECT_EQ((First >> 32) + 1, AfterReboot >> 32);
}

} // namespace
