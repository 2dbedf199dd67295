// Names and text conversions.
#include "Internal.h"

#include <hii/Guid.h>

namespace hii {

// Turns UTF-16 text, GUIDs and numeric HII codes into printable text. The functions share no state
// and do not call one another: ToUtf8 and FormatGuid build new strings, while the name lookups
// return views of string literals, which stay valid for the whole run. A code without a name
// yields a placeholder such as UNKNOWN instead of an error. ToUtf8 joins surrogate pairs before
// encoding and replaces a lone surrogate with U+FFFD, so its output is well-formed UTF-8.
std::string ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    UINT32 Code = Text[Index];
    // The bound on Index + 1 is tested before the read, so a high surrogate at the very end falls
    // through to the lone-surrogate branch.
    if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 &&
        Text[Index + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[Index + 1] - 0xDC00);
      // Consumes the low half; otherwise the next round would see it as a lone surrogate and add a
      // stray U+FFFD.
      Index++;
    } else if (Code >= 0xD800 && Code <= 0xDFFF) {
      Code = 0xFFFD;
    }
    if (Code < 0x80) {
      Out.push_back(char(Code));
    } else if (Code < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 0x03 go into the lead byte, the low six bits 0x29 into
      // the second.
      Out.push_back(char(0xC0 | (Code >> 6)));
      Out.push_back(char(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
      Out.push_back(char(0xE0 | (Code >> 12)));
      Out.push_back(char(0x80 | ((Code >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (Code & 0x3F)));
    } else {
      Out.push_back(char(0xF0 | (Code >> 18)));
      Out.push_back(char(0x80 | ((Code >> 12) & 0x3F)));
      Out.push_back(char(0x80 | ((Code >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (Code & 0x3F)));
    }
  }
  return Out;
}

std::string FormatGuid(const EFI_GUID &Guid) { return GuidText(Guid); }

std::string_view OpCodeName(UINT8 OpCode) {
  // The opcode value is the index, so entries must stay in numeric opcode order; entry 0 is a
  // filler.
  static constexpr std::string_view Names[] = {
      "UNKNOWN",          "FORM",            "SUBTITLE",       "TEXT",          "IMAGE",
      "ONE_OF",           "CHECKBOX",        "NUMERIC",        "PASSWORD",      "ONE_OF_OPTION",
      "SUPPRESS_IF",      "LOCKED",          "ACTION",         "RESET_BUTTON",  "FORM_SET",
      "REF",              "NO_SUBMIT_IF",    "INCONSISTENT_IF", "EQ_ID_VAL",    "EQ_ID_ID",
      "EQ_ID_VAL_LIST",   "AND",             "OR",             "NOT",           "RULE",
      "GRAY_OUT_IF",      "DATE",            "TIME",           "STRING",        "REFRESH",
      "DISABLE_IF",       "ANIMATION",       "TO_LOWER",       "TO_UPPER",      "MAP",
      "ORDERED_LIST",     "VARSTORE",        "VARSTORE_NAME_VALUE", "VARSTORE_EFI", "VARSTORE_DEVICE",
      "VERSION",          "END",             "MATCH",          "GET",           "SET",
      "READ",             "WRITE",           "EQUAL",          "NOT_EQUAL",     "GREATER_THAN",
      "GREATER_EQUAL",    "LESS_THAN",       "LESS_EQUAL",     "BITWISE_AND",   "BITWISE_OR",
      "BITWISE_NOT",      "SHIFT_LEFT",      "SHIFT_RIGHT",    "ADD",           "SUBTRACT",
      "MULTIPLY",         "DIVIDE",          "MODULO",         "RULE_REF",      "QUESTION_REF1",
      "QUESTION_REF2",    "UINT8",           "UINT16",         "UINT32",        "UINT64",
      "TRUE",             "FALSE",           "TO_UINT",        "TO_STRING",     "TO_BOOLEAN",
      "MID",              "FIND",            "TOKEN",          "STRING_REF1",   "STRING_REF2",
      "CONDITIONAL",      "QUESTION_REF3",   "ZERO",           "ONE",           "ONES",
      "UNDEFINED",        "LENGTH",          "DUP",            "THIS",          "SPAN",
      "VALUE",            "DEFAULT",         "DEFAULTSTORE",   "FORM_MAP",      "CATENATE",
      "GUID",             "SECURITY",        "MODAL_TAG",      "REFRESH_ID",    "WARNING_IF",
      "MATCH2",
  };
  // Catches a missing or extra entry, but not two names that are swapped.
  static_assert(sizeof(Names) / sizeof(Names[0]) == EFI_IFR_MATCH2_OP + 1, "one name per opcode");
  // Opcodes beyond the last entry would index past the table, hence the range test.
  return OpCode <= EFI_IFR_MATCH2_OP ? Names[OpCode] : "UNKNOWN";
}

std::string_view PackageTypeName(UINT8 Type) {
  switch (Type) {
  case EFI_HII_PACKAGE_TYPE_ALL:
    return "ALL";
  case EFI_HII_PACKAGE_TYPE_GUID:
    return "GUID";
  case EFI_HII_PACKAGE_FORMS:
    return "FORMS";
  case EFI_HII_PACKAGE_STRINGS:
    return "STRINGS";
  case EFI_HII_PACKAGE_FONTS:
    return "FONTS";
  case EFI_HII_PACKAGE_IMAGES:
    return "IMAGES";
  case EFI_HII_PACKAGE_SIMPLE_FONTS:
    return "SIMPLE_FONTS";
  case EFI_HII_PACKAGE_DEVICE_PATH:
    return "DEVICE_PATH";
  case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
    return "KEYBOARD_LAYOUT";
  case EFI_HII_PACKAGE_ANIMATIONS:
    return "ANIMATIONS";
  case EFI_HII_PACKAGE_END:
    return "END";
  default:
    // Only types without a case above get here, so the range test cannot hide a named type.
    return Type >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN ? "SYSTEM" : "UNKNOWN";
  }
}

std::string_view StatementKindName(StatementKind Kind) {
  switch (Kind) {
  case StatementKind::Subtitle:
    return "subtitle";
  case StatementKind::Text:
    return "text";
  case StatementKind::ResetButton:
    return "reset-button";
  case StatementKind::Action:
    return "action";
  case StatementKind::Ref:
    return "ref";
  case StatementKind::Checkbox:
    return "checkbox";
  case StatementKind::OneOf:
    return "one-of";
  case StatementKind::Numeric:
    return "numeric";
  case StatementKind::OrderedList:
    return "ordered-list";
  case StatementKind::Date:
    return "date";
  case StatementKind::Time:
    return "time";
  case StatementKind::String:
    return "string";
  case StatementKind::Password:
    return "password";
  case StatementKind::Label:
    return "label";
  }
  // Reached only by a value that matches no enumerator, for example one made by a cast.
  return "unknown";
}

} // namespace hii
