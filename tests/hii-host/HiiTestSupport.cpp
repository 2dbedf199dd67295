// Packages by hand, the test driver and the fixture (HiiTestSupport.h).
#include "HiiTestSupport.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstring>

namespace hiitest {

namespace {

// Builds HII binary data byte by byte for tests and supplies a driver and a fixture to feed it to.
// The appenders write little-endian values into a growing byte vector, and lengths are filled in
// last, once the size is known. The opcode builder collects IFR in mOps until Package() puts a
// header before it; a scope left open by a form set, form or condition needs its own End() first.
// The driver answers config requests from its Config bytes and records the calls it gets. The
// fixture's SetUp installs the HII services that Add and the accessors rely on.
void Put8(Bytes &Out, uint32_t Value) {
  Out.push_back(uint8_t(Value));
}
void Put16(Bytes &Out, uint32_t Value) {
  Put8(Out, Value);
  Put8(Out, Value >> 8);
}
void Put32(Bytes &Out, uint32_t Value) {
  Put16(Out, Value);
  Put16(Out, Value >> 16);
}
// Writes the low Size bytes of Value, lowest first, and drops the rest: 0x1234 with Size 2 gives
// 34 12. Size must not exceed 8, the width of the shifted value.
void PutN(Bytes &Out, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) {
    Put8(Out, uint32_t(Value >> (8 * Index)));
  }
}
// Copies the GUID as it lies in memory, so its integer fields come out in the byte order of the
// host.
void PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  const auto *Raw = reinterpret_cast<const uint8_t *>(&Guid);
  Out.insert(Out.end(), Raw, Raw + sizeof Guid);
}
// Call this last, when the package has its final size: it overwrites the first three bytes with
// the total length, header included, and leaves the type in byte 3 alone. A size of 0x012345 is
// stored as 45 23 01.
void PatchLength24(Bytes &Package) {
  Package[0] = uint8_t(Package.size());
  Package[1] = uint8_t(Package.size() >> 8);
  Package[2] = uint8_t(Package.size() >> 16);
}

} // namespace

Bytes PackageList(const EFI_GUID &Guid, std::initializer_list<Bytes> Packages, bool End) {
  Bytes Out;
  PutGuid(Out, Guid);
  // Holds the place of the list length at offset 16, right after the 16-byte GUID. It is filled in
  // at the end.
  Put32(Out, 0);
  for (const Bytes &P : Packages) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  if (End) {
    Put32(Out, 0);
    // The four zero bytes just added become a package header: the low length byte is 4, for a
    // package that is all header, and the last byte is the type.
    Out[Out.size() - 4] = 4;
    Out[Out.size() - 1] = EFI_HII_PACKAGE_END;
  }
  // Taken after the end package is added, so the length covers it. With no packages and End set,
  // the list is 16 + 4 + 4 = 24 bytes.
  const uint32_t Size = uint32_t(Out.size());
  std::memcpy(Out.data() + 16, &Size, sizeof Size);
  return Out;
}

Bytes GuidPackage(const EFI_GUID &Guid, const Bytes &Data) {
  // The three zeros are room for the length that PatchLength24 writes. Without Data the package is
  // 4 + 16 = 20 bytes long.
  Bytes P = {0, 0, 0, EFI_HII_PACKAGE_TYPE_GUID};
  PutGuid(P, Guid);
  P.insert(P.end(), Data.begin(), Data.end());
  PatchLength24(P);
  return P;
}

size_t HiiPackageListView::Count(UINT8 Type) const {
  size_t Count = 0;
  for (const auto &Package : List->Packages) {
    // Byte 3 of a package header is the type, behind the 24-bit length.
    Count += Package[3] == Type ? 1 : 0;
  }
  return Count;
}

bool HiiPackageListView::Contains(const Bytes &Package) const {
  for (const auto &Held : List->Packages) {
    // Compares whole packages, header included, so a difference in one byte or in the length means
    // no match.
    if (Held == Package) {
      return true;
    }
  }
  return false;
}

// --- IFR ----------------------------------------------------------------------------

Ifr &Ifr::Op(UINT8 OpCode, const Bytes &Body, bool Scope) {
  mOps.push_back(OpCode);
  // The length counts the two header bytes as well as the body. It shares its byte with the scope
  // bit, which leaves seven bits: a body can have at most 125 bytes.
  mOps.push_back(IfrOpLengthAndScope(UINT8(Body.size() + 2), Scope));
  mOps.insert(mOps.end(), Body.begin(), Body.end());
  return *this;
}

Ifr &Ifr::Raw(const Bytes &Bytes) {
  mOps.insert(mOps.end(), Bytes.begin(), Bytes.end());
  return *this;
}

