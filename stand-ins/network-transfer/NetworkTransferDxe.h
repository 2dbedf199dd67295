// NetworkTransferDxe: NetworkTransferProtocol on the firmware's own HTTP
// stack (EFI build only; the host tests have NetworkTransferHost.h).
//
// Every transfer makes a child of the first HTTP service binding, configured
// for HTTP/1.1 on the interface's default IPv4 address (the address DHCP or
// the run's static settings gave it; the child is made again while the
// interface has none yet, for at most TRANSFER_ADDRESS_WAIT_SECONDS), sends
// one request and reads the response.
//   - Download: GET; a 2xx answer with a Content-Length fills a new pool
//     buffer of that size (the caller frees it), Progress (Total, Done) at
//     the start and after every piece. A length above option 4 (when set) is
//     TRANSFER_STATUS_TOO_LARGE before anything is read.
//   - Upload: with option 6 = 1 a POST to the URL as it is, the name in a
//     Content-Disposition header; with 0 a PUT to the URL (it names the
//     file). Progress at the start and the end.
//   - "http://" and "https://" URLs only: "ftp://" and "ftps://" answer
//     TRANSFER_STATUS_FTP_NOT_SUPPORTED, anything else
//     NETWORK_TRANSFER_STATUS_INVALID_URL. User information in the URL
//     ("user:password@", percent-encoded) is sent as HTTP basic
//     authorization, never in the request line; every copy of a URL is
//     zeroed before it is freed.
//   - An HTTP answer outside 2xx is TRANSFER_STATUS_HTTP_BASE | its code; no
//     service binding is TRANSFER_STATUS_NO_SERVICE; no answer in option 12's
//     seconds (30 when unset) is TRANSFER_STATUS_UNREACHABLE.
// Options are kept in module storage in their forms (TransferEngineTables.h);
// texts are copied. The DNS mode (19), the IPv4 method (23) and the static
// address, mask and gateway (20 to 22) that no caller has set come from
// setup's network settings, read when first asked for (the variables
// ZyNetworkTransferOptDnsOptions, ...IpConfigMethods, ...StaticIp,
// ...StaticMask, ...StaticGateway): without one the mode and the method are
// 0 (automatic) and the addresses have no value. GetStatusText answers the engine's table and, for an HTTP
// answer, "The server answered HTTP <code>.".
#pragma once

#include <Uefi.h>

inline constexpr UINT64 TRANSFER_ADDRESS_WAIT_SECONDS = 10;

EFI_STATUS EFIAPI NetworkTransferDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
