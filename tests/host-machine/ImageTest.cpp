// Images: LoadImage by device path or buffer, StartImage/Exit, UnloadImage.
#include "MachineTest.h"

#include <Library/UefiBootServicesTableLib.h>

#include <cstring>

namespace {

constexpr EFI_GUID DiskGuid = {0xD15C0000, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};

// What the entry functions below saw, and what they are to do.
struct EntryLog {
  unsigned Calls = 0;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_SYSTEM_TABLE *SystemTable = nullptr;
  // Set by the statement after Exit in EntryCallingExit, so it stays false as long as Exit does
  // not return to its caller.
  bool PastExit = false;
  unsigned Unloads = 0;
  EFI_STATUS Result = EFI_SUCCESS;
};
// Global because an entry point has a fixed signature with no context argument. SetUp replaces it,
// so counts do not carry over from one test to the next.
EntryLog gLog;

EFI_STATUS EFIAPI RecordingEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gLog.Calls++;
  gLog.ImageHandle = ImageHandle;
  gLog.SystemTable = SystemTable;
  return gLog.Result;
}

// UEFI lets an unload function refuse by returning an error; this one agrees and counts the call.
EFI_STATUS EFIAPI CountUnload(EFI_HANDLE ImageHandle) {
  gLog.Unloads++;
  return EFI_SUCCESS;
}

// Finds the loaded image protocol on its own handle and leaves an unload function there. It uses
// nothing but its arguments, so a test can also call it directly with a handle from the fixture.
EFI_STATUS EFIAPI EntrySettingUnload(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                                reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Loaded->Unload = CountUnload;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EntryCallingExit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gLog.Calls++;
  static const CHAR16 Message[] = u"gave up";
  VOID *Data = nullptr;
  // Exit data has to be pool memory, since whoever receives it frees it with FreePool. The size is
  // in bytes: seven characters and the terminator, two bytes each, make 16.
  SystemTable->BootServices->AllocatePool(EfiBootServicesData, sizeof Message, &Data);
  std::memcpy(Data, Message, sizeof Message);
  SystemTable->BootServices->Exit(ImageHandle, EFI_ABORTED, sizeof Message, static_cast<CHAR16 *>(Data));
  gLog.PastExit = true;
  return EFI_SUCCESS;
}

class ImageTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    gLog = EntryLog{};
    // Disk is still null, so the call creates the handle. DiskPath is a fixture member, which
    // keeps the installed pointer valid while the test runs.
    ASSERT_STATUS(EFI_SUCCESS, BS->InstallProtocolInterface(&Disk, &gEfiDevicePathProtocolGuid,
                                                            EFI_NATIVE_INTERFACE, DiskPath.Get()));
  }
  // Describes an image at the path of the disk followed by the file, the same path Load builds, so
  // the two meet when the file names agree. The number returned is the key for Spec and
  // StartCount.
  size_t Register(const std::u16string &File, EFI_IMAGE_ENTRY_POINT Entry,
                  EFI_STATUS LoadStatus = EFI_SUCCESS, bool Application = false) {
    host::ImageSpec Spec;
    Spec.Name = host::Utf8(File);
    Spec.Entry = Entry;
    Spec.DevicePath = host::DevicePath(DiskPath).File(File).Bytes();
    Spec.LoadStatus = LoadStatus;
    Spec.Application = Application;
    return Machine().Images().Register(Spec);
  }
  // Without a source buffer LoadImage has to go by the path. Image is cleared first so that a
  // caller can tell, even after an error status, whether a handle was created.
  EFI_STATUS Load(const std::u16string &File, EFI_HANDLE &Image) {
    host::DevicePath Path = host::DevicePath(DiskPath).File(File);
    Image = nullptr;
    return BS->LoadImage(FALSE, ImageHandle, Path.Get(), nullptr, 0, &Image);
  }

  host::DevicePath DiskPath = host::DevicePath().Pci(3, 0).Vendor(DiskGuid);
  EFI_HANDLE Disk = nullptr;
};

