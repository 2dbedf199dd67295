// The transfer engine of another firmware driver, as far as the driver's
// texts need it: NetworkTransferProtocol whose GetStatusText answers with a
// scripted text (a new pool string the caller must free) or leaves Text as
// it was, and records every status it was asked about. The other slots
// record an unexpected call and return EFI_UNSUPPORTED.
//
//   TransferEngineStandIn &Engine = TransferEngineStandIn::Install(Machine());
//   Engine.StatusText = u"Host unreachable.";
//   ... FormatStatusText(0xC000000000010011) ...
//   EXPECT_EQ(1u, Engine.Asked.size());
#pragma once

#include <host/Machine.h>

#include <Library/MemoryAllocationLib.h>
#include <Protocol/NetworkTransfer.h>

#include <optional>
#include <string>
#include <vector>

struct TransferEngineStandIn {
  // The text handed out; none: Text is left untouched.
  std::optional<std::u16string> StatusText;
  EFI_STATUS ReturnStatus = EFI_SUCCESS;
  std::vector<EFI_STATUS> Asked;
  // The pool strings handed out, in order.
  std::vector<const CHAR16 *> Handed;
  unsigned UnexpectedCalls = 0;

  NETWORK_TRANSFER_PROTOCOL Protocol = {GetStatusText, Unused, Download, Upload, Unused, Unused, SetOption,
                                        GetOption};

  // The machine's engine (made on first use), installed on a new handle.
  static TransferEngineStandIn &Install(host::Machine &Owner) {
    TransferEngineStandIn *Engine = Owner.Find<TransferEngineStandIn>();
    if (Engine == nullptr) {
      Engine = &Owner.Emplace<TransferEngineStandIn>();
    }
    Owner.InstallProtocol(gNetworkTransferProtocolGuid, &Engine->Protocol);
    return *Engine;
  }

private:
  // GetStatusText has no This: the engine of the running machine answers.
  static TransferEngineStandIn &Current() { return host::Machine::Current().Get<TransferEngineStandIn>(); }

  static EFI_STATUS EFIAPI GetStatusText(EFI_STATUS Status, CHAR16 **Text) {
    TransferEngineStandIn &Engine = Current();
    Engine.Asked.push_back(Status);
    if (Text == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (!Engine.StatusText) {
      return Engine.ReturnStatus;
    }
    const std::u16string &Value = *Engine.StatusText;
    *Text = static_cast<CHAR16 *>(AllocateCopyPool((Value.size() + 1) * sizeof(CHAR16), Value.c_str()));
    Engine.Handed.push_back(*Text);
    return *Text == nullptr ? EFI_OUT_OF_RESOURCES : Engine.ReturnStatus;
  }
  static EFI_STATUS EFIAPI Unused() {
    ++Current().UnexpectedCalls;
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Download(NETWORK_TRANSFER_PROTOCOL *, const CHAR8 *, VOID **, UINT64 *,
                                    REMOTE_DIAG_PROGRESS) {
    return Unused();
  }
  static EFI_STATUS EFIAPI Upload(NETWORK_TRANSFER_PROTOCOL *, const CHAR8 *, const CHAR8 *, const VOID *, UINT64,
                                  REMOTE_DIAG_PROGRESS) {
    return Unused();
  }
  static EFI_STATUS EFIAPI SetOption(NETWORK_TRANSFER_PROTOCOL *, UINTN, VOID *) { return Unused(); }
  static EFI_STATUS EFIAPI GetOption(NETWORK_TRANSFER_PROTOCOL *, UINTN, VOID *) { return Unused(); }
};
