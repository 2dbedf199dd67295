// HII package formats and the IFR encoding (UEFI specification, chapters 33
// "HII Overview" and 34 "HII Protocols": package lists, string packages,
// simple fonts, forms and their opcodes), plus the EDK II extension opcodes
// (class, subclass, label) that form browsers of EDK II lineage understand.
//
// Every record here is byte-packed as it stands in a package; none uses
// bit-fields (their layout differs between the targets), so the 24-bit
// package length and the 7-bit opcode length have accessors.
#pragma once

#include <Uefi/UefiBaseType.h>

// Describes HII packages byte for byte, so that they can be built or read in place. A package list
// header is followed by packages, each with a 4-byte header holding its length and type; inside
// come string blocks, glyphs or a stream of form opcodes. Opcodes nest through a scope bit that an
// end opcode closes, and they refer to strings, questions, forms and varstores by 16-bit ids that
// must agree between the records. Packing and the static_asserts fix the offsets, and the
// accessors near the end deal with lengths that do not fill a plain integer field.
typedef VOID *EFI_HII_HANDLE;
typedef CHAR16 *EFI_STRING;
// The id types from here to EFI_DEFAULT_ID are all the same UINT16, so swapping a string id and a
// question id compiles without a warning.
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT32 EFI_HII_FONT_STYLE;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Package lists and packages
// ---------------------------------------------------------------------------
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength; // header included
};

struct EFI_HII_PACKAGE_HEADER {
  // Three bytes limit a package to 0xFFFFFF (16,777,215) bytes; HiiPackageLength and
  // SetHiiPackageLength do the conversion.
  UINT8 Length[3]; // 24-bit little-endian length, header included
  UINT8 Type;
};

// A selector meaning every type when packages are looked up, not a type that a package itself
// carries.
constexpr UINT8 EFI_HII_PACKAGE_TYPE_ALL = 0x00;
constexpr UINT8 EFI_HII_PACKAGE_TYPE_GUID = 0x01;
constexpr UINT8 EFI_HII_PACKAGE_FORMS = 0x02;
constexpr UINT8 EFI_HII_PACKAGE_STRINGS = 0x04;
constexpr UINT8 EFI_HII_PACKAGE_FONTS = 0x05;
constexpr UINT8 EFI_HII_PACKAGE_IMAGES = 0x06;
constexpr UINT8 EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07;
constexpr UINT8 EFI_HII_PACKAGE_DEVICE_PATH = 0x08;
constexpr UINT8 EFI_HII_PACKAGE_KEYBOARD_LAYOUT = 0x09;
constexpr UINT8 EFI_HII_PACKAGE_ANIMATIONS = 0x0A;
// Closes a package list with a bare 4-byte header, which still counts in the list's PackageLength.
constexpr UINT8 EFI_HII_PACKAGE_END = 0xDF;
// The two bounds are inclusive: types 0xE0 to 0xFF are left to the system firmware.
constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN = 0xE0;
constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_END = 0xFF;

// ---------------------------------------------------------------------------
// String packages
// ---------------------------------------------------------------------------
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Covers the header with its whole language tag, so it varies: "en-US" gives 46 + 6 = 52,
  // counting the terminator.
  UINT32 HdrSize;
  // Counted from the start of the package; the string blocks are found through it, not through
  // sizeof, since the tag has no fixed length.
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1]; // zero-terminated RFC 4646 tag, variable length
};

// Blocks carry no common length field. A reader has to know the size rule of each BlockType to
// reach the next block, and one misjudged block spoils all that follow.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};

// Ends the block sequence; without it a reader would run on into whatever follows the strings.
constexpr UINT8 EFI_HII_SIBT_END = 0x00;
constexpr UINT8 EFI_HII_SIBT_STRING_SCSU = 0x10;
constexpr UINT8 EFI_HII_SIBT_STRING_SCSU_FONT = 0x11;
constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU = 0x12;
constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13;
constexpr UINT8 EFI_HII_SIBT_STRING_UCS2 = 0x14;
constexpr UINT8 EFI_HII_SIBT_STRING_UCS2_FONT = 0x15;
constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2 = 0x16;
constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17;
// Gives the next string id the text of an earlier one, so it uses up an id like a normal string
// block.
constexpr UINT8 EFI_HII_SIBT_DUPLICATE = 0x20;
// The two-byte form has the lower number, 0x21, and the one-byte form has 0x22, so the order is
// easy to mix up.
constexpr UINT8 EFI_HII_SIBT_SKIP2 = 0x21;
constexpr UINT8 EFI_HII_SIBT_SKIP1 = 0x22;
constexpr UINT8 EFI_HII_SIBT_EXT1 = 0x30;
constexpr UINT8 EFI_HII_SIBT_EXT2 = 0x31;
constexpr UINT8 EFI_HII_SIBT_EXT4 = 0x32;
constexpr UINT8 EFI_HII_SIBT_FONT = 0x40;

