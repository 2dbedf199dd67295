// SMBIOS for the machine: EFI_SMBIOS_PROTOCOL over one structure table a
// test gives (host/SmbiosTable.h builds them), and the SMBIOS 3.0 entry point
// naming that table among the configuration tables.
//
//   host::SmbiosServices &Smbios = host::InstallSmbios(Machine());
//   Smbios.SetTable(host::SmbiosTableOf({host::BiosInformation(0, "V1", "01/02/2023")}));
//
// The table is kept in a host buffer of exactly its size, so that a read
// past its end is an AddressSanitizer report. Records are found in it as a
// reader of the table would: one at each offset from the start, the next
// after the two NULs that close a string set; a record whose formatted part
// or string set runs past the end is the last one, and fewer than 4 bytes
// left are none.
//
// Where GetNext's records live:
// - InTable (firmware that hands out the records of the table it publishes):
//   pointers into the table itself, the entry point naming it;
// - Apart (as EDK II's SMBIOS driver): each record in a buffer of its own,
//   exactly its size, outside the published table.
//
// GetNext: from SMBIOS_HANDLE_PI_RESERVED the first record (of *Type when
// Type is not NULL), then the one after the record last handed out with the
// handle given (the handles of a test table need not be unique), else after
// the first record with that handle; EFI_NOT_FOUND at the end or for a
// handle no record has. Add, UpdateString and Remove are EFI_UNSUPPORTED.
// The services live in the machine's object store; after a reboot install
// them again (InstallSmbios), the table stays.
#pragma once

#include <Uefi.h>
#include <Guid/SmbiosTable.h>
#include <Protocol/Smbios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <host/StandIn.h>

namespace host {

class Machine;

enum class SmbiosPlacement { InTable, Apart };

class SmbiosServices : public ProtocolInstance<EFI_SMBIOS_PROTOCOL, SmbiosServices> {
public:
  explicit SmbiosServices(Machine &Owner);
  ~SmbiosServices();
  SmbiosServices(const SmbiosServices &) = delete;
  SmbiosServices &operator=(const SmbiosServices &) = delete;

  // Installs the protocol on a new handle (again after a reboot).
  EFI_HANDLE Install();
  // The table to serve from now on. PublishEntryPoint FALSE leaves no entry
  // point among the configuration tables (one published before is removed).
  void SetTable(const std::vector<uint8_t> &Bytes, SmbiosPlacement Placement = SmbiosPlacement::InTable,
                bool PublishEntryPoint = true);

  // --- Inspection --------------------------------------------------------------
  const uint8_t *Table() const { return mTable.get(); }
  size_t TableSize() const { return mTableSize; }
  // Offsets in the table of the records GetNext hands out, in order.
  const std::vector<size_t> &RecordOffsets() const { return mOffsets; }
  size_t GetNextCalls() const { return mGetNextCalls; }

private:
  static EFI_STATUS EFIAPI Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                               EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  static EFI_STATUS EFIAPI UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                        UINTN *StringNumber, CHAR8 *String);
  static EFI_STATUS EFIAPI Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  static EFI_STATUS EFIAPI GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                   EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                   EFI_HANDLE *ProducerHandle);
  EFI_SMBIOS_HANDLE HandleAt(size_t Index) const;
  uint8_t *RecordAt(size_t Index) const;

  friend SmbiosServices &InstallSmbios(Machine &Owner);

  Machine &mOwner;
  uint32_t mInstalledBoot = 0; // the boot whose protocol database holds the protocol
  bool mPublished = false;     // the entry point is among the configuration tables
  std::unique_ptr<uint8_t[]> mTable;
  size_t mTableSize = 0;
  std::vector<size_t> mOffsets;
  std::vector<std::unique_ptr<uint8_t[]>> mApart; // one per record when Apart
  SMBIOS_TABLE_3_0_ENTRY_POINT mEntryPoint{};
  std::optional<size_t> mCursor; // the record GetNext handed out last
  size_t mGetNextCalls = 0;
};

// The machine's SMBIOS services, made on first use (no table, not installed).
SmbiosServices &SmbiosOf(Machine &Owner);
// The same with the protocol installed in this boot.
SmbiosServices &InstallSmbios(Machine &Owner);

} // namespace host
