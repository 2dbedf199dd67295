// The Security formset as compiled: its pages, the questions that handlers
// answer, the hidden state bytes, and what the flag bytes show, hide and gray.
#include "SetupForms.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

using namespace setupforms;
using hii::StatementKind;

// Varstore IDs of the formset.
constexpr EFI_VARSTORE_ID ZySecurityOptions = 0x0004;
constexpr EFI_VARSTORE_ID PlatformSupport = 0x000A;
constexpr EFI_VARSTORE_ID SetupMiscMemFlags = 0x000E;
constexpr EFI_VARSTORE_ID TpmOptions = 0x000F;
constexpr EFI_VARSTORE_ID SecurityMemFlags = 0x0018;
constexpr EFI_VARSTORE_ID ZyDriveLock = 0x0019;
constexpr EFI_VARSTORE_ID PwDisplay = 0x002D;
constexpr EFI_VARSTORE_ID SmcSupport = 0x003C; // A3521D6A
constexpr EFI_VARSTORE_ID ZyMbrSaveRestore = 0x001B;
constexpr EFI_VARSTORE_ID AdminAtPowerOnAuthPolicy = 0x003E;
constexpr EFI_VARSTORE_ID SoftwareGuardTech = 0x8604;
// Actions and references in the tables below carry this value because they store nothing, and the
// last test skips its varstore check for such questions.
constexpr EFI_VARSTORE_ID NoStore = 0;

// The helpers and tests below all reach the formset through this call, and several tables keep
// addresses of its statements while they run, so it must return a reference and not a copy.
const hii::FormSet &Security() { return Get(Formset::Security); }

// The list is built anew on each call, and Hidden looks a byte up in it, so the tests name hidden
// state by varstore and offset and need no fixed question IDs.
std::vector<const hii::Statement *> HiddenState() { return HiddenStateOf(Security()); }

// The hidden question that mirrors a byte (the test fails when there is none).
EFI_QUESTION_ID Hidden(EFI_VARSTORE_ID Store, UINT16 Offset) { return MirrorOf(HiddenState(), Store, Offset); }

// The condition tables store the address of the result, so this must stay a reference to an object
// that outlives the call.
const hii::Statement &Question(EFI_QUESTION_ID Id) { return QuestionOf(Security(), Id); }

// The visible statement of a form whose prompt reads Text (first match).
const hii::Statement &ByPrompt(EFI_FORM_ID Form, const std::u16string &Text) {
  // Hidden state is skipped before the text is compared. The comparison is exact, spaces included:
  // "Password Minimum Length " is found only with its trailing space. Where two statements of a
  // form share a prompt, the earlier one wins, so use Question or RefTo to reach the other.
  for (const hii::Statement *S : StatementsOf(Security(), Form)) {
    if (!IsHiddenState(*S) && EnglishText(S->Prompt) == Text) {
      return *S;
    }
  }
  // The function returns a reference, so it cannot use an ASSERT macro, which needs a void
  // function. It records a failure and lets the caller go on. The form number prints in decimal,
  // so form 0x0010 reads as 16.
  ADD_FAILURE() << "no statement \"" << Utf8(Text) << "\" on form " << Form;
  // It is static so that the returned reference stays valid after the call. The caller then works
  // on an empty statement, and its later checks may fail as a consequence of the one above.
  static const hii::Statement None{};
  return None;
}

