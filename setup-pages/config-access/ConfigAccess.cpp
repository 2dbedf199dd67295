// The configuration access members that move varstores between the UEFI
// variables and configuration strings. Both take the variable's name and
// GUID from the request's header, whichever of the four instances is called,
// and serve only the buffer varstores the driver's formsets declare: the
// routing protocol is no way to read or write any other variable. Writing
// keeps every byte the configuration does not name, writes nothing when no
// byte changed, never writes FactoryConfigFlags, hands FactoryConfig and
// BuildId to the SMM handlers and writes only a variable that exists.
#include "entry/SetupPagePrivate.h"

#include "flags/SmmChannel.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiLib.h>

namespace SetupPages {

constinit UINT8 PendingSecurityOptionsCode = 0;

namespace {

// Positions in "GUID=<32 hex>&NAME=<4 hex per character>&PATH=...".
constexpr UINTN kGuidDigitsStart = 5;
constexpr UINTN kGuidDigitsEnd = 37; // the '&' before "NAME="
constexpr UINTN kNameDigitsStart = 43;
constexpr UINTN kDigitsPerNameChar = 4;
static_assert(kGuidDigitsEnd - kGuidDigitsStart == 2 * sizeof(EFI_GUID), "two digits per GUID byte");

// The variable names that are not written with SetVariable.
constexpr const CHAR16 *kFactoryConfigFlagsName = u"FactoryConfigFlags";
constexpr const CHAR16 *kFactoryConfigName = u"FactoryConfig";
constexpr const CHAR16 *kBuildIdName = u"BuildId";

// A varstore's bytes in pool. A varstore may hold a secret (the upload
// password of the remote diagnostics settings): every copy is zeroed
// before it is freed.
using VarStoreCopy = SecretPoolPtr<UINT8>;

// The browser's copies of these follow a FactoryConfig write.
constexpr const CHAR16 *kTpmOptionsName = u"TpmOptions";
constexpr UINTN kTpmOptionsSize = 4;
constexpr const CHAR16 *kZyCprName = u"ZyCpr";

// The value of a hex digit, -1 for any other character.
constexpr INTN HexDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return INTN(Char - u'0');
  }
  if (Char >= u'a' && Char <= u'f') {
    return INTN(Char - u'a' + 10);
  }
  if (Char >= u'A' && Char <= u'F') {
    return INTN(Char - u'A' + 10);
  }
  return -1;
}

// The value of Count hex digits at Digits, high digit first; FALSE when one
// of them is not a hex digit.
BOOLEAN HexValue(const CHAR16 *Digits, UINTN Count, UINT32 *Value) {
  UINT32 Result = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    const INTN Digit = HexDigit(Digits[Index]);
    if (Digit < 0) {
      return FALSE;
    }
    Result = (Result << 4) | UINT32(Digit);
  }
  *Value = Result;
  return TRUE;
}

// TRUE when the ASCII name of a varstore opcode (at most MaxLength bytes,
// its terminator among them) is Name.
BOOLEAN AsciiNameIs(const UINT8 *Ascii, UINTN MaxLength, const CHAR16 *Name) {
  for (UINTN Index = 0; Index < MaxLength; Index++) {
    if (CHAR16(Ascii[Index]) != Name[Index]) {
      return FALSE;
    }
    if (Ascii[Index] == 0) {
      return TRUE;
    }
  }
  return FALSE; // not terminated inside the opcode
}

constexpr UINTN kVarStoreNameOffset = offsetof(EFI_IFR_VARSTORE, Name);

// Whether a varstore opcode (at least kVarStoreNameOffset + 1 bytes) names
// this varstore. The names differ first, most of the time at their first
// character.
inline BOOLEAN VarStoreIs(const UINT8 *Op, UINTN OpLength, const EFI_GUID *Guid, const CHAR16 *Name) {
  const UINT8 *Ascii = Op + kVarStoreNameOffset;
  return CHAR16(Ascii[0]) == Name[0] && AsciiNameIs(Ascii, OpLength - kVarStoreNameOffset, Name) &&
         CompareGuid(reinterpret_cast<const EFI_GUID *>(Op + offsetof(EFI_IFR_VARSTORE, Guid)), Guid);
}

