// The typed model of form packages: formset header, stores, every statement
// and question kind decoded exactly, defaults, and the condition scopes that
// enclose statements and options.
#include "IfrBytes.h"

#include <functional>

using namespace ifrtest;

namespace {

// These tests encode complete formsets by hand, parse them and compare the resulting model field
// by field with the numbers that went in. Most bodies are placed in StandardFormSet, which
// supplies the stores and form 1, and ParseOneFormSet adds the package header and returns the
// single formset. Tests that need other headers, several forms or no form at all build the formset
// themselves. Statements sit in one list per formset, while forms refer to them by index, and
// conditions, options, defaults and checks hang off the statement or form they belong to. Offsets
// count from the start of the form package, so the formset begins at 4. The last test parses
// directly because it expects errors.
TEST(IfrModel, FormSetHeaderStoresAndExtensions) {
  constexpr EFI_GUID EfiVarGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  constexpr EFI_GUID SecondClass = {0xA0A0A0A0, 0xB1B1, 0xC2C2, {1, 2, 3, 4, 5, 6, 7, 8}};
  Bytes Header;
  // The byte after title and help gives the number of class GUIDs that follow, so it has to be 2
  // here to match the two GUIDs appended.
  Header.Guid(TestFormSetGuid).U16(2).U16(3).U8(2).Guid(TestClassGuid).Guid(SecondClass);
  Bytes Children;
  // The order of the children matters to the checks below, which index stores and default stores
  // in opcode order. The store and form IDs differ from those indices, so a lookup that confused
  // the two would be caught.
  Children.Add(TianoGuidOp(EFI_IFR_EXTEND_OP_CLASS, 0x0001))
      .Add(TianoGuidOp(EFI_IFR_EXTEND_OP_SUBCLASS, 0x0003))
      .Add(Op(EFI_IFR_DEFAULTSTORE_OP, Bytes().U16(4).U16(EFI_HII_DEFAULT_CLASS_STANDARD)))
      .Add(Op(EFI_IFR_DEFAULTSTORE_OP, Bytes().U16(5).U16(EFI_HII_DEFAULT_CLASS_MANUFACTURING)))
      .Add(Op(EFI_IFR_VARSTORE_OP, Bytes().Guid(TestVarGuid).U16(6).U16(12).Ascii("ZY_BootOptions")))
      .Add(Op(EFI_IFR_VARSTORE_EFI_OP, Bytes().U16(7).Guid(EfiVarGuid).U32(0x7).U16(40).Ascii("Setup")))
      .Add(Op(EFI_IFR_VARSTORE_EFI_OP, Bytes().U16(8).Guid(EfiVarGuid).U32(0x3))) // first form: no size or name
      .Add(Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, Bytes().U16(9).Guid(TestVarGuid)))
      .Add(Scope(EFI_IFR_FORM_OP, Bytes().U16(1).U16(812), {}))
      .Add(Scope(EFI_IFR_FORM_OP, Bytes().U16(2).U16(813), {}));
  hii::FormSet Set = ParseOneFormSet(Scope(EFI_IFR_FORM_SET_OP, Header, Children));

  EXPECT_EQ(TestFormSetGuid, Set.Guid);
  EXPECT_EQ(4u, Set.Offset);
  EXPECT_EQ(2, Set.Title);
  EXPECT_EQ(3, Set.Help);
  ASSERT_EQ(2u, Set.ClassGuids.size());
  EXPECT_EQ(TestClassGuid, Set.ClassGuids[0]);
  EXPECT_EQ(SecondClass, Set.ClassGuids[1]);
  // The class numbers come from the two GUID extension opcodes, not from the formset header.
  // Comparing with an optional checks that the number is present as well as its value.
  EXPECT_EQ(std::optional<UINT16>(1), Set.Class);
  EXPECT_EQ(std::optional<UINT16>(3), Set.SubClass);

  ASSERT_EQ(2u, Set.DefaultStores.size());
  EXPECT_EQ(4, Set.DefaultStores[0].Name);
  EXPECT_EQ(EFI_HII_DEFAULT_CLASS_MANUFACTURING, Set.DefaultStores[1].Id);

