// Hostile input: a small valid package array cut at every byte, with its
// length fields made to agree with the cut, and with every byte altered.
// Parsing must end in a result or an error inside the buffer, never in a read
// past it (the host-asan preset runs this under AddressSanitizer).
#include "IfrBytes.h"

using namespace ifrtest;

namespace {

struct Sample {
  Bytes Array;
  size_t StringsAt = 4, StringsEnd = 0;
  size_t FormsAt = 0, FormsEnd = 0;
};

Sample MakeSample() {
  Bytes Strings = StringPackage("en-US", Bytes()
                                             .Add(Ucs2Block(u"English"))
                                             .U8(EFI_HII_SIBT_SKIP1).U8(2)
                                             .Add(Ucs2Block(u"Boot"))
                                             .U8(EFI_HII_SIBT_SKIP2).U16(800)
                                             .Add(Ucs2Block(u"Main"))
                                             .Add(EndBlock()));
  Bytes Body = Bytes()
                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                              Bytes()
                                  .Add(EqIdVal(0x10, 1))
                                  .Add(EqIdVal(0x11, 0))
                                  .Add(Op(EFI_IFR_NOT_OP))
                                  .Add(Op(EFI_IFR_AND_OP))
                                  .Add(Op(EFI_IFR_CHECKBOX_OP, QuestionHeader(4, 0, 0x12, 6, 2, 0).U8(EFI_IFR_CHECKBOX_DEFAULT)))))
                   .Add(Scope(EFI_IFR_ONE_OF_OP, QuestionHeader(4, 0, 0x10, 6, 0, 0).U8(0).U8(0).U8(1).U8(0),
                              Bytes()
                                  .Add(OneOfOption(4, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0, 1))
                                  .Add(OneOfOption(4, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1, 1))
                                  .Add(Op(EFI_IFR_DEFAULT_OP, Bytes().U16(1).U8(EFI_IFR_TYPE_NUM_SIZE_8).U8(1)))))
                   // the same kind of condition with its expression in a scope of its own
                   .Add(Scope(EFI_IFR_GRAY_OUT_IF_OP, {},
                              Bytes()
                                  .Add(ScopedExpression(EqIdVal(0x10, 0), Bytes().Add(EqIdVal(0x12, 1)).Add(Op(EFI_IFR_OR_OP))))
                                  .Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(4).U16(0).U16(0)))))
                   .Add(TianoGuidOp(EFI_IFR_EXTEND_OP_LABEL, 0x1000));
  Bytes Forms = FormPackage(StandardFormSet(Body));
  Sample Out;
  Out.Array = PackageArray({Strings, Forms});
  Out.StringsEnd = 4 + Strings.size();
  Out.FormsAt = Out.StringsEnd;
  Out.FormsEnd = Out.FormsAt + Forms.size();
  return Out;
}

void PutLength32(Bytes &Data, size_t At, size_t Value) {
  for (int Index = 0; Index < 4; Index++) {
    Data[At + Index] = UINT8(Value >> (8 * Index));
  }
}
void PutLength24(Bytes &Data, size_t At, size_t Value) {
  for (int Index = 0; Index < 3; Index++) {
    Data[At + Index] = UINT8(Value >> (8 * Index));
  }
}

TEST(Malformed, SampleIsValid) {
  Sample S = MakeSample();
  hii::Result<hii::PackageSet> Set = hii::ParsePackageArray(S.Array.Span());
  ASSERT_TRUE(Set.Ok()) << Set.Error().ToString();
  ASSERT_EQ(1u, Set->FormPackages.size());
  EXPECT_EQ(4u, Set->FormSets()[0]->Statements.size());
  EXPECT_EQ("Q0x0010 == 0 or Q0x0012 == 1", hii::FormatExpression(Set->FormSets()[0]->Statements[2].Conditions[0].Expr));
  const std::u16string *Main = Set->StringPackages[0].Find(805); // 1, skip 2, 4, skip 800, 805
  ASSERT_NE(nullptr, Main);
  EXPECT_EQ(u"Main", *Main);
}

