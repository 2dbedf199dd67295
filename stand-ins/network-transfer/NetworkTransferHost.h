// NetworkTransferProtocol for the host tests: a transfer engine that serves
// downloads from the test's fixtures, records every upload with the upload
// mode in force, keeps the transfer and IPv4 options, describes its own
// status codes, and fails on request with any status a caller maps.
//
//   transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
//   Engine.Serve("http://diagnostics.example.invalid/SysDiags.tar", ArchiveBytes);
//   ... a run downloads it and uploads its logs ...
//   ASSERT_EQ(1u, Engine.Uploads.size());
//
// Downloads: a URL without "://" is NETWORK_TRANSFER_STATUS_INVALID_URL
// (0xC00000000001006F); one that is not served is
// TRANSFER_STATUS_NOT_ON_SERVER; one larger than option 4 (when set) is
// TRANSFER_STATUS_TOO_LARGE. The content comes in a new pool buffer of the
// machine (the caller frees it), with Progress called at the start, at
// every quarter and at the end. Uploads: the same URL rule, then the
// record; Progress likewise over the data.
//
// Options, by the value's form: 3 and 4 UINT64; 6, 19 and 23 UINT8; 11 and
// 12 UINT16; 7, 20, 21 and 22 ASCII text (SetOption reads the text at Value
// and keeps a copy; GetOption writes a new pool copy to *(CHAR8 **)Value).
// GetOption of an option without a value is EFI_NOT_FOUND; another option
// number is EFI_UNSUPPORTED for both.
//
// The engine lives in the machine's object store (it survives reboots);
// Install puts the protocol on a new handle of the current boot.
#pragma once

#include <host/Machine.h>

#include <Protocol/NetworkTransfer.h>

#include "TransferEngineTables.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

struct DownloadRecord {
  std::string Url;
  EFI_STATUS Status;
};

struct UploadRecord {
  std::string Name;
  std::string Url;
  std::vector<uint8_t> Data;
  std::optional<UINT8> Mode; // option 6 at the time of the upload
  EFI_STATUS Status;
};

struct OptionValue {
  std::optional<UINT64> Number;
  std::optional<std::string> Text;
  bool operator==(const OptionValue &) const = default;
};

struct NetworkTransferHost : host::ProtocolInstance<NETWORK_TRANSFER_PROTOCOL, NetworkTransferHost> {
  NetworkTransferHost();

  // The machine's engine (made on first use), installed on a new handle.
  static NetworkTransferHost &Install(host::Machine &Owner);
  // The machine's engine, made if needed but not installed.
  static NetworkTransferHost &Of(host::Machine &Owner);

  // --- Serving and failing -------------------------------------------------------------------------
  void Serve(const std::string &Url, std::vector<uint8_t> Content);
  // Every download of Url (every download when Url is empty) fails with Status.
  void FailDownloads(const std::string &Url, EFI_STATUS Status);
  // The Nth upload from now fails with Status (recorded, data kept).
  void FailUpload(EFI_STATUS Status, unsigned Nth = 1);
  // SetOption / GetOption of Id answer Status and change nothing.
  void FailSetOption(UINTN Id, EFI_STATUS Status) { SetFailures[Id] = Status; }
  void FailGetOption(UINTN Id, EFI_STATUS Status) { GetFailures[Id] = Status; }

  // --- Options -------------------------------------------------------------------------------------
  void SetNumber(UINTN Id, UINT64 Value) { Options[Id] = {Value, std::nullopt}; }
  void SetText(UINTN Id, const std::string &Value) { Options[Id] = {std::nullopt, Value}; }
  void Unset(UINTN Id) { Options.erase(Id); }
  std::optional<UINT64> Number(UINTN Id) const;
  std::optional<std::string> Text(UINTN Id) const;

  // --- Status texts --------------------------------------------------------------------------------
  // GetStatusText answers the engine's own table unless Override is set:
  // then every call answers with it (none: Text is left as it was) and
  // OverrideStatus.
  std::optional<std::optional<std::u16string>> Override;
  EFI_STATUS OverrideStatus = EFI_SUCCESS;

  // --- Records -------------------------------------------------------------------------------------
  std::vector<DownloadRecord> Downloads;
  std::vector<UploadRecord> Uploads;
  std::vector<std::pair<UINTN, OptionValue>> OptionWrites; // every SetOption that took
  std::vector<EFI_STATUS> AskedTexts;
  std::vector<const CHAR16 *> HandedTexts; // the pool strings GetStatusText handed out
  unsigned UnusedSlotCalls = 0;

  std::map<std::string, std::vector<uint8_t>> Served;
  std::map<std::string, EFI_STATUS> DownloadFailures;
  std::vector<std::pair<unsigned, EFI_STATUS>> UploadFailures; // countdown, status
  std::map<UINTN, EFI_STATUS> SetFailures;
  std::map<UINTN, EFI_STATUS> GetFailures;
  std::map<UINTN, OptionValue> Options;
};

// The engine's text of one of its codes, or none.
std::optional<std::u16string> TransferStatusText(EFI_STATUS Status);

} // namespace transfer
