// Expressions whose first opcode opens a scope (the rest of the expression
// inside it, then an END): the encoding browsers need for an expression of
// several opcodes. The model reads it as it reads the unscoped run: the same
// trees, the same enclosing conditions, the same answers; the END of the
// expression does not close the condition. Malformed scoped expressions are
// errors at the opcode at fault.
#include "IfrBytes.h"

#include <hii/Lister.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

using namespace ifrtest;

namespace {

Bytes Simple(UINT8 OpCode) { return Op(OpCode); }
// A TEXT opcode is 8 bytes long: the 2-byte opcode header, then three 16-bit fields, of which only
// the prompt is set. The tests tell statements apart by that prompt, and the offsets below count
// on the length.
Bytes Text(UINT16 Prompt) { return Op(EFI_IFR_TEXT_OP, Bytes().U16(Prompt).U16(0).U16(0)); }
// The list length field is taken from the initializer list, so count and values cannot disagree.
// {4, 5} gives a 10-byte opcode: 2 for the header, 2 for the question, 2 for the count and 4 for
// the values.
Bytes EqIdValList(UINT16 QuestionId, std::initializer_list<UINT16> Values) {
  Bytes Payload;
  Payload.U16(QuestionId).U16(Values.size());
  for (UINT16 Value : Values) {
    Payload.U16(Value);
  }
  return Op(EFI_IFR_EQ_ID_VAL_LIST_OP, Payload);
}

// Where Part starts in Whole (the test's own bytes, so it is there).
size_t OffsetOf(const Bytes &Whole, const Bytes &Part) {
  // The search stops at the first match, so Part has to be distinctive enough not to turn up
  // earlier in the package.
  auto Found = std::search(Whole.begin(), Whole.end(), Part.begin(), Part.end());
  // The check is non-fatal because a fatal one needs a void function. On a miss the caller still
  // gets a value, the size of Whole, and the test is already marked as failed.
  EXPECT_NE(Whole.end(), Found);
  return size_t(Found - Whole.begin());
}

using Values = std::map<EFI_QUESTION_ID, UINT64>;

// Each expression is encoded twice, plain and scoped, and both encodings go through the same
// checks. A difference in how the scope is read therefore shows up as a failure under the "scoped"
// trace only.
TEST(ScopedExpression, ReadsAsTheUnscopedRunAndAnswersTheSame) {
  struct Case {
    const char *Infix;
    // The two parts are kept separate because the scoped form puts the scope flag on First and an
    // END after Rest, while the plain form just joins them.
    Bytes First, Rest; // the expression: its first opcode, then the others
    // The expected answer is worked out in C++ straight from the question values, so it does not
    // depend on the parser or on the printed infix. The lookup uses at(), which throws if an
    // expression names a question that the grid does not set.
    std::function<bool(const Values &)> Truth;
  } Cases[] = {
      {"not (Q0x0001 == 1)", EqIdVal(1, 1), Simple(EFI_IFR_NOT_OP), [](const Values &V) { return V.at(1) != 1; }},
      {"Q0x0001 == 1 and Q0x0002 == 2", EqIdVal(1, 1), Bytes().Add(EqIdVal(2, 2)).Add(Simple(EFI_IFR_AND_OP)),
       [](const Values &V) { return V.at(1) == 1 && V.at(2) == 2; }},
      {"(Q0x0001 == 1 or Q0x0002 == 2) and not (Q0x0003 == 3)", EqIdVal(1, 1),
       Bytes()
           .Add(EqIdVal(2, 2))
           .Add(Simple(EFI_IFR_OR_OP))
           .Add(EqIdVal(3, 3))
           .Add(Simple(EFI_IFR_NOT_OP))
           .Add(Simple(EFI_IFR_AND_OP)),
       [](const Values &V) { return (V.at(1) == 1 || V.at(2) == 2) && V.at(3) != 3; }},
      {"not (Q0x0001 == 1 and (Q0x0002 == 2 or not (Q0x0003 in {4, 5})))", EqIdVal(1, 1),
       Bytes()
           .Add(EqIdVal(2, 2))
           .Add(EqIdValList(3, {4, 5}))
           .Add(Simple(EFI_IFR_NOT_OP))
           .Add(Simple(EFI_IFR_OR_OP))
           .Add(Simple(EFI_IFR_AND_OP))
           .Add(Simple(EFI_IFR_NOT_OP)),
       [](const Values &V) { return !(V.at(1) == 1 && (V.at(2) == 2 || !(V.at(3) == 4 || V.at(3) == 5))); }},
      {"Q0x0003 in {0, 3} or false", EqIdValList(3, {0, 3}), Bytes().Add(Simple(EFI_IFR_FALSE_OP)).Add(Simple(EFI_IFR_OR_OP)),
       [](const Values &V) { return V.at(3) == 0 || V.at(3) == 3; }},
  };
  // Two values for Q1, two for Q2 and three for Q3 give 12 assignments. They make each comparison
  // true in some rows and false in others; for Q3, the value 4 hits the list {4, 5} and 0 and 3
  // hit the list {0, 3}.
  std::vector<Values> Grid;
  for (UINT64 Q1 : {0, 1}) {
    for (UINT64 Q2 : {0, 2}) {
      for (UINT64 Q3 : {0, 3, 4}) {
        Grid.push_back({{1, Q1}, {2, Q2}, {3, Q3}});
      }
    }
  }
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Infix);
    // suppressif <expression> { text 20  text 21 }  text 22
    Bytes Unscoped = Bytes().Add(Each.First).Add(Each.Rest);
    Bytes Scoped = ScopedExpression(Each.First, Each.Rest);
    // The loop runs over addresses so that the trace line can tell the encodings apart by
    // identity, without comparing bytes.
    for (const Bytes *Expression : {&Unscoped, &Scoped}) {
      SCOPED_TRACE(Expression == &Scoped ? "scoped" : "unscoped");
      // The condition's scope holds the expression first and the guarded statements after it. In
      // the scoped encoding an END therefore stands between the expression and text 20, and that
      // END must not be taken for the end of the suppressif.
      Bytes Condition = Scope(EFI_IFR_SUPPRESS_IF_OP, {}, Bytes().Add(*Expression).Add(Text(20)).Add(Text(21)));
      Bytes Package = FormPackage(StandardFormSet(Bytes().Add(Condition).Add(Text(22))));
      hii::Result<hii::PackageSet> Parsed = hii::ParsePackage(Package.Span());
      ASSERT_TRUE(Parsed.Ok()) << Parsed.Error().ToString();
      const hii::FormSet &Set = *Parsed->FormSets().front();
      // Fatal, because the checks below index all three statements.
      ASSERT_EQ(3u, Set.Statements.size());
      for (size_t Index : {0, 1}) {
        const hii::Statement &Inside = Set.Statements[Index];
        EXPECT_EQ(20 + Index, Inside.Prompt);
        // Exactly one condition is expected on both texts. None would mean that the expression's
        // END closed the suppressif, and two would mean that the scoped opcode was counted as a
        // condition of its own.
        ASSERT_EQ(1u, Inside.Conditions.size());
        EXPECT_EQ(hii::ConditionKind::SuppressIf, Inside.Conditions[0].Kind);
        // The condition is located by its SUPPRESS_IF opcode, not by the first opcode of its
        // expression, so the offset is found the same way for both encodings.
        EXPECT_EQ(OffsetOf(Package, Condition), Inside.Conditions[0].Offset);
        EXPECT_EQ(Each.Infix, hii::FormatExpression(Inside.Conditions[0].Expr));
      }
      EXPECT_EQ(22, Set.Statements[2].Prompt);
      // Text 22 comes after the suppressif's own END, so a condition here would mean that the
      // scope ran on too far.
      EXPECT_TRUE(Set.Statements[2].Conditions.empty());
      // The form is the third child of the form set in the opcode tree. Finding it there with the
      // same offset as in the model shows that the extra END left the nesting around the form
      // intact.
      EXPECT_EQ(Set.Forms[0].Offset, Parsed->FormPackages[0].Ops[0].Children[2].Offset);

      for (const Values &Current : Grid) {
        SCOPED_TRACE(testing::Message() << "Q1=" << Current.at(1) << " Q2=" << Current.at(2) << " Q3=" << Current.at(3));
        // A question missing from the assignment is answered with nullopt. The grid sets all three
        // questions that the expressions use, which is why the result must never be undecided.
        // Statement 0 stands for both guarded texts, since their conditions were compared above.
        hii::Visibility Seen = hii::EvaluateConditions(Set.Statements[0], [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
          auto Found = Current.find(Id);
          return Found == Current.end() ? std::nullopt : std::optional<UINT64>(Found->second);
        });
        EXPECT_FALSE(Seen.Undecided);
        EXPECT_EQ(Each.Truth(Current), Seen.Suppressed);
      }
    }
  }
}