// Builds the 11 bytes that question opcodes start with. The text ids follow from the question id:
// question 5 has prompt 0x105 and help 0x205. From id 0x100 on, a prompt would take the same
// number as the help of a lower question.
Bytes Ifr::Question(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 Flags) const {
  Bytes Q;
  Put16(Q, 0x100 + Id); // prompt
  Put16(Q, 0x200 + Id); // help
  Put16(Q, Id);
  Put16(Q, Store);
  Put16(Q, Offset);
  Put8(Q, Flags);
  return Q;
}

Ifr &Ifr::FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help, const EFI_GUID &Class) {
  Bytes B;
  PutGuid(B, Guid);
  Put16(B, Title);
  Put16(B, Help);
  // The number of class GUIDs that follow; it has to agree with the single PutGuid below.
  Put8(B, 1);
  PutGuid(B, Class);
  return Op(EFI_IFR_FORM_SET_OP, B, true);
}

Ifr &Ifr::VarStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const char *Name, UINT16 Size) {
  Bytes B;
  PutGuid(B, Guid);
  Put16(B, Id);
  Put16(B, Size);
  // The name is stored as 8-bit characters, and the + 1 takes its terminating zero along.
  B.insert(B.end(), Name, Name + std::strlen(Name) + 1);
  return Op(EFI_IFR_VARSTORE_OP, B, false);
}

// Unlike in VarStore, the id comes before the GUID here, and the attributes stand between the GUID
// and the size.
Ifr &Ifr::VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT32 Attributes, const char *Name,
                      UINT16 Size) {
  Bytes B;
  Put16(B, Id);
  PutGuid(B, Guid);
  Put32(B, Attributes);
  Put16(B, Size);
  B.insert(B.end(), Name, Name + std::strlen(Name) + 1);
  return Op(EFI_IFR_VARSTORE_EFI_OP, B, false);
}

// Opens a scope: the statements added next belong to this form until End() closes it.
Ifr &Ifr::Form(EFI_FORM_ID Id, EFI_STRING_ID Title) {
  Bytes B;
  Put16(B, Id);
  Put16(B, Title);
  return Op(EFI_IFR_FORM_OP, B, true);
}

Ifr &Ifr::Subtitle(EFI_STRING_ID Prompt) {
  Bytes B;
  Put16(B, Prompt);
  Put16(B, 0);
  Put8(B, 0);
  return Op(EFI_IFR_SUBTITLE_OP, B, false);
}

Ifr &Ifr::Checkbox(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags,
                   UINT8 CheckboxFlags) {
  Bytes B = Question(Id, Store, Offset, QuestionFlags);
  Put8(B, CheckboxFlags);
  return Op(EFI_IFR_CHECKBOX_OP, B, false);
}

namespace {
// Picks the width flag of a numeric or one-of. Anything but 1, 2 and 4 counts as 8, while PutN
// writes exactly Size bytes, so callers must stay with 1, 2, 4 or 8.
UINT8 SizeFlag(UINT8 Size) {
  return Size == 1   ? EFI_IFR_NUMERIC_SIZE_1
         : Size == 2 ? EFI_IFR_NUMERIC_SIZE_2
         : Size == 4 ? EFI_IFR_NUMERIC_SIZE_4
                     : EFI_IFR_NUMERIC_SIZE_8;
}
// The value type for defaults and options. It must name the same width as SizeFlag, since both
// describe values written with the same Size.
UINT8 SizeType(UINT8 Size) {
  return Size == 1   ? EFI_IFR_TYPE_NUM_SIZE_8
         : Size == 2 ? EFI_IFR_TYPE_NUM_SIZE_16
         : Size == 4 ? EFI_IFR_TYPE_NUM_SIZE_32
                     : EFI_IFR_TYPE_NUM_SIZE_64;
}
} // namespace

Ifr &Ifr::Numeric(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 Size,
                  UINT64 Minimum, UINT64 Maximum, std::optional<UINT64> Default) {
  Bytes B = Question(Id, Store, Offset, QuestionFlags);
  Put8(B, SizeFlag(Size) | EFI_IFR_DISPLAY_UINT_DEC);
  PutN(B, Minimum, Size);
  PutN(B, Maximum, Size);
  PutN(B, 1, Size);
  // The scope is opened just when a default follows, and the End() below closes it. With Size 2
  // the body is 11 + 1 + 3 * 2 = 18 bytes, so the opcode length is 20.
  Op(EFI_IFR_NUMERIC_OP, B, Default.has_value());
  if (Default) {
    Bytes D;
    Put16(D, EFI_HII_DEFAULT_CLASS_STANDARD);
    Put8(D, SizeType(Size));
    PutN(D, *Default, Size);
    Op(EFI_IFR_DEFAULT_OP, D, false);
    End();
  }
  return *this;
}

