// Condition expressions: postfix opcodes rebuilt into trees (checked through
// their infix text and structure), malformed postfix, and the evaluator.
#include "IfrBytes.h"

#include <map>

using namespace ifrtest;

namespace {

// These tests hand-assemble expression opcodes as bytes, turn them into a tree and check the tree
// by its infix text, its fields, its error or its truth value. The small builders make one opcode
// each, and Add strings them together in postfix order, operands first. Flat parses the bytes into
// an opcode list and Build folds that list into one expression, which then goes to
// FormatExpression or Evaluate. Tests that expect a failure call BuildExpression on Flat's result
// directly, because Build records an error as a test failure. The last test goes through a whole
// formset instead, to show how conditions around a statement become its visibility.
Bytes Simple(UINT8 OpCode) { return Op(OpCode); }
Bytes EqIdId(UINT16 First, UINT16 Second) { return Op(EFI_IFR_EQ_ID_ID_OP, Bytes().U16(First).U16(Second)); }
Bytes EqIdValList(UINT16 QuestionId, std::initializer_list<UINT16> Values) {
  Bytes Payload;
  // The number of values precedes the values as its own 16-bit field, so {1, 2, 7} takes 2 + 2 + 6
  // payload bytes, or 12 with the opcode header.
  Payload.U16(QuestionId).U16(Values.size());
  for (UINT16 Value : Values) {
    Payload.U16(Value);
  }
  return Op(EFI_IFR_EQ_ID_VAL_LIST_OP, Payload);
}
Bytes Uint8(UINT8 Value) { return Op(EFI_IFR_UINT8_OP, Bytes().U8(Value)); }
Bytes QuestionRef(UINT16 QuestionId) { return Op(EFI_IFR_QUESTION_REF1_OP, Bytes().U16(QuestionId)); }

// The opcode bytes themselves must parse here, even for postfix that is malformed as an
// expression; the tests that expect an error want it from BuildExpression. On a parse failure the
// test is marked failed and an empty list is returned, so the caller runs on without touching a
// missing value.
std::vector<hii::IfrOp> Flat(const Bytes &Ops) {
  // Offsets in the results count from the first byte of Ops, which is what the expected offsets in
  // these tests rely on.
  hii::Result<std::vector<hii::IfrOp>> Tree = hii::ParseIfrOps(Ops.Span(), 0);
  EXPECT_TRUE(Tree.Ok()) << Tree.Error().ToString();
  return Tree.Ok() ? Tree.Value() : std::vector<hii::IfrOp>{};
}

// A failed build is reported but does not stop the test: the caller gets a default expression, and
// its own comparison then most likely fails as well. Error() is only evaluated when the
// expectation fails, since the streamed message is skipped on success.
hii::Expression Build(const Bytes &Ops) {
  hii::Result<hii::Expression> Expr = hii::BuildExpression(Flat(Ops));
  EXPECT_TRUE(Expr.Ok()) << Expr.Error().ToString();
  return Expr.Ok() ? Expr.Value() : hii::Expression{};
}

TEST(Expression, PostfixBecomesTheTreeItEncodes) {
  // Infix pins down the bracket rules as well as the tree. An "or" below an "and" gets parentheses
  // while an "and" below an "or" does not, and the operand of "not" is bracketed even when it is a
  // single comparison. ADD and TO_BOOLEAN print in call form, as in "ADD(1, 2)", with the operands
  // in push order.
  struct Case {
    Bytes Ops;
    const char *Infix;
  } Cases[] = {
      {EqIdVal(5, 1), "Q0x0005 == 1"},
      {EqIdId(5, 6), "Q0x0005 == Q0x0006"},
      {EqIdValList(5, {1, 2, 7}), "Q0x0005 in {1, 2, 7}"},
      {Simple(EFI_IFR_TRUE_OP), "true"},
      {Bytes().Add(EqIdVal(5, 1)).Add(Simple(EFI_IFR_NOT_OP)), "not (Q0x0005 == 1)"},
      {Bytes().Add(EqIdVal(5, 1)).Add(EqIdVal(6, 2)).Add(Simple(EFI_IFR_AND_OP)), "Q0x0005 == 1 and Q0x0006 == 2"},
      // (a or b) and not c
      {Bytes()
           .Add(EqIdVal(1, 1))
           .Add(EqIdVal(2, 2))
           .Add(Simple(EFI_IFR_OR_OP))
           .Add(EqIdVal(3, 3))
           .Add(Simple(EFI_IFR_NOT_OP))
           .Add(Simple(EFI_IFR_AND_OP)),
       "(Q0x0001 == 1 or Q0x0002 == 2) and not (Q0x0003 == 3)"},
      // a or (b and c): and binds tighter, no parentheses needed
      {Bytes()
           .Add(EqIdVal(1, 1))
           .Add(EqIdVal(2, 2))
           .Add(EqIdVal(3, 3))
           .Add(Simple(EFI_IFR_AND_OP))
           .Add(Simple(EFI_IFR_OR_OP)),
       "Q0x0001 == 1 or Q0x0002 == 2 and Q0x0003 == 3"},
      // not (a and (b or not c))
      {Bytes()
           .Add(EqIdVal(1, 1))
           .Add(EqIdVal(2, 2))
           .Add(EqIdValList(3, {4, 5}))
           .Add(Simple(EFI_IFR_NOT_OP))
           .Add(Simple(EFI_IFR_OR_OP))
           .Add(Simple(EFI_IFR_AND_OP))
           .Add(Simple(EFI_IFR_NOT_OP)),
       "not (Q0x0001 == 1 and (Q0x0002 == 2 or not (Q0x0003 in {4, 5})))"},
      {Bytes().Add(QuestionRef(9)).Add(Uint8(4)).Add(Simple(EFI_IFR_GREATER_EQUAL_OP)), "Q0x0009 >= 4"},
      {Bytes().Add(Simple(EFI_IFR_ONE_OP)).Add(Uint8(2)).Add(Simple(EFI_IFR_ADD_OP)), "ADD(1, 2)"},
      {Bytes().Add(Simple(EFI_IFR_ZERO_OP)).Add(Simple(EFI_IFR_TO_BOOLEAN_OP)).Add(Simple(EFI_IFR_FALSE_OP)).Add(Simple(EFI_IFR_OR_OP)),
       "TO_BOOLEAN(0) or false"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Infix);
    EXPECT_EQ(Each.Infix, hii::FormatExpression(Build(Each.Ops)));
  }
}

// Infix text cannot show opcodes, offsets or raw values, so this test looks at the nodes
// themselves.
TEST(Expression, OperandsKeepTheirPushOrderAndFields) {
  hii::Expression Expr = Build(Bytes()
                                   .Add(EqIdVal(0x10, 3))
                                   .Add(EqIdValList(0x11, {1, 2}))
                                   .Add(Simple(EFI_IFR_NOT_OP))
                                   .Add(Simple(EFI_IFR_OR_OP)));
  // The fatal checks on kind and operand count come before any indexing into Operands; a wrong
  // tree would otherwise be read past its end.
  ASSERT_EQ(hii::ExprKind::Or, Expr.Kind);
  EXPECT_EQ(EFI_IFR_OR_OP, Expr.OpCode);
  // A node carries the offset of its own opcode, not of its first operand. The two comparisons
  // take 6 and 10 bytes and NOT takes 2, so OR starts at 6 + 10 + 2 = 18.
  EXPECT_EQ(18u, Expr.Offset);
  ASSERT_EQ(2u, Expr.Operands.size());
  // The operand pushed first comes first, although a stack hands back the last one first. Swapping
  // them would go unnoticed for "or" but would reverse a comparison such as >=.
  const hii::Expression &Left = Expr.Operands[0];
  EXPECT_EQ(hii::ExprKind::EqIdVal, Left.Kind);
  EXPECT_EQ(0x10, Left.QuestionId);
  EXPECT_EQ(3u, Left.Value);
  EXPECT_EQ(0u, Left.Offset);
  const hii::Expression &Right = Expr.Operands[1];
  ASSERT_EQ(hii::ExprKind::Not, Right.Kind);
  ASSERT_EQ(1u, Right.Operands.size());
  EXPECT_EQ(hii::ExprKind::EqIdValList, Right.Operands[0].Kind);
  EXPECT_EQ((std::vector<UINT16>{1, 2}), Right.Operands[0].Values);

  // An opcode without a kind of its own still takes its operands off the stack. LENGTH consumes
  // the value pushed by THIS, so one node is left, and its OpCode is the way to tell what it was.
  hii::Expression Unknown = Build(Bytes().Add(Simple(EFI_IFR_THIS_OP)).Add(Simple(EFI_IFR_LENGTH_OP)));
  EXPECT_EQ(hii::ExprKind::Unknown, Unknown.Kind);
  EXPECT_EQ(EFI_IFR_LENGTH_OP, Unknown.OpCode);
  ASSERT_EQ(1u, Unknown.Operands.size());
  EXPECT_EQ(EFI_IFR_THIS_OP, Unknown.Operands[0].OpCode);
}

TEST(Expression, MalformedPostfixIsAnErrorAtTheOpcode) {
  // An opcode that lacks operands or does not belong in an expression is reported at its own
  // offset: OR after a 6-byte comparison gives 6, TEXT after TRUE gives 2. A wrong number of
  // results has no single culprit, so it is reported at the first opcode, or at 0 for an empty
  // list.
  struct Case {
    const char *Name;
    Bytes Ops;
    size_t Offset;
    const char *Message;
  } Cases[] = {
      {"empty", {}, 0, "expression leaves 0 values on the stack, not one"},
      {"underflow", Bytes().Add(EqIdVal(1, 1)).Add(Simple(EFI_IFR_OR_OP)), 6, "OR opcode takes 2 operands, the stack holds 1"},
      {"NOT of nothing", Simple(EFI_IFR_NOT_OP), 0, "NOT opcode takes 1 operands, the stack holds 0"},
      {"two results", Bytes().Add(Simple(EFI_IFR_TRUE_OP)).Add(Simple(EFI_IFR_TRUE_OP)), 0,
       "expression leaves 2 values on the stack, not one"},
      {"not an expression opcode", Bytes().Add(Simple(EFI_IFR_TRUE_OP)).Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(1).U16(2).U16(3))), 2,
       "TEXT opcode is not an expression opcode"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    hii::Result<hii::Expression> Expr = hii::BuildExpression(Flat(Each.Ops));
    ASSERT_FALSE(Expr.Ok());
    EXPECT_EQ(Each.Offset, Expr.Error().Offset);
    EXPECT_EQ(Each.Message, Expr.Error().Message);
  }