// No id is stored: strings are numbered by position, starting at 1. The block is 1 + 2 *
// (characters + 1) bytes, so "AB" takes 7, and its text can lie at an odd address.
struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1]; // zero-terminated, variable length
};
// Moves the id counter on without defining strings: if the next id is 5, a count of 3 makes the
// following string number 8.
struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};
// Same effect as the one-byte form, for gaps above 255. Packing leaves SkipCount at offset 1, so
// it may be unaligned.
struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
// The explicit Length lets a reader step over a block whose BlockType2 it does not know.
struct EFI_HII_SIBT_EXT1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};
struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
// Differs from the two forms above only in the width of Length, so BlockType must be checked
// before Length is read.
struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
// StringId names the string to copy, not the id that the block defines.
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
};

struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  // The name is variable in length and zero-terminated; sizeof includes just one character of it.
  CHAR16 FontName[1];
};

// ---------------------------------------------------------------------------
// Simple font packages
// ---------------------------------------------------------------------------
constexpr UINTN EFI_GLYPH_HEIGHT = 19;
constexpr UINTN EFI_GLYPH_WIDTH = 8;
// These are bits of a glyph's Attributes byte and can be combined.
constexpr UINT8 EFI_GLYPH_NON_SPACING = 0x01;
constexpr UINT8 EFI_GLYPH_WIDE = 0x02;

// One byte per row and one bit per pixel give 8 by 19 pixels; 2 + 1 + 19 makes the 22 bytes
// asserted below.
struct EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
// Two 8-pixel columns stand side by side, the first on the left, for a 16 by 19 glyph.
struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  // Brings the 41 bytes of data up to 44, the stride of the wide glyph array.
  UINT8 Pad[3];
};
struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 NumberOfNarrowGlyphs;
  // The wide glyphs start after all the narrow ones, at 8 + 22 * NumberOfNarrowGlyphs: with 10
  // narrow glyphs that is offset 228. A wrong narrow count therefore shifts every wide glyph.
  UINT16 NumberOfWideGlyphs;
  // EFI_NARROW_GLYPH NarrowGlyphs[]; EFI_WIDE_GLYPH WideGlyphs[];
};

// ---------------------------------------------------------------------------
// Form packages: IFR
// ---------------------------------------------------------------------------
struct EFI_HII_FORM_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // IFR opcodes follow
};

struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  // For example 0x8E is a 14-byte opcode that opens a scope. Seven bits cap an opcode at 127
  // bytes, and a reader must reject lengths below 2 or it would stop advancing.
  UINT8 LengthAndScope; // bits 0-6: length of the opcode, bit 7: opens a scope
};

// Both fields are ids into the string packages, never text, so one form can be shown in several
// languages.
struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  // Expressions and callbacks find the question by this id, so it has to be unique in its formset.
  EFI_QUESTION_ID QuestionId;
  // Names a varstore declared earlier in the formset; zero means that the question has no storage.
  EFI_VARSTORE_ID VarStoreId;
  // Both members share the same two bytes, and the kind of varstore decides which is meant: a
  // name/value store uses VarName, a buffer store uses the byte offset.
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 Flags;
};