TEST(ScopedExpression, TreeHoldsTheRestOfTheExpressionUnderItsFirstOpcode) {
  // 0  GRAY_OUT_IF {
  // 2    EQ_ID_VAL {       Q1 == 1
  // 8      EQ_ID_VAL       Q2 == 2
  // 14     AND
  // 16   }
  // 18   TEXT
  // 26 }
  Bytes Ops = Scope(EFI_IFR_GRAY_OUT_IF_OP, {},
                    Bytes().Add(ScopedExpression(EqIdVal(1, 1), Bytes().Add(EqIdVal(2, 2)).Add(Simple(EFI_IFR_AND_OP)))).Add(Text(5)));
  // These are bare opcodes with no package around them, so offsets count from 0 and match the
  // table above.
  hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(Ops.Span());
  ASSERT_TRUE(Tree.Ok()) << Tree.Error().ToString();
  ASSERT_EQ(1u, Tree->size());
  const hii::IfrOp &GrayOut = (*Tree)[0];
  // EndOffset is where the closing END itself starts, not the byte after it: 18 for the TEXT plus
  // its 8 bytes gives 26.
  EXPECT_EQ(26u, GrayOut.EndOffset);
  // Only the expression's first opcode and the TEXT are direct children. The second comparison and
  // the AND lie one level down, and the END is not stored as a child.
  ASSERT_EQ(2u, GrayOut.Children.size());
  const hii::IfrOp &First = GrayOut.Children[0];
  EXPECT_EQ(EFI_IFR_EQ_ID_VAL_OP, First.OpCode);
  EXPECT_TRUE(First.Scope);
  // The first opcode's scope runs from 2 to the END at 16: 2 + 6 is 8, 8 + 6 is 14, and the AND
  // takes 2 more.
  EXPECT_EQ(16u, First.EndOffset);
  ASSERT_EQ(2u, First.Children.size());
  EXPECT_EQ(8u, First.Children[0].Offset);
  EXPECT_EQ(EFI_IFR_AND_OP, First.Children[1].OpCode);
  EXPECT_EQ(EFI_IFR_TEXT_OP, GrayOut.Children[1].OpCode);
  EXPECT_EQ(18u, GrayOut.Children[1].Offset);

  // The scope's opcodes follow the opcode that opens it, in postfix order.
  hii::Result<hii::Expression> Expr = hii::BuildExpression({First});
  // Only the first opcode was passed in. Its children travel with it, and that is enough to
  // rebuild the whole expression.
  ASSERT_TRUE(Expr.Ok()) << Expr.Error().ToString();
  EXPECT_EQ("Q0x0001 == 1 and Q0x0002 == 2", hii::FormatExpression(*Expr));
  // The root of the tree is the operator that was applied last, so the expression carries the
  // offset of the AND (14), while its left operand keeps the offset of the opcode that opened the
  // scope (2).
  EXPECT_EQ(14u, Expr->Offset);
  EXPECT_EQ(2u, Expr->Operands[0].Offset);
}

