// The opcode tree: scope nesting, raw bytes and offsets, and the length and
// scope errors of malformed opcode streams.
#include "IfrBytes.h"

#include <cstring>

using namespace ifrtest;

namespace {

// Pins the shape of the tree and the position of each node. The sizes add up as 23 + 6 + 7 + 2 + 2
// + 8 + 2 + 8 + 2 + 6 + 2 + 8 = 76, so a change to one opcode shifts the expected offset of those
// after it.
TEST(IfrTree, ScopesNestAndEndsCloseTheInnermost) {
  // 0  FORM_SET {         (scope)
  // 23   FORM {           (scope)
  // 29     SUBTITLE
  // 36     SUPPRESS_IF {  (scope)
  // 38       TRUE
  // 40       TEXT
  // 48     }
  // 50     TEXT
  // 58   }
  // 60   DEFAULTSTORE
  // 66 }
  // 68 TEXT (top level, after the formset)
  // Parsed with a base offset of 100.
  Bytes Header;
  // The GUID, two 16-bit IDs and a flags byte make 21 bytes. With the 2-byte opcode header that
  // gives the length of 23 checked below.
  Header.Guid(TestFormSetGuid).U16(2).U16(3).U8(0);
  Bytes Text = Op(EFI_IFR_TEXT_OP, Bytes().U16(7).U16(8).U16(9));
  Bytes Ops;
  Ops.Add(Scope(EFI_IFR_FORM_SET_OP, Header,
                Bytes()
                    .Add(Scope(EFI_IFR_FORM_OP, Bytes().U16(1).U16(812),
                               Bytes()
                                   .Add(Op(EFI_IFR_SUBTITLE_OP, Bytes().U16(5).U16(0).U8(0)))
                                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {}, Bytes().Add(Op(EFI_IFR_TRUE_OP)).Add(Text)))
                                   .Add(Text)))
                    .Add(Op(EFI_IFR_DEFAULTSTORE_OP, Bytes().U16(4).U16(0)))))
      .Add(Text);
  // Checks the hand-computed layout first. If a builder emitted another size, the offsets below
  // would fail for a reason unrelated to the parser.
  ASSERT_EQ(76u, Ops.size());

  // The base is added to the position within the span, so FORM at 23 is reported as 123.
  hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(Ops.Span(), 100);
  ASSERT_TRUE(Tree.Ok()) << Tree.Error().ToString();
  ASSERT_EQ(2u, Tree->size());
  const hii::IfrOp &FormSet = (*Tree)[0];
  EXPECT_EQ(EFI_IFR_FORM_SET_OP, FormSet.OpCode);
  EXPECT_EQ(100u, FormSet.Offset);
  EXPECT_EQ(23, FormSet.Length);
  EXPECT_TRUE(FormSet.Scope);
  // EndOffset is where the END opcode starts, 100 + 66, not the position after it.
  EXPECT_EQ(166u, FormSet.EndOffset);
  // A node keeps only its own 23 bytes. The contents of its scope are reachable through Children
  // alone.
  EXPECT_EQ(std::vector<UINT8>(Ops.begin(), Ops.begin() + 23), FormSet.Bytes);
  // FORM and DEFAULTSTORE. END opcodes get no node of their own; they show up only as the
  // EndOffset of the opener.
  ASSERT_EQ(2u, FormSet.Children.size());

  const hii::IfrOp &Form = FormSet.Children[0];
  EXPECT_EQ(123u, Form.Offset);
  EXPECT_EQ(158u, Form.EndOffset);
  ASSERT_EQ(3u, Form.Children.size());
  EXPECT_EQ(EFI_IFR_SUBTITLE_OP, Form.Children[0].OpCode);
  EXPECT_FALSE(Form.Children[0].Scope);
  // An opcode without a scope has no END, which NoOffset marks.
  EXPECT_EQ(hii::NoOffset, Form.Children[0].EndOffset);

  const hii::IfrOp &Suppress = Form.Children[1];
  EXPECT_EQ(136u, Suppress.Offset);
  EXPECT_EQ(148u, Suppress.EndOffset);
  ASSERT_EQ(2u, Suppress.Children.size());
  EXPECT_EQ(EFI_IFR_TRUE_OP, Suppress.Children[0].OpCode);
  EXPECT_EQ(140u, Suppress.Children[1].Offset);
  // The second TEXT follows the 2-byte END at 148. Being a child of the form shows that this END
  // closed SUPPRESS_IF and not FORM.
  EXPECT_EQ(150u, Form.Children[2].Offset);

  EXPECT_EQ(EFI_IFR_DEFAULTSTORE_OP, FormSet.Children[1].OpCode);
  EXPECT_EQ(160u, FormSet.Children[1].Offset);
  EXPECT_EQ(EFI_IFR_TEXT_OP, (*Tree)[1].OpCode);
  EXPECT_EQ(168u, (*Tree)[1].Offset);

  // The typed record view reads the same bytes.
  // (Fields of a packed record are copied out before they are compared:
  // a reference to one may be misaligned.)
  EFI_IFR_FORM_SET Record = FormSet.As<EFI_IFR_FORM_SET>();
  EFI_GUID Guid;
  // Goes through offsetof and a byte copy so that no reference to the packed GUID member is ever
  // formed.
  memcpy(&Guid, reinterpret_cast<const UINT8 *>(&Record) + offsetof(EFI_IFR_FORM_SET, Guid), sizeof(Guid));
  UINT16 Title = Record.FormSetTitle;
  EXPECT_EQ(TestFormSetGuid, Guid);
  EXPECT_EQ(2, Title);
}

