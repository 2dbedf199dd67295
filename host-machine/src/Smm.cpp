// The SMM communication stand-in and the region table.
#include <host/Smm.h>

#include <host/Machine.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {
// Emulates the SMM communication protocol on the host: it publishes a table of page-aligned memory
// regions, then answers Communicate calls whose buffers lie inside one of them. PublishRegions
// allocates the regions and installs the table, RegisterHandler adds handlers keyed by GUID, and
// InstallSmm puts the protocol in place for the current boot. Communicate checks the buffer, runs
// the first matching handler on a copy of the message and logs the exchange in mExchanges.
constexpr size_t kHeaderWords = sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) / sizeof(uint64_t);
constexpr size_t kDescriptorWords = sizeof(EFI_MEMORY_DESCRIPTOR) / sizeof(uint64_t);
// Word counts are rounded down by the divisions above, so a size that isn't a multiple of 8 would
// shift every descriptor offset.
static_assert(sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) % sizeof(uint64_t) == 0 &&
                  sizeof(EFI_MEMORY_DESCRIPTOR) % sizeof(uint64_t) == 0,
              "the table is kept in 64-bit words");
} // namespace

// Region memory comes from std::aligned_alloc, which has to be paired with free rather than
// delete.
void SmmServices::FreeDeleter::operator()(uint8_t *Memory) const {
  std::free(Memory);
}

SmmServices::SmmServices(Machine &Owner) : mOwner(Owner) {
  Protocol.Communicate = Communicate;
}

SmmServices::~SmmServices() = default;

EFI_HANDLE SmmServices::InstallCommunication() {
  // InstallSmm compares this count with the machine's, so a direct call here also stops it from
  // installing the protocol twice in one boot.
  mInstalledBoot = mOwner.BootCount();
  return mOwner.InstallProtocol(gEfiSmmCommunicationProtocolGuid, &Protocol);
}

void SmmServices::PublishRegions(const std::vector<SmmRegion> &Entries, uint8_t Fill) {
  // Zeroing covers reserved fields and padding too. With a 16-byte header and 40-byte descriptors,
  // two entries take 2 + 5 * 2 = 12 words. Reassigning the vector invalidates earlier results of
  // Table and Entry.
  mTable.assign(kHeaderWords + kDescriptorWords * Entries.size(), 0);
  mRegions.clear();
  mRegionSizes.clear();
  auto *Header = Table();
  Header->Version = EDKII_PI_SMM_COMMUNICATION_REGION_TABLE_REVISION;
  Header->NumberOfEntries = UINT32(Entries.size());
  Header->DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  for (size_t Index = 0; Index < Entries.size(); Index++) {
    const size_t Size = size_t(Entries[Index].Pages) * EFI_PAGE_SIZE;
    // A region of zero pages still gets one real page, so it has a distinct address, but its
    // recorded size stays 0 and no message can fit in it.
    auto *Memory =
        static_cast<uint8_t *>(std::aligned_alloc(EFI_PAGE_SIZE, Size == 0 ? EFI_PAGE_SIZE : Size));
    if (Memory == nullptr) {
      throw MachineError("SMM region of " + std::to_string(Size) + " bytes: out of host memory");
    }
    std::memset(Memory, Fill, Size);
    mRegions.emplace_back(Memory);
    mRegionSizes.push_back(Size);
    EFI_MEMORY_DESCRIPTOR &D = Entry(Index);
    D.Type = Entries[Index].Type;
    D.PhysicalStart = EFI_PHYSICAL_ADDRESS(uintptr_t(Memory));
    D.VirtualStart = 0;
    D.NumberOfPages = Entries[Index].Pages;
    D.Attribute = Entries[Index].Attribute;
  }
  // The table is handed over by pointer into mTable, after the descriptors are filled in.
  EFI_STATUS Status =
      mOwner.BootServices()->InstallConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, Header);
  if (EFI_ERROR(Status)) {
    throw MachineError("InstallConfigurationTable of the SMM region table: " + StatusToString(Status));
  }
}

void SmmServices::RegisterHandler(const EFI_GUID &Guid, SmmHandler Handler) {
  mHandlers.push_back({Guid, std::move(Handler)});
}

EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *SmmServices::Table() {
  return mTable.empty() ? nullptr
                        : reinterpret_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(mTable.data());
}

EFI_MEMORY_DESCRIPTOR &SmmServices::Entry(size_t Index) {
  if (mTable.empty() || Index >= Table()->NumberOfEntries) {
    throw MachineError("no SMM region table entry " + std::to_string(Index));
  }
  // Entry 1 starts at word 2 + 5 = 7. Editing a descriptor through this reference doesn't affect
  // RegionOf, which goes by the actual allocations.
  return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(mTable.data() + kHeaderWords + kDescriptorWords * Index);
}

