// The scripted form browser of the HII services (see host/HiiBrowser.h).
#include <host/HiiBrowser.h>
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

// The class GUID of the formsets the platform setup shows (SendForm with
// FormSetGuid NULL).
constexpr EFI_GUID kPlatformSetupClass = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

// A varstore of the open formset. Edit and Saved have the same size: questions write to Edit, a
// successful save copies the submitted ranges to Saved, and a discard copies them back.
struct Storage {
  hii::VarStore Info;
  std::u16string Name;
  std::u16string ConfigHdr;
  std::vector<uint8_t> Edit;  // uncommitted
  std::vector<uint8_t> Saved; // as loaded or last saved
  // "&OFFSET=xxxx&WIDTH=xxxx" of every question of the formset bound to it.
  std::u16string Elements;
};

// Builds one block of a configuration request: offset 16 and width 2 give
// "&OFFSET=0010&WIDTH=0002". The text is plain ASCII, so each char widens to one CHAR16.
std::u16string Element(UINT32 Offset, UINT32 Width) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "&OFFSET=%04x&WIDTH=%04x", unsigned(Offset), unsigned(Width));
  return std::u16string(Text, Text + std::strlen(Text));
}

// Actions, refs and reset buttons hold no value, so they get no storage, no defaults and no place
// in a save.
bool IsValueQuestion(const hii::Statement &S) {
  switch (S.Kind) {
  case hii::StatementKind::Checkbox:
  case hii::StatementKind::OneOf:
  case hii::StatementKind::Numeric:
  case hii::StatementKind::OrderedList:
  case hii::StatementKind::Date:
  case hii::StatementKind::Time:
  case hii::StatementKind::String:
  case hii::StatementKind::Password:
    return true;
  default:
    return false;
  }
}

// "&OFFSET=xxxx&WIDTH=xxxx" of every question of a formset bound to a
// varstore, in IFR order, each block once.
std::u16string ElementsOf(const hii::FormSet &Set, EFI_VARSTORE_ID Id, size_t Size) {
  std::u16string Elements;
  std::set<std::u16string> Seen;
  for (const hii::Statement &Q : Set.Statements) {
    // A block reaching past the end of the varstore is left out, under the same bounds as
    // Session::StorageOf, so the request covers only bytes that Edit has.
    if (IsValueQuestion(Q) && Q.VarStoreId == Id && Q.Width != 0 && size_t(Q.VarOffset) + Q.Width <= Size) {
      std::u16string E = Element(Q.VarOffset, Q.Width);
      // Several questions may share a block, for example the same setting shown on two forms.
      if (Seen.insert(E).second) {
        Elements += E;
      }
    }
  }
  return Elements;
}

bool IsText(const hii::Statement &S) {
  return S.Kind == hii::StatementKind::String || S.Kind == hii::StatementKind::Password;
}

// The type passed to the driver's Callback. For the kinds listed the statement kind decides;
// one-of and numeric questions take the type their value was declared with.
UINT8 TypeOf(const hii::Statement &S) {
  switch (S.Kind) {
  case hii::StatementKind::Action:
    return EFI_IFR_TYPE_ACTION;
  case hii::StatementKind::Ref:
    return EFI_IFR_TYPE_REF;
  case hii::StatementKind::Checkbox:
    return EFI_IFR_TYPE_BOOLEAN;
  case hii::StatementKind::String:
  case hii::StatementKind::Password:
    return EFI_IFR_TYPE_STRING;
  case hii::StatementKind::Date:
    return EFI_IFR_TYPE_DATE;
  case hii::StatementKind::Time:
    return EFI_IFR_TYPE_TIME;
  case hii::StatementKind::OrderedList:
    return EFI_IFR_TYPE_BUFFER;
  default:
    return S.ValueType;
  }
}

// The bytes a numeric value occupies.
UINT32 NumberWidth(const hii::Statement &S) {
  // A question without storage may have no width of its own; its type then decides, so
  // EFI_IFR_TYPE_NUM_SIZE_32 gives 4. Booleans and 8-bit numbers end in the default of 1.
  if (S.Width != 0) {
    return S.Width;
  }
  switch (TypeOf(S)) {
  case EFI_IFR_TYPE_NUM_SIZE_16:
    return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    return 8;
  case EFI_IFR_TYPE_DATE:
    return sizeof(EFI_HII_DATE);
  case EFI_IFR_TYPE_TIME:
    return sizeof(EFI_HII_TIME);
  default:
    return 1;
  }
}

// Takes the low Width bytes, little-endian, and leaves the rest zero: bytes 34 12 FF with width 2
// give 0x1234. More than eight bytes are cut to eight.
UINT64 NumberOf(const EFI_IFR_TYPE_VALUE &Value, UINT32 Width) {
  UINT64 Number = 0;
  std::memcpy(&Number, &Value, std::min<size_t>(Width, sizeof Number));
  return Number;
}

} // namespace

// The state of the one formset being shown. Set points into Parsed, and statement pointers point
// into Set, so when Refresh replaces Parsed all of them become invalid. Code that calls a driver
// keeps question IDs and looks the statement up again.
struct FormBrowser::Session {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HANDLE Driver = nullptr;
  // Null when the package list has no driver handle; Access::Callback then answers
  // EFI_UNSUPPORTED.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  // The package list's revision when it was last parsed. Refresh compares it to see whether the
  // forms changed.
  uint64_t Revision = 0;
  // A copy, so that Refresh can find the same formset again in freshly parsed packages.
  EFI_GUID FormSetGuid{};
  std::unique_ptr<hii::PackageSet> Parsed;
  const hii::FormSet *Set = nullptr;
  std::vector<Storage> Storages;
  // Questions without storage keep their value here.
  std::map<EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE> Values;
  // For questions without storage, the saved maps play the part that Storage::Saved plays for
  // varstores.
  std::map<EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE> SavedValues;
  std::map<EFI_QUESTION_ID, std::u16string> Texts;
  std::map<EFI_QUESTION_ID, std::u16string> SavedTexts;
  // The string that holds a string question's text for Callback.
  std::map<EFI_QUESTION_ID, EFI_STRING_ID> StringIds;
  std::vector<EFI_FORM_ID> Forms; // the way to the current form
  std::string Language;           // the language strings are read in

  const hii::Statement *Question(EFI_QUESTION_ID Id) const { return Set->FindQuestion(Id); }

  // Null tells the caller that the value lives in Values or Texts instead. That is the answer for
  // questions without a varstore, for name/value varstores, which are not in Storages, and for
  // blocks that do not fit: offset 6 with width 4 fails in an 8-byte varstore.
  Storage *StorageOf(const hii::Statement &S) {
    if (S.VarStoreId == 0 || !IsValueQuestion(S) || S.Width == 0) {
      return nullptr;
    }
    for (Storage &St : Storages) {
      if (St.Info.Id == S.VarStoreId) {
        return size_t(S.VarOffset) + S.Width <= St.Edit.size() ? &St : nullptr;
      }
    }
    return nullptr;
  }
};

FormBrowser::FormBrowser(HiiCore &Core) : mCore(Core) {}
FormBrowser::~FormBrowser() = default;

