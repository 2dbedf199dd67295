// The browser data stand-in: whole varstores behind BrowserCallback.
#include <host/BrowserData.h>

#include <host/HiiConfigStrings.h>
#include <host/Machine.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace host {

namespace {

// Serves a form browser protocol whose SendForm is unsupported and whose BrowserCallback reads and
// writes whole varstores held in memory. Hold fills a store under its GUID and name, the protocol
// entry forwards each callback to the current machine's BrowserData, and Held shows what an update
// left behind. A retrieval encodes the bytes as one OFFSET/WIDTH/VALUE block, while an update
// parses such blocks back into the store. Every callback ends by logging its outcome, so refused
// and malformed calls are counted too.
EFI_STATUS EFIAPI SendFormEntry(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// The protocol pointer is ignored: state is found through the current machine's object store, so
// BrowserData must live there.
EFI_STATUS EFIAPI BrowserCallbackEntry(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *ResultsDataSize,
                                       EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                       const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  return Machine::Current().Get<BrowserData>().BrowserCallback(ResultsDataSize, ResultsData, RetrieveData,
                                                                VariableGuid, VariableName);
}

} // namespace

// The name decides only between equal GUIDs, so equal names under different GUIDs stay separate
// stores.
bool BrowserData::Key::operator<(const Key &Other) const {
  const int Order = std::memcmp(&Guid, &Other.Guid, sizeof(EFI_GUID));
  return Order != 0 ? Order < 0 : Name < Other.Name;
}

BrowserData::BrowserData(Machine &Owner) : mOwner(Owner) {
  mProtocol.SendForm = SendFormEntry;
  mProtocol.BrowserCallback = BrowserCallbackEntry;
}

EFI_HANDLE BrowserData::Install() { return mOwner.InstallProtocol(gEfiFormBrowser2ProtocolGuid, &mProtocol); }

void BrowserData::Hold(const EFI_GUID &Guid, std::u16string_view Name, std::vector<uint8_t> Bytes) {
  // Only the bytes are replaced; statuses set earlier by Refuse stay in force.
  mStores[Key{Guid, std::u16string(Name)}].Bytes = std::move(Bytes);
}

// Returns a copy, so later updates do not change it; an empty vector means an empty store, nullopt
// means none.
std::optional<std::vector<uint8_t>> BrowserData::Held(const EFI_GUID &Guid, std::u16string_view Name) const {
  auto It = mStores.find(Key{Guid, std::u16string(Name)});
  if (It == mStores.end()) {
    return std::nullopt;
  }
  return It->second.Bytes;
}

void BrowserData::Drop(const EFI_GUID &Guid, std::u16string_view Name) {
  // Refusal statuses go with the bytes, since both live in the same entry.
  mStores.erase(Key{Guid, std::u16string(Name)});
}

void BrowserData::Refuse(const EFI_GUID &Guid, std::u16string_view Name, Direction Which, EFI_STATUS Status) {
  Varstore &Store = mStores[Key{Guid, std::u16string(Name)}];
  (Which == Direction::Retrieve ? Store.RetrieveStatus : Store.UpdateStatus) = Status;
}

size_t BrowserData::CountOf(bool Retrieve) const {
  return static_cast<size_t>(
      std::count_if(mCalls.begin(), mCalls.end(), [&](const BrowserDataCall &C) { return C.Retrieve == Retrieve; }));
}

EFI_STATUS BrowserData::BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                        const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  BrowserDataCall Call;
  Call.Retrieve = RetrieveData != FALSE;
  if (VariableGuid != nullptr) {
    Call.Guid = *VariableGuid;
  }
  if (VariableName != nullptr) {
    Call.Name = std::u16string(VariableName);
  }
  // Only an update's buffer is input; on a retrieval it is output space and may hold no terminated
  // string yet.
  if (!Call.Retrieve && ResultsData != nullptr) {
    Call.Config = ResultsData;
  }
  // Moves Call into the log, so it must run once, as the last step of each path.
  auto Finish = [&](EFI_STATUS Status) {
    Call.Status = Status;
    mCalls.push_back(std::move(Call));
    return Status;
  };

  // A size query also needs a non-null buffer, with a size too small to fit.
  if (ResultsDataSize == nullptr || ResultsData == nullptr) {
    return Finish(EFI_INVALID_PARAMETER);
  }
  if (VariableGuid == nullptr || VariableName == nullptr) {
    return Finish(EFI_NOT_FOUND);
  }
  auto It = mStores.find(Key{*VariableGuid, std::u16string(VariableName)});
  // A store made only by Refuse() has no copy to serve.
  if (It == mStores.end()) {
    return Finish(EFI_NOT_FOUND);
  }
  Varstore &Store = It->second;
  const EFI_STATUS Refusal = Call.Retrieve ? Store.RetrieveStatus : Store.UpdateStatus;
  if (Refusal != EFI_SUCCESS) {
    return Finish(Refusal);
  }

  if (Call.Retrieve) {
    char Width[32];
    // The width is hexadecimal: 16 bytes give WIDTH=10.
    std::snprintf(Width, sizeof Width, "%zx", Store.Bytes.size());
    std::u16string Body = u"OFFSET=0&WIDTH=";
    for (const char *C = Width; *C != '\0'; ++C) {
      Body.push_back(static_cast<char16_t>(*C));
    }
    Body += u"&VALUE=" + HiiHexValue(Store.Bytes);
    // Counted in bytes, terminator included.
    const UINTN Needed = (Body.size() + 1) * sizeof(CHAR16);
    // Must be computed before the caller's size is overwritten with Needed, or the test would
    // always pass.
    const bool Fits = *ResultsDataSize >= Needed;
    *ResultsDataSize = Needed;
    if (!Fits) {
      return Finish(EFI_BUFFER_TOO_SMALL);
    }
    std::copy(Body.begin(), Body.end(), ResultsData);
    ResultsData[Body.size()] = 0;
    return Finish(EFI_SUCCESS);
  }

  // A header of our own in front makes the string a <ConfigResp> to parse.
  const std::u16string Response = HiiConfigHdr(*VariableGuid, VariableName, std::vector<uint8_t>{0x7F, 0xFF, 0x04, 0x00}) +
                                  u"&" + Call.Config;
  std::optional<HiiConfig> Parsed = HiiParseConfig(Response);
  if (!Parsed) {
    return Finish(EFI_INVALID_PARAMETER);
  }
  for (const HiiConfigBlock &Block : Parsed->Blocks) {
    // Checking the offset first keeps the subtraction from wrapping. In an 8-byte store, offset 6
    // with width 4 is refused because only 2 bytes remain.
    if (!Block.Value || Block.Value->size() != Block.Width || Block.Offset > Store.Bytes.size() ||
        Block.Width > Store.Bytes.size() - Block.Offset) {
      return Finish(EFI_INVALID_PARAMETER);
    }
  }
  // Copying starts only after every block has passed, so a bad block leaves the store unchanged.
  // Where blocks overlap, the later one in the list wins.
  for (const HiiConfigBlock &Block : Parsed->Blocks) {
    std::copy(Block.Value->begin(), Block.Value->end(), Store.Bytes.begin() + static_cast<ptrdiff_t>(Block.Offset));
  }
  return Finish(EFI_SUCCESS);
}

BrowserData &InstallBrowserData(Machine &Owner) {
  // An existing object is reused with its stores and call log; only the protocol is installed
  // again.
  BrowserData *Data = Owner.Find<BrowserData>();
  if (Data == nullptr) {
    Data = &Owner.Emplace<BrowserData>(Owner);
  }
  Data->Install();
  return *Data;
}

} // namespace host