TEST(ScopedExpression, NestedConditionsOptionsChecksAndValues) {
  // grayoutif Q1 == 1 or Q2 == 2 {
  //   suppressif not Q3 == 3 { text 30 }
  //   text 31
  // }
  // one-of 0x40 { option 0, suppressif Q1 == 0 and Q2 == 0 { option 1 }, option 2 }
  // numeric 0x41 { inconsistentif Q0x41 > 9, value 1 + 2, manufacturing default 1 + 2 }
  Bytes Body =
      Bytes()
          .Add(Scope(EFI_IFR_GRAY_OUT_IF_OP, {},
                     Bytes()
                         .Add(ScopedExpression(EqIdVal(1, 1), Bytes().Add(EqIdVal(2, 2)).Add(Simple(EFI_IFR_OR_OP))))
                         .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                                    Bytes().Add(ScopedExpression(EqIdVal(3, 3), Simple(EFI_IFR_NOT_OP))).Add(Text(30))))
                         .Add(Text(31))))
          .Add(Scope(EFI_IFR_ONE_OF_OP, QuestionHeader(13, 0, 0x40, 6, 0, 0).U8(0).U8(0).U8(2).U8(0),
                     Bytes()
                         .Add(OneOfOption(14, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0, 1))
                         .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                                    Bytes()
                                        .Add(ScopedExpression(EqIdVal(1, 0), Bytes().Add(EqIdVal(2, 0)).Add(Simple(EFI_IFR_AND_OP))))
                                        .Add(OneOfOption(15, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1, 1))))
                         .Add(OneOfOption(16, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2, 1))))
          .Add(Scope(EFI_IFR_NUMERIC_OP, QuestionHeader(17, 0, 0x41, 6, 1, 0).U8(EFI_IFR_NUMERIC_SIZE_1).U8(0).U8(10).U8(1),
                     Bytes()
                         .Add(Scope(EFI_IFR_INCONSISTENT_IF_OP, Bytes().U16(500),
                                    ScopedExpression(Op(EFI_IFR_QUESTION_REF1_OP, Bytes().U16(0x41)),
                                                     Bytes().Add(Op(EFI_IFR_UINT8_OP, Bytes().U8(9))).Add(Simple(EFI_IFR_GREATER_THAN_OP)))))
                         .Add(Scope(EFI_IFR_VALUE_OP, {},
                                    ScopedExpression(Simple(EFI_IFR_ONE_OP),
                                                     Bytes().Add(Op(EFI_IFR_UINT8_OP, Bytes().U8(2))).Add(Simple(EFI_IFR_ADD_OP)))))
                         .Add(Scope(EFI_IFR_DEFAULT_OP, Bytes().U16(EFI_HII_DEFAULT_CLASS_MANUFACTURING).U8(EFI_IFR_TYPE_NUM_SIZE_8),
                                    ScopedExpression(Simple(EFI_IFR_ONE_OP),
                                                     Bytes().Add(Op(EFI_IFR_UINT8_OP, Bytes().U8(2))).Add(Simple(EFI_IFR_ADD_OP)))))));
  // The scoped form is used here in every place where the body has an expression: nested
  // conditions, a condition on an option, a check, a value and a default.
  hii::FormSet Set = ParseOneFormSet(StandardFormSet(Body));
  // Statements come in the order of their opcodes, whatever their nesting: text 30, text 31, the
  // one-of and the numeric.
  ASSERT_EQ(4u, Set.Statements.size());

  const hii::Statement &Inner = Set.Statements[0];
  EXPECT_EQ(30, Inner.Prompt);
  // Conditions are listed from the outermost inwards, so the grayoutif is at index 0 and the
  // suppressif at index 1.
  ASSERT_EQ(2u, Inner.Conditions.size());
  EXPECT_EQ(hii::ConditionKind::GrayOutIf, Inner.Conditions[0].Kind);
  EXPECT_EQ("Q0x0001 == 1 or Q0x0002 == 2", hii::FormatExpression(Inner.Conditions[0].Expr));
  EXPECT_EQ(hii::ConditionKind::SuppressIf, Inner.Conditions[1].Kind);
  EXPECT_EQ("not (Q0x0003 == 3)", hii::FormatExpression(Inner.Conditions[1].Expr));
  const hii::Statement &Outer = Set.Statements[1];
  EXPECT_EQ(31, Outer.Prompt);
  // Text 31 follows the inner suppressif, so only the grayoutif may still apply to it.
  ASSERT_EQ(1u, Outer.Conditions.size());
  EXPECT_EQ(hii::ConditionKind::GrayOutIf, Outer.Conditions[0].Kind);

  // The four rows cover all combinations of the two results. In {0, 2, 0}, Q2 == 2 makes the
  // grayoutif true and Q3 being other than 3 makes the suppressif true, so both flags are set.
  struct Case {
    UINT64 Q1, Q2, Q3;
    bool GrayedOut, Suppressed;
  } Cases[] = {{0, 0, 3, false, false}, {1, 0, 3, true, false}, {0, 2, 0, true, true}, {0, 0, 0, false, true}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Q1 << " " << Each.Q2 << " " << Each.Q3);
    hii::Visibility Seen = hii::EvaluateConditions(Inner, [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
      // Any question other than 1 and 2 gets the value of Q3, which is enough because the two
      // conditions name only questions 1 to 3.
      return Id == 1 ? Each.Q1 : Id == 2 ? Each.Q2 : Each.Q3;
    });
    EXPECT_EQ(Each.GrayedOut, Seen.GrayedOut);
    EXPECT_EQ(Each.Suppressed, Seen.Suppressed);
    EXPECT_FALSE(Seen.Undecided);
  }

  const hii::Statement &OneOf = Set.Statements[2];
  // The one-of itself is unconditional. The suppressif within it belongs to the option it
  // encloses, and the options before and after it stay free of conditions.
  EXPECT_TRUE(OneOf.Conditions.empty());
  ASSERT_EQ(3u, OneOf.Options.size());
  EXPECT_TRUE(OneOf.Options[0].Conditions.empty());
  ASSERT_EQ(1u, OneOf.Options[1].Conditions.size());
  EXPECT_EQ("Q0x0001 == 0 and Q0x0002 == 0", hii::FormatExpression(OneOf.Options[1].Conditions[0].Expr));
  EXPECT_TRUE(OneOf.Options[2].Conditions.empty());
  EXPECT_EQ(2u, OneOf.Options[2].Value.Number);

  const hii::Statement &Numeric = Set.Statements[3];
  ASSERT_EQ(1u, Numeric.Checks.size());
  // The inconsistentif becomes a check of the numeric, not a condition; its message is the 16-bit
  // value that precedes the expression in the opcode.
  EXPECT_EQ(500, Numeric.Checks[0].Message);
  EXPECT_EQ("Q0x0041 > 9", hii::FormatExpression(Numeric.Checks[0].Expr));
  ASSERT_TRUE(Numeric.ValueExpr.has_value());
  // The sum is kept as a tree and printed as a call, not reduced to 3.
  EXPECT_EQ("ADD(1, 2)", hii::FormatExpression(*Numeric.ValueExpr));
  const hii::Default *Mfg = Numeric.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ASSERT_NE(nullptr, Mfg);
  ASSERT_TRUE(Mfg->ValueExpr.has_value());
  EXPECT_EQ("ADD(1, 2)", hii::FormatExpression(*Mfg->ValueExpr));
}

