// The listing of HII packages (see hii/Lister.h).
#include <hii/Lister.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>

namespace hii {

namespace {

// Prints parsed HII packages as text and holds the command-line program around that. RunLister
// reads the input, has ParseAny parse it, picks one string package for resolving IDs and hands the
// set to ListPackageSet, which runs a Lister over it. Lister goes through string packages block by
// block and through form packages recursively, opcode by opcode. Most details are decoded from an
// opcode's raw bytes, while varstore names and question widths come from the parsed form set. That
// form set is state kept from a FORM_SET opcode to its end, so it must be entered before the
// children are listed.
std::string Hex(UINT64 Value, int Digits) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Buffer;
}
// Eight digits keep the offset column aligned: 0x1A4 prints as 0x000001A4. The width is a minimum,
// so larger offsets are not cut.
std::string Offset(size_t Value) { return Hex(Value, 8); }
std::string Dec(UINT64 Value) { return std::to_string(Value); }

// Collects ordinary units in Plain and converts them a run at a time, so both halves of a
// surrogate pair reach ToUtf8 together. Converting unit by unit would turn each half into U+FFFD.
std::string Quote(std::u16string_view Text) {
  std::string Out = "\"";
  std::u16string Plain;
  auto Flush = [&] {
    Out += ToUtf8(Plain);
    Plain.clear();
  };
  for (char16_t Unit : Text) {
    const char *Escape = Unit == u'"' ? "\\\"" : Unit == u'\\' ? "\\\\" : Unit == u'\n' ? "\\n"
                         : Unit == u'\r' ? "\\r" : Unit == u'\t' ? "\\t" : nullptr;
    if (Escape || Unit < 0x20) {
      // The pending run has to go out before the escape, or the characters would change order.
      Flush();
      if (Escape) {
        Out += Escape;
      } else {
        char Buffer[8];
        std::snprintf(Buffer, sizeof(Buffer), "\\u%04X", unsigned(Unit));
        Out += Buffer;
      }
    } else {
      Plain.push_back(Unit);
    }
  }
  // Writes whatever follows the last escape; a string without escapes is written entirely here.
  Flush();
  return Out + "\"";
}

// Pairs a flag bit with its label, for the tables passed to Flags.
struct FlagName {
  UINT8 Bit;
  const char *Name;
};

// Joins the names of the set bits with "|" in table order and appends unnamed bits as one hex
// number, so no set bit is lost. With the ordered-list names, 0x07 gives
// UNIQUE_SET|NO_EMPTY_SET|0x04. Zero gives an empty string, which callers use to leave out the
// label.
std::string Flags(UINT8 Value, std::initializer_list<FlagName> Names) {
  std::string Out;
  UINT8 Left = Value;
  for (const FlagName &Each : Names) {
    if (Value & Each.Bit) {
      Out += (Out.empty() ? "" : "|") + std::string(Each.Name);
      Left = UINT8(Left & ~Each.Bit);
    }
  }
  if (Left) {
    Out += (Out.empty() ? "" : "|") + Hex(Left, 2);
  }
  return Out;
}

std::string QuestionFlags(UINT8 Value) {
  return Flags(Value, {{EFI_IFR_FLAG_READ_ONLY, "READ_ONLY"},
                       {EFI_IFR_FLAG_CALLBACK, "CALLBACK"},
                       {EFI_IFR_FLAG_RESET_REQUIRED, "RESET_REQUIRED"},
                       {EFI_IFR_FLAG_REST_STYLE, "REST_STYLE"},
                       {EFI_IFR_FLAG_RECONNECT_REQUIRED, "RECONNECT_REQUIRED"},
                       {EFI_IFR_FLAG_OPTIONS_ONLY, "OPTIONS_ONLY"}});
}

// Size and display format are two-bit fields rather than single flags, so they are decoded here
// and not through Flags. For example, 0x12 gives SIZE_4|UINT_DEC.
std::string NumericFlags(UINT8 Value) {
  static const char *const Sizes[] = {"SIZE_1", "SIZE_2", "SIZE_4", "SIZE_8"};
  // The mask leaves 0 to 3, which keeps the index inside the table.
  std::string Out = Sizes[Value & EFI_IFR_NUMERIC_SIZE];
  switch (Value & EFI_IFR_DISPLAY) {
  case EFI_IFR_DISPLAY_INT_DEC:
    Out += "|INT_DEC";
    break;
  case EFI_IFR_DISPLAY_UINT_DEC:
    Out += "|UINT_DEC";
    break;
  case EFI_IFR_DISPLAY_UINT_HEX:
    Out += "|UINT_HEX";
    break;
  // The fourth value of the display field has no name of its own.
  default:
    Out += "|DISPLAY_3";
    break;
  }
  // Bits outside both fields are still shown, in hex.
  if (UINT8 Left = Value & UINT8(~(EFI_IFR_NUMERIC_SIZE | EFI_IFR_DISPLAY))) {
    Out += "|" + Hex(Left, 2);
  }
  return Out;
}

// The low four bits are suppress flags, bits 4 and 5 select the storage, and the top two have no
// name. For a date, 0x12 gives MONTH_SUPPRESS|STORAGE_TIME. Dates and times differ only in the
// names of the suppress flags; the storage field is decoded the same way for both.
std::string DateTimeFlags(UINT8 Value, bool Date) {
  std::string Out = Date ? Flags(Value & 0x0F, {{EFI_QF_DATE_YEAR_SUPPRESS, "YEAR_SUPPRESS"},
                                                {EFI_QF_DATE_MONTH_SUPPRESS, "MONTH_SUPPRESS"},
                                                {EFI_QF_DATE_DAY_SUPPRESS, "DAY_SUPPRESS"}})
                         : Flags(Value & 0x0F, {{QF_TIME_HOUR_SUPPRESS, "HOUR_SUPPRESS"},
                                                {QF_TIME_MINUTE_SUPPRESS, "MINUTE_SUPPRESS"},
                                                {QF_TIME_SECOND_SUPPRESS, "SECOND_SUPPRESS"}});
  static const char *const Storage[] = {"STORAGE_NORMAL", "STORAGE_TIME", "STORAGE_WAKEUP", "STORAGE_3"};
  // Storage is always printed, even when it is 0, so the result is never empty.
  Out += (Out.empty() ? "" : "|") + std::string(Storage[(Value & EFI_QF_DATE_STORAGE) >> 4]);
  if (UINT8 Left = Value & 0xC0) {
    Out += "|" + Hex(Left, 2);
  }
  return Out;
}

std::string OptionFlags(UINT8 Value) {
  return Flags(Value, {{EFI_IFR_OPTION_DEFAULT, "DEFAULT"}, {EFI_IFR_OPTION_DEFAULT_MFG, "DEFAULT_MFG"}});
}

// Ordered-list flags (not needed by the firmware code, so only named here).
constexpr UINT8 OrderedListUniqueSet = 0x01;
constexpr UINT8 OrderedListNoEmptySet = 0x02;

// Also names the second type byte of the EXT blocks, not just the block type itself.
std::string_view BlockName(UINT8 Type) {
  switch (Type) {
  case EFI_HII_SIBT_END:
    return "END";
  case EFI_HII_SIBT_STRING_SCSU:
    return "STRING_SCSU";
  case EFI_HII_SIBT_STRING_SCSU_FONT:
    return "STRING_SCSU_FONT";
  case EFI_HII_SIBT_STRINGS_SCSU:
    return "STRINGS_SCSU";
  case EFI_HII_SIBT_STRINGS_SCSU_FONT:
    return "STRINGS_SCSU_FONT";
  case EFI_HII_SIBT_STRING_UCS2:
    return "STRING_UCS2";
  case EFI_HII_SIBT_STRING_UCS2_FONT:
    return "STRING_UCS2_FONT";
  case EFI_HII_SIBT_STRINGS_UCS2:
    return "STRINGS_UCS2";
  case EFI_HII_SIBT_STRINGS_UCS2_FONT:
    return "STRINGS_UCS2_FONT";
  case EFI_HII_SIBT_DUPLICATE:
    return "DUPLICATE";
  case EFI_HII_SIBT_SKIP2:
    return "SKIP2";
  case EFI_HII_SIBT_SKIP1:
    return "SKIP1";
  case EFI_HII_SIBT_EXT1:
    return "EXT1";
  case EFI_HII_SIBT_EXT2:
    return "EXT2";
  case EFI_HII_SIBT_EXT4:
    return "EXT4";
  case EFI_HII_SIBT_FONT:
    return "FONT";
  default:
    return "UNKNOWN";
  }
}

EFI_GUID GetGuid(const IfrOp &Op, size_t At) {
  EFI_GUID Guid{};
  if (At + 16 <= Op.Bytes.size()) {
    Guid.Data1 = UINT32(GetNumber(Op, At, 4));
    Guid.Data2 = Get16(Op, At + 4);
    Guid.Data3 = Get16(Op, At + 6);
    for (size_t Index = 0; Index < 8; Index++) {
      Guid.Data4[Index] = Op.Bytes[At + 8 + Index];
    }
  }
  return Guid;
}
std::string HexBytes(const std::vector<UINT8> &Bytes, size_t From, size_t Limit = 32) {
  std::string Out;
  for (size_t Index = From; Index < Bytes.size() && Index < From + Limit; Index++) {
    char Buffer[4];
    std::snprintf(Buffer, sizeof(Buffer), "%02X", Bytes[Index]);
    Out += (Out.empty() ? "" : " ") + std::string(Buffer);
  }
  if (Bytes.size() > From + Limit) {
    Out += " ...";
  }
  return Out;
}

// Writes one listing. It keeps references to the options and the stream, so both must outlive it,
// and the pointers it holds lead into the PackageSet being listed, which must not change
// meanwhile.
class Lister {
public:
  Lister(const ListOptions &Options, std::ostream &Out) : mOptions(Options), mOut(Out) {}

