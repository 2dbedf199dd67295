// Images and the driver model: images registered by the test (by device path
// and/or source buffer, with a host entry function), LoadImage/StartImage/
// Exit/UnloadImage, and ConnectController/DisconnectController through the
// installed EFI_DRIVER_BINDING_PROTOCOL instances.
#pragma once

#include <Uefi.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class Machine;

// An image the machine can load.
struct ImageSpec {
  std::string Name;
  EFI_IMAGE_ENTRY_POINT Entry = nullptr;
  // The image file's complete device path (end node included); LoadImage
  // with an identical DevicePath and no SourceBuffer finds the image.
  std::vector<uint8_t> DevicePath;
  // LoadImage with a SourceBuffer of exactly these bytes finds the image.
  std::vector<uint8_t> Source;
  // A failing LoadImage. EFI_SECURITY_VIOLATION loads the image all the same
  // (handle and loaded-image protocol exist, StartImage refuses with the same
  // status, the caller unloads it), as the UEFI specification has it.
  EFI_STATUS LoadStatus = EFI_SUCCESS;
  // An application is unloaded when its entry returns; a driver only when
  // its entry fails.
  bool Application = false;
  EFI_MEMORY_TYPE CodeType = EfiBootServicesCode;
  EFI_MEMORY_TYPE DataType = EfiBootServicesData;
};

struct DriverBindingCall {
  enum Kind : uint8_t { Supported, Start, Stop } Function;
  EFI_DRIVER_BINDING_PROTOCOL *Binding;
  EFI_HANDLE Controller;
  EFI_STATUS Status;
};

struct ConnectCall {
  EFI_HANDLE Controller;
  bool Recursive;
  EFI_STATUS Status;
};

class ImageServices {
public:
  explicit ImageServices(Machine &Owner);
  ~ImageServices();
  ImageServices(const ImageServices &) = delete;
  ImageServices &operator=(const ImageServices &) = delete;

  // --- The boot services -------------------------------------------------
  EFI_STATUS LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                       VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS UnloadImage(EFI_HANDLE ImageHandle);
  EFI_STATUS ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                               EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
  EFI_STATUS DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                  EFI_HANDLE ChildHandle);

  // --- Test helpers --------------------------------------------------------
  // Registers an image; returns its number for Spec().
  size_t Register(ImageSpec Spec);
  ImageSpec &Spec(size_t Number) { return mSpecs.at(Number); }
  // A handle with EFI_LOADED_IMAGE_PROTOCOL (and a loaded-image device path of
  // one file-path node, Name) for calling a driver entry directly. It counts
  // as started, so UnloadImage calls the Unload function the entry set.
  EFI_HANDLE NewImageHandle(const std::string &Name);
  // Runs Entry on an image handle as StartImage would (Exit returns here).
  EFI_STATUS CallEntry(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE ImageHandle);
  bool IsImage(EFI_HANDLE Handle) const;
  // How often the registered image's entry has been started.
  unsigned StartCount(size_t Number) const;
  // Image handles loaded and not unloaded.
  std::vector<EFI_HANDLE> LoadedImages() const;
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE ImageHandle) const;
  const std::vector<DriverBindingCall> &DriverBindingCalls() const { return mBindingCalls; }
  const std::vector<ConnectCall> &ConnectCalls() const { return mConnectCalls; }
  void ClearCallRecords();

  // Forgets loaded images (reboot); registrations stay.
  void Reset();

private:
  struct Record;
  Record *FindImage(EFI_HANDLE Handle) const;
  Record *CreateImage(const std::string &Name, const std::vector<uint8_t> &FullPath, EFI_HANDLE Parent,
                      std::optional<size_t> Spec);
  void UnloadAndClose(Record *R);
  EFI_STATUS Run(Record *R, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle,
                        EFI_DEVICE_PATH_PROTOCOL *Remaining);

  Machine &mOwner;
  std::vector<ImageSpec> mSpecs;
  std::vector<unsigned> mStartCounts;
  std::vector<std::unique_ptr<Record>> mImages; // this boot's, unloaded ones too
  std::unordered_map<const void *, Record *> mByHandle;
  std::vector<Record *> mRunning; // StartImage nesting
  std::vector<DriverBindingCall> mBindingCalls;
  std::vector<ConnectCall> mConnectCalls;
};

} // namespace host
