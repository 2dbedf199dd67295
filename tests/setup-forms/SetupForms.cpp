/*
 * Test helpers that parse the setup form and string packages once, then check the resulting form
 * sets with Google Test. A test obtains a form set, picks statements from it as pointers or
 * references, and passes these to the checking and counting functions. Hidden questions, those
 * under a constant-true disable condition, are handled apart from visible ones: they must mirror
 * single bytes that visible statements test but do not edit. Visibility is evaluated against
 * question values the test supplies. The parsed packages live in function-local statics, so
 * references into them stay valid between tests.
 */
#include "SetupForms.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesStrings.h>
#include <UefiDriversIfr.h>

#include <PackageArrays.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace setupforms {

namespace {

using testsupport::ParseOrAbort;

// The enumerator's numeric value is the array index, so the rows must stay in the order of
// Formset, and a new enumerator needs its row at the matching position. The first call parses all
// four arrays, whichever one is asked for.
const hii::PackageSet &Packages(Formset Which) {
  static const hii::PackageSet Sets[] = {
      ParseOrAbort({MainIfrPackages, MainIfrPackagesSize}, "Main"),
      ParseOrAbort({SecurityIfrPackages, SecurityIfrPackagesSize}, "Security"),
      ParseOrAbort({AdvancedIfrPackages, AdvancedIfrPackagesSize}, "Advanced"),
      ParseOrAbort({UefiDriversIfrPackages, UefiDriversIfrPackagesSize}, "UEFI Drivers"),
  };
  return Sets[static_cast<int>(Which)];
}

} // namespace

const hii::FormSet &Get(Formset Which) {
  const hii::PackageSet &Set = Packages(Which);
  if (Set.FormSets().size() != 1) {
    // There is no form set to return a reference to, so the run stops here instead of only
    // recording a failure.
    ADD_FAILURE() << "expected one formset in the package array";
    std::abort();
  }
  return *Set.FormSets().front();
}

const hii::PackageSet &Strings() {
  static const hii::PackageSet Set = ParseOrAbort({SetupPagesStringPackages, SetupPagesStringPackagesSize},
                                                  "strings");
  return Set;
}

// The pointers refer into Set.Statements, so Set must outlive the result. An unknown form records
// a failure and gives an empty list, which lets the calling test carry on.
std::vector<const hii::Statement *> StatementsOf(const hii::FormSet &Set, EFI_FORM_ID Id) {
  const hii::Form *Form = Set.FindForm(Id);
  if (!Form) {
    ADD_FAILURE() << "no form " << Id;
    return {};
  }
  std::vector<const hii::Statement *> Result;
  for (size_t Index : Form->Statements) {
    Result.push_back(&Set.Statements[Index]);
  }
  return Result;
}

const hii::Statement &QuestionOf(const hii::FormSet &Set, EFI_QUESTION_ID Id) {
  const hii::Statement *S = Set.FindQuestion(Id);
  if (!S) {
    ADD_FAILURE() << "no question " << std::hex << Id;
    // A static empty statement gives the caller something valid to refer to, so its later checks
    // still run after the recorded failure.
    static const hii::Statement None{};
    return None;
  }
  return *S;
}

// A missing language or string id gives empty text without recording a failure; callers that need
// the text must check for that themselves.
std::u16string EnglishText(EFI_STRING_ID Id) {
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  if (!English) {
    return u"";
  }
  const std::u16string *Text = English->Find(Id);
  return Text ? *Text : u"";
}

std::string Utf8(const std::u16string &Text) { return hii::ToUtf8(Text); }

// Only a disable condition whose whole expression is the constant true counts. A suppress
// condition, or a disable condition that tests a value, leaves the statement among the visible
// ones.
bool IsHiddenState(const hii::Statement &S) {
  return std::any_of(S.Conditions.begin(), S.Conditions.end(), [](const hii::Condition &C) {
    return C.Kind == hii::ConditionKind::DisableIf && C.Expr.Kind == hii::ExprKind::True;
  });
}

// Both ends of the id range are included, and the result keeps the order of the form set, not id
// order.
std::vector<const hii::Statement *> HiddenStateOf(const hii::FormSet &Set, EFI_QUESTION_ID First,
                                                  EFI_QUESTION_ID Last) {
  std::vector<const hii::Statement *> Result;
  for (const hii::Statement &S : Set.Statements) {
    if (IsHiddenState(S) && S.QuestionId >= First && S.QuestionId <= Last) {
      Result.push_back(&S);
    }
  }
  return Result;
}

