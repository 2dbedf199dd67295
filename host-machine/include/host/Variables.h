// The UEFI variable store, with the rules of the EDK II variable driver.
//
// Two stores, volatile and non-volatile, each kept in write order: like the
// EDK II driver, which appends a changed variable as a new record at the end
// of its store, a variable whose data changes moves to the end of the
// enumeration (rewriting identical data leaves it in place). GetNextVariableName
// walks the volatile store first, then the non-volatile one.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Machine;

struct Variable {
  std::u16string Name;
  EFI_GUID Guid{};
  UINT32 Attributes = 0;
  std::vector<uint8_t> Data;
};

struct VariableAccess {
  enum Kind : uint8_t { Get, Set } Operation;
  std::u16string Name;
  EFI_GUID Guid{};
  UINT32 Attributes = 0;     // Set: as passed; Get: as returned
  std::vector<uint8_t> Data; // Set: as passed (up to LargestLoggedData bytes)
  UINTN DataSize = 0;        // Set: as passed; Get: as returned
  EFI_STATUS Status = EFI_SUCCESS;
  uint32_t Boot = 0;
};

class VariableStore {
public:
  explicit VariableStore(Machine &Owner);

  // --- The runtime services ----------------------------------------------
  EFI_STATUS GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                         UINTN *DataSize, VOID *Data);
  EFI_STATUS GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
  EFI_STATUS SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                         UINTN DataSize, const VOID *Data);
  EFI_STATUS QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                               UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);

  // --- Test helpers --------------------------------------------------------
  std::optional<Variable> Find(std::u16string_view Name, const EFI_GUID &Guid) const;
  // Stores a variable directly, without the rules or the log (state that
  // "was there at power-on"). Replaces an existing one.
  void Put(std::u16string_view Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<uint8_t> Data);
  template <typename T>
  void PutValue(std::u16string_view Name, const EFI_GUID &Guid, UINT32 Attributes, const T &Value) {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(&Value);
    Put(Name, Guid, Attributes, std::vector<uint8_t>(Bytes, Bytes + sizeof(T)));
  }
  bool Erase(std::u16string_view Name, const EFI_GUID &Guid);
  // All variables in enumeration order.
  std::vector<Variable> All() const;

  // Every SetVariable call (with its outcome), in order; GetVariable calls in
  // ReadLog. Both survive reboots.
  const std::vector<VariableAccess> &WriteLog() const { return mWriteLog; }
  const std::vector<VariableAccess> &ReadLog() const { return mReadLog; }
  std::vector<VariableAccess> WritesOf(std::u16string_view Name) const;
  void ClearLogs();

  // Failure injection: calls for Name (and Guid, when given) return Status
  // and change nothing, Count times (0: until cleared).
  void FailSetVariable(std::u16string_view Name, EFI_STATUS Status, std::optional<EFI_GUID> Guid = {},
                       unsigned Count = 0);
  void FailGetVariable(std::u16string_view Name, EFI_STATUS Status, std::optional<EFI_GUID> Guid = {},
                       unsigned Count = 0);
  void ClearFailures();

  // Storage limits. A store's usage is the sum over its variables of the
  // name's size (terminator included) and the data size. A write that would
  // take a store past its quota fails with EFI_OUT_OF_RESOURCES.
  void SetNonVolatileQuota(std::optional<uint64_t> Bytes) { mNvQuota = Bytes; }
  void SetVolatileQuota(std::optional<uint64_t> Bytes) { mVolatileQuota = Bytes; }
  uint64_t Usage(bool NonVolatile) const;
  // Largest name size plus data size of one variable (EFI_INVALID_PARAMETER
  // above it, as EDK II's PcdMaxVariableSize). Default 0x2000 - 60.
  void SetMaxVariableSize(UINTN Bytes) { mMaxVariableSize = Bytes; }
  UINTN MaxVariableSize() const { return mMaxVariableSize; }

  // Reboot: the volatile store is lost.
  void DropVolatile() { mVolatile.clear(); }

  // Capacity a store reports without a quota.
  static constexpr uint64_t DefaultCapacity = 0x10000000;
  // The write log keeps the data of writes up to this size.
  static constexpr UINTN LargestLoggedData = 0x100000;

private:
  struct Failure {
    std::u16string Name;
    std::optional<EFI_GUID> Guid;
    EFI_STATUS Status;
    unsigned Remaining; // 0: always
  };
  std::vector<Variable> *StoreOf(UINT32 Attributes) {
    return (Attributes & EFI_VARIABLE_NON_VOLATILE) ? &mNonVolatile : &mVolatile;
  }
  struct Location {
    std::vector<Variable> *Store = nullptr;
    size_t Index = 0;
  };
  Location Locate(std::u16string_view Name, const EFI_GUID &Guid);
  bool Visible(const Variable &V) const;
  std::optional<EFI_STATUS> Injected(std::vector<Failure> &List, std::u16string_view Name,
                                     const EFI_GUID &Guid);
  EFI_STATUS SetChecked(std::u16string_view Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                        const uint8_t *Data);

  Machine &mOwner;
  std::vector<Variable> mVolatile;
  std::vector<Variable> mNonVolatile;
  std::vector<VariableAccess> mWriteLog;
  std::vector<VariableAccess> mReadLog;
  std::vector<Failure> mSetFailures;
  std::vector<Failure> mGetFailures;
  std::optional<uint64_t> mNvQuota;
  std::optional<uint64_t> mVolatileQuota;
  UINTN mMaxVariableSize = 0x2000 - 60;
};

} // namespace host