  // Three different opcodes feed one list of stores, in the order they occur; Kind tells them
  // apart.
  ASSERT_EQ(4u, Set.VarStores.size());
  const hii::VarStore &Buffer = Set.VarStores[0];
  EXPECT_EQ(hii::VarStoreKind::Buffer, Buffer.Kind);
  EXPECT_EQ(6, Buffer.Id);
  EXPECT_EQ(TestVarGuid, Buffer.Guid);
  EXPECT_EQ(12, Buffer.Size);
  EXPECT_EQ("ZY_BootOptions", Buffer.Name);
  const hii::VarStore &Efi = Set.VarStores[1];
  EXPECT_EQ(hii::VarStoreKind::Efi, Efi.Kind);
  EXPECT_EQ(7, Efi.Id);
  EXPECT_EQ(EfiVarGuid, Efi.Guid);
  EXPECT_EQ(0x7u, Efi.Attributes);
  EXPECT_EQ(40, Efi.Size);
  EXPECT_EQ("Setup", Efi.Name);
  EXPECT_EQ(8, Set.VarStores[2].Id);
  EXPECT_EQ(0x3u, Set.VarStores[2].Attributes);
  // The shorter EFI store opcode ends after its attributes, so the parser has to go by the opcode
  // length and leave the name empty rather than read on into the next opcode.
  EXPECT_EQ("", Set.VarStores[2].Name);
  EXPECT_EQ(hii::VarStoreKind::NameValue, Set.VarStores[3].Kind);
  EXPECT_EQ(9, Set.VarStores[3].Id);

  // Comparing addresses shows that the lookup returns the element inside Set, not a copy, so the
  // pointer must not outlive the formset. An ID that no store has gives null, even though a form
  // with ID 1 exists.
  EXPECT_EQ(&Set.VarStores[1], Set.FindVarStore(7));
  EXPECT_EQ(nullptr, Set.FindVarStore(1));
  ASSERT_EQ(2u, Set.Forms.size());
  // Lookup goes by form ID: ID 2 is the form at index 1, whose title is 813.
  EXPECT_EQ(813, Set.FindForm(2)->Title);
  EXPECT_EQ(nullptr, Set.FindForm(3));
}

// Used both to encode the one-of and to check it, since Flags keeps the size and display bits
// together as they were encoded.
constexpr UINT8 Size2 = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC;

struct StatementCase {
  const char *Name;
  Bytes Ops; // one statement, with its scope if any
  // A std::function rather than a plain function pointer, because the ref checks capture the
  // target GUID.
  std::function<void(const hii::Statement &)> Check;
};

