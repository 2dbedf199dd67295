// Form packages: the opcode tree and the typed model of the formsets.
#include "Internal.h"

namespace hii {

using detail::Dec;
using detail::Fail;
using detail::Hex;
using detail::Reader;

size_t ValueTypeSize(UINT8 Type) {
  // Sizes are those of the packed HII structures, for example 3 bytes for a time and 4 for a date.
  // The 0 for other types means "no fixed size": CheckLength then demands no value bytes, and
  // GetValue handles BUFFER itself.
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN:
    return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16:
  case EFI_IFR_TYPE_STRING:
  case EFI_IFR_TYPE_ACTION:
    return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    return 8;
  case EFI_IFR_TYPE_TIME:
    return sizeof(EFI_HII_TIME);
  case EFI_IFR_TYPE_DATE:
    return sizeof(EFI_HII_DATE);
  case EFI_IFR_TYPE_REF:
    return sizeof(EFI_HII_REF);
  default:
    return 0;
  }
}

const Default *Statement::FindDefault(EFI_DEFAULT_ID DefaultId) const {
  // The first match wins. For a checkbox, the defaults taken from its flags are stored before its
  // scope is walked, so they take precedence over a DEFAULT opcode with the same id.
  for (const Default &Each : Defaults) {
    if (Each.DefaultId == DefaultId) {
      return &Each;
    }
  }
  return nullptr;
}

const VarStore *FormSet::FindVarStore(EFI_VARSTORE_ID Id) const {
  // With duplicate ids the first store in opcode order is returned. The pointer refers into
  // VarStores and is valid until that vector changes.
  for (const VarStore &Store : VarStores) {
    if (Store.Id == Id) {
      return &Store;
    }
  }
  return nullptr;
}

const Form *FormSet::FindForm(EFI_FORM_ID Id) const {
  for (const Form &Each : Forms) {
    if (Each.Id == Id) {
      return &Each;
    }
  }
  return nullptr;
}

const Statement *FormSet::FindQuestion(EFI_QUESTION_ID Id) const {
  for (const Statement &Each : Statements) {
    // Labels, texts and other statements without a question header share this list, so the
    // IsQuestion test keeps their unset QuestionId from matching.
    if (Each.IsQuestion && Each.QuestionId == Id) {
      return &Each;
    }
  }
  return nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// Opcode lengths. Every opcode whose fields the model or the lister reads is
// checked here, so that a tree that parsed can be decoded without further
// bounds checks (IfrOp::As zero-fills anyway).
// ---------------------------------------------------------------------------
constexpr UINT8 MinimumLength(UINT8 OpCode) {
  // These are lower bounds that fit the 7-bit length field. Where the real size depends on a flag,
  // type or count inside the opcode, this covers the fields up to that point and CheckLength does
  // the rest.
  switch (OpCode) {
  case EFI_IFR_FORM_SET_OP:
    return sizeof(EFI_IFR_FORM_SET);
  case EFI_IFR_FORM_OP:
    return sizeof(EFI_IFR_FORM);
  case EFI_IFR_FORM_MAP_OP:
    return 4;
  case EFI_IFR_SUBTITLE_OP:
    return sizeof(EFI_IFR_SUBTITLE);
  case EFI_IFR_TEXT_OP:
    return sizeof(EFI_IFR_TEXT);
  case EFI_IFR_RESET_BUTTON_OP:
    return sizeof(EFI_IFR_RESET_BUTTON);
  case EFI_IFR_ACTION_OP:
    return sizeof(EFI_IFR_ACTION_1);
  case EFI_IFR_REF_OP:
    // The shortest REF has just the question header, 2 + 11 = 13 bytes; CheckLength then limits
    // the longer forms to their exact sizes.
    return sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_IFR_QUESTION_HEADER);
  case EFI_IFR_CHECKBOX_OP:
    return sizeof(EFI_IFR_CHECKBOX);
  case EFI_IFR_DATE_OP:
    return sizeof(EFI_IFR_DATE);
  case EFI_IFR_TIME_OP:
    return sizeof(EFI_IFR_TIME);
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    // The data that follows depends on the size bits in Flags, so the bound stops before it.
    return offsetof(EFI_IFR_NUMERIC, data);
  case EFI_IFR_ORDERED_LIST_OP:
    return sizeof(EFI_IFR_ORDERED_LIST);
  case EFI_IFR_STRING_OP:
    return sizeof(EFI_IFR_STRING);
  case EFI_IFR_PASSWORD_OP:
    return sizeof(EFI_IFR_PASSWORD);
  case EFI_IFR_ONE_OF_OPTION_OP:
    return offsetof(EFI_IFR_ONE_OF_OPTION, Value);
  case EFI_IFR_DEFAULTSTORE_OP:
    return sizeof(EFI_IFR_DEFAULTSTORE);
  case EFI_IFR_DEFAULT_OP:
    return offsetof(EFI_IFR_DEFAULT, Value);
  case EFI_IFR_VARSTORE_OP:
    // The name needs at least its terminating zero, hence the extra byte.
    return offsetof(EFI_IFR_VARSTORE, Name) + 1;
  case EFI_IFR_VARSTORE_EFI_OP:
    return offsetof(EFI_IFR_VARSTORE_EFI, Size);
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    return sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
  case EFI_IFR_VARSTORE_DEVICE_OP:
    return 4;
  case EFI_IFR_EQ_ID_VAL_OP:
    return sizeof(EFI_IFR_EQ_ID_VAL);
  case EFI_IFR_EQ_ID_ID_OP:
    return sizeof(EFI_IFR_EQ_ID_ID);
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
    return offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList);
  case EFI_IFR_GUID_OP:
    return sizeof(EFI_IFR_GUID);
  case EFI_IFR_REFRESH_OP:
    return sizeof(EFI_IFR_REFRESH);
  case EFI_IFR_REFRESH_ID_OP:
  case EFI_IFR_SECURITY_OP:
  case EFI_IFR_MATCH2_OP:
    return 18;
  case EFI_IFR_INCONSISTENT_IF_OP:
  case EFI_IFR_NO_SUBMIT_IF_OP:
    return 4;
  case EFI_IFR_WARNING_IF_OP:
    return 5;
  case EFI_IFR_UINT8_OP:
    return 3;
  case EFI_IFR_UINT16_OP:
    return 4;
  case EFI_IFR_UINT32_OP:
    return 6;
  case EFI_IFR_UINT64_OP:
    return 10;
  case EFI_IFR_QUESTION_REF1_OP:
  case EFI_IFR_STRING_REF1_OP:
  case EFI_IFR_ANIMATION_OP:
  case EFI_IFR_IMAGE_OP:
    return 4;
  case EFI_IFR_RULE_OP:
  case EFI_IFR_RULE_REF_OP:
  case EFI_IFR_TO_STRING_OP:
  case EFI_IFR_FIND_OP:
  case EFI_IFR_SPAN_OP:
    return 3;
  case EFI_IFR_GET_OP:
  case EFI_IFR_SET_OP:
    return 7;
  default:
    return sizeof(EFI_IFR_OP_HEADER);
  }
}