// Opcodes
constexpr UINT8 EFI_IFR_FORM_OP = 0x01;
constexpr UINT8 EFI_IFR_SUBTITLE_OP = 0x02;
constexpr UINT8 EFI_IFR_TEXT_OP = 0x03;
constexpr UINT8 EFI_IFR_IMAGE_OP = 0x04;
constexpr UINT8 EFI_IFR_ONE_OF_OP = 0x05;
constexpr UINT8 EFI_IFR_CHECKBOX_OP = 0x06;
constexpr UINT8 EFI_IFR_NUMERIC_OP = 0x07;
constexpr UINT8 EFI_IFR_PASSWORD_OP = 0x08;
constexpr UINT8 EFI_IFR_ONE_OF_OPTION_OP = 0x09;
// Opens a scope that holds the condition first and then the statements it governs, up to the
// matching end opcode.
constexpr UINT8 EFI_IFR_SUPPRESS_IF_OP = 0x0A;
constexpr UINT8 EFI_IFR_LOCKED_OP = 0x0B;
constexpr UINT8 EFI_IFR_ACTION_OP = 0x0C;
constexpr UINT8 EFI_IFR_RESET_BUTTON_OP = 0x0D;
constexpr UINT8 EFI_IFR_FORM_SET_OP = 0x0E;
constexpr UINT8 EFI_IFR_REF_OP = 0x0F;
constexpr UINT8 EFI_IFR_NO_SUBMIT_IF_OP = 0x10;
constexpr UINT8 EFI_IFR_INCONSISTENT_IF_OP = 0x11;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_OP = 0x12;
constexpr UINT8 EFI_IFR_EQ_ID_ID_OP = 0x13;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_LIST_OP = 0x14;
constexpr UINT8 EFI_IFR_AND_OP = 0x15;
constexpr UINT8 EFI_IFR_OR_OP = 0x16;
constexpr UINT8 EFI_IFR_NOT_OP = 0x17;
constexpr UINT8 EFI_IFR_RULE_OP = 0x18;
constexpr UINT8 EFI_IFR_GRAY_OUT_IF_OP = 0x19;
constexpr UINT8 EFI_IFR_DATE_OP = 0x1A;
constexpr UINT8 EFI_IFR_TIME_OP = 0x1B;
constexpr UINT8 EFI_IFR_STRING_OP = 0x1C;
constexpr UINT8 EFI_IFR_REFRESH_OP = 0x1D;
constexpr UINT8 EFI_IFR_DISABLE_IF_OP = 0x1E;
constexpr UINT8 EFI_IFR_ANIMATION_OP = 0x1F;
constexpr UINT8 EFI_IFR_TO_LOWER_OP = 0x20;
constexpr UINT8 EFI_IFR_TO_UPPER_OP = 0x21;
constexpr UINT8 EFI_IFR_MAP_OP = 0x22;
constexpr UINT8 EFI_IFR_ORDERED_LIST_OP = 0x23;
constexpr UINT8 EFI_IFR_VARSTORE_OP = 0x24;
constexpr UINT8 EFI_IFR_VARSTORE_NAME_VALUE_OP = 0x25;
constexpr UINT8 EFI_IFR_VARSTORE_EFI_OP = 0x26;
constexpr UINT8 EFI_IFR_VARSTORE_DEVICE_OP = 0x27;
constexpr UINT8 EFI_IFR_VERSION_OP = 0x28;
// Closes the innermost open scope, so every opcode with the scope bit needs one; a missing end
// moves all later statements into the wrong parent.
constexpr UINT8 EFI_IFR_END_OP = 0x29;
constexpr UINT8 EFI_IFR_MATCH_OP = 0x2A;
constexpr UINT8 EFI_IFR_GET_OP = 0x2B;
constexpr UINT8 EFI_IFR_SET_OP = 0x2C;
constexpr UINT8 EFI_IFR_READ_OP = 0x2D;
constexpr UINT8 EFI_IFR_WRITE_OP = 0x2E;
// Operators work on a stack and follow their operands: 2, 3, EFI_IFR_ADD_OP leaves 5.
constexpr UINT8 EFI_IFR_EQUAL_OP = 0x2F;
constexpr UINT8 EFI_IFR_NOT_EQUAL_OP = 0x30;
constexpr UINT8 EFI_IFR_GREATER_THAN_OP = 0x31;
constexpr UINT8 EFI_IFR_GREATER_EQUAL_OP = 0x32;
constexpr UINT8 EFI_IFR_LESS_THAN_OP = 0x33;
constexpr UINT8 EFI_IFR_LESS_EQUAL_OP = 0x34;
constexpr UINT8 EFI_IFR_BITWISE_AND_OP = 0x35;
constexpr UINT8 EFI_IFR_BITWISE_OR_OP = 0x36;
constexpr UINT8 EFI_IFR_BITWISE_NOT_OP = 0x37;
constexpr UINT8 EFI_IFR_SHIFT_LEFT_OP = 0x38;
constexpr UINT8 EFI_IFR_SHIFT_RIGHT_OP = 0x39;
constexpr UINT8 EFI_IFR_ADD_OP = 0x3A;
constexpr UINT8 EFI_IFR_SUBTRACT_OP = 0x3B;
constexpr UINT8 EFI_IFR_MULTIPLY_OP = 0x3C;
constexpr UINT8 EFI_IFR_DIVIDE_OP = 0x3D;
constexpr UINT8 EFI_IFR_MODULO_OP = 0x3E;
constexpr UINT8 EFI_IFR_RULE_REF_OP = 0x3F;
// Carries the question id in the opcode itself, while the REF2 form below takes the id from the
// expression stack.
constexpr UINT8 EFI_IFR_QUESTION_REF1_OP = 0x40;
constexpr UINT8 EFI_IFR_QUESTION_REF2_OP = 0x41;
constexpr UINT8 EFI_IFR_UINT8_OP = 0x42;
constexpr UINT8 EFI_IFR_UINT16_OP = 0x43;
constexpr UINT8 EFI_IFR_UINT32_OP = 0x44;
constexpr UINT8 EFI_IFR_UINT64_OP = 0x45;
constexpr UINT8 EFI_IFR_TRUE_OP = 0x46;
constexpr UINT8 EFI_IFR_FALSE_OP = 0x47;
constexpr UINT8 EFI_IFR_TO_UINT_OP = 0x48;
constexpr UINT8 EFI_IFR_TO_STRING_OP = 0x49;
constexpr UINT8 EFI_IFR_TO_BOOLEAN_OP = 0x4A;
constexpr UINT8 EFI_IFR_MID_OP = 0x4B;
constexpr UINT8 EFI_IFR_FIND_OP = 0x4C;
constexpr UINT8 EFI_IFR_TOKEN_OP = 0x4D;
constexpr UINT8 EFI_IFR_STRING_REF1_OP = 0x4E;
constexpr UINT8 EFI_IFR_STRING_REF2_OP = 0x4F;
constexpr UINT8 EFI_IFR_CONDITIONAL_OP = 0x50;
constexpr UINT8 EFI_IFR_QUESTION_REF3_OP = 0x51;
// This and the next two push constants without any operand bytes: 0, 1 and a 64-bit value with all
// bits set.
constexpr UINT8 EFI_IFR_ZERO_OP = 0x52;
constexpr UINT8 EFI_IFR_ONE_OP = 0x53;
constexpr UINT8 EFI_IFR_ONES_OP = 0x54;
constexpr UINT8 EFI_IFR_UNDEFINED_OP = 0x55;
constexpr UINT8 EFI_IFR_LENGTH_OP = 0x56;
// Pushes a second copy of the top of the stack, so a value can be used twice without being
// evaluated again.
constexpr UINT8 EFI_IFR_DUP_OP = 0x57;
constexpr UINT8 EFI_IFR_THIS_OP = 0x58;
constexpr UINT8 EFI_IFR_SPAN_OP = 0x59;
constexpr UINT8 EFI_IFR_VALUE_OP = 0x5A;
constexpr UINT8 EFI_IFR_DEFAULT_OP = 0x5B;
constexpr UINT8 EFI_IFR_DEFAULTSTORE_OP = 0x5C;
constexpr UINT8 EFI_IFR_FORM_MAP_OP = 0x5D;
constexpr UINT8 EFI_IFR_CATENATE_OP = 0x5E;
// The escape for extensions: the GUID after the header says who defines the rest of the opcode.
constexpr UINT8 EFI_IFR_GUID_OP = 0x5F;
constexpr UINT8 EFI_IFR_SECURITY_OP = 0x60;
constexpr UINT8 EFI_IFR_MODAL_TAG_OP = 0x61;
constexpr UINT8 EFI_IFR_REFRESH_ID_OP = 0x62;
constexpr UINT8 EFI_IFR_WARNING_IF_OP = 0x63;
constexpr UINT8 EFI_IFR_MATCH2_OP = 0x64;

