// Boot application of the firmware volume VM test. Volumes packed by
// fv-pack in the EFI build are read from the boot disk and handed to OVMF's
// DXE core with the loader library (FvLoader.h); then, from outside:
//
//   - the dispatcher started the probes in dependency order within the
//     dispatch: the provider (no dependency expression, second in the
//     volume) before the waiting probe (first in the volume, its expression
//     naming the provider's protocol), and neither before;
//   - each dispatched driver's loaded image sits on the volume's handle
//     (DeviceHandle) with one PIWG firmware-file node naming its file
//     (FilePath), and read its own name through that handle's FV2;
//   - the FREEFORM file's RAW section reads back byte-equal to the file it
//     was packed from, and the names of the files read back;
//   - the APPLICATION file, which the dispatcher leaves alone, starts from
//     the volume's device path and a firmware-file node;
//   - RemoteDiagDxe, packed before the question registry with a dependency
//     expression naming the registry's protocol, starts from a volume of its
//     own after the registry;
//   - a volume file that is not on the disk is not found;
//   - the same buffer handed over twice, and copies with a broken checksum or
//     state, are refused with an error status and start nothing; a buffer
//     shorter than its volume or misaligned never reaches the DXE core.
#include "FvLoader.h"
#include "FvProbe.h"
#include "VmBoot.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/FirmwareFile.h>
#include <Pi/FirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/RemoteDiag.h>

