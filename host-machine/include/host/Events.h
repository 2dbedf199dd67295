// Events, timers, task priority levels and the virtual clock.
//
// The clock counts 100 ns ticks from the machine's creation and moves only
// when something moves it: AdvanceTime from the test, Stall, or WaitForEvent
// jumping to the next moment anything can happen. Timers fire in order of
// their trigger times as the clock passes them; each firing signals the event,
// and notification functions run as soon as the TPL allows (highest TPL first,
// in signal order within a TPL).
#pragma once

#include <Uefi.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace host {

class Machine;

constexpr uint64_t Microseconds(uint64_t N) {
  return N * 10;
}
constexpr uint64_t Milliseconds(uint64_t N) {
  return N * 10000;
}
constexpr uint64_t Seconds(uint64_t N) {
  return N * 10000000;
}

// Period a periodic timer set with TriggerTime 0 gets: the timer tick of the
// platform (10 ms, as EDK II platforms commonly program it).
constexpr uint64_t TimerTickPeriod = Milliseconds(10);

// What the tests can see of an event.
struct EventInfo {
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY NotifyFunction = nullptr;
  VOID *NotifyContext = nullptr;
  bool InGroup = false;
  EFI_GUID Group{};
  bool Signaled = false;
  bool NotifyPending = false;
  uint64_t Notifications = 0; // how often the notification function ran
  bool TimerArmed = false;
  uint64_t TriggerTime = 0;
  uint64_t Period = 0;
};

class EventServices {
public:
  explicit EventServices(Machine &Owner);
  ~EventServices();
  EventServices(const EventServices &) = delete;
  EventServices &operator=(const EventServices &) = delete;

  // --- The boot services -------------------------------------------------
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  // CreateEvent is CreateEventEx without a group.
  EFI_STATUS CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                           const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_STATUS WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event);
  EFI_STATUS Stall(UINTN Microseconds);

  // --- Test helpers --------------------------------------------------------
  EFI_TPL CurrentTpl() const { return mTpl; }
  uint64_t Now() const { return mNow; }
  // Moves the clock forward, firing every timer it passes in order.
  void AdvanceTime(uint64_t Ticks);
  void AdvanceTo(uint64_t Time);
  // Signals every event of the group, as EfiEventGroupSignal does, and runs
  // the notifications the current TPL allows.
  void SignalGroup(const EFI_GUID &Group);
  bool IsEvent(EFI_EVENT Event) const;
  std::optional<EventInfo> Info(EFI_EVENT Event) const;
  std::vector<EFI_EVENT> LiveEvents() const;
  std::vector<EFI_EVENT> GroupMembers(const EFI_GUID &Group) const;
  std::optional<uint64_t> NextTimerDue() const;
  // Longest stretch of virtual time one WaitForEvent may skip before the
  // machine gives up (MachineError). Default: 10 virtual minutes.
  void SetWaitLimit(uint64_t Ticks) { mWaitLimit = Ticks; }

  // --- For other parts of the machine -------------------------------------
  // Something other than a timer that can end a wait at a known moment (a
  // scripted keystroke): returns the next such moment after Now, if any.
  using WakeSource = std::function<std::optional<uint64_t>(uint64_t Now)>;
  void AddWakeSource(WakeSource Source) { mWakeSources.push_back(std::move(Source)); }
  // Signal without dispatching; the caller dispatches (DispatchPending).
  void SignalQuietly(EFI_EVENT Event);
  // Runs the notifications that the current TPL allows.
  void DispatchPending() { DispatchAbove(mTpl); }
  // Closes everything and returns to TPL_APPLICATION (reboot).
  void Reset();

private:
  struct Record;
  Record *Find(EFI_EVENT Event) const;
  void Signal(Record *E);
  void QueueNotify(Record *E);
  void DispatchAbove(EFI_TPL Floor);
  Record *EarliestTimer() const;
  std::optional<uint64_t> NextWake() const;

  Machine &mOwner;
  EFI_TPL mTpl = TPL_APPLICATION;
  uint64_t mNow = 0;
  uint64_t mSequence = 0;
  uint64_t mWaitLimit = Seconds(600);
  std::unordered_map<const void *, std::unique_ptr<Record>> mEvents; // this boot's, closed ones too
  std::vector<Record *> mOrder;                                      // live, in creation order
  std::array<std::deque<Record *>, TPL_HIGH_LEVEL + 1> mQueues;
  std::vector<WakeSource> mWakeSources;
};

} // namespace host
