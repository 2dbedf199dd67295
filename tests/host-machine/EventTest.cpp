// Events, TPL and timers as drivers rely on them.
#include "MachineTest.h"

#include <string>

namespace {

using host::Milliseconds;
using host::Seconds;

// Each notification appends "<Name>@<TPL>" to a shared log.
struct Probe {
  // Not owned, and may be null: Record then only counts the calls and notes the time.
  std::vector<std::string> *Log;
  std::string Name;
  unsigned Calls = 0;
  // The machine's virtual time at the latest notification, which lets a test check when a timer
  // fired and not just that it did.
  uint64_t LastTime = 0;
};

// The Context has to be a Probe that still exists whenever the event can fire, since the event is
// given only its address.
VOID EFIAPI Record(EFI_EVENT Event, VOID *Context) {
  auto *P = static_cast<Probe *>(Context);
  P->Calls++;
  P->LastTime = host::Machine::Current().Now();
  if (P->Log != nullptr) {
    // The TPL is read while the notification runs, so the entry shows the level it really ran at:
    // 8 for TPL_CALLBACK and 16 for TPL_NOTIFY.
    P->Log->push_back(P->Name + "@" + std::to_string(host::Machine::Current().Events().CurrentTpl()));
  }
}

class EventTest : public MachineTest {
protected:
  std::vector<std::string> Log;

  // Creates an event that reports to P through Record. A failure is recorded without ending the
  // test, and the caller then gets whatever the handle holds, null at the start.
  EFI_EVENT Create(UINT32 Type, EFI_TPL Tpl, Probe &P, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    EXPECT_STATUS(EFI_SUCCESS, BS->CreateEventEx(Type, Tpl, Record, &P, Group, &Event));
    return Event;
  }
};

// Each row breaks one rule, apart from the first two, which must succeed. A notification level has
// to lie strictly between TPL_APPLICATION and TPL_HIGH_LEVEL, and both ends are tried.
TEST_F(EventTest, CreateEventRules) {
  Probe P{nullptr, "p"};
  constexpr EFI_GUID Group = {0x77, 0x77, 0x77, {7, 7, 7, 7, 7, 7, 7, 7}};
  struct Case {
    const char *Name;
    UINT32 Type;
    EFI_TPL Tpl;
    EFI_EVENT_NOTIFY Notify;
    const EFI_GUID *Group;
    EFI_STATUS Expected;
  } Cases[] = {
      {"plain", 0, 0, nullptr, nullptr, EFI_SUCCESS},
      {"timer with notification", EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr, EFI_SUCCESS},
      {"unknown type", 0x00000400, TPL_CALLBACK, Record, nullptr, EFI_INVALID_PARAMETER},
      {"wait and signal at once", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr,
       EFI_INVALID_PARAMETER},
      {"notification without function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr,
       EFI_INVALID_PARAMETER},
      {"notification at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, nullptr,
       EFI_INVALID_PARAMETER},
      {"notification at TPL_HIGH_LEVEL", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Record, nullptr,
       EFI_INVALID_PARAMETER},
      {"exit-boot-services type in a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &Group,
       EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    EFI_EVENT Event = nullptr;
    EFI_STATUS Status = BS->CreateEventEx(C.Type, C.Tpl, C.Notify, &P, C.Group, &Event);
    EXPECT_STATUS(C.Expected, Status) << C.Name;
    // Only a successful call yields an event that has to be closed.
    if (!EFI_ERROR(Status)) {
      EXPECT_STATUS(EFI_SUCCESS, BS->CloseEvent(Event));
    }
  }
  // The last argument, where the new handle would go, must not be null.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->CreateEvent(0, 0, nullptr, nullptr, nullptr));
}

TEST_F(EventTest, EndOfDxeSignalsEveryMemberOfTheGroupButNoClosedOne) {
  constexpr EFI_GUID OtherGroup = {0x99, 0x99, 0x99, {9, 9, 9, 9, 9, 9, 9, 9}};
  Probe First{&Log, "first"}, Second{&Log, "second"}, Closed{&Log, "closed"}, Other{&Log, "other"};
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, First, &gEfiEndOfDxeEventGroupGuid);
  Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Second, &gEfiEndOfDxeEventGroupGuid);
  EFI_EVENT ClosedEvent = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Closed, &gEfiEndOfDxeEventGroupGuid);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Other, &OtherGroup);
  // The event is closed before the group is signalled, so "closed" must not show up in the log.
  ASSERT_STATUS(EFI_SUCCESS, BS->CloseEvent(ClosedEvent));

  Machine().SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  // "second" was created later but runs first because its TPL is higher. "other" is missing since
  // it belongs to a different group.
  EXPECT_EQ((std::vector<std::string>{"second@16", "first@8"}), Log);

  // Signalling one member signals its whole group.
  Log.clear();
  Probe A{&Log, "a"}, B{&Log, "b"};
  EFI_EVENT EventA = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, A, &OtherGroup);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, B, &OtherGroup);
  ASSERT_STATUS(EFI_SUCCESS, BS->SignalEvent(EventA));
  // "other" is still open from the first half and shares the group, so it runs too. At equal TPL
  // the order is that of creation, not "a" first because it was the one signalled.
  EXPECT_EQ((std::vector<std::string>{"other@8", "a@8", "b@8"}), Log);
}