EFI_QUESTION_ID MirrorOf(const std::vector<const hii::Statement *> &Hidden, EFI_VARSTORE_ID Store, UINT16 Offset) {
  for (const hii::Statement *S : Hidden) {
    if (S->VarStoreId == Store && S->VarOffset == Offset) {
      return S->QuestionId;
    }
  }
  ADD_FAILURE() << "no hidden question for varstore " << std::hex << Store << " byte " << std::dec << Offset;
  // Zero marks the failed lookup, after the failure has been recorded.
  return 0;
}

void ExpectOneByteMirror(const hii::Statement &S) {
  EXPECT_EQ(hii::StatementKind::Numeric, S.Kind);
  EXPECT_EQ(0, S.Prompt);
  EXPECT_EQ(0, S.Help);
  // One byte with the full range 0 to 255 means the question can hold whatever value the mirrored
  // byte has.
  EXPECT_EQ(1u, S.Width);
  EXPECT_EQ(0u, S.Minimum);
  EXPECT_EQ(255u, S.Maximum);
  EXPECT_EQ(0u, S.Step);
  EXPECT_TRUE(S.Defaults.empty());
}

std::set<std::pair<EFI_VARSTORE_ID, UINT16>> ExpectHiddenMirrors(const std::vector<const hii::Statement *> &Hidden,
                                                                 EFI_FORM_ID LastForm, EFI_QUESTION_ID First) {
  std::vector<EFI_QUESTION_ID> Ids;
  std::set<std::pair<EFI_VARSTORE_ID, UINT16>> Bytes;
  for (const hii::Statement *S : Hidden) {
    SCOPED_TRACE(testing::Message() << "question " << std::hex << S->QuestionId);
    Ids.push_back(S->QuestionId);
    ExpectOneByteMirror(*S);
    EXPECT_EQ(LastForm, S->FormId);
    EXPECT_EQ(0, S->QuestionFlags);
    EXPECT_TRUE(Bytes.insert({S->VarStoreId, S->VarOffset}).second) << "byte mirrored twice";
  }
  // Sorting makes the check independent of declaration order. Ids must then run on from First
  // without gaps or repeats: with First 0x100, the ids 0x100, 0x100, 0x101 fail at the second and
  // third positions, where 0x101 and 0x102 are expected.
  std::sort(Ids.begin(), Ids.end());
  for (size_t Index = 0; Index < Ids.size(); Index++) {
    EXPECT_EQ(First + Index, Ids[Index]);
  }
  return Bytes;
}

// Walks the expression tree recursively and adds to Ids, so a question tested in several places
// appears once.
void CollectQuestions(const hii::Expression &E, std::set<EFI_QUESTION_ID> &Ids) {
  if (E.Kind == hii::ExprKind::EqIdVal || E.Kind == hii::ExprKind::EqIdValList ||
      E.Kind == hii::ExprKind::QuestionRef) {
    Ids.insert(E.QuestionId);
  }
  // This comparison names two questions, and both count as tested.
  if (E.Kind == hii::ExprKind::EqIdId) {
    Ids.insert(E.QuestionId);
    Ids.insert(E.QuestionId2);
  }
  for (const hii::Expression &Operand : E.Operands) {
    CollectQuestions(Operand, Ids);
  }
}

std::set<EFI_QUESTION_ID> TestedBy(const hii::Statement &S) {
  std::set<EFI_QUESTION_ID> Ids;
  for (const hii::Condition &C : S.Conditions) {
    CollectQuestions(C.Expr, Ids);
  }
  // Options carry conditions of their own, so a question tested only to hide or show one choice is
  // found too.
  for (const hii::Option &O : S.Options) {
    for (const hii::Condition &C : O.Conditions) {
      CollectQuestions(C.Expr, Ids);
    }
  }
  return Ids;
}

VisibleUse UseOf(const hii::FormSet &Set) {
  VisibleUse Use;
  for (const hii::Statement &S : Set.Statements) {
    // Skipping hidden statements keeps them from counting as users of themselves or of each other.
    if (IsHiddenState(S)) {
      continue;
    }
    const std::set<EFI_QUESTION_ID> Ids = TestedBy(S);
    Use.Tested.insert(Ids.begin(), Ids.end());
    if (S.IsQuestion && S.VarStoreId != 0) {
      // Each byte of a wider question is entered separately: offset 0x10 with width 2 gives 0x10
      // and 0x11, so an overlap with a one-byte mirror is found at either.
      for (UINT32 Byte = 0; Byte < S.Width; Byte++) {
        Use.Edited.insert({S.VarStoreId, static_cast<UINT16>(S.VarOffset + Byte)});
      }
    }
  }
  return Use;
}

