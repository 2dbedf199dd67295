// Images and the driver model.
#include <host/Machine.h>

#include <algorithm>
#include <cstring>

namespace host {

// Plays the UEFI image services and driver connection for registered images, whose entry points
// are ordinary functions. LoadImage matches a device path or source bytes to a registered spec,
// and CreateImage builds a record and publishes its protocols on a new handle. StartImage and
// CallEntry go through Run, which keeps the stack of running images and catches the exception that
// Exit throws. Unloading marks a record dead but keeps it until Reset, so pointers held by callers
// further up stay valid. ConnectController and DisconnectController drive the driver bindings
// found in the protocol database and log each call.
struct ImageServices::Record {
  EFI_HANDLE Handle = nullptr;
  std::string Name;
  // Index into mSpecs and mStartCounts; empty for an image made by NewImageHandle.
  std::optional<size_t> Spec;
  // Installed as a protocol by address, and pointing into the vectors below, so neither the record
  // may move nor those vectors be resized while the image is alive.
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  std::vector<uint8_t> FilePath; // Loaded.FilePath
  std::vector<uint8_t> FullPath; // the loaded-image device path
  std::vector<uint8_t> Memory;   // Loaded.ImageBase
  EFI_IMAGE_ENTRY_POINT Entry = nullptr;
  // An error here marks an image that was loaded but may not be started.
  EFI_STATUS LoadStatus = EFI_SUCCESS;
  bool Application = false;
  bool Started = false;
  bool Alive = true;
};

namespace {

// Exit unwinds the image's frames back to its StartImage with this.
struct ImageExitSignal {
  // Only compared with the record in Run, to tell whose exit this is.
  const void *Image;
  EFI_STATUS Status;
  UINTN DataSize;
  // Ownership travels with the signal: Run passes the buffer to the caller of StartImage or frees
  // it.
  CHAR16 *Data;
};

} // namespace

ImageServices::ImageServices(Machine &Owner) : mOwner(Owner) {}

// Defined here because destroying the owned records needs the complete Record type.
ImageServices::~ImageServices() = default;

// The returned number indexes both vectors, so they must grow together. StartCount takes the same
// number.
size_t ImageServices::Register(ImageSpec Spec) {
  if (Spec.Entry == nullptr) {
    throw MachineError("image " + Spec.Name + " registered without an entry function");
  }
  if (Spec.DevicePath.empty() && Spec.Source.empty()) {
    throw MachineError("image " + Spec.Name +
                       " registered without a device path or source bytes to find it by");
  }
  mSpecs.push_back(std::move(Spec));
  mStartCounts.push_back(0);
  return mSpecs.size() - 1;
}

// An unloaded image counts as not found, although its record and map entry still exist. Callers
// therefore need no check of their own for handles of images that are gone.
ImageServices::Record *ImageServices::FindImage(EFI_HANDLE Handle) const {
  auto It = mByHandle.find(Handle);
  if (It == mByHandle.end() || !It->second->Alive) {
    return nullptr;
  }
  return It->second;
}

bool ImageServices::IsImage(EFI_HANDLE Handle) const {
  return FindImage(Handle) != nullptr;
}

// Shared by LoadImage and NewImageHandle. It sets no entry point; the caller fills in Entry and
// the state flags afterwards.
ImageServices::Record *ImageServices::CreateImage(const std::string &Name,
                                                  const std::vector<uint8_t> &FullPath, EFI_HANDLE Parent,
                                                  std::optional<size_t> Spec) {
  // Allocated on its own, so that its address stays fixed while mImages grows.
  auto R = std::make_unique<Record>();
  R->Name = Name;
  R->Spec = Spec;
  R->FullPath = FullPath;
  EFI_HANDLE Device = nullptr;
  if (!R->FullPath.empty()) {
    // The device part of the path names the device handle; the rest is the file.
    auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R->FullPath.data());
    if (mOwner.Protocols().LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device) ==
        EFI_SUCCESS) {
      auto *Begin = reinterpret_cast<uint8_t *>(Remaining);
      // LocateDevicePath has moved Remaining behind the part that matched a device. If that took
      // 12 bytes of a 30-byte path, FilePath gets the last 18.
      R->FilePath.assign(Begin, R->FullPath.data() + R->FullPath.size());
    } else {
      Device = nullptr;
      R->FilePath = R->FullPath;
    }
  }
  if (Spec && !mSpecs[*Spec].Source.empty()) {
    R->Memory = mSpecs[*Spec].Source;
  } else {
    // Without source bytes a zeroed page stands in, so that ImageBase and ImageSize still describe
    // real memory.
    R->Memory.assign(EFI_PAGE_SIZE, 0);
  }
  EFI_LOADED_IMAGE_PROTOCOL &Loaded = R->Loaded;
  Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Loaded.ParentHandle = Parent;
  Loaded.SystemTable = mOwner.SystemTable();
  Loaded.DeviceHandle = Device;
  Loaded.FilePath =
      R->FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R->FilePath.data());
  Loaded.ImageBase = R->Memory.data();
  Loaded.ImageSize = R->Memory.size();
  Loaded.ImageCodeType = Spec ? mSpecs[*Spec].CodeType : EfiBootServicesCode;
  Loaded.ImageDataType = Spec ? mSpecs[*Spec].DataType : EfiBootServicesData;
  // Starts as null so that the first installation creates the handle; the second then adds to that
  // same handle.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = mOwner.Protocols().InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid,
                                                                  EFI_NATIVE_INTERFACE, &Loaded);
  if (!EFI_ERROR(Status)) {
    // Without a device path the protocol is there with a NULL interface, as in EDK II.
    Status = mOwner.Protocols().InstallProtocolInterface(&Handle, &gEfiLoadedImageDevicePathProtocolGuid,
                                                         EFI_NATIVE_INTERFACE,
                                                         R->FullPath.empty() ? nullptr : R->FullPath.data());
  }
  if (EFI_ERROR(Status)) {
    throw MachineError("could not install the loaded-image protocols of " + Name);
  }
  R->Handle = Handle;
  Record *Raw = R.get();
  mImages.push_back(std::move(R));
  mByHandle[Handle] = Raw;
  return Raw;
}