TEST(ScopedExpression, MalformedScopesAreErrorsAtTheOpcode) {
  Bytes And = Bytes().Add(EqIdVal(2, 2)).Add(Simple(EFI_IFR_AND_OP));
  // The scope flag is set by hand because ScopedExpression would also add the END that some cases
  // must lack. Byte 1 holds the length in its low seven bits and the flag in the top bit, so 0x06
  // becomes 0x86.
  Bytes Open = EqIdVal(1, 1);
  Open[1] = IfrOpLengthAndScope(Open[1], true);
  Bytes Marker = Text(0x77);
  // In the first case two scopes are opened and two ENDs follow, so the nesting still balances;
  // the only sign of the mistake is a statement inside the expression. The third case pushes two
  // comparisons with no operator to join them, and the fourth gives AND a single operand.
  struct Case {
    const char *Name;
    Bytes Body;    // in the standard form
    Bytes AtFault; // the first occurrence of these bytes is where the error is
    std::string Message;
  } Cases[] = {
      // The statements land inside the expression: the END after AND is missing.
      {"expression without its END",
       Bytes().Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)).Add(Open).Add(And).Add(Marker).Add(Op(EFI_IFR_END_OP)).Add(Op(EFI_IFR_END_OP)),
       Marker, "TEXT opcode inside the expression EQ_ID_VAL at 0x0000005E opens (its END is missing)"},
      {"expression opcode after the expression's END",
       Scope(EFI_IFR_SUPPRESS_IF_OP, {}, Bytes().Add(ScopedExpression(EqIdVal(1, 1), And)).Add(Simple(EFI_IFR_NOT_OP)).Add(Marker)),
       Bytes().Add(Op(EFI_IFR_END_OP)).Add(Simple(EFI_IFR_NOT_OP)),
       "NOT opcode after the END (0x0000006C) that ends the expression of SUPPRESS_IF at 0x0000005C"},
      {"scoped expression leaving two values",
       Scope(EFI_IFR_GRAY_OUT_IF_OP, {}, Bytes().Add(ScopedExpression(EqIdVal(1, 1), EqIdVal(2, 2))).Add(Marker)), Open,
       "expression leaves 2 values on the stack, not one"},
      {"AND short of an operand inside the scope",
       Scope(EFI_IFR_DISABLE_IF_OP, {}, Bytes().Add(ScopedExpression(EqIdVal(1, 1), Simple(EFI_IFR_AND_OP))).Add(Marker)),
       Simple(EFI_IFR_AND_OP), "AND opcode takes 2 operands, the stack holds 1"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Bytes Package = FormPackage(StandardFormSet(Each.Body));
    hii::Result<hii::PackageSet> Parsed = hii::ParsePackage(Package.Span());
    ASSERT_FALSE(Parsed.Ok());
    // Where the bytes searched for begin with an END, the opcode at fault is the one after it, so
    // the 2 bytes of the END are added: 0x6C becomes 0x6E for the stray NOT.
    EXPECT_EQ(OffsetOf(Package, Each.AtFault) + (Each.AtFault[0] == EFI_IFR_END_OP ? 2 : 0), Parsed.Error().Offset)
        << Parsed.Error().ToString();
    EXPECT_EQ(Each.Message, Parsed.Error().Message);
  }

  // Cut where the ENDs are missing: the scope left open is named.
  struct Cut {
    const char *Name;
    Bytes Ops;
    size_t Offset;
    const char *Message;
  } Cuts[] = {
      {"the buffer ends inside the expression", Bytes().Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)).Add(Open).Add(EqIdVal(2, 2)), 2,
       "EQ_ID_VAL opcode: scope is not closed before the end (0x0000000E)"},
      {"the expression's END taken for the condition's",
       Bytes().Add(Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)).Add(Open).Add(And).Add(Op(EFI_IFR_END_OP)), 0,
       "SUPPRESS_IF opcode: scope is not closed before the end (0x00000012)"},
  };
  for (const Cut &Each : Cuts) {
    SCOPED_TRACE(Each.Name);
    // The bytes are parsed without a package, since the ENDs of an enclosing form would otherwise
    // close the open scopes.
    hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(Each.Ops.Span());
    ASSERT_FALSE(Tree.Ok());
    EXPECT_EQ(Each.Offset, Tree.Error().Offset);
    EXPECT_EQ(Each.Message, Tree.Error().Message);
  }
}