// Drops the session without FORM_CLOSE callbacks, unlike Close, and forgets the script and the
// call log too.
void FormBrowser::Reset() {
  mSession.reset();
  mCalls.clear();
  mScript = nullptr;
  mSendForms = 0;
  mResetRequired = false;
  mReconnectRequested = false;
}

bool FormBrowser::IsOpen() const {
  return mSession != nullptr;
}
EFI_FORM_ID FormBrowser::CurrentForm() const {
  return mSession ? mSession->Forms.back() : 0;
}
EFI_HII_HANDLE FormBrowser::OpenHandle() const {
  return mSession ? mSession->Handle : nullptr;
}

// Filters the call log; the result keeps the order in which the calls were made.
std::vector<BrowserCall> FormBrowser::Callbacks(EFI_BROWSER_ACTION Action) const {
  std::vector<BrowserCall> Result;
  for (const BrowserCall &Call : mCalls) {
    if (Call.Function == BrowserCall::Callback && Call.Action == Action) {
      Result.push_back(Call);
    }
  }
  return Result;
}

std::vector<BrowserCall> FormBrowser::ConfigCalls(BrowserCall::Kind Function) const {
  std::vector<BrowserCall> Result;
  for (const BrowserCall &Call : mCalls) {
    if (Call.Function == Function) {
      Result.push_back(Call);
    }
  }
  return Result;
}

// --- Values ---------------------------------------------------------------------------

namespace {

// Reads and writes question values and calls the driver on behalf of FormBrowser. It holds
// references into the session, so callers build a new one after a driver callback and Refresh,
// which may have ended that session.
struct Access {
  HiiCore &Core;
  FormBrowser::Session &S;
  std::vector<BrowserCall> &Calls;

  std::u16string TextOf(const hii::Statement &Q) {
    if (Storage *St = S.StorageOf(Q)) {
      std::u16string Text;
      // Reads whole CHAR16 units up to the first NUL or the end of the field. With an odd width
      // the last byte is ignored: width 5 reads at 0 and 2 only.
      for (size_t Index = 0; Index + 1 < Q.Width; Index += 2) {
        const CHAR16 C = CHAR16(Read16(&St->Edit[Q.VarOffset + Index]));
        if (C == 0) {
          break;
        }
        Text.push_back(C);
      }
      return Text;
    }
    return S.Texts[Q.QuestionId];
  }

  void WriteText(const hii::Statement &Q, std::u16string_view Text) {
    if (Storage *St = S.StorageOf(Q)) {
      // Fills the whole field, low byte first: "ab" in an 8-byte field is stored as a, b and two
      // NULs, so nothing of a longer old text remains. Text that does not fit is cut, and a full
      // field has no terminator, which TextOf allows for.
      for (size_t Index = 0; Index + 1 < Q.Width; Index += 2) {
        const CHAR16 C = Index / 2 < Text.size() ? Text[Index / 2] : 0;
        St->Edit[Q.VarOffset + Index] = uint8_t(C);
        St->Edit[Q.VarOffset + Index + 1] = uint8_t(C >> 8);
      }
    } else {
      S.Texts[Q.QuestionId] = std::u16string(Text);
    }
    // The driver sees the text through a string ID, so the string behind it has to follow each
    // change.
    UpdateStringId(Q, Text);
  }

  // The string ID a string question's value is passed as: a string of the
  // formset's package list in every language, holding the text.
  EFI_STRING_ID StringIdOf(const hii::Statement &Q) {
    // The ID is made once per question and reused, so reading a question again does not add
    // another string.
    auto It = S.StringIds.find(Q.QuestionId);
    if (It != S.StringIds.end()) {
      return It->second;
    }
    return UpdateStringId(Q, TextOf(Q));
  }

  // Creates the question's string on first use and later rewrites it under the same ID in each
  // language of the list. Returns 0 when the list has no language or the string cannot be created.
  EFI_STRING_ID UpdateStringId(const hii::Statement &Q, std::u16string_view Text) {
    // A string_view need not end in a NUL, but the calls below take C strings.
    const std::u16string Value(Text);
    const std::vector<std::string> Languages = Core.Languages(S.Handle);
    if (Languages.empty()) {
      return 0;
    }
    auto It = S.StringIds.find(Q.QuestionId);
    if (It == S.StringIds.end()) {
      EFI_STRING_ID Id = 0;
      if (EFI_ERROR(Core.NewString(S.Handle, &Id, Languages[0].c_str(), nullptr, Value.c_str(), nullptr))) {
        return 0;
      }
      S.StringIds[Q.QuestionId] = Id;
      return Id;
    }
    for (const std::string &Language : Languages) {
      Core.SetString(S.Handle, It->second, Language.c_str(), Value.c_str(), nullptr);
    }
    return It->second;
  }

  // ID 0 and an ID with no string in the session's language both read as empty text.
  std::u16string StringText(EFI_STRING_ID Id) {
    if (Id == 0) {
      return {};
    }
    return Core.StringOf(S.Handle, Id, S.Language).value_or(u"");
  }

  // Returns the value in the form the driver expects. V starts zeroed, so the bytes beyond a
  // narrow value are defined.
  EFI_IFR_TYPE_VALUE Read(const hii::Statement &Q) {
    EFI_IFR_TYPE_VALUE V{};
    if (Q.Kind == hii::StatementKind::Action) {
      V.string = Q.QuestionConfig;
    } else if (Q.Kind == hii::StatementKind::Ref) {
      V.ref.QuestionId = Q.RefQuestionId;
      V.ref.FormId = Q.RefFormId;
      V.ref.FormSetGuid = Q.RefFormSetGuid;
      V.ref.DevicePath = Q.RefDevicePath;
    } else if (IsText(Q)) {
      V.string = StringIdOf(Q);
    } else if (Storage *St = S.StorageOf(Q)) {
      // At most the size of the value union is copied, even when the question's block is wider.
      std::memcpy(&V, &St->Edit[Q.VarOffset], std::min<size_t>(Q.Width, sizeof V));
    } else {
      V = S.Values[Q.QuestionId];
    }
    return V;
  }

  // The counterpart of Read: for text, V carries a string ID whose text is stored. Actions and
  // refs keep no value, so writing to them does nothing.
  void Write(const hii::Statement &Q, const EFI_IFR_TYPE_VALUE &V) {
    if (IsText(Q)) {
      WriteText(Q, StringText(V.string));
    } else if (Storage *St = S.StorageOf(Q)) {
      std::memcpy(&St->Edit[Q.VarOffset], &V, std::min<size_t>(Q.Width, sizeof V));
    } else if (Q.Kind != hii::StatementKind::Action && Q.Kind != hii::StatementKind::Ref) {
      S.Values[Q.QuestionId] = V;
    }
  }

  // The value as conditions and QuestionValue see it. Text, ordered lists and statements without a
  // value have no single number and give nullopt.
  std::optional<UINT64> Number(const hii::Statement &Q) {
    if (!IsValueQuestion(Q) || IsText(Q) || Q.Kind == hii::StatementKind::OrderedList) {
      return std::nullopt;
    }
    return NumberOf(Read(Q), NumberWidth(Q));
  }