struct ErrorCase {
  const char *Name;
  Bytes Ops;
  // Where the opcode at fault begins, counted from the start of Ops because the cases are parsed
  // with a base of 0.
  size_t Offset;
  const char *Message;
};

void ExpectErrors(const std::vector<ErrorCase> &Cases) {
  for (const ErrorCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(Case.Ops.Span(), 0);
    // A case that parses ends the whole function, since there is no error to read; later cases are
    // then not run. A wrong offset or message only records a failure and goes on.
    ASSERT_FALSE(Tree.Ok());
    EXPECT_EQ(Case.Offset, Tree.Error().Offset) << Tree.Error().ToString();
    EXPECT_EQ(Case.Message, Tree.Error().Message);
  }
}

// The 8-byte TEXT in front of some cases puts the fault at offset 8, which tells a real position
// from a default of 0. An unclosed scope is reported at its opener, with the end of the stream in
// the message: FORM 6 + TEXT 8 = 0x0E. Where an inner scope is open too, the one END closes
// SUPPRESS_IF, so FORM is the one left over.
TEST(IfrTree, ScopeAndHeaderErrors) {
  Bytes Text = Op(EFI_IFR_TEXT_OP, Bytes().U16(7).U16(8).U16(9));
  ExpectErrors({
      {"END without a scope", Bytes().Add(Text).Add(Op(EFI_IFR_END_OP)), 8, "END opcode without an open scope"},
      {"END opening a scope", Bytes().Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)).Add(Op(EFI_IFR_END_OP, {}, true)), 2,
       "END opcode opens a scope"},
      {"scope never closed", Bytes().Add(Op(EFI_IFR_FORM_OP, Bytes().U16(1).U16(2), true)).Add(Text), 0,
       "FORM opcode: scope is not closed before the end (0x0000000E)"},
      {"inner scope never closed",
       Bytes().Add(Op(EFI_IFR_FORM_OP, Bytes().U16(1).U16(2), true)).Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)).Add(Op(EFI_IFR_TRUE_OP)).Add(Op(EFI_IFR_END_OP)),
       0, "FORM opcode: scope is not closed before the end (0x0000000C)"},
      {"length below the header", Bytes().Add(Text).Add(Bytes{EFI_IFR_TEXT_OP, 0x01}), 8,
       "TEXT opcode: length 1 is below its 2-byte header"},
      {"length zero", Bytes{EFI_IFR_TRUE_OP, 0x80}, 0, "TRUE opcode: length 0 is below its 2-byte header"},
      {"lone header byte", Bytes().Add(Text).U8(EFI_IFR_TEXT_OP), 8, "opcode header: needs 2 bytes, 1 left"},
      {"length past the end", Bytes{EFI_IFR_TEXT_OP, 8, 1, 0, 2, 0, 3}, 0,
       "TEXT opcode: length 8 runs past the end (7 bytes left)"},
  });
}