// The walk over a package array's varstore opcodes: Visit(Op, OpLength,
// Package) for each in order, Package the form package's header; the walk
// ends when Visit returns TRUE (the result then) or at the array's end. A
// package whose length does not fit ends it (FALSE); an opcode whose length
// does not fit ends the walk of its package.
template <typename VisitFunction> BOOLEAN WalkVarStores(const UINT8 *Array, VisitFunction Visit) {
  const UINT32 Total = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Array));
  for (UINTN Offset = sizeof(UINT32); Offset + sizeof(EFI_HII_PACKAGE_HEADER) <= Total;) {
    const UINT8 *Package = Array + Offset;
    const UINTN PackageLength = HiiPackageLength(*reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package));
    if (PackageLength < sizeof(EFI_HII_PACKAGE_HEADER) || PackageLength > Total - Offset) {
      return FALSE;
    }
    if (reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package)->Type == EFI_HII_PACKAGE_FORMS) {
      const UINT8 *const OpsEnd = Package + PackageLength;
      for (const UINT8 *Op = Package + sizeof(EFI_HII_PACKAGE_HEADER);
           UINTN(OpsEnd - Op) >= sizeof(EFI_IFR_OP_HEADER);) {
        const UINTN OpLength = Op[offsetof(EFI_IFR_OP_HEADER, LengthAndScope)] & 0x7F;
        if (OpLength < sizeof(EFI_IFR_OP_HEADER) || OpLength > UINTN(OpsEnd - Op)) {
          break; // a malformed package ends the walk of its opcodes
        }
        if (Op[offsetof(EFI_IFR_OP_HEADER, OpCode)] == EFI_IFR_VARSTORE_OP &&
            OpLength > kVarStoreNameOffset && Visit(Op, OpLength, Package)) {
          return TRUE;
        }
        Op += OpLength;
      }
    }
    Offset += PackageLength;
  }
  return FALSE;
}

} // namespace

BOOLEAN PackageArrayDeclaresVarStore(const UINT8 *Array, const EFI_GUID *Guid, const CHAR16 *Name) {
  if (Array == nullptr || Guid == nullptr || Name == nullptr) {
    return FALSE;
  }
  return WalkVarStores(Array, [&](const UINT8 *Op, UINTN OpLength, const UINT8 *) {
    return VarStoreIs(Op, OpLength, Guid, Name);
  });
}

namespace {

// Extends a span by the next varstore opcode the walk meets (in the form
// package at Package).
VOID ExtendSpan(SETUP_VARSTORE_SPAN &Span, const UINT8 *Op, UINTN OpLength, const UINT8 *Package) {
  if (Span.First == nullptr) {
    Span.First = Op;
    Span.Package = Package;
  }
  Span.End = Op + OpLength;
  Span.Whole = Span.Whole || Package != Span.Package;
}

} // namespace

SETUP_VARSTORE_SPAN FindVarStoreSpan(const UINT8 *Array) {
  SETUP_VARSTORE_SPAN Span = {nullptr, nullptr, nullptr, FALSE};
  if (Array != nullptr) {
    WalkVarStores(Array, [&](const UINT8 *Op, UINTN OpLength, const UINT8 *Package) {
      ExtendSpan(Span, Op, OpLength, Package);
      return FALSE;
    });
  }
  return Span;
}

BOOLEAN SpanDeclaresVarStore(const SETUP_VARSTORE_SPAN &Span, const UINT8 *Array, const EFI_GUID *Guid,
                             const CHAR16 *Name) {
  if (Span.Whole) {
    return PackageArrayDeclaresVarStore(Array, Guid, Name);
  }
  if (Span.First == nullptr || Guid == nullptr || Name == nullptr) {
    return FALSE;
  }
  // The walk that found the span checked every opcode length inside it.
  for (const UINT8 *Op = Span.First; Op < Span.End;) {
    const UINTN OpLength = reinterpret_cast<const EFI_IFR_OP_HEADER *>(Op)->LengthAndScope & 0x7F;
    if (Op[0] == EFI_IFR_VARSTORE_OP && OpLength > kVarStoreNameOffset &&
        VarStoreIs(Op, OpLength, Guid, Name)) {
      return TRUE;
    }
    Op += OpLength;
  }
  return FALSE;
}