  // Depth counts nodes, the innermost TRUE included. Starting the loop at 1 therefore adds
  // MaxExpressionDepth - 1 NOTs and lands exactly on the limit, which must still be accepted.
  Bytes Deep = Simple(EFI_IFR_TRUE_OP);
  for (size_t Index = 1; Index < hii::MaxExpressionDepth; Index++) {
    Deep.Add(Simple(EFI_IFR_NOT_OP));
  }
  EXPECT_TRUE(hii::BuildExpression(Flat(Deep)).Ok());
  Deep.Add(Simple(EFI_IFR_NOT_OP));
  hii::Result<hii::Expression> TooDeep = hii::BuildExpression(Flat(Deep));
  ASSERT_FALSE(TooDeep.Ok());
  // Each opcode here is 2 bytes, so the n-th NOT sits at offset 2 * n. The one that goes over the
  // limit is number MaxExpressionDepth, and the error points at it.
  EXPECT_EQ(2 * hii::MaxExpressionDepth, TooDeep.Error().Offset);
}

TEST(Expression, EvaluatesThreeValued) {
  std::map<EFI_QUESTION_ID, UINT64> Current = {{1, 1}, {2, 0}, {3, 7}, {4, 7}};
  // Question 9 is deliberately absent from the map: an empty optional means the value is not
  // known, which differs from question 2, whose known value is 0.
  hii::QuestionValueFn Values = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
    auto Found = Current.find(Id);
    // The found value is wrapped explicitly because nullopt and a plain UINT64 have no common type
    // for the conditional operator.
    return Found == Current.end() ? std::nullopt : std::optional<UINT64>(Found->second);
  };
  using hii::Truth;
  // Unknown spreads only where it could change the answer: false and unknown is False, unknown or
  // true is True, but true and unknown stays Unknown. In the nested case q1 == 1 makes the "or"
  // true, q3 is 7 so the negated list test is false, and the whole is False. TO_BOOLEAN builds
  // into a tree but evaluates to Unknown.
  struct Case {
    const char *Name;
    Bytes Ops;
    Truth Expected;
  } Cases[] = {
      {"equal value", EqIdVal(1, 1), Truth::True},
      {"other value", EqIdVal(1, 2), Truth::False},
      {"unknown question", EqIdVal(9, 0), Truth::Unknown},
      {"questions equal", EqIdId(3, 4), Truth::True},
      {"questions differ", EqIdId(1, 3), Truth::False},
      {"question against unknown", EqIdId(1, 9), Truth::Unknown},
      {"in list", EqIdValList(3, {5, 6, 7}), Truth::True},
      {"not in list", EqIdValList(3, {5, 6}), Truth::False},
      {"not", Bytes().Add(EqIdVal(2, 0)).Add(Simple(EFI_IFR_NOT_OP)), Truth::False},
      {"not unknown", Bytes().Add(EqIdVal(9, 0)).Add(Simple(EFI_IFR_NOT_OP)), Truth::Unknown},
      {"false and unknown", Bytes().Add(Simple(EFI_IFR_FALSE_OP)).Add(EqIdVal(9, 0)).Add(Simple(EFI_IFR_AND_OP)), Truth::False},
      {"true and unknown", Bytes().Add(Simple(EFI_IFR_TRUE_OP)).Add(EqIdVal(9, 0)).Add(Simple(EFI_IFR_AND_OP)), Truth::Unknown},
      {"unknown or true", Bytes().Add(EqIdVal(9, 0)).Add(Simple(EFI_IFR_TRUE_OP)).Add(Simple(EFI_IFR_OR_OP)), Truth::True},
      {"false or false", Bytes().Add(EqIdVal(1, 0)).Add(EqIdVal(2, 1)).Add(Simple(EFI_IFR_OR_OP)), Truth::False},
      {"nested: (q1 == 1 or q2 == 1) and not q3 in {7}",
       Bytes()
           .Add(EqIdVal(1, 1))
           .Add(EqIdVal(2, 1))
           .Add(Simple(EFI_IFR_OR_OP))
           .Add(EqIdValList(3, {7}))
           .Add(Simple(EFI_IFR_NOT_OP))
           .Add(Simple(EFI_IFR_AND_OP)),
       Truth::False},
      {"compare question with constant", Bytes().Add(QuestionRef(3)).Add(Uint8(6)).Add(Simple(EFI_IFR_GREATER_THAN_OP)), Truth::True},
      {"compare not equal", Bytes().Add(QuestionRef(3)).Add(Uint8(7)).Add(Simple(EFI_IFR_NOT_EQUAL_OP)), Truth::False},
      {"opcode not evaluated", Bytes().Add(Simple(EFI_IFR_ZERO_OP)).Add(Simple(EFI_IFR_TO_BOOLEAN_OP)), Truth::Unknown},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    EXPECT_EQ(Each.Expected, hii::Evaluate(Build(Each.Ops), Values));
  }
}

