// Writing protocols in C++ for the machine (stand-ins of platform and vendor
// protocols that tests install).
//
// A protocol whose members receive a This pointer: derive a record from
// ProtocolInstance, which keeps the interface struct firmware sees as its
// first member, and get back to the record with From(This).
//
//   struct FakeBlockIo : host::ProtocolInstance<EFI_BLOCK_IO_PROTOCOL, FakeBlockIo> {
//     std::vector<uint8_t> Disk;
//     FakeBlockIo() { Protocol.ReadBlocks = ReadBlocks; }
//     static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, ...) {
//       FakeBlockIo &Self = From(This);
//       ...
//     }
//   };
//   FakeBlockIo Disk;
//   Machine.InstallProtocol(gEfiBlockIoProtocolGuid, &Disk.Protocol);
//
// A protocol whose members have no This pointer reaches its state through
// the machine's object store: Machine::Current().Get<State>(), after the test
// made it with Machine.Emplace<State>(...).
//
// The record must have no virtual functions (the interface must stay at its
// start) and must outlive its installation.
#pragma once

#include <Uefi.h>

namespace host {

template <typename Interface, typename Self> struct ProtocolInstance {
  Interface Protocol{};

  static Self &From(const Interface *This) {
    auto *Base = reinterpret_cast<ProtocolInstance *>(const_cast<Interface *>(This));
    return *static_cast<Self *>(Base);
  }
};

} // namespace host