TEST(IfrModel, DecodesEveryStatementKind) {
  constexpr EFI_GUID Target = {0xDEADBEEF, 0x0102, 0x0304, {5, 6, 7, 8, 9, 10, 11, 12}};
  std::vector<StatementCase> Cases = {
      {"subtitle", Op(EFI_IFR_SUBTITLE_OP, Bytes().U16(10).U16(11).U8(EFI_IFR_FLAGS_HORIZONTAL)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Subtitle, S.Kind);
         EXPECT_EQ(10, S.Prompt);
         EXPECT_EQ(11, S.Help);
         EXPECT_EQ(EFI_IFR_FLAGS_HORIZONTAL, S.Flags);
         EXPECT_FALSE(S.IsQuestion);
         // Width is the number of bytes a value takes in storage, and 0 for statements that hold
         // none.
         EXPECT_EQ(0u, S.Width);
       }},
      {"text", Op(EFI_IFR_TEXT_OP, Bytes().U16(20).U16(21).U16(22)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Text, S.Kind);
         EXPECT_EQ(20, S.Prompt);
         // Three string IDs follow one another in the opcode; this one is the last, after prompt
         // and help.
         EXPECT_EQ(22, S.TextTwo);
         EXPECT_FALSE(S.IsQuestion);
       }},
      {"reset button", Op(EFI_IFR_RESET_BUTTON_OP, Bytes().U16(23).U16(24).U16(EFI_HII_DEFAULT_CLASS_MANUFACTURING)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::ResetButton, S.Kind);
         EXPECT_EQ(EFI_HII_DEFAULT_CLASS_MANUFACTURING, S.ResetDefaultId);
       }},
      {"action with config", Op(EFI_IFR_ACTION_OP, QuestionHeader(30, 31, 0x100, 0, 0, EFI_IFR_FLAG_CALLBACK).U16(33)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Action, S.Kind);
         EXPECT_TRUE(S.IsQuestion);
         EXPECT_EQ(0x100, S.QuestionId);
         EXPECT_EQ(EFI_IFR_FLAG_CALLBACK, S.QuestionFlags);
         // The config string is an optional tail after the question header. The next case leaves
         // it out and expects 0.
         EXPECT_EQ(33, S.QuestionConfig);
         EXPECT_EQ(EFI_IFR_TYPE_ACTION, S.ValueType);
         EXPECT_EQ(0u, S.Width);
       }},
      {"action without config", Op(EFI_IFR_ACTION_OP, QuestionHeader(30, 31, 0x100, 0, 0, 0)),
       [](const hii::Statement &S) { EXPECT_EQ(0, S.QuestionConfig); }},
      {"ref", Op(EFI_IFR_REF_OP, QuestionHeader(40, 41, 0x101, 0, 0, 0).U16(2)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Ref, S.Kind);
         // The five variants share one opcode and differ only in what follows the 11-byte question
         // header: 2 bytes give variant 1, 4 give 2, 20 give 3, 22 give 4 and none gives 5. Fields
         // that a variant lacks must read as 0.
         EXPECT_EQ(1, S.RefVariant);
         EXPECT_EQ(2, S.RefFormId);
         EXPECT_EQ(0, S.RefQuestionId);
         EXPECT_EQ(0u, S.Width);
       }},
      {"ref2", Op(EFI_IFR_REF_OP, QuestionHeader(40, 41, 0x101, 0, 0, 0).U16(2).U16(0x105)),
       [](const hii::Statement &S) {
         EXPECT_EQ(2, S.RefVariant);
         EXPECT_EQ(0x105, S.RefQuestionId);
       }},
      {"ref3", Op(EFI_IFR_REF_OP, QuestionHeader(40, 41, 0x101, 0, 0, 0).U16(2).U16(0x105).Guid(Target)),
       [=](const hii::Statement &S) {
         EXPECT_EQ(3, S.RefVariant);
         EXPECT_EQ(Target, S.RefFormSetGuid);
         EXPECT_EQ(0, S.RefDevicePath);
       }},
      {"ref4 with storage", Op(EFI_IFR_REF_OP, QuestionHeader(40, 41, 0x101, 6, 0, 0).U16(2).U16(0x105).Guid(Target).U16(44)),
       [=](const hii::Statement &S) {
         EXPECT_EQ(4, S.RefVariant);
         EXPECT_EQ(Target, S.RefFormSetGuid);
         EXPECT_EQ(44, S.RefDevicePath);
         // This ref names varstore 6, so its value has a width: form ID 2, question ID 2, GUID 16
         // and device path 2 make 22. The earlier refs name store 0 and have width 0.
         EXPECT_EQ(22u, S.Width);
       }},
      {"ref5", Op(EFI_IFR_REF_OP, QuestionHeader(40, 41, 0x101, 0, 0, 0)),
       [](const hii::Statement &S) {
         // Nothing follows the question header here, so the target is not in the opcode and the
         // form ID stays 0.
         EXPECT_EQ(5, S.RefVariant);
         EXPECT_EQ(0, S.RefFormId);
       }},
      {"checkbox",
       Op(EFI_IFR_CHECKBOX_OP, QuestionHeader(50, 51, 0x110, 6, 2, EFI_IFR_FLAG_RESET_REQUIRED)
                                   .U8(EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Checkbox, S.Kind);
         EXPECT_EQ(0x110, S.QuestionId);
         EXPECT_EQ(6, S.VarStoreId);
         EXPECT_EQ(2, S.VarOffset);
         EXPECT_EQ(EFI_IFR_FLAG_RESET_REQUIRED, S.QuestionFlags);
         EXPECT_EQ(EFI_IFR_TYPE_BOOLEAN, S.ValueType);
         EXPECT_EQ(1u, S.Width);
         // One flag byte yields two entries, one for each default class whose bit is set. The bit
         // carries no value of its own, so the default is recorded as 1, meaning checked.
         ASSERT_EQ(2u, S.Defaults.size());
         EXPECT_EQ(hii::DefaultSource::CheckboxFlag, S.Defaults[0].Source);
         EXPECT_EQ(1u, S.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Number);
         EXPECT_NE(nullptr, S.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING));
       }},
      {"one-of, 16-bit",
       Scope(EFI_IFR_ONE_OF_OP, QuestionHeader(60, 61, 0x111, 6, 4, 0).U8(Size2).U16(0).U16(3).U16(0),
             Bytes()
                 .Add(OneOfOption(62, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 2))
                 .Add(OneOfOption(63, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 0x0102, 2))
                 .Add(OneOfOption(64, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_16, 3, 2))),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::OneOf, S.Kind);
         EXPECT_EQ(Size2, S.Flags);
         EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_16, S.ValueType);
         EXPECT_EQ(2u, S.Width);
         // Minimum, maximum and step follow the flags in that order, each as wide as the size bits
         // say. With 16-bit fields the maximum is the second pair of bytes.
         EXPECT_EQ(3u, S.Maximum);
         ASSERT_EQ(3u, S.Options.size());
         EXPECT_EQ(63, S.Options[1].Text);
         EXPECT_EQ(EFI_IFR_OPTION_DEFAULT, S.Options[1].Flags);
         EXPECT_EQ(0x0102u, S.Options[1].Value.Number);
         // The option value has two different bytes so that their order shows: 0x0102 is stored
         // low byte first, and Bytes keeps that raw order beside the decoded number.
         EXPECT_EQ((std::vector<UINT8>{0x02, 0x01}), S.Options[1].Value.Bytes);
         // Defaults are collected from the option flags. Of the three options the first has no
         // flag, so two entries remain: 0x0102 for the standard class and 3 for manufacturing.
         ASSERT_EQ(2u, S.Defaults.size());
         EXPECT_EQ(hii::DefaultSource::OptionFlag, S.Defaults[0].Source);
         EXPECT_EQ(0x0102u, S.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD)->Value.Number);
         EXPECT_EQ(3u, S.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING)->Value.Number);
       }},
      {"numeric, 8-bit",
       Op(EFI_IFR_NUMERIC_OP, QuestionHeader(70, 71, 0x112, 6, 6, 0).U8(EFI_IFR_NUMERIC_SIZE_1).U8(1).U8(200).U8(2)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Numeric, S.Kind);
         EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_8, S.ValueType);
         // The same three limits as in the wider cases, but one byte each; reading them with the
         // wrong width would mix 1, 200 and 2 together.
         EXPECT_EQ(1u, S.Width);
         EXPECT_EQ(1u, S.Minimum);
         EXPECT_EQ(200u, S.Maximum);
         EXPECT_EQ(2u, S.Step);
       }},
      {"numeric, 32-bit hex",
       Op(EFI_IFR_NUMERIC_OP, QuestionHeader(70, 71, 0x113, 6, 4, 0)
                                  .U8(EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX)
                                  .U32(1)
                                  .U32(100000)
                                  .U32(5)),
       [](const hii::Statement &S) {
         EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_32, S.ValueType);
         EXPECT_EQ(4u, S.Width);
         // The size and the display format share the flag byte, so the display bits are masked out
         // before comparing.
         EXPECT_EQ(EFI_IFR_DISPLAY_UINT_HEX, S.Flags & EFI_IFR_DISPLAY);
         EXPECT_EQ(100000u, S.Maximum);
         EXPECT_EQ(5u, S.Step);
       }},
      {"numeric, 64-bit",
       Op(EFI_IFR_NUMERIC_OP, QuestionHeader(70, 71, 0x114, 6, 0, 0)
                                  .U8(EFI_IFR_NUMERIC_SIZE_8)
                                  .U64(0x100000000ull)
                                  .U64(0xFFFFFFFFFFFFFFFEull)
                                  .U64(0x10)),
       [](const hii::Statement &S) {
         EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_64, S.ValueType);
         EXPECT_EQ(8u, S.Width);
         // Both limits need more than 32 bits, so a decoder that cut them to 32 would turn the
         // minimum into 0 and fail here.
         EXPECT_EQ(0x100000000ull, S.Minimum);
         EXPECT_EQ(0xFFFFFFFFFFFFFFFEull, S.Maximum);
       }},
      {"ordered list",
       Scope(EFI_IFR_ORDERED_LIST_OP, QuestionHeader(80, 81, 0x115, 6, 8, 0).U8(4).U8(0),
             Bytes()
                 .Add(OneOfOption(82, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1, 1))
                 .Add(OneOfOption(83, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2, 1))
                 .Add(OneOfOption(84, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3, 1))),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::OrderedList, S.Kind);
         EXPECT_EQ(4, S.MaxContainers);
         EXPECT_EQ(EFI_IFR_TYPE_BUFFER, S.ValueType);
         // The width comes from the container count, 4 elements of 1 byte, and not from the 3
         // options that are present. The element size is taken from the options, as the opcode
         // itself has no size field.
         EXPECT_EQ(4u, S.Width);
         ASSERT_EQ(3u, S.Options.size());
         EXPECT_EQ(3u, S.Options[2].Value.Number);
         EXPECT_TRUE(S.Defaults.empty());
       }},
      {"date", Op(EFI_IFR_DATE_OP, QuestionHeader(90, 91, 0x116, 0, 0, 0).U8(QF_DATE_STORAGE_TIME)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Date, S.Kind);
         EXPECT_EQ(QF_DATE_STORAGE_TIME, S.Flags);
         EXPECT_EQ(EFI_IFR_TYPE_DATE, S.ValueType);
         // A date takes a 2-byte year, a month and a day. The width is set although the question
         // names store 0, unlike for the refs above.
         EXPECT_EQ(4u, S.Width);
       }},
      {"time", Op(EFI_IFR_TIME_OP, QuestionHeader(92, 93, 0x117, 0, 0, 0).U8(QF_TIME_SECOND_SUPPRESS)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Time, S.Kind);
         EXPECT_EQ(QF_TIME_SECOND_SUPPRESS, S.Flags);
         // Hour, minute and second take a byte each, also when the flags suppress the display of
         // seconds.
         EXPECT_EQ(3u, S.Width);
       }},
      {"string", Op(EFI_IFR_STRING_OP, QuestionHeader(94, 95, 0x118, 6, 0, 0).U8(1).U8(20).U8(EFI_IFR_STRING_MULTI_LINE)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::String, S.Kind);
         EXPECT_EQ(1u, S.Minimum);
         EXPECT_EQ(20u, S.Maximum);
         EXPECT_EQ(EFI_IFR_STRING_MULTI_LINE, S.Flags);
         EXPECT_EQ(EFI_IFR_TYPE_STRING, S.ValueType);
         // The limits count characters, and a character takes 2 bytes, so 20 characters give 40.
         EXPECT_EQ(40u, S.Width);
       }},
      {"password", Op(EFI_IFR_PASSWORD_OP, QuestionHeader(96, 97, 0x119, 6, 0, EFI_IFR_FLAG_CALLBACK).U16(6).U16(16)),
       [](const hii::Statement &S) {
         EXPECT_EQ(hii::StatementKind::Password, S.Kind);
         // Unlike the string question, whose limits are single bytes, a password stores them as
         // 16-bit fields. Its width follows the same rule: 16 characters give 32 bytes.
         EXPECT_EQ(6u, S.Minimum);
         EXPECT_EQ(16u, S.Maximum);
         EXPECT_EQ(32u, S.Width);
       }},
      {"label", TianoGuidOp(EFI_IFR_EXTEND_OP_LABEL, 0x1234),
       [](const hii::Statement &S) {
         // A label is a GUID extension opcode, yet it becomes an entry in the statement list so
         // that its position among the statements is kept.
         EXPECT_EQ(hii::StatementKind::Label, S.Kind);
         EXPECT_EQ(0x1234, S.LabelNumber);
         EXPECT_FALSE(S.IsQuestion);
       }},
  };
  for (const StatementCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    hii::FormSet Set = ParseOneFormSet(StandardFormSet(Case.Ops));
    // Options and END opcodes inside the statement's scope must not show up as statements of their
    // own. This check is fatal and leaves the whole test, so the cases after a failing one do not
    // run.
    ASSERT_EQ(1u, Set.Statements.size());
    const hii::Statement &S = Set.Statements[0];
    // Package header 4, FORM_SET 39, DEFAULTSTORE 6, VARSTORE 37, FORM 6.
    EXPECT_EQ(92u, S.Offset);
    EXPECT_EQ(1, S.FormId);
    // FormIndex is the position in the list of forms and starts at 0, whereas FormId is the number
    // encoded in the form opcode.
    EXPECT_EQ(0u, S.FormIndex);
    EXPECT_EQ(Case.Ops[0], S.OpCode);
    EXPECT_TRUE(S.Conditions.empty());
    Case.Check(S);
  }
}