  void List(const PackageSet &Set) {
    switch (Set.Kind) {
    case Container::PackageArray:
      mOut << "package array, length " << Set.TotalLength << ", " << Set.Packages.size() << " packages\n";
      break;
    case Container::PackageList:
      mOut << "package list " << FormatGuid(Set.PackageListGuid) << ", length " << Set.TotalLength << ", "
           << Set.Packages.size() << " packages\n";
      break;
    case Container::Package:
      mOut << "package, length " << Set.TotalLength << "\n";
      break;
    }
    for (const PackageInfo &Info : Set.Packages) {
      // The line is left open here: ListStrings continues it with the language, the other branches
      // end it.
      mOut << Offset(Info.Offset) << " " << PackageTypeName(Info.Type) << " package, length " << Info.Length;
      if (Info.Type == EFI_HII_PACKAGE_STRINGS) {
        // Info.Index is a position among the packages of this type, not among all packages, so the
        // type test has to come first.
        ListStrings(Set.StringPackages[Info.Index]);
      } else if (Info.Type == EFI_HII_PACKAGE_FORMS) {
        mOut << "\n";
        ListForms(Set.FormPackages[Info.Index]);
      } else {
        mOut << "\n";
      }
    }
  }

private:
  const ListOptions &mOptions;
  std::ostream &mOut;
  // The form set whose opcodes are being listed; null outside one, or when no parsed form set
  // matches.
  const FormSet *mSet = nullptr;
  // Lets Binding get from an opcode to its parsed statement. Filled and cleared together with
  // mSet, as the pointers lead into that set's Statements.
  std::map<size_t, const Statement *> mStatements; // of mSet, by offset