TEST(Malformed, EveryCutFailsInsideTheBuffer) {
  Sample S = MakeSample();
  for (size_t Cut = 0; Cut < S.Array.size(); Cut++) {
    SCOPED_TRACE(testing::Message() << "cut at " << Cut);
    Bytes Prefix(S.Array.begin(), S.Array.begin() + ptrdiff_t(Cut));

    // As it stands: the array length no longer matches.
    hii::Result<hii::PackageSet> Plain = hii::ParsePackageArray(Prefix.Span());
    ASSERT_FALSE(Plain.Ok());
    EXPECT_LE(Plain.Error().Offset, Cut);
    EXPECT_FALSE(hii::ParseAny(Prefix.Span()).Ok());
    if (Cut < 4) {
      continue;
    }

    // The array length agrees with the cut: the packages themselves are cut.
    PutLength32(Prefix, 0, Cut);
    hii::Result<hii::PackageSet> Array = hii::ParsePackageArray(Prefix.Span());
    bool AtPackageBoundary = Cut == 4 || Cut == S.StringsEnd;
    EXPECT_EQ(AtPackageBoundary, Array.Ok()) << (Array.Ok() ? "" : Array.Error().ToString());
    if (!Array.Ok()) {
      EXPECT_LE(Array.Error().Offset, Cut);
    }

    // The cut package's length agrees too: its contents are cut.
    for (auto [Start, End] : {std::pair{S.StringsAt, S.StringsEnd}, std::pair{S.FormsAt, S.FormsEnd}}) {
      // (A form package of the header alone is valid: no opcodes.)
      if (Cut > Start + 4 && Cut < End) {
        Bytes Inner = Prefix;
        PutLength24(Inner, Start, Cut - Start);
        hii::Result<hii::PackageSet> Cutting = hii::ParsePackageArray(Inner.Span());
        ASSERT_FALSE(Cutting.Ok());
        EXPECT_GE(Cutting.Error().Offset, Start);
        EXPECT_LE(Cutting.Error().Offset, Cut);
      }
    }
  }
}

TEST(Malformed, OverlongLengthsFail) {
  Sample S = MakeSample();
  // Array length, string package length, form package length, each one more.
  for (auto [At, Width] : {std::pair<size_t, int>{0, 4}, {S.StringsAt, 3}, {S.FormsAt, 3}}) {
    SCOPED_TRACE(At);
    Bytes Data = S.Array;
    size_t Value = Data[At] | (Data[At + 1] << 8) | (Data[At + 2] << 16);
    (Width == 4 ? PutLength32 : PutLength24)(Data, At, Value + 1);
    hii::Result<hii::PackageSet> Set = hii::ParsePackageArray(Data.Span());
    ASSERT_FALSE(Set.Ok());
    // The array or the last package is found too long where it stands; the
    // string package swallows a byte of the next and finds it after its END.
    EXPECT_EQ(At == S.StringsAt ? S.StringsEnd : At, Set.Error().Offset) << Set.Error().ToString();
  }
  // Every opcode one byte longer than it is: nothing reads past the buffer.
  hii::Result<hii::PackageSet> Valid = hii::ParsePackageArray(S.Array.Span());
  ASSERT_TRUE(Valid.Ok());
  std::vector<size_t> OpOffsets;
  std::vector<const std::vector<hii::IfrOp> *> Pending = {&Valid->FormPackages[0].Ops};
  while (!Pending.empty()) {
    const std::vector<hii::IfrOp> *Ops = Pending.back();
    Pending.pop_back();
    for (const hii::IfrOp &Op : *Ops) {
      OpOffsets.push_back(Op.Offset);
      Pending.push_back(&Op.Children);
    }
  }
  ASSERT_EQ(20u, OpOffsets.size());
  for (size_t At : OpOffsets) {
    Bytes Data = S.Array;
    Data[At + 1] = UINT8((Data[At + 1] & 0x80) | ((Data[At + 1] & 0x7F) + 1));
    hii::Result<hii::PackageSet> Set = hii::ParsePackageArray(Data.Span());
    if (!Set.Ok()) {
      EXPECT_LT(Set.Error().Offset, Data.size());
    }
  }
}

TEST(Malformed, EveryByteAlteredStaysInsideTheBuffer) {
  Sample S = MakeSample();
  size_t Failures = 0;
  for (size_t At = 0; At < S.Array.size(); At++) {
    for (UINT8 Value : {UINT8(0x00), UINT8(0xFF), UINT8(S.Array[At] ^ 0x80), UINT8(S.Array[At] + 1)}) {
      Bytes Data = S.Array;
      Data[At] = Value;
      hii::Result<hii::PackageSet> Set = hii::ParseAny(Data.Span());
      if (!Set.Ok()) {
        Failures++;
        EXPECT_LE(Set.Error().Offset, Data.size()) << "byte " << At << " = " << int(Value);
      }
    }
  }
  // Altered lengths, types and opcodes are caught.
  EXPECT_GT(Failures, 0u);
}

} // namespace