bool HasTerminator(const Reader &Op, size_t From) {
  // A From at or beyond the end gives false, so a missing name counts as unterminated.
  for (size_t Pos = From; Pos < Op.Size(); Pos++) {
    if (Op.U8(Pos, "name") == 0) {
      return true;
    }
  }
  return false;
}

void CheckLength(const Reader &Op, UINT8 OpCode) {
  std::string Name(OpCodeName(OpCode));
  size_t Length = Op.Size();
  // Captures Length once, so each call states a needed size and the reason for it, and the error
  // names both.
  auto Require = [&](size_t Needed, const std::string &Why) {
    if (Length < Needed) {
      Fail(Op.At(0), Name + " opcode: length " + Dec(Length) + " is below the " + Dec(Needed) + " bytes " + Why);
    }
  };
  // This must run first: the cases below read flags, types and counts that lie within the fixed
  // fields.
  Require(MinimumLength(OpCode), "of its fixed fields");
  switch (OpCode) {
  case EFI_IFR_FORM_SET_OP: {
    UINT8 Count = Op.U8(offsetof(EFI_IFR_FORM_SET, Flags), "FORM_SET") & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
    // Three class GUIDs, for example, need 23 + 3 * 16 = 71 bytes.
    Require(sizeof(EFI_IFR_FORM_SET) + 16 * size_t(Count), "its " + Dec(Count) + " class GUIDs need");
    break;
  }
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP: {
    // The size bits hold the power of two of the width. For 2 each number has 4 bytes, so minimum,
    // maximum and step together need 12 bytes after the fixed part.
    size_t Size = size_t(1) << (Op.U8(offsetof(EFI_IFR_NUMERIC, Flags), "flags") & EFI_IFR_NUMERIC_SIZE);
    Require(offsetof(EFI_IFR_NUMERIC, data) + 3 * Size, "its minimum, maximum and step need");
    break;
  }
  case EFI_IFR_ONE_OF_OPTION_OP: {
    UINT8 Type = Op.U8(offsetof(EFI_IFR_ONE_OF_OPTION, Type), "type");
    Require(offsetof(EFI_IFR_ONE_OF_OPTION, Value) + ValueTypeSize(Type), "its value type " + Hex(Type, 2) + " needs");
    break;
  }
  case EFI_IFR_DEFAULT_OP:
    // A DEFAULT that ends right after its type has no inline value; WalkQuestionScope then looks
    // for an expression in its scope.
    if (Length > offsetof(EFI_IFR_DEFAULT, Value)) {
      UINT8 Type = Op.U8(offsetof(EFI_IFR_DEFAULT, Type), "type");
      Require(offsetof(EFI_IFR_DEFAULT, Value) + ValueTypeSize(Type), "its value type " + Hex(Type, 2) + " needs");
    }
    break;
  case EFI_IFR_REF_OP:
    // The length is what tells the REF forms apart in VisitStatement, so a length between two
    // forms has no meaning and is rejected.
    if (Length != 13 && Length != sizeof(EFI_IFR_REF) && Length != sizeof(EFI_IFR_REF2) &&
        Length != sizeof(EFI_IFR_REF3) && Length != sizeof(EFI_IFR_REF4)) {
      Fail(Op.At(0), "REF opcode: length " + Dec(Length) + " is none of 13, 15, 17, 33, 35");
    }
    break;
  case EFI_IFR_VARSTORE_OP:
    if (!HasTerminator(Op, offsetof(EFI_IFR_VARSTORE, Name))) {
      Fail(Op.At(0), "VARSTORE opcode: name is not terminated within the opcode");
    }
    break;
  case EFI_IFR_VARSTORE_EFI_OP:
    // The first form (UEFI 2.1) ends after Attributes; the later one adds
    // the size and a name.
    if (Length > offsetof(EFI_IFR_VARSTORE_EFI, Size) &&
        (Length <= offsetof(EFI_IFR_VARSTORE_EFI, Name) || !HasTerminator(Op, offsetof(EFI_IFR_VARSTORE_EFI, Name)))) {
      Fail(Op.At(0), "VARSTORE_EFI opcode: name is not terminated within the opcode");
    }
    break;
  case EFI_IFR_EQ_ID_VAL_LIST_OP: {
    UINT16 Count = Op.U16(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ListLength), "list length");
    Require(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + 2 * size_t(Count), "its " + Dec(Count) + " values need");
    break;
  }
  case EFI_IFR_GUID_OP:
    // Other GUIDs belong to vendors whose layout is not known here, so just the fixed part is
    // checked for them. The extended opcode is the byte right after the GUID.
    if (Op.Guid(2, "GUID") == gEfiIfrTianoGuid && Length > sizeof(EFI_IFR_GUID)) {
      switch (Op.U8(sizeof(EFI_IFR_GUID), "extended opcode")) {
      case EFI_IFR_EXTEND_OP_LABEL:
      case EFI_IFR_EXTEND_OP_CLASS:
      case EFI_IFR_EXTEND_OP_SUBCLASS:
      case EFI_IFR_EXTEND_OP_TIMEOUT:
        Require(sizeof(EFI_IFR_GUID_LABEL), "of the extension");
        break;
      case EFI_IFR_EXTEND_OP_BANNER:
        Require(sizeof(EFI_IFR_GUID) + 6, "of the extension");
        break;
      default:
        break;
      }
    }
    break;
  default:
    break;
  }
}