std::span<uint8_t> SmmServices::Region(size_t Index) {
  if (Index >= mRegions.size()) {
    throw MachineError("no SMM region " + std::to_string(Index));
  }
  return {mRegions[Index].get(), mRegionSizes[Index]};
}

std::optional<size_t> SmmServices::RegionOf(const void *Address, size_t Size) const {
  const auto *Begin = static_cast<const uint8_t *>(Address);
  for (size_t Index = 0; Index < mRegions.size(); Index++) {
    const uint8_t *Start = mRegions[Index].get();
    // The whole range must fit in a single region: in a 4096-byte region, offset 4000 with size 96
    // passes and size 97 fails. The last test rejects a range whose end wraps around.
    if (Begin >= Start && Begin + Size <= Start + mRegionSizes[Index] && Begin + Size >= Begin) {
      return Index;
    }
  }
  return std::nullopt;
}

EFI_STATUS EFIAPI SmmServices::Communicate(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer,
                                           UINTN *CommSize) {
  SmmServices &Self = From(This);
  // A refusal here, or a null buffer below, returns before anything is logged; later failures do
  // leave an exchange behind.
  if (!Self.mOwner.EnterBootService("SMM Communicate", TPL_HIGH_LEVEL)) {
    return EFI_UNSUPPORTED;
  }
  if (CommBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SmmExchange Exchange;
  if (CommSize != nullptr) {
    Exchange.CommSize = *CommSize;
  }
  auto *Header = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(CommBuffer);
  // Copying the fields out avoids relying on the alignment of the caller's buffer.
  std::memcpy(&Exchange.HeaderGuid, &Header->HeaderGuid, sizeof(EFI_GUID));
  std::memcpy(&Exchange.MessageLength, &Header->MessageLength, sizeof(UINTN));
  const UINTN Total = SMM_COMMUNICATE_HEADER_SIZE + Exchange.MessageLength;
  // The 4 GiB cap also rejects lengths so large that Total wrapped around. Without a CommSize
  // there is no stated size to compare.
  if (Exchange.MessageLength > (UINTN(1) << 32) || (CommSize != nullptr && *CommSize < Total)) {
    Exchange.Status = EFI_BAD_BUFFER_SIZE;
    Self.mExchanges.push_back(std::move(Exchange));
    return EFI_BAD_BUFFER_SIZE;
  }
  Exchange.Region = Self.RegionOf(CommBuffer, Total);
  if (!Exchange.Region) {
    Self.mOwner.Fault("SMM Communicate: the buffer is not inside a communication region");
    Exchange.Status = EFI_ACCESS_DENIED;
    Self.mExchanges.push_back(std::move(Exchange));
    return EFI_ACCESS_DENIED;
  }
  Exchange.Sent.assign(Header->Data, Header->Data + Exchange.MessageLength);
  // Until a handler runs, the answer is the message itself and the status is EFI_NOT_FOUND, which
  // is what an unmatched GUID returns.
  Exchange.Answer = Exchange.Sent;
  Exchange.Status = EFI_NOT_FOUND;
  for (HandlerEntry &Entry : Self.mHandlers) {
    if (Entry.Guid == Exchange.HeaderGuid) {
      std::vector<uint8_t> Data = Exchange.Sent;
      Entry.Handler(Data);
      // A handler may resize its data. Restoring the original length keeps the copy inside the
      // range checked above; a shorter answer is padded with zeros and a longer one is cut.
      Data.resize(Exchange.MessageLength);
      std::memcpy(Header->Data, Data.data(), Data.size());
      Exchange.Answer = Data;
      Exchange.Handled = true;
      Exchange.Status = EFI_SUCCESS;
      // Registration order decides between handlers with the same GUID: the later one isn't
      // reached.
      break;
    }
  }
  // Read before the exchange is moved into the log.
  const EFI_STATUS Status = Exchange.Status;
  Self.mExchanges.push_back(std::move(Exchange));
  return Status;
}

SmmServices &SmmOf(Machine &Owner) {
  // Reusing the machine's existing object keeps its handlers, regions and logged exchanges
  // together.
  if (SmmServices *Existing = Owner.Find<SmmServices>()) {
    return *Existing;
  }
  return Owner.Emplace<SmmServices>(Owner);
}

SmmServices &InstallSmm(Machine &Owner) {
  SmmServices &Smm = SmmOf(Owner);
  if (Smm.mInstalledBoot != Owner.BootCount()) {
    Smm.InstallCommunication();
  }
  return Smm;
}

} // namespace host