// Question flags
constexpr UINT8 EFI_IFR_FLAG_READ_ONLY = 0x01;
// Asks the browser to call the driver's Callback for this question. The flags are single bits to
// be combined, with 0x02 and 0x08 not defined here.
constexpr UINT8 EFI_IFR_FLAG_CALLBACK = 0x04;
constexpr UINT8 EFI_IFR_FLAG_RESET_REQUIRED = 0x10;
constexpr UINT8 EFI_IFR_FLAG_REST_STYLE = 0x20;
constexpr UINT8 EFI_IFR_FLAG_RECONNECT_REQUIRED = 0x40;
constexpr UINT8 EFI_IFR_FLAG_OPTIONS_ONLY = 0x80;

// Value types (EFI_IFR_ONE_OF_OPTION.Type, EFI_IFR_DEFAULT.Type, Callback's Type)
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_8 = 0x00;
// Types 0 to 3 equal the numeric size flags, so the low two bits of a numeric's Flags serve as its
// type: 0x12 & 0x03 = 2, a 32-bit value.
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_16 = 0x01;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_32 = 0x02;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_64 = 0x03;
constexpr UINT8 EFI_IFR_TYPE_BOOLEAN = 0x04;
constexpr UINT8 EFI_IFR_TYPE_TIME = 0x05;
constexpr UINT8 EFI_IFR_TYPE_DATE = 0x06;
// The value is a string id held in the union's string member, not the characters.
constexpr UINT8 EFI_IFR_TYPE_STRING = 0x07;
constexpr UINT8 EFI_IFR_TYPE_OTHER = 0x08;
constexpr UINT8 EFI_IFR_TYPE_UNDEFINED = 0x09;
constexpr UINT8 EFI_IFR_TYPE_ACTION = 0x0A;
// EFI_IFR_TYPE_VALUE has no member for this type, so its bytes must be handled apart from the
// union.
constexpr UINT8 EFI_IFR_TYPE_BUFFER = 0x0B;
constexpr UINT8 EFI_IFR_TYPE_REF = 0x0C;