namespace {

constexpr CHAR16 kProbeVolume[] = u"\\FvProbes.fv";
constexpr CHAR16 kRemoteDiagVolume[] = u"\\RemoteDiag.fv";
constexpr CHAR16 kRawPayload[] = u"\\FvRawPayload.bin";

// The files of the RemoteDiag volume (CMakeLists.txt packs them).
constexpr EFI_GUID kRegistryFileGuid = {
    0x3A7C2E15, 0x6B4D, 0x4F81, {0x9E, 0x20, 0x5D, 0x1C, 0x8A, 0x47, 0xB3, 0x6F}};
constexpr EFI_GUID kRemoteDiagFileGuid = {
    0x4B8D3F26, 0x7C5E, 0x4092, {0xAF, 0x31, 0x6E, 0x2D, 0x9B, 0x58, 0xC4, 0x70}};

struct VOLUME {
  VOID *Buffer;
  UINTN Size;
  EFI_HANDLE Handle;
};
constinit VOLUME gProbes = {nullptr, 0, nullptr};
constinit VOLUME gRemoteDiag = {nullptr, 0, nullptr};

// --- the probes' log ----------------------------------------------------------

struct PROBE_LOG {
  FV_PROBE_RECORD Records[FV_PROBE_MAX_RECORDS];
  UINTN Count;
};

VOID ReadProbeLog(PROBE_LOG *Log) {
  UINTN Size = sizeof Log->Records;
  if (EFI_ERROR(gRT->GetVariable(FV_PROBE_LOG_NAME, &gFvProbeVariableGuid, nullptr, &Size, Log->Records))) {
    Size = 0;
  }
  Log->Count = Size / sizeof(FV_PROBE_RECORD);
}

const CHAR16 *ProbeName(UINT32 Probe) {
  switch (Probe) {
  case FvProbeProvider:
    return u"provider";
  case FvProbeWaiting:
    return u"waiting";
  case FvProbeApp:
    return u"application";
  default:
    return u"unknown";
  }
}

VOID PrintProbeLog(const PROBE_LOG &Log) {
  for (UINTN Index = 0; Index < Log.Count; Index++) {
    const FV_PROBE_RECORD &Record = Log.Records[Index];
    VmBootPrintLine(u"FV-PROBE: %u %s, protocol %s, on the volume %s, own name %r \"%s\"", UINT32(Index + 1),
                    ProbeName(Record.Probe), Record.ProtocolSeen ? u"seen" : u"absent",
                    Record.DeviceHandle == UINT64(UINTN(gProbes.Handle)) ? u"yes" : u"no",
                    EFI_STATUS(Record.UiStatus), Record.UiName);
  }
}

// The record matches the probe that should have made it: its name read
// through the volume it was loaded from.
BOOLEAN RecordIs(const FV_PROBE_RECORD &Record, FV_PROBE_ID Probe, const CHAR16 *Name) {
  return Record.Probe == Probe && Record.DeviceHandle == UINT64(UINTN(gProbes.Handle)) &&
         Record.UiStatus == EFI_SUCCESS && StrCmp(Record.UiName, Name) == 0;
}

// --- loaded images --------------------------------------------------------------

// The loaded image whose FilePath is the firmware-file node of File: it
// must be the only one, its FilePath that one node and the end, and its
// DeviceHandle the volume's handle.
EFI_STATUS CheckImageOfFile(EFI_HANDLE Volume, const EFI_GUID &File, const CHAR16 *Label) {
  FV_FILE_IMAGES Images = {};
  const EFI_STATUS Status = FindImagesOfFile(Volume, &File, &Images);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VmBootPrintLine(
      u"%s: %u image(s) of file %g, on the volume's handle %s, FilePath one firmware-file node %s", Label,
      UINT32(Images.Count), &File, Images.OnVolume ? u"yes" : u"no", Images.OneNode ? u"yes" : u"no");
  return Images.Count == 1 && Images.OnVolume && Images.OneNode ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- steps ---------------------------------------------------------------------

EFI_STATUS ReadProbeVolume(const VM_BOOT_CONTEXT *Context) {
  return LoadFirmwareVolumeFile(Context->ImageHandle, kProbeVolume, &gProbes.Buffer, &gProbes.Size);
}

EFI_STATUS ReadMissingVolume(const VM_BOOT_CONTEXT *Context) {
  VOID *Volume = &gProbes;
  UINTN Size = 1;
  EFI_STATUS Status = LoadFirmwareVolumeFile(Context->ImageHandle, u"\\NoSuchVolume.fv", &Volume, &Size);
  return Volume == nullptr && Size == 0 ? Status : EFI_PROTOCOL_ERROR;
}

EFI_STATUS DispatchProbeVolume(const VM_BOOT_CONTEXT *) {
  PROBE_LOG Before;
  ReadProbeLog(&Before);
  if (Before.Count != 0) {
    VmBootPrintLine(u"a probe started before the dispatch");
    return EFI_ABORTED;
  }
  if (gProbes.Buffer == nullptr) {
    return EFI_NOT_READY;
  }
  return DispatchFirmwareVolume(gProbes.Buffer, gProbes.Size, &gProbes.Handle);
}

EFI_STATUS CheckDependencyOrder(const VM_BOOT_CONTEXT *) {
  PROBE_LOG Log;
  ReadProbeLog(&Log);
  PrintProbeLog(Log);
  if (Log.Count != 2 || Log.Records[0].Probe != FvProbeProvider || Log.Records[1].Probe != FvProbeWaiting) {
    return EFI_NOT_FOUND;
  }
  // The provider started without the protocol, the waiting probe only once
  // it was there.
  return !Log.Records[0].ProtocolSeen && Log.Records[1].ProtocolSeen ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS CheckProbePaths(const VM_BOOT_CONTEXT *) {
  EFI_STATUS Status = CheckImageOfFile(gProbes.Handle, gFvProbeProviderFileGuid, u"provider");
  EFI_STATUS Waiting = CheckImageOfFile(gProbes.Handle, gFvProbeWaitingFileGuid, u"waiting");
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gProbes.Handle, &gEfiDevicePathProtocolGuid,
                                     reinterpret_cast<VOID **>(&VolumePath)))) {
    VmBootPrintLine(u"volume's device path: first node type %u subtype %u, %u bytes in all",
                    UINT32(DevicePathType(VolumePath)), UINT32(DevicePathSubType(VolumePath)),
                    UINT32(GetDevicePathSize(VolumePath)));
  }
  return EFI_ERROR(Status) ? Status : Waiting;
}

