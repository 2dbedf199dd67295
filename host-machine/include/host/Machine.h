// One emulated UEFI machine, in-process, for one test.
//
// Driver code reaches it only through the real tables (EFI_SYSTEM_TABLE,
// EFI_BOOT_SERVICES, EFI_RUNTIME_SERVICES) whose EFIAPI functions forward to
// the machine alive now (Machine::Current()). Tests drive and inspect it
// through the parts below: Memory(), Protocols(), Events(), Images(),
// Variables(), Rtc(), ConIn(), ConOut(), StdErr(), Platform().
//
// Protocols written in C++ are installed like any firmware would install
// them: fill an interface struct (EFIAPI members), keep it alive, and call
// BootServices()->InstallProtocolInterface (or InstallProtocol below). State
// that the interface's functions need can live in the machine's object store
// (Emplace<T>() / Get<T>()), reachable from a function without a This
// pointer through Machine::Current(); see host/StandIn.h.
//
// Misuse that real firmware would punish (a bad free, a service called above
// its TPL or after ExitBootServices, a RaiseTPL below the current level) is
// recorded as a fault; the test fixture fails the test for every fault left.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <host/Clock.h>
#include <host/Console.h>
#include <host/DevicePaths.h>
#include <host/Errors.h>
#include <host/Events.h>
#include <host/Images.h>
#include <host/Memory.h>
#include <host/Platform.h>
#include <host/Protocols.h>
#include <host/StandIn.h>
#include <host/Text.h>
#include <host/Variables.h>

namespace host {

struct WatchdogSetting {
  UINTN Timeout;
  UINT64 WatchdogCode;
  std::u16string Data;
  uint64_t Time;
};

class Machine {
public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The machine alive now; MachineError when there is none.
  static Machine &Current();
  static Machine *CurrentOrNull();

  EFI_SYSTEM_TABLE *SystemTable() { return &mSystemTable; }
  EFI_BOOT_SERVICES *BootServices() { return &mBootServices; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &mRuntimeServices; }

  // A fresh image handle for calling a driver entry directly:
  //   Entry(Machine.NewImageHandle(), Machine.SystemTable())
  EFI_HANDLE NewImageHandle(const std::string &Name = "TestImage");
  // Runs Entry as StartImage would, so that Exit works inside it.
  EFI_STATUS CallEntry(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE ImageHandle);

  // --- Parts ---------------------------------------------------------------
  MemoryServices &Memory() { return *mMemory; }
  ProtocolDatabase &Protocols() { return *mProtocols; }
  EventServices &Events() { return *mEvents; }
  ImageServices &Images() { return *mImages; }
  VariableStore &Variables() { return *mVariables; }
  RealTimeClock &Rtc() { return *mRtc; }
  ConsoleInput &ConIn() { return *mConIn; }
  ConsoleOutput &ConOut() { return *mConOut; }
  ConsoleOutput &StdErr() { return *mStdErr; }
  PlatformDevices &Platform() { return *mPlatform; }
  const MemoryServices &Memory() const { return *mMemory; }
  const ProtocolDatabase &Protocols() const { return *mProtocols; }
  const EventServices &Events() const { return *mEvents; }

  // --- Shortcuts -------------------------------------------------------------
  void AdvanceTime(uint64_t Ticks) { mEvents->AdvanceTime(Ticks); }
  uint64_t Now() const { return mEvents->Now(); }
  void SignalEventGroup(const EFI_GUID &Group) { mEvents->SignalGroup(Group); }
  bool WasEverFreedContaining(std::string_view Bytes) const { return mMemory->WasEverFreedContaining(Bytes); }
  bool WasEverFreedContaining(std::u16string_view Text) const {
    return mMemory->WasEverFreedContaining(BytesOf(Text));
  }
  // Installs Interface on Handle (a new handle when NULL) through the boot
  // services; MachineError when that fails. Returns the handle.
  EFI_HANDLE InstallProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle = nullptr);
  // The table InstallConfigurationTable holds for Guid, or NULL.
  VOID *ConfigurationTable(const EFI_GUID &Guid) const;