  // ID 0 stands for "no string" and is not looked up. Other IDs print as "Main" (812), or as ?
  // (812) when there is no string package or it lacks the ID, so the number is never lost.
  std::string Str(EFI_STRING_ID Id) const {
    if (Id == 0) {
      return "none (0)";
    }
    const std::u16string *Text = mOptions.Strings ? mOptions.Strings->Find(Id) : nullptr;
    return (Text ? Quote(*Text) : std::string("?")) + " (" + Dec(Id) + ")";
  }

  // ---- string packages ----------------------------------------------------
  void ListStrings(const StringPackage &Package) {
    // Looked up in the package being listed, not in the one chosen for resolving IDs.
    const std::u16string *Name = Package.Find(Package.LanguageName);
    mOut << ", language \"" << Package.Language << "\", LanguageName " << (Name ? Quote(*Name) : "?") << " ("
         << Package.LanguageName << "), HdrSize " << Package.HdrSize << ", StringInfoOffset "
         << Package.StringInfoOffset << "\n";
    for (const StringBlock &Block : Package.Blocks) {
      mOut << Offset(Block.Offset) << "   " << BlockName(Block.BlockType) << " len " << Block.Length;
      switch (Block.BlockType) {
      case EFI_HII_SIBT_SKIP1:
      case EFI_HII_SIBT_SKIP2:
        // An empty range is handled apart, because the formula below would put its end before its
        // start.
        if (Block.IdCount == 0) {
          mOut << "  nothing skipped\n";
        } else {
          // The end is inclusive: FirstId 5 with IdCount 3 prints 5-7.
          mOut << "  ids " << Block.FirstId << "-" << (Block.FirstId + Block.IdCount - 1) << " skipped\n";
        }
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4:
        mOut << "  type " << Hex(Block.BlockType2, 2) << " (" << BlockName(Block.BlockType2) << ")\n";
        break;
      case EFI_HII_SIBT_END:
        mOut << "\n";
        break;
      default:
        // A single string stays on the block's line. Several are listed below it, and a block that
        // defines none prints "0 strings".
        if (Block.IdCount == 1) {
          mOut << "  " << StringLine(Package, Block.FirstId) << "\n";
        } else {
          mOut << "  " << Block.IdCount << " strings\n";
          for (UINT32 Index = 0; Index < Block.IdCount; Index++) {
            mOut << "             " << StringLine(Package, EFI_STRING_ID(Block.FirstId + Index)) << "\n";
          }
        }
        break;
      }
    }
  }

