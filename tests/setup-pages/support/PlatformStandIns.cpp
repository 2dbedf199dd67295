/*
 * Supplies the platform protocols with answers chosen by a test and counts the calls made to them.
 * Each install function creates the state object in the given machine, fills it in and publishes
 * the protocol inside it. The protocol functions then find that object through the current
 * machine, so they work only while the machine they were installed in is the current one.
 */
#include "PlatformStandIns.h"

#include <cstring>

namespace setuptest {

FeatureRecord CountingRecord() {
  FeatureRecord Record{};
  for (size_t Index = 0; Index < Record.size(); Index++) {
    Record[Index] = uint8_t(Index);
  }
  return Record;
}

EFI_STATUS EFIAPI PlatformFeatureStandIn::GetFeatureRecord(UINT8 *Record) {
  auto &Self = host::Machine::Current().Get<PlatformFeatureStandIn>();
  Self.Calls++;
  // EFI_ERROR is false for warnings too, so a warning status still delivers the record.
  if (!EFI_ERROR(Self.Status)) {
    std::memcpy(Record, Self.Record.data(), Self.Record.size());
  }
  return Self.Status;
}

PlatformFeatureStandIn &InstallPlatformFeature(host::Machine &Machine, const FeatureRecord &Record,
                                               EFI_STATUS Status) {
  auto &Self = Machine.Emplace<PlatformFeatureStandIn>();
  Self.Record = Record;
  Self.Status = Status;
  Self.Protocol.GetFeatureRecord = PlatformFeatureStandIn::GetFeatureRecord;
  Self.Handle = Machine.InstallProtocol(gPlatformFeatureProtocolGuid, &Self.Protocol);
  return Self;
}

BOOLEAN EFIAPI PlatformStateStandIn::QueryState() {
  auto &Self = host::Machine::Current().Get<PlatformStateStandIn>();
  Self.Calls++;
  return Self.Answer;
}

PlatformStateStandIn &InstallPlatformState(host::Machine &Machine, BOOLEAN Answer) {
  auto &Self = Machine.Emplace<PlatformStateStandIn>();
  Self.Answer = Answer;
  Self.Protocol.QueryState = PlatformStateStandIn::QueryState;
  Self.Handle = Machine.InstallProtocol(gPlatformStateQueryProtocolGuid, &Self.Protocol);
  return Self;
}

} // namespace setuptest
