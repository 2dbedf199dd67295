// A platform form browser's data exchange as drivers reach it through
// HiiGetBrowserData / HiiSetBrowserData: EFI_FORM_BROWSER2_PROTOCOL whose
// BrowserCallback serves the uncommitted copies of whole varstores that the
// test puts in it, every byte of each (a browser that holds the varstores of
// an open formset). SendForm is not served (EFI_UNSUPPORTED).
//
//   host::HiiServices Hii = host::InstallHii(Machine(), {.FormBrowser = false});
//   host::BrowserData &Browser = host::InstallBrowserData(Machine());
//   Browser.Hold(gSetupVariableGuid, u"ZyRemoteDiagnosticsSettings", Bytes(Settings));
//   ... driver code edits the copy ...
//   EXPECT_EQ(Expected, *Browser.Held(gSetupVariableGuid, u"ZyRemoteDiagnosticsSettings"));
//
// Retrieving answers "OFFSET=0&WIDTH=<size>&VALUE=<bytes>" (EFI_BUFFER_TOO_SMALL
// with the size needed first, as a browser does); updating applies every
// OFFSET/WIDTH/VALUE block of the string to the copy. EFI_NOT_FOUND for a
// varstore not held (also for a NULL GUID or name), EFI_INVALID_PARAMETER for
// a malformed string or a block past the copy's end (nothing applied).
// Refuse() makes one direction of one varstore fail with a status of the
// test's choosing. Every call is recorded.
#pragma once

#include <Uefi.h>
#include <Protocol/FormBrowser2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class Machine;

struct BrowserDataCall {
  bool Retrieve = false;
  std::optional<EFI_GUID> Guid; // none: NULL
  std::optional<std::u16string> Name;
  std::u16string Config; // updates: the string applied
  EFI_STATUS Status = EFI_SUCCESS;
};

class BrowserData {
public:
  explicit BrowserData(Machine &Owner);
  BrowserData(const BrowserData &) = delete;
  BrowserData &operator=(const BrowserData &) = delete;

  // The protocol on a new handle of this boot.
  EFI_HANDLE Install();
  EFI_FORM_BROWSER2_PROTOCOL *Protocol() { return &mProtocol; }

  // The uncommitted copy of a varstore: put in, read back, forgotten.
  void Hold(const EFI_GUID &Guid, std::u16string_view Name, std::vector<uint8_t> Bytes);
  std::optional<std::vector<uint8_t>> Held(const EFI_GUID &Guid, std::u16string_view Name) const;
  void Drop(const EFI_GUID &Guid, std::u16string_view Name);

  enum class Direction : uint8_t { Retrieve, Update };
  // That direction of that varstore fails with Status from now on
  // (EFI_SUCCESS serves it again).
  void Refuse(const EFI_GUID &Guid, std::u16string_view Name, Direction Which, EFI_STATUS Status);

  const std::vector<BrowserDataCall> &Calls() const { return mCalls; }
  size_t CountOf(bool Retrieve) const;
  void ClearCalls() { mCalls.clear(); }

  EFI_STATUS BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                             const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

private:
  struct Key {
    EFI_GUID Guid;
    std::u16string Name;
    bool operator<(const Key &Other) const;
  };
  struct Varstore {
    std::vector<uint8_t> Bytes;
    EFI_STATUS RetrieveStatus = EFI_SUCCESS;
    EFI_STATUS UpdateStatus = EFI_SUCCESS;
  };

  Machine &mOwner;
  EFI_FORM_BROWSER2_PROTOCOL mProtocol{};
  std::map<Key, Varstore> mStores;
  std::vector<BrowserDataCall> mCalls;
};

// The machine's stand-in (made on first use) with its protocol installed in
// this boot.
BrowserData &InstallBrowserData(Machine &Owner);

} // namespace host
