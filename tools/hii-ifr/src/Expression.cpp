// Condition expressions: postfix opcodes to trees, infix text, evaluation.
#include "Internal.h"

namespace hii {

using detail::Dec;
using detail::Fail;
using detail::Hex;

namespace {

// How many values an expression opcode takes from the stack (it always
// leaves one). -1: not an expression opcode.
int Arity(UINT8 OpCode) {
  // BuildExpressionOrThrow pops exactly this many nodes, so a wrong count would hand later
  // operators the wrong operands or leave the stack without its single final value. A new
  // expression opcode needs an entry here; Leaf then decides whether it gets a kind of its own.
  switch (OpCode) {
  case EFI_IFR_EQ_ID_VAL_OP:
  case EFI_IFR_EQ_ID_ID_OP:
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
  case EFI_IFR_QUESTION_REF1_OP:
  case EFI_IFR_UINT8_OP:
  case EFI_IFR_UINT16_OP:
  case EFI_IFR_UINT32_OP:
  case EFI_IFR_UINT64_OP:
  case EFI_IFR_TRUE_OP:
  case EFI_IFR_FALSE_OP:
  case EFI_IFR_STRING_REF1_OP:
  case EFI_IFR_ZERO_OP:
  case EFI_IFR_ONE_OP:
  case EFI_IFR_ONES_OP:
  case EFI_IFR_UNDEFINED_OP:
  case EFI_IFR_THIS_OP:
  case EFI_IFR_VERSION_OP:
  case EFI_IFR_RULE_REF_OP:
  case EFI_IFR_GET_OP:
  case EFI_IFR_READ_OP:
  case EFI_IFR_SECURITY_OP:
  case EFI_IFR_DUP_OP: // copies the top value; its tree node stands for that copy
    return 0;
  case EFI_IFR_NOT_OP:
  case EFI_IFR_QUESTION_REF2_OP:
  case EFI_IFR_QUESTION_REF3_OP:
  case EFI_IFR_STRING_REF2_OP:
  case EFI_IFR_TO_UINT_OP:
  case EFI_IFR_TO_STRING_OP:
  case EFI_IFR_TO_BOOLEAN_OP:
  case EFI_IFR_TO_LOWER_OP:
  case EFI_IFR_TO_UPPER_OP:
  case EFI_IFR_LENGTH_OP:
  case EFI_IFR_BITWISE_NOT_OP:
  case EFI_IFR_SET_OP:
  case EFI_IFR_WRITE_OP:
  case EFI_IFR_MAP_OP:
    return 1;
  case EFI_IFR_AND_OP:
  case EFI_IFR_OR_OP:
  case EFI_IFR_EQUAL_OP:
  case EFI_IFR_NOT_EQUAL_OP:
  case EFI_IFR_GREATER_THAN_OP:
  case EFI_IFR_GREATER_EQUAL_OP:
  case EFI_IFR_LESS_THAN_OP:
  case EFI_IFR_LESS_EQUAL_OP:
  case EFI_IFR_BITWISE_AND_OP:
  case EFI_IFR_BITWISE_OR_OP:
  case EFI_IFR_SHIFT_LEFT_OP:
  case EFI_IFR_SHIFT_RIGHT_OP:
  case EFI_IFR_ADD_OP:
  case EFI_IFR_SUBTRACT_OP:
  case EFI_IFR_MULTIPLY_OP:
  case EFI_IFR_DIVIDE_OP:
  case EFI_IFR_MODULO_OP:
  case EFI_IFR_CATENATE_OP:
  case EFI_IFR_MATCH_OP:
  case EFI_IFR_MATCH2_OP:
    return 2;
  case EFI_IFR_CONDITIONAL_OP:
  case EFI_IFR_MID_OP:
  case EFI_IFR_FIND_OP:
  case EFI_IFR_TOKEN_OP:
  case EFI_IFR_SPAN_OP:
    return 3;
  default:
    // Statements, END and unrecognised opcodes end here. IsExpressionOpCode turns the negative
    // count into false, which is how the parser and ExpressionPrefix find where an expression
    // stops.
    return -1;
  }
}

// Turns the opcode's own bytes into a node. For an operator that is little more than its kind, and
// the caller appends the operands. OpCode is kept on each node because Compare nodes need it to
// pick their relation and Unknown nodes to print their name.
Expression Leaf(const IfrOp &Op) {
  Expression Node;
  Node.OpCode = Op.OpCode;
  Node.Offset = Op.Offset;
  switch (Op.OpCode) {
  case EFI_IFR_EQ_ID_VAL_OP:
    Node.Kind = ExprKind::EqIdVal;
    Node.QuestionId = Get16(Op, offsetof(EFI_IFR_EQ_ID_VAL, QuestionId));
    Node.Value = Get16(Op, offsetof(EFI_IFR_EQ_ID_VAL, Value));
    break;
  case EFI_IFR_EQ_ID_ID_OP:
    Node.Kind = ExprKind::EqIdId;
    Node.QuestionId = Get16(Op, offsetof(EFI_IFR_EQ_ID_ID, QuestionId1));
    Node.QuestionId2 = Get16(Op, offsetof(EFI_IFR_EQ_ID_ID, QuestionId2));
    break;
  case EFI_IFR_EQ_ID_VAL_LIST_OP: {
    Node.Kind = ExprKind::EqIdValList;
    Node.QuestionId = Get16(Op, offsetof(EFI_IFR_EQ_ID_VAL_LIST, QuestionId));
    UINT16 Count = Get16(Op, offsetof(EFI_IFR_EQ_ID_VAL_LIST, ListLength));
    for (UINT16 Index = 0; Index < Count; Index++) {
      Node.Values.push_back(Get16(Op, offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + 2 * size_t(Index)));
    }
    break;
  }
  case EFI_IFR_QUESTION_REF1_OP:
    Node.Kind = ExprKind::QuestionRef;
    Node.QuestionId = Get16(Op, 2);
    break;
  case EFI_IFR_UINT8_OP:
  case EFI_IFR_UINT16_OP:
  case EFI_IFR_UINT32_OP:
  case EFI_IFR_UINT64_OP:
    Node.Kind = ExprKind::Constant;
    // The four opcodes are numbered consecutively, so the distance from UINT8 is the power of two
    // of the width: UINT32 is 2 further on, which gives 1 << 2 = 4 bytes, read from just after the
    // two-byte header.
    Node.Value = GetNumber(Op, 2, size_t(1) << (Op.OpCode - EFI_IFR_UINT8_OP));
    break;
  case EFI_IFR_ZERO_OP:
  case EFI_IFR_ONE_OP:
  case EFI_IFR_ONES_OP:
    Node.Kind = ExprKind::Constant;
    Node.Value = Op.OpCode == EFI_IFR_ZERO_OP ? 0 : Op.OpCode == EFI_IFR_ONE_OP ? 1 : MAX_UINT64;
    break;
  case EFI_IFR_TRUE_OP:
    Node.Kind = ExprKind::True;
    break;
  case EFI_IFR_FALSE_OP:
    Node.Kind = ExprKind::False;
    break;
  case EFI_IFR_AND_OP:
    Node.Kind = ExprKind::And;
    break;
  case EFI_IFR_OR_OP:
    Node.Kind = ExprKind::Or;
    break;
  case EFI_IFR_NOT_OP:
    Node.Kind = ExprKind::Not;
    break;
  case EFI_IFR_EQUAL_OP:
  case EFI_IFR_NOT_EQUAL_OP:
  case EFI_IFR_GREATER_THAN_OP:
  case EFI_IFR_GREATER_EQUAL_OP:
  case EFI_IFR_LESS_THAN_OP:
  case EFI_IFR_LESS_EQUAL_OP:
    Node.Kind = ExprKind::Compare;
    break;
  default:
    // The node still collects its operands, so Format can print it by name, but Evaluate answers
    // Unknown for it.
    Node.Kind = ExprKind::Unknown;
    break;
  }
  return Node;
}

// Binding strength for the infix form: higher binds tighter.
int Precedence(const Expression &Expr) {
  switch (Expr.Kind) {
  case ExprKind::Or:
    return 1;
  case ExprKind::And:
    return 2;
  case ExprKind::Not:
    return 3;
  case ExprKind::EqIdVal:
  case ExprKind::EqIdId:
  case ExprKind::EqIdValList:
  case ExprKind::Compare:
    return 4;
  default:
    // Constants, question references and the NAME(...) form delimit themselves, so they need no
    // parentheses under any parent.
    return 5;
  }
}

std::string Question(EFI_QUESTION_ID Id) { return "Q" + Hex(Id, 4); }

std::string_view CompareSymbol(UINT8 OpCode) {
  switch (OpCode) {
  case EFI_IFR_EQUAL_OP:
    return "==";
  case EFI_IFR_NOT_EQUAL_OP:
    return "!=";
  case EFI_IFR_GREATER_THAN_OP:
    return ">";
  case EFI_IFR_GREATER_EQUAL_OP:
    return ">=";
  case EFI_IFR_LESS_THAN_OP:
    return "<";
  default:
    // This is LESS_EQUAL: Leaf gives the Compare kind to six opcodes, and the other five are
    // handled above.
    return "<=";
  }
}

void Format(const Expression &Expr, std::string &Out);

void FormatOperand(const Expression &Operand, int Parent, std::string &Out) {
  // An OR (1) under an AND (2) is wrapped, giving "(a or b) and c", while an AND under an OR is
  // not. Equal strength needs no parentheses for AND and OR, whose grouping does not change the
  // result, but a comparison inside a comparison does: "(a == b) == c".
  bool Wrap = Precedence(Operand) < Parent || (Parent == 4 && Precedence(Operand) == 4);
  if (Wrap) {
    Out += '(';
  }
  Format(Operand, Out);
  if (Wrap) {
    Out += ')';
  }
}

void Format(const Expression &Expr, std::string &Out) {
  switch (Expr.Kind) {
  case ExprKind::EqIdVal:
    Out += Question(Expr.QuestionId) + " == " + Dec(Expr.Value);
    return;
  case ExprKind::EqIdId:
    Out += Question(Expr.QuestionId) + " == " + Question(Expr.QuestionId2);
    return;
  case ExprKind::EqIdValList:
    Out += Question(Expr.QuestionId) + " in {";
    for (size_t Index = 0; Index < Expr.Values.size(); Index++) {
      Out += (Index ? ", " : "") + Dec(Expr.Values[Index]);
    }
    Out += "}";
    return;
  case ExprKind::True:
    Out += "true";
    return;
  case ExprKind::False:
    Out += "false";
    return;
  case ExprKind::Constant:
    // 65535 prints in decimal, 65536 and above in hex, so masks and the ONES constant stay
    // readable.
    Out += Expr.Value > 0xFFFF ? Hex(Expr.Value) : Dec(Expr.Value);
    return;
  case ExprKind::QuestionRef:
    Out += Question(Expr.QuestionId);
    return;
  case ExprKind::Not:
    // A node with an unexpected number of operands leaves the switch and is printed in the generic
    // form below, so Operands is not indexed past its end.
    if (Expr.Operands.size() == 1) {
      Out += "not ";
      FormatOperand(Expr.Operands[0], 5, Out); // anything but an atom in parentheses
      return;
    }
    break;
  case ExprKind::And:
  case ExprKind::Or:
  case ExprKind::Compare:
    if (Expr.Operands.size() == 2) {
      int Own = Precedence(Expr);
      FormatOperand(Expr.Operands[0], Own, Out);
      Out += Expr.Kind == ExprKind::And  ? " and "
             : Expr.Kind == ExprKind::Or ? " or "
                                         : " " + std::string(CompareSymbol(Expr.OpCode)) + " ";
      FormatOperand(Expr.Operands[1], Own, Out);
      return;
    }
    break;
  default:
    break;
  }
  // The generic form is the opcode name followed by the operands in stack order. The commas
  // separate them, so Format is called directly instead of FormatOperand.
  Out += OpCodeName(Expr.OpCode);
  if (!Expr.Operands.empty()) {
    Out += '(';
    for (size_t Index = 0; Index < Expr.Operands.size(); Index++) {
      if (Index) {
        Out += ", ";
      }
      Format(Expr.Operands[Index], Out);
    }
    Out += ')';
  }
}

// Gives the numeric value of a comparison operand. Just constants and question references have
// one; anything else, such as an arithmetic node or TRUE, yields no value and makes the comparison
// Unknown.
std::optional<UINT64> NumberOf(const Expression &Expr, const QuestionValueFn &Values) {
  if (Expr.Kind == ExprKind::Constant) {
    return Expr.Value;
  }
  if (Expr.Kind == ExprKind::QuestionRef && Values) {
    return Values(Expr.QuestionId);
  }
  return std::nullopt;
}

Truth Of(bool Value) { return Value ? Truth::True : Truth::False; }

// The opcodes in the order of their bytes: each one, then the opcodes of its
// scope (an expression's first opcode holds the rest of it that way).
std::vector<const IfrOp *> InByteOrder(const std::vector<IfrOp> &Ops) {
  std::vector<const IfrOp *> Order;
  struct Level {
    const std::vector<IfrOp> *List;
    size_t Next;
  };
  std::vector<Level> Levels{{&Ops, 0}};
  while (!Levels.empty()) {
    // Top points into Levels, so the push_back below can invalidate it. Next has already been
    // advanced by then, and Op refers to the opcode list, not to Levels.
    Level &Top = Levels.back();
    if (Top.Next == Top.List->size()) {
      Levels.pop_back();
      continue;
    }
    const IfrOp &Op = (*Top.List)[Top.Next++];
    Order.push_back(&Op);
    if (!Op.Children.empty()) {
      Levels.push_back({&Op.Children, 0});
    }
  }
  return Order;
}

} // namespace

bool IsExpressionOpCode(UINT8 OpCode) { return Arity(OpCode) >= 0; }

namespace detail {

Expression BuildExpressionOrThrow(const std::vector<IfrOp> &Ops) {
  std::vector<Expression> Stack;
  // Runs parallel to Stack and must be resized and pushed with it. A leaf has depth 1, an operator
  // one more than its deepest operand.
  std::vector<size_t> Depth; // of each stack entry
  for (const IfrOp *Each : InByteOrder(Ops)) {
    const IfrOp &Op = *Each;
    int Count = Arity(Op.OpCode);
    std::string Name(OpCodeName(Op.OpCode));
    if (Count < 0) {
      Fail(Op.Offset, Name + " opcode is not an expression opcode");
    }
    // DUP has arity 0, so the operand check below would let it through on an empty stack.
    if (Op.OpCode == EFI_IFR_DUP_OP && Stack.empty()) {
      Fail(Op.Offset, "DUP opcode: nothing on the stack to copy");
    }
    // This must come before First is computed, since the unsigned subtraction would wrap around if
    // the stack were too short.
    if (Stack.size() < size_t(Count)) {
      Fail(Op.Offset, Name + " opcode takes " + Dec(Count) + " operands, the stack holds " + Dec(Stack.size()));
    }
    Expression Node = Leaf(Op);
    size_t NodeDepth = 1;
    size_t First = Stack.size() - size_t(Count);
    // Operands keep the order in which they were pushed: for "5, 3, GREATER_THAN" Operands[0] is 5
    // and Operands[1] is 3, which reads as 5 > 3.
    for (size_t Index = First; Index < Stack.size(); Index++) {
      NodeDepth = std::max(NodeDepth, Depth[Index] + 1);
      Node.Operands.push_back(std::move(Stack[Index]));
    }
    // Format and Evaluate recurse once per level, so this limit also bounds their use of the call
    // stack.
    if (NodeDepth > MaxExpressionDepth) {
      Fail(Op.Offset, Name + " opcode: expression nests deeper than " + Dec(MaxExpressionDepth));
    }
    Stack.resize(First);
    Depth.resize(First);
    Stack.push_back(std::move(Node));
    Depth.push_back(NodeDepth);
  }
  // Zero values means there were no opcodes; more than one means an operator is missing, as in "a,
  // b" without an AND.
  if (Stack.size() != 1) {
    Fail(Ops.empty() ? 0 : Ops.front().Offset,
         "expression leaves " + Dec(Stack.size()) + " values on the stack, not one");
  }
  // front() is an lvalue, so without the move the whole tree would be copied.
  return std::move(Stack.front());
}

} // namespace detail

Result<Expression> BuildExpression(const std::vector<IfrOp> &Ops) {
  return detail::Catch<Expression>([&] { return detail::BuildExpressionOrThrow(Ops); });
}

std::string FormatExpression(const Expression &Expr) {
  std::string Out;
  Format(Expr, Out);
  return Out;
}

// Uses three-valued logic: a question without a value makes the parts that depend on it Unknown. A
// bare constant or question reference as the whole expression is Unknown too, since neither is
// treated as a truth value.
Truth Evaluate(const Expression &Expr, const QuestionValueFn &Values) {
  auto Value = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
    return Values ? Values(Id) : std::nullopt;
  };
  switch (Expr.Kind) {
  case ExprKind::EqIdVal: {
    std::optional<UINT64> Current = Value(Expr.QuestionId);
    return Current ? Of(*Current == Expr.Value) : Truth::Unknown;
  }
  case ExprKind::EqIdId: {
    std::optional<UINT64> First = Value(Expr.QuestionId);
    std::optional<UINT64> Second = Value(Expr.QuestionId2);
    return First && Second ? Of(*First == *Second) : Truth::Unknown;
  }
  case ExprKind::EqIdValList: {
    std::optional<UINT64> Current = Value(Expr.QuestionId);
    if (!Current) {
      return Truth::Unknown;
    }
    // An empty list gives False once the question's value is known.
    for (UINT16 Each : Expr.Values) {
      if (*Current == Each) {
        return Truth::True;
      }
    }
    return Truth::False;
  }
  case ExprKind::True:
    return Truth::True;
  case ExprKind::False:
    return Truth::False;
  case ExprKind::Not:
    if (Expr.Operands.size() == 1) {
      Truth Inner = Evaluate(Expr.Operands[0], Values);
      return Inner == Truth::Unknown ? Truth::Unknown : Of(Inner == Truth::False);
    }
    return Truth::Unknown;
  case ExprKind::And:
  case ExprKind::Or: {
    if (Expr.Operands.size() != 2) {
      return Truth::Unknown;
    }
    // The deciding value: false for AND, true for OR.
    Truth Decides = Expr.Kind == ExprKind::And ? Truth::False : Truth::True;
    Truth Left = Evaluate(Expr.Operands[0], Values);
    Truth Right = Evaluate(Expr.Operands[1], Values);
    // A deciding side settles the result even if the other is Unknown: False AND Unknown is False,
    // True OR Unknown is True.
    if (Left == Decides || Right == Decides) {
      return Decides;
    }
    if (Left == Truth::Unknown || Right == Truth::Unknown) {
      return Truth::Unknown;
    }
    // Neither side decides and neither is Unknown, so both are equal and either could be returned.
    return Left;
  }
  case ExprKind::Compare: {
    if (Expr.Operands.size() != 2) {
      return Truth::Unknown;
    }
    std::optional<UINT64> Left = NumberOf(Expr.Operands[0], Values);
    std::optional<UINT64> Right = NumberOf(Expr.Operands[1], Values);
    if (!Left || !Right) {
      return Truth::Unknown;
    }
    // Both sides are compared as unsigned 64-bit numbers, whatever the width of the opcode or
    // question they came from.
    switch (Expr.OpCode) {
    case EFI_IFR_EQUAL_OP:
      return Of(*Left == *Right);
    case EFI_IFR_NOT_EQUAL_OP:
      return Of(*Left != *Right);
    case EFI_IFR_GREATER_THAN_OP:
      return Of(*Left > *Right);
    case EFI_IFR_GREATER_EQUAL_OP:
      return Of(*Left >= *Right);
    case EFI_IFR_LESS_THAN_OP:
      return Of(*Left < *Right);
    default:
      return Of(*Left <= *Right);
    }
  }
  default:
    return Truth::Unknown;
  }
}

// Looks at every condition without stopping early, so several flags can be set at once. Undecided
// may stand beside Suppressed: one condition held and another could not be evaluated. With no
// conditions the result keeps its initial state.
Visibility EvaluateConditions(const std::vector<Condition> &Conditions, const QuestionValueFn &Values) {
  Visibility Result;
  for (const Condition &Each : Conditions) {
    Truth Value = Evaluate(Each.Expr, Values);
    if (Value == Truth::Unknown) {
      Result.Undecided = true;
    } else if (Value == Truth::True) {
      switch (Each.Kind) {
      case ConditionKind::SuppressIf:
        Result.Suppressed = true;
        break;
      case ConditionKind::GrayOutIf:
        Result.GrayedOut = true;
        break;
      case ConditionKind::DisableIf:
        Result.Disabled = true;
        break;
      }
    }
  }
  return Result;
}

} // namespace hii
