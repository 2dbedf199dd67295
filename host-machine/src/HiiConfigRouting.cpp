// EFI_HII_CONFIG_ROUTING_PROTOCOL of the HII services.
//
// BlockToConfig and ConfigToBlock answer as OVMF's (measured by the VM
// differential test, tests/hii-differential/OVMF-NOTES.md), including where
// that differs from the UEFI specification; each such point is marked.
#include <host/Hii.h>
#include <host/HiiConfigStrings.h>
#include <host/Machine.h>

#include <hii/Ifr.h>

#include "HiiInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace host {

using namespace hii_detail;

namespace {

// A number field as OVMF reads it: the characters up to the next '&' or the
// terminator, two per byte from the last one back, and any character that is
// not a hex digit counting as 0 (the UEFI specification wants
// EFI_INVALID_PARAMETER for it). Empty fields are refused.
struct LenientNumber {
  size_t Length = 0;
  std::vector<uint8_t> Bytes; // little-endian
  // The low eight bytes, as OVMF copies them into a UINTN.
  UINT64 Low() const {
    UINT64 Value = 0;
    for (size_t Index = std::min<size_t>(Bytes.size(), 8); Index-- > 0;) {
      Value = (Value << 8) | Bytes[Index];
    }
    return Value;
  }
};

LenientNumber ReadLenientNumber(const CHAR16 *Text) {
  LenientNumber N;
  while (Text[N.Length] != 0 && Text[N.Length] != u'&') {
    N.Length++;
  }
  for (size_t Digit = 0; Digit < N.Length; Digit++) {
    const int Value = std::max(HexValue(Text[N.Length - 1 - Digit]), 0);
    if (Digit % 2 == 0) {
      N.Bytes.push_back(uint8_t(Value));
    } else {
      N.Bytes.back() = uint8_t(N.Bytes.back() | (Value << 4));
    }
  }
  return N;
}

// Lower-cases the hex letters of every value (from '=' up to the next '&'),
// as OVMF does to every config string it writes.
void LowerValues(std::u16string &Text) {
  bool InValue = false;
  for (CHAR16 &C : Text) {
    if (C == u'=') {
      InValue = true;
    } else if (C == u'&') {
      InValue = false;
    } else if (InValue && C >= u'A' && C <= u'F') {
      C = CHAR16(C - u'A' + u'a');
    }
  }
}

bool RangeFits(UINT64 Offset, UINT64 Width, UINT64 Size) {
  return Offset <= Size && Width <= Size - Offset;
}

// Where <ConfigHdr> ends in the way OVMF skips it: the first "PATH=" after
// "GUID=", then up to the next '&' or the terminator. NULL when there is no
// "PATH=" (At then points at the terminator).
const CHAR16 *SkipHeader(const CHAR16 *Text, const CHAR16 **At) {
  const CHAR16 *P = Text;
  while (*P != 0 && !StartsWith(P, u"PATH=")) {
    P++;
  }
  *At = P;
  if (*P == 0) {
    return nullptr;
  }
  while (*P != 0 && *P != u'&') {
    P++;
  }
  *At = P;
  return P;
}

std::u16string Widen(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

} // namespace

// --- BlockToConfig / ConfigToBlock ----------------------------------------------------------

EFI_STATUS HiiCore::BlockToConfig(const CHAR16 *ConfigRequest, const UINT8 *Block, UINTN BlockSize,
                                  EFI_STRING *Config, EFI_STRING *Progress) {
  if (Progress == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConfigRequest == nullptr || Block == nullptr) {
    *Progress = const_cast<CHAR16 *>(ConfigRequest);
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *const Start = const_cast<CHAR16 *>(ConfigRequest);
  CHAR16 *const End = Start + Length16(ConfigRequest);
  if (!StartsWith(Start, u"GUID=")) {
    *Progress = Start;
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *At = nullptr;
  if (SkipHeader(Start, &At) == nullptr) {
    // OVMF points at the last character of a header without PATH.
    *Progress = const_cast<CHAR16 *>(At) - 1;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Out(Start, size_t(At - Start));
  const CHAR16 *P = At;
  if (*P == u'&') {
    Out += u'&';
    P++;
    while (StartsWith(P, u"OFFSET=")) {
      CHAR16 *const BlockStart = const_cast<CHAR16 *>(P - 1); // its '&'
      const CHAR16 *Q = P + 7;
      const LenientNumber Offset = ReadLenientNumber(Q);
      Q += Offset.Length;
      if (Offset.Length == 0 || !StartsWith(Q, u"&WIDTH=")) {
        *Progress = BlockStart;
        return EFI_INVALID_PARAMETER;
      }
      Q += 7;
      const LenientNumber Width = ReadLenientNumber(Q);
      Q += Width.Length;
      if (Width.Length == 0) {
        *Progress = BlockStart;
        return EFI_INVALID_PARAMETER;
      }
      // Out of range: OVMF leaves Progress at the terminator (the UEFI
      // specification leaves it undefined for EFI_DEVICE_ERROR). A range that
      // wraps around counts as out of range here.
      if (!RangeFits(Offset.Low(), Width.Low(), BlockSize)) {
        *Progress = End;
        return EFI_DEVICE_ERROR;
      }
      std::vector<uint8_t> Bytes(Block + Offset.Low(), Block + Offset.Low() + Width.Low());
      Out.append(P, Q);
      Out += u"&VALUE=" + HiiHexValue(Bytes);
      P = Q;
      if (*P == 0) {
        break;
      }
      // A trailing '&' stays in the result, as in OVMF's.
      Out += u'&';
      P++;
    }
    if (*P != 0) {
      *Progress = const_cast<CHAR16 *>(P) - 1;
      return EFI_INVALID_PARAMETER;
    }
  }
  // OVMF lower-cases the hex digits of the whole result, the echoed header
  // and the request's own OFFSET and WIDTH values included.
  LowerValues(Out);
  CHAR16 *Result = PoolString(Out);
  if (Result == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Config = Result;
  *Progress = End;
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::ConfigToBlock(const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                  EFI_STRING *Progress) {
  if (BlockSize == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *const Start = const_cast<CHAR16 *>(ConfigResp);
  *Progress = Start;
  if (ConfigResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *const End = Start + Length16(ConfigResp);
  if (!StartsWith(Start, u"GUID=")) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *At = nullptr;
  if (SkipHeader(Start, &At) == nullptr || *At == 0) {
    // No PATH, or a header alone: refused with Progress at the terminator.
    *Progress = End;
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Available = *BlockSize;
  UINTN Needed = 0;
  const CHAR16 *P = At;
  while (StartsWith(P, u"&OFFSET=")) {
    CHAR16 *const BlockStart = const_cast<CHAR16 *>(P);
    P += 8;
    const LenientNumber Offset = ReadLenientNumber(P);
    P += Offset.Length;
    bool Malformed = Offset.Length == 0 || !StartsWith(P, u"&WIDTH=");
    LenientNumber Width;
    LenientNumber Value;
    if (!Malformed) {
      P += 7;
      Width = ReadLenientNumber(P);
      P += Width.Length;
      Malformed = Width.Length == 0 || !StartsWith(P, u"&VALUE=");
    }
    if (!Malformed) {
      P += 7;
      Value = ReadLenientNumber(P);
      P += Value.Length;
      Malformed = Value.Length == 0;
    }
    if (Malformed) {
      *Progress = BlockStart;
      return EFI_INVALID_PARAMETER;
    }
    const UINT64 First = Offset.Low();
    const UINT64 Count = Width.Low();
    const bool Wraps = Count > MAX_UINTN - First;
    if (Block != nullptr && !Wraps && RangeFits(First, Count, Available)) {
      // Bytes the value does not reach are zero (OVMF copies them from past
      // its own buffer).
      for (UINT64 Index = 0; Index < Count; Index++) {
        Block[First + Index] = Index < Value.Bytes.size() ? Value.Bytes[Index] : 0;
      }
    }
    Needed = std::max<UINTN>(Needed, Wraps ? MAX_UINTN : UINTN(First + Count));
    if (*P == 0) {
      break;
    }
  }
  if (*P != 0) {
    *Progress = const_cast<CHAR16 *>(P);
    return EFI_INVALID_PARAMETER;
  }
  *Progress = End;
  // On success *BlockSize is the largest index written, as the UEFI
  // specification describes it and OVMF does: Needed - 1, which wraps to
  // MAX_UINTN when only WIDTH=0 blocks were given (an OVMF defect kept so
  // that drivers meet what the firmware does).
  *BlockSize = Needed - 1;
  if (Needed > Available) {
    *BlockSize = Needed;
    if (Block != nullptr) {
      return EFI_BUFFER_TOO_SMALL;
    }
  }
  if (Block == nullptr) {
    // OVMF refuses a NULL block only now, with *BlockSize already set.
    *Progress = Start;
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// --- Finding the driver --------------------------------------------------------------------

EFI_STATUS HiiCore::RouteTarget(const CHAR16 *Request, EFI_HANDLE *DriverHandle, const HiiPackageList **List,
                                std::optional<IfrVarStore> *Store) {
  *DriverHandle = nullptr;
  *List = nullptr;
  Store->reset();
  std::optional<ConfigHeader> Header = ReadConfigHeader(Request);
  if (!Header) {
    return EFI_NOT_FOUND;
  }
  // The package list of that device path whose forms declare the varstore.
  for (const auto &Candidate : mLists) {
    std::optional<std::vector<uint8_t>> Path = DevicePathOf(Candidate->Handle);
    if (!Path || *Path != Header->Path || !Header->HasGuid) {
      continue;
    }
    for (const auto &Package : Candidate->Packages) {
      if (Package[3] != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      for (const IfrVarStore &S : VarStoresOf(Package)) {
        const bool NameMatters = S.OpCode != EFI_IFR_VARSTORE_NAME_VALUE_OP && Header->HasName;
        if (S.Guid == Header->Guid && (!NameMatters || S.Name == Header->Name)) {
          *DriverHandle = Candidate->DriverHandle;
          *List = Candidate.get();
          *Store = S;
          return *DriverHandle != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
        }
      }
    }
  }
  // Otherwise the handle of that device path: routing goes by PATH alone.
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Header->Path.data());
  EFI_HANDLE Found = nullptr;
  if (EFI_ERROR(mOwner.Protocols().LocateDevicePath(&gEfiDevicePathProtocolGuid, &Path, &Found)) ||
      Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *DriverHandle = Found;
  return EFI_SUCCESS;
}

namespace {

// The <RequestElement>s of a varstore: one block per question bound to it,
// in IFR order, identical blocks once, as OVMF writes them for a request of
// <ConfigHdr> alone ("&OFFSET=0000&WIDTH=0001", four lower-case digits, not
// merged).
std::u16string QuestionBlocks(const HiiPackageList &List, const IfrVarStore &Store) {
  std::u16string Blocks;
  std::set<std::pair<UINT32, UINT32>> Seen;
  for (const auto &Package : List.Packages) {
    if (Package[3] != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    auto Parsed = hii::ParseFormPackage(Package);
    if (!Parsed) {
      continue;
    }
    for (const hii::FormSet &Set : Parsed->FormSets) {
      for (const hii::Statement &S : Set.Statements) {
        if (!S.IsQuestion || S.VarStoreId != Store.Id || S.Width == 0 || S.Kind == hii::StatementKind::Ref ||
            S.Kind == hii::StatementKind::Action) {
          continue;
        }
        if (!Seen.insert({S.VarOffset, S.Width}).second) {
          continue;
        }
        char Text[40];
        std::snprintf(Text, sizeof Text, "&OFFSET=%04x&WIDTH=%04x", unsigned(S.VarOffset), unsigned(S.Width));
        Blocks += Widen(Text);
      }
    }
  }
  return Blocks;
}

bool HasBlocks(const CHAR16 *Request) {
  for (const CHAR16 *P = Request; *P != 0; P++) {
    if (StartsWith(P, u"&OFFSET=")) {
      return true;
    }
  }
  return false;
}

} // namespace

// --- ExtractConfig / ExportConfig / RouteConfig -----------------------------------------------

EFI_STATUS HiiCore::ExtractOne(const std::u16string &Request, std::u16string &Input, std::u16string &Results,
                               const CHAR16 **DriverProgress) {
  EFI_HANDLE Driver = nullptr;
  const HiiPackageList *List = nullptr;
  std::optional<IfrVarStore> Store;
  EFI_STATUS Status = RouteTarget(Request.c_str(), &Driver, &List, &Store);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Input = Request;
  if (List != nullptr && !HasBlocks(Request.c_str())) {
    // <ConfigHdr> alone asks for the whole varstore: the request is written
    // from the forms; a varstore without questions is answered with the
    // header itself, without the driver.
    const std::u16string Blocks = QuestionBlocks(*List, *Store);
    if (Blocks.empty()) {
      Results = Request;
      return EFI_SUCCESS;
    }
    Input = Request + Blocks;
  }
  if (Store && Store->OpCode == EFI_IFR_VARSTORE_EFI_OP) {
    // An EFI-variable varstore is read by the routing itself.
    std::vector<uint8_t> Data;
    UINTN Size = 0;
    Status = mOwner.RuntimeServices()->GetVariable(const_cast<CHAR16 *>(Store->Name.c_str()), &Store->Guid,
                                                   nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    Data.resize(Size);
    Status = mOwner.RuntimeServices()->GetVariable(const_cast<CHAR16 *>(Store->Name.c_str()), &Store->Guid,
                                                   nullptr, &Size, Data.data());
    if (EFI_ERROR(Status)) {
      return Status;
    }
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    Status = BlockToConfig(Input.c_str(), Data.data(), Size, &Config, &Progress);
    *DriverProgress = Progress;
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Results = Config;
    FreePool(Config);
    return EFI_SUCCESS;
  }
  auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(
      mOwner.Protocols().Interface(Driver, gEfiHiiConfigAccessProtocolGuid));
  if (Access == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Answer = nullptr;
  Status = Access->ExtractConfig(Access, Input.c_str(), &Progress, &Answer);
  *DriverProgress = Progress;
  HiiAccessCall Call{HiiAccessCall::ExtractConfig, Driver, false, Input, Status, {}};
  if (!EFI_ERROR(Status) && Answer != nullptr) {
    Call.Results = Answer;
    Results = Answer;
  }
  AccessCalls.push_back(Call);
  if (!EFI_ERROR(Status) && Answer == nullptr) {
    Status = EFI_DEVICE_ERROR; // success without results
  }
  if (Answer != nullptr && !EFI_ERROR(Call.Status)) {
    FreePool(Answer);
  }
  return Status;
}

namespace {

// Where Progress goes when the driver failed: OVMF looks for the text the
// driver's Progress points at in the rest of the request, from the start of
// the failing <ConfigRequest> (so a Progress at the driver's terminator
// lands on that start).
CHAR16 *MapProgress(CHAR16 *RequestStart, const std::u16string *DriverInput, const CHAR16 *DriverProgress) {
  if (DriverInput == nullptr || DriverProgress == nullptr || DriverProgress < DriverInput->c_str() ||
      DriverProgress > DriverInput->c_str() + DriverInput->size()) {
    return RequestStart;
  }
  std::u16string_view Rest(DriverProgress);
  std::u16string_view Haystack(RequestStart);
  const size_t At = Haystack.find(Rest);
  return At == std::u16string_view::npos ? RequestStart : RequestStart + At;
}

// The length of the <ConfigRequest> at Text: up to the next "&GUID=".
size_t OneRequestLength(const CHAR16 *Text) {
  size_t Length = 0;
  while (Text[Length] != 0 && !(Length > 0 && StartsWith(Text + Length, u"&GUID="))) {
    Length++;
  }
  return Length;
}

} // namespace

EFI_STATUS HiiCore::ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  if (Request == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  auto *P = const_cast<CHAR16 *>(Request);
  std::u16string All;
  for (;;) {
    if (!StartsWith(P, u"GUID=")) {
      *Progress = P;
      return EFI_INVALID_PARAMETER;
    }
    const size_t Length = OneRequestLength(P);
    std::u16string One;
    std::u16string DriverInput;
    const CHAR16 *DriverProgress = nullptr;
    EFI_STATUS Status = ExtractOne(std::u16string(P, Length), DriverInput, One, &DriverProgress);
    if (EFI_ERROR(Status)) {
      *Progress = MapProgress(P, &DriverInput, DriverProgress);
      return Status;
    }
    All += (All.empty() ? u"" : u"&") + One;
    P += Length;
    if (*P == 0) {
      break;
    }
    P++; // the '&' before the next GUID=
  }
  *Results = PoolString(All);
  if (*Results == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = P;
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::ExportConfig(EFI_STRING *Results) {
  if (Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  std::u16string All;
  for (EFI_HANDLE Driver : mOwner.Protocols().HandlesWith(gEfiHiiConfigAccessProtocolGuid)) {
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(
        mOwner.Protocols().Interface(Driver, gEfiHiiConfigAccessProtocolGuid));
    EFI_STRING Progress = nullptr;
    EFI_STRING Answer = nullptr;
    const EFI_STATUS Status = Access->ExtractConfig(Access, nullptr, &Progress, &Answer);
    HiiAccessCall Call{HiiAccessCall::ExtractConfig, Driver, true, {}, Status, {}};
    if (!EFI_ERROR(Status) && Answer != nullptr) {
      Call.Results = Answer;
      All += (All.empty() ? u"" : u"&") + Call.Results;
      FreePool(Answer);
    }
    AccessCalls.push_back(Call);
  }
  if (All.empty()) {
    return EFI_NOT_FOUND;
  }
  *Results = PoolString(All);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS HiiCore::RouteOne(const std::u16string &Configuration, const CHAR16 **DriverProgress) {
  EFI_HANDLE Driver = nullptr;
  const HiiPackageList *List = nullptr;
  std::optional<IfrVarStore> Store;
  EFI_STATUS Status = RouteTarget(Configuration.c_str(), &Driver, &List, &Store);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Store && Store->OpCode == EFI_IFR_VARSTORE_EFI_OP) {
    // An EFI-variable varstore is written by the routing itself: the
    // variable as it is, the configuration applied, written back with the
    // varstore's attributes.
    CHAR16 *Name = const_cast<CHAR16 *>(Store->Name.c_str());
    UINTN Size = 0;
    Status = mOwner.RuntimeServices()->GetVariable(Name, &Store->Guid, nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    std::vector<uint8_t> Data(Size);
    Status = mOwner.RuntimeServices()->GetVariable(Name, &Store->Guid, nullptr, &Size, Data.data());
    if (EFI_ERROR(Status)) {
      return Status;
    }
    UINTN BlockSize = Size;
    EFI_STRING Progress = nullptr;
    Status = ConfigToBlock(Configuration.c_str(), Data.data(), &BlockSize, &Progress);
    *DriverProgress = Progress;
    if (EFI_ERROR(Status)) {
      return Status;
    }
    return mOwner.RuntimeServices()->SetVariable(Name, &Store->Guid, Store->Attributes, Size, Data.data());
  }
  auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(
      mOwner.Protocols().Interface(Driver, gEfiHiiConfigAccessProtocolGuid));
  if (Access == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING Progress = nullptr;
  Status = Access->RouteConfig(Access, Configuration.c_str(), &Progress);
  *DriverProgress = Progress;
  AccessCalls.push_back({HiiAccessCall::RouteConfig, Driver, false, Configuration, Status, {}});
  return Status;
}

EFI_STATUS HiiCore::RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress) {
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Configuration == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  auto *P = const_cast<CHAR16 *>(Configuration);
  for (;;) {
    if (!StartsWith(P, u"GUID=")) {
      *Progress = P;
      return EFI_INVALID_PARAMETER;
    }
    const size_t Length = OneRequestLength(P);
    const std::u16string One(P, Length);
    const CHAR16 *DriverProgress = nullptr;
    EFI_STATUS Status = RouteOne(One, &DriverProgress);
    if (EFI_ERROR(Status)) {
      *Progress = MapProgress(P, &One, DriverProgress);
      return Status;
    }
    P += Length;
    if (*P == 0) {
      break;
    }
    P++;
  }
  *Progress = P;
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::GetAltConfig(const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
                                 const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                 EFI_STRING *AltCfgResp) {
  if (ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The routing here never adds ALTCFG sections, so none can be found
  // unless a driver wrote them; reading them is not supported.
  return EFI_NOT_FOUND;
}

} // namespace host