void ExpectHiddenTestedAndNotEdited(const hii::FormSet &Set, const std::vector<const hii::Statement *> &Hidden,
                                    std::optional<EFI_QUESTION_ID> Untested) {
  // The names bind by the declaration order of the members in VisibleUse, not by their names.
  const auto [Tested, Edited] = UseOf(Set);
  for (const hii::Statement *S : Hidden) {
    // An empty optional compares unequal to every id, so then all hidden questions must be tested.
    // A given id is excused from this check only, not from the one on edited bytes.
    if (S->QuestionId != Untested) {
      EXPECT_TRUE(Tested.count(S->QuestionId)) << "hidden question " << std::hex << S->QuestionId << " is never tested";
    }
    EXPECT_FALSE(Edited.count({S->VarStoreId, S->VarOffset}))
        << "hidden question " << std::hex << S->QuestionId << " mirrors a byte a visible question edits";
  }
}

void ExpectAsListed(const hii::FormSet &Set, const QuestionRow &R) {
  SCOPED_TRACE(testing::Message() << "question " << std::hex << R.Id);
  const hii::Statement &S = QuestionOf(Set, R.Id);
  EXPECT_EQ(R.Form, S.FormId);
  // Comparing names instead of enum values makes a mismatch readable in the test output.
  EXPECT_EQ(hii::StatementKindName(R.Kind), hii::StatementKindName(S.Kind));
  EXPECT_EQ(R.Flags, S.QuestionFlags);
  EXPECT_EQ(R.Store, S.VarStoreId);
  // With store 0 there is no variable storage to compare, so offset and width are left out.
  if (R.Store != 0) {
    EXPECT_EQ(R.Offset, S.VarOffset);
    EXPECT_EQ(1u, S.Width);
  }
  EXPECT_EQ(Utf8(R.Prompt), Utf8(EnglishText(S.Prompt)));
}

void ExpectPromptAndHelp(const hii::Statement &S) {
  EXPECT_FALSE(EnglishText(S.Prompt).empty()) << "question " << std::hex << S.QuestionId;
  EXPECT_FALSE(EnglishText(S.Help).empty()) << "question " << std::hex << S.QuestionId;
  for (const hii::Option &O : S.Options) {
    EXPECT_FALSE(EnglishText(O.Text).empty()) << "option of question " << std::hex << S.QuestionId;
  }
}

// Google Test uses this operator to print the counts when a comparison of Contents fails.
std::ostream &operator<<(std::ostream &Out, const Contents &C) {
  return Out << "texts " << C.Texts << ", subtitles " << C.Subtitles << ", checkboxes " << C.Checkboxes
             << ", one-ofs " << C.OneOfs << ", actions " << C.Actions << ", refs " << C.Refs << ", numerics "
             << C.Numerics << ", labels " << C.Labels << ", dates " << C.Dates << ", times " << C.Times
             << ", other " << C.Other;
}

Contents ContentsOf(const hii::FormSet &Set, EFI_FORM_ID Form) {
  Contents C;
  for (const hii::Statement *S : StatementsOf(Set, Form)) {
    if (IsHiddenState(*S)) {
      continue;
    }
    switch (S->Kind) {
    case hii::StatementKind::Text: C.Texts++; break;
    case hii::StatementKind::Subtitle: C.Subtitles++; break;
    case hii::StatementKind::Checkbox: C.Checkboxes++; break;
    case hii::StatementKind::OneOf: C.OneOfs++; break;
    case hii::StatementKind::Action: C.Actions++; break;
    case hii::StatementKind::Ref: C.Refs++; break;
    case hii::StatementKind::Numeric: C.Numerics++; break;
    case hii::StatementKind::Label: C.Labels++; break;
    case hii::StatementKind::Date: C.Dates++; break;
    case hii::StatementKind::Time: C.Times++; break;
    // Kinds without a counter of their own land here, so an unexpected statement still shows up in
    // the comparison.
    default: C.Other++; break;
    }
  }
  return C;
}

namespace {

hii::Visibility Evaluate(const hii::FormSet &Set, const hii::Statement &S, const Values &Given) {
  (void)Set;
  hii::QuestionValueFn Fn = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
    auto It = Given.find(Id);
    // A question the test did not list reads as 0, so a test names only the values that matter.
    // With Given holding 0x20 = 1, question 0x20 yields 1 and 0x21 yields 0.
    return It == Given.end() ? 0 : It->second;
  };
  hii::Visibility V = hii::EvaluateConditions(S, Fn);
  EXPECT_FALSE(V.Undecided) << "a condition could not be decided";
  return V;
}

} // namespace

bool Visible(const hii::FormSet &Set, const hii::Statement &S, const Values &Given) {
  return !Evaluate(Set, S, Given).Hidden();
}

// Reports graying alone; a statement's hidden state has to be asked for through Visible.
bool Grayed(const hii::FormSet &Set, const hii::Statement &S, const Values &Given) {
  return Evaluate(Set, S, Given).GrayedOut;
}

} // namespace setupforms