// Three packed bytes, not an EFI_TIME; values have to be converted field by field.
struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
// 2 + 2 + 16 + 2 = 22 bytes, the largest member of EFI_IFR_TYPE_VALUE and so the one that sets its
// size.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
// The union is 22 bytes in memory, but an encoded opcode holds only the bytes of the member its
// type selects. Copying sizeof the union would shift every later opcode.
union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
};

// Formset
constexpr UINT8 EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK = 0x03;
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  // Mask with EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK to get the count. The opcode length includes
  // those GUIDs: one gives 23 + 16 = 39, and with the scope bit LengthAndScope is 0xA7.
  UINT8 Flags; // number of class GUIDs that follow (1 to 3)
  // EFI_GUID ClassGuid[];
};

// Its statements follow inside its scope, so LengthAndScope is 6 | 0x80 = 0x86. FormId is the
// target that the reference opcodes name.
struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};

// Always the two bytes 29 02: it closes a scope and opens none.
struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};

constexpr UINT8 EFI_IFR_FLAGS_HORIZONTAL = 0x01;
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};

// Shares its opcode with the shorter EFI_IFR_ACTION_1. A reader must see a length of 15, not 13,
// before it touches QuestionConfig.
struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
struct EFI_IFR_ACTION_1 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
};

// The reference records share one opcode and are told apart by length alone: 15, 17, 33 or 35
// bytes. Each longer one adds a field at the end, so the common fields keep their offsets.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
// Adds the question to select on the target form.
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
// Adds the GUID of another formset, so the jump can leave the current one.
struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  // A string id whose text is a device path, which tells apart equal formsets installed for
  // different devices.
  EFI_STRING_ID DevicePath;
};

// Set when the box is ticked in the standard defaults; the next bit says the same for the
// manufacturing defaults.
constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT = 0x01;
constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT_MFG = 0x02;
struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};

// Numeric and one-of flags
constexpr UINT8 EFI_IFR_NUMERIC_SIZE = 0x03;
// The size in bytes is 1 << (Flags & EFI_IFR_NUMERIC_SIZE), so values 0 to 3 mean 1, 2, 4 and 8.
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_1 = 0x00;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_2 = 0x01;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_4 = 0x02;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_8 = 0x03;
// A two-bit field, to be masked and then compared: signed decimal is 0x00 and cannot be found by
// testing a bit.
constexpr UINT8 EFI_IFR_DISPLAY = 0x30;
constexpr UINT8 EFI_IFR_DISPLAY_INT_DEC = 0x00;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_DEC = 0x10;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_HEX = 0x20;

// The three values are packed at the question's own width, so MaxValue sits at offset 1 here and
// at 2, 4 or 8 in the wider forms.
struct EFI_IFR_MINMAXSTEP_U8 {
  UINT8 MinValue;
  UINT8 MaxValue;
  UINT8 Step;
};
struct EFI_IFR_MINMAXSTEP_U16 {
  UINT16 MinValue;
  UINT16 MaxValue;
  UINT16 Step;
};
struct EFI_IFR_MINMAXSTEP_U32 {
  UINT32 MinValue;
  UINT32 MaxValue;
  UINT32 Step;
};
struct EFI_IFR_MINMAXSTEP_U64 {
  UINT64 MinValue;
  UINT64 MaxValue;
  UINT64 Step;
};
// The size bits in Flags choose the member. The wrong one reads the wrong bytes: the u8 maximum is
// the high byte of the u16 minimum.
union MINMAXSTEP_DATA {
  EFI_IFR_MINMAXSTEP_U8 u8;
  EFI_IFR_MINMAXSTEP_U16 u16;
  EFI_IFR_MINMAXSTEP_U32 u32;
  EFI_IFR_MINMAXSTEP_U64 u64;
};

