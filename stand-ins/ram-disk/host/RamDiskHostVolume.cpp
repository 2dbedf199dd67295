// The host build's disk: an in-memory volume, and a driver binding of the
// image that puts the volume's file system on the image handle when
// ConnectController asks (as the firmware's FAT driver does for the EFI
// build's block device).
#include "RamDiskHost.h"
#include "RamDiskVolume.h"

#include <host/Machine.h>

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>

#include <cstring>
#include <memory>

namespace ramdisk {

namespace {

#pragma pack(push, 1)
struct RAM_DISK_DEVICE_PATH {
  MEDIA_RAM_DISK_DEVICE_PATH Disk;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

struct Disk {
  explicit Disk(uint64_t Bytes) : Volume(Bytes) {}
  MemoryVolume Volume;
  UINT8 Medium = 0; // the medium protocol's interface
  RAM_DISK_DEVICE_PATH DevicePath{};
  EFI_DRIVER_BINDING_PROTOCOL Binding{};
};

struct HostState {
  std::map<EFI_HANDLE, std::unique_ptr<Disk>> Disks;
  std::vector<RamDiskRemoved> Removed;
};

HostState &State() {
  host::Machine &M = host::Machine::Current();
  if (HostState *S = M.Find<HostState>()) {
    return *S;
  }
  return M.Emplace<HostState>();
}

Disk *DiskOf(EFI_HANDLE ImageHandle) {
  auto It = State().Disks.find(ImageHandle);
  return It == State().Disks.end() ? nullptr : It->second.get();
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *) {
  // Each image's binding serves its own disk only.
  if (Controller != This->DriverBindingHandle || DiskOf(Controller) == nullptr) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &Interface))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->HandleProtocol(Controller, &gRamDiskHostMediumGuid, &Interface);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        EFI_DEVICE_PATH_PROTOCOL *) {
  Disk *D = DiskOf(Controller);
  if (D == nullptr) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gRamDiskHostMediumGuid, &Interface,
                                        This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = Controller;
  Status = gBS->InstallProtocolInterface(&Handle, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE,
                                         D->Volume.FileSystem());
  if (EFI_ERROR(Status)) {
    gBS->CloseProtocol(Controller, &gRamDiskHostMediumGuid, This->DriverBindingHandle, Controller);
  }
  return Status;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  Disk *D = DiskOf(Controller);
  if (D == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(Controller, &gEfiSimpleFileSystemProtocolGuid, D->Volume.FileSystem());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->CloseProtocol(Controller, &gRamDiskHostMediumGuid, This->DriverBindingHandle, Controller);
}

} // namespace

MemoryVolume *RamDiskVolumeOf(EFI_HANDLE ImageHandle) {
  Disk *D = DiskOf(ImageHandle);
  return D == nullptr ? nullptr : &D->Volume;
}

const std::vector<RamDiskRemoved> &RemovedRamDisks() {
  return State().Removed;
}

} // namespace ramdisk

using namespace ramdisk;

EFI_STATUS RamDiskCreateVolume(EFI_HANDLE ImageHandle, UINT64 Bytes) {
  HostState &S = State();
  if (S.Disks.count(ImageHandle) != 0) {
    return EFI_ALREADY_STARTED;
  }
  auto D = std::make_unique<Disk>(Bytes);
  MEDIA_RAM_DISK_DEVICE_PATH &Node = D->DevicePath.Disk;
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_RAM_DISK_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof Node);
  const UINT64 First = reinterpret_cast<uintptr_t>(&D->Volume);
  const UINT64 Last = First + Bytes - 1;
  std::memcpy(Node.StartingAddr, &First, sizeof First);
  std::memcpy(Node.EndingAddr, &Last, sizeof Last);
  SetDevicePathEndNode(&D->DevicePath.End);
  D->Binding.Supported = Supported;
  D->Binding.Start = Start;
  D->Binding.Stop = Stop;
  D->Binding.Version = 0x10;
  D->Binding.ImageHandle = ImageHandle;
  D->Binding.DriverBindingHandle = ImageHandle;

  Disk *Raw = D.get();
  S.Disks[ImageHandle] = std::move(D);
  EFI_HANDLE Handle = ImageHandle;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &Handle, &gRamDiskHostMediumGuid, &Raw->Medium, &gEfiDevicePathProtocolGuid, &Raw->DevicePath,
      &gEfiDriverBindingProtocolGuid, &Raw->Binding, nullptr);
  if (EFI_ERROR(Status)) {
    S.Disks.erase(ImageHandle);
  }
  return Status;
}

EFI_STATUS RamDiskDestroyVolume(EFI_HANDLE ImageHandle) {
  HostState &S = State();
  Disk *D = DiskOf(ImageHandle);
  if (D == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->DisconnectController(ImageHandle, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gRamDiskHostMediumGuid, &D->Medium,
                                                    &gEfiDevicePathProtocolGuid, &D->DevicePath,
                                                    &gEfiDriverBindingProtocolGuid, &D->Binding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RamDiskRemoved Removed{ImageHandle, D->Volume.Capacity(), D->Volume.Paths(), {}, D->Volume.OpenHandles(),
                         host::Machine::Current().Memory().FreedBuffers().size()};
  for (const std::u16string &Path : Removed.Paths) {
    if (auto Data = D->Volume.FileData(Path)) {
      Removed.Files[Path] = *Data;
    }
  }
  S.Removed.push_back(std::move(Removed));
  S.Disks.erase(ImageHandle);
  return EFI_SUCCESS;
}
