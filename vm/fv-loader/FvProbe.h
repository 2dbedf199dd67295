// What the VM test's probes (drivers and an application packed into a
// firmware volume) share with its boot application: the GUIDs of their
// files and of the protocol one of them waits for, and the record each
// appends to a volatile variable when it starts.
//
// The file GUIDs are also the items' GUIDs in CMakeLists.txt (the volume is
// packed there): keep both in step.
#pragma once

#include <Uefi.h>

// FvProbeProviderDxe: no dependency expression; installs gFvProbeProtocolGuid.
inline constexpr EFI_GUID gFvProbeProviderFileGuid = {
    0x6A0B3C1D, 0x2E4F, 0x4A51, {0x8B, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC1}};
// FvProbeWaitingDxe: its dependency expression names gFvProbeProtocolGuid;
// placed before the provider in the volume.
inline constexpr EFI_GUID gFvProbeWaitingFileGuid = {
    0x7B1C4D2E, 0x3F50, 0x4B62, {0x9C, 0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD2}};
// FvProbeApp: an APPLICATION file the dispatcher leaves alone; the boot
// application starts it from the volume by its device path.
inline constexpr EFI_GUID gFvProbeAppFileGuid = {
    0x8C2D5E3F, 0x4061, 0x4C73, {0xAD, 0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xE3}};
// A FREEFORM file holding FvRawPayload.bin in its RAW section.
inline constexpr EFI_GUID gFvProbeRawFileGuid = {
    0x9D3E6F40, 0x5172, 0x4D84, {0xBE, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA, 0xF4}};

inline constexpr EFI_GUID gFvProbeProtocolGuid = {
    0xAE4F7051, 0x6283, 0x4E95, {0xCF, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA, 0xFB, 0x05}};

inline constexpr EFI_GUID gFvProbeVariableGuid = {
    0xBF508162, 0x7394, 0x4FA6, {0xD0, 0xB7, 0xC8, 0xD9, 0xEA, 0xFB, 0x0C, 0x16}};
inline constexpr const CHAR16 *FV_PROBE_LOG_NAME = u"FvProbeLog";

enum FV_PROBE_ID : UINT32 {
  FvProbeProvider = 1,
  FvProbeWaiting = 2,
  FvProbeApp = 3,
};

constexpr UINTN FV_PROBE_NAME_LENGTH = 24;

// One start of a probe, as the probe saw itself.
struct FV_PROBE_RECORD {
  UINT32 Probe;                        // FV_PROBE_ID
  UINT32 ProtocolSeen;                 // gFvProbeProtocolGuid was installed when it started
  UINT64 DeviceHandle;                 // its LoadedImage->DeviceHandle
  UINT64 UiStatus;                     // ReadSection of its own USER_INTERFACE section through that handle
  CHAR16 UiName[FV_PROBE_NAME_LENGTH]; // what it read (cut, NUL-terminated)
};
static_assert(sizeof(FV_PROBE_RECORD) == 72 && offsetof(FV_PROBE_RECORD, DeviceHandle) == 8 &&
                  offsetof(FV_PROBE_RECORD, UiStatus) == 16 && offsetof(FV_PROBE_RECORD, UiName) == 24,
              "FV_PROBE_RECORD layout");

constexpr UINTN FV_PROBE_MAX_RECORDS = 8;

// For the probes: appends the record of this start (the log keeps the
// first FV_PROBE_MAX_RECORDS). The name is read through the FV2 protocol of
// LoadedImage->DeviceHandle, the file named by the GUID of its
// LoadedImage->FilePath node.
EFI_STATUS FvProbeRecordStart(EFI_HANDLE ImageHandle, FV_PROBE_ID Probe);