Ifr &Ifr::OneOf(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 Size,
                const std::vector<Choice> &Choices) {
  Bytes B = Question(Id, Store, Offset, QuestionFlags);
  Put8(B, SizeFlag(Size));
  PutN(B, 0, Size);
  // PutN cuts this to the width of the question: FF for Size 1, FF FF for Size 2.
  PutN(B, ~0ull, Size);
  PutN(B, 0, Size);
  // The scope is opened even when Choices is empty, so the End() at the bottom always has a
  // partner.
  Op(EFI_IFR_ONE_OF_OP, B, true);
  for (const Choice &C : Choices) {
    Bytes O;
    Put16(O, C.Text);
    Put8(O, C.Flags);
    Put8(O, SizeType(Size));
    PutN(O, C.Value, Size);
    Op(EFI_IFR_ONE_OF_OPTION_OP, O, false);
  }
  return End();
}

Ifr &Ifr::String(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store, UINT16 Offset, UINT8 QuestionFlags, UINT8 MinSize,
                 UINT8 MaxSize) {
  Bytes B = Question(Id, Store, Offset, QuestionFlags);
  Put8(B, MinSize);
  Put8(B, MaxSize);
  Put8(B, 0);
  return Op(EFI_IFR_STRING_OP, B, false);
}

Ifr &Ifr::Action(EFI_QUESTION_ID Id, UINT8 QuestionFlags, EFI_STRING_ID QuestionConfig) {
  // Store 0 and offset 0 mean that the question has no storage behind it.
  Bytes B = Question(Id, 0, 0, QuestionFlags);
  Put16(B, QuestionConfig);
  return Op(EFI_IFR_ACTION_OP, B, false);
}

Ifr &Ifr::Ref(EFI_QUESTION_ID Id, UINT8 QuestionFlags, EFI_FORM_ID Form) {
  Bytes B = Question(Id, 0, 0, QuestionFlags);
  Put16(B, Form);
  return Op(EFI_IFR_REF_OP, B, false);
}

Ifr &Ifr::ResetButton(EFI_DEFAULT_ID DefaultId) {
  Bytes B;
  Put16(B, 0x300);
  Put16(B, 0x301);
  Put16(B, DefaultId);
  return Op(EFI_IFR_RESET_BUTTON_OP, B, false);
}

// Leaves the condition's scope open with the comparison as its first opcode. The caller adds the
// statements it governs and then calls End().
Ifr &Ifr::SuppressIfEqual(EFI_QUESTION_ID Id, UINT16 Value) {
  Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
  Bytes B;
  Put16(B, Id);
  Put16(B, Value);
  return Op(EFI_IFR_EQ_ID_VAL_OP, B, false);
}

Ifr &Ifr::GrayOutIfEqual(EFI_QUESTION_ID Id, UINT16 Value) {
  Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true);
  Bytes B;
  Put16(B, Id);
  Put16(B, Value);
  return Op(EFI_IFR_EQ_ID_VAL_OP, B, false);
}

Ifr &Ifr::End() {
  return Op(EFI_IFR_END_OP, {}, false);
}

// Works on a copy of mOps, so the builder can be extended and packaged again. Open scopes are not
// closed here.
Bytes Ifr::Package() const {
  Bytes P = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  P.insert(P.end(), mOps.begin(), mOps.end());
  PatchLength24(P);
  return P;
}

std::u16string TakePoolString(CHAR16 *String) {
  if (String == nullptr) {
    return u"(null)";
  }
  // The copy has to be made before the pool memory is freed.
  std::u16string Text(String);
  FreePool(String);
  return Text;
}

// --- The driver ---------------------------------------------------------------------

TestDriver::TestDriver(const EFI_GUID &Guid, std::u16string Name, Bytes Initial)
    : StoreGuid(Guid), StoreName(std::move(Name)), Config(std::move(Initial)) {
  // The protocol holds plain function pointers, so the static functions get back to their driver
  // through From(This).
  Protocol.ExtractConfig = ExtractConfig;
  Protocol.RouteConfig = RouteConfig;
  Protocol.Callback = Callback;
}

// Passing Handle to the second call puts both protocols on one handle. The protocol is installed
// by address, so the driver must neither move nor go away while it is installed.
EFI_HANDLE TestDriver::Install(host::Machine &Machine, const EFI_GUID &PathGuid) {
  Path = host::DevicePath().Vendor(PathGuid);
  Handle = Machine.InstallProtocol(gEfiDevicePathProtocolGuid, Path.Get());
  Machine.InstallProtocol(gEfiHiiConfigAccessProtocolGuid, &Protocol, Handle);
  return Handle;
}