TEST(Expression, StatementVisibilityFollowsItsConditions) {
  // suppressif Q0x0010 == 1 { grayoutif Q0x0011 in {2, 3} { text } }
  // then disableif unknown-opcode { text }
  Bytes Body = Bytes()
                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                              Bytes().Add(EqIdVal(0x10, 1)).Add(Scope(EFI_IFR_GRAY_OUT_IF_OP, {},
                                                                      Bytes().Add(EqIdValList(0x11, {2, 3})).Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(1).U16(0).U16(0)))))))
                   .Add(Scope(EFI_IFR_DISABLE_IF_OP, {},
                              Bytes().Add(Simple(EFI_IFR_ONE_OP)).Add(Simple(EFI_IFR_TO_BOOLEAN_OP)).Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(2).U16(0).U16(0)))));
  hii::FormSet Set = ParseOneFormSet(StandardFormSet(Body));
  ASSERT_EQ(2u, Set.Statements.size());
  const hii::Statement &Nested = Set.Statements[0];

  // The rows cover both conditions off, each one alone and both on. Q11 = 3 and Q11 = 2 each match
  // the list {2, 3}, and the two flags are set independently of each other.
  struct Case {
    UINT64 Q10, Q11;
    bool Suppressed, GrayedOut;
  } Cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 3, false, true}, {1, 2, true, true}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "Q10=" << Each.Q10 << " Q11=" << Each.Q11);
    hii::Visibility Seen = hii::EvaluateConditions(Nested, [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
      return Id == 0x10 ? Each.Q10 : Each.Q11;
    });
    EXPECT_EQ(Each.Suppressed, Seen.Suppressed);
    EXPECT_EQ(Each.GrayedOut, Seen.GrayedOut);
    EXPECT_FALSE(Seen.Disabled);
    EXPECT_FALSE(Seen.Undecided);
    // Hidden() follows suppression here; a statement that is merely grayed out stays visible.
    EXPECT_EQ(Each.Suppressed, Seen.Hidden());
  }

  // With no values neither condition can be decided. That shows up in Undecided, while Suppressed
  // stays false, so a caller has to look at both.
  hii::Visibility NoValues = hii::EvaluateConditions(Nested, [](EFI_QUESTION_ID) { return std::nullopt; });
  EXPECT_TRUE(NoValues.Undecided);
  EXPECT_FALSE(NoValues.Suppressed);

  // Every question would answer 0 here, but this condition reads none. It is undecided because
  // TO_BOOLEAN is not evaluated, and the statement is not treated as disabled on that account.
  hii::Visibility Unevaluated = hii::EvaluateConditions(Set.Statements[1], [](EFI_QUESTION_ID) { return UINT64(0); });
  EXPECT_TRUE(Unevaluated.Undecided);
  EXPECT_FALSE(Unevaluated.Disabled);
}

} // namespace