TEST(IfrModel, DefaultOpsByStoreIncludingValueExpression) {
  // The same question gets its two defaults in different ways: the standard one carries 250 in the
  // opcode, while the manufacturing one stops after the type and opens a scope with a VALUE
  // expression in it.
  Bytes Body = Scope(EFI_IFR_NUMERIC_OP,
                     QuestionHeader(70, 71, 0x120, 6, 0, 0).U8(EFI_IFR_NUMERIC_SIZE_2).U16(0).U16(500).U16(1),
                     Bytes()
                         .Add(Op(EFI_IFR_DEFAULT_OP, Bytes().U16(EFI_HII_DEFAULT_CLASS_STANDARD).U8(EFI_IFR_TYPE_NUM_SIZE_16).U16(250)))
                         .Add(Scope(EFI_IFR_DEFAULT_OP, Bytes().U16(EFI_HII_DEFAULT_CLASS_MANUFACTURING).U8(EFI_IFR_TYPE_NUM_SIZE_16),
                                    Scope(EFI_IFR_VALUE_OP, {}, Op(EFI_IFR_UINT16_OP, Bytes().U16(300))))));
  hii::FormSet Set = ParseOneFormSet(StandardFormSet(Body));
  ASSERT_EQ(1u, Set.Statements.size());
  const hii::Statement &S = Set.Statements[0];
  ASSERT_EQ(2u, S.Defaults.size());
  const hii::Default *Standard = S.FindDefault(EFI_HII_DEFAULT_CLASS_STANDARD);
  ASSERT_NE(nullptr, Standard);
  EXPECT_EQ(hii::DefaultSource::DefaultOp, Standard->Source);
  EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_16, Standard->Value.Type);
  EXPECT_EQ(250u, Standard->Value.Number);
  // Whether ValueExpr is set tells a caller which form was used: here the literal Value counts.
  EXPECT_FALSE(Standard->ValueExpr.has_value());
  const hii::Default *Mfg = S.FindDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ASSERT_NE(nullptr, Mfg);
  ASSERT_TRUE(Mfg->ValueExpr.has_value());
  // The VALUE wrapper disappears in the model, and ValueExpr is directly the expression from its
  // scope, here the constant 300.
  EXPECT_EQ(hii::ExprKind::Constant, Mfg->ValueExpr->Kind);
  EXPECT_EQ(300u, Mfg->ValueExpr->Value);
  // A class without a default gives null; the lookup does not fall back to the standard one.
  EXPECT_EQ(nullptr, S.FindDefault(EFI_HII_DEFAULT_CLASS_SAFE));
}