  // Takes the text from the package being listed, so each language shows its own strings whatever
  // --lang says. IDs in ApproximateStrings are marked, since their text may not be exact.
  static std::string StringLine(const StringPackage &Package, EFI_STRING_ID Id) {
    const std::u16string *Text = Package.Find(Id);
    std::string Line = "id " + Dec(Id) + " " + (Text ? Quote(*Text) : "?");
    for (EFI_STRING_ID Approximate : Package.ApproximateStrings) {
      if (Approximate == Id) {
        Line += " (approximate)";
      }
    }
    return Line;
  }

  // ---- form packages ------------------------------------------------------
  void ListForms(const FormPackage &Package) {
    for (const IfrOp &Op : Package.Ops) {
      ListOp(Package, Op, 1);
    }
  }

  // Prints the opcode, then its children one level deeper, then the END line that closes its
  // scope. The recursion is as deep as the scopes are nested.
  void ListOp(const FormPackage &Package, const IfrOp &Op, int Depth) {
    if (Op.OpCode == EFI_IFR_FORM_SET_OP) {
      // Must come before the children are listed, because their question bindings are resolved
      // through mSet and mStatements.
      EnterFormSet(Package, Op.Offset);
    }
    std::string Indent(size_t(2 * Depth), ' ');
    mOut << Offset(Op.Offset) << " " << Indent << OpCodeName(Op.OpCode) << " len " << unsigned(Op.Length)
         << (Op.Scope ? " scope" : "");
    std::string Detail = Details(Op);
    if (!Detail.empty()) {
      mOut << "  " << Detail;
    }
    mOut << "\n";
    for (const IfrOp &Child : Op.Children) {
      ListOp(Package, Child, Depth + 1);
    }
    // END depends on the scope flag, not on the children: an empty scope still gets its END, at
    // the indent of the opcode that opened it.
    if (Op.Scope) {
      mOut << Offset(Op.EndOffset) << " " << Indent << "END\n";
    }
    // Dropped at the end, so that later opcodes are not resolved against the varstores of a form
    // set that is already closed.
    if (Op.OpCode == EFI_IFR_FORM_SET_OP) {
      mSet = nullptr;
      mStatements.clear();
    }
  }

  // Finds the parsed form set by the offset of its opcode. The old state is cleared first, so
  // without a match the listing goes on with "?" for varstore names and no widths.
  void EnterFormSet(const FormPackage &Package, size_t At) {
    mSet = nullptr;
    mStatements.clear();
    for (const FormSet &Set : Package.FormSets) {
      if (Set.Offset == At) {
        mSet = &Set;
      }
    }
    if (mSet) {
      for (const Statement &S : mSet->Statements) {
        mStatements[S.Offset] = &S;
      }
    }
  }

