// Boot application of the end-to-end remote diagnostics test: the platform
// boots from its firmware volume with the settings of a run against the
// test's own server (custom download URL http://10.0.2.100:8000/pub/SysDiags.tar,
// upload URL http://10.0.2.100:8000/upload), written before the volume is
// dispatched so the defaults keeper leaves them; the front page opens while
// vm/play-keys.sh plays the user, who selects "Execute Remote Quillet" on
// Advanced and closes the result box. After the front page the last
// execution record must hold REMOTE_RUN_EXPECTED_STATUS (EFI_SUCCESS unless
// the build of a failure's test names another). with-diag-server.sh checks
// the logs the server received.
#include "PlatformBootSteps.h"

#include "last-execution/LastExecution.h"
#include "settings/RemoteDiagSettings.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#ifndef REMOTE_RUN_EXPECTED_STATUS
#define REMOTE_RUN_EXPECTED_STATUS EFI_SUCCESS
#endif

namespace {

using RemoteDiag::REMOTE_DIAG_LAST_EXECUTION;
using RemoteDiag::REMOTE_DIAG_SETTINGS;

constexpr CHAR16 kDownloadUrl[] = u"http://10.0.2.100:8000/pub/SysDiags.tar";
constexpr CHAR16 kUploadUrl[] = u"http://10.0.2.100:8000/upload";

EFI_STATUS WriteSettings(const VM_BOOT_CONTEXT *) {
  static constinit REMOTE_DIAG_SETTINGS Settings = {};
  ZeroMem(&Settings, sizeof Settings);
  CopyMem(reinterpret_cast<UINT8 *>(&Settings) + offsetof(REMOTE_DIAG_SETTINGS, CustomDownloadUrl), kDownloadUrl,
          sizeof kDownloadUrl);
  CopyMem(reinterpret_cast<UINT8 *>(&Settings) + offsetof(REMOTE_DIAG_SETTINGS, UploadUrl), kUploadUrl,
          sizeof kUploadUrl);
  Settings.DownloadSource = RemoteDiag::DOWNLOAD_SOURCE_CUSTOM;
  return gRT->SetVariable(const_cast<CHAR16 *>(RemoteDiag::SETTINGS_VARIABLE_NAME), &gSetupVariableGuid,
                          RemoteDiag::SETTINGS_VARIABLE_ATTRIBUTES, sizeof Settings, &Settings);
}

EFI_STATUS ExpectSuccessRecord(const VM_BOOT_CONTEXT *) {
  static constinit REMOTE_DIAG_LAST_EXECUTION Record = {};
  UINTN Size = sizeof Record;
  const EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(RemoteDiag::LAST_EXECUTION_VARIABLE_NAME),
                                             &gSetupVariableGuid, nullptr, &Size, &Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 RunStatus = 0;
  CopyMem(&RunStatus, &Record, sizeof RunStatus);
  const auto *Text = reinterpret_cast<const CHAR16 *>(reinterpret_cast<const UINT8 *>(&Record) +
                                                     offsetof(REMOTE_DIAG_LAST_EXECUTION, ExecutedOnText));
  VmBootPrintLine(u"REMOTE-RUN: recorded status %lx, %s", RunStatus, Text);
  return RunStatus == EFI_STATUS(REMOTE_RUN_EXPECTED_STATUS) ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"run settings written", WriteSettings),
    VmBootCheck(u"platform volume", PlatformDispatchVolume),
    VmBootCheck(u"drivers running", PlatformCheckDrivers),
    VmBootCheck(u"front page", PlatformStartFrontPage),
    VmBootCheck(u"run recorded", ExpectSuccessRecord),
};
constexpr VM_BOOT_PLAN kPlan = {u"remote run from the browser", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI RemoteRunBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