TEST_F(ImageTest, LoadImageFromADevicePathAndStartIt) {
  size_t Number = Register(u"\\Driver.efi", RecordingEntry);
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Load(u"\\Driver.efi", Image));

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)));
  EXPECT_EQ(ImageHandle, Loaded->ParentHandle);
  EXPECT_EQ(ST, Loaded->SystemTable);
  // LoadImage splits the path: the part that matches an installed device path gives DeviceHandle,
  // and FilePath keeps just the rest, here the file node.
  EXPECT_EQ(Disk, Loaded->DeviceHandle);
  EXPECT_EQ(host::DevicePath().File(u"\\Driver.efi").Bytes(),
            std::vector<uint8_t>(reinterpret_cast<uint8_t *>(Loaded->FilePath),
                                 reinterpret_cast<uint8_t *>(Loaded->FilePath) +
                                     host::DevicePathSize(Loaded->FilePath)));
  EFI_DEVICE_PATH_PROTOCOL *Full = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->HandleProtocol(Image, &gEfiLoadedImageDevicePathProtocolGuid,
                                                reinterpret_cast<VOID **>(&Full)));
  // The second protocol carries the path unsplit, disk part included; its size is compared with
  // that of the registered path.
  EXPECT_EQ(Machine().Images().Spec(Number).DevicePath.size(), host::DevicePathSize(Full));
  EXPECT_EQ(0u, gLog.Calls) << "loading runs nothing";

  ASSERT_STATUS(EFI_SUCCESS, BS->StartImage(Image, nullptr, nullptr));
  EXPECT_EQ(1u, gLog.Calls);
  EXPECT_EQ(Image, gLog.ImageHandle);
  EXPECT_EQ(ST, gLog.SystemTable);
  EXPECT_EQ(1u, Machine().Images().StartCount(Number));
  EXPECT_TRUE(Machine().Protocols().Has(Image, gEfiLoadedImageProtocolGuid)) << "a driver stays loaded";
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->StartImage(Image, nullptr, nullptr)) << "started already";
}

TEST_F(ImageTest, WhatLoadImageDoesNotFind) {
  host::ImageSpec Spec;
  Spec.Name = "FromBuffer";
  Spec.Entry = RecordingEntry;
  Spec.Source = {'M', 'Z', 1, 2, 3};
  Machine().Images().Register(Spec);
  EFI_HANDLE Image = nullptr;
  // A copy in other memory, so the image must be recognised by its bytes and not by the address of
  // the buffer.
  std::vector<uint8_t> Bytes = Spec.Source;
  ASSERT_STATUS(EFI_SUCCESS, BS->LoadImage(FALSE, ImageHandle, nullptr, Bytes.data(), Bytes.size(), &Image));
  EXPECT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image)) << "never started: unloads without Unload";

  // One changed byte out of five is enough: the buffer no longer matches, and the result is a load
  // error, whereas an unknown path gives EFI_NOT_FOUND.
  Bytes[4] = 0;
  EXPECT_STATUS(EFI_LOAD_ERROR,
                BS->LoadImage(FALSE, ImageHandle, nullptr, Bytes.data(), Bytes.size(), &Image));
  EXPECT_STATUS(EFI_NOT_FOUND, Load(u"\\Missing.efi", Image));
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LoadImage(FALSE, ImageHandle, nullptr, nullptr, 0, &Image));
  // Disk is a valid handle but no image. The buffer still matches nothing, so this status also
  // shows that the parent is checked before the content.
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                BS->LoadImage(FALSE, Disk, nullptr, Bytes.data(), Bytes.size(), &Image))
      << "the parent must be an image";
}