// Builds the tree in one pass. An opcode with the scope bit waits in Open, collecting children,
// until its END moves it into its parent. Siblings close in the order they opened, so Children
// keeps byte order. Offsets in nodes and errors have Base added.
std::vector<IfrOp> ParseIfrOpsOrThrow(std::span<const UINT8> Data, size_t Base) {
  Reader In(Data, Base);
  std::vector<IfrOp> Top;
  std::vector<IfrOp> Open; // scopes not yet closed, innermost last
  size_t Pos = 0;
  while (Pos < Data.size()) {
    UINT8 OpCode = In.U8(Pos, "opcode header");
    // The loop condition guarantees just one byte, while the header needs two.
    if (Data.size() - Pos < sizeof(EFI_IFR_OP_HEADER)) {
      Fail(In.At(Pos), "opcode header: needs 2 bytes, 1 left");
    }
    UINT8 LengthAndScope = In.U8(Pos + 1, "opcode header");
    EFI_IFR_OP_HEADER Header{OpCode, LengthAndScope};
    UINT8 Length = IfrOpLength(Header);
    std::string Name(OpCodeName(OpCode));
    // Besides rejecting a malformed header, this guarantees that Pos advances; a length of 0 would
    // keep the loop on the same byte.
    if (Length < sizeof(EFI_IFR_OP_HEADER)) {
      Fail(In.At(Pos), Name + " opcode: length " + Dec(Length) + " is below its 2-byte header");
    }
    // Written as a subtraction from the remaining size, so it also ensures that Pos does not pass
    // the end when Length is added.
    if (Length > Data.size() - Pos) {
      Fail(In.At(Pos), Name + " opcode: length " + Dec(Length) + " runs past the end (" +
                           Dec(Data.size() - Pos) + " bytes left)");
    }
    // The sub-reader ends with the opcode, so CheckLength looks for names and fields inside it and
    // not in the bytes that follow.
    Reader Op = In.Sub(Pos, Length, "opcode");
    CheckLength(Op, OpCode);

    if (OpCode == EFI_IFR_END_OP) {
      if (IfrOpOpensScope(Header)) {
        Fail(In.At(Pos), "END opcode opens a scope");
      }
      if (Open.empty()) {
        Fail(In.At(Pos), "END opcode without an open scope");
      }
      // The node must leave Open before its destination is chosen, since Open.back() then names
      // its parent. With nothing left open it is a top-level opcode.
      IfrOp Closed = std::move(Open.back());
      Open.pop_back();
      Closed.EndOffset = In.At(Pos);
      (Open.empty() ? Top : Open.back().Children).push_back(std::move(Closed));
    } else {
      // An expression's first opcode may open a scope that holds the rest of
      // it; nothing else belongs there. A statement in it means the END of
      // the expression is missing.
      if (!Open.empty() && IsExpressionOpCode(Open.back().OpCode) && !IsExpressionOpCode(OpCode)) {
        const IfrOp &Owner = Open.back();
        Fail(In.At(Pos), Name + " opcode inside the expression " + std::string(OpCodeName(Owner.OpCode)) + " at " +
                             Hex(Owner.Offset, 8) + " opens (its END is missing)");
      }
      IfrOp Node;
      Node.Offset = In.At(Pos);
      Node.OpCode = OpCode;
      Node.Length = Length;
      Node.Scope = IfrOpOpensScope(Header);
      std::span<const UINT8> Bytes = In.Bytes(Pos, Length, "opcode");
      // The bytes are copied with their header, so the tree does not depend on Data staying alive
      // and offsetof values index Bytes directly.
      Node.Bytes.assign(Bytes.begin(), Bytes.end());
      if (Node.Scope) {
        // Checked before pushing, so at most MaxScopeDepth scopes are open. The model builder
        // recurses along these scopes, and this bounds its depth.
        if (Open.size() >= MaxScopeDepth) {
          Fail(In.At(Pos), Name + " opcode: scopes nest deeper than " + Dec(MaxScopeDepth));
        }
        Open.push_back(std::move(Node));
      } else {
        (Open.empty() ? Top : Open.back().Children).push_back(std::move(Node));
      }
    }
    Pos += Length;
  }
  if (!Open.empty()) {
    // The innermost open scope is the one reported, as the likeliest place of the missing END.
    const IfrOp &Unclosed = Open.back();
    Fail(Unclosed.Offset, std::string(OpCodeName(Unclosed.OpCode)) + " opcode: scope is not closed before the end (" +
                              Hex(In.At(Data.size()), 8) + ")");
  }
  return Top;
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------
EFI_GUID GetGuid(const IfrOp &Op, size_t At) {
  Reader In(Op.Bytes, Op.Offset);
  return In.Guid(At, "GUID");
}

TypedValue GetValue(const IfrOp &Op, UINT8 Type, size_t At) {
  TypedValue Value;
  Value.Type = Type;
  // A buffer has no size of its own and takes the rest of the opcode. An unknown type has size 0,
  // which leaves Bytes empty and Number 0.
  size_t Count = Type == EFI_IFR_TYPE_BUFFER ? (Op.Bytes.size() > At ? Op.Bytes.size() - At : 0) : ValueTypeSize(Type);
  for (size_t Index = 0; Index < Count && At + Index < Op.Bytes.size(); Index++) {
    Value.Bytes.push_back(Op.Bytes[At + Index]);
  }
  // Number holds at most the first 8 bytes as a little-endian integer; for longer values Bytes has
  // the whole content.
  Value.Number = GetNumber(Op, At, Count);
  return Value;
}

bool IsStatementOpCode(UINT8 OpCode) {
  // This list and the Kinds table in VisitStatement must agree. An opcode added here but not there
  // would be modelled as a Text.
  switch (OpCode) {
  case EFI_IFR_SUBTITLE_OP:
  case EFI_IFR_TEXT_OP:
  case EFI_IFR_RESET_BUTTON_OP:
  case EFI_IFR_ACTION_OP:
  case EFI_IFR_REF_OP:
  case EFI_IFR_CHECKBOX_OP:
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
  case EFI_IFR_ORDERED_LIST_OP:
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
  case EFI_IFR_STRING_OP:
  case EFI_IFR_PASSWORD_OP:
    return true;
  default:
    return false;
  }
}

bool IsLabel(const IfrOp &Op) {
  // The size test has to come first, since it covers both the GUID and the extended opcode byte
  // read after it.
  return Op.OpCode == EFI_IFR_GUID_OP && Op.Bytes.size() >= sizeof(EFI_IFR_GUID_LABEL) &&
         GetGuid(Op, 2) == gEfiIfrTianoGuid && Op.Bytes[sizeof(EFI_IFR_GUID)] == EFI_IFR_EXTEND_OP_LABEL;
}

// How many of Owner's children are the expression a condition, check or
// value opens its scope with. Two encodings: an expression whose first opcode
// opens a scope is that opcode, the rest of the expression inside its scope
// (the END closing that scope ends the expression, not Owner); otherwise the
// leading run of expression opcodes (one opcode alone, or several as older
// packages of ours wrote them).
size_t ExpressionPrefix(const IfrOp &Owner) {
  const std::vector<IfrOp> &Children = Owner.Children;
  // With SUPPRESS_IF { EQ_ID_VAL { EQ_ID_VAL, AND }, TEXT } the prefix is 1. Written flat as
  // SUPPRESS_IF { EQ_ID_VAL, EQ_ID_VAL, AND, TEXT } it is 3.
  if (!Children.empty() && Children[0].Scope && IsExpressionOpCode(Children[0].OpCode)) {
    // The first child's END has finished the expression, so a further expression opcode would
    // belong to nothing; visiting it as a guarded opcode would drop it silently.
    if (Children.size() > 1 && IsExpressionOpCode(Children[1].OpCode)) {
      Fail(Children[1].Offset, std::string(OpCodeName(Children[1].OpCode)) + " opcode after the END (" +
                                   Hex(Children[0].EndOffset, 8) + ") that ends the expression of " +
                                   std::string(OpCodeName(Owner.OpCode)) + " at " + Hex(Owner.Offset, 8));
    }
    return 1;
  }
  size_t Count = 0;
  // Stops at the first opcode that is not part of an expression. The result may be 0;
  // ScopeExpression reports that.
  while (Count < Children.size() && IsExpressionOpCode(Children[Count].OpCode)) {
    Count++;
  }
  return Count;
}

Expression ScopeExpression(const IfrOp &Owner, size_t Count) {
  if (Count == 0) {
    Fail(Owner.Offset, std::string(OpCodeName(Owner.OpCode)) + " opcode: its scope has no expression");
  }
  // Copies the leading children, with any scopes they hold; InByteOrder later flattens those
  // scopes back into postfix order.
  std::vector<IfrOp> Ops(Owner.Children.begin(), Owner.Children.begin() + ptrdiff_t(Count));
  return detail::BuildExpressionOrThrow(Ops);
}

// Walks the opcode tree once and collects the formsets. The current formset, the current form and
// the conditions around the present opcode are kept as state: each visitor sets its part before
// descending and restores it afterwards. A builder is meant for one walk; after a failure its
// state is left as it was at that point.
class ModelBuilder {
public:
  std::vector<FormSet> Sets;

  void Walk(const std::vector<IfrOp> &Ops) {
    for (const IfrOp &Op : Ops) {
      Visit(Op);
    }
  }

private:
  static constexpr size_t None = NoOffset;
  // Positions are kept as indices and not pointers, because the vectors they refer to grow during
  // the walk. None means outside a formset or form.
  size_t mSet = None;
  size_t mForm = None;
  // Used as a stack, outermost condition first. Forms and statements take a copy, so they carry
  // all the conditions they are nested in.
  std::vector<Condition> mConditions;

  FormSet &Set(const IfrOp &Op) {
    // Whatever must belong to a formset gets it through here, so a misplaced opcode fails with its
    // own offset instead of using None as an index.
    if (mSet == None) {
      Fail(Op.Offset, std::string(OpCodeName(Op.OpCode)) + " opcode outside a formset");
    }
    return Sets[mSet];
  }

  void Visit(const IfrOp &Op) {
    switch (Op.OpCode) {
    case EFI_IFR_FORM_SET_OP:
      VisitFormSet(Op);
      return;
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP:
      VisitForm(Op);
      return;
    case EFI_IFR_DEFAULTSTORE_OP: {
      DefaultStore Store;
      Store.Offset = Op.Offset;
      Store.Name = Get16(Op, offsetof(EFI_IFR_DEFAULTSTORE, DefaultName));
      Store.Id = Get16(Op, offsetof(EFI_IFR_DEFAULTSTORE, DefaultId));
      Set(Op).DefaultStores.push_back(Store);
      return;
    }
    case EFI_IFR_VARSTORE_OP:
    case EFI_IFR_VARSTORE_EFI_OP:
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      Set(Op).VarStores.push_back(MakeVarStore(Op));
      return;
    case EFI_IFR_GUID_OP:
      VisitGuid(Op);
      return;
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: {
      size_t Count = ExpressionPrefix(Op);
      mConditions.push_back(MakeCondition(Op, Count));
      // The expression opcodes are skipped and the rest is visited while the condition is on the
      // stack, so it reaches everything nested below, at any depth.
      for (size_t Index = Count; Index < Op.Children.size(); Index++) {
        Visit(Op.Children[Index]);
      }
      mConditions.pop_back();
      return;
    }
    default:
      // Other opcodes leave no trace in the model, and their children are not visited either.
      if (IsStatementOpCode(Op.OpCode)) {
        VisitStatement(Op);
      }
      return;
    }
  }

  void VisitFormSet(const IfrOp &Op) {
    if (mSet != None) {
      Fail(Op.Offset, "FORM_SET opcode inside a formset");
    }
    // This local hides the member function Set for the rest of the method.
    FormSet Set;
    Set.Offset = Op.Offset;
    Set.Guid = GetGuid(Op, offsetof(EFI_IFR_FORM_SET, Guid));
    Set.Title = Get16(Op, offsetof(EFI_IFR_FORM_SET, FormSetTitle));
    Set.Help = Get16(Op, offsetof(EFI_IFR_FORM_SET, Help));
    UINT8 Count = Get8(Op, offsetof(EFI_IFR_FORM_SET, Flags)) & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
    for (UINT8 Index = 0; Index < Count; Index++) {
      Set.ClassGuids.push_back(GetGuid(Op, sizeof(EFI_IFR_FORM_SET) + 16 * size_t(Index)));
    }
    Sets.push_back(std::move(Set));
    // Set before the walk, so the children find their formset. Since nested formsets are rejected,
    // Sets does not grow meanwhile, and references into it stay valid.
    mSet = Sets.size() - 1;
    // mConditions is not cleared here, so conditions around the formset also apply to its forms
    // and statements.
    Walk(Op.Children);
    mSet = None;
  }

  void VisitForm(const IfrOp &Op) {
    // Also reports a form outside a formset, before anything is built.
    FormSet &Owner = Set(Op);
    if (mForm != None) {
      Fail(Op.Offset, std::string(OpCodeName(Op.OpCode)) + " opcode inside a form");
    }
    Form New;
    New.Offset = Op.Offset;
    // FORM and FORM_MAP both have the form id right after the header, so one offset serves both.
    New.Id = Get16(Op, 2);
    if (Op.OpCode == EFI_IFR_FORM_OP) {
      New.Title = Get16(Op, offsetof(EFI_IFR_FORM, FormTitle));
    } else {
      New.IsFormMap = true;
      New.Title = Get16(Op, 4); // the first method's title
    }
    New.Conditions = mConditions;
    Owner.Forms.push_back(std::move(New));
    // The form has to be in Owner.Forms before its children are walked, because NewStatement reads
    // its id and appends to its statement list through this index.
    mForm = Owner.Forms.size() - 1;
    Walk(Op.Children);
    mForm = None;
  }

  void VisitGuid(const IfrOp &Op) {
    // GUID opcodes from other vendors, and extensions too short for a two-byte field, are ignored
    // rather than rejected.
    if (Op.Bytes.size() < sizeof(EFI_IFR_GUID_LABEL) || GetGuid(Op, 2) != gEfiIfrTianoGuid) {
      return;
    }
    switch (Op.Bytes[sizeof(EFI_IFR_GUID)]) {
    case EFI_IFR_EXTEND_OP_CLASS:
      Set(Op).Class = Get16(Op, offsetof(EFI_IFR_GUID_CLASS, Class));
      break;
    case EFI_IFR_EXTEND_OP_SUBCLASS:
      Set(Op).SubClass = Get16(Op, offsetof(EFI_IFR_GUID_SUBCLASS, SubClass));
      break;
    case EFI_IFR_EXTEND_OP_LABEL: {
      // A label becomes a statement in its own right, so its position among the form's other
      // statements is kept.
      Statement &Label = NewStatement(Op, StatementKind::Label);
      Label.LabelNumber = Get16(Op, offsetof(EFI_IFR_GUID_LABEL, Number));
      break;
    }
    default:
      break;
    }
  }

  static VarStore MakeVarStore(const IfrOp &Op) {
    VarStore Store;
    Store.Offset = Op.Offset;
    switch (Op.OpCode) {
    case EFI_IFR_VARSTORE_OP:
      Store.Kind = VarStoreKind::Buffer;
      Store.Guid = GetGuid(Op, offsetof(EFI_IFR_VARSTORE, Guid));
      Store.Id = Get16(Op, offsetof(EFI_IFR_VARSTORE, VarStoreId));
      Store.Size = Get16(Op, offsetof(EFI_IFR_VARSTORE, Size));
      Store.Name = GetName(Op, offsetof(EFI_IFR_VARSTORE, Name));
      break;
    case EFI_IFR_VARSTORE_EFI_OP:
      Store.Kind = VarStoreKind::Efi;
      Store.Id = Get16(Op, offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId));
      Store.Guid = GetGuid(Op, offsetof(EFI_IFR_VARSTORE_EFI, Guid));
      Store.Attributes = UINT32(GetNumber(Op, offsetof(EFI_IFR_VARSTORE_EFI, Attributes), 4));
      // The short form ends before these fields, so Size becomes 0 and Name stays empty.
      Store.Size = Get16(Op, offsetof(EFI_IFR_VARSTORE_EFI, Size));
      Store.Name = GetName(Op, offsetof(EFI_IFR_VARSTORE_EFI, Name));
      break;
    // Visit passes three opcodes here, so this is VARSTORE_NAME_VALUE, which has neither a size
    // nor a name of its own.
    default:
      Store.Kind = VarStoreKind::NameValue;
      Store.Id = Get16(Op, offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId));
      Store.Guid = GetGuid(Op, offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid));
      break;
    }
    return Store;
  }

  static Condition MakeCondition(const IfrOp &Op, size_t Count) {
    Condition New;
    New.Kind = Op.OpCode == EFI_IFR_SUPPRESS_IF_OP   ? ConditionKind::SuppressIf
               : Op.OpCode == EFI_IFR_GRAY_OUT_IF_OP ? ConditionKind::GrayOutIf
                                                     : ConditionKind::DisableIf;
    New.Offset = Op.Offset;
    // Built while the conditions outside are on the stack but this one is not; a failing
    // expression stops the walk before anything it guards is visited.
    New.Expr = ScopeExpression(Op, Count);
    return New;
  }

  // Adds a statement to the formset and, inside a form, to that form's index list. The returned
  // reference lasts until the next statement is added, so callers that descend must keep the index
  // instead.
  Statement &NewStatement(const IfrOp &Op, StatementKind Kind) {
    FormSet &Owner = Set(Op);
    Statement New;
    New.Kind = Kind;
    New.OpCode = Op.OpCode;
    New.Offset = Op.Offset;
    New.FormIndex = mForm;
    if (mForm != None) {
      New.FormId = Owner.Forms[mForm].Id;
      // Taken before the push_back below, the size is the index the new statement will get: with 4
      // statements present it records 4.
      Owner.Forms[mForm].Statements.push_back(Owner.Statements.size());
    }
    New.Conditions = mConditions;
    Owner.Statements.push_back(std::move(New));
    return Owner.Statements.back();
  }

  void VisitStatement(const IfrOp &Op) {
    static constexpr struct {
      UINT8 OpCode;
      StatementKind Kind;
    } Kinds[] = {
        {EFI_IFR_SUBTITLE_OP, StatementKind::Subtitle},   {EFI_IFR_TEXT_OP, StatementKind::Text},
        {EFI_IFR_RESET_BUTTON_OP, StatementKind::ResetButton}, {EFI_IFR_ACTION_OP, StatementKind::Action},
        {EFI_IFR_REF_OP, StatementKind::Ref},             {EFI_IFR_CHECKBOX_OP, StatementKind::Checkbox},
        {EFI_IFR_ONE_OF_OP, StatementKind::OneOf},        {EFI_IFR_NUMERIC_OP, StatementKind::Numeric},
        {EFI_IFR_ORDERED_LIST_OP, StatementKind::OrderedList}, {EFI_IFR_DATE_OP, StatementKind::Date},
        {EFI_IFR_TIME_OP, StatementKind::Time},           {EFI_IFR_STRING_OP, StatementKind::String},
        {EFI_IFR_PASSWORD_OP, StatementKind::Password},
    };
    StatementKind Kind = StatementKind::Text;
    for (const auto &Entry : Kinds) {
      if (Entry.OpCode == Op.OpCode) {
        Kind = Entry.Kind;
      }
    }
    Statement &S = NewStatement(Op, Kind);
    // Saved because statements nested in this one are appended to the same vector, which can move
    // it and leave S dangling.
    size_t Index = Sets[mSet].Statements.size() - 1;
    // Every statement starts with prompt and help string ids right after the header, whether or
    // not a question header follows.
    S.Prompt = Get16(Op, 2);
    S.Help = Get16(Op, 4);
    constexpr size_t Q = sizeof(EFI_IFR_OP_HEADER);
    constexpr size_t After = Q + sizeof(EFI_IFR_QUESTION_HEADER); // first byte after the question header
    switch (Kind) {
    case StatementKind::Subtitle:
      S.Flags = Get8(Op, offsetof(EFI_IFR_SUBTITLE, Flags));
      break;
    case StatementKind::Text:
      S.TextTwo = Get16(Op, offsetof(EFI_IFR_TEXT, TextTwo));
      break;
    case StatementKind::ResetButton:
      S.ResetDefaultId = Get16(Op, offsetof(EFI_IFR_RESET_BUTTON, DefaultId));
      break;
    // All remaining kinds have the full question header. VarStoreInfo is a union: an offset for
    // buffer stores, but a string id naming the value for name/value stores, so VarOffset must be
    // read together with the kind of store.
    default:
      S.IsQuestion = true;
      S.QuestionId = Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, QuestionId));
      S.VarStoreId = Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId));
      S.VarOffset = Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo));
      S.QuestionFlags = Get8(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, Flags));
      break;
    }
    switch (Kind) {
    case StatementKind::Action:
      S.ValueType = EFI_IFR_TYPE_ACTION;
      // The short form of ACTION ends before this field, which then reads as 0.
      S.QuestionConfig = Get16(Op, offsetof(EFI_IFR_ACTION, QuestionConfig));
      break;
    case StatementKind::Ref:
      S.ValueType = EFI_IFR_TYPE_REF;
      // After CheckLength the lengths 15, 17, 33 and 35 give variants 1 to 4, and the remaining 13
      // is variant 5, which names no target in its own bytes.
      S.RefVariant = Op.Length == sizeof(EFI_IFR_REF)    ? 1
                     : Op.Length == sizeof(EFI_IFR_REF2) ? 2
                     : Op.Length == sizeof(EFI_IFR_REF3) ? 3
                     : Op.Length == sizeof(EFI_IFR_REF4) ? 4
                                                         : 5;
      // Each REF form extends the one before, so the REF4 offsets suit them all and fields beyond
      // a shorter form read as 0. The GUID has no such fallback, hence the test on the variant.
      S.RefFormId = Get16(Op, offsetof(EFI_IFR_REF4, FormId));
      S.RefQuestionId = Get16(Op, offsetof(EFI_IFR_REF4, QuestionId));
      if (S.RefVariant == 3 || S.RefVariant == 4) {
        S.RefFormSetGuid = GetGuid(Op, offsetof(EFI_IFR_REF4, FormSetId));
      }
      S.RefDevicePath = Get16(Op, offsetof(EFI_IFR_REF4, DevicePath));
      // Without a variable store the link has no stored value, so its width is 0.
      S.Width = S.VarStoreId != 0 ? sizeof(EFI_HII_REF) : 0;
      break;
    case StatementKind::Checkbox: {
      S.Flags = Get8(Op, After);
      S.ValueType = EFI_IFR_TYPE_BOOLEAN;
      S.Width = 1;
      static constexpr struct {
        UINT8 Flag;
        EFI_DEFAULT_ID Id;
      } Flagged[] = {{EFI_IFR_CHECKBOX_DEFAULT, EFI_HII_DEFAULT_CLASS_STANDARD},
                     {EFI_IFR_CHECKBOX_DEFAULT_MFG, EFI_HII_DEFAULT_CLASS_MANUFACTURING}};
      // Both flags may be set, which gives two defaults. Each stands for "checked"; a clear flag
      // adds no entry, not a default of false.
      for (const auto &Entry : Flagged) {
        if (S.Flags & Entry.Flag) {
          Default New;
          New.Offset = Op.Offset;
          New.DefaultId = Entry.Id;
          New.Source = DefaultSource::CheckboxFlag;
          New.Value.Type = EFI_IFR_TYPE_BOOLEAN;
          New.Value.Bytes = {1};
          New.Value.Number = 1;
          S.Defaults.push_back(New);
        }
      }
      break;
    }
    case StatementKind::OneOf:
    case StatementKind::Numeric: {
      S.Flags = Get8(Op, After);
      UINT8 SizeFlag = S.Flags & EFI_IFR_NUMERIC_SIZE;
      size_t Size = size_t(1) << SizeFlag;
      // The numeric type codes follow each other in order of size, so the size bits can be added:
      // 1 gives NUM_SIZE_16.
      S.ValueType = UINT8(EFI_IFR_TYPE_NUM_SIZE_8 + SizeFlag);
      S.Width = UINT32(Size);
      size_t Data = offsetof(EFI_IFR_NUMERIC, data);
      // The three numbers lie back to back in the chosen width. With 2-byte values and data at
      // byte 14 they start at 14, 16 and 18.
      S.Minimum = GetNumber(Op, Data, Size);
      S.Maximum = GetNumber(Op, Data + Size, Size);
      S.Step = GetNumber(Op, Data + 2 * Size, Size);
      break;
    }
    case StatementKind::OrderedList:
      // The width depends on the type of the options, which come later in the scope; it is set at
      // the end of this method.
      S.ValueType = EFI_IFR_TYPE_BUFFER;
      S.MaxContainers = Get8(Op, offsetof(EFI_IFR_ORDERED_LIST, MaxContainers));
      S.Flags = Get8(Op, offsetof(EFI_IFR_ORDERED_LIST, Flags));
      break;
    case StatementKind::Date:
    case StatementKind::Time:
      S.Flags = Get8(Op, After);
      S.ValueType = Kind == StatementKind::Date ? EFI_IFR_TYPE_DATE : EFI_IFR_TYPE_TIME;
      S.Width = UINT32(ValueTypeSize(S.ValueType));
      break;
    case StatementKind::String:
      S.ValueType = EFI_IFR_TYPE_STRING;
      S.Minimum = Get8(Op, offsetof(EFI_IFR_STRING, MinSize));
      S.Maximum = Get8(Op, offsetof(EFI_IFR_STRING, MaxSize));
      S.Flags = Get8(Op, offsetof(EFI_IFR_STRING, Flags));
      // The maximum counts characters, the width bytes: 20 characters take 40.
      S.Width = UINT32(S.Maximum * sizeof(CHAR16));
      break;
    case StatementKind::Password:
      S.ValueType = EFI_IFR_TYPE_STRING;
      S.Minimum = Get16(Op, offsetof(EFI_IFR_PASSWORD, MinSize));
      S.Maximum = Get16(Op, offsetof(EFI_IFR_PASSWORD, MaxSize));
      S.Width = UINT32(S.Maximum * sizeof(CHAR16));
      break;
    default:
      break;
    }
    // Done last, because S may no longer be valid afterwards. The present number of conditions
    // marks where those around the statement end and those opened inside it begin.
    WalkQuestionScope(Index, Op.Children, mConditions.size());
    Statement &Done = Sets[mSet].Statements[Index];
    if (Done.Kind == StatementKind::OrderedList && !Done.Options.empty()) {
      // The first option's type stands for all: 5 containers with 16-bit options give 10 bytes.
      // Without options the width is left unset.
      Done.Width = UINT32(Done.MaxContainers * ValueTypeSize(Done.Options.front().Value.Type));
    }
  }

  // The opcodes inside a statement's scope. Statements found there (a
  // subtitle may enclose others) become statements of their own.
  void WalkQuestionScope(size_t Index, const std::vector<IfrOp> &Children, size_t OwnConditions) {
    for (const IfrOp &Op : Children) {
      // Fetched anew for each child, since a nested statement visited in the previous round may
      // have moved the vector.
      Statement &S = Sets[mSet].Statements[Index];
      switch (Op.OpCode) {
      case EFI_IFR_ONE_OF_OPTION_OP: {
        Option New;
        New.Offset = Op.Offset;
        New.Text = Get16(Op, offsetof(EFI_IFR_ONE_OF_OPTION, Option));
        New.Flags = Get8(Op, offsetof(EFI_IFR_ONE_OF_OPTION, Flags));
        New.Value = GetValue(Op, Get8(Op, offsetof(EFI_IFR_ONE_OF_OPTION, Type)), offsetof(EFI_IFR_ONE_OF_OPTION, Value));
        // Keeps just the conditions opened inside the statement, as the statement itself already
        // carries the outer ones. With 2 outside and 1 inside, the option gets 1.
        New.Conditions.assign(mConditions.begin() + ptrdiff_t(OwnConditions), mConditions.end());
        // The default flags are turned into defaults for a ONE_OF alone; in an ordered list they
        // stay in the option's Flags.
        if (S.Kind == StatementKind::OneOf) {
          static constexpr struct {
            UINT8 Flag;
            EFI_DEFAULT_ID Id;
          } Flagged[] = {{EFI_IFR_OPTION_DEFAULT, EFI_HII_DEFAULT_CLASS_STANDARD},
                         {EFI_IFR_OPTION_DEFAULT_MFG, EFI_HII_DEFAULT_CLASS_MANUFACTURING}};
          for (const auto &Entry : Flagged) {
            if (New.Flags & Entry.Flag) {
              Default Flag;
              Flag.Offset = Op.Offset;
              Flag.DefaultId = Entry.Id;
              Flag.Source = DefaultSource::OptionFlag;
              // Copies the value, which has to happen before New is moved into Options below.
              Flag.Value = New.Value;
              S.Defaults.push_back(Flag);
            }
          }
        }
        S.Options.push_back(std::move(New));
        break;
      }
      case EFI_IFR_DEFAULT_OP: {
        Default New;
        New.Offset = Op.Offset;
        New.DefaultId = Get16(Op, offsetof(EFI_IFR_DEFAULT, DefaultId));
        UINT8 Type = Get8(Op, offsetof(EFI_IFR_DEFAULT, Type));
        // The length decides between the two forms: either the value follows inline, or the type
        // stands alone and an expression in the scope supplies the value.
        if (Op.Length > offsetof(EFI_IFR_DEFAULT, Value)) {
          New.Value = GetValue(Op, Type, offsetof(EFI_IFR_DEFAULT, Value));
        } else {
          New.Value.Type = Type;
          New.ValueExpr = ValueOf(Op);
        }
        S.Defaults.push_back(std::move(New));
        break;
      }
      case EFI_IFR_VALUE_OP: {
        std::optional<Expression> Value = ValueOf(Op);
        // A later VALUE in the same scope replaces an earlier one, and one with an empty scope
        // leaves no expression.
        Sets[mSet].Statements[Index].ValueExpr = std::move(Value);
        break;
      }
      case EFI_IFR_REFRESH_OP:
        S.RefreshInterval = Get8(Op, offsetof(EFI_IFR_REFRESH, RefreshInterval));
        break;
      case EFI_IFR_LOCKED_OP:
        S.Locked = true;
        break;
      case EFI_IFR_INCONSISTENT_IF_OP:
      case EFI_IFR_NO_SUBMIT_IF_OP:
      case EFI_IFR_WARNING_IF_OP: {
        Check New;
        New.Kind = Op.OpCode == EFI_IFR_INCONSISTENT_IF_OP ? CheckKind::InconsistentIf
                   : Op.OpCode == EFI_IFR_NO_SUBMIT_IF_OP  ? CheckKind::NoSubmitIf
                                                           : CheckKind::WarningIf;
        New.Offset = Op.Offset;
        New.Message = Get16(Op, 2);
        // WARNING_IF alone has this extra byte after the message id.
        New.TimeOut = Op.OpCode == EFI_IFR_WARNING_IF_OP ? Get8(Op, 4) : 0;
        // The check takes its expression from the start of its scope; whatever follows the
        // expression there is not visited.
        New.Expr = ScopeExpression(Op, ExpressionPrefix(Op));
        S.Checks.push_back(std::move(New));
        break;
      }
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP: {
        size_t Count = ExpressionPrefix(Op);
        mConditions.push_back(MakeCondition(Op, Count));
        // What follows the expression still belongs to the same statement, so it is walked with
        // the same Index and the same OwnConditions. That keeps this condition in the part of the
        // stack that options copy.
        std::vector<IfrOp> Rest(Op.Children.begin() + ptrdiff_t(Count), Op.Children.end());
        WalkQuestionScope(Index, Rest, OwnConditions);
        mConditions.pop_back();
        break;
      }
      default:
        // Visit handles these with the current form and all open conditions, including those
        // opened inside this statement. GUID opcodes other than labels are skipped here.
        if (IsStatementOpCode(Op.OpCode) || IsLabel(Op)) {
          Visit(Op);
        }
        break;
      }
    }
  }

  // The expression of a VALUE (or value-less DEFAULT) scope; a DEFAULT may
  // hold it inside a VALUE opcode.
  static std::optional<Expression> ValueOf(const IfrOp &Op) {
    // DEFAULT { VALUE { expression } } is unwrapped by one more call, so both spellings give the
    // same tree.
    if (Op.Children.size() == 1 && Op.Children[0].OpCode == EFI_IFR_VALUE_OP) {
      return ValueOf(Op.Children[0]);
    }
    // An empty scope means there is no expression and is accepted. A scope that has children but
    // does not begin with an expression fails in ScopeExpression.
    if (Op.Children.empty()) {
      return std::nullopt;
    }
    return ScopeExpression(Op, ExpressionPrefix(Op));
  }
};