// The reference of a form that leads to Target.
const hii::Statement &RefTo(EFI_FORM_ID Form, EFI_FORM_ID Target) {
  // The search goes by target and not by prompt, and the kind is checked first because a form
  // target has a meaning only on a reference.
  for (const hii::Statement *S : StatementsOf(Security(), Form)) {
    if (S->Kind == StatementKind::Ref && S->RefFormId == Target) {
      return *S;
    }
  }
  // As in ByPrompt, a missing reference fails the test without ending it, and the caller receives
  // an empty statement.
  ADD_FAILURE() << "no reference from form " << Form << " to form " << Target;
  static const hii::Statement None{};
  return None;
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

TEST(SecurityFormset, TwelveFormsInOrderWithTheirTitlesAndContents) {
  // A row pairs a form with its title and eight counts, in the column order given above the table.
  // For form 0x0001 that means 5 texts, 2 checkboxes, 1 one-of, 5 actions and 7 references, and
  // those 7 are the targets listed in ReferencesLeadToTheirPages. The counts leave out hidden
  // state: form 0x0010 adds up to 13 here, although the 34 hidden statements stand at its end.
  struct Row {
    EFI_FORM_ID Id;
    std::u16string Title;
    Contents Expected;
  };
  //         texts subt. checkb. one-ofs actions refs numerics labels
  const Row Rows[] = {
      {0x0001, u"Password Settings", {5, 0, 2, 1, 5, 7, 0, 0}},
      {0x0002, u"Password Policies", {0, 0, 5, 1, 0, 0, 1, 0}},
      {0x000F, u"Administrator Authentication Policies", {0, 0, 5, 0, 0, 0, 0, 0}},
      {0x0003, u"TPM Embedded Security", {1, 0, 1, 3, 0, 0, 0, 0}},
      {0x000C, u"Hard Drive Utilities", {0, 0, 3, 1, 0, 2, 0, 0}},
      {0x0007, u"Restore Security Settings to Factory Defaults", {0, 0, 0, 0, 1, 1, 0, 0}},
      {0x9420, u"Smart Cover", {0, 0, 0, 3, 0, 0, 0, 0}},
      {0x0008, u"Select a Drive", {0, 0, 0, 0, 0, 0, 0, 2}},
      {0x0009, u"DriveLock Security Options", {11, 0, 1, 0, 5, 2, 0, 0}},
      {0x000E, u"DriveLock Security Options", {9, 0, 1, 0, 4, 2, 0, 0}},
      {0x000A, u"Select a Drive", {0, 0, 0, 0, 0, 0, 0, 2}},
      {0x0010, u"Secure Boot Configuration", {6, 0, 5, 2, 0, 0, 0, 0}},
  };
  const hii::FormSet &Set = Security();
  // The title is compared as a string ID. DialogAndPromptTextsStandUnderTheirIds checks that 1130
  // reads "Security".
  EXPECT_EQ(1130, Set.Title);
  // This has to be an ASSERT: the loop uses the row index on Set.Forms, and a formset with fewer
  // forms would be read past its end.
  ASSERT_EQ(std::size(Rows), Set.Forms.size());
  for (size_t Index = 0; Index < std::size(Rows); Index++) {
    // Rows and forms are matched by position, so a form that moves fails even if its contents are
    // unchanged.
    const Row &R = Rows[Index];
    SCOPED_TRACE(testing::Message() << "form " << std::hex << R.Id);
    EXPECT_EQ(R.Id, Set.Forms[Index].Id);
    EXPECT_EQ(Utf8(R.Title), Utf8(EnglishText(Set.Forms[Index].Title)));
    EXPECT_EQ(R.Expected, ContentsOf(Security(), R.Id));
  }
}

TEST(SecurityFormset, DriveListsHoldOnlyTheirLabels) {
  const std::pair<EFI_FORM_ID, std::vector<UINT16>> Lists[] = {
      {0x0008, {0x000A, 0xFFFF}},  // one insertion point, closed by the usual end label
      {0x000A, {0x0001, 0x0002}},  // a start and an end label of their own
  };
  for (const auto &[Form, Labels] : Lists) {
    std::vector<UINT16> Found;
    for (const hii::Statement *S : StatementsOf(Security(), Form)) {
      // A statement of another kind ends the test here, before its label number is read as if it
      // had one.
      ASSERT_EQ(StatementKind::Label, S->Kind) << "form " << Form;
      Found.push_back(S->LabelNumber);
    }
    // Vector equality covers the numbers, their order and their count, so a third label or a
    // swapped pair fails.
    EXPECT_EQ(Labels, Found) << "form " << Form;
  }
}

TEST(SecurityFormset, ReferencesLeadToTheirPages) {
  // Targets are gathered in statement order and duplicates are kept, so the comparisons below also
  // fix the order of the references on the page and catch a repeated one.
  auto Targets = [](EFI_FORM_ID Form) {
    std::vector<EFI_FORM_ID> Result;
    for (const hii::Statement *S : StatementsOf(Security(), Form)) {
      if (S->Kind == StatementKind::Ref) {
        Result.push_back(S->RefFormId);
      }
    }
    return Result;
  };
  // A new page linked from the first form needs an entry here as well as a higher reference count
  // in the forms table.
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x0002, 0x000F, 0x0003, 0x0010, 0x9420, 0x000C, 0x0007}), Targets(0x0001));
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x0008, 0x000A}), Targets(0x000C));
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x0001}), Targets(0x0007));
  // "Continue" returns to Hard Drive Utilities, the other to the drive list.
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x000C, 0x0008}), Targets(0x0009));
  EXPECT_EQ((std::vector<EFI_FORM_ID>{0x000C, 0x0008}), Targets(0x000E));
}

// ---------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------