TEST(ScopedExpression, ListerShowsTheScopeUnderTheFirstOpcode) {
  Bytes Body = Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                     Bytes().Add(ScopedExpression(EqIdVal(0x10, 1), Bytes().Add(EqIdVal(0x11, 0)).Add(Simple(EFI_IFR_NOT_OP)).Add(Simple(EFI_IFR_AND_OP))))
                         .Add(Text(4)));
  Bytes Package = FormPackage(StandardFormSet(Body));
  hii::Result<hii::PackageSet> Parsed = hii::ParsePackage(Package.Span());
  ASSERT_TRUE(Parsed.Ok()) << Parsed.Error().ToString();
  std::ostringstream Out;
  // The condition's line shows the whole expression, while the line of the opening EQ_ID_VAL shows
  // just its own comparison.
  hii::ListPackageSet(*Parsed, {}, Out);
  std::string Listing = Out.str();
  using ::testing::HasSubstr;
  // Each offset is the one before it plus that opcode's length, such as 0x5E + 6 = 0x64. An END is
  // indented like the opcode it closes, so the END at 0x6E lines up with the EQ_ID_VAL.
  EXPECT_THAT(Listing, HasSubstr("0x0000005C       SUPPRESS_IF len 2 scope  Q0x0010 == 1 and not (Q0x0011 == 0)\n"
                                 "0x0000005E         EQ_ID_VAL len 6 scope  Q0x0010 == 1\n"
                                 "0x00000064           EQ_ID_VAL len 6  Q0x0011 == 0\n"
                                 "0x0000006A           NOT len 2\n"
                                 "0x0000006C           AND len 2\n"
                                 "0x0000006E         END\n"
                                 "0x00000070         TEXT len 8"));
  // The suppressif's END follows the TEXT at 0x70 + 8 and stands at the indentation of
  // SUPPRESS_IF.
  EXPECT_THAT(Listing, HasSubstr("0x00000078       END\n"));
}

} // namespace
