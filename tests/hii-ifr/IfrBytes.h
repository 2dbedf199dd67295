// Hand-built HII bytes for the parser tests: opcodes, packages, containers.
// Everything is spelled out byte by byte so that a test shows the encoding
// it feeds the parser.
#pragma once

#include <hii/Ifr.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ifrtest {

struct Bytes : std::vector<UINT8> {
  Bytes() = default;
  Bytes(std::initializer_list<UINT8> List) : std::vector<UINT8>(List) {}
  template <typename It> Bytes(It First, It Last) : std::vector<UINT8>(First, Last) {}

  Bytes &U8(UINT64 Value) {
    push_back(UINT8(Value));
    return *this;
  }
  Bytes &U16(UINT64 Value) { return U8(Value).U8(Value >> 8); }
  Bytes &U24(UINT64 Value) { return U16(Value).U8(Value >> 16); }
  Bytes &U32(UINT64 Value) { return U16(Value).U16(Value >> 16); }
  Bytes &U64(UINT64 Value) { return U32(Value).U32(Value >> 32); }
  Bytes &Guid(const EFI_GUID &Value) {
    U32(Value.Data1).U16(Value.Data2).U16(Value.Data3);
    for (UINT8 Byte : Value.Data4) {
      U8(Byte);
    }
    return *this;
  }
  Bytes &Ascii(const std::string &Text) { // zero-terminated
    for (char Char : Text) {
      U8(UINT8(Char));
    }
    return U8(0);
  }
  Bytes &Ucs2(const std::u16string &Text) { // zero-terminated
    for (char16_t Unit : Text) {
      U16(Unit);
    }
    return U16(0);
  }
  Bytes &Add(const Bytes &More) {
    insert(end(), More.begin(), More.end());
    return *this;
  }
  std::span<const UINT8> Span() const { return {data(), size()}; }
};