namespace {

// The browser's copies of TpmOptions and ZyCpr from the variables, after a
// FactoryConfig write; a variable that cannot be read is skipped.
VOID RefreshFactoryDependents() {
  UINT8 TpmOptions[kTpmOptionsSize] = {};
  UINTN Size = sizeof TpmOptions;
  if (!EFI_ERROR(gModule.RuntimeServices->GetVariable(kTpmOptionsName, &gSetupVariableGuid, nullptr, &Size,
                                                      TpmOptions))) {
    HiiSetBrowserData(&gSetupVariableGuid, kTpmOptionsName, Size, TpmOptions, nullptr);
  }
  VOID *Data = nullptr;
  Size = 0;
  const EFI_STATUS Status = GetVariable2(kZyCprName, &gSetupVariableGuid, &Data, &Size);
  PoolPtr<UINT8> ZyCpr(Data);
  if (!EFI_ERROR(Status) && ZyCpr) {
    HiiSetBrowserData(&gSetupVariableGuid, kZyCprName, Size, ZyCpr.Get(), nullptr);
  }
}

// The manufacturing-data request for FactoryConfig or BuildId, with the
// variable's content as its string.
EFI_STATUS SendFactoryData(UINT8 Function, const CHAR16 *Text) {
  FACTORY_DATA_REQUEST Request;
  ZeroMem(&Request, sizeof Request);
  Request.Function = Function;
  Request.StringAddress = EFI_PHYSICAL_ADDRESS(UINTN(Text));
  Request.Status = EFI_INVALID_PARAMETER;
  return FactoryDataRequest(&Request);
}

// Stores the merged buffer where the variable's name says.
EFI_STATUS StoreVarStore(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size,
                         const UINT8 *Buffer) {
  // The buffer is allocated with a zero character past its data, so the
  // SMM side reads a terminated string whatever the variable holds.
  const auto *Text = reinterpret_cast<const CHAR16 *>(Buffer);
  if (StrCmp(Name, kFactoryConfigName) == 0) {
    const EFI_STATUS Status = SendFactoryData(FACTORY_DATA_WRITE_FACTORY_CONFIG, Text);
    RefreshFactoryDependents();
    return Status;
  }
  if (StrCmp(Name, kBuildIdName) == 0) {
    return SendFactoryData(FACTORY_DATA_WRITE_BUILD_ID, Text);
  }
  return gModule.RuntimeServices->SetVariable(Name, Guid, Attributes, Size, Buffer);
}

// What both members start from: the routing protocol that converts the
// strings (EFI_NOT_READY without one) and the varstore the header names,
// refused unless a formset declares it (EFI_NOT_FOUND).
EFI_STATUS ServedVarStore(const CHAR16 *ConfigString, const EFI_HII_CONFIG_ROUTING_PROTOCOL **Routing,
                          EFI_GUID *Guid, PoolPtr<CHAR16> &Name) {
  *Routing = gModule.HiiConfigRouting;
  if (*Routing == nullptr) {
    return EFI_NOT_READY;
  }
  const EFI_STATUS Status = ParseConfigHeader(ConfigString, Guid, Name.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return IsDeclaredVarStore(Guid, Name.Get()) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

} // namespace

EFI_STATUS ParseConfigHeader(const CHAR16 *ConfigString, EFI_GUID *Guid, CHAR16 **Name) {
  if (Guid == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Name = nullptr;
  if (ConfigString == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Longer than 43 characters: none of the first 44 ends the string.
  for (UINTN Index = 0; Index <= kNameDigitsStart; Index++) {
    if (ConfigString[Index] == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (ConfigString[kGuidDigitsEnd] != u'&') {
    return EFI_INVALID_PARAMETER;
  }

  // Every one of the 32 positions must be a hex digit.
  EFI_GUID Decoded;
  auto *Bytes = reinterpret_cast<UINT8 *>(&Decoded);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    UINT32 Byte = 0;
    if (!HexValue(ConfigString + kGuidDigitsStart + 2 * Index, 2, &Byte)) {
      return EFI_INVALID_PARAMETER;
    }
    Bytes[Index] = UINT8(Byte);
  }
  CopyGuid(Guid, &Decoded);

  // The name field runs to the next '&'; a header that ends first is refused.
  const CHAR16 *Field = ConfigString + kNameDigitsStart;
  UINTN FieldLength = 0;
  while (Field[FieldLength] != u'&') {
    if (Field[FieldLength] == 0 || FieldLength == MAX_STRING_LENGTH) {
      return EFI_INVALID_PARAMETER;
    }
    FieldLength++;
  }

  const UINTN Characters = FieldLength / kDigitsPerNameChar;
  auto *Decoding = static_cast<CHAR16 *>(AllocateZeroPool((Characters + 1) * sizeof(CHAR16)));
  *Name = Decoding;
  if (Decoding == nullptr || Characters == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Digits past the last full group are ignored but must still be digits;
  // a zero character would end the name early and is refused too.
  for (UINTN Index = Characters * kDigitsPerNameChar; Index < FieldLength; Index++) {
    if (HexDigit(Field[Index]) < 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (UINTN Index = 0; Index < Characters; Index++) {
    UINT32 Char = 0;
    if (!HexValue(Field + Index * kDigitsPerNameChar, kDigitsPerNameChar, &Char) || Char == 0) {
      Decoding[0] = 0;
      return EFI_INVALID_PARAMETER;
    }
    Decoding[Index] = CHAR16(Char);
  }
  return EFI_SUCCESS;
}

BOOLEAN IsDeclaredVarStore(const EFI_GUID *Guid, const CHAR16 *Name) {
  if (Guid == nullptr || Name == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    const UINT8 *Array = SetupFormsetTable[Index].IfrPackages;
    if (gModule.VarStoreSpanKnown[Index]) {
      if (SpanDeclaresVarStore(gModule.VarStoreSpans[Index], Array, Guid, Name)) {
        return TRUE;
      }
      continue;
    }
    // The walk from the start ends at the first match; the first that finds
    // none has gone through the whole array, and from then on only where
    // its varstores lie is walked.
    SETUP_VARSTORE_SPAN Span = {nullptr, nullptr, nullptr, FALSE};
    if (WalkVarStores(Array, [&](const UINT8 *Op, UINTN OpLength, const UINT8 *Package) {
          ExtendSpan(Span, Op, OpLength, Package);
          return VarStoreIs(Op, OpLength, Guid, Name);
        })) {
      return TRUE;
    }
    gModule.VarStoreSpans[Index] = Span;
    gModule.VarStoreSpanKnown[Index] = TRUE;
  }
  return FALSE;
}

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A request for all of the driver's storage is not answered.
  if (Request == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Progress = const_cast<EFI_STRING>(Request);
  *Results = nullptr;

  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  EFI_GUID Guid;
  PoolPtr<CHAR16> Name;
  EFI_STATUS Status = ServedVarStore(Request, &Routing, &Guid, Name);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Up to the name's last full group of digits the header holds only hex
  // digits and the five-character keywords: no "OFFSET" can start there.
  const CHAR16 *AfterName = Request + kNameDigitsStart + kDigitsPerNameChar * StrLen(Name.Get());
  VOID *Data = nullptr;
  UINTN Size = 0;
  Status = GetVariable2(Name.Get(), &Guid, &Data, &Size);
  VarStoreCopy Buffer(Data, Size);
  Name.Reset();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Status = Routing->BlockToConfig(Routing, Request, Buffer.Get(), Size, Results, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A header alone was answered whole: nothing of the request is left.
  if (StrStr(AfterName, u"OFFSET") == nullptr) {
    *Progress = const_cast<EFI_STRING>(Request) + StrLen(Request);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              EFI_STRING *Progress) {
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING>(Configuration);

  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  EFI_GUID Guid;
  PoolPtr<CHAR16> Name;
  EFI_STATUS Status = ServedVarStore(Configuration, &Routing, &Guid, Name);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Never written from the forms.
  if (StrCmp(Name.Get(), kFactoryConfigFlagsName) == 0) {
    return EFI_SUCCESS;
  }

  // Only a variable that exists is written, with the attributes it has. A
  // variable without data is taken as it is: nothing in it can change.
  UINT32 Attributes = 0;
  UINTN Size = 0;
  Status = gModule.RuntimeServices->GetVariable(Name.Get(), &Guid, &Attributes, &Size, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  // Room for a zero character after the data (see StoreVarStore).
  if (Size > MAX_UINTN - 2 * sizeof(CHAR16)) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN BufferSize = (Size + 1) / sizeof(CHAR16) * sizeof(CHAR16) + sizeof(CHAR16);
  VarStoreCopy Buffer(AllocateZeroPool(BufferSize), BufferSize);
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Size != 0) {
    Status = gModule.RuntimeServices->GetVariable(Name.Get(), &Guid, &Attributes, &Size, Buffer.Get());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // Without a copy every merge counts as a change.
  VarStoreCopy Before(Size == 0 ? nullptr : AllocateCopyPool(Size, Buffer.Get()), Size);
  UINTN BlockSize = Size; // the routing protocol rewrites it
  Status = Routing->ConfigToBlock(Routing, Configuration, Buffer.Get(), &BlockSize, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const BOOLEAN Changed = Size != 0 && (!Before || CompareMem(Before.Get(), Buffer.Get(), Size) != 0);
  Before.Reset();

  EFI_STATUS Result = EFI_SUCCESS;
  if (Changed) {
    Result = StoreVarStore(Name.Get(), &Guid, Attributes, Size, Buffer.Get());
  }
  if (Result == EFI_SUCCESS && PendingSecurityOptionsCode != 0) {
    RefreshSecurityOptions(PendingSecurityOptionsCode);
    PendingSecurityOptionsCode = 0;
  }
  return Result;
}

} // namespace SetupPages
