// The start record every probe of the VM test appends (FvProbe.h).
#include "FvProbe.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FirmwareVolume2.h>

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Reads the probe's own name: the USER_INTERFACE section of the file its
// FilePath names, through the volume its DeviceHandle is.
EFI_STATUS ReadOwnName(const EFI_LOADED_IMAGE_PROTOCOL *LoadedImage, FV_PROBE_RECORD *Record) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = LoadedImage->FilePath;
  if (Node == nullptr || DevicePathType(Node) != MEDIA_DEVICE_PATH ||
      DevicePathSubType(Node) != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Node) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID File;
  CopyMem(&File, &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName, sizeof File);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(LoadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                          reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Name = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  Status = Volume->ReadSection(Volume, &File, EFI_SECTION_USER_INTERFACE, 0, &Name, &Size, &Authentication);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const CHAR16 *Text = static_cast<const CHAR16 *>(Name);
  UINTN Length = StrnLenS(Text, Size / sizeof(CHAR16));
  if (Length >= FV_PROBE_NAME_LENGTH) {
    Length = FV_PROBE_NAME_LENGTH - 1;
  }
  StrnCpyS(Record->UiName, FV_PROBE_NAME_LENGTH, Text, Length);
  FreePool(Name);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS FvProbeRecordStart(EFI_HANDLE ImageHandle, FV_PROBE_ID Probe) {
  FV_PROBE_RECORD Log[FV_PROBE_MAX_RECORDS];
  UINTN Size = sizeof Log;
  if (EFI_ERROR(gRT->GetVariable(FV_PROBE_LOG_NAME, &gFvProbeVariableGuid, nullptr, &Size, Log))) {
    Size = 0;
  }
  const UINTN Count = Size / sizeof(FV_PROBE_RECORD);
  if (Count >= FV_PROBE_MAX_RECORDS) {
    return EFI_SUCCESS;
  }
  FV_PROBE_RECORD &Record = Log[Count];
  ZeroMem(&Record, sizeof Record);
  Record.Probe = Probe;
  VOID *Interface = nullptr;
  Record.ProtocolSeen = EFI_ERROR(gBS->LocateProtocol(&gFvProbeProtocolGuid, nullptr, &Interface)) ? 0 : 1;
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  if (!EFI_ERROR(Status)) {
    Record.DeviceHandle = UINT64(UINTN(LoadedImage->DeviceHandle));
    Status = ReadOwnName(LoadedImage, &Record);
  }
  Record.UiStatus = Status;
  return gRT->SetVariable(FV_PROBE_LOG_NAME, &gFvProbeVariableGuid, kVolatile,
                          (Count + 1) * sizeof(FV_PROBE_RECORD), Log);
}