TEST_F(EventTest, NotificationsWaitForTheTplAndRunHighestFirst) {
  Probe A{&Log, "a"}, B{&Log, "b"}, C{&Log, "c"}, D{&Log, "d"};
  EFI_EVENT Events[] = {Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, A), Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, B),
                        Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, C), Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, D)};
  // At TPL_HIGH_LEVEL no notification can run, so all four signals stay pending until the level is
  // lowered.
  EFI_TPL Old = BS->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(TPL_APPLICATION, Old);
  for (EFI_EVENT Event : Events) {
    ASSERT_STATUS(EFI_SUCCESS, BS->SignalEvent(Event));
  }
  EXPECT_TRUE(Log.empty());
  BS->RestoreTPL(TPL_CALLBACK);
  // Lowering to 8 releases only what lies above 8. "a" and "c" are at 8 themselves and keep
  // waiting. Within one level the order of signalling is kept.
  EXPECT_EQ((std::vector<std::string>{"b@16", "d@16"}), Log);
  BS->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ((std::vector<std::string>{"b@16", "d@16", "a@8", "c@8"}), Log);
  EXPECT_EQ(TPL_APPLICATION, Machine().Events().CurrentTpl());
}

// A TPL_CALLBACK notification that signals one event at its own TPL and one above.
struct Chain {
  std::vector<std::string> *Log;
  EFI_EVENT Same;
  EFI_EVENT Higher;
};

VOID EFIAPI SignalBoth(EFI_EVENT Event, VOID *Context) {
  auto *C = static_cast<Chain *>(Context);
  C->Log->push_back("outer begins");
  // This notification already runs at TPL_CALLBACK, so an event of the same level has to wait
  // until it returns.
  gBS->SignalEvent(C->Same);
  // TPL_NOTIFY is above the running level, so this notification interrupts and finishes before
  // SignalEvent returns.
  gBS->SignalEvent(C->Higher);
  C->Log->push_back("outer ends");
}

TEST_F(EventTest, NotificationSignallingOthersRunsOnlyTheHigherOneAtOnce) {
  Probe Same{&Log, "same"}, Higher{&Log, "higher"};
  Chain C{&Log, Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Same), Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Higher)};
  EFI_EVENT Outer = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalBoth, &C, &Outer));
  ASSERT_STATUS(EFI_SUCCESS, BS->SignalEvent(Outer));
  // The log is complete as soon as the outer SignalEvent returns: back at TPL_APPLICATION, the
  // waiting "same" has been run as well.
  EXPECT_EQ((std::vector<std::string>{"outer begins", "higher@16", "outer ends", "same@8"}), Log);
}