// The encoded length of EFI_IFR_NUMERIC / EFI_IFR_ONE_OF depends on the size
// flag: header and flags (14 bytes) plus three values of that size.
struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  // One-byte values give an opcode of 14 + 3 = 17 bytes and eight-byte values 14 + 24 = 38. Only
  // the latter equals sizeof, so the length must be computed for the others.
  MINMAXSTEP_DATA data;
};
// Laid out like EFI_IFR_NUMERIC, but the choices follow as EFI_IFR_ONE_OF_OPTION opcodes inside
// its scope, which an end opcode must close.
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};

// Marks the option that is the standard default; the next bit marks the manufacturing default, and
// one option may carry both.
constexpr UINT8 EFI_IFR_OPTION_DEFAULT = 0x10;
constexpr UINT8 EFI_IFR_OPTION_DEFAULT_MFG = 0x20;
// Encoded length: 6 bytes plus the size of the value's type.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  // Selects the union member and with it the encoded length: a UINT8 value gives 6 + 1 = 7, a
  // UINT64 value 14.
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};

// The limits count characters, not bytes, and are 16 bits wide, unlike the 8-bit ones of
// EFI_IFR_STRING.
struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};

constexpr UINT8 EFI_IFR_STRING_MULTI_LINE = 0x01;
// MinSize and MaxSize count characters and cannot exceed 255; the storage behind them needs two
// bytes for each.
struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};

// Date and time flags
constexpr UINT8 EFI_QF_DATE_YEAR_SUPPRESS = 0x01;
constexpr UINT8 EFI_QF_DATE_MONTH_SUPPRESS = 0x02;
constexpr UINT8 EFI_QF_DATE_DAY_SUPPRESS = 0x04;
// Mask for a two-bit field beside the three suppress bits. Normal storage is zero and uses the
// varstore; the other two values use the system clock or the wakeup time.
constexpr UINT8 EFI_QF_DATE_STORAGE = 0x30;
constexpr UINT8 QF_DATE_STORAGE_NORMAL = 0x00;
constexpr UINT8 QF_DATE_STORAGE_TIME = 0x10;
constexpr UINT8 QF_DATE_STORAGE_WAKEUP = 0x20;
constexpr UINT8 QF_TIME_HOUR_SUPPRESS = 0x01;
constexpr UINT8 QF_TIME_MINUTE_SUPPRESS = 0x02;
constexpr UINT8 QF_TIME_SECOND_SUPPRESS = 0x04;
constexpr UINT8 QF_TIME_STORAGE = 0x30;
constexpr UINT8 QF_TIME_STORAGE_NORMAL = 0x00;
constexpr UINT8 QF_TIME_STORAGE_TIME = 0x10;
constexpr UINT8 QF_TIME_STORAGE_WAKEUP = 0x20;

// Same layout as EFI_IFR_TIME, so only the opcode tells them apart. The value has the form of
// EFI_HII_DATE.
struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};

struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The number of entries in the stored array. The width of an entry is not given here but comes
  // from the type of the options in scope.
  UINT8 MaxContainers;
  UINT8 Flags;
};

// Has a statement header only, so it stores no value; DefaultId says which set of defaults is
// applied when it is chosen.
struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};

struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  // In seconds; zero means no automatic refresh.
  UINT8 RefreshInterval;
};

// Defaults
constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_STANDARD = 0x0000;
// The class ids are the values used in DefaultId, and their low digits reappear in the
// EFI_BROWSER_ACTION_DEFAULT_ values.
constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_MANUFACTURING = 0x0001;
constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_SAFE = 0x0002;

// Ties a default class to a display name, given as a string id.
struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};
// Encoded length: 5 bytes plus the size of the value's type.
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  // Decides how many bytes of Value are encoded: a BOOLEAN default is 5 + 1 = 6 bytes long.
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};

// Varstores
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  // The opcode takes 22 bytes plus the name and its terminator: "Setup" gives 28. The 127-byte
  // opcode limit leaves room for at most 104 characters.
  UINT8 Name[1]; // zero-terminated ASCII, variable length
};
// VarStoreId comes before Guid here, at offset 2, while EFI_IFR_VARSTORE has it at 18. The two
// records cannot be read through one another.
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT8 Name[1];
};
// Has no size or name because each question supplies the name of its own value through VarName.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};