  // The returned function keeps a pointer to this Access and must not be used after it is gone.
  hii::QuestionValueFn ValuesFn() {
    return [this](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
      const hii::Statement *Q = S.Question(Id);
      return Q == nullptr ? std::nullopt : Number(*Q);
    };
  }

  // A question's standard default (or that of DefaultId), if it has one.
  void ApplyDefault(const hii::Statement &Q, EFI_DEFAULT_ID DefaultId) {
    const hii::Default *D = Q.FindDefault(DefaultId);
    // Without a default, or with one given as an expression, the question keeps its current value.
    if (D == nullptr || D->ValueExpr) {
      return;
    }
    if (IsText(Q)) {
      // The default of a text question is a string ID, so its text is looked up first.
      WriteText(Q, StringText(EFI_STRING_ID(D->Value.Number)));
      return;
    }
    EFI_IFR_TYPE_VALUE V{};
    std::memcpy(&V, D->Value.Bytes.data(), std::min(D->Value.Bytes.size(), sizeof V));
    Write(Q, V);
  }

  // Calls the driver and logs the call. V goes in and out: the log's Value keeps what was passed
  // and ValueOut what the driver left. Without a config access protocol nothing is called and
  // nothing is logged.
  EFI_STATUS Callback(const hii::Statement &Q, EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE &V,
                      EFI_BROWSER_ACTION_REQUEST &Request) {
    // Preset so that a driver that leaves the request untouched asks for nothing.
    Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    if (S.Access == nullptr) {
      return EFI_UNSUPPORTED;
    }
    BrowserCall Call;
    Call.Function = BrowserCall::Callback;
    Call.Action = Action;
    Call.QuestionId = Q.QuestionId;
    Call.Type = TypeOf(Q);
    Call.Value = V;
    // Everything the call needs is copied out of Q and the session beforehand.
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *Protocol = S.Access;
    const EFI_QUESTION_ID Id = Q.QuestionId;
    const UINT8 Type = Call.Type;
    // Q may not outlive the call: the driver may update its forms.
    Call.Status = Protocol->Callback(Protocol, Action, Id, Type, &V, &Request);
    Call.ValueOut = V;
    Call.ActionRequest = Request;
    Calls.push_back(Call);
    return Call.Status;
  }
};

} // namespace

// --- Opening --------------------------------------------------------------------------

namespace {

// Parses the forms of a package list and finds the formset.
std::unique_ptr<hii::PackageSet> ParseForms(HiiCore &Core, EFI_HII_HANDLE Handle) {
  const std::vector<uint8_t> Bytes = Core.Export(Handle);
  auto Parsed = hii::ParsePackageList(Bytes);
  if (!Parsed) {
    return nullptr;
  }
  return std::make_unique<hii::PackageSet>(std::move(*Parsed));
}

// Matches the formset GUID or one of its class GUIDs, first match in list order. Only a caller
// that named no GUID falls back to the first formset; a GUID that was asked for and not found
// gives null.
const hii::FormSet *PickFormSet(const hii::PackageSet &Parsed, const EFI_GUID *Guid) {
  const std::vector<const hii::FormSet *> Sets = Parsed.FormSets();
  const EFI_GUID Wanted = Guid == nullptr ? kPlatformSetupClass : *Guid;
  for (const hii::FormSet *Set : Sets) {
    if (Set->Guid == Wanted ||
        std::find(Set->ClassGuids.begin(), Set->ClassGuids.end(), Wanted) != Set->ClassGuids.end()) {
      return Set;
    }
  }
  return Guid == nullptr && !Sets.empty() ? Sets.front() : nullptr;
}

} // namespace

// Builds the session in a local and sets mSession only once nothing can fail any more, so an error
// leaves the browser closed. Callbacks in the final EnterForm may close the session again; the
// result is still EFI_SUCCESS.
EFI_STATUS FormBrowser::Open(EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId) {
  if (mSession) {
    return EFI_ALREADY_STARTED;
  }
  const HiiPackageList *List = static_cast<const HiiCore &>(mCore).Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto S = std::make_unique<Session>();
  S->Handle = Handle;
  S->Revision = List->Revision;
  S->Parsed = ParseForms(mCore, Handle);
  if (!S->Parsed) {
    return EFI_NOT_FOUND;
  }
  S->Set = PickFormSet(*S->Parsed, FormSetGuid);
  if (S->Set == nullptr || S->Set->Forms.empty()) {
    return EFI_NOT_FOUND;
  }
  S->FormSetGuid = S->Set->Guid;
  // Form ID 0 asks for the formset's first form.
  const hii::Form *Form = FormId == 0 ? &S->Set->Forms.front() : S->Set->FindForm(FormId);
  if (Form == nullptr) {
    return EFI_NOT_FOUND;
  }
  S->Forms.push_back(Form->Id);
  S->Driver = List->DriverHandle;
  if (S->Driver != nullptr) {
    S->Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(
        mCore.Owner().Protocols().Interface(S->Driver, gEfiHiiConfigAccessProtocolGuid));
  }
  // Strings are read in the platform's language when the list has it.
  const std::vector<std::string> Languages = mCore.Languages(Handle);
  std::optional<Variable> PlatformLang =
      mCore.Owner().Variables().Find(u"PlatformLang", gEfiGlobalVariableGuid);
  std::string Platform;
  if (PlatformLang) {
    // The variable's data may end in a NUL, which must not take part in the comparison: "en-US"
    // plus NUL gives "en-US".
    Platform.assign(PlatformLang->Data.begin(),
                    std::find(PlatformLang->Data.begin(), PlatformLang->Data.end(), 0));
  }
  // The platform's language if the list has it, otherwise the list's first language, and empty if
  // it has none.
  S->Language = std::find(Languages.begin(), Languages.end(), Platform) != Languages.end() ? Platform
                : Languages.empty()                                                        ? std::string()
                                    : Languages.front();

  // The varstores: a ConfigHdr each, with the list's device path.
  std::vector<uint8_t> Path = mCore.DevicePathOf(Handle).value_or(std::vector<uint8_t>{});
  // A list without a device path of its own borrows that of its driver handle, because the path is
  // part of each ConfigHdr.
  if (Path.empty() && S->Driver != nullptr) {
    auto *DriverPath = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        mCore.Owner().Protocols().Interface(S->Driver, gEfiDevicePathProtocolGuid));
    if (DriverPath != nullptr) {
      const auto *Bytes = reinterpret_cast<const uint8_t *>(DriverPath);
      Path.assign(Bytes, Bytes + DevicePathSize(DriverPath));
    }
  }
  for (const hii::VarStore &V : S->Set->VarStores) {
    if (V.Kind == hii::VarStoreKind::NameValue) {
      continue; // name/value varstores are not kept by this browser
    }
    Storage St;
    St.Info = V;
    St.Name.assign(V.Name.begin(), V.Name.end());
    St.ConfigHdr = HiiConfigHdr(V.Guid, St.Name, Path);
    // Zero-filled, so bytes that neither the driver nor a default supplies have a known value.
    St.Edit.assign(V.Size, 0);
    St.Elements = ElementsOf(*S->Set, V.Id, V.Size);
    S->Storages.push_back(std::move(St));
  }
  // From here on the session must be reachable through mSession, since the callbacks in EnterForm
  // look for it there. Moving the pointer does not move the session.
  mSession = std::move(S);
  Session &Sn = *mSession;
  Access A{mCore, Sn, mCalls};

  // Questions without storage start at their defaults; each varstore is
  // loaded through the routing protocol, or gets its questions' defaults
  // when that fails.
  for (const hii::Statement &Q : Sn.Set->Statements) {
    if (IsValueQuestion(Q) && Sn.StorageOf(Q) == nullptr) {
      A.ApplyDefault(Q, EFI_HII_DEFAULT_CLASS_STANDARD);
    }
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = mCore.ConfigRouting();
  for (Storage &St : Sn.Storages) {
    char Width[16];
    // One request covers the whole varstore: 16 bytes give "&OFFSET=0&WIDTH=0010".
    std::snprintf(Width, sizeof Width, "%04x", unsigned(St.Edit.size()));
    BrowserCall Call;
    Call.Function = BrowserCall::ExtractConfig;
    Call.Request = St.ConfigHdr + u"&OFFSET=0&WIDTH=" + std::u16string(Width, Width + std::strlen(Width));
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    Call.Status = Routing->ExtractConfig(Routing, Call.Request.c_str(), &Progress, &Results);
    if (!EFI_ERROR(Call.Status) && Results != nullptr) {
      Call.Results = Results;
      // Default sections (ALTCFG) that may follow are not current values.
      const size_t Alt = Call.Results.find(u"&GUID=");
      // The leading header starts with "GUID=" without an ampersand, so the first match begins a
      // later section. With no match, npos makes substr keep the whole string.
      std::u16string Current = Call.Results.substr(0, Alt);
      UINTN Size = St.Edit.size();
      Routing->ConfigToBlock(Routing, Current.c_str(), St.Edit.data(), &Size, &Progress);
      // Results is a pool buffer that is released here; the log holds its own copy.
      mCore.FreePool(Results);
    }
    // Logged whether or not it succeeded, so a test can see the failing status.
    mCalls.push_back(Call);
    if (EFI_ERROR(Call.Status)) {
      for (const hii::Statement &Q : Sn.Set->Statements) {
        if (Sn.StorageOf(Q) == &St) {
          A.ApplyDefault(Q, EFI_HII_DEFAULT_CLASS_STANDARD);
        }
      }
    }
    // What was loaded, or the defaults standing in for it, is the baseline that HasChanges and
    // Discard work against.
    St.Saved = St.Edit;
  }
  Sn.SavedValues = Sn.Values;
  Sn.SavedTexts = Sn.Texts;
  // Comes last because callbacks may replace or end the session, after which Sn must not be used.
  // Values that RETRIEVE supplies arrive after the baseline was taken and so count as unsaved
  // changes.
  EnterForm();
  return EFI_SUCCESS;
}

