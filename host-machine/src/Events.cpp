// Events, timers, TPL and the virtual clock.
#include <host/Machine.h>

#include <algorithm>

namespace host {

struct EventServices::Record {
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  VOID *Context = nullptr;
  bool InGroup = false;
  EFI_GUID Group{};
  bool Alive = true;
  bool Signaled = false;
  bool Queued = false;
  uint64_t Notifications = 0;
  bool TimerArmed = false;
  uint64_t Trigger = 0;
  // Zero marks a one-shot timer; AdvanceTo re-arms only timers with a period.
  uint64_t Period = 0;
  // Breaks ties between timers due at the same moment: the one armed first fires first.
  uint64_t ArmOrder = 0;
};

namespace {

// The event types CreateEvent accepts (EVT_RUNTIME may be added to them).
constexpr UINT32 ValidTypes[] = {
    EVT_TIMER | EVT_NOTIFY_SIGNAL,
    EVT_TIMER,
    EVT_NOTIFY_WAIT,
    EVT_NOTIFY_SIGNAL,
    EVT_SIGNAL_EXIT_BOOT_SERVICES,
    EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,
    0,
    EVT_TIMER | EVT_NOTIFY_WAIT,
};

// The exact comparison is needed besides the masked one: EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE already
// contains the EVT_RUNTIME bit, so with that bit stripped it would match nothing in the list.
bool IsValidType(UINT32 Type) {
  for (UINT32 Valid : ValidTypes) {
    if (Type == Valid || (Type & ~EVT_RUNTIME) == Valid) {
      return true;
    }
  }
  return false;
}

} // namespace

EventServices::EventServices(Machine &Owner) : mOwner(Owner) {}

EventServices::~EventServices() = default;

// Every handle coming from outside passes through here. Unknown and closed events both give
// nullptr.
EventServices::Record *EventServices::Find(EFI_EVENT Event) const {
  auto It = mEvents.find(Event);
  if (It == mEvents.end() || !It->second->Alive) {
    return nullptr;
  }
  return It->second.get();
}

bool EventServices::IsEvent(EFI_EVENT Event) const {
  return Find(Event) != nullptr;
}

// Raising dispatches nothing, because a higher TPL can only hold notifications back. A bad request
// is reported through Fault and leaves the TPL as it was.
EFI_TPL EventServices::RaiseTpl(EFI_TPL NewTpl) {
  if (NewTpl > TPL_HIGH_LEVEL) {
    mOwner.Fault("RaiseTPL(" + std::to_string(NewTpl) + "): not a TPL");
    return mTpl;
  }
  if (NewTpl < mTpl) {
    mOwner.Fault("RaiseTPL(" + std::to_string(NewTpl) + ") below the current TPL " + std::to_string(mTpl));
    return mTpl;
  }
  EFI_TPL Old = mTpl;
  mTpl = NewTpl;
  return Old;
}

// The TPL is lowered inside DispatchAbove, which first runs what was queued above OldTpl. For
// example, going from TPL_NOTIFY to TPL_APPLICATION runs a pending TPL_CALLBACK notification
// before this returns.
void EventServices::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > TPL_HIGH_LEVEL) {
    mOwner.Fault("RestoreTPL(" + std::to_string(OldTpl) + "): not a TPL");
    return;
  }
  if (OldTpl > mTpl) {
    mOwner.Fault("RestoreTPL(" + std::to_string(OldTpl) + ") above the current TPL " + std::to_string(mTpl));
    return;
  }
  DispatchAbove(OldTpl);
}

EFI_STATUS EventServices::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                        const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                        EFI_EVENT *Event) {
  if (Event == nullptr || !IsValidType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID Group{};
  bool InGroup = false;
  if (EventGroup != nullptr) {
    if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
      return EFI_INVALID_PARAMETER;
    }
    Group = *EventGroup;
    InGroup = true;
  } else if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    // The old-style types are members of the matching groups.
    Group = gEfiEventExitBootServicesGuid;
    InGroup = true;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    Group = gEfiEventVirtualAddressChangeGuid;
    InGroup = true;
  }
  // The exit-boot-services and address-change types include EVT_NOTIFY_SIGNAL, so they need a
  // function too. The TPL must lie strictly between TPL_APPLICATION and TPL_HIGH_LEVEL.
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // No notification: the other arguments are ignored.
    NotifyTpl = 0;
    NotifyFunction = nullptr;
    NotifyContext = nullptr;
  }
  auto E = std::make_unique<Record>();
  E->Type = Type;
  E->NotifyTpl = NotifyTpl;
  E->Notify = NotifyFunction;
  E->Context = const_cast<VOID *>(NotifyContext);
  E->InGroup = InGroup;
  E->Group = Group;
  Record *Raw = E.get();
  mEvents.emplace(Raw, std::move(E));
  // mOrder keeps the live events in creation order, which is also the order in which group members
  // are queued.
  mOrder.push_back(Raw);
  *Event = Raw;
  return EFI_SUCCESS;
}