// Conditions and expressions
struct EFI_IFR_SUPPRESS_IF {
  // There are no fields because the condition is not part of the opcode: it follows as separate
  // expression opcodes inside the scope.
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};
// Tests a question against a constant and pushes the result; Value is 16 bits wide, so larger
// constants need the general operators.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
// Encoded length is 6 + 2 * ListLength, so three values give 12. The 7-bit opcode length allows no
// more than 60 values.
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  UINT16 ValueList[1];
};
// Takes the two results pushed before it, so both operands come first in the stream and the
// operator last.
struct EFI_IFR_AND {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_OR {
  EFI_IFR_OP_HEADER Header;
};
// Replaces the single result on top of the stack.
struct EFI_IFR_NOT {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_TRUE {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_FALSE {
  EFI_IFR_OP_HEADER Header;
};

// The data size is the opcode length minus 18, so at most 109 bytes can follow the GUID.
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // optional data follows
};

#pragma pack(pop)

// Layout checks
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "EFI_HII_PACKAGE_LIST_HEADER layout");
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4 && offsetof(EFI_HII_PACKAGE_HEADER, Type) == 3,
              "EFI_HII_PACKAGE_HEADER layout");
// LanguageWindow accounts for 32 bytes, from 12 to 44; Language begins at 46, the fixed part of
// HdrSize.
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4 &&
                  offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset) == 8 &&
                  offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12 &&
                  offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44 &&
                  offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46,
              "EFI_HII_STRING_PACKAGE_HDR layout");
// Unpacked, the skip block with the UINT16 count would grow to 4 bytes and every walk over the
// blocks would drift.
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3 && sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2 &&
                  offsetof(EFI_HII_SIBT_STRING_UCS2_BLOCK, StringText) == 1 &&
                  sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4 && sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6 &&
                  sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3,
              "string block layouts");
static_assert(sizeof(EFI_NARROW_GLYPH) == 22 && sizeof(EFI_WIDE_GLYPH) == 44 &&
                  sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8,
              "simple font layouts");
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2 && sizeof(EFI_IFR_STATEMENT_HEADER) == 4 &&
                  sizeof(EFI_IFR_QUESTION_HEADER) == 11 &&
                  offsetof(EFI_IFR_QUESTION_HEADER, QuestionId) == 4 &&
                  offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId) == 6 &&
                  offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo) == 8 &&
                  offsetof(EFI_IFR_QUESTION_HEADER, Flags) == 10,
              "IFR header layouts");
static_assert(sizeof(EFI_IFR_FORM_SET) == 23 && offsetof(EFI_IFR_FORM_SET, FormSetTitle) == 18 &&
                  offsetof(EFI_IFR_FORM_SET, Flags) == 22,
              "EFI_IFR_FORM_SET layout (class GUIDs follow)");
static_assert(sizeof(EFI_IFR_FORM) == 6 && sizeof(EFI_IFR_END) == 2 && sizeof(EFI_IFR_SUBTITLE) == 7 &&
                  sizeof(EFI_IFR_TEXT) == 8 && sizeof(EFI_IFR_ACTION) == 15 &&
                  sizeof(EFI_IFR_ACTION_1) == 13 && sizeof(EFI_IFR_REF) == 15 &&
                  sizeof(EFI_IFR_REF2) == 17 && sizeof(EFI_IFR_REF3) == 33 && sizeof(EFI_IFR_REF4) == 35 &&
                  sizeof(EFI_IFR_CHECKBOX) == 14 && sizeof(EFI_IFR_DATE) == 14 &&
                  sizeof(EFI_IFR_TIME) == 14 && sizeof(EFI_IFR_PASSWORD) == 17 &&
                  sizeof(EFI_IFR_STRING) == 16 && sizeof(EFI_IFR_ORDERED_LIST) == 15 &&
                  sizeof(EFI_IFR_RESET_BUTTON) == 8 && sizeof(EFI_IFR_REFRESH) == 3,
              "IFR statement and question layouts");
static_assert(offsetof(EFI_IFR_NUMERIC, data) == 14 && offsetof(EFI_IFR_ONE_OF, data) == 14 &&
                  sizeof(EFI_IFR_MINMAXSTEP_U8) == 3 && sizeof(EFI_IFR_MINMAXSTEP_U16) == 6,
              "numeric and one-of layouts");
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6 && offsetof(EFI_IFR_DEFAULT, Value) == 5 &&
                  sizeof(EFI_HII_DATE) == 4 && sizeof(EFI_HII_TIME) == 3 && sizeof(EFI_HII_REF) == 22,
              "option and default layouts");
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6 && offsetof(EFI_IFR_VARSTORE, Name) == 22 &&
                  offsetof(EFI_IFR_VARSTORE, VarStoreId) == 18 && offsetof(EFI_IFR_VARSTORE, Size) == 20 &&
                  offsetof(EFI_IFR_VARSTORE_EFI, Name) == 26 && sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20,
              "varstore layouts");
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6 && sizeof(EFI_IFR_EQ_ID_ID) == 6 &&
                  offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6 && sizeof(EFI_IFR_GUID) == 18,
              "expression layouts");