// These streams have intact headers and lengths that fit the buffer, but each opcode is too short
// or badly sized for what it holds. The required size often depends on the data: a NUMERIC with
// 4-byte values needs 2 + 11 + 1 + 3 * 4 = 26 bytes, and leaving out the step gives 22.
TEST(IfrTree, OpcodesShorterThanTheirFields) {
  Bytes OneClassGuid;
  // 2 + 21 + 16 = 39 bytes, while a count of two needs 2 + 21 + 32 = 55.
  OneClassGuid.Guid(TestFormSetGuid).U16(2).U16(3).U8(2).Guid(TestClassGuid); // says two, holds one
  Bytes LabelShort;
  LabelShort.Guid(gEfiIfrTianoGuid).U8(EFI_IFR_EXTEND_OP_LABEL).U8(1); // number cut to one byte
  ExpectErrors({
      {"FORM", Op(EFI_IFR_FORM_OP, Bytes().U16(1)), 0, "FORM opcode: length 4 is below the 6 bytes of its fixed fields"},
      {"FORM_SET class GUIDs", Op(EFI_IFR_FORM_SET_OP, OneClassGuid), 0,
       "FORM_SET opcode: length 39 is below the 55 bytes its 2 class GUIDs need"},
      {"CHECKBOX", Op(EFI_IFR_CHECKBOX_OP, QuestionHeader(1, 2, 3, 0, 0, 0)), 0,
       "CHECKBOX opcode: length 13 is below the 14 bytes of its fixed fields"},
      {"NUMERIC by its size flag", Op(EFI_IFR_NUMERIC_OP, QuestionHeader(1, 2, 3, 0, 0, 0).U8(EFI_IFR_NUMERIC_SIZE_4).U32(0).U32(9)), 0,
       "NUMERIC opcode: length 22 is below the 26 bytes its minimum, maximum and step need"},
      {"ONE_OF_OPTION by its type", OneOfOption(1, 0, EFI_IFR_TYPE_NUM_SIZE_64, 0, 4), 0,
       "ONE_OF_OPTION opcode: length 10 is below the 14 bytes its value type 0x03 needs"},
      {"DEFAULT by its type", Op(EFI_IFR_DEFAULT_OP, Bytes().U16(0).U8(EFI_IFR_TYPE_NUM_SIZE_32).U16(0)), 0,
       "DEFAULT opcode: length 7 is below the 9 bytes its value type 0x02 needs"},
      {"REF of an odd length", Op(EFI_IFR_REF_OP, QuestionHeader(1, 2, 3, 0, 0, 0).U16(1).U8(0)), 0,
       "REF opcode: length 16 is none of 13, 15, 17, 33, 35"},
      {"VARSTORE name", Op(EFI_IFR_VARSTORE_OP, Bytes().Guid(TestVarGuid).U16(1).U16(4).U8('A').U8('B')), 0,
       "VARSTORE opcode: name is not terminated within the opcode"},
      {"VARSTORE_EFI name", Op(EFI_IFR_VARSTORE_EFI_OP, Bytes().U16(1).Guid(TestVarGuid).U32(7).U16(4)), 0,
       "VARSTORE_EFI opcode: name is not terminated within the opcode"},
      {"EQ_ID_VAL_LIST count", Op(EFI_IFR_EQ_ID_VAL_LIST_OP, Bytes().U16(1).U16(3).U16(1).U16(2)), 0,
       "EQ_ID_VAL_LIST opcode: length 10 is below the 12 bytes its 3 values need"},
      {"label", Op(EFI_IFR_GUID_OP, LabelShort), 0, "GUID opcode: length 20 is below the 21 bytes of the extension"},
      {"UINT32", Op(EFI_IFR_UINT32_OP, Bytes().U16(1)), 0, "UINT32 opcode: length 4 is below the 6 bytes of its fixed fields"},
  });
}

TEST(IfrTree, ScopeDepthIsBounded) {
  // Builds equal numbers of openers and ENDs, so the nesting depth is the only thing that can make
  // the stream fail.
  auto Nested = [](size_t Depth) {
    Bytes Ops;
    for (size_t Index = 0; Index < Depth; Index++) {
      Ops.Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true));
    }
    for (size_t Index = 0; Index < Depth; Index++) {
      Ops.Add(Op(EFI_IFR_END_OP));
    }
    return Ops;
  };
  // The limit itself is still accepted; one level more is not.
  Bytes Deepest = Nested(hii::MaxScopeDepth);
  EXPECT_TRUE(hii::ParseIfrOps(Deepest.Span()).Ok());
  Bytes TooDeep = Nested(hii::MaxScopeDepth + 1);
  hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(TooDeep.Span());
  ASSERT_FALSE(Tree.Ok());
  // Each opener takes 2 bytes, so the first one beyond the limit sits at 2 * 256 = 512. The error
  // names that opener, not the outermost scope.
  EXPECT_EQ(2 * hii::MaxScopeDepth, Tree.Error().Offset);
  EXPECT_EQ("SUPPRESS_IF opcode: scopes nest deeper than 256", Tree.Error().Message);
}

} // namespace