// --- Forms and callbacks -------------------------------------------------------------------

void FormBrowser::Refresh() {
  // Called after driver callbacks to catch up with what the driver did to its package list. It may
  // end the session, so callers test mSession afterwards.
  if (!mSession) {
    return;
  }
  Session &S = *mSession;
  const HiiPackageList *List = static_cast<const HiiCore &>(mCore).Find(S.Handle);
  if (List == nullptr) {
    mSession.reset(); // the package list went away under the browser
    return;
  }
  // With an unchanged revision nothing is parsed again, and existing statement pointers stay
  // valid.
  if (List->Revision == S.Revision) {
    return;
  }
  S.Revision = List->Revision;
  // Parsed into a local first, because the old set must stay until the formset has been found in
  // the new one.
  std::unique_ptr<hii::PackageSet> Parsed = ParseForms(mCore, S.Handle);
  const hii::FormSet *Set = Parsed ? PickFormSet(*Parsed, &S.FormSetGuid) : nullptr;
  if (Set == nullptr || Set->Forms.empty()) {
    mSession.reset();
    return;
  }
  // This frees the old set and with it each statement that was pointed to before; Set has to
  // follow at once.
  S.Parsed = std::move(Parsed);
  S.Set = Set;
  // The buffers are kept, so unsaved edits survive a form update. Only the list of blocks is
  // rebuilt from the new questions.
  for (Storage &St : S.Storages) {
    St.Elements = ElementsOf(*S.Set, St.Info.Id, St.Edit.size());
  }
  // Goes back past forms that no longer exist: with 2 and 5 removed, the way 1, 2, 5 becomes 1.
  // The last entry is not popped but replaced by the formset's first form if it is gone as well.
  while (S.Forms.size() > 1 && S.Set->FindForm(S.Forms.back()) == nullptr) {
    S.Forms.pop_back();
  }
  if (S.Set->FindForm(S.Forms.back()) == nullptr) {
    S.Forms.back() = S.Set->Forms.front().Id;
  }
}