// Accessors
constexpr UINT32 HiiPackageLength(const EFI_HII_PACKAGE_HEADER &Header) {
  // Each byte is widened before its shift: 34 12 01 gives 0x34 | 0x1200 | 0x10000 = 0x11234.
  return UINT32(Header.Length[0]) | (UINT32(Header.Length[1]) << 8) | (UINT32(Header.Length[2]) << 16);
}
// Leaves Type alone and drops bits 24 and up: 0x1000004 is stored as 4, so the caller must keep
// Length within 0xFFFFFF.
inline void SetHiiPackageLength(EFI_HII_PACKAGE_HEADER &Header, UINT32 Length) {
  Header.Length[0] = UINT8(Length);
  Header.Length[1] = UINT8(Length >> 8);
  Header.Length[2] = UINT8(Length >> 16);
}
constexpr UINT8 IfrOpLength(const EFI_IFR_OP_HEADER &Header) { return Header.LengthAndScope & 0x7F; }
constexpr bool IfrOpOpensScope(const EFI_IFR_OP_HEADER &Header) { return (Header.LengthAndScope & 0x80) != 0; }
// Inverse of the two accessors above: 14 with a scope gives 0x8E. A length over 127 is cut
// silently, 130 becoming 2.
constexpr UINT8 IfrOpLengthAndScope(UINT8 Length, bool Scope) { return UINT8((Length & 0x7F) | (Scope ? 0x80 : 0)); }

// ---------------------------------------------------------------------------
// EDK II extension opcodes: EFI_IFR_GUID with this GUID and an extended opcode.
// ---------------------------------------------------------------------------
inline constexpr EFI_GUID gEfiIfrTianoGuid = {
    0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}};

// The extended opcode is the byte right after the GUID, at offset 18. Check the GUID first, since
// other extensions use the same EFI_IFR_GUID_OP with their own data.
constexpr UINT8 EFI_IFR_EXTEND_OP_LABEL = 0x00;
constexpr UINT8 EFI_IFR_EXTEND_OP_BANNER = 0x01;
constexpr UINT8 EFI_IFR_EXTEND_OP_TIMEOUT = 0x02;
constexpr UINT8 EFI_IFR_EXTEND_OP_CLASS = 0x03;
constexpr UINT8 EFI_IFR_EXTEND_OP_SUBCLASS = 0x04;

#pragma pack(push, 1)
// The class and subclass records have this same 21-byte layout, so ExtendOpCode alone gives the
// last field its meaning. That field lies at the odd offset 19.
struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Number;
};
struct EFI_IFR_GUID_CLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Class;
};
struct EFI_IFR_GUID_SUBCLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 SubClass;
};
#pragma pack(pop)
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21 && offsetof(EFI_IFR_GUID_LABEL, Number) == 19 &&
                  sizeof(EFI_IFR_GUID_CLASS) == 21 && sizeof(EFI_IFR_GUID_SUBCLASS) == 21,
              "EDK II extension opcode layouts");

// ---------------------------------------------------------------------------
// Form browser actions (Callback of EFI_HII_CONFIG_ACCESS_PROTOCOL)
// ---------------------------------------------------------------------------
typedef UINTN EFI_BROWSER_ACTION;
// Sent before a new value is accepted, so the driver can still refuse it;
// EFI_BROWSER_ACTION_CHANGED comes after.
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGING = 0;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGED = 1;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_RETRIEVE = 2;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_OPEN = 3;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_CLOSE = 4;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_SUBMITTED = 5;
// The default actions are 0x1000 plus the default class id: standard 0, manufacturing 1 and safe 2
// give 0x1000 to 0x1002.
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_STANDARD = 0x1000;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING = 0x1001;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_SAFE = 0x1002;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_PLATFORM = 0x2000;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_HARDWARE = 0x3000;
constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_FIRMWARE = 0x4000;

typedef UINTN EFI_BROWSER_ACTION_REQUEST;
// Zero, so a cleared request variable asks the browser for nothing.
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_NONE = 0;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RESET = 1;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_SUBMIT = 2;
// Requests are plain numbers, not bits: 3 means exit, not reset and submit together, so only one
// can be returned at a time.
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_EXIT = 3;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT = 4;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT = 5;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_APPLY = 6;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD = 7;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RECONNECT = 8;
constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY = 9;