inline constexpr EFI_GUID TestFormSetGuid = {0x3C1A2B4D, 0x1E2F, 0x4A5B, {0x8C, 0x9D, 0xAE, 0xBF, 0x01, 0x23, 0x45, 0x67}};
inline constexpr EFI_GUID TestVarGuid = {0x7D6E5F40, 0x3B2A, 0x4C1D, {0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};
inline constexpr EFI_GUID TestClassGuid = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

// An opcode: header (length from the payload, scope bit) and payload.
inline Bytes Op(UINT8 OpCode, const Bytes &Payload = {}, bool Scope = false) {
  Bytes Out;
  Out.U8(OpCode).U8(IfrOpLengthAndScope(UINT8(2 + Payload.size()), Scope));
  return Out.Add(Payload);
}
// An opcode that opens a scope, its children and the END that closes it.
inline Bytes Scope(UINT8 OpCode, const Bytes &Payload, const Bytes &Children) {
  return Op(OpCode, Payload, true).Add(Children).Add(Op(EFI_IFR_END_OP));
}
// An expression of several opcodes as browsers take it: its first opcode
// opens a scope holding the rest, closed by an END after the last.
inline Bytes ScopedExpression(const Bytes &First, const Bytes &Rest) {
  Bytes Out = First;
  Out[1] = IfrOpLengthAndScope(Out[1], true);
  return Out.Add(Rest).Add(Op(EFI_IFR_END_OP));
}
inline Bytes QuestionHeader(UINT16 Prompt, UINT16 Help, UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset,
                            UINT8 Flags) {
  Bytes Out;
  return Out.U16(Prompt).U16(Help).U16(QuestionId).U16(VarStoreId).U16(VarOffset).U8(Flags);
}
inline Bytes TianoGuidOp(UINT8 ExtendOpCode, UINT16 Value) {
  Bytes Payload;
  Payload.Guid(gEfiIfrTianoGuid).U8(ExtendOpCode).U16(Value);
  return Op(EFI_IFR_GUID_OP, Payload);
}
inline Bytes EqIdVal(UINT16 QuestionId, UINT16 Value) {
  Bytes Payload;
  return Op(EFI_IFR_EQ_ID_VAL_OP, Payload.U16(QuestionId).U16(Value));
}
inline Bytes OneOfOption(UINT16 Text, UINT8 Flags, UINT8 Type, UINT64 Value, size_t Size) {
  Bytes Payload;
  Payload.U16(Text).U8(Flags).U8(Type);
  for (size_t Index = 0; Index < Size; Index++) {
    Payload.U8(Value >> (8 * Index));
  }
  return Op(EFI_IFR_ONE_OF_OPTION_OP, Payload);
}

// A form package: header and opcodes.
inline Bytes FormPackage(const Bytes &Ops) {
  Bytes Out;
  Out.U24(4 + Ops.size()).U8(EFI_HII_PACKAGE_FORMS);
  return Out.Add(Ops);
}

// A formset with a default store, a buffer varstore (ID 6, "ZY_BootOptions",
// 12 bytes) and form 1 "Main" (812) holding FormBody.
inline Bytes StandardFormSet(const Bytes &FormBody) {
  Bytes FormSetPayload;
  FormSetPayload.Guid(TestFormSetGuid).U16(2).U16(3).U8(1).Guid(TestClassGuid);
  Bytes DefaultStore;
  DefaultStore.U16(4).U16(EFI_HII_DEFAULT_CLASS_STANDARD);
  Bytes VarStore;
  VarStore.Guid(TestVarGuid).U16(6).U16(12).Ascii("ZY_BootOptions");
  Bytes FormPayload;
  FormPayload.U16(1).U16(812);
  Bytes Children;
  Children.Add(Op(EFI_IFR_DEFAULTSTORE_OP, DefaultStore))
      .Add(Op(EFI_IFR_VARSTORE_OP, VarStore))
      .Add(Scope(EFI_IFR_FORM_OP, FormPayload, FormBody));
  return Scope(EFI_IFR_FORM_SET_OP, FormSetPayload, Children);
}

// A string package: header for Language (LanguageName 1), then Blocks as
// given (they must end with an END block to be valid).
inline Bytes StringPackage(const std::string &Language, const Bytes &Blocks) {
  UINT32 HdrSize = UINT32(46 + Language.size() + 1);
  Bytes Out;
  Out.U24(HdrSize + Blocks.size()).U8(EFI_HII_PACKAGE_STRINGS).U32(HdrSize).U32(HdrSize);
  for (int Index = 0; Index < 16; Index++) {
    Out.U16(0);
  }
  Out.U16(1).Ascii(Language);
  return Out.Add(Blocks);
}
inline Bytes Ucs2Block(const std::u16string &Text) {
  Bytes Out;
  return Out.U8(EFI_HII_SIBT_STRING_UCS2).Ucs2(Text);
}
inline Bytes EndBlock() { return Bytes{EFI_HII_SIBT_END}; }

inline Bytes PackageArray(std::initializer_list<Bytes> Packages) {
  Bytes Body;
  for (const Bytes &Package : Packages) {
    Body.Add(Package);
  }
  Bytes Out;
  Out.U32(4 + Body.size());
  return Out.Add(Body);
}
inline Bytes EndPackage() {
  Bytes Out;
  return Out.U24(4).U8(EFI_HII_PACKAGE_END);
}
inline Bytes PackageList(const EFI_GUID &Guid, std::initializer_list<Bytes> Packages) {
  Bytes Body;
  for (const Bytes &Package : Packages) {
    Body.Add(Package);
  }
  Bytes Out;
  Out.Guid(Guid).U32(20 + Body.size());
  return Out.Add(Body);
}

// Parses a form package made of Ops and returns its only formset; fails the
// test (and returns an empty set) when parsing fails.
inline hii::FormSet ParseOneFormSet(const Bytes &Ops) {
  Bytes Package = FormPackage(Ops);
  hii::Result<hii::PackageSet> Parsed = hii::ParsePackage(Package.Span());
  if (!Parsed) {
    ADD_FAILURE() << Parsed.Error().ToString();
    return {};
  }
  if (Parsed->FormPackages.size() != 1 || Parsed->FormPackages[0].FormSets.size() != 1) {
    ADD_FAILURE() << "expected one form package with one formset";
    return {};
  }
  return Parsed->FormPackages[0].FormSets[0];
}

} // namespace ifrtest