// Makes an image that has no registered spec and already counts as started: "Shell" gets the path
// "\Shell.efi". StartImage refuses it, but it can be a parent for LoadImage and can run code
// through CallEntry.
EFI_HANDLE ImageServices::NewImageHandle(const std::string &Name) {
  std::vector<uint8_t> Path = DevicePath().File(Utf16("\\" + Name + ".efi")).Bytes();
  Record *R = CreateImage(Name, Path, nullptr, std::nullopt);
  R->Started = true;
  return R->Handle;
}

EFI_STATUS ImageServices::LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *DevicePathIn, VOID *SourceBuffer,
                                    UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  // The parent must be an image that is still loaded. BootPolicy has no influence on the result.
  if (ImageHandle == nullptr || FindImage(ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Path;
  if (DevicePathIn != nullptr) {
    size_t Size = DevicePathSize(DevicePathIn);
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    auto *Bytes = reinterpret_cast<const uint8_t *>(DevicePathIn);
    Path.assign(Bytes, Bytes + Size);
  }
  std::optional<size_t> Match;
  // With a source buffer the bytes alone decide the match, and the path is merely recorded in the
  // new image. If several specs fit, the first registered wins.
  if (SourceBuffer != nullptr) {
    auto *Bytes = static_cast<const uint8_t *>(SourceBuffer);
    for (size_t Index = 0; Index < mSpecs.size() && !Match; Index++) {
      const auto &Source = mSpecs[Index].Source;
      // The sizes are compared first, so that std::equal reads no more than SourceSize bytes of
      // the buffer.
      if (!Source.empty() && Source.size() == SourceSize && std::equal(Source.begin(), Source.end(), Bytes)) {
        Match = Index;
      }
    }
    if (!Match) {
      return EFI_LOAD_ERROR; // not an image this machine understands
    }
  } else {
    if (Path.empty()) {
      return EFI_NOT_FOUND;
    }
    for (size_t Index = 0; Index < mSpecs.size() && !Match; Index++) {
      if (mSpecs[Index].DevicePath == Path) {
        Match = Index;
      }
    }
    if (!Match) {
      return EFI_NOT_FOUND;
    }
  }
  const ImageSpec &Spec = mSpecs[*Match];
  // Other load errors create no image and leave *ImageHandle untouched. EFI_SECURITY_VIOLATION is
  // different: the image is created and its handle handed out along with the error, and StartImage
  // later refuses it.
  if (EFI_ERROR(Spec.LoadStatus) && Spec.LoadStatus != EFI_SECURITY_VIOLATION) {
    return Spec.LoadStatus;
  }
  Record *R = CreateImage(Spec.Name, Path, ParentImageHandle, Match);
  R->Entry = Spec.Entry;
  R->LoadStatus = Spec.LoadStatus;
  R->Application = Spec.Application;
  *ImageHandle = R->Handle;
  return Spec.LoadStatus;
}

// Returns the status either of the entry function itself or of the Exit that ended it.
EFI_STATUS ImageServices::Run(Record *R, UINTN *ExitDataSize, CHAR16 **ExitData) {
  mRunning.push_back(R);
  struct Pop {
    std::vector<Record *> &Running;
    // Runs on a normal return and also when an exception passes through, so the top of mRunning is
    // again the image that was running before.
    ~Pop() { Running.pop_back(); }
  } Guard{mRunning};
  const EFI_TPL Tpl = mOwner.Events().CurrentTpl();
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN DataSize = 0;
  CHAR16 *Data = nullptr;
  try {
    Status = R->Entry(R->Handle, mOwner.SystemTable());
  } catch (const ImageExitSignal &Signal) {
    // A signal meant for another image goes on to an outer Run.
    if (Signal.Image != R) {
      throw;
    }
    Status = Signal.Status;
    DataSize = Signal.DataSize;
    Data = Signal.Data;
  }
  // Checked after an Exit as well as after a plain return, as both arrive here.
  if (mOwner.Events().CurrentTpl() != Tpl) {
    mOwner.Fault("image " + R->Name + " returned at TPL " + std::to_string(mOwner.Events().CurrentTpl()) +
                 " instead of " + std::to_string(Tpl));
  }
  // The buffer is handed over only if the caller can take both size and pointer; otherwise it is
  // freed here and would be lost without that. It must therefore come from pool memory.
  if (ExitDataSize != nullptr && ExitData != nullptr) {
    *ExitDataSize = DataSize;
    *ExitData = Data;
  } else if (Data != nullptr) {
    mOwner.Memory().FreePool(Data);
  }
  return Status;
}

// An image can be started once. A second call fails, even one made while the image is still
// running.
EFI_STATUS ImageServices::StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Record *R = FindImage(ImageHandle);
  if (R == nullptr || R->Started || R->Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Comes before Started is set, so a refused image still counts as never started and can be
  // unloaded without an Unload handler.
  if (EFI_ERROR(R->LoadStatus)) {
    return R->LoadStatus;
  }
  // Set before the entry runs, because Exit would otherwise take the running image for one never
  // started and unload it.
  R->Started = true;
  if (R->Spec) {
    mStartCounts[*R->Spec]++;
  }
  EFI_STATUS Status = Run(R, ExitDataSize, ExitData);
  // An application goes away when it returns; a driver when it fails.
  if (R->Alive && (EFI_ERROR(Status) || R->Application)) {
    UnloadAndClose(R);
  }
  return Status;
}

// Runs a function as the given image without the bookkeeping of StartImage: it may be repeated, is
// not counted, and does not unload the image afterwards. Exit data is freed.
EFI_STATUS ImageServices::CallEntry(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE ImageHandle) {
  Record *R = FindImage(ImageHandle);
  if (R == nullptr || Entry == nullptr) {
    throw MachineError("CallEntry needs an image handle of this boot and an entry function");
  }
  R->Entry = Entry;
  R->Started = true;
  return Run(R, nullptr, nullptr);
}

// For the running image this does not return: control continues in Run, and from there in whoever
// started the image.
EFI_STATUS ImageServices::Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                               CHAR16 *ExitData) {
  Record *R = FindImage(ImageHandle);
  if (R == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!R->Started) {
    // An image loaded and never started is unloaded.
    UnloadAndClose(R);
    return EFI_SUCCESS;
  }
  // Only the innermost image can exit. If A started B, an Exit for A from within B is a fault,
  // since B's frames lie in between.
  if (mRunning.empty() || mRunning.back() != R) {
    mOwner.Fault(
        "Exit from image " + R->Name +
        ", which is not the image running now (an entry called directly must run through CallEntry)");
    return EFI_INVALID_PARAMETER;
  }
  throw ImageExitSignal{R, ExitStatus, ExitDataSize, ExitData};
}