TEST_F(EventTest, RaisingBelowTheCurrentTplIsAFault) {
  EFI_TPL Old = BS->RaiseTPL(TPL_NOTIFY);
  // The faulty call still returns the current level and leaves it unchanged; the mistake is
  // visible only in the machine's list of faults.
  EXPECT_EQ(TPL_NOTIFY, BS->RaiseTPL(TPL_CALLBACK));
  EXPECT_EQ(TPL_NOTIFY, Machine().Events().CurrentTpl());
  BS->RestoreTPL(Old);
  // The level is back at 4 here, so asking for 8 would raise it, which RestoreTPL must not do.
  BS->RestoreTPL(TPL_CALLBACK);
  std::vector<std::string> Faults = Machine().TakeFaults();
  ASSERT_EQ(2u, Faults.size());
  EXPECT_NE(std::string::npos, Faults[0].find("RaiseTPL(8) below the current TPL 16"));
  EXPECT_NE(std::string::npos, Faults[1].find("RestoreTPL(8) above the current TPL 4"));
}

TEST_F(EventTest, TimersFireOnTheVirtualClock) {
  // "periodic" fires at 1, 2 and 3 seconds within 3.5, hence 3 calls. A period of 0 gives 10 calls
  // in 100 ms, which is one every 10 ms. The first two rows test both sides of the due time, one
  // clock unit apart.
  struct Case {
    const char *Name;
    EFI_TIMER_DELAY Type;
    UINT64 Trigger;
    uint64_t Advance;
    unsigned ExpectedCalls;
  } Cases[] = {
      {"relative, before it is due", TimerRelative, Seconds(5), Seconds(5) - 1, 0},
      {"relative, when due", TimerRelative, Seconds(5), Seconds(5), 1},
      {"relative fires once", TimerRelative, Seconds(5), Seconds(60), 1},
      {"relative 0 fires at once", TimerRelative, 0, 0, 1},
      {"periodic", TimerPeriodic, Seconds(1), Milliseconds(3500), 3},
      {"periodic 0 runs at the timer tick", TimerPeriodic, 0, Milliseconds(100), 10},
      {"cancel", TimerCancel, Seconds(1), Seconds(10), 0},
  };
  for (const Case &C : Cases) {
    Probe P{nullptr, C.Name};
    EFI_EVENT Timer = Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, P);
    // The timer is armed first, so that there is something to cancel; otherwise the row would pass
    // even if cancelling did nothing.
    if (C.Type == TimerCancel) {
      ASSERT_STATUS(EFI_SUCCESS, BS->SetTimer(Timer, TimerPeriodic, C.Trigger));
    }
    ASSERT_STATUS(EFI_SUCCESS, BS->SetTimer(Timer, C.Type, C.Trigger));
    Machine().AdvanceTime(C.Advance);
    EXPECT_EQ(C.ExpectedCalls, P.Calls) << C.Name;
    // P ends with this round of the loop, so its event must not outlive it.
    EXPECT_STATUS(EFI_SUCCESS, BS->CloseEvent(Timer));
  }
}

TEST_F(EventTest, StallMovesTheClockAndTimersFireAtTheirExactTime) {
  Probe P{nullptr, "tick"};
  EFI_EVENT Timer = Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, P);
  uint64_t Start = Machine().Now();
  ASSERT_STATUS(EFI_SUCCESS, BS->SetTimer(Timer, TimerPeriodic, Milliseconds(250)));
  // Stall counts in microseconds, so 600000 is 600 ms. Ticks fall due at 250 and 500 ms, and the
  // next, at 750, is not reached.
  ASSERT_STATUS(EFI_SUCCESS, BS->Stall(600000));
  EXPECT_EQ(Start + Milliseconds(600), Machine().Now());
  EXPECT_EQ(2u, P.Calls);
  // The notification sees its due time on the clock, not the time at which the stall ends.
  EXPECT_EQ(Start + Milliseconds(500), P.LastTime);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->SetTimer(Timer, EFI_TIMER_DELAY(3), 0));
  EFI_EVENT Plain = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(0, 0, nullptr, nullptr, &Plain));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->SetTimer(Plain, TimerRelative, 10)) << "not a timer event";
}

