// Boot application of the transfer engine's VM test: NetworkTransferDxe on
// OVMF's HTTP stack against the test's own server (diag-server.py), reached
// through QEMU's restricted user network at 10.0.2.100:8000.
//
// The network is made ready as a run does (every controller connected, DHCP
// and its lease waited for; both times are printed), then the engine:
// its texts and options; the package downloaded whole with progress, refused
// over the download limit, a missing file, an FTP URL and a URL that is none;
// the package posted back under a remote name with credentials in the URL,
// its first KiB put under a name the URL gives, an FTP upload, and a hostile
// name the server refuses. The test's script compares what the server stored
// with what it served.
#include "VmBoot.h"

#include "TransferEngineTables.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/NetworkPrepare.h>
#include <Protocol/NetworkTransfer.h>

using namespace transfer;

namespace {

constexpr CHAR8 kPackageUrl[] = "http://10.0.2.100:8000/pkg/Platform.fv";
constexpr UINTN kPutBytes = 1024;

constinit VOID *gPackage = nullptr;
constinit UINT64 gPackageSize = 0;
constinit UINTN gProgressCalls = 0;
constinit UINT64 gLastTotal = 0;
constinit UINT64 gLastDone = 0;
constinit BOOLEAN gProgressBackwards = FALSE;

EFI_STATUS EFIAPI CountProgress(UINT64 Total, UINT64 Done) {
  if (gProgressCalls != 0 && Done < gLastDone) {
    gProgressBackwards = TRUE;
  }
  ++gProgressCalls;
  gLastTotal = Total;
  gLastDone = Done;
  return EFI_SUCCESS;
}

VOID ResetProgress() {
  gProgressCalls = 0;
  gLastTotal = gLastDone = 0;
  gProgressBackwards = FALSE;
}

NETWORK_TRANSFER_PROTOCOL *Engine() {
  NETWORK_TRANSFER_PROTOCOL *Protocol = nullptr;
  gBS->LocateProtocol(&gNetworkTransferProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Protocol));
  return Protocol;
}

BOOLEAN HasAddress(EFI_IP4_CONFIG2_PROTOCOL *Config) {
  UINTN Size = 0;
  if (Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocateZeroPool(Size));
  BOOLEAN Has = FALSE;
  if (Info != nullptr && !EFI_ERROR(Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info))) {
    const UINT8 *A = Info->StationAddress.Addr;
    Has = (A[0] | A[1] | A[2] | A[3]) != 0;
    if (Has) {
      VmBootPrintLine(u"address %d.%d.%d.%d", A[0], A[1], A[2], A[3]);
    }
  }
  if (Info != nullptr) {
    FreePool(Info);
  }
  return Has;
}

// Every controller connected (its time printed in whole seconds of the
// clock), then DHCP on the first IPv4 interface and its lease waited for in
// 50 ms steps (their count printed).
EFI_STATUS PrepareNetwork(const VM_BOOT_CONTEXT *) {
  NETWORK_PREPARE_PROTOCOL *Prepare = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gNetworkPrepareProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Prepare));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_TIME Before = {}, After = {};
  gRT->GetTime(&Before, nullptr);
  Status = Prepare->Prepare();
  gRT->GetTime(&After, nullptr);
  const INT32 Seconds = INT32((After.Minute * 60 + After.Second) - (Before.Minute * 60 + Before.Second));
  VmBootPrintLine(u"controllers connected in about %d s: %r", Seconds, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiIp4Config2ProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VmBootPrintLine(u"IPv4 interfaces: %u", UINT32(Count));
  // The firmware's own policy is static without an address.
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  Status = gBS->HandleProtocol(Handles[0], &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config));
  FreePool(Handles);
  UINT32 Policy = Ip4Config2PolicyStatic;
  UINTN Size = sizeof Policy;
  if (!EFI_ERROR(Status)) {
    Status = Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy);
    VmBootPrintLine(u"policy at boot: %u (%r)", Policy, Status);
  }
  if (!EFI_ERROR(Status) && Policy != Ip4Config2PolicyDhcp) {
    Policy = Ip4Config2PolicyDhcp;
    Status = Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof Policy, &Policy);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Step = 0; Step < 400; ++Step) {
    if (HasAddress(Config)) {
      VmBootPrintLine(u"DHCP lease after about %u ms", UINT32(Step * 50));
      return EFI_SUCCESS;
    }
    gBS->Stall(50 * 1000);
  }
  return EFI_TIMEOUT;
}