TEST(IfrModel, ConditionScopesEncloseStatementsOutermostFirst) {
  // disableif around the second form; in form 1:
  //   grayoutif Q0x200 == 1
  //     suppressif Q0x201 == 2
  //       text A
  //     text B
  //   text C
  //   one-of whose second option sits in a suppressif of its own
  Bytes Form1 = Bytes()
                    .Add(Scope(EFI_IFR_GRAY_OUT_IF_OP, {},
                               Bytes()
                                   .Add(EqIdVal(0x200, 1))
                                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                                              Bytes().Add(EqIdVal(0x201, 2)).Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(10).U16(0).U16(0)))))
                                   .Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(11).U16(0).U16(0)))))
                    .Add(Op(EFI_IFR_TEXT_OP, Bytes().U16(12).U16(0).U16(0)))
                    .Add(Scope(EFI_IFR_ONE_OF_OP, QuestionHeader(13, 0, 0x202, 6, 0, 0).U8(0).U8(0).U8(1).U8(0),
                               Bytes()
                                   .Add(OneOfOption(14, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0, 1))
                                   .Add(Scope(EFI_IFR_SUPPRESS_IF_OP, {},
                                              Bytes().Add(EqIdVal(0x200, 0)).Add(OneOfOption(15, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1, 1))))));
  // StandardFormSet offers just one form, so this formset is built by hand, with no class GUIDs.
  // It declares no varstore either, and the one-of that names store 6 still parses.
  Bytes Header;
  Header.Guid(TestFormSetGuid).U16(2).U16(3).U8(0);
  Bytes Ops = Scope(EFI_IFR_FORM_SET_OP, Header,
                    Bytes()
                        .Add(Scope(EFI_IFR_FORM_OP, Bytes().U16(1).U16(812), Form1))
                        .Add(Scope(EFI_IFR_DISABLE_IF_OP, {},
                                   Bytes().Add(Op(EFI_IFR_TRUE_OP))
                                       .Add(Scope(EFI_IFR_FORM_OP, Bytes().U16(2).U16(813),
                                                  Op(EFI_IFR_TEXT_OP, Bytes().U16(16).U16(0).U16(0)))))));
  hii::FormSet Set = ParseOneFormSet(Ops);
  // Three texts and the one-of in form 1 plus one text in form 2. Condition opcodes and options
  // add no entries, and statements are numbered across forms in the order they occur.
  ASSERT_EQ(5u, Set.Statements.size());
  ASSERT_EQ(2u, Set.Forms.size());

  const hii::Statement &A = Set.Statements[0];
  EXPECT_EQ(10, A.Prompt);
  // Text A sits inside both scopes, so it has both conditions, with the enclosing grayoutif at
  // index 0 and the suppressif at index 1.
  ASSERT_EQ(2u, A.Conditions.size());
  EXPECT_EQ(hii::ConditionKind::GrayOutIf, A.Conditions[0].Kind);
  EXPECT_EQ(0x200, A.Conditions[0].Expr.QuestionId);
  EXPECT_EQ(hii::ConditionKind::SuppressIf, A.Conditions[1].Kind);
  EXPECT_EQ(0x201, A.Conditions[1].Expr.QuestionId);
  EXPECT_EQ(2u, A.Conditions[1].Expr.Value);

  const hii::Statement &B = Set.Statements[1];
  // The END of the suppressif comes before text B, so only the grayoutif still applies; by text C
  // both scopes are closed. A scope that was not dropped at its END would show up in one of these
  // two.
  ASSERT_EQ(1u, B.Conditions.size());
  EXPECT_EQ(hii::ConditionKind::GrayOutIf, B.Conditions[0].Kind);
  EXPECT_TRUE(Set.Statements[2].Conditions.empty());

  const hii::Statement &OneOf = Set.Statements[3];
  // A condition inside the question's scope belongs to the option it encloses, not to the question
  // or to the option before it.
  EXPECT_TRUE(OneOf.Conditions.empty());
  ASSERT_EQ(2u, OneOf.Options.size());
  EXPECT_TRUE(OneOf.Options[0].Conditions.empty());
  ASSERT_EQ(1u, OneOf.Options[1].Conditions.size());
  EXPECT_EQ(0x200, OneOf.Options[1].Conditions[0].Expr.QuestionId);
  EXPECT_EQ(0u, OneOf.Options[1].Conditions[0].Expr.Value);

  const hii::Statement &InForm2 = Set.Statements[4];
  EXPECT_EQ(2, InForm2.FormId);
  EXPECT_EQ(1u, InForm2.FormIndex);
  // The disableif stands outside the form, yet the statement lists it too. Its conditions can
  // therefore be evaluated without looking at the form, which has the same condition in its own
  // list.
  ASSERT_EQ(1u, InForm2.Conditions.size());
  EXPECT_EQ(hii::ConditionKind::DisableIf, InForm2.Conditions[0].Kind);
  EXPECT_EQ(hii::ExprKind::True, InForm2.Conditions[0].Expr.Kind);
  EXPECT_TRUE(Set.Forms[0].Conditions.empty());
  ASSERT_EQ(1u, Set.Forms[1].Conditions.size());
  // Forms hold indices into Set.Statements, not copies, so inserting or removing a statement would
  // shift what they refer to. The count runs on over the form boundary, which is why form 2 starts
  // at 4.
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3}), Set.Forms[0].Statements);
  EXPECT_EQ((std::vector<size_t>{4}), Set.Forms[1].Statements);
  EXPECT_EQ(&Set.Statements[3], Set.FindQuestion(0x202));
  // Question 0x200 is mentioned in conditions but no statement defines it, so the lookup gives
  // null.
  EXPECT_EQ(nullptr, Set.FindQuestion(0x200));
}