void TestDriver::Uninstall(host::Machine &Machine) {
  // Takes away just the config access protocol; the device path stays on the handle.
  Machine.BootServices()->UninstallProtocolInterface(Handle, &gEfiHiiConfigAccessProtocolGuid, &Protocol);
}

EFI_STATUS EFIAPI TestDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                            EFI_STRING *Progress, EFI_STRING *Results) {
  TestDriver &Self = From(This);
  // Recorded before the checks, so refused requests show up in Extracts too.
  Self.Extracts.push_back(Request == nullptr ? u"(null)" : std::u16string(Request));
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *>(Request);
  if (EFI_ERROR(HiiLocateProtocols())) {
    return EFI_NOT_READY;
  }
  // A forced failure comes after Progress was set to the start of the request, and Results is left
  // untouched.
  if (EFI_ERROR(Self.ExtractStatus)) {
    return Self.ExtractStatus;
  }
  std::u16string Full;
  if (Request == nullptr) {
    // Everything: the header of this storage and one block for all of it.
    Full = TakePoolString(HiiConstructConfigHdr(&Self.StoreGuid, Self.StoreName.c_str(), Self.Handle));
    char Width[20];
    // The width is written in hex without padding: 26 bytes of Config give "&OFFSET=0&WIDTH=1a".
    std::snprintf(Width, sizeof Width, "%zx", Self.Config.size());
    Full += u"&OFFSET=0&WIDTH=" + host::Utf16(Width);
  } else if (!HiiIsConfigHdrMatch(Request, &Self.StoreGuid, Self.StoreName.c_str())) {
    return EFI_NOT_FOUND;
  } else {
    Full = Request;
  }
  EFI_STRING Progress2 = nullptr;
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Full.c_str(), Self.Config.data(),
                                                       Self.Config.size(), Results, &Progress2);
  // Progress2 points into Full, which is gone after the return, so its distance is carried over to
  // the caller's string: 12 characters into Full becomes Request + 12. A NULL request has no
  // string to point into.
  if (Request != nullptr && Progress2 != nullptr) {
    *Progress = const_cast<CHAR16 *>(Request) + (Progress2 - Full.c_str());
  }
  return Status;
}

EFI_STATUS EFIAPI TestDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                          const CHAR16 *Configuration, EFI_STRING *Progress) {
  TestDriver &Self = From(This);
  Self.Routes.push_back(Configuration == nullptr ? u"(null)" : std::u16string(Configuration));
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *>(Configuration);
  if (EFI_ERROR(HiiLocateProtocols())) {
    return EFI_NOT_READY;
  }
  if (!HiiIsConfigHdrMatch(Configuration, &Self.StoreGuid, Self.StoreName.c_str())) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = Self.Config.size();
  // Writes straight into Config. Progress can be handed on as it is, because the caller's own
  // string is parsed here, not a copy as in ExtractConfig.
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, Self.Config.data(), &Size,
                                          Progress);
}

EFI_STATUS EFIAPI TestDriver::Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                       EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                       EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  TestDriver &Self = From(This);
  // Value is copied now, so what OnCallback writes through the pointer does not change the record.
  // A null Value is recorded as a zeroed one.
  Seen S{Action, QuestionId, Type, Value != nullptr ? *Value : EFI_IFR_TYPE_VALUE{}, std::nullopt};
  Bytes Data(Self.Config.size(), 0);
  if (HiiGetBrowserData(&Self.StoreGuid, Self.StoreName.c_str(), Data.size(), Data.data())) {
    S.BrowserData = Data;
  }
  // Stored before OnCallback runs, so the handler already finds its own call at the end of
  // Callbacks.
  Self.Callbacks.push_back(S);
  if (!Self.OnCallback) {
    return EFI_UNSUPPORTED;
  }
  return Self.OnCallback(Action, QuestionId, Type, Value, ActionRequest);
}

// --- The fixture -------------------------------------------------------------------------

void HiiTest::SetUp() {
  // The base class goes first, since InstallHii needs the machine.
  MachineTest::SetUp();
  mHii.emplace(host::InstallHii(Machine()));
}

EFI_HII_HANDLE HiiTest::Add(const Bytes &List, EFI_HANDLE Driver) {
  // Stays the result if the call fails without setting a handle.
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, Db()->NewPackageList(Db(), AsList(List), Driver, &Handle));
  return Handle;
}

} // namespace hiitest