  // Describes where a question keeps its value. Store ID and position come from the raw question
  // header, the width only from the parsed statement; without one the " w" part is left out.
  std::string Binding(const IfrOp &Op) const {
    // The question header follows directly after the opcode header, so its field offsets are
    // shifted by Q.
    constexpr size_t Q = sizeof(EFI_IFR_OP_HEADER);
    EFI_VARSTORE_ID StoreId = Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId));
    UINT16 Info = Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo));
    if (StoreId == 0) {
      return "no storage";
    }
    auto Found = mStatements.find(Op.Offset);
    std::string Width = Found != mStatements.end() ? " w" + Dec(Found->second->Width) : "";
    const VarStore *Store = mSet ? mSet->FindVarStore(StoreId) : nullptr;
    // The same 16-bit field means two things: for a name/value store it is the string ID of the
    // name, otherwise it is printed as a plain offset. A store that is not found takes the second
    // path, with "?" as its name.
    if (Store && Store->Kind == VarStoreKind::NameValue) {
      return "NameValue(" + Hex(StoreId, 4) + ")[" + Str(Info) + "]" + Width;
    }
    return "Varstore(" + Hex(StoreId, 4) + " " + (Store ? Store->Name : std::string("?")) + ")[" + Dec(Info) + "]" + Width;
  }

  // Decodes a typed value that starts at byte At of the opcode. Type selects the layout; fields
  // past the end read as zero through the Get helpers.
  std::string Value(UINT8 Type, const IfrOp &Op, size_t At) const {
    switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_NUM_SIZE_64: {
      static const char *const Names[] = {"u8", "u16", "u32", "u64"};
      // Indexing by Type works because the four numeric types have the values 0 to 3.
      return std::string(Names[Type]) + " " + Dec(GetNumber(Op, At, ValueTypeSize(Type)));
    }
    case EFI_IFR_TYPE_BOOLEAN:
      return Get8(Op, At) ? "bool true" : "bool false";
    case EFI_IFR_TYPE_TIME: {
      char Buffer[32];
      std::snprintf(Buffer, sizeof(Buffer), "time %02u:%02u:%02u", Get8(Op, At), Get8(Op, At + 1), Get8(Op, At + 2));
      return Buffer;
    }
    case EFI_IFR_TYPE_DATE: {
      char Buffer[32];
      // The year takes two bytes, so month and day follow at At + 2 and At + 3.
      std::snprintf(Buffer, sizeof(Buffer), "date %04u-%02u-%02u", Get16(Op, At), Get8(Op, At + 2), Get8(Op, At + 3));
      return Buffer;
    }
    case EFI_IFR_TYPE_STRING:
      return "string " + Str(Get16(Op, At));
    case EFI_IFR_TYPE_ACTION:
      return "action " + Str(Get16(Op, At));
    case EFI_IFR_TYPE_REF:
      // Question and form ID take two bytes each, the GUID 16 more, which puts the device path
      // string at 4 + 16 = 20.
      return "ref question " + Hex(Get16(Op, At), 4) + " form " + Hex(Get16(Op, At + 2), 4) + " formset " +
             FormatGuid(GetGuid(Op, At + 4)) + " device path " + Str(Get16(Op, At + 20));
    case EFI_IFR_TYPE_BUFFER:
      return "buffer " + HexBytes(Op.Bytes, At);
    case EFI_IFR_TYPE_OTHER:
      return "other";
    case EFI_IFR_TYPE_UNDEFINED:
      return "undefined";
    default:
      // An unknown type is dumped as raw bytes rather than dropped.
      return "type " + Hex(Type, 2) + " " + HexBytes(Op.Bytes, At);
    }
  }

  // An expression that cannot be built does not stop the listing: its error message is shown in
  // angle brackets instead.
  static std::string Infix(const std::vector<IfrOp> &Ops) {
    if (Ops.empty()) {
      return "";
    }
    Result<Expression> Expr = BuildExpression(Ops);
    return Expr ? FormatExpression(*Expr) : "<" + Expr.Error().Message + ">";
  }

  // The condition is the leading run of expression opcodes in the scope; the first other opcode
  // begins the content it governs. With the children EQ_ID_VAL, NOT, TEXT, only the first two are
  // formatted.
  static std::string ScopeInfix(const IfrOp &Op) {
    std::vector<IfrOp> Prefix;
    for (const IfrOp &Child : Op.Children) {
      if (!IsExpressionOpCode(Child.OpCode)) {
        break;
      }
      Prefix.push_back(Child);
    }
    return Infix(Prefix);
  }

  // Prompt and help come right after the two-byte opcode header, which gives the offsets 2 and 4.
  std::string StatementHead(const IfrOp &Op) const {
    return "prompt " + Str(Get16(Op, 2)) + " help " + Str(Get16(Op, 4));
  }

  std::string QuestionHead(const IfrOp &Op) const {
    constexpr size_t Q = sizeof(EFI_IFR_OP_HEADER);
    std::string Out = StatementHead(Op) + " qid " + Hex(Get16(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, QuestionId)), 4) +
                      " " + Binding(Op);
    std::string QFlags = QuestionFlags(Get8(Op, Q + offsetof(EFI_IFR_QUESTION_HEADER, Flags)));
    if (!QFlags.empty()) {
      Out += " qflags " + QFlags;
    }
    return Out;
  }

  // Returns the decoded fields of one opcode, or an empty string when there is nothing to add, in
  // which case ListOp prints only name and length. Children are used only for expressions; ListOp
  // lists them itself.
  std::string Details(const IfrOp &Op) const {
    // Offset of the first field behind the question header, where the fields specific to each
    // question opcode begin.
    constexpr size_t After = sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_IFR_QUESTION_HEADER);
    switch (Op.OpCode) {
    case EFI_IFR_FORM_SET_OP: {
      std::string Out = "guid " + FormatGuid(GetGuid(Op, 2)) + " title " + Str(Get16(Op, 18)) + " help " + Str(Get16(Op, 20));
      // Only the masked bits hold the number of class GUIDs; the rest of the byte must not be
      // counted.
      UINT8 Count = Get8(Op, 22) & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
      for (UINT8 Index = 0; Index < Count; Index++) {
        // The GUIDs are packed behind the fixed structure, 16 bytes apart.
        Out += (Index ? ", " : " class ") + FormatGuid(GetGuid(Op, sizeof(EFI_IFR_FORM_SET) + 16 * size_t(Index)));
      }
      return Out;
    }
    case EFI_IFR_FORM_OP:
      return "id " + Hex(Get16(Op, 2), 4) + " title " + Str(Get16(Op, 4));
    case EFI_IFR_FORM_MAP_OP: {
      std::string Out = "id " + Hex(Get16(Op, 2), 4);
      // Each entry is a two-byte string ID and a 16-byte GUID. Length 40 holds two, at 4 and 22;
      // an incomplete one at the end is left out.
      for (size_t At = 4; At + 18 <= Op.Bytes.size(); At += 18) {
        Out += " method " + Str(Get16(Op, At)) + " " + FormatGuid(GetGuid(Op, At + 2));
      }
      return Out;
    }
    case EFI_IFR_SUBTITLE_OP: {
      std::string Out = StatementHead(Op);
      std::string Flag = Flags(Get8(Op, 6), {{EFI_IFR_FLAGS_HORIZONTAL, "HORIZONTAL"}});
      return Flag.empty() ? Out : Out + " flags " + Flag;
    }
    case EFI_IFR_TEXT_OP:
      return StatementHead(Op) + " text2 " + Str(Get16(Op, 6));
    case EFI_IFR_RESET_BUTTON_OP:
      return StatementHead(Op) + " default " + Hex(Get16(Op, 6), 4);
    case EFI_IFR_ACTION_OP:
      // The shorter form has no config string. Without the length test it would read as 0 and look
      // like an explicit "none (0)".
      return QuestionHead(Op) + (Op.Length >= sizeof(EFI_IFR_ACTION) ? " config " + Str(Get16(Op, After)) : "");
    case EFI_IFR_REF_OP: {
      std::string Out = QuestionHead(Op);
      // The REF forms extend one another, so each length test adds one more field and a longer
      // opcode passes all the earlier ones.
      if (Op.Length >= sizeof(EFI_IFR_REF)) {
        Out += " form " + Hex(Get16(Op, After), 4);
      }
      if (Op.Length >= sizeof(EFI_IFR_REF2)) {
        Out += " question " + Hex(Get16(Op, After + 2), 4);
      }
      if (Op.Length >= sizeof(EFI_IFR_REF3)) {
        Out += " formset " + FormatGuid(GetGuid(Op, After + 4));
      }
      if (Op.Length >= sizeof(EFI_IFR_REF4)) {
        Out += " device path " + Str(Get16(Op, After + 20));
      }
      return Out;
    }
    case EFI_IFR_CHECKBOX_OP: {
      std::string Flag =
          Flags(Get8(Op, After), {{EFI_IFR_CHECKBOX_DEFAULT, "DEFAULT"}, {EFI_IFR_CHECKBOX_DEFAULT_MFG, "DEFAULT_MFG"}});
      return QuestionHead(Op) + (Flag.empty() ? "" : " flags " + Flag);
    }
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: {
      UINT8 Flag = Get8(Op, After);
      // The size bits are a power of two: 0, 1, 2, 3 mean 1, 2, 4, 8 bytes.
      size_t Size = size_t(1) << (Flag & EFI_IFR_NUMERIC_SIZE);
      size_t Data = offsetof(EFI_IFR_NUMERIC, data);
      // Minimum, maximum and step are packed at the width just computed, not at the size of the
      // largest union member: for Size 2 they lie at Data, Data + 2 and Data + 4.
      return QuestionHead(Op) + " flags " + NumericFlags(Flag) + " min " + Dec(GetNumber(Op, Data, Size)) + " max " +
             Dec(GetNumber(Op, Data + Size, Size)) + " step " + Dec(GetNumber(Op, Data + 2 * Size, Size));
    }
    case EFI_IFR_ORDERED_LIST_OP: {
      std::string Flag =
          Flags(Get8(Op, After + 1), {{OrderedListUniqueSet, "UNIQUE_SET"}, {OrderedListNoEmptySet, "NO_EMPTY_SET"}});
      return QuestionHead(Op) + " containers " + Dec(Get8(Op, After)) + (Flag.empty() ? "" : " flags " + Flag);
    }
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      return QuestionHead(Op) + " flags " + DateTimeFlags(Get8(Op, After), Op.OpCode == EFI_IFR_DATE_OP);
    case EFI_IFR_STRING_OP: {
      std::string Flag = Flags(Get8(Op, After + 2), {{EFI_IFR_STRING_MULTI_LINE, "MULTI_LINE"}});
      return QuestionHead(Op) + " size " + Dec(Get8(Op, After)) + ".." + Dec(Get8(Op, After + 1)) +
             (Flag.empty() ? "" : " flags " + Flag);
    }
    case EFI_IFR_PASSWORD_OP:
      // These limits are 16-bit, so the second one is at After + 2, while those of a STRING opcode
      // are single bytes.
      return QuestionHead(Op) + " size " + Dec(Get16(Op, After)) + ".." + Dec(Get16(Op, After + 2));
    case EFI_IFR_ONE_OF_OPTION_OP: {
      std::string Flag = OptionFlags(Get8(Op, 4));
      return "text " + Str(Get16(Op, 2)) + " " + Value(Get8(Op, 5), Op, 6) + (Flag.empty() ? "" : " flags " + Flag);
    }
    case EFI_IFR_DEFAULTSTORE_OP:
      return "id " + Hex(Get16(Op, 4), 4) + " name " + Str(Get16(Op, 2));
    case EFI_IFR_DEFAULT_OP:
      return "store " + Hex(Get16(Op, 2), 4) + " " +
             (Op.Length > offsetof(EFI_IFR_DEFAULT, Value) ? Value(Get8(Op, 4), Op, 5)
                                                           : "type " + Hex(Get8(Op, 4), 2) + " value " + ScopeInfix(Op));
    case EFI_IFR_VALUE_OP:
      return ScopeInfix(Op);
    case EFI_IFR_VARSTORE_OP:
    case EFI_IFR_VARSTORE_EFI_OP:
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      return StoreDetails(Op);
    case EFI_IFR_GUID_OP:
      return GuidDetails(Op);
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
      return ScopeInfix(Op);
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
      return "error " + Str(Get16(Op, 2)) + " if " + ScopeInfix(Op);
    case EFI_IFR_WARNING_IF_OP:
      return "warning " + Str(Get16(Op, 2)) + " timeout " + Dec(Get8(Op, 4)) + " if " + ScopeInfix(Op);
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP: {
      // The opcode's own value: when it opens the scope of an expression,
      // the rest of the expression is listed below it.
      IfrOp Alone = Op;
      // Cleared on a copy, as ListOp still needs the children of the original.
      Alone.Children.clear();
      return Infix({Alone});
    }
    case EFI_IFR_REFRESH_OP:
      return "interval " + Dec(Get8(Op, 2));
    default:
      // The payload of opcodes without a case is dumped in hex, except for expression opcodes,
      // which get no detail here.
      return Op.Bytes.size() > sizeof(EFI_IFR_OP_HEADER) && !IsExpressionOpCode(Op.OpCode)
                 ? "data " + HexBytes(Op.Bytes, sizeof(EFI_IFR_OP_HEADER))
                 : "";
    }
  }

  // Stops at the terminator or at the end of the opcode, so a name without a terminator cannot run
  // on into other data.
  static std::string StoreName(const IfrOp &Op, size_t At) {
    std::string Name;
    for (size_t Pos = At; Pos < Op.Bytes.size() && Op.Bytes[Pos] != 0; Pos++) {
      Name.push_back(char(Op.Bytes[Pos]));
    }
    return Name;
  }

  static std::string StoreDetails(const IfrOp &Op) {
    switch (Op.OpCode) {
    case EFI_IFR_VARSTORE_OP:
      return "id " + Hex(Get16(Op, 18), 4) + " " + StoreName(Op, 22) + " guid " + FormatGuid(GetGuid(Op, 2)) + " size " +
             Dec(Get16(Op, 20));
    case EFI_IFR_VARSTORE_EFI_OP: {
      std::string Out = "id " + Hex(Get16(Op, 2), 4);
      // The short form ends before Size and has neither size nor name, so both are printed only
      // when the opcode is longer.
      if (Op.Length > offsetof(EFI_IFR_VARSTORE_EFI, Size)) {
        Out += " " + StoreName(Op, offsetof(EFI_IFR_VARSTORE_EFI, Name));
      }
      Out += " guid " + FormatGuid(GetGuid(Op, 4)) + " attributes " + Hex(GetNumber(Op, 20, 4), 8);
      if (Op.Length > offsetof(EFI_IFR_VARSTORE_EFI, Size)) {
        Out += " size " + Dec(Get16(Op, offsetof(EFI_IFR_VARSTORE_EFI, Size)));
      }
      return Out;
    }
    default:
      return "id " + Hex(Get16(Op, 2), 4) + " guid " + FormatGuid(GetGuid(Op, 4));
    }
  }

  // The GUID decides how the payload is read. For gEfiIfrTianoGuid the byte after the GUID selects
  // the extension; other GUIDs get a hex dump.
  std::string GuidDetails(const IfrOp &Op) const {
    EFI_GUID Guid = GetGuid(Op, 2);
    if (Guid == gEfiIfrTianoGuid && Op.Bytes.size() > sizeof(EFI_IFR_GUID)) {
      // Read without a bounds check of its own; the size test in the condition above guarantees
      // the byte.
      UINT8 Extend = Op.Bytes[sizeof(EFI_IFR_GUID)];
      size_t At = sizeof(EFI_IFR_GUID) + 1;
      switch (Extend) {
      case EFI_IFR_EXTEND_OP_LABEL:
        return "label " + Hex(Get16(Op, At), 4);
      case EFI_IFR_EXTEND_OP_CLASS:
        return "class " + Hex(Get16(Op, At), 4);
      case EFI_IFR_EXTEND_OP_SUBCLASS:
        return "subclass " + Hex(Get16(Op, At), 4);
      case EFI_IFR_EXTEND_OP_TIMEOUT:
        return "timeout " + Dec(Get16(Op, At));
      case EFI_IFR_EXTEND_OP_BANNER:
        return "banner title " + Str(Get16(Op, At)) + " line " + Dec(Get16(Op, At + 2)) + " align " + Dec(Get8(Op, At + 4));
      default:
        return "extension " + Hex(Extend, 2) + " data " + HexBytes(Op.Bytes, At);
      }
    }
    // An opcode with the known GUID but no extension byte ends up here too.
    std::string Out = "guid " + FormatGuid(Guid);
    if (Op.Bytes.size() > sizeof(EFI_IFR_GUID)) {
      Out += " data " + HexBytes(Op.Bytes, sizeof(EFI_IFR_GUID));
    }
    return Out;
  }
};