TEST(IfrModel, ChecksValueRefreshAndLockedInsideAQuestion) {
  // Each check is a scope with its parameters in the payload and its expression as the children.
  // The three compare the question with 7, 8 and 9, so that a mixed-up expression would show.
  Bytes Body = Scope(EFI_IFR_NUMERIC_OP,
                     QuestionHeader(70, 71, 0x130, 6, 0, 0).U8(EFI_IFR_NUMERIC_SIZE_1).U8(0).U8(10).U8(1),
                     Bytes()
                         .Add(Scope(EFI_IFR_INCONSISTENT_IF_OP, Bytes().U16(500), EqIdVal(0x130, 7)))
                         .Add(Scope(EFI_IFR_NO_SUBMIT_IF_OP, Bytes().U16(501), EqIdVal(0x130, 8)))
                         .Add(Scope(EFI_IFR_WARNING_IF_OP, Bytes().U16(502).U8(5), EqIdVal(0x130, 9)))
                         .Add(Scope(EFI_IFR_VALUE_OP, {}, Op(EFI_IFR_UINT8_OP, Bytes().U8(4))))
                         .Add(Op(EFI_IFR_REFRESH_OP, Bytes().U8(3)))
                         .Add(Op(EFI_IFR_LOCKED_OP)));
  hii::FormSet Set = ParseOneFormSet(StandardFormSet(Body));
  ASSERT_EQ(1u, Set.Statements.size());
  const hii::Statement &S = Set.Statements[0];
  // These go into Checks and not Conditions: they enclose an expression instead of a statement,
  // and they keep the order of their opcodes.
  ASSERT_EQ(3u, S.Checks.size());
  EXPECT_EQ(hii::CheckKind::InconsistentIf, S.Checks[0].Kind);
  EXPECT_EQ(500, S.Checks[0].Message);
  EXPECT_EQ(7u, S.Checks[0].Expr.Value);
  EXPECT_EQ(hii::CheckKind::NoSubmitIf, S.Checks[1].Kind);
  EXPECT_EQ(hii::CheckKind::WarningIf, S.Checks[2].Kind);
  EXPECT_EQ(502, S.Checks[2].Message);
  // Only the warning has a byte after its message ID, and it ends up here as 5.
  EXPECT_EQ(5, S.Checks[2].TimeOut);
  // A VALUE directly in the question's scope belongs to the question. Inside a DEFAULT scope the
  // same opcode sets the expression of that default instead.
  ASSERT_TRUE(S.ValueExpr.has_value());
  EXPECT_EQ(4u, S.ValueExpr->Value);
  EXPECT_EQ(3, S.RefreshInterval);
  EXPECT_TRUE(S.Locked);
}