// --- texts and options -------------------------------------------------------------------------------

EFI_STATUS ExpectText(EFI_STATUS Code, const CHAR16 *Expected) {
  CHAR16 *Text = nullptr;
  const EFI_STATUS Status = Engine()->GetStatusText(Code, &Text);
  VmBootPrintLine(u"text of %lx: %s (%r)", Code, Text == nullptr ? u"(none)" : Text, Status);
  BOOLEAN Same = Expected == nullptr ? Text == nullptr : Text != nullptr && StrCmp(Text, Expected) == 0;
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Same ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}

EFI_STATUS CheckTexts(const VM_BOOT_CONTEXT *) {
  if (Engine() == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ExpectText(NETWORK_TRANSFER_STATUS_INVALID_URL, u"The URL is not valid.");
  if (!EFI_ERROR(Status)) {
    Status = ExpectText(TRANSFER_STATUS_NOT_ON_SERVER, u"The server does not have the file.");
  }
  if (!EFI_ERROR(Status)) {
    Status = ExpectText(TRANSFER_STATUS_HTTP_BASE | 500, u"The server answered HTTP 500.");
  }
  if (!EFI_ERROR(Status)) {
    Status = ExpectText(TRANSFER_STATUS_HTTP_BASE | 0x7FF, nullptr);
  }
  return Status;
}

EFI_STATUS CheckOptions(const VM_BOOT_CONTEXT *) {
  NETWORK_TRANSFER_PROTOCOL *E = Engine();
  UINT8 Mode = 0;
  UINT16 Timeout = 0;
  if (E->GetOption(E, NETWORK_TRANSFER_OPTION_SETTING_12, &Timeout) != EFI_NOT_FOUND ||
      E->GetOption(E, 5, &Mode) != EFI_UNSUPPORTED || E->SetOption(E, 99, &Mode) != EFI_UNSUPPORTED) {
    return EFI_PROTOCOL_ERROR;
  }
  UINT8 Dns = 1;
  Timeout = 20;
  char Address[] = "10.0.2.15";
  if (EFI_ERROR(E->SetOption(E, NETWORK_TRANSFER_OPTION_DNS_MODE, &Dns)) ||
      EFI_ERROR(E->SetOption(E, NETWORK_TRANSFER_OPTION_SETTING_12, &Timeout)) ||
      EFI_ERROR(E->SetOption(E, NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, Address))) {
    return EFI_DEVICE_ERROR;
  }
  Address[0] = 'X'; // the engine keeps its own copy
  UINT8 DnsBack = 0;
  UINT16 TimeoutBack = 0;
  CHAR8 *Text = nullptr;
  EFI_STATUS Status = E->GetOption(E, NETWORK_TRANSFER_OPTION_DNS_MODE, &DnsBack);
  if (!EFI_ERROR(Status)) {
    Status = E->GetOption(E, NETWORK_TRANSFER_OPTION_SETTING_12, &TimeoutBack);
  }
  if (!EFI_ERROR(Status)) {
    Status = E->GetOption(E, NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, &Text);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VmBootPrintLine(u"options back: dns mode %d, setting 12 %d, address %a", DnsBack, TimeoutBack, Text);
  const BOOLEAN Same = DnsBack == 1 && TimeoutBack == 20 && AsciiStrCmp(Text, "10.0.2.15") == 0;
  FreePool(Text);
  return Same ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}

// --- downloads ---------------------------------------------------------------------------------------

EFI_STATUS DownloadPackage(const VM_BOOT_CONTEXT *) {
  NETWORK_TRANSFER_PROTOCOL *E = Engine();
  UINT64 Limit = 0x4000000;
  E->SetOption(E, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Limit);
  ResetProgress();
  const EFI_STATUS Status = E->Download(E, kPackageUrl, &gPackage, &gPackageSize, CountProgress);
  VmBootPrintLine(u"downloaded %lu bytes, %u progress calls, last %lu of %lu", gPackageSize, UINT32(gProgressCalls),
                  gLastDone, gLastTotal);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gProgressCalls < 2 || gProgressBackwards || gLastDone != gPackageSize || gLastTotal != gPackageSize ||
      gPackageSize <= kPutBytes) {
    return EFI_COMPROMISED_DATA;
  }
  return EFI_SUCCESS;
}

EFI_STATUS DownloadTo(const CHAR8 *Url) {
  NETWORK_TRANSFER_PROTOCOL *E = Engine();
  VOID *Buffer = nullptr;
  UINT64 Size = 0;
  const EFI_STATUS Status = E->Download(E, Url, &Buffer, &Size, CountProgress);
  if (Buffer != nullptr) {
    FreePool(Buffer);
  }
  return Status;
}

EFI_STATUS DownloadOverLimit(const VM_BOOT_CONTEXT *) {
  NETWORK_TRANSFER_PROTOCOL *E = Engine();
  UINT64 Limit = gPackageSize - 1;
  E->SetOption(E, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Limit);
  const EFI_STATUS Status = DownloadTo(kPackageUrl);
  Limit = 0x4000000;
  E->SetOption(E, NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Limit);
  return Status;
}

EFI_STATUS DownloadMissing(const VM_BOOT_CONTEXT *) {
  return DownloadTo("http://10.0.2.100:8000/pkg/Missing.tar");
}
EFI_STATUS DownloadFtp(const VM_BOOT_CONTEXT *) {
  return DownloadTo("ftp://10.0.2.100/pkg/Platform.fv");
}
EFI_STATUS DownloadNoUrl(const VM_BOOT_CONTEXT *) {
  return DownloadTo("10.0.2.100/pkg/Platform.fv");
}

// --- uploads -----------------------------------------------------------------------------------------

EFI_STATUS UploadWith(UINT8 Mode, const CHAR8 *Name, const CHAR8 *Url, UINT64 Size) {
  NETWORK_TRANSFER_PROTOCOL *E = Engine();
  if (gPackage == nullptr) {
    return EFI_NOT_READY;
  }
  E->SetOption(E, NETWORK_TRANSFER_OPTION_UPLOAD_MODE, &Mode);
  ResetProgress();
  const EFI_STATUS Status = E->Upload(E, Name, Url, gPackage, Size, CountProgress);
  if (!EFI_ERROR(Status) && (gProgressCalls < 2 || gLastDone != Size)) {
    return EFI_COMPROMISED_DATA;
  }
  return Status;
}

EFI_STATUS PostPackage(const VM_BOOT_CONTEXT *) {
  return UploadWith(NETWORK_TRANSFER_UPLOAD_URL_AS_IS, "SN1_SystemDiags.log_SKU1_2027-01-02T000000Z.log",
                    "http://vm-user:p%40ss%20word@10.0.2.100:8000/upload", gPackageSize);
}
EFI_STATUS PutNamed(const VM_BOOT_CONTEXT *) {
  return UploadWith(NETWORK_TRANSFER_UPLOAD_NAMED_FILE, "ignored", "http://10.0.2.100:8000/upload/put-named.log",
                    kPutBytes);
}
EFI_STATUS PostHostileName(const VM_BOOT_CONTEXT *) {
  return UploadWith(NETWORK_TRANSFER_UPLOAD_URL_AS_IS, "../escaped.log", "http://10.0.2.100:8000/upload", 16);
}
EFI_STATUS UploadFtp(const VM_BOOT_CONTEXT *) {
  return UploadWith(NETWORK_TRANSFER_UPLOAD_NAMED_FILE, "x", "ftp://ftp:qvz@10.0.2.100/dir/x.log", 16);
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"NetworkPrepareDxe.efi"),
    VmBootLoad(u"NetworkTransferDxe.efi"),
    VmBootCheck(u"network ready", PrepareNetwork),
    VmBootCheck(u"status texts", CheckTexts),
    VmBootCheck(u"options kept", CheckOptions),
    VmBootCheck(u"package downloaded", DownloadPackage),
    VmBootCheck(u"over the limit", DownloadOverLimit, TRANSFER_STATUS_TOO_LARGE),
    VmBootCheck(u"missing file", DownloadMissing, TRANSFER_STATUS_NOT_ON_SERVER),
    VmBootCheck(u"FTP download", DownloadFtp, TRANSFER_STATUS_FTP_NOT_SUPPORTED),
    VmBootCheck(u"no URL", DownloadNoUrl, NETWORK_TRANSFER_STATUS_INVALID_URL),
    VmBootCheck(u"package posted", PostPackage),
    VmBootCheck(u"first KiB put", PutNamed),
    VmBootCheck(u"hostile name refused", PostHostileName, TRANSFER_STATUS_HTTP_BASE | 400),
    VmBootCheck(u"FTP upload", UploadFtp, TRANSFER_STATUS_FTP_NOT_SUPPORTED),
};
constexpr VM_BOOT_PLAN kPlan = {u"transfer engine over HTTP", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI TransferBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
