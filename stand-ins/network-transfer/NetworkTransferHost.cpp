#include "NetworkTransferHost.h"

#include <cstring>

namespace transfer {

namespace {

using Form = TRANSFER_OPTION_FORM;

Form FormOf(UINTN Id) {
  return TransferOptionForm(Id);
}

bool ValidUrl(const CHAR8 *Url) {
  return Url != nullptr && std::strstr(Url, "://") != nullptr && std::strstr(Url, "://") != Url;
}

VOID *AllocateFromMachine(size_t Size) {
  VOID *Buffer = nullptr;
  host::Machine::Current().BootServices()->AllocatePool(EfiBootServicesData, Size == 0 ? 1 : Size, &Buffer);
  return Buffer;
}

void Report(REMOTE_DIAG_PROGRESS Progress, UINT64 Size) {
  if (Progress == nullptr) {
    return;
  }
  for (UINT64 Quarter = 0; Quarter <= 4; ++Quarter) {
    Progress(Size, Size * Quarter / 4);
  }
}

NetworkTransferHost &Engine() {
  return host::Machine::Current().Get<NetworkTransferHost>();
}

EFI_STATUS EFIAPI GetStatusText(EFI_STATUS Status, CHAR16 **Text) {
  NetworkTransferHost &E = Engine();
  E.AskedTexts.push_back(Status);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<std::u16string> Value = E.Override ? *E.Override : TransferStatusText(Status);
  const EFI_STATUS Answer = E.Override ? E.OverrideStatus : (Value ? EFI_SUCCESS : EFI_NOT_FOUND);
  if (!Value) {
    return Answer;
  }
  const size_t Bytes = (Value->size() + 1) * sizeof(CHAR16);
  auto *Copy = static_cast<CHAR16 *>(AllocateFromMachine(Bytes));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Value->c_str(), Bytes);
  *Text = Copy;
  E.HandedTexts.push_back(Copy);
  return Answer;
}

EFI_STATUS EFIAPI Unused() {
  ++Engine().UnusedSlotCalls;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Download(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Url, VOID **Buffer, UINT64 *Size,
                           REMOTE_DIAG_PROGRESS Progress) {
  NetworkTransferHost &E = NetworkTransferHost::From(This);
  if (Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const std::string Name = Url == nullptr ? "" : Url;
  EFI_STATUS Status = EFI_SUCCESS;
  auto Served = E.Served.find(Name);
  auto Failure = E.DownloadFailures.find(Name);
  if (Failure == E.DownloadFailures.end()) {
    Failure = E.DownloadFailures.find("");
  }
  const std::optional<UINT64> Limit = E.Number(NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT);
  if (!ValidUrl(Url)) {
    Status = NETWORK_TRANSFER_STATUS_INVALID_URL;
  } else if (Failure != E.DownloadFailures.end()) {
    Status = Failure->second;
  } else if (Served == E.Served.end()) {
    Status = TRANSFER_STATUS_NOT_ON_SERVER;
  } else if (Limit && Served->second.size() > *Limit) {
    Status = TRANSFER_STATUS_TOO_LARGE;
  } else {
    const std::vector<uint8_t> &Content = Served->second;
    VOID *Copy = AllocateFromMachine(Content.size());
    if (Copy == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      if (!Content.empty()) {
        std::memcpy(Copy, Content.data(), Content.size());
      }
      Report(Progress, Content.size());
      *Buffer = Copy;
      *Size = Content.size();
    }
  }
  E.Downloads.push_back({Name, Status});
  return Status;
}

EFI_STATUS EFIAPI Upload(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Name, const CHAR8 *Url,
                         const VOID *Data, UINT64 Size, REMOTE_DIAG_PROGRESS Progress) {
  NetworkTransferHost &E = NetworkTransferHost::From(This);
  UploadRecord Record;
  Record.Name = Name == nullptr ? "" : Name;
  Record.Url = Url == nullptr ? "" : Url;
  if (Data != nullptr && Size != 0) {
    const auto *Bytes = static_cast<const uint8_t *>(Data);
    Record.Data.assign(Bytes, Bytes + Size);
  }
  if (auto Mode = E.Number(NETWORK_TRANSFER_OPTION_UPLOAD_MODE)) {
    Record.Mode = UINT8(*Mode);
  }
  Record.Status = EFI_SUCCESS;
  for (auto &[Countdown, Status] : E.UploadFailures) {
    if (Countdown != 0 && --Countdown == 0 && Record.Status == EFI_SUCCESS) {
      Record.Status = Status;
    }
  }
  if (Record.Status == EFI_SUCCESS) {
    if (!ValidUrl(Url)) {
      Record.Status = NETWORK_TRANSFER_STATUS_INVALID_URL;
    } else if (Data == nullptr && Size != 0) {
      Record.Status = EFI_INVALID_PARAMETER;
    } else {
      Report(Progress, Size);
    }
  }
  const EFI_STATUS Status = Record.Status;
  E.Uploads.push_back(std::move(Record));
  return Status;
}

EFI_STATUS EFIAPI SetOption(NETWORK_TRANSFER_PROTOCOL *This, UINTN Id, VOID *Value) {
  NetworkTransferHost &E = NetworkTransferHost::From(This);
  const Form F = FormOf(Id);
  if (F == Form::None || Value == nullptr) {
    return F == Form::None ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  if (auto Failure = E.SetFailures.find(Id); Failure != E.SetFailures.end()) {
    return Failure->second;
  }
  OptionValue Stored;
  switch (F) {
  case Form::U8:
    Stored.Number = *static_cast<const UINT8 *>(Value);
    break;
  case Form::U16: {
    UINT16 V = 0;
    std::memcpy(&V, Value, sizeof V);
    Stored.Number = V;
    break;
  }
  case Form::U64: {
    UINT64 V = 0;
    std::memcpy(&V, Value, sizeof V);
    Stored.Number = V;
    break;
  }
  case Form::Text:
    Stored.Text = std::string(static_cast<const CHAR8 *>(Value));
    break;
  case Form::None:
    break;
  }
  E.Options[Id] = Stored;
  E.OptionWrites.emplace_back(Id, Stored);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetOption(NETWORK_TRANSFER_PROTOCOL *This, UINTN Id, VOID *Value) {
  NetworkTransferHost &E = NetworkTransferHost::From(This);
  const Form F = FormOf(Id);
  if (F == Form::None || Value == nullptr) {
    return F == Form::None ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  if (auto Failure = E.GetFailures.find(Id); Failure != E.GetFailures.end()) {
    return Failure->second;
  }
  auto It = E.Options.find(Id);
  if (It == E.Options.end()) {
    return EFI_NOT_FOUND;
  }
  const OptionValue &V = It->second;
  switch (F) {
  case Form::U8: {
    const UINT8 N = UINT8(V.Number.value_or(0));
    std::memcpy(Value, &N, sizeof N);
    break;
  }
  case Form::U16: {
    const UINT16 N = UINT16(V.Number.value_or(0));
    std::memcpy(Value, &N, sizeof N);
    break;
  }
  case Form::U64: {
    const UINT64 N = V.Number.value_or(0);
    std::memcpy(Value, &N, sizeof N);
    break;
  }
  case Form::Text: {
    const std::string &Text = V.Text.value_or("");
    auto *Copy = static_cast<CHAR8 *>(AllocateFromMachine(Text.size() + 1));
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(Copy, Text.c_str(), Text.size() + 1);
    *static_cast<CHAR8 **>(Value) = Copy;
    break;
  }
  case Form::None:
    break;
  }
  return EFI_SUCCESS;
}

} // namespace

std::optional<std::u16string> TransferStatusText(EFI_STATUS Status) {
  const char16_t *Text = FindTransferStatusText(Status);
  return Text == nullptr ? std::nullopt : std::optional<std::u16string>(Text);
}

NetworkTransferHost::NetworkTransferHost() {
  Protocol = {GetStatusText, Unused, Download, Upload, Unused, Unused, SetOption, GetOption};
}

NetworkTransferHost &NetworkTransferHost::Of(host::Machine &Owner) {
  if (NetworkTransferHost *E = Owner.Find<NetworkTransferHost>()) {
    return *E;
  }
  return Owner.Emplace<NetworkTransferHost>();
}

NetworkTransferHost &NetworkTransferHost::Install(host::Machine &Owner) {
  NetworkTransferHost &E = Of(Owner);
  Owner.InstallProtocol(gNetworkTransferProtocolGuid, &E.Protocol);
  return E;
}

void NetworkTransferHost::Serve(const std::string &Url, std::vector<uint8_t> Content) {
  Served[Url] = std::move(Content);
}

void NetworkTransferHost::FailDownloads(const std::string &Url, EFI_STATUS Status) {
  DownloadFailures[Url] = Status;
}

void NetworkTransferHost::FailUpload(EFI_STATUS Status, unsigned Nth) {
  UploadFailures.emplace_back(Nth == 0 ? 1 : Nth, Status);
}

std::optional<UINT64> NetworkTransferHost::Number(UINTN Id) const {
  auto It = Options.find(Id);
  return It == Options.end() ? std::nullopt : It->second.Number;
}

std::optional<std::string> NetworkTransferHost::Text(UINTN Id) const {
  auto It = Options.find(Id);
  return It == Options.end() ? std::nullopt : It->second.Text;
}

} // namespace transfer
