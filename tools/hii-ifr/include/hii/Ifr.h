// hii_ifr: the reader of HII packages (host only).
//
// Parses the three shapes HII packages come in:
//   - a package array, as our build tools emit it: a UINT32 total length
//     (counting itself), then the packages back to back;
//   - a package list, as ExportPackageLists returns it: an
//     EFI_HII_PACKAGE_LIST_HEADER, the packages, normally an end package;
//   - a single package.
// Every length is checked against the buffer before it is used. A malformed
// input gives a ParseError carrying the byte offset (from the start of the
// buffer handed in) of the record at fault; nothing is read past the buffer.
//
// What comes back:
//   - string packages: language tag, LanguageName, the strings by ID (SKIP,
//     DUPLICATE and END applied) and the list of blocks as they stand;
//   - form packages: the opcodes as a tree (each opcode that opens a scope
//     holds the opcodes up to its END as children) and a typed model of the
//     formsets in them: default stores, varstores, forms, statements and
//     questions in order, with their bindings, options, defaults and the
//     suppressif / grayoutif / disableif scopes that enclose them, the
//     condition expressions rebuilt from postfix into trees (an expression
//     of several opcodes either opens a scope with its first opcode and ends
//     at the END of that scope, or, in older packages of ours, runs up to the
//     first opcode that is not an expression opcode);
//   - an evaluator that tells, from the current values of questions, whether
//     a statement is suppressed, grayed out or disabled.
//
//   auto Parsed = hii::ParseAny(Bytes);
//   if (!Parsed) { puts(Parsed.Error().ToString().c_str()); return; }
//   for (const hii::FormSet &Set : Parsed->FormSets()) {
//     for (const hii::Statement &S : Set.Statements) { ... }
//   }
#pragma once

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hii {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------
struct ParseError {
  size_t Offset = 0; // byte offset in the buffer that was parsed
  std::string Message;

  // "offset 0x0000001C: string package: language tag is not terminated"
  std::string ToString() const;
};

// A value or the error that prevented it.
template <typename T> class Result {
public:
  Result(T Value) : mData(std::in_place_index<0>, std::move(Value)) {}
  Result(ParseError Failure) : mData(std::in_place_index<1>, std::move(Failure)) {}

  bool Ok() const { return mData.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T &Value() { return std::get<0>(mData); }
  const T &Value() const { return std::get<0>(mData); }
  T *operator->() { return &Value(); }
  const T *operator->() const { return &Value(); }
  T &operator*() { return Value(); }
  const T &operator*() const { return Value(); }

  const ParseError &Error() const { return std::get<1>(mData); }

private:
  std::variant<T, ParseError> mData;
};

// Limits that keep hostile input from exhausting the stack.
constexpr size_t MaxScopeDepth = 256;      // nested IFR scopes
constexpr size_t MaxExpressionDepth = 256; // nested expression operands

// ---------------------------------------------------------------------------
// String packages
// ---------------------------------------------------------------------------
struct StringBlock {
  size_t Offset = 0;          // of the block type byte
  size_t Length = 0;          // bytes of the block, type byte included
  UINT8 BlockType = 0;        // EFI_HII_SIBT_*
  UINT8 BlockType2 = 0;       // EXT1/EXT2/EXT4 blocks: the extended type (EFI_HII_SIBT_FONT...)
  EFI_STRING_ID FirstId = 0;  // first string ID the block covers (the next ID for END/EXT/FONT)
  UINT32 IdCount = 0;         // string IDs the block defines or skips (0 for END, EXT, FONT)
};

struct StringPackage {
  size_t Offset = 0;   // of the package header
  UINT32 Length = 0;   // package length, header included
  UINT32 HdrSize = 0;
  UINT32 StringInfoOffset = 0;
  std::u16string LanguageWindow; // 16 code units as stored (trailing zeros kept)
  EFI_STRING_ID LanguageName = 0;
  std::string Language; // the tag exactly as stored ("en-US")
  std::map<EFI_STRING_ID, std::u16string> Strings;
  std::vector<StringBlock> Blocks;
  // Strings held in SCSU blocks whose encoding used more than the plain
  // single-byte form (decoded with U+FFFD for what was not understood).
  std::vector<EFI_STRING_ID> ApproximateStrings;

  const std::u16string *Find(EFI_STRING_ID Id) const;
};

// ---------------------------------------------------------------------------
// IFR opcode tree
// ---------------------------------------------------------------------------
constexpr size_t NoOffset = static_cast<size_t>(-1);

struct IfrOp {
  size_t Offset = 0;     // of the opcode header in the parsed buffer
  UINT8 OpCode = 0;
  UINT8 Length = 0;      // encoded length, header included
  bool Scope = false;    // opens a scope
  std::vector<UINT8> Bytes; // the whole opcode, header included
  // The opcodes inside the scope, in order, without the END that closes it.
  std::vector<IfrOp> Children;
  size_t EndOffset = NoOffset; // offset of that END (NoOffset without a scope)

  // Copies the opcode into a record (at most sizeof(T) bytes; the rest of
  // the record is zero). Check Length first for the fields you read.
  template <typename T> T As() const {
    T Record{};
    size_t Count = Bytes.size() < sizeof(T) ? Bytes.size() : sizeof(T);
    for (size_t Index = 0; Index < Count; Index++) {
      reinterpret_cast<UINT8 *>(&Record)[Index] = Bytes[Index];
    }
    return Record;
  }
};

// Little-endian fields of an opcode by their offset in Bytes; what lies past
// its end reads as zero (GetNumber takes at most 8 bytes), and a name stops
// at its NUL or at the end.
UINT8 Get8(const IfrOp &Op, size_t At);
UINT16 Get16(const IfrOp &Op, size_t At);
UINT64 GetNumber(const IfrOp &Op, size_t At, size_t Count);
std::string GetName(const IfrOp &Op, size_t At);

// ---------------------------------------------------------------------------
// Expressions (rebuilt from the postfix opcode sequence)
// ---------------------------------------------------------------------------
enum class ExprKind {
  EqIdVal,     // question == Value
  EqIdId,      // question == question2
  EqIdValList, // question in Values
  And,
  Or,
  Not,
  True,
  False,
  Constant,    // UINT8/16/32/64, ZERO, ONE, ONES: Value holds it
  QuestionRef, // QUESTION_REF1: the value of QuestionId
  Compare,     // EQUAL, NOT_EQUAL, GREATER_THAN, GREATER_EQUAL, LESS_THAN, LESS_EQUAL (OpCode)
  Unknown,     // any other expression opcode; OpCode tells which
};

struct Expression {
  ExprKind Kind = ExprKind::Unknown;
  UINT8 OpCode = 0;
  size_t Offset = 0;
  EFI_QUESTION_ID QuestionId = 0;  // EqIdVal, EqIdId, EqIdValList, QuestionRef
  EFI_QUESTION_ID QuestionId2 = 0; // EqIdId
  UINT64 Value = 0;                // EqIdVal, Constant
  std::vector<UINT16> Values;      // EqIdValList
  std::vector<Expression> Operands; // in the order they were pushed
};

// Infix text: "Q0x0005 == 1 and not (Q0x0006 in {1, 2})".
std::string FormatExpression(const Expression &Expr);

// ---------------------------------------------------------------------------
// Typed model of a form package
// ---------------------------------------------------------------------------
enum class ConditionKind { SuppressIf, GrayOutIf, DisableIf };

struct Condition {
  ConditionKind Kind = ConditionKind::SuppressIf;
  size_t Offset = 0; // of the SUPPRESS_IF / GRAY_OUT_IF / DISABLE_IF opcode
  Expression Expr;
};

// Checks a browser makes before it accepts a value or submits.
enum class CheckKind { InconsistentIf, NoSubmitIf, WarningIf };
struct Check {
  CheckKind Kind = CheckKind::InconsistentIf;
  size_t Offset = 0;
  EFI_STRING_ID Message = 0; // error or warning text
  UINT8 TimeOut = 0;         // WarningIf
  Expression Expr;
};

enum class VarStoreKind { Buffer, Efi, NameValue };

struct VarStore {
  VarStoreKind Kind = VarStoreKind::Buffer;
  size_t Offset = 0;
  EFI_VARSTORE_ID Id = 0;
  EFI_GUID Guid{};
  std::string Name;     // ASCII as stored (empty for name/value stores)
  UINT16 Size = 0;      // Buffer and Efi
  UINT32 Attributes = 0; // Efi
};

struct DefaultStore {
  size_t Offset = 0;
  EFI_STRING_ID Name = 0;
  EFI_DEFAULT_ID Id = 0;
};

// A value as IFR encodes it: the type and the bytes that follow it.
struct TypedValue {
  UINT8 Type = EFI_IFR_TYPE_UNDEFINED; // EFI_IFR_TYPE_*
  std::vector<UINT8> Bytes;
  // Numbers, booleans, string IDs: the value zero-extended (little-endian,
  // up to eight bytes). Date, time and others: their first bytes.
  UINT64 Number = 0;
};

// Size in bytes of a value of an EFI_IFR_TYPE_* (0 for buffers and unknown types).
size_t ValueTypeSize(UINT8 Type);

struct Option {
  size_t Offset = 0;
  EFI_STRING_ID Text = 0;
  UINT8 Flags = 0; // EFI_IFR_OPTION_DEFAULT, EFI_IFR_OPTION_DEFAULT_MFG
  TypedValue Value;
  // suppressif / grayoutif scopes inside the question that enclose the
  // option (the question's own conditions are not repeated here).
  std::vector<Condition> Conditions;
};

enum class DefaultSource {
  DefaultOp,    // an EFI_IFR_DEFAULT in the question's scope
  OptionFlag,   // a one-of option flagged DEFAULT (standard) or DEFAULT_MFG
  CheckboxFlag, // the checkbox's DEFAULT / DEFAULT_MFG flag
};

struct Default {
  size_t Offset = 0;
  EFI_DEFAULT_ID DefaultId = 0; // EFI_HII_DEFAULT_CLASS_*
  DefaultSource Source = DefaultSource::DefaultOp;
  TypedValue Value;
  // EFI_IFR_DEFAULT without a value (length 5) opens a scope with a VALUE
  // expression; that expression is here.
  std::optional<Expression> ValueExpr;
};

enum class StatementKind {
  Subtitle,
  Text,
  ResetButton,
  Action,
  Ref,
  Checkbox,
  OneOf,
  Numeric,
  OrderedList,
  Date,
  Time,
  String,
  Password,
  Label, // EDK II label extension
};

std::string_view StatementKindName(StatementKind Kind); // "checkbox", "one-of", ...

struct Statement {
  StatementKind Kind = StatementKind::Text;
  UINT8 OpCode = 0;
  size_t Offset = 0;
  size_t FormIndex = 0;  // into FormSet::Forms (NoOffset when outside any form)
  EFI_FORM_ID FormId = 0;

  EFI_STRING_ID Prompt = 0;
  EFI_STRING_ID Help = 0;
  UINT8 Flags = 0; // the opcode's own flags (subtitle, checkbox, numeric, one-of,
                   // ordered list, date, time, string)

  // Questions
  bool IsQuestion = false;
  EFI_QUESTION_ID QuestionId = 0;
  EFI_VARSTORE_ID VarStoreId = 0;
  UINT16 VarOffset = 0; // the VarName string ID for a name/value store
  UINT8 QuestionFlags = 0; // EFI_IFR_FLAG_*
  UINT8 ValueType = EFI_IFR_TYPE_UNDEFINED; // EFI_IFR_TYPE_* of the question's value
  // Bytes the question occupies in its varstore: checkbox 1, numeric and
  // one-of by their size flag, date 4, time 3, string and password MaxSize
  // CHAR16s, ordered list MaxContainers values of its options' type, ref 22
  // when it has storage; 0 otherwise.
  UINT32 Width = 0;

  // Numeric and one-of: minimum, maximum, step. String and password: minimum
  // and maximum size in characters (Step 0).
  UINT64 Minimum = 0;
  UINT64 Maximum = 0;
  UINT64 Step = 0;

  std::vector<Option> Options;   // one-of, ordered list
  std::vector<Default> Defaults; // in order found
  std::vector<Check> Checks;
  std::optional<Expression> ValueExpr; // EFI_IFR_VALUE in the question's scope
  UINT8 RefreshInterval = 0;
  bool Locked = false;

  EFI_STRING_ID TextTwo = 0;          // text
  EFI_STRING_ID QuestionConfig = 0;   // action (0 when absent)
  EFI_DEFAULT_ID ResetDefaultId = 0;  // reset button
  UINT8 MaxContainers = 0;            // ordered list
  UINT16 LabelNumber = 0;             // label

  // Ref: which of REF, REF2, REF3, REF4 (1-4; 5 for the empty REF5 form),
  // and what it points at.
  UINT8 RefVariant = 0;
  EFI_FORM_ID RefFormId = 0;
  EFI_QUESTION_ID RefQuestionId = 0;
  EFI_GUID RefFormSetGuid{};
  EFI_STRING_ID RefDevicePath = 0;

  // Every suppressif / grayoutif / disableif that encloses the statement,
  // outermost first (including those around its form).
  std::vector<Condition> Conditions;

  // The default of DefaultId, if the question has one.
  const Default *FindDefault(EFI_DEFAULT_ID DefaultId) const;
};

struct Form {
  size_t Offset = 0;
  EFI_FORM_ID Id = 0;
  EFI_STRING_ID Title = 0;
  bool IsFormMap = false;
  std::vector<size_t> Statements; // indices into FormSet::Statements, in order
  std::vector<Condition> Conditions; // scopes enclosing the form
};

struct FormSet {
  size_t Offset = 0;
  EFI_GUID Guid{};
  EFI_STRING_ID Title = 0;
  EFI_STRING_ID Help = 0;
  std::vector<EFI_GUID> ClassGuids;
  std::optional<UINT16> Class;    // EDK II class extension
  std::optional<UINT16> SubClass; // EDK II subclass extension
  std::vector<DefaultStore> DefaultStores;
  std::vector<VarStore> VarStores;
  std::vector<Form> Forms;
  std::vector<Statement> Statements; // every statement of every form, in order

  const VarStore *FindVarStore(EFI_VARSTORE_ID Id) const;
  const Form *FindForm(EFI_FORM_ID Id) const;
  const Statement *FindQuestion(EFI_QUESTION_ID Id) const;
};

struct FormPackage {
  size_t Offset = 0; // of the package header
  UINT32 Length = 0;
  std::vector<IfrOp> Ops; // top-level opcodes (normally one FORM_SET)
  std::vector<FormSet> FormSets;
};

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------
enum class Container { PackageArray, PackageList, Package };

struct PackageInfo {
  size_t Offset = 0;
  UINT32 Length = 0;
  UINT8 Type = 0;    // EFI_HII_PACKAGE_*
  size_t Index = 0;  // into StringPackages (strings) or FormPackages (forms)
};

struct PackageSet {
  Container Kind = Container::PackageArray;
  UINT32 TotalLength = 0;           // array length or list PackageLength
  EFI_GUID PackageListGuid{};       // package lists only
  bool HasEndPackage = false;
  std::vector<PackageInfo> Packages; // every package, in order, END included
  std::vector<StringPackage> StringPackages;
  std::vector<FormPackage> FormPackages;

  // The string package of exactly this tag, or nullptr.
  const StringPackage *FindLanguage(std::string_view Tag) const;
  // Every formset of every form package, in order (copies are not made:
  // the pointers stay valid while the set lives).
  std::vector<const FormSet *> FormSets() const;
};

// Parsers. Offsets in results and errors count from the start of Data.
Result<PackageSet> ParsePackageArray(std::span<const UINT8> Data);
Result<PackageSet> ParsePackageList(std::span<const UINT8> Data);
Result<PackageSet> ParsePackage(std::span<const UINT8> Data); // exactly one package
// Package lists back to back (ExportPackageLists of every handle).
Result<std::vector<PackageSet>> ParsePackageLists(std::span<const UINT8> Data);
// Picks the shape by its length fields: a UINT32 length equal to the size
// (array), a list header whose PackageLength equals the size (list), a
// package whose 24-bit length equals the size (package).
Result<PackageSet> ParseAny(std::span<const UINT8> Data);

// One package of the given type. Data holds the whole package; BaseOffset is
// added to every offset reported.
Result<StringPackage> ParseStringPackage(std::span<const UINT8> Data, size_t BaseOffset = 0);
Result<FormPackage> ParseFormPackage(std::span<const UINT8> Data, size_t BaseOffset = 0);

// IFR opcodes without a package header (e.g. a form package's body): the
// tree and the model. BaseOffset as above.
Result<std::vector<IfrOp>> ParseIfrOps(std::span<const UINT8> Data, size_t BaseOffset = 0);
Result<std::vector<FormSet>> BuildFormSets(const std::vector<IfrOp> &Ops);

// Postfix expression opcodes to one tree, taken in the order of their bytes:
// an opcode that opens a scope is followed by the opcodes inside it (the
// first opcode of an expression holds the rest of it so). Fails unless
// exactly one value is left.
Result<Expression> BuildExpression(const std::vector<IfrOp> &Ops);

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------
// Answers a question's current value by its ID, or nothing if unknown.
using QuestionValueFn = std::function<std::optional<UINT64>(EFI_QUESTION_ID)>;

enum class Truth { False, True, Unknown };

// Three-valued: an unknown question value or an opcode the evaluator does
// not implement gives Unknown, unless the other operand of AND / OR decides.
// EqIdVal, EqIdId and EqIdValList compare the full values; Compare works on
// Constant and QuestionRef operands (unsigned).
Truth Evaluate(const Expression &Expr, const QuestionValueFn &Values);

struct Visibility {
  bool Suppressed = false;
  bool GrayedOut = false;
  bool Disabled = false;
  // Some enclosing condition could not be decided (its flag above stays false).
  bool Undecided = false;
  bool Hidden() const { return Suppressed || Disabled; }
};

Visibility EvaluateConditions(const std::vector<Condition> &Conditions, const QuestionValueFn &Values);
inline Visibility EvaluateConditions(const Statement &S, const QuestionValueFn &Values) {
  return EvaluateConditions(S.Conditions, Values);
}

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------
std::string ToUtf8(std::u16string_view Text);
std::string FormatGuid(const EFI_GUID &Guid); // 8-4-4-4-12, upper case hex
std::string_view OpCodeName(UINT8 OpCode);     // "CHECKBOX", "UNKNOWN" for unassigned codes
std::string_view PackageTypeName(UINT8 Type);  // "FORMS", "STRINGS", ...
bool IsExpressionOpCode(UINT8 OpCode);

} // namespace hii
