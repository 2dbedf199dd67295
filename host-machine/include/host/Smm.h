// The SMM side of a machine, which the emulated machine does not have: an
// EFI_SMM_COMMUNICATION_PROTOCOL whose Communicate hands each message to the
// handler registered for its HeaderGuid (a function of the test standing in
// for an SMM handler), and the EDK II PI SMM communication region table
// published as a configuration table, each region's memory owned here.
//
//   host::SmmServices &Smm = host::InstallSmm(Machine());
//   Smm.PublishRegions({{1}, {1}, {2}});            // entry 0 and two pool regions
//   Smm.RegisterHandler(MessageGuid, [](std::vector<uint8_t> &Data) { Data[1] = 1; });
//   ... driver code sends ...
//   EXPECT_EQ(1u, Smm.Exchanges().size());
//
// Communicate follows EDK II's: EFI_INVALID_PARAMETER for a NULL buffer,
// EFI_BAD_BUFFER_SIZE when *CommSize is smaller than the header and
// MessageLength, EFI_NOT_FOUND (buffer untouched) when no handler is
// registered for the GUID. A buffer outside every published region is a
// fault of the caller (the SMM side accepts only those) and is refused
// with EFI_ACCESS_DENIED. The services live in the machine's object store;
// after a reboot install (InstallSmm) and publish again.
#pragma once

#include <Uefi.h>
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Protocol/SmmCommunication.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <host/StandIn.h>

namespace host {

class Machine;

// One entry of the region table as published.
struct SmmRegion {
  UINT64 Pages = 1;
  UINT32 Type = EfiConventionalMemory;
  UINT64 Attribute = 0;
};

// One Communicate call as the stand-in saw it.
struct SmmExchange {
  EFI_GUID HeaderGuid{};
  std::optional<UINTN> CommSize; // as passed (none for NULL)
  UINTN MessageLength = 0;
  std::vector<uint8_t> Sent;   // the message data as it arrived
  std::vector<uint8_t> Answer; // as the handler left it
  bool Handled = false;
  std::optional<size_t> Region; // the table entry holding the buffer
  EFI_STATUS Status = EFI_SUCCESS;
};

// Reads and may change the message data (MessageLength bytes).
using SmmHandler = std::function<void(std::vector<uint8_t> &Data)>;

class SmmServices : public ProtocolInstance<EFI_SMM_COMMUNICATION_PROTOCOL, SmmServices> {
public:
  explicit SmmServices(Machine &Owner);
  ~SmmServices();
  SmmServices(const SmmServices &) = delete;
  SmmServices &operator=(const SmmServices &) = delete;

  // Installs the communication protocol on a new handle (again after a reboot).
  EFI_HANDLE InstallCommunication();
  // Publishes a region table of these entries (entry 0 first), replacing any
  // table published before. Each region's bytes start as Fill.
  void PublishRegions(const std::vector<SmmRegion> &Entries, uint8_t Fill = 0xA5);
  void RegisterHandler(const EFI_GUID &Guid, SmmHandler Handler);

  // --- Inspection --------------------------------------------------------------
  EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *Table();
  EFI_MEMORY_DESCRIPTOR &Entry(size_t Index);
  // The bytes of region Index as they are now (its whole capacity).
  std::span<uint8_t> Region(size_t Index);
  // The entry whose region holds Address, if any.
  std::optional<size_t> RegionOf(const void *Address, size_t Size = 1) const;
  const std::vector<SmmExchange> &Exchanges() const { return mExchanges; }

private:
  static EFI_STATUS EFIAPI Communicate(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer,
                                       UINTN *CommSize);
  struct FreeDeleter {
    void operator()(uint8_t *Memory) const;
  };
  struct HandlerEntry {
    EFI_GUID Guid;
    SmmHandler Handler;
  };

  friend SmmServices &InstallSmm(Machine &Owner);

  Machine &mOwner;
  uint32_t mInstalledBoot = 0;  // the boot whose protocol database holds the protocol
  std::vector<uint64_t> mTable; // header and descriptors, 8-byte aligned
  std::vector<std::unique_ptr<uint8_t, FreeDeleter>> mRegions;
  std::vector<size_t> mRegionSizes;
  std::vector<HandlerEntry> mHandlers;
  std::vector<SmmExchange> mExchanges;
};

// The machine's SMM stand-in, made on first use with nothing installed or
// published (a machine whose SMM side has no communication protocol).
SmmServices &SmmOf(Machine &Owner);
// The same with the communication protocol installed in this boot.
SmmServices &InstallSmm(Machine &Owner);

} // namespace host