EFI_STATUS CheckOwnNames(const VM_BOOT_CONTEXT *) {
  PROBE_LOG Log;
  ReadProbeLog(&Log);
  return Log.Count == 2 && RecordIs(Log.Records[0], FvProbeProvider, u"FvProbeProviderDxe") &&
                 RecordIs(Log.Records[1], FvProbeWaiting, u"FvProbeWaitingDxe")
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

// One section of a file of the probe volume, in pool the caller frees.
EFI_STATUS ReadProbeSection(const EFI_GUID &File, EFI_SECTION_TYPE Type, VOID **Data, UINTN *Size) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(gProbes.Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Authentication = 0;
  *Data = nullptr;
  return Volume->ReadSection(Volume, &File, Type, 0, Data, Size, &Authentication);
}

EFI_STATUS CheckRawFile(const VM_BOOT_CONTEXT *Context) {
  VOID *Expected = nullptr;
  UINTN ExpectedSize = 0;
  EFI_STATUS Status = LoadFirmwareVolumeFile(Context->ImageHandle, kRawPayload, &Expected, &ExpectedSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Raw = nullptr;
  UINTN RawSize = 0;
  Status = ReadProbeSection(gFvProbeRawFileGuid, EFI_SECTION_RAW, &Raw, &RawSize);
  if (!EFI_ERROR(Status)) {
    BOOLEAN Equal = RawSize == ExpectedSize && CompareMem(Raw, Expected, RawSize) == 0 ? TRUE : FALSE;
    VmBootPrintLine(u"RAW section: %u bytes, the packed file %u bytes, %s", UINT32(RawSize),
                    UINT32(ExpectedSize), Equal ? u"equal" : u"different");
    Status = Equal ? EFI_SUCCESS : EFI_CRC_ERROR;
    FreePool(Raw);
  }
  FreeFirmwareVolume(Expected, ExpectedSize);
  return Status;
}

EFI_STATUS CheckFileNames(const VM_BOOT_CONTEXT *) {
  struct {
    const EFI_GUID *File;
    const CHAR16 *Name;
  } const Files[] = {
      {&gFvProbeWaitingFileGuid, u"FvProbeWaitingDxe"},
      {&gFvProbeRawFileGuid, u"FvRawPayload"},
      {&gFvProbeProviderFileGuid, u"FvProbeProviderDxe"},
      {&gFvProbeAppFileGuid, u"FvProbeApp"},
  };
  EFI_STATUS Result = EFI_SUCCESS;
  for (const auto &File : Files) {
    VOID *Name = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = ReadProbeSection(*File.File, EFI_SECTION_USER_INTERFACE, &Name, &Size);
    if (!EFI_ERROR(Status)) {
      BOOLEAN Same = StrnLenS(static_cast<CHAR16 *>(Name), Size / sizeof(CHAR16)) < Size / sizeof(CHAR16) &&
                     StrCmp(static_cast<CHAR16 *>(Name), File.Name) == 0;
      VmBootPrintLine(u"name of %g: \"%s\"", File.File, Same ? File.Name : u"(other)");
      Status = Same ? EFI_SUCCESS : EFI_NOT_FOUND;
      FreePool(Name);
    }
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

EFI_STATUS StartApplicationFromVolume(const VM_BOOT_CONTEXT *Context) {
  EFI_DEVICE_PATH_PROTOCOL *Path = FirmwareFileDevicePath(gProbes.Handle, &gFvProbeAppFileGuid);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = VmBootLoadAndStartPath(Context, Path, u"FvProbeApp");
  FreePool(Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PROBE_LOG Log;
  ReadProbeLog(&Log);
  PrintProbeLog(Log);
  return Log.Count == 3 && RecordIs(Log.Records[2], FvProbeApp, u"FvProbeApp") ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS DispatchRemoteDiagVolume(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status =
      LoadFirmwareVolumeFile(Context->ImageHandle, kRemoteDiagVolume, &gRemoteDiag.Buffer, &gRemoteDiag.Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = DispatchFirmwareVolume(gRemoteDiag.Buffer, gRemoteDiag.Size, &gRemoteDiag.Handle);
  if (FirmwareVolumeStillOurs(Status)) {
    FreeFirmwareVolume(gRemoteDiag.Buffer, gRemoteDiag.Size);
    gRemoteDiag.Buffer = nullptr;
  }
  return Status;
}

EFI_STATUS CheckRemoteDiagStarted(const VM_BOOT_CONTEXT *) {
  EFI_STATUS Registry = CheckImageOfFile(gRemoteDiag.Handle, kRegistryFileGuid, u"QuestionRegistryDxe");
  EFI_STATUS Driver = CheckImageOfFile(gRemoteDiag.Handle, kRemoteDiagFileGuid, u"RemoteDiagDxe");
  REMOTE_DIAG_PROTOCOL *RemoteDiag = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gRemoteDiagProtocolGuid, nullptr, reinterpret_cast<VOID **>(&RemoteDiag));
  if (!EFI_ERROR(Status)) {
    CHAR8 *Version = nullptr;
    Status = RemoteDiag->GetVersion(RemoteDiag, &Version);
    if (!EFI_ERROR(Status)) {
      VmBootPrintLine(u"RemoteDiagProtocol: version %a", Version);
      FreePool(Version);
    }
  }
  if (EFI_ERROR(Registry)) {
    return Registry;
  }
  return EFI_ERROR(Driver) ? Driver : Status;
}

// A refusal hands back no handle, whatever the DXE core returned.
EFI_STATUS NoHandleWithAnError(EFI_STATUS Status, EFI_HANDLE Handle) {
  return EFI_ERROR(Status) && Handle != nullptr ? EFI_PROTOCOL_ERROR : Status;
}

EFI_STATUS HandTheProbeVolumeAgain(const VM_BOOT_CONTEXT *) {
  EFI_HANDLE Handle = nullptr;
  return NoHandleWithAnError(DispatchFirmwareVolume(gProbes.Buffer, gProbes.Size, &Handle), Handle);
}

// --- broken copies of the probe volume -------------------------------------------

enum BREAK_KIND : UINT32 {
  BreakVolumeChecksum, // a byte of the volume header
  BreakFileChecksum,   // the header checksum of the first file
  BreakFileState,      // the first file's state: data no longer valid
  BreakFileData,       // a byte of the first file's data
  BreakShortBuffer,    // a buffer one block shorter than FvLength
  BreakMisaligned,     // the volume 8 bytes into its pages (it needs 16)
};

constexpr UINTN kFirstFile = 0x48;

template <BREAK_KIND Kind> EFI_STATUS HandBrokenCopy(const VM_BOOT_CONTEXT *) {
  if (gProbes.Buffer == nullptr) {
    return EFI_NOT_READY;
  }
  const UINTN Pages = EFI_SIZE_TO_PAGES(gProbes.Size) + 1;
  UINT8 *Pool = static_cast<UINT8 *>(AllocatePages(Pages));
  if (Pool == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Copy = Kind == BreakMisaligned ? Pool + 8 : Pool;
  UINTN Size = Kind == BreakShortBuffer ? gProbes.Size - 0x1000 : gProbes.Size;
  CopyMem(Copy, gProbes.Buffer, Size);
  switch (Kind) {
  case BreakVolumeChecksum:
    Copy[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 0x01;
    break;
  case BreakFileChecksum:
    Copy[kFirstFile + offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] ^= 0x01;
    break;
  case BreakFileState:
    Copy[kFirstFile + offsetof(EFI_FFS_FILE_HEADER, State)] |= EFI_FILE_DATA_VALID;
    break;
  case BreakFileData:
    Copy[kFirstFile + sizeof(EFI_FFS_FILE_HEADER) + 8] ^= 0x10;
    break;
  default:
    break;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = DispatchFirmwareVolume(Copy, Size, &Handle);
  // The firmware may still read a copy it has seen, even refused.
  if (FirmwareVolumeStillOurs(Status)) {
    FreePages(Pool, Pages);
  }
  return NoHandleWithAnError(Status, Handle);
}

EFI_STATUS CheckNothingStartedAgain(const VM_BOOT_CONTEXT *) {
  PROBE_LOG Log;
  ReadProbeLog(&Log);
  if (Log.Count != 3) {
    PrintProbeLog(Log);
    return EFI_ALREADY_STARTED;
  }
  return EFI_SUCCESS;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"missing volume file", ReadMissingVolume, EFI_NOT_FOUND),
    VmBootCheck(u"probe volume read", ReadProbeVolume),
    VmBootCheck(u"probe volume dispatched", DispatchProbeVolume),
    VmBootCheck(u"dependency order", CheckDependencyOrder),
    VmBootCheck(u"probe image paths", CheckProbePaths),
    VmBootCheck(u"own names read through the volume", CheckOwnNames),
    VmBootCheck(u"raw file read back", CheckRawFile),
    VmBootCheck(u"file names", CheckFileNames),
    VmBootCheck(u"application started from the volume", StartApplicationFromVolume),
    VmBootCheck(u"remote diag volume dispatched", DispatchRemoteDiagVolume),
    VmBootCheck(u"remote diag started from its volume", CheckRemoteDiagStarted),
    VmBootCheck(u"same buffer again", HandTheProbeVolumeAgain, EFI_ALREADY_STARTED),
    VmBootCheck(u"broken volume checksum", HandBrokenCopy<BreakVolumeChecksum>, EFI_VOLUME_CORRUPTED),
    VmBootCheck(u"broken file checksum", HandBrokenCopy<BreakFileChecksum>, EFI_VOLUME_CORRUPTED),
    VmBootCheck(u"broken file state", HandBrokenCopy<BreakFileState>, EFI_VOLUME_CORRUPTED),
    VmBootCheck(u"broken file data", HandBrokenCopy<BreakFileData>, EFI_VOLUME_CORRUPTED),
    VmBootCheck(u"buffer shorter than the volume", HandBrokenCopy<BreakShortBuffer>, EFI_BAD_BUFFER_SIZE),
    VmBootCheck(u"misaligned buffer", HandBrokenCopy<BreakMisaligned>, EFI_INVALID_PARAMETER),
    VmBootCheck(u"nothing started again", CheckNothingStartedAgain),
};
constexpr VM_BOOT_PLAN kPlan = {u"firmware volume loader", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI FvLoaderBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