// Returns IDs and not pointers, because callers run callbacks between the questions and these may
// replace the statements.
std::vector<EFI_QUESTION_ID> FormBrowser::CallbackQuestions(EFI_FORM_ID FormId) const {
  std::vector<EFI_QUESTION_ID> Ids;
  const hii::Form *Form = mSession ? mSession->Set->FindForm(FormId) : nullptr;
  if (Form == nullptr) {
    return Ids;
  }
  for (size_t Index : Form->Statements) {
    const hii::Statement &Q = mSession->Set->Statements[Index];
    if (Q.IsQuestion && (Q.QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0) {
      Ids.push_back(Q.QuestionId);
    }
  }
  return Ids;
}

// Calls the driver for each callback question of the current form, refreshing after each call. The
// list of IDs is taken once, so questions added meanwhile are not visited in this round.
void FormBrowser::FormCallbacks(EFI_BROWSER_ACTION Action) {
  if (!mSession) {
    return;
  }
  const EFI_FORM_ID FormId = mSession->Forms.back();
  for (EFI_QUESTION_ID Id : CallbackQuestions(FormId)) {
    // An earlier callback or its request may have closed the browser or moved to another form; the
    // remaining questions then no longer apply.
    if (!mSession || mSession->Forms.back() != FormId) {
      return;
    }
    const hii::Statement *Q = mSession->Question(Id);
    if (Q == nullptr) {
      continue;
    }
    Access A{mCore, *mSession, mCalls};
    EFI_IFR_TYPE_VALUE V = A.Read(*Q);
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    const EFI_STATUS Status = A.Callback(*Q, Action, V, Request);
    Refresh();
    if (!mSession || EFI_ERROR(Status)) {
      continue;
    }
    if (Action == EFI_BROWSER_ACTION_RETRIEVE) {
      // The value RETRIEVE returns is the question's value from now on.
      if (const hii::Statement *Now = mSession->Question(Id)) {
        Access{mCore, *mSession, mCalls}.Write(*Now, V);
      }
    }
    // Requests made while closing are ignored. Obeying one could call Leave, which sends
    // FORM_CLOSE again and would recurse.
    if (Action != EFI_BROWSER_ACTION_FORM_CLOSE) {
      HandleRequest(Request, Id);
    }
  }
}

// The driver hears FORM_OPEN for the whole form before any RETRIEVE. If the first round closes the
// session, the second returns at once.
void FormBrowser::EnterForm() {
  FormCallbacks(EFI_BROWSER_ACTION_FORM_OPEN);
  FormCallbacks(EFI_BROWSER_ACTION_RETRIEVE);
}

// Callbacks run while the session still exists. Edits that were not saved are lost with it.
void FormBrowser::Leave() {
  if (!mSession) {
    return;
  }
  FormCallbacks(EFI_BROWSER_ACTION_FORM_CLOSE);
  mSession.reset();
}

EFI_STATUS FormBrowser::Back() {
  if (!mSession) {
    return EFI_NOT_READY;
  }
  // There is no form to go back to from the first one, so the browser closes.
  if (mSession->Forms.size() <= 1) {
    Leave();
    return EFI_SUCCESS;
  }
  FormCallbacks(EFI_BROWSER_ACTION_FORM_CLOSE);
  // A FORM_CLOSE callback can end the session through Refresh, for example by removing the package
  // list.
  if (!mSession) {
    return EFI_SUCCESS;
  }
  mSession->Forms.pop_back();
  EnterForm();
  return EFI_SUCCESS;
}

EFI_STATUS FormBrowser::Close() {
  if (!mSession) {
    return EFI_NOT_READY;
  }
  Leave();
  return EFI_SUCCESS;
}

// Carries out what a callback asked for. Several requests end the session or change the form, so
// callers must test mSession and look the question up again afterwards.
void FormBrowser::HandleRequest(EFI_BROWSER_ACTION_REQUEST Request, EFI_QUESTION_ID Question) {
  if (!mSession || Request == EFI_BROWSER_ACTION_REQUEST_NONE) {
    return;
  }
  // Taken before anything runs, so that OnForm means the form on which the request was made.
  const EFI_FORM_ID FormId = mSession->Forms.back();
  auto OnForm = [FormId](const hii::Statement &Q) { return Q.FormId == FormId; };
  auto All = [](const hii::Statement &) { return true; };
  switch (Request) {
  // RESET, SUBMIT and EXIT concern the whole formset and close the browser; the FORM_ requests
  // below touch only questions of the current form.
  case EFI_BROWSER_ACTION_REQUEST_RESET:
    mResetRequired = true;
    DiscardWhere(All, true);
    Leave();
    break;
  case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    SaveWhere(All, true);
    Leave();
    break;
  case EFI_BROWSER_ACTION_REQUEST_EXIT:
    DiscardWhere(All, true);
    Leave();
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
    SaveWhere(OnForm, false);
    // Leaving one form leads to the form before it, and closes the browser only from the first.
    Back();
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
    DiscardWhere(OnForm, false);
    Back();
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    SaveWhere(OnForm, false);
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
    DiscardWhere(OnForm, false);
    break;
  case EFI_BROWSER_ACTION_REQUEST_RECONNECT:
    mReconnectRequested = true;
    break;
  case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY:
    // Saves just the question whose callback made the request; other edits on the form stay
    // pending.
    SaveWhere([Question](const hii::Statement &Q) { return Q.QuestionId == Question; }, false);
    break;
  default:
    break;
  }
}

// --- Saving and discarding -------------------------------------------------------------

namespace {

// St must be what StorageOf returned for Q. That check keeps the range inside Edit, and Saved has
// the same size.
bool Differs(const Storage &St, const hii::Statement &Q) {
  return !std::equal(St.Edit.begin() + Q.VarOffset, St.Edit.begin() + Q.VarOffset + Q.Width,
                     St.Saved.begin() + Q.VarOffset);
}

} // namespace

// Saves in three steps: each varstore's changed blocks go through the routing protocol, then
// questions without storage are copied, then drivers get SUBMITTED callbacks. An error returns at
// once, so varstores handled earlier stay saved and later ones stay pending.
EFI_STATUS FormBrowser::SaveWhere(const std::function<bool(const hii::Statement &)> &Which,
                                  bool WholeFormSet) {
  if (!mSession) {
    return EFI_NOT_READY;
  }
  Session &S = *mSession;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = mCore.ConfigRouting();
  // Set only when a varstore was routed. If nothing but storage-less questions changed, they are
  // saved without SUBMITTED callbacks.
  bool Submitted = false;
  for (Storage &St : S.Storages) {
    std::u16string Elements;
    std::set<std::u16string> Seen;
    std::vector<const hii::Statement *> Changed;
    for (const hii::Statement &Q : S.Set->Statements) {
      // Only changed blocks are submitted, so the driver does not see values the user left alone.
      if (!Which(Q) || S.StorageOf(Q) != &St || !Differs(St, Q)) {
        continue;
      }
      Changed.push_back(&Q);
      std::u16string E = Element(Q.VarOffset, Q.Width);
      if (Seen.insert(E).second) {
        Elements += E;
      }
    }
    if (Changed.empty()) {
      continue;
    }
    // For one changed 2-byte question at offset 16 this is the header plus
    // "&OFFSET=0010&WIDTH=0002"; BlockToConfig adds the values from Edit.
    const std::u16string Request = St.ConfigHdr + Elements;
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status =
        Routing->BlockToConfig(Routing, Request.c_str(), St.Edit.data(), St.Edit.size(), &Config, &Progress);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    BrowserCall Call;
    Call.Function = BrowserCall::RouteConfig;
    // Copied into the log before the pool buffer is freed; the copy is also what RouteConfig
    // receives.
    Call.Request = Config;
    mCore.FreePool(Config);
    Call.Status = Routing->RouteConfig(Routing, Call.Request.c_str(), &Progress);
    mCalls.push_back(Call);
    if (EFI_ERROR(Call.Status)) {
      return Call.Status;
    }
    // Only after the routing succeeded do the edits become the saved state, and only then do the
    // questions' reset and reconnect flags count.
    for (const hii::Statement *Q : Changed) {
      std::copy(St.Edit.begin() + Q->VarOffset, St.Edit.begin() + Q->VarOffset + Q->Width,
                St.Saved.begin() + Q->VarOffset);
      if ((Q->QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) != 0) {
        mResetRequired = true;
      }
      if ((Q->QuestionFlags & EFI_IFR_FLAG_RECONNECT_REQUIRED) != 0) {
        mReconnectRequested = true;
      }
    }
    Submitted = true;
  }
  for (const hii::Statement &Q : S.Set->Statements) {
    if (Which(Q) && IsValueQuestion(Q) && S.StorageOf(Q) == nullptr) {
      S.SavedValues[Q.QuestionId] = S.Values[Q.QuestionId];
      S.SavedTexts[Q.QuestionId] = S.Texts[Q.QuestionId];
    }
  }
  if (!Submitted) {
    return EFI_SUCCESS;
  }
  // The drivers learn that their questions were submitted.
  std::vector<EFI_QUESTION_ID> Ids;
  // A save of the whole formset tells the callback questions of all its forms. Any narrower save,
  // even of one question, tells those of the current form.
  if (WholeFormSet) {
    for (const hii::Form &F : S.Set->Forms) {
      for (EFI_QUESTION_ID Id : CallbackQuestions(F.Id)) {
        Ids.push_back(Id);
      }
    }
  } else {
    Ids = CallbackQuestions(S.Forms.back());
  }
  // The IDs were collected beforehand because each callback may replace the statements or end the
  // session. S is not used past this point for the same reason.
  for (EFI_QUESTION_ID Id : Ids) {
    if (!mSession) {
      break;
    }
    if (const hii::Statement *Q = mSession->Question(Id)) {
      Access A{mCore, *mSession, mCalls};
      EFI_IFR_TYPE_VALUE V = A.Read(*Q);
      EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
      // This is a notice only: neither the value nor the request the driver leaves is acted on.
      A.Callback(*Q, EFI_BROWSER_ACTION_SUBMITTED, V, Request);
      Refresh();
    }
  }
  return EFI_SUCCESS;
}

// Puts saved values back without calling the driver. With WholeFormSet everything is restored and
// Which is not consulted.
void FormBrowser::DiscardWhere(const std::function<bool(const hii::Statement &)> &Which, bool WholeFormSet) {
  if (!mSession) {
    return;
  }
  Session &S = *mSession;
  if (WholeFormSet) {
    for (Storage &St : S.Storages) {
      St.Edit = St.Saved;
    }
    S.Values = S.SavedValues;
    S.Texts = S.SavedTexts;
  } else {
    for (const hii::Statement &Q : S.Set->Statements) {
      if (!Which(Q)) {
        continue;
      }
      if (Storage *St = S.StorageOf(Q)) {
        std::copy(St->Saved.begin() + Q.VarOffset, St->Saved.begin() + Q.VarOffset + Q.Width,
                  St->Edit.begin() + Q.VarOffset);
      } else if (IsValueQuestion(Q)) {
        S.Values[Q.QuestionId] = S.SavedValues[Q.QuestionId];
        S.Texts[Q.QuestionId] = S.SavedTexts[Q.QuestionId];
      }
    }
  }
  // String questions pass their text as a string: keep it in step.
  Access A{mCore, S, mCalls};
  // Walks a copy, because UpdateStringId works on the same map and can insert into it.
  for (const auto &[Id, StringId] : std::map<EFI_QUESTION_ID, EFI_STRING_ID>(S.StringIds)) {
    if (const hii::Statement *Q = S.Question(Id)) {
      A.UpdateStringId(*Q, A.TextOf(*Q));
    }
  }
}

EFI_STATUS FormBrowser::Save() {
  return SaveWhere([](const hii::Statement &) { return true; }, true);
}

// Restores the values but keeps the session open on the same form.
EFI_STATUS FormBrowser::Discard() {
  if (!mSession) {
    return EFI_NOT_READY;
  }
  DiscardWhere([](const hii::Statement &) { return true; }, true);
  return EFI_SUCCESS;
}

bool FormBrowser::HasChanges() const {
  if (!mSession) {
    return false;
  }
  Session &S = *mSession;
  for (const hii::Statement &Q : S.Set->Statements) {
    // Only bytes that belong to a question are compared; a difference elsewhere in the varstore
    // does not count, as no save would submit it.
    if (Storage *St = S.StorageOf(Q)) {
      if (Differs(*St, Q)) {
        return true;
      }
    }
  }
  for (const auto &[Id, Value] : S.Values) {
    auto Saved = S.SavedValues.find(Id);
    // Compares the whole value union, not just the bytes the question's type uses.
    if (Saved == S.SavedValues.end() || std::memcmp(&Saved->second, &Value, sizeof Value) != 0) {
      return true;
    }
  }
  return S.Texts != S.SavedTexts;
}

// --- The user changing things ---------------------------------------------------------------

EFI_STATUS FormBrowser::UserQuestion(EFI_QUESTION_ID Id, const hii::Statement **Out) {
  *Out = nullptr;
  // The gate for all user input: the question must be on the current form, visible, enabled and
  // writable. A question on another form of the formset is reported as not found.
  if (!mSession) {
    return EFI_NOT_READY;
  }
  const hii::Statement *Q = mSession->Question(Id);
  if (Q == nullptr || Q->FormId != mSession->Forms.back()) {
    return EFI_NOT_FOUND;
  }
  Access A{mCore, *mSession, mCalls};
  // Conditions are evaluated against the edited values, so an unsaved change elsewhere can already
  // hide or grey out this question.
  const hii::Visibility Seen = hii::EvaluateConditions(*Q, A.ValuesFn());
  if (Seen.Suppressed || Seen.Disabled || Seen.GrayedOut || Q->Locked ||
      (Q->QuestionFlags & EFI_IFR_FLAG_READ_ONLY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  *Out = Q;
  return EFI_SUCCESS;
}

// Callers must have checked that the session is open and the question exists. With the callback
// flag the order is CHANGING, store, request, then CHANGED and its request; without it the value
// is just stored.
EFI_STATUS FormBrowser::Change(EFI_QUESTION_ID Id, EFI_IFR_TYPE_VALUE Value) {
  const hii::Statement *Q = mSession->Question(Id);
  Access A{mCore, *mSession, mCalls};
  if ((Q->QuestionFlags & EFI_IFR_FLAG_CALLBACK) == 0) {
    A.Write(*Q, Value);
    return EFI_SUCCESS;
  }
  // The driver may alter Value even when it answers EFI_UNSUPPORTED, so the user's value is kept
  // aside.
  EFI_IFR_TYPE_VALUE Passed = Value;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = A.Callback(*Q, EFI_BROWSER_ACTION_CHANGING, Value, Request);
  Refresh();
  if (!mSession) {
    return Status;
  }
  if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
    return Status; // the driver refused the value: it is not taken
  }
  // The callback may have replaced the forms. If the question is gone there is nowhere to store
  // the value, and the change ends without an error.
  Q = mSession->Question(Id);
  if (Q == nullptr) {
    return EFI_SUCCESS;
  }
  // EFI_UNSUPPORTED: the value passed; success: the value the driver left.
  Access{mCore, *mSession, mCalls}.Write(*Q, Status == EFI_UNSUPPORTED ? Passed : Value);
  // The request counts only when the driver handled the callback.
  if (Status == EFI_SUCCESS) {
    HandleRequest(Request, Id);
  }
  // The request may have closed the browser or led to a form update, so CHANGED is sent only if
  // the question can still be found.
  if (!mSession || (Q = mSession->Question(Id)) == nullptr) {
    return EFI_SUCCESS;
  }
  Access B{mCore, *mSession, mCalls};
  // Read back, so the driver is given what was actually stored and not what was typed.
  EFI_IFR_TYPE_VALUE Now = B.Read(*Q);
  Status = B.Callback(*Q, EFI_BROWSER_ACTION_CHANGED, Now, Request);
  Refresh();
  if (Status == EFI_SUCCESS) {
    HandleRequest(Request, Id);
  }
  // The value is already in place, so the status of the CHANGED callback does not affect the
  // result.
  return EFI_SUCCESS;
}

// Passes a plain number to the overload below, which cuts it to the question's width and checks
// it.
EFI_STATUS FormBrowser::SetQuestionValue(EFI_QUESTION_ID Question, UINT64 Value) {
  EFI_IFR_TYPE_VALUE V{};
  V.u64 = Value;
  return SetQuestionValue(Question, V);
}

EFI_STATUS FormBrowser::SetQuestionValue(EFI_QUESTION_ID Question, const EFI_IFR_TYPE_VALUE &Value) {
  const hii::Statement *Q = nullptr;
  EFI_STATUS Status = UserQuestion(Question, &Q);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IFR_TYPE_VALUE V{};
  const UINT32 Width = NumberWidth(*Q);
  // Only the bytes the question holds are taken over and the rest of V stays zero.
  std::memcpy(&V, &Value, std::min<size_t>(Width, sizeof V));
  const UINT64 Number = NumberOf(V, Width);
  switch (Q->Kind) {
  case hii::StatementKind::Checkbox:
    if (Number > 1) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case hii::StatementKind::Numeric:
    // The last test catches values too wide for the question: 0x1FF for a 1-byte numeric is cut to
    // 0xFF, which might lie in range, but 0x1FF and 0xFF differ and the value is refused.
    if (Number < Q->Minimum || Number > Q->Maximum || NumberOf(Value, 8) != Number) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  case hii::StatementKind::OneOf: {
    Access A{mCore, *mSession, mCalls};
    // The value must belong to an option that is offered now; one hidden by its conditions is
    // refused like an unknown one.
    const bool Offered = std::any_of(Q->Options.begin(), Q->Options.end(), [&](const hii::Option &O) {
      return O.Value.Number == Number && !hii::EvaluateConditions(O.Conditions, A.ValuesFn()).Hidden();
    });
    if (!Offered || NumberOf(Value, 8) != Number) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  }
  case hii::StatementKind::Date:
  case hii::StatementKind::Time:
    break;
  // Text is set through SetQuestionText, and actions, refs and reset buttons are used through
  // Select. Ordered lists are not accepted.
  default:
    return EFI_UNSUPPORTED;
  }
  return Change(Question, V);
}

EFI_STATUS FormBrowser::SetQuestionText(EFI_QUESTION_ID Question, std::u16string_view Text) {
  const hii::Statement *Q = nullptr;
  EFI_STATUS Status = UserQuestion(Question, &Q);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsText(*Q)) {
    return EFI_UNSUPPORTED;
  }
  // Lengths are counted in CHAR16 units, without a terminator. A maximum of 0 means no upper
  // limit.
  if ((Q->Maximum != 0 && Text.size() > Q->Maximum) || Text.size() < Q->Minimum) {
    return EFI_INVALID_PARAMETER;
  }
  // The new text travels as a string of the formset's package list.
  EFI_IFR_TYPE_VALUE V{};
  const std::u16string Copy(Text);
  const std::vector<std::string> Languages = mCore.Languages(mSession->Handle);
  if (!Languages.empty()) {
    EFI_STRING_ID Id = 0;
    if (!EFI_ERROR(
            mCore.NewString(mSession->Handle, &Id, Languages[0].c_str(), nullptr, Copy.c_str(), nullptr))) {
      V.string = Id;
    }
  }
  // 0 is not a usable string ID; it remains when the list has no language or NewString failed.
  if (V.string == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Adding a string changes the package list, so the forms may have to be parsed again. Q must not
  // be used after this.
  Refresh();
  if (!mSession || mSession->Question(Question) == nullptr) {
    return EFI_NOT_FOUND;
  }
  // V holds only the string ID; Access::Write looks the text up again when it stores it.
  return Change(Question, V);
}

// What happens when the user presses Enter on an item: an action is carried out, a ref leads to
// its form, a reset button applies defaults. Questions with an editable value are refused.
EFI_STATUS FormBrowser::Select(EFI_QUESTION_ID Question) {
  const hii::Statement *Q = nullptr;
  EFI_STATUS Status = UserQuestion(Question, &Q);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Access A{mCore, *mSession, mCalls};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const bool HasCallback = (Q->QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0;
  switch (Q->Kind) {
  case hii::StatementKind::Action: {
    if (Q->QuestionConfig != 0) {
      // The action's configuration string goes to the routing protocol.
      BrowserCall Call;
      Call.Function = BrowserCall::RouteConfig;
      Call.Request = A.StringText(Q->QuestionConfig);
      EFI_STRING Progress = nullptr;
      EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = mCore.ConfigRouting();
      Call.Status = Routing->RouteConfig(Routing, Call.Request.c_str(), &Progress);
      mCalls.push_back(Call);
      // A configuration string that cannot be routed ends the action before the driver's callback
      // is made.
      if (EFI_ERROR(Call.Status)) {
        return Call.Status;
      }
    }
    if (!HasCallback) {
      return EFI_SUCCESS;
    }
    EFI_IFR_TYPE_VALUE V = A.Read(*Q);
    Status = A.Callback(*Q, EFI_BROWSER_ACTION_CHANGING, V, Request);
    Refresh();
    // A refusal by the driver stops here, so the action gets no CHANGED and its request is
    // dropped.
    if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
      return Status;
    }
    if (Status == EFI_SUCCESS) {
      HandleRequest(Request, Question);
    }
    // The request may have ended the session, and a form update may have removed the action.
    if (!mSession || (Q = mSession->Question(Question)) == nullptr) {
      return EFI_SUCCESS;
    }
    // The session may hold new forms by now, so CHANGED goes through a new Access and the
    // statement just looked up.
    Access B{mCore, *mSession, mCalls};
    V = B.Read(*Q);
    Status = B.Callback(*Q, EFI_BROWSER_ACTION_CHANGED, V, Request);
    Refresh();
    if (Status == EFI_SUCCESS) {
      HandleRequest(Request, Question);
    }
    return EFI_SUCCESS;
  }
  case hii::StatementKind::Ref: {
    if (Q->RefVariant >= 3 && Q->RefFormSetGuid != mSession->FormSetGuid && Q->RefFormSetGuid != EFI_GUID{}) {
      return EFI_UNSUPPORTED; // going to another formset is not emulated
    }
    // Read before the callback, after which Q may no longer be valid.
    const EFI_FORM_ID Target = Q->RefFormId;
    if (HasCallback) {
      // A ref gets CHANGING only (EDK II's browser gives it no CHANGED).
      EFI_IFR_TYPE_VALUE V = A.Read(*Q);
      Status = A.Callback(*Q, EFI_BROWSER_ACTION_CHANGING, V, Request);
      Refresh();
      if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
        return Status;
      }
      if (Status == EFI_SUCCESS) {
        HandleRequest(Request, Question);
      }
    }
    // The form stays when the request closed the browser, when the ref names no form or the
    // current one, and when the target is not in the formset.
    if (!mSession || Target == 0 || Target == mSession->Forms.back() ||
        mSession->Set->FindForm(Target) == nullptr) {
      return EFI_SUCCESS;
    }
    // The old form is closed while it is still the last entry in Forms, because FormCallbacks
    // works on that one.
    FormCallbacks(EFI_BROWSER_ACTION_FORM_CLOSE);
    if (!mSession) {
      return EFI_SUCCESS;
    }
    // Following a ref to form 3 from form 1 makes the way 1, 3, so Back returns to form 1.
    mSession->Forms.push_back(Target);
    EnterForm();
    return EFI_SUCCESS;
  }
  case hii::StatementKind::ResetButton: {
    const EFI_DEFAULT_ID DefaultId = Q->ResetDefaultId;
    // Applies to the whole formset and not only the current form. It changes the edited values
    // alone, so Discard can still undo it.
    for (const hii::Statement &Each : mSession->Set->Statements) {
      if (IsValueQuestion(Each)) {
        A.ApplyDefault(Each, DefaultId);
      }
    }
    return EFI_SUCCESS;
  }
  default:
    return EFI_UNSUPPORTED;
  }
}

// --- Inspection ---------------------------------------------------------------------------

std::optional<UINT64> FormBrowser::QuestionValue(EFI_QUESTION_ID Question) const {
  if (!mSession) {
    return std::nullopt;
  }
  const hii::Statement *Q = mSession->Question(Question);
  if (Q == nullptr) {
    return std::nullopt;
  }
  // Access needs a log to write to, but Number makes no driver call, so this scratch list stays
  // empty and mCalls is untouched.
  std::vector<BrowserCall> Calls;
  return Access{mCore, *mSession, Calls}.Number(*Q);
}

std::optional<std::u16string> FormBrowser::QuestionText(EFI_QUESTION_ID Question) const {
  if (!mSession) {
    return std::nullopt;
  }
  const hii::Statement *Q = mSession->Question(Question);
  // Other kinds give nullopt, which tells them apart from a text question whose text is empty.
  if (Q == nullptr || !IsText(*Q)) {
    return std::nullopt;
  }
  std::vector<BrowserCall> Calls;
  return Access{mCore, *mSession, Calls}.TextOf(*Q);
}

namespace {
// The open session's storage of that variable, or NULL.
template <typename SessionT>
const Storage *FindStorage(const SessionT *Open, const EFI_GUID &Guid, std::u16string_view Name) {
  // Both GUID and name must match, as varstores may share a GUID. A closed browser gives null.
  if (Open != nullptr) {
    for (const Storage &St : Open->Storages) {
      if (St.Info.Guid == Guid && St.Name == Name) {
        return &St;
      }
    }
  }
  return nullptr;
}
} // namespace

// Returns a copy with the unsaved edits in it; changing the copy does not affect the session.
std::optional<std::vector<uint8_t>> FormBrowser::EditBuffer(const EFI_GUID &Guid,
                                                            std::u16string_view Name) const {
  if (const Storage *St = FindStorage(mSession.get(), Guid, Name)) {
    return St->Edit;
  }
  return std::nullopt;
}

// The same varstore as last loaded or saved. Comparing it with EditBuffer shows what is pending.
std::optional<std::vector<uint8_t>> FormBrowser::SavedBuffer(const EFI_GUID &Guid,
                                                             std::u16string_view Name) const {
  if (const Storage *St = FindStorage(mSession.get(), Guid, Name)) {
    return St->Saved;
  }
  return std::nullopt;
}

// --- The protocol ----------------------------------------------------------------------------

EFI_STATUS FormBrowser::SendForm(EFI_HII_HANDLE *Handle, UINTN HandleCount, EFI_GUID *FormSetGuid,
                                 EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Handle == nullptr || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Counts each accepted call, even if opening the first formset then fails.
  mSendForms++;
  // Cleared per call, so that ActionRequest reports only what happened while these forms were
  // shown.
  mResetRequired = false;
  mReconnectRequested = false;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    // The handles are shown one after another. An error, such as EFI_ALREADY_STARTED when a
    // session is open, ends the call without touching ActionRequest.
    EFI_STATUS Status = Open(Handle[Index], FormSetGuid, FormId);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The script plays the user and runs to its end before this call goes on.
    if (mScript) {
      mScript(*this);
    }
    // A script may return with the form still open; it is closed here so the next handle can be
    // opened.
    if (mSession) {
      Leave();
    }
  }
  if (ActionRequest != nullptr) {
    *ActionRequest = mResetRequired ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  return EFI_SUCCESS;
}

// Lets a driver read or change the edited values while its form is open. RetrieveData copies from
// Edit to the caller; otherwise the caller's string is written into Edit.
EFI_STATUS FormBrowser::BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                        const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  if (ResultsDataSize == nullptr || ResultsData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mSession) {
    return VariableGuid == nullptr ? EFI_NOT_READY : EFI_NOT_FOUND;
  }
  Storage *Target = nullptr;
  // With a GUID the varstore must match by GUID and name; without one the formset's first varstore
  // is used.
  if (VariableGuid != nullptr) {
    for (Storage &St : mSession->Storages) {
      if (St.Info.Guid != *VariableGuid) {
        continue;
      }
      // Buffer varstores need the name as well.
      if (VariableName == nullptr) {
        return EFI_NOT_FOUND;
      }
      if (St.Name == std::u16string_view(VariableName)) {
        Target = &St;
        break;
      }
    }
  } else if (!mSession->Storages.empty()) {
    Target = &mSession->Storages.front();
  } else {
    return EFI_UNSUPPORTED;
  }
  if (Target == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = mCore.ConfigRouting();
  EFI_STRING Progress = nullptr;
  if (RetrieveData) {
    // The blocks of the formset's questions, without the header.
    const std::u16string Request = Target->ConfigHdr + Target->Elements;
    EFI_STRING Config = nullptr;
    EFI_STATUS Status = Routing->BlockToConfig(Routing, Request.c_str(), Target->Edit.data(),
                                               Target->Edit.size(), &Config, &Progress);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    std::u16string Body(Config);
    mCore.FreePool(Config);
    // Cuts the header off after its PATH part:
    // "GUID=...&NAME=...&PATH=...&OFFSET=0000&WIDTH=0001&VALUE=01" becomes
    // "OFFSET=0000&WIDTH=0001&VALUE=01". If nothing follows the path, the body is empty.
    const size_t Path = Body.find(u"PATH=");
    const size_t Amp = Path == std::u16string::npos ? std::u16string::npos : Body.find(u'&', Path);
    Body = Amp == std::u16string::npos ? std::u16string() : Body.substr(Amp + 1);
    // Sizes are in bytes and include the terminator, so 10 characters need 22. The needed size is
    // reported in either case, which lets a caller ask first and then allocate.
    const UINTN Needed = (Body.size() + 1) * sizeof(CHAR16);
    const bool Fits = *ResultsDataSize >= Needed;
    if (Fits) {
      std::copy(Body.begin(), Body.end(), ResultsData);
      ResultsData[Body.size()] = 0;
    }
    *ResultsDataSize = Needed;
    return Fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
  }
  // The caller passes blocks without a header, as retrieval returns them, so the header is put
  // back in front.
  const std::u16string Response = Target->ConfigHdr + u"&" + std::u16string(ResultsData);
  UINTN Size = Target->Edit.size();
  // Only the edit buffer changes. The new values count as unsaved and reach the driver's storage
  // with the next save.
  return Routing->ConfigToBlock(Routing, Response.c_str(), Target->Edit.data(), &Size, &Progress);
}

} // namespace host