FormPackage ParseFormPackageOrThrow(std::span<const UINT8> Data, size_t Base) {
  Reader In(Data, Base);
  FormPackage Out;
  Out.Offset = Base;
  // The package header packs a 24-bit length and an 8-bit type into 4 bytes. The length includes
  // the header itself, so it must equal the size of Data.
  UINT32 Length = In.U24(0, "form package header");
  UINT8 Type = In.U8(3, "form package header");
  if (Type != EFI_HII_PACKAGE_FORMS) {
    Fail(Base, "form package: type is " + Hex(Type, 2) + ", not FORMS");
  }
  if (Length != Data.size()) {
    Fail(Base, "form package: length " + Dec(Length) + " differs from the " + Dec(Data.size()) + " bytes given");
  }
  Out.Length = Length;
  // Base moves on with the data, so offsets still count from the caller's origin: for a package at
  // 0x100 the first opcode is at 0x104.
  Out.Ops = ParseIfrOpsOrThrow(Data.subspan(sizeof(EFI_HII_PACKAGE_HEADER)), Base + sizeof(EFI_HII_PACKAGE_HEADER));
  // The model is built once the whole tree has parsed, so the builder sees lengths that
  // CheckLength has already verified and scopes that are closed.
  ModelBuilder Builder;
  Builder.Walk(Out.Ops);
  Out.FormSets = std::move(Builder.Sets);
  return Out;
}

} // namespace

