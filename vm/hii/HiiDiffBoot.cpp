// Boot application of the HII differential test: runs the shared case table
// (tests/hii-differential) against the firmware's own HII database, string
// and configuration routing protocols. Every case's answer is printed (the
// run's log is the record of what the firmware does), then each mismatch
// and the summary; the step succeeds only when every case matched.
#include "HiiRunner.h"
#include "VmBoot.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

VOID PrintReportLine(VOID *Context, const CHAR16 *Line) {
  VmBootPrintLine(u"%s", Line);
}

template <typename PROTOCOL> EFI_STATUS Locate(const EFI_GUID &Guid, const CHAR16 *Name, PROTOCOL **Interface) {
  VOID *Found = nullptr;
  const EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"locate %s: %r", Name, Status);
    return Status;
  }
  *Interface = static_cast<PROTOCOL *>(Found);
  return EFI_SUCCESS;
}

EFI_STATUS RunDifferential(const VM_BOOT_CONTEXT *Context) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *String = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting = nullptr;
  EFI_STATUS Status = Locate(gEfiHiiDatabaseProtocolGuid, u"HII database", &Database);
  if (!EFI_ERROR(Status)) {
    Status = Locate(gEfiHiiStringProtocolGuid, u"HII string", &String);
  }
  if (!EFI_ERROR(Status)) {
    Status = Locate(gEfiHiiConfigRoutingProtocolGuid, u"HII config routing", &ConfigRouting);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const HII_DIFF_PROTOCOLS Protocols = {Database, String, ConfigRouting};
  const HII_DIFF_OPTIONS Options = {PrintReportLine, nullptr, TRUE};
  return HiiDiffRun(&Protocols, &gHiiDiffTable, &Options, nullptr);
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"hii differential", RunDifferential),
};
constexpr VM_BOOT_PLAN kPlan = {u"hii differential", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI HiiDiffBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
