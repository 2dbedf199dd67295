#include "IpConfigSourceDxe.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Ip4Config2.h>

namespace {

struct SOURCE {
  IP_CONFIG_SOURCE_PROTOCOL Protocol; // first: This points here
  EFI_HANDLE Handle;
  EFI_IP4_CONFIG2_PROTOCOL *Config;
};

constinit SOURCE gSources[IP_CONFIG_SOURCE_MAX_INTERFACES] = {};
constinit UINTN gSourceCount = 0;
constinit VOID *gRegistration = nullptr;

SOURCE *SourceOf(IP_CONFIG_SOURCE_PROTOCOL *This) {
  for (UINTN Index = 0; Index < gSourceCount; ++Index) {
    if (&gSources[Index].Protocol == This) {
      return &gSources[Index];
    }
  }
  return nullptr;
}

// One data type of the configuration in a new pool buffer (size first).
EFI_STATUS ReadData(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_DATA_TYPE Type, PoolPtr<UINT8> *Data,
                    UINTN *Size) {
  UINTN Needed = 0;
  EFI_STATUS Status = Config->GetData(Config, Type, &Needed, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Data->Reset(AllocateZeroPool(Needed));
  if (!*Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Size = Needed;
  return Config->GetData(Config, Type, Size, Data->Get());
}

EFI_STATUS StationOf(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IPv4_ADDRESS *Station, EFI_IPv4_ADDRESS *Mask) {
  PoolPtr<UINT8> Info;
  UINTN Size = 0;
  EFI_STATUS Status = ReadData(Config, Ip4Config2DataTypeInterfaceInfo, &Info, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) {
    return EFI_DEVICE_ERROR;
  }
  const auto *Record = reinterpret_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO *>(Info.Get());
  *Station = Record->StationAddress;
  if (Mask != nullptr) {
    *Mask = Record->SubnetMask;
  }
  return EFI_SUCCESS;
}

BOOLEAN HasAddress(EFI_IP4_CONFIG2_PROTOCOL *Config) {
  EFI_IPv4_ADDRESS Station = {};
  static constexpr UINT8 Unset[4] = {};
  return !EFI_ERROR(StationOf(Config, &Station, nullptr)) && CompareMem(Station.Addr, Unset, 4) != 0;
}

EFI_STATUS EFIAPI GetAddresses(IP_CONFIG_SOURCE_PROTOCOL *This, IP_CONFIG_SOURCE_ADDRESS *Address,
                               IP_CONFIG_SOURCE_ADDRESS *Mask, IP_CONFIG_SOURCE_ADDRESS *Gateway) {
  SOURCE *Source = SourceOf(This);
  if (Source == nullptr || Address == nullptr || Mask == nullptr || Gateway == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Address, sizeof *Address);
  ZeroMem(Mask, sizeof *Mask);
  ZeroMem(Gateway, sizeof *Gateway);
  EFI_IPv4_ADDRESS Station = {};
  EFI_IPv4_ADDRESS SubnetMask = {};
  EFI_STATUS Status = StationOf(Source->Config, &Station, &SubnetMask);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Address->Addr, Station.Addr, 4);
  CopyMem(Mask->Addr, SubnetMask.Addr, 4);
  PoolPtr<UINT8> Gateways;
  UINTN Size = 0;
  if (!EFI_ERROR(ReadData(Source->Config, Ip4Config2DataTypeGateway, &Gateways, &Size)) && Size >= 4) {
    CopyMem(Gateway->Addr, Gateways.Get(), 4);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDnsServers(IP_CONFIG_SOURCE_PROTOCOL *This, BOOLEAN *HasSecond, EFI_IPv4_ADDRESS *Dns1,
                                EFI_IPv4_ADDRESS *Dns2) {
  SOURCE *Source = SourceOf(This);
  if (Source == nullptr || HasSecond == nullptr || Dns1 == nullptr || Dns2 == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<UINT8> Servers;
  UINTN Size = 0;
  EFI_STATUS Status = ReadData(Source->Config, Ip4Config2DataTypeDnsServer, &Servers, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Size < 4) {
    return EFI_NOT_FOUND;
  }
  CopyMem(Dns1->Addr, Servers.Get(), 4);
  *HasSecond = Size >= 8;
  if (*HasSecond) {
    CopyMem(Dns2->Addr, Servers.Get() + 4, 4);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Complete(IP_CONFIG_SOURCE_PROTOCOL *This) {
  SOURCE *Source = SourceOf(This);
  if (Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config = Source->Config;
  UINT32 Policy = 0;
  UINTN Size = sizeof Policy;
  EFI_STATUS Status = Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy);
  if (EFI_ERROR(Status) || Policy != Ip4Config2PolicyDhcp || HasAddress(Config)) {
    return Status;
  }
  // Each change of the interface info wakes the wait, up to the time-out.
  EFI_EVENT Events[2] = {nullptr, nullptr};
  Status = gBS->CreateEvent(0, 0, nullptr, nullptr, &Events[0]);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Events[1]);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->SetTimer(Events[1], TimerRelative, IP_CONFIG_SOURCE_COMPLETE_TIMEOUT * 10000000ull);
  }
  if (!EFI_ERROR(Status)) {
    Status = Config->RegisterDataNotify(Config, Ip4Config2DataTypeInterfaceInfo, Events[0]);
  }
  if (!EFI_ERROR(Status)) {
    for (;;) {
      UINTN Index = 0;
      Status = gBS->WaitForEvent(2, Events, &Index);
      if (EFI_ERROR(Status) || HasAddress(Config)) {
        break;
      }
      if (Index == 1) {
        Status = EFI_TIMEOUT;
        break;
      }
    }
    Config->UnregisterDataNotify(Config, Ip4Config2DataTypeInterfaceInfo, Events[0]);
  }
  for (EFI_EVENT Event : Events) {
    if (Event != nullptr) {
      gBS->CloseEvent(Event);
    }
  }
  return Status;
}

// Serves one more interface, unless it is served already or the storage is full.
VOID Serve(EFI_HANDLE Handle) {
  VOID *Served = nullptr;
  VOID *Interface = nullptr;
  if (gSourceCount == IP_CONFIG_SOURCE_MAX_INTERFACES ||
      !EFI_ERROR(gBS->HandleProtocol(Handle, &gIpConfigSourceProtocolGuid, &Served)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiIp4Config2ProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  SOURCE &Source = gSources[gSourceCount];
  Source.Protocol = {GetAddresses, GetDnsServers, Complete};
  Source.Handle = Handle;
  Source.Config = static_cast<EFI_IP4_CONFIG2_PROTOCOL *>(Interface);
  EFI_HANDLE Target = Handle;
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Target, &gIpConfigSourceProtocolGuid, EFI_NATIVE_INTERFACE,
                                               &Source.Protocol))) {
    ++gSourceCount;
  }
}

VOID EFIAPI OnNewInterface(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    UINTN Size = sizeof Handle;
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, gRegistration, &Size, &Handle))) {
      return;
    }
    Serve(Handle);
  }
}

} // namespace

EFI_STATUS EFIAPI IpConfigSourceDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Count = 0;
  EFI_HANDLE *Raw = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiIp4Config2ProtocolGuid, nullptr, &Count, &Raw))) {
    PoolPtr<EFI_HANDLE> Handles(Raw);
    for (UINTN Index = 0; Index < Count; ++Index) {
      Serve(Handles[Index]);
    }
  }
  EFI_EVENT Event = EfiCreateProtocolNotifyEvent(&gEfiIp4Config2ProtocolGuid, TPL_CALLBACK, OnNewInterface,
                                                 nullptr, &gRegistration);
  return Event == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