TEST(SecurityFormset, InteractiveQuestionsAndOnlyThemCarryTheCallbackFlag) {
  // Rows that use Cb alone state that the question needs no reset. 0x3012 is the one row that adds
  // the reset flag.
  constexpr UINT8 Cb = EFI_IFR_FLAG_CALLBACK;
  // A row gives question ID, form, kind, flags, varstore, offset and prompt. Two questions may
  // edit one byte: 0x2026 on form 0x0009 and 0x2030 on form 0x000E both store to ZyDriveLock byte
  // 9, under separate IDs because a question ID has to be unique within the formset.
  const QuestionRow Rows[] = {
      {0x2027, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Create BIOS Administrator Password"},
      {0x2015, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Change BIOS Administrator Password"},
      {0x2028, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Create POST Power-On Password"},
      {0x2014, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Change POST Power-On Password"},
      {0x201C, 0x0001, StatementKind::Action, Cb, NoStore, 0, u"Restore Security Settings to Factory Defaults"},
      {0x940B, 0x0001, StatementKind::Ref, Cb, NoStore, 0, u"Smart Cover"},
      {0x3012, 0x0001, StatementKind::OneOf, Cb | EFI_IFR_FLAG_RESET_REQUIRED, SoftwareGuardTech, 1,
       u"Intel Software Guard Extensions (SGX)"},
      {0x201D, 0x0007, StatementKind::Action, Cb, NoStore, 0, u"Yes"},
      {0x0010, 0x000F, StatementKind::Checkbox, Cb, ZySecurityOptions, 12,
       u"Prompt for Admin authentication on F9 (Boot Menu)"},
      {0x0011, 0x000F, StatementKind::Checkbox, Cb, ZySecurityOptions, 13,
       u"Prompt for Admin authentication on F11 (System Recovery)"},
      {0x0012, 0x000F, StatementKind::Checkbox, Cb, ZySecurityOptions, 14,
       u"Prompt for Admin authentication on F12 (Network Boot)"},
      {0x0013, 0x000F, StatementKind::Checkbox, Cb, ZySecurityOptions, 15,
       u"Prompt for Admin authentication on Capsule Update"},
      {0x0014, 0x000F, StatementKind::Checkbox, Cb, AdminAtPowerOnAuthPolicy, 0,
       u"BIOS Administrator visible at Power-on Authentication"},
      {0x2016, 0x0003, StatementKind::OneOf, Cb, TpmOptions, 0, u"TPM Device"},
      {0x2017, 0x0003, StatementKind::Checkbox, Cb, TpmOptions, 1, u"TPM State"},
      {0x2018, 0x0003, StatementKind::OneOf, Cb, TpmOptions, 2, u"Clear TPM"},
      {0x2026, 0x0009, StatementKind::Checkbox, Cb, ZyDriveLock, 9, u"Automatic DriveLock"},
      {0x2022, 0x0009, StatementKind::Action, Cb, NoStore, 0, u"Set DriveLock Master Password"},
      {0x2020, 0x0009, StatementKind::Action, Cb, NoStore, 0, u"Change DriveLock Master Password"},
      {0x2021, 0x0009, StatementKind::Action, Cb, NoStore, 0, u"Enable DriveLock"},
      {0x201E, 0x0009, StatementKind::Action, Cb, NoStore, 0, u"Change DriveLock User Password"},
      {0x201F, 0x0009, StatementKind::Action, Cb, NoStore, 0, u"Disable DriveLock"},
      {0x301B, 0x0009, StatementKind::Ref, Cb, NoStore, 0, u"Continue"},
      {0x2030, 0x000E, StatementKind::Checkbox, Cb, ZyDriveLock, 9, u"Automatic DriveLock"},
      {0x3028, 0x000E, StatementKind::Action, Cb, NoStore, 0, u"Enable DriveLock"},
      {0x3029, 0x000E, StatementKind::Action, Cb, NoStore, 0, u"Change DriveLock Administrator Password"},
      {0x302B, 0x000E, StatementKind::Action, Cb, NoStore, 0, u"Change DriveLock User Password"},
      {0x302A, 0x000E, StatementKind::Action, Cb, NoStore, 0, u"Disable DriveLock"},
      {0x302C, 0x000E, StatementKind::Ref, Cb, NoStore, 0, u"Continue"},
      {0x202B, 0x0010, StatementKind::Checkbox, Cb, SecurityMemFlags, 10, u"Secure Boot"},
      {0x3019, 0x0010, StatementKind::Checkbox, Cb, SecurityMemFlags, 4, u"Import Custom Secure Boot keys"},
      {0x201A, 0x0010, StatementKind::Checkbox, Cb, SecurityMemFlags, 3, u"Clear Secure Boot keys"},
      {0x201B, 0x0010, StatementKind::Checkbox, Cb, SecurityMemFlags, 5,
       u"Reset Secure Boot keys to factory defaults"},
  };
  // The first loop checks that the listed questions are as described and remembers their IDs. The
  // second loop covers the other direction, so a question that gains a flag without gaining a row
  // is reported.
  std::set<EFI_QUESTION_ID> Listed;
  for (const QuestionRow &R : Rows) {
    Listed.insert(R.Id);
    ExpectAsListed(Security(), R);
  }
  for (const hii::Statement &S : Security().Statements) {
    // A question with the reset flag alone counts as interactive too, and statements that are not
    // questions are left out because they have no question flags to judge.
    if (S.IsQuestion && (S.QuestionFlags & (EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED)) != 0) {
      EXPECT_TRUE(Listed.count(S.QuestionId)) << "unexpected interactive question " << std::hex << S.QuestionId;
    }
  }
}

TEST(SecurityFormset, PasswordPoliciesStoreWhatThePasswordFlowsRead) {
  // The minimum length: two bytes at the start of the options, 4 to 32, 8 by default.
  const hii::Statement &Length = ByPrompt(0x0002, u"Password Minimum Length ");
  EXPECT_EQ(StatementKind::Numeric, Length.Kind);
  // The prompt is checked by ID as well, because DefaultsAreTwoOptionsAndTheMinimumLength
  // recognizes this numeric by prompt 1000.
  EXPECT_EQ(1000, Length.Prompt);
  EXPECT_EQ(ZySecurityOptions, Length.VarStoreId);
  EXPECT_EQ(0, Length.VarOffset);
  // Two bytes at offset 0 fill bytes 0 and 1, which is why the first checkbox below starts at byte
  // 2. A wider field would overlap it.
  EXPECT_EQ(2u, Length.Width);
  EXPECT_EQ(4u, Length.Minimum);
  EXPECT_EQ(32u, Length.Maximum);
  const hii::Default *Standard = Length.FindDefault(0);
  // The pointer is dereferenced next, so a missing default has to end the test here.
  ASSERT_NE(nullptr, Standard);
  // A numeric has no options that could carry a default flag, so its default has to come from an
  // opcode of its own.
  EXPECT_EQ(hii::DefaultSource::DefaultOp, Standard->Source);
  EXPECT_EQ(8u, Standard->Value.Number);

  // The checkboxes share their prompts with the lines of the policy message.
  const std::pair<UINT16, EFI_STRING_ID> Required[] = {{2, 1144}, {3, 1145}, {4, 1146}, {5, 1147}};
  for (const auto &[Offset, Line] : Required) {
    // The box is found by the English text of the string and its prompt ID is compared afterwards.
    // The text alone would also match a second string with the same wording, and the box would
    // then no longer share its string with the policy message.
    const hii::Statement &Box = ByPrompt(0x0002, EnglishText(Line));
    EXPECT_EQ(StatementKind::Checkbox, Box.Kind) << Line;
    EXPECT_EQ(Line, Box.Prompt);
    EXPECT_EQ(ZySecurityOptions, Box.VarStoreId) << Line;
    EXPECT_EQ(Offset, Box.VarOffset) << Line;
  }
  const hii::Statement &Spaces = ByPrompt(0x0002, u"Are spaces allowed in password?");
  EXPECT_EQ(ZySecurityOptions, Spaces.VarStoreId);
  EXPECT_EQ(6, Spaces.VarOffset);

  // The jumper check reads byte 11 as 1 = Honor.
  const hii::Statement &Jumper = ByPrompt(0x0002, u"Clear Password Jumper");
  EXPECT_EQ(StatementKind::OneOf, Jumper.Kind);
  EXPECT_EQ(ZySecurityOptions, Jumper.VarStoreId);
  EXPECT_EQ(11, Jumper.VarOffset);
  // Keying by option text makes the order of the options irrelevant, while an additional option
  // with another text or a swapped value still fails the comparison below.
  std::map<std::string, UINT64> Values;
  for (const hii::Option &O : Jumper.Options) {
    Values[Utf8(EnglishText(O.Text))] = O.Value.Number;
  }
  EXPECT_EQ((std::map<std::string, UINT64>{{"Honor", 1}, {"Ignore", 0}}), Values);
}

TEST(SecurityFormset, DefaultsAreTwoOptionsAndTheMinimumLength) {
  int FlaggedOptions = 0;
  for (const hii::Statement &S : Security().Statements) {
    for (const hii::Option &O : S.Options) {
      // An option that carries both the standard and the manufacturing flag adds one to the count,
      // not two.
      if (O.Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) {
        FlaggedOptions++;
      }
    }
    if (S.Kind == StatementKind::Checkbox) {
      EXPECT_TRUE(S.Defaults.empty()) << "checkbox " << std::hex << S.QuestionId;
    }
    // The minimum length is exempt by its prompt ID. Hidden statements are not skipped in this
    // loop, so a hidden numeric with a default would fail as well.
    if (S.Kind == StatementKind::Numeric && S.Prompt != 1000) {
      EXPECT_TRUE(S.Defaults.empty()) << "numeric " << std::hex << S.QuestionId;
    }
  }
  // The count runs over the whole formset, so flagging one more option on any page means changing
  // this number.
  EXPECT_EQ(2, FlaggedOptions);
}

TEST(SecurityFormset, EveryVisibleQuestionHasAPromptAndAHelpText) {
  for (const hii::Statement &S : Security().Statements) {
    // Hidden state is never shown to the user and so is not held to having a prompt or a help
    // text.
    if (!S.IsQuestion || IsHiddenState(S)) {
      continue;
    }
    ExpectPromptAndHelp(S);
  }
}

// ---------------------------------------------------------------------------
// Hidden state
// ---------------------------------------------------------------------------

TEST(SecurityFormset, HiddenStateClosesTheLastFormWithOneByteMirrors) {
  const std::vector<const hii::Statement *> Hidden = HiddenState();
  // A new hidden byte changes this count, and its position among the others can shift question IDs
  // that tests use as literals, such as 0x0027 below.
  ASSERT_EQ(34u, Hidden.size());
  ExpectHiddenMirrors(Hidden, Security().Forms.back().Id, 0x0023);
  // The condition tests write 0x0027 directly to take write access away. That works only while it
  // is the same question that Permissive sets through Hidden(SetupMiscMemFlags, 0); otherwise the
  // override would land on another question and access would stay granted.
  const hii::Statement &WriteAccess = Question(0x0027);
  EXPECT_TRUE(IsHiddenState(WriteAccess));
  EXPECT_EQ(SetupMiscMemFlags, WriteAccess.VarStoreId);
  EXPECT_EQ(0, WriteAccess.VarOffset);
}

TEST(SecurityFormset, EveryHiddenByteIsTestedAndNoneIsAlsoEdited) {
  ExpectHiddenTestedAndNotEdited(Security(), HiddenState());
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

TEST(SecurityFormset, EveryStringOfTheSecuritySetIsPresent) {
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  // Both ends of a range are included, so {803, 804} checks two strings.
  std::vector<std::pair<EFI_STRING_ID, EFI_STRING_ID>> Ranges = {
      {718, 780}, {803, 804}, {808, 811}, {984, 1003}, {1077, 1178}};
  for (const auto &[First, Last] : Ranges) {
    // The counter has the type of a string ID, which is 16 bits wide. A range ending at 0xFFFF
    // would make it wrap to 0 and never finish.
    for (EFI_STRING_ID Id = First; Id <= Last; Id++) {
      // This checks presence alone. The wording of selected strings is compared in the next test.
      EXPECT_NE(nullptr, English->Find(Id)) << "string " << Id;
    }
  }
}

TEST(SecurityFormset, DialogAndPromptTextsStandUnderTheirIds) {
  // The texts are compared exactly, including doubled, leading and trailing spaces. The numbers
  // matter as much as the words, since other tests refer to 1000, 1130 and 1144 to 1147 by ID.
  const std::pair<EFI_STRING_ID, std::u16string> Texts[] = {
      {984, u"BIOS Administrator Password"},
      {985, u"POST Power-On Password"},
      {987, u"Change BIOS Administrator Password"},
      {989, u"Change POST Power-On Password"},
      {990, u"Enter BIOS Administrator Password"},
      {991, u"Enter POST Power-On Password"},
      {992, u"Please re-enter your password to confirm"},
      {993, u"Passwords are not the same, Please try again"},
      {994, u"Passwords must contain characters.  Please try again."},
      {995, u"Please type in your old password"},
      {996, u"Please type in your new password"},
      {997, u"Invalid Password"},
      {998, u"Error : Doesn't meet the Password Policy requirements "},
      {999, u"Please select another password that meets all of the following criteria "},
      {1000, u"Password Minimum Length "},
      {1001, u"Spaces are NOT allowed.                  "},
      {1002, u"BIOS Administrator Credentials"},
      {1003, u"Invalid Credentials"},
      {1078, u"Change DriveLock Administrator Password"},
      {1130, u"Security"},
      {1131, u"Secure Boot Configuration"},
      {1142, u"Password Policies"},
      {1144, u"At least one symbol required"},
      {1145, u"At least one number required"},
      {1146, u"At least one upper case character required"},
      {1147, u"At least one lower case character required"},
      {1166, u"  Clear Password Jumper has been removed."},
      {1167, u"     Replace jumper to set a password."},
      {1168, u""},
      {1169, u"Clear Password Jumper Error"},
      {1170, u"Confirm"},
  };
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  for (const auto &[Id, Text] : Texts) {
    const std::u16string *Found = English->Find(Id);
    // A missing string ends the test before the pointer is read, whereas a wrong text is reported
    // and the loop goes on.
    ASSERT_NE(nullptr, Found) << "string " << Id;
    EXPECT_EQ(Utf8(Text), Utf8(*Found)) << "string " << Id;
  }
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

// A machine where everything is present and allowed: write access, both
// passwords set, TPM, SGX, keys unprotected, a DriveLock-capable drive.
Values Permissive() {
  // The keys are question IDs. Most are hidden mirrors looked up by byte, but 0x2016 and 0x2017
  // are the visible TPM device and state questions, given answers here because conditions can test
  // those too. Bytes that lock something when set, such as SecurityMemFlags 6, ZyDriveLock 3 and
  // both PwDisplay bytes, are left out, and tests that need them add them through With.
  return {
      {Hidden(SetupMiscMemFlags, 0), 1}, {Hidden(SetupMiscMemFlags, 1), 1}, {Hidden(SetupMiscMemFlags, 2), 1},
      {Hidden(PlatformSupport, 24), 1},  {Hidden(PlatformSupport, 25), 1},  {Hidden(PlatformSupport, 27), 1},
      {Hidden(SecurityMemFlags, 0), 1},  {Hidden(SecurityMemFlags, 7), 1},  {Hidden(SecurityMemFlags, 8), 1},
      {Hidden(SecurityMemFlags, 9), 1},  {Hidden(SoftwareGuardTech, 0), 1}, {Hidden(ZyDriveLock, 0), 1},
      {Hidden(ZyDriveLock, 11), 1},      {Hidden(ZyMbrSaveRestore, 1), 1},  {0x2016, 1},
      {0x2017, 1},
  };
}

// Base is taken by value, so the caller's set stays as it was. A change replaces an existing
// answer or adds a new one: {AdminSet, 0} turns the permissive 1 into 0, while {Frozen, 1} adds an
// entry that Permissive does not have.
Values With(Values Base, const Values &Changes) {
  for (const auto &[Id, Value] : Changes) {
    Base[Id] = Value;
  }
  return Base;
}

TEST(SecurityFormset, SetPasswordsSwapCreateForChange) {
  const EFI_QUESTION_ID AdminSet = Hidden(SetupMiscMemFlags, 1);
  const EFI_QUESTION_ID PowerOnSet = Hidden(SetupMiscMemFlags, 2);
  for (UINT64 Set : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "password set " << Set);
    // One password varies while the other stays set, which shows that each pair of actions follows
    // its own byte.
    const Values Admin = With(Permissive(), {{AdminSet, Set}});
    EXPECT_EQ(Set == 0, Visible(Security(), Question(0x2027), Admin));
    EXPECT_EQ(Set == 1, Visible(Security(), Question(0x2015), Admin));
    const Values PowerOn = With(Permissive(), {{PowerOnSet, Set}});
    EXPECT_EQ(Set == 0, Visible(Security(), Question(0x2028), PowerOn));
    EXPECT_EQ(Set == 1, Visible(Security(), Question(0x2014), PowerOn));
  }
  // Restoring the defaults: the credential prompt with an administrator
  // password, a confirmation page without one.
  const hii::Statement &Ref = RefTo(0x0001, 0x0007);
  for (UINT64 Set : {0, 1}) {
    const Values Admin = With(Permissive(), {{AdminSet, Set}});
    // The two ways to restore defaults exclude each other: with AdminSet 1 the action 0x201C shows
    // and the reference is hidden, and with 0 it is the other way round.
    EXPECT_EQ(Set == 1, Visible(Security(), Question(0x201C), Admin)) << Set;
    EXPECT_EQ(Set == 0, Visible(Security(), Ref, Admin)) << Set;
  }
}

TEST(SecurityFormset, WithoutWriteAccessTheProtectedItemsAreGrayed) {
  // This is the mirror of SetupMiscMemFlags byte 0, as
  // HiddenStateClosesTheLastFormWithOneByteMirrors confirms.
  const EFI_QUESTION_ID WriteAccess = 0x0027;
  const EFI_QUESTION_ID AdminSet = Hidden(SetupMiscMemFlags, 1);
  const EFI_QUESTION_ID LegacyPlatform = Hidden(PlatformSupport, 38);
  struct Row {
    const hii::Statement *Item;
    Values Setting; // on top of the permissive machine
    bool GrayedWithoutAccess;
  };
  // Settings are there to bring an item into view. Create (0x2027) needs AdminSet 0, and the
  // Secure Boot checkbox 0x202B needs LegacyPlatform 0 where the combined legacy setting needs 1.
  // The two power-on password actions are the rows that expect false: they stay usable without
  // write access.
  const Row Rows[] = {
      {&Question(0x2027), {{AdminSet, 0}}, true},
      {&Question(0x2015), {}, true},
      {&Question(0x2028), {{Hidden(SetupMiscMemFlags, 2), 0}}, false},
      {&Question(0x2014), {}, false},
      {&Question(0x3012), {}, true},
      {&ByPrompt(0x0001, u"System Management Command"), {{Hidden(SmcSupport, 0), 1}}, true},
      {&Question(0x2016), {}, true},
      {&Question(0x2017), {}, true},
      {&Question(0x2018), {}, true},
      {&ByPrompt(0x0003, u"TPM Activation Policy"), {}, true},
      {&ByPrompt(0x0010, u"Configure Legacy Support and Secure Boot"), {{LegacyPlatform, 1}}, true},
      {&Question(0x202B), {{LegacyPlatform, 0}}, true},
      {&Question(0x3019), {}, true},
      {&Question(0x201A), {}, true},
      {&Question(0x201B), {}, true},
      {&ByPrompt(0x0010, u"Enable MS UEFI CA key"), {}, true},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(Utf8(EnglishText(R.Item->Prompt)));
    const Values Allowed = With(Permissive(), R.Setting);
    // Visibility comes first because the gray state of a hidden item would say nothing about what
    // the user sees. If a visibility condition changes, the row's Setting has to follow.
    ASSERT_TRUE(Visible(Security(), *R.Item, Allowed));
    // The item must be usable with access, so that a gray result on the next check can come only
    // from write access going from 1 to 0.
    EXPECT_FALSE(Grayed(Security(), *R.Item, Allowed));
    EXPECT_EQ(R.GrayedWithoutAccess, Grayed(Security(), *R.Item, With(Allowed, {{WriteAccess, 0}})));
  }
}

TEST(SecurityFormset, PasswordStateAndDisplayLocksGrayTheirItems) {
  const EFI_QUESTION_ID AdminSet = Hidden(SetupMiscMemFlags, 1);
  const EFI_QUESTION_ID PowerOnSet = Hidden(SetupMiscMemFlags, 2);
  const hii::Statement &Policies = ByPrompt(0x0001, u"Password Policies");
  const hii::Statement &AuthPolicies = ByPrompt(0x0001, u"Administrator Authentication Policies");
  struct Row {
    const hii::Statement *Item;
    Values Setting;
    // This name hides the Grayed function inside the struct alone, so the call in the loop below
    // still reaches the function.
    bool Grayed;
  };
  // Password Policies is gray only when neither password is set, so either one opens it, while the
  // authentication policies need the administrator password: {0, 1} leaves them gray. PwDisplay
  // byte 0 locks the administrator password actions and byte 1 the power-on ones, and the two
  // crossed rows that expect false show that neither byte affects the other pair.
  const Row Rows[] = {
      {&Policies, {{AdminSet, 0}, {PowerOnSet, 0}}, true},
      {&Policies, {{AdminSet, 0}, {PowerOnSet, 1}}, false},
      {&Policies, {{AdminSet, 1}, {PowerOnSet, 0}}, false},
      {&AuthPolicies, {{AdminSet, 0}, {PowerOnSet, 1}}, true},
      {&AuthPolicies, {{AdminSet, 1}, {PowerOnSet, 0}}, false},
      {&Question(0x2026), {{AdminSet, 0}}, true},
      {&Question(0x2030), {{AdminSet, 0}}, true},
      {&Question(0x2026), {{AdminSet, 1}}, false},
      {&Question(0x2030), {{AdminSet, 1}}, false},
      {&Question(0x2015), {{Hidden(PwDisplay, 0), 1}}, true},
      {&Question(0x2027), {{AdminSet, 0}, {Hidden(PwDisplay, 0), 1}}, true},
      {&Question(0x2015), {{Hidden(PwDisplay, 1), 1}}, false},
      {&Question(0x2014), {{Hidden(PwDisplay, 1), 1}}, true},
      {&Question(0x2028), {{PowerOnSet, 0}, {Hidden(PwDisplay, 1), 1}}, true},
      {&Question(0x2014), {{Hidden(PwDisplay, 0), 1}}, false},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(Utf8(EnglishText(R.Item->Prompt)));
    const Values Given = With(Permissive(), R.Setting);
    // Rows for the Create actions also clear their password byte, since Create is hidden while
    // that password is set and this check would stop the test.
    ASSERT_TRUE(Visible(Security(), *R.Item, Given));
    EXPECT_EQ(R.Grayed, Grayed(Security(), *R.Item, Given));
  }
}

TEST(SecurityFormset, PlatformFeaturesShowTheirItems) {
  const hii::Statement &TpmRef = ByPrompt(0x0001, u"TPM Embedded Security");
  const hii::Statement &Jumper = ByPrompt(0x0002, u"Clear Password Jumper");
  const hii::Statement &Legacy = ByPrompt(0x0010, u"Configure Legacy Support and Secure Boot");
  const hii::Statement &Mbr = ByPrompt(0x000C, u"Save/Restore MBR of the system hard drive");
  const EFI_QUESTION_ID Tpm = Hidden(PlatformSupport, 24);
  const EFI_QUESTION_ID JumperPresent = Hidden(PlatformSupport, 27);
  const EFI_QUESTION_ID LegacyPlatform = Hidden(PlatformSupport, 38);

  EXPECT_TRUE(Visible(Security(), TpmRef, With(Permissive(), {{Tpm, 1}})));
  EXPECT_FALSE(Visible(Security(), TpmRef, With(Permissive(), {{Tpm, 0}})));
  // The value 2 has to show the question too, so the condition cannot be a plain comparison with
  // 1.
  EXPECT_TRUE(Visible(Security(), Jumper, With(Permissive(), {{JumperPresent, 2}})));
  EXPECT_FALSE(Visible(Security(), Jumper, With(Permissive(), {{JumperPresent, 0}})));
  for (UINT64 Present : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "legacy platform " << Present);
    const Values Given = With(Permissive(), {{LegacyPlatform, Present}});
    EXPECT_EQ(Present == 1, Visible(Security(), Legacy, Given));
    // The checkbox 0x202B and the combined legacy setting stand in for each other: a platform
    // value of 1 shows the combined one, and 0 shows the checkbox.
    EXPECT_EQ(Present == 0, Visible(Security(), Question(0x202B), Given));
    EXPECT_EQ(Present == 1, Visible(Security(), Mbr, Given));
  }
  // Without a configurable TPM its device and state settings are locked.
  const Values NoTpmConfig = With(Permissive(), {{Hidden(PlatformSupport, 25), 0}});
  EXPECT_TRUE(Grayed(Security(), Question(0x2016), NoTpmConfig));
  EXPECT_TRUE(Grayed(Security(), Question(0x2017), NoTpmConfig));
  // Without the TPM state flag, its state and clear settings are.
  const Values NoStateChange = With(Permissive(), {{Hidden(SecurityMemFlags, 0), 0}});
  // The device choice depends on the configurable flag but not on this one, so it stays open while
  // state and clear are locked.
  EXPECT_FALSE(Grayed(Security(), Question(0x2016), NoStateChange));
  EXPECT_TRUE(Grayed(Security(), Question(0x2017), NoStateChange));
  EXPECT_TRUE(Grayed(Security(), Question(0x2018), NoStateChange));
}

TEST(SecurityFormset, SecureBootKeyFlagsGrayTheKeysAndShowTheirNotes) {
  // The leading spaces belong to the prompt, and the lookup fails without them.
  const hii::Statement &DisableNote = ByPrompt(0x0010, u"    This selection will disable secure boot");
  const hii::Statement &ProtectedNote =
      ByPrompt(0x0010, u"   Access to the above settings requires Ostrel Secure Boot Keys Protection to be disabled");
  const hii::Statement &MsCa = ByPrompt(0x0010, u"Enable MS UEFI CA key");
  // The two bytes work in opposite directions: 1 in ClearLocked locks, while 0 in KeysOpen locks.
  const EFI_QUESTION_ID ClearLocked = Hidden(SecurityMemFlags, 6);
  const EFI_QUESTION_ID KeysOpen = Hidden(SecurityMemFlags, 9);

  // Byte 6 grays the clear question and hides its note, but leaves importing keys (0x3019) open,
  // so it is narrower than byte 9.
  const Values Locked = With(Permissive(), {{ClearLocked, 1}});
  EXPECT_TRUE(Grayed(Security(), Question(0x201A), Locked));
  EXPECT_FALSE(Visible(Security(), DisableNote, Locked));
  EXPECT_FALSE(Grayed(Security(), Question(0x3019), Locked));
  EXPECT_TRUE(Visible(Security(), DisableNote, Permissive()));

  const Values Protected = With(Permissive(), {{KeysOpen, 0}});
  // Both states are checked for the same four items, which ties the graying to byte 9 and not to
  // some other answer of the permissive machine.
  for (const hii::Statement *Key : {&Question(0x3019), &Question(0x201A), &Question(0x201B), &MsCa}) {
    EXPECT_TRUE(Grayed(Security(), *Key, Protected)) << Utf8(EnglishText(Key->Prompt));
    EXPECT_FALSE(Grayed(Security(), *Key, Permissive())) << Utf8(EnglishText(Key->Prompt));
  }
  EXPECT_TRUE(Visible(Security(), ProtectedNote, Protected));
  EXPECT_FALSE(Visible(Security(), ProtectedNote, Permissive()));
  // Key protection covers the keys and not the Secure Boot switch itself. Byte 38 is set to 0
  // because that is the platform value for which 0x202B is shown.
  EXPECT_FALSE(Grayed(Security(), Question(0x202B), With(Protected, {{Hidden(PlatformSupport, 38), 0}})));
}

TEST(SecurityFormset, DeviceGuardNeedsThePlatformAndOtherwiseAnAdministrator) {
  const hii::Statement &Ready = ByPrompt(0x0010, u"Ready BIOS for Device Guard Use");
  const EFI_QUESTION_ID Allowed = Hidden(SecurityMemFlags, 8);
  const EFI_QUESTION_ID StateSays = Hidden(SecurityMemFlags, 7);
  const EFI_QUESTION_ID AdminSet = Hidden(SetupMiscMemFlags, 1);
  const EFI_QUESTION_ID WriteAccess = 0x0027;
  // The fields share their names with the question IDs above. In the loop, the plain name is the
  // ID and R.Allowed and the like are the values given to it.
  struct Row {
    UINT64 Allowed, StateSays, AdminSet, WriteAccess;
    bool Grayed;
  };
  // The rows follow one rule: the item is open when Allowed is 1 and either StateSays is 1 or
  // AdminSet and WriteAccess are both 1. So {1, 1, 0, 0} is open through the state byte, {1, 0, 1,
  // 0} is gray for want of write access, and {0, 1, 1, 1} is gray because the platform flag
  // overrules the rest.
  const Row Rows[] = {
      {0, 1, 1, 1, true},  {1, 1, 0, 0, false}, {1, 0, 1, 1, false},
      {1, 0, 0, 1, true},  {1, 0, 1, 0, true},  {0, 0, 1, 1, true},
  };
  for (const Row &R : Rows) {
    const Values Given = With(Permissive(), {{Allowed, R.Allowed},
                                             {StateSays, R.StateSays},
                                             {AdminSet, R.AdminSet},
                                             {WriteAccess, R.WriteAccess}});
    EXPECT_EQ(R.Grayed, Grayed(Security(), Ready, Given))
        << "allowed " << R.Allowed << " state " << R.StateSays << " admin " << R.AdminSet << " write "
        << R.WriteAccess;
  }
}

TEST(SecurityFormset, DriveStateChoosesTheDriveLockActions) {
  const EFI_QUESTION_ID MasterSet = Hidden(ZyDriveLock, 1);
  const EFI_QUESTION_ID Enabled = Hidden(ZyDriveLock, 2);
  const EFI_QUESTION_ID Frozen = Hidden(ZyDriveLock, 3);
  // Set and Change of the master password follow the master password; Enable
  // and the user password actions follow the DriveLock state.
  for (UINT64 Master : {0, 1}) {
    // All four combinations are tried because the two bytes act independently: master 1 with
    // enabled 0 shows Change for the master password together with Enable DriveLock.
    for (UINT64 On : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "master " << Master << " enabled " << On);
      const Values Given = With(Permissive(), {{MasterSet, Master}, {Enabled, On}});
      EXPECT_EQ(Master == 0, Visible(Security(), Question(0x2022), Given));
      EXPECT_EQ(Master == 1, Visible(Security(), Question(0x2020), Given));
      EXPECT_EQ(On == 0, Visible(Security(), Question(0x2021), Given));
      EXPECT_EQ(On == 0, Visible(Security(), Question(0x3028), Given));
      // 0x3029, the administrator password change on form 0x000E, follows the enabled byte, unlike
      // the master password actions of form 0x0009, which follow MasterSet.
      for (EFI_QUESTION_ID Id : {0x201E, 0x201F, 0x3029, 0x302B, 0x302A}) {
        EXPECT_EQ(On == 1, Visible(Security(), Question(Id), Given)) << std::hex << Id;
      }
    }
  }
  // A frozen drive takes no DriveLock command.
  const Values Locked = With(Permissive(), {{MasterSet, 1}, {Enabled, 1}, {Frozen, 1}});
  // Set Master Password (0x2022) and both Enable actions are absent because this state, with
  // master and enabled at 1, hides them. The Automatic DriveLock boxes 0x2026 and 0x2030 are gray
  // because of the frozen byte: the permissive machine has an administrator password, which would
  // otherwise leave them open.
  for (EFI_QUESTION_ID Id : {0x2020, 0x201E, 0x201F, 0x2026, 0x3029, 0x302B, 0x302A, 0x2030}) {
    EXPECT_TRUE(Grayed(Security(), Question(Id), Locked)) << std::hex << Id;
  }
}

// ---------------------------------------------------------------------------
// The Secure Boot page is shared with the Advanced formset
// ---------------------------------------------------------------------------

TEST(SecurityFormset, SecureBootPageUsesOnlyWhatBothFormsetsDefine) {
  // Both lists are written out by hand, and the test reads the Security formset alone, so they
  // have to be kept in step with what the Advanced formset defines.
  const std::set<EFI_VARSTORE_ID> SharedStores = {0x0004, 0x0005, 0x000A, 0x000B, 0x000E, 0x000F,
                                                  0x0018, 0x001A, 0x0022, 0x002A, 0x0032, 0x8600};
  const std::set<std::pair<EFI_VARSTORE_ID, UINT16>> SharedHidden = {
      {SetupMiscMemFlags, 0}, {SetupMiscMemFlags, 1}, {SecurityMemFlags, 6}, {SecurityMemFlags, 7},
      {SecurityMemFlags, 8},  {SecurityMemFlags, 9},  {PlatformSupport, 38}};
  // The page's own questions are collected in a full pass of their own, because a condition may
  // test a question that stands further down the page.
  std::set<EFI_QUESTION_ID> PageQuestions;
  for (const hii::Statement *S : StatementsOf(Security(), 0x0010)) {
    // The hidden state stands on this same form but belongs to the formset, so counting it as part
    // of the page would let a condition on any hidden byte pass.
    if (S->IsQuestion && !IsHiddenState(*S)) {
      PageQuestions.insert(S->QuestionId);
      if (S->VarStoreId != NoStore) {
        EXPECT_TRUE(SharedStores.count(S->VarStoreId)) << "question " << std::hex << S->QuestionId;
      }
    }
  }
  for (const hii::Statement *S : StatementsOf(Security(), 0x0010)) {
    if (IsHiddenState(*S)) {
      continue;
    }
    for (EFI_QUESTION_ID Id : TestedBy(*S)) {
      // A question of the page itself comes along wherever the page is used, so testing it is
      // fine.
      if (PageQuestions.count(Id)) {
        continue;
      }
      const hii::Statement &Tested = Question(Id);
      // Anything else must be hidden state at a shared byte: PlatformSupport 38 passes, while
      // PlatformSupport 24 would fail although its varstore is in the shared list. A visible
      // question from another Security page fails too.
      EXPECT_TRUE(IsHiddenState(Tested) && SharedHidden.count({Tested.VarStoreId, Tested.VarOffset}))
          << "the page tests question " << std::hex << Id << ", which the Advanced formset lacks";
    }
  }
}

} // namespace