TEST_F(EventTest, WaitForEventEndsWithAScriptedKeyOrATimer) {
  EFI_EVENT Timer = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer));
  ASSERT_STATUS(EFI_SUCCESS, BS->SetTimer(Timer, TimerRelative, Seconds(10)));
  uint64_t Start = Machine().Now();
  // The key arrives before the timer is due, so the first wait must end with the key and the
  // second with the timer.
  Machine().ConIn().PushKeyAfter(Seconds(3), EFI_INPUT_KEY{SCAN_NULL, u'y'});

  EFI_EVENT Events[] = {ST->ConIn->WaitForKey, Timer};
  // Starts at a value that no wait on two events can return, so an index that was never written is
  // noticed.
  UINTN Index = 99;
  EFI_INPUT_KEY Key{};
  EXPECT_STATUS(EFI_NOT_READY, ST->ConIn->ReadKeyStroke(ST->ConIn, &Key)) << "the key has not arrived yet";
  ASSERT_STATUS(EFI_SUCCESS, BS->WaitForEvent(2, Events, &Index));
  EXPECT_EQ(0u, Index);
  // Waiting moves the virtual clock forward to the next thing due, so no real time has to pass.
  EXPECT_EQ(Start + Seconds(3), Machine().Now());
  ASSERT_STATUS(EFI_SUCCESS, ST->ConIn->ReadKeyStroke(ST->ConIn, &Key));
  EXPECT_EQ(u'y', Key.UnicodeChar);
  // Reading has consumed the key. Without that, the next wait would end at once with index 0
  // again.
  EXPECT_STATUS(EFI_NOT_READY, ST->ConIn->ReadKeyStroke(ST->ConIn, &Key));

  ASSERT_STATUS(EFI_SUCCESS, BS->WaitForEvent(2, Events, &Index));
  EXPECT_EQ(1u, Index);
  // The timer counts from when it was set, not from the second wait, so it ends 10 seconds after
  // Start.
  EXPECT_EQ(Start + Seconds(10), Machine().Now());
}

TEST_F(EventTest, WaitForEventThatNothingCanEndFailsLoudly) {
  UINTN Index = 0;
  // No key is scripted and no timer is armed, so the wait could never end. The machine throws
  // instead of hanging, and also records a fault.
  EXPECT_THROW(BS->WaitForEvent(1, &ST->ConIn->WaitForKey, &Index), host::MachineError);
  EXPECT_EQ(1u, Machine().TakeFaults().size());
}

TEST_F(EventTest, WaitAndCheckRules) {
  Probe P{nullptr, "signal"};
  EFI_EVENT Notify = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, P);
  EFI_EVENT Plain = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->CreateEvent(0, 0, nullptr, nullptr, &Plain));

  // An event with a signal notification can be neither polled nor waited for, since its function
  // takes the signal.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->CheckEvent(Notify));
  EXPECT_STATUS(EFI_NOT_READY, BS->CheckEvent(Plain));
  ASSERT_STATUS(EFI_SUCCESS, BS->SignalEvent(Plain));
  EXPECT_STATUS(EFI_SUCCESS, BS->CheckEvent(Plain));
  EXPECT_STATUS(EFI_NOT_READY, BS->CheckEvent(Plain)) << "CheckEvent takes the signal";

  EFI_EVENT Both[] = {Plain, Notify};
  UINTN Index = 0;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->WaitForEvent(2, Both, &Index));
  // On an invalid event the index names the culprit. Plain, at 0, is valid but not signalled, so
  // the check goes on to Notify at 1.
  EXPECT_EQ(1u, Index);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->WaitForEvent(0, Both, &Index));

  EFI_TPL Old = BS->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed only at TPL_APPLICATION. Plain alone would be a valid event to wait for, so
  // the refusal comes from the level.
  EXPECT_STATUS(EFI_UNSUPPORTED, BS->WaitForEvent(1, Both, &Index));
  BS->RestoreTPL(Old);

  ASSERT_STATUS(EFI_SUCCESS, BS->CloseEvent(Plain));
  // A closed handle is refused both by SignalEvent and by a second CloseEvent.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->SignalEvent(Plain));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->CloseEvent(Plain));
}

} // namespace