// Needs a live image, as the protocols are removed by its handle. What the image had opened is
// closed before its own protocols go.
void ImageServices::UnloadAndClose(Record *R) {
  mOwner.Protocols().CloseAllOpensBy(R->Handle);
  mOwner.Protocols().ForceUninstall(R->Handle, gEfiLoadedImageDevicePathProtocolGuid);
  mOwner.Protocols().ForceUninstall(R->Handle, gEfiLoadedImageProtocolGuid);
  R->Alive = false;
}

EFI_STATUS ImageServices::UnloadImage(EFI_HANDLE ImageHandle) {
  Record *R = FindImage(ImageHandle);
  if (R == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An image that never ran has nothing to undo, so it needs no handler.
  if (R->Started) {
    if (R->Loaded.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = R->Loaded.Unload(ImageHandle);
    // A handler that reports an error keeps the image loaded.
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The handler may itself have caused the image to be unloaded, and that must not be done twice.
  if (R->Alive) {
    UnloadAndClose(R);
  }
  return EFI_SUCCESS;
}

std::vector<EFI_HANDLE> ImageServices::LoadedImages() const {
  std::vector<EFI_HANDLE> List;
  for (const auto &R : mImages) {
    if (R->Alive) {
      List.push_back(R->Handle);
    }
  }
  return List;
}

EFI_LOADED_IMAGE_PROTOCOL *ImageServices::LoadedImage(EFI_HANDLE ImageHandle) const {
  Record *R = FindImage(ImageHandle);
  return R == nullptr ? nullptr : &R->Loaded;
}

unsigned ImageServices::StartCount(size_t Number) const {
  // Throws for a number that Register did not return.
  return mStartCounts.at(Number);
}

// --- Driver model ----------------------------------------------------------------

EFI_STATUS ImageServices::ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle,
                                     EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  // The bindings of the drivers named by the caller first, then all others,
  // the highest Version first.
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> All;
  for (EFI_HANDLE Handle : mOwner.Protocols().HandlesWith(gEfiDriverBindingProtocolGuid)) {
    if (auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(
            mOwner.Protocols().Interface(Handle, gEfiDriverBindingProtocolGuid))) {
      All.push_back(Binding);
    }
  }
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Ordered;
  if (DriverImageHandle != nullptr) {
    // The list ends with a null handle. An entry may name either the driver's image or the handle
    // of its binding, and one image can bring in several bindings.
    for (EFI_HANDLE *Driver = DriverImageHandle; *Driver != nullptr; Driver++) {
      for (EFI_DRIVER_BINDING_PROTOCOL *Binding : All) {
        if ((Binding->ImageHandle == *Driver || Binding->DriverBindingHandle == *Driver) &&
            std::find(Ordered.begin(), Ordered.end(), Binding) == Ordered.end()) {
          Ordered.push_back(Binding);
        }
      }
    }
  }
  // Bindings of equal Version keep the order in which the database listed them. With versions 10,
  // 30 and 20, and 20 named by the caller, the final order is 20, 30, 10.
  std::stable_sort(
      All.begin(), All.end(),
      [](EFI_DRIVER_BINDING_PROTOCOL *A, EFI_DRIVER_BINDING_PROTOCOL *B) { return A->Version > B->Version; });
  for (EFI_DRIVER_BINDING_PROTOCOL *Binding : All) {
    if (std::find(Ordered.begin(), Ordered.end(), Binding) == Ordered.end()) {
      Ordered.push_back(Binding);
    }
  }
  if (Ordered.empty()) {
    return EFI_NOT_FOUND;
  }
  // Each pass starts the first driver that supports the controller; passes
  // go on until none is left that does.
  std::vector<bool> Used(Ordered.size(), false);
  bool Started = false;
  // Every pass begins again at the front, since a driver that declined before may accept once
  // another has started.
  for (;;) {
    bool Found = false;
    for (size_t Index = 0; Index < Ordered.size(); Index++) {
      if (Used[Index]) {
        continue;
      }
      EFI_DRIVER_BINDING_PROTOCOL *Binding = Ordered[Index];
      EFI_STATUS Status = Binding->Supported(Binding, Controller, Remaining);
      mBindingCalls.push_back({DriverBindingCall::Supported, Binding, Controller, Status});
      if (EFI_ERROR(Status)) {
        continue;
      }
      // Marked before Start, so a driver whose Start fails is not tried again. Each pass that
      // finds a driver uses one up, which bounds the number of passes.
      Used[Index] = true;
      Found = true;
      Status = Binding->Start(Binding, Controller, Remaining);
      mBindingCalls.push_back({DriverBindingCall::Start, Binding, Controller, Status});
      if (!EFI_ERROR(Status)) {
        Started = true;
      }
      break;
    }
    if (!Found) {
      break;
    }
  }
  // A remaining path that is just an end node asks for no child, so it succeeds even if no driver
  // started.
  if (Started || (Remaining != nullptr && IsDevicePathEnd(Remaining))) {
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ImageServices::ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                            BOOLEAN Recursive) {
  if (!mOwner.Protocols().IsHandle(ControllerHandle)) {
    mConnectCalls.push_back({ControllerHandle, Recursive != 0, EFI_INVALID_PARAMETER});
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConnectOne(ControllerHandle, DriverImageHandle, RemainingDevicePath);
  mConnectCalls.push_back({ControllerHandle, Recursive != 0, Status});
  // Goes on whatever the status above was, and asks for the children only now so that those just
  // created are included. Their results are logged but do not change the returned status.
  if (Recursive) {
    for (EFI_HANDLE Child : mOwner.Protocols().ChildrenOf(ControllerHandle)) {
      ConnectController(Child, nullptr, nullptr, TRUE);
    }
  }
  return Status;
}

EFI_STATUS ImageServices::DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                               EFI_HANDLE ChildHandle) {
  ProtocolDatabase &Protocols = mOwner.Protocols();
  if (!Protocols.IsHandle(ControllerHandle) ||
      (DriverImageHandle != nullptr && !Protocols.IsHandle(DriverImageHandle)) ||
      (ChildHandle != nullptr && !Protocols.IsHandle(ChildHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Drivers = Protocols.DriversManaging(ControllerHandle);
  if (DriverImageHandle != nullptr) {
    bool Manages = std::find(Drivers.begin(), Drivers.end(), DriverImageHandle) != Drivers.end();
    // assign takes a count and a value, so the list becomes either this one driver or empty. A
    // driver that does not manage the controller thus leads to success with nothing stopped.
    Drivers.assign(Manages ? 1 : 0, DriverImageHandle);
  }
  for (EFI_HANDLE Driver : Drivers) {
    auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(
        Protocols.Interface(Driver, gEfiDriverBindingProtocolGuid));
    if (Binding == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    std::vector<EFI_HANDLE> Children = Protocols.ChildrenOf(ControllerHandle, Driver);
    if (ChildHandle != nullptr) {
      // With a particular child given, drivers that did not create it are passed over.
      if (std::find(Children.begin(), Children.end(), ChildHandle) == Children.end()) {
        continue;
      }
      Children.assign(1, ChildHandle);
    }
    if (!Children.empty()) {
      EFI_STATUS Status = Binding->Stop(Binding, ControllerHandle, Children.size(), Children.data());
      mBindingCalls.push_back({DriverBindingCall::Stop, Binding, ControllerHandle, Status});
      if (EFI_ERROR(Status)) {
        // The first failure ends the call; drivers stopped before it stay stopped.
        return Status;
      }
    }
    // Asked again because Stop has changed the answer. The driver lets go of the controller itself
    // only when no child is left: with children X and Y, disconnecting only X leaves it in place.
    if (Protocols.ChildrenOf(ControllerHandle, Driver).empty()) {
      EFI_STATUS Status = Binding->Stop(Binding, ControllerHandle, 0, nullptr);
      mBindingCalls.push_back({DriverBindingCall::Stop, Binding, ControllerHandle, Status});
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

// Start counts are not affected.
void ImageServices::ClearCallRecords() {
  mBindingCalls.clear();
  mConnectCalls.clear();
}

// The stack and the map point into mImages and are emptied first. Registered specs, start counts
// and call logs survive. Must not be called while an image runs, because Run and StartImage still
// use its record.
void ImageServices::Reset() {
  mRunning.clear();
  mByHandle.clear();
  mImages.clear();
}

} // namespace host