TEST(IfrModel, StructureErrorsNameTheOpcode) {
  Bytes Header;
  // The payload is 16 + 2 + 2 + 1 = 21 bytes, so the opcode takes 23. With the 4-byte package
  // header the first child of the formset is at 27, the base of the offsets below.
  Header.Guid(TestFormSetGuid).U16(2).U16(3).U8(0);
  // Errors in the structure point at the offending opcode: the inner form is at 27 + 6, past the
  // outer form's opcode. Errors in an expression point into it: the two leftover values are
  // reported at the first of them, 27 + 2, and the AND at 27 + 2 + 2, after SUPPRESS_IF or
  // GRAY_OUT_IF and TRUE.
  struct Case {
    const char *Name;
    Bytes Ops;
    size_t Offset; // in the form package
    const char *Message;
  } Cases[] = {
      {"form outside a formset", Scope(EFI_IFR_FORM_OP, Bytes().U16(1).U16(2), {}), 4, "FORM opcode outside a formset"},
      {"form inside a form",
       Scope(EFI_IFR_FORM_SET_OP, Header,
             Scope(EFI_IFR_FORM_OP, Bytes().U16(1).U16(2), Scope(EFI_IFR_FORM_OP, Bytes().U16(2).U16(2), {}))),
       4 + 23 + 6, "FORM opcode inside a form"},
      {"condition without expression",
       Scope(EFI_IFR_FORM_SET_OP, Header, Scope(EFI_IFR_SUPPRESS_IF_OP, {}, Op(EFI_IFR_TEXT_OP, Bytes().U16(1).U16(0).U16(0)))),
       4 + 23, "SUPPRESS_IF opcode: its scope has no expression"},
      {"expression leaving two values",
       Scope(EFI_IFR_FORM_SET_OP, Header, Scope(EFI_IFR_SUPPRESS_IF_OP, {}, Bytes().Add(Op(EFI_IFR_TRUE_OP)).Add(Op(EFI_IFR_FALSE_OP)))),
       4 + 23 + 2, "expression leaves 2 values on the stack, not one"},
      {"AND short of an operand",
       Scope(EFI_IFR_FORM_SET_OP, Header, Scope(EFI_IFR_GRAY_OUT_IF_OP, {}, Bytes().Add(Op(EFI_IFR_TRUE_OP)).Add(Op(EFI_IFR_AND_OP)))),
       4 + 23 + 2 + 2, "AND opcode takes 2 operands, the stack holds 1"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // The package stays in a variable because Span() only points into its bytes.
    Bytes Package = FormPackage(Each.Ops);
    hii::Result<hii::PackageSet> Parsed = hii::ParsePackage(Package.Span());
    // This must be fatal, since Error() is read next and there would be none after a successful
    // parse.
    ASSERT_FALSE(Parsed.Ok());
    EXPECT_EQ(Each.Offset, Parsed.Error().Offset) << Parsed.Error().ToString();
    EXPECT_EQ(Each.Message, Parsed.Error().Message);
  }
}

} // namespace