EFI_STATUS EventServices::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  Record *E = Find(Event);
  if (E == nullptr || (E->Type & EVT_TIMER) == 0 || UINT32(Type) > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  // Disarming first makes a second SetTimer replace the earlier setting, and it is all that
  // TimerCancel needs.
  E->TimerArmed = false;
  E->Period = 0;
  if (Type == TimerCancel) {
    return EFI_SUCCESS;
  }
  if (Type == TimerPeriodic) {
    // A zero period has to become one tick, since Period == 0 would make AdvanceTo treat the timer
    // as one-shot.
    E->Period = TriggerTime == 0 ? TimerTickPeriod : TriggerTime;
    TriggerTime = E->Period;
  }
  E->TimerArmed = true;
  E->Trigger = mNow + TriggerTime;
  E->ArmOrder = ++mSequence;
  if (TriggerTime == 0) {
    // Due now: it fires at once (at the next timer tick on real firmware).
    AdvanceTo(mNow);
  }
  return EFI_SUCCESS;
}

void EventServices::QueueNotify(Record *E) {
  auto &Queue = mQueues[E->NotifyTpl];
  if (E->Queued) {
    // A queued notification moves to the end of its queue, as in EDK II.
    Queue.erase(std::find(Queue.begin(), Queue.end(), E));
  }
  Queue.push_back(E);
  E->Queued = true;
}

// Marks and queues without running anything, so mOrder cannot change under the loop. An event that
// is already signalled is left alone; its notification is not queued a second time.
void EventServices::Signal(Record *E) {
  if (E->Signaled) {
    return;
  }
  E->Signaled = true;
  if (E->InGroup) {
    // Signalling a member signals the whole group. EDK II passes this on only
    // from notify-signal members; here every member is in its group.
    for (Record *Member : mOrder) {
      if (Member->InGroup && Member->Group == E->Group) {
        Member->Signaled = true;
        if ((Member->Type & EVT_NOTIFY_SIGNAL) != 0) {
          QueueNotify(Member);
        }
      }
    }
  } else if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(E);
  }
}

// Leaves the notification queued for a later dispatch and ignores a handle that is not a live
// event.
void EventServices::SignalQuietly(EFI_EVENT Event) {
  if (Record *E = Find(Event)) {
    Signal(E);
  }
}

void EventServices::DispatchAbove(EFI_TPL Floor) {
  struct Restore {
    EventServices *Services;
    EFI_TPL Tpl;
    ~Restore() { Services->mTpl = Tpl; }
  } Guard{this, Floor};
  for (;;) {
    EFI_TPL Level = 0;
    for (EFI_TPL Candidate = TPL_HIGH_LEVEL; Candidate > Floor; Candidate--) {
      if (!mQueues[Candidate].empty()) {
        Level = Candidate;
        break;
      }
    }
    if (Level == 0) {
      break;
    }
    mTpl = Level;
    Record *E = mQueues[Level].front();
    mQueues[Level].pop_front();
    E->Queued = false;
    if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) {
      // Wait events stay signalled until CheckEvent takes the signal.
      E->Signaled = false;
    }
    E->Notifications++;
    E->Notify(E, E->Context);
    if (mTpl != Level) {
      mOwner.Fault("a notification function returned at TPL " + std::to_string(mTpl) + " instead of " +
                   std::to_string(Level));
      mTpl = Level;
    }
  }
}

EFI_STATUS EventServices::SignalEvent(EFI_EVENT Event) {
  Record *E = Find(Event);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Signal(E);
  DispatchAbove(mTpl);
  return EFI_SUCCESS;
}

// Unlike Signal, this has no early return for members that are already signalled: their
// notifications are queued again.
void EventServices::SignalGroup(const EFI_GUID &Group) {
  for (Record *Member : mOrder) {
    if (Member->InGroup && Member->Group == Group) {
      Member->Signaled = true;
      if ((Member->Type & EVT_NOTIFY_SIGNAL) != 0) {
        QueueNotify(Member);
      }
    }
  }
  DispatchAbove(mTpl);
}

EFI_STATUS EventServices::CloseEvent(EFI_EVENT Event) {
  Record *E = Find(Event);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (E->Queued) {
    auto &Queue = mQueues[E->NotifyTpl];
    Queue.erase(std::find(Queue.begin(), Queue.end(), E));
    E->Queued = false;
  }
  E->TimerArmed = false;
  E->Alive = false;
  // Off this list, the event is no longer seen by timers, group signals or LiveEvents.
  mOrder.erase(std::find(mOrder.begin(), mOrder.end(), E));
  mOwner.Protocols().ForgetRegistrations(Event);
  return EFI_SUCCESS;
}