TEST_F(ImageTest, RefusedImages) {
  struct Case {
    const char16_t *File;
    EFI_STATUS LoadStatus;
    // After a security violation the image is loaded but may not start, so a handle exists; access
    // denied leaves none.
    bool HandleCreated;
  } Cases[] = {
      {u"\\Unsigned.efi", EFI_SECURITY_VIOLATION, true},
      {u"\\Forbidden.efi", EFI_ACCESS_DENIED, false},
  };
  for (const Case &C : Cases) {
    Register(C.File, RecordingEntry, C.LoadStatus);
    EFI_HANDLE Image = nullptr;
    EXPECT_STATUS(C.LoadStatus, Load(C.File, Image));
    EXPECT_EQ(C.HandleCreated, Image != nullptr);
    if (Image != nullptr) {
      // Starting repeats the status of the load and does not run the entry, as the call count
      // after the loop confirms. The handle still has to be unloaded.
      EXPECT_STATUS(C.LoadStatus, BS->StartImage(Image, nullptr, nullptr));
      EXPECT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image));
      EXPECT_FALSE(Machine().Protocols().IsHandle(Image));
    }
  }
  EXPECT_EQ(0u, gLog.Calls);
}

TEST_F(ImageTest, ExitReturnsToStartImageWithItsData) {
  Register(u"\\Quits.efi", EntryCallingExit);
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Load(u"\\Quits.efi", Image));
  UINTN Size = 0;
  CHAR16 *Data = nullptr;
  // The status passed to Exit becomes the result of StartImage, and size and data come back
  // through the two pointers. The caller then owns the data.
  EXPECT_STATUS(EFI_ABORTED, BS->StartImage(Image, &Size, &Data));
  EXPECT_FALSE(gLog.PastExit);
  EXPECT_EQ(sizeof(u"gave up"), Size);
  EXPECT_STR16_EQ(u"gave up", Data);
  BS->FreePool(Data);
  EXPECT_FALSE(Machine().Protocols().IsHandle(Image)) << "a failed driver is unloaded";

  // A directly called entry gets the same through CallEntry.
  EFI_HANDLE Direct = Machine().NewImageHandle("Direct");
  EXPECT_STATUS(EFI_ABORTED, Machine().CallEntry(EntryCallingExit, Direct));
  EXPECT_FALSE(gLog.PastExit);
  EXPECT_TRUE(Machine().Memory().LiveAllocations().empty()) << "exit data nobody asked for is freed";
}

TEST_F(ImageTest, ApplicationsAreUnloadedWhenTheyReturn) {
  Register(u"\\App.efi", RecordingEntry, EFI_SUCCESS, true);
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Load(u"\\App.efi", Image));
  ASSERT_STATUS(EFI_SUCCESS, BS->StartImage(Image, nullptr, nullptr));
  // RecordingEntry returned success, just as in the driver test above; the Application flag alone
  // makes the handle go away.
  EXPECT_FALSE(Machine().Protocols().IsHandle(Image));
}

TEST_F(ImageTest, UnloadImageCallsTheUnloadTheImageSet) {
  Register(u"\\Unloadable.efi", EntrySettingUnload);
  EFI_HANDLE Image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Load(u"\\Unloadable.efi", Image));
  ASSERT_STATUS(EFI_SUCCESS, BS->StartImage(Image, nullptr, nullptr));
  ASSERT_STATUS(EFI_SUCCESS, BS->UnloadImage(Image));
  EXPECT_EQ(1u, gLog.Unloads);
  EXPECT_FALSE(Machine().Protocols().IsHandle(Image));

  // An image handle of the fixture counts as started: its entry decides.
  EFI_HANDLE Direct = Machine().NewImageHandle("Direct");
  // The refusal leaves the handle intact, which the direct call to EntrySettingUnload below needs.
  EXPECT_STATUS(EFI_UNSUPPORTED, BS->UnloadImage(Direct)) << "no Unload set";
  ASSERT_STATUS(EFI_SUCCESS, EntrySettingUnload(Direct, ST));
  EXPECT_STATUS(EFI_SUCCESS, BS->UnloadImage(Direct));
  // One unload from the loaded image above plus this one; the log is reset between tests, not
  // within them.
  EXPECT_EQ(2u, gLog.Unloads);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->UnloadImage(Direct));
}

} // namespace