  // --- Reset and reboot --------------------------------------------------------
  // Runs Body; returns the reset record when it ends in ResetSystem, nothing
  // when it returns normally.
  std::optional<ResetRecord> RunUntilReset(const std::function<void()> &Body);
  const std::vector<ResetRecord> &Resets() const { return mResets; }
  // A new boot of the same machine. Survives: non-volatile variables, the
  // RTC and CMOS, CPUID/MSR settings and port devices, registered images, the
  // virtual clock, console transcripts and scripted keys, logs (variable
  // accesses, resets, faults), failure-injection settings, the object store.
  // Lost: volatile variables, every handle, protocol, event and timer, all
  // pool and pages (not counted as leaks), configuration tables, the
  // ExitBootServices state, the TPL (back to TPL_APPLICATION). Handles from
  // before are invalid afterwards: make a new image handle.
  void Reboot();
  uint32_t BootCount() const { return mBoot; }

  // --- Boot-service state ----------------------------------------------------
  bool BootServicesExited() const { return mExited; }
  const std::vector<WatchdogSetting> &WatchdogSettings() const { return mWatchdog; }

  // --- Faults ------------------------------------------------------------------
  void Fault(std::string Message);
  const std::vector<std::string> &Faults() const { return mFaults; }
  // Returns the faults recorded so far and forgets them (a test that provokes
  // one on purpose claims it this way).
  std::vector<std::string> TakeFaults();

  // --- Object store for protocol stand-ins --------------------------------------
  // One object per type, owned by the machine (an Emplace replaces the one
  // before); it survives reboots.
  template <typename T, typename... Args> T &Emplace(Args &&...Arguments) {
    auto Object = std::make_shared<T>(std::forward<Args>(Arguments)...);
    T &Reference = *Object;
    mObjects[std::type_index(typeid(T))] = std::move(Object);
    return Reference;
  }
  template <typename T> T *Find() const {
    auto It = mObjects.find(std::type_index(typeid(T)));
    return It == mObjects.end() ? nullptr : static_cast<T *>(It->second.get());
  }
  // As Find, but a missing object is a MachineError.
  template <typename T> T &Get() const {
    T *Object = Find<T>();
    if (Object == nullptr) {
      throw MachineError(std::string("no ") + typeid(T).name() + " in the machine's object store");
    }
    return *Object;
  }

  // --- Used by the service functions -------------------------------------------
  // FALSE (with a fault) when a boot service may not run now: after
  // ExitBootServices, or above its highest TPL.
  bool EnterBootService(const char *Name, EFI_TPL MaxTpl);
  bool EnterRuntimeService(const char *Name, EFI_TPL MaxTpl);
  EFI_STATUS InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);
  EFI_STATUS ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);
  EFI_STATUS SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData);
  EFI_STATUS GetNextMonotonicCount(UINT64 *Count);
  EFI_STATUS GetNextHighMonotonicCount(UINT32 *HighCount);
  [[noreturn]] void ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                                VOID *ResetData);
  void UpdateTableChecksums();

private:
  void StartBoot();
  void BuildTables();

  EFI_SYSTEM_TABLE mSystemTable{};
  EFI_BOOT_SERVICES mBootServices{};
  EFI_RUNTIME_SERVICES mRuntimeServices{};
  std::u16string mFirmwareVendor = u"Host Machine";
  std::vector<EFI_CONFIGURATION_TABLE> mConfigurationTables;

  std::unique_ptr<MemoryServices> mMemory;
  std::unique_ptr<EventServices> mEvents;
  std::unique_ptr<ProtocolDatabase> mProtocols;
  std::unique_ptr<ImageServices> mImages;
  std::unique_ptr<VariableStore> mVariables;
  std::unique_ptr<RealTimeClock> mRtc;
  std::unique_ptr<ConsoleInput> mConIn;
  std::unique_ptr<ConsoleOutput> mConOut;
  std::unique_ptr<ConsoleOutput> mStdErr;
  std::unique_ptr<PlatformDevices> mPlatform;

  bool mExited = false;
  uint32_t mBoot = 1;
  uint64_t mMonotonicLow = 0;
  uint32_t mMonotonicHigh = 0;
  std::vector<ResetRecord> mResets;
  std::vector<WatchdogSetting> mWatchdog;
  std::vector<std::string> mFaults;
  std::unordered_map<std::type_index, std::shared_ptr<void>> mObjects;
};

} // namespace host