// A successful check consumes the signal, so the next check reports EFI_NOT_READY unless the event
// was signalled again.
EFI_STATUS EventServices::CheckEvent(EFI_EVENT Event) {
  Record *E = Find(Event);
  if (E == nullptr || (E->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!E->Signaled && (E->Type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notification function gets the chance to signal it.
    QueueNotify(E);
    // The notification runs now only if its TPL is above the current one; otherwise it stays
    // queued and the event is reported as not ready.
    DispatchAbove(mTpl);
  }
  if (E->Signaled) {
    E->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EventServices::WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (mTpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  if (NumberOfEvents == 0 || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t Start = mNow;
  for (;;) {
    for (UINTN Current = 0; Current < NumberOfEvents; Current++) {
      EFI_STATUS Status = CheckEvent(Event[Current]);
      // An invalid event ends the wait as well, and Index then names the offender. When several
      // are signalled, the lowest index wins and the others keep their signals.
      if (Status != EFI_NOT_READY) {
        if (Index != nullptr) {
          *Index = Current;
        }
        return Status;
      }
    }
    // Idle: the clock jumps to the next moment anything can happen.
    std::optional<uint64_t> Wake = NextWake();
    if (!Wake) {
      std::string Message = "WaitForEvent on " + std::to_string(NumberOfEvents) +
                            " event(s) can never end: no timer is armed and no keystroke is scripted";
      mOwner.Fault(Message);
      throw MachineError(Message);
    }
    // The limit applies to the virtual time since this wait began, and is tested before the clock
    // moves.
    if (*Wake - Start > mWaitLimit) {
      std::string Message = "WaitForEvent still waiting after " +
                            std::to_string((*Wake - Start) / Seconds(1)) +
                            " virtual seconds (raise the limit with Events().SetWaitLimit)";
      mOwner.Fault(Message);
      throw MachineError(Message);
    }
    AdvanceTo(std::max(*Wake, mNow));
  }
}

EFI_STATUS EventServices::Stall(UINTN MicrosecondsToWait) {
  AdvanceTime(Microseconds(MicrosecondsToWait));
  return EFI_SUCCESS;
}

EventServices::Record *EventServices::EarliestTimer() const {
  Record *Best = nullptr;
  for (Record *E : mOrder) {
    if (E->TimerArmed && (Best == nullptr || E->Trigger < Best->Trigger ||
                          (E->Trigger == Best->Trigger && E->ArmOrder < Best->ArmOrder))) {
      Best = E;
    }
  }
  return Best;
}

std::optional<uint64_t> EventServices::NextTimerDue() const {
  if (Record *E = EarliestTimer()) {
    return E->Trigger;
  }
  return std::nullopt;
}

std::optional<uint64_t> EventServices::NextWake() const {
  std::optional<uint64_t> Wake = NextTimerDue();
  for (const WakeSource &Source : mWakeSources) {
    std::optional<uint64_t> Next = Source(mNow);
    // A wake source counts only if it names a moment after the current time; otherwise the wait
    // loop would spin without the clock moving.
    if (Next && *Next > mNow && (!Wake || *Next < *Wake)) {
      Wake = Next;
    }
  }
  return Wake;
}

void EventServices::AdvanceTime(uint64_t Ticks) {
  AdvanceTo(mNow + Ticks);
}

// Fires the due timers one by one, setting the clock to each trigger on the way. A timer with
// period 100 armed at 0 fires at 100 and 200 for AdvanceTo(250), is then due at 300, and the clock
// ends at 250.
void EventServices::AdvanceTo(uint64_t Time) {
  for (;;) {
    Record *E = EarliestTimer();
    if (E == nullptr || E->Trigger > Time) {
      break;
    }
    // A notification may itself have advanced the clock, so a late timer must not turn it back.
    mNow = std::max(mNow, E->Trigger);
    if (E->Period != 0) {
      E->Trigger += E->Period;
      // A fresh number puts the periodic timer behind others already armed for the same moment.
      E->ArmOrder = ++mSequence;
    } else {
      E->TimerArmed = false;
    }
    Signal(E);
    DispatchAbove(mTpl);
  }
  mNow = std::max(mNow, Time);
}

std::optional<EventInfo> EventServices::Info(EFI_EVENT Event) const {
  Record *E = Find(Event);
  if (E == nullptr) {
    return std::nullopt;
  }
  EventInfo Info;
  Info.Type = E->Type;
  Info.NotifyTpl = E->NotifyTpl;
  Info.NotifyFunction = E->Notify;
  Info.NotifyContext = E->Context;
  Info.InGroup = E->InGroup;
  Info.Group = E->Group;
  Info.Signaled = E->Signaled;
  Info.NotifyPending = E->Queued;
  Info.Notifications = E->Notifications;
  Info.TimerArmed = E->TimerArmed;
  Info.TriggerTime = E->Trigger;
  Info.Period = E->Period;
  return Info;
}

std::vector<EFI_EVENT> EventServices::LiveEvents() const {
  return std::vector<EFI_EVENT>(mOrder.begin(), mOrder.end());
}

std::vector<EFI_EVENT> EventServices::GroupMembers(const EFI_GUID &Group) const {
  std::vector<EFI_EVENT> Members;
  for (Record *E : mOrder) {
    if (E->InGroup && E->Group == Group) {
      Members.push_back(E);
    }
  }
  return Members;
}

// Queues and mOrder hold plain pointers into mEvents and are emptied along with it. The virtual
// clock and the wake sources are left as they are.
void EventServices::Reset() {
  for (auto &Queue : mQueues) {
    Queue.clear();
  }
  mOrder.clear();
  mEvents.clear();
  mTpl = TPL_APPLICATION;
}

} // namespace host