constexpr const char *Usage = "usage: hii-list FILE [--strings FILE] [--lang TAG]\n";

// Replaces the contents of Data. On failure the message is already written, and the caller only
// has to return status 2.
bool ReadFile(const std::string &Path, std::vector<UINT8> &Data, std::ostream &Err) {
  // Binary mode matters where text mode translates line ends: changed bytes would corrupt the data
  // and shift the reported offsets.
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Err << "hii-list: " << Path << ": cannot open\n";
    return false;
  }
  Data.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return true;
}

} // namespace

void ListPackageSet(const PackageSet &Set, const ListOptions &Options, std::ostream &Out) {
  Lister(Options, Out).List(Set);
}

// Works in a fixed order: arguments, input file, strings file, choice of the string package,
// listing. Apart from the help text, nothing goes to Out until all earlier steps have succeeded,
// so a failed run leaves no partial listing.
int RunLister(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err) {
  std::string File, StringsFile, Language;
  bool LanguageGiven = false;
  for (size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Arg = Args[Index];
    if (Arg == "--help" || Arg == "-h") {
      Out << Usage;
      return 0;
    }
    // An option without a value, as the last argument, fails this test and is reported as
    // unexpected below. The value itself is taken as it is, even with a leading dash.
    if ((Arg == "--strings" || Arg == "--lang") && Index + 1 < Args.size()) {
      (Arg == "--strings" ? StringsFile : Language) = Args[++Index];
      // Remembered because a language that was asked for must exist, while the default en-US may
      // be missing.
      LanguageGiven = LanguageGiven || Arg == "--lang";
    } else if (!Arg.empty() && Arg[0] != '-' && File.empty()) {
      File = Arg;
    } else {
      // A second file name also lands here, since File is already set.
      Err << "hii-list: unexpected argument '" << Arg << "'\n" << Usage;
      return 2;
    }
  }
  if (File.empty()) {
    Err << Usage;
    return 2;
  }

  std::vector<UINT8> Data;
  if (!ReadFile(File, Data, Err)) {
    return 2;
  }
  Result<PackageSet> Set = ParseAny(Data);
  if (!Set) {
    Err << "hii-list: " << File << ": " << Set.Error().ToString() << "\n";
    return 1;
  }

  std::vector<UINT8> StringsData;
  // Empty when --strings is not given. It lives to the end of the function because Options.Strings
  // may point into it.
  std::optional<Result<PackageSet>> Strings;
  if (!StringsFile.empty()) {
    if (!ReadFile(StringsFile, StringsData, Err)) {
      return 2;
    }
    Strings.emplace(ParseAny(StringsData));
    if (!*Strings) {
      Err << "hii-list: " << StringsFile << ": " << Strings->Error().ToString() << "\n";
      return 1;
    }
  }

  // The string package to resolve IDs with: --lang, else en-US, else the
  // first there is; the input's own packages before those of --strings.
  std::vector<const PackageSet *> Sources = {&Set.Value()};
  if (Strings) {
    Sources.push_back(&Strings->Value());
  }
  ListOptions Options;
  std::string Wanted = LanguageGiven ? Language : "en-US";
  for (const PackageSet *Source : Sources) {
    // The first match wins, which gives the input's own packages precedence.
    if (!Options.Strings) {
      Options.Strings = Source->FindLanguage(Wanted);
    }
  }
  // Has to come before the fallback below, which would otherwise show another language than the
  // one asked for.
  if (!Options.Strings && LanguageGiven) {
    Err << "hii-list: no string package for language \"" << Language << "\"\n";
    return 2;
  }
  for (const PackageSet *Source : Sources) {
    // Reached without a choice only when --lang is absent and no source has en-US. If there are no
    // string packages at all, Strings stays null and IDs print with "?".
    if (!Options.Strings && !Source->StringPackages.empty()) {
      Options.Strings = &Source->StringPackages.front();
    }
  }

  ListPackageSet(*Set, Options, Out);
  return 0;
}

} // namespace hii