UINT16 Get16(const IfrOp &Op, size_t At) {
  return At + 2 <= Op.Bytes.size() ? UINT16(Op.Bytes[At] | (Op.Bytes[At + 1] << 8)) : 0;
}
UINT8 Get8(const IfrOp &Op, size_t At) { return At < Op.Bytes.size() ? Op.Bytes[At] : 0; }
UINT64 GetNumber(const IfrOp &Op, size_t At, size_t Count) {
  UINT64 Value = 0;
  for (size_t Index = 0; Index < Count && Index < 8 && At + Index < Op.Bytes.size(); Index++) {
    Value |= UINT64(Op.Bytes[At + Index]) << (8 * Index);
  }
  return Value;
}
std::string GetName(const IfrOp &Op, size_t At) {
  std::string Name;
  for (size_t Pos = At; Pos < Op.Bytes.size() && Op.Bytes[Pos] != 0; Pos++) {
    Name.push_back(char(Op.Bytes[Pos]));
  }
  return Name;
}

// Takes bare opcodes without a package header. Any error discards the whole tree; no partial
// result is returned.
Result<std::vector<IfrOp>> ParseIfrOps(std::span<const UINT8> Data, size_t BaseOffset) {
  return detail::Catch<std::vector<IfrOp>>([&] { return ParseIfrOpsOrThrow(Data, BaseOffset); });
}

Result<std::vector<FormSet>> BuildFormSets(const std::vector<IfrOp> &Ops) {
  return detail::Catch<std::vector<FormSet>>([&] {
    ModelBuilder Builder;
    Builder.Walk(Ops);
    // Sets is a member, not a local variable, so it would be copied without the explicit move.
    return std::move(Builder.Sets);
  });
}

Result<FormPackage> ParseFormPackage(std::span<const UINT8> Data, size_t BaseOffset) {
  return detail::Catch<FormPackage>([&] { return ParseFormPackageOrThrow(Data, BaseOffset); });
}

} // namespace hii
