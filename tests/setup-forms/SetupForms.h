// The compiled setup packages, parsed once per test program, and small
// helpers the catalogue tests share.
#pragma once

#include <hii/Ifr.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace setupforms {

enum class Formset { Main, Security, Advanced, UefiDrivers };

// The formset of the given package array; the test fails (and aborts) when
// the array does not parse or holds other than one formset.
const hii::FormSet &Get(Formset Which);
const hii::PackageSet &Strings();

// The statements of a form in order (FindForm must succeed).
std::vector<const hii::Statement *> StatementsOf(const hii::FormSet &Set, EFI_FORM_ID Form);

// The question of a formset with the given ID (the test fails, and an empty
// statement is returned, when there is none).
const hii::Statement &QuestionOf(const hii::FormSet &Set, EFI_QUESTION_ID Id);

// The en-US text of a string ID ("" when absent).
std::u16string EnglishText(EFI_STRING_ID Id);
std::string Utf8(const std::u16string &Text);

// Whether S stands in a DISABLE_IF TRUE scope: the hidden state questions
// that mirror platform bytes for the conditions of a formset to test.
bool IsHiddenState(const hii::Statement &S);
// The hidden state questions of a formset in order, those with IDs from
// First to Last.
std::vector<const hii::Statement *> HiddenStateOf(const hii::FormSet &Set, EFI_QUESTION_ID First = 0,
                                                  EFI_QUESTION_ID Last = 0xFFFF);
// The question among Hidden that mirrors byte Offset of Store (the test
// fails, and 0 is returned, when there is none).
EFI_QUESTION_ID MirrorOf(const std::vector<const hii::Statement *> &Hidden, EFI_VARSTORE_ID Store, UINT16 Offset);
// Checks that a hidden state question is a one-byte numeric mirror without
// prompt, help or defaults (its form and flags the caller checks).
void ExpectOneByteMirror(const hii::Statement &S);
// The checks the hidden state of every formset passes: each question a
// one-byte mirror in form LastForm with no question flags, no byte mirrored
// twice, and the IDs First, First + 1, ... without a gap. Returns the
// (varstore, offset) bytes mirrored.
std::set<std::pair<EFI_VARSTORE_ID, UINT16>> ExpectHiddenMirrors(const std::vector<const hii::Statement *> &Hidden,
                                                                 EFI_FORM_ID LastForm, EFI_QUESTION_ID First);

// Adds every question E or one of its operands names to Ids.
void CollectQuestions(const hii::Expression &E, std::set<EFI_QUESTION_ID> &Ids);
// Every question that a condition on S or on one of its options names.
std::set<EFI_QUESTION_ID> TestedBy(const hii::Statement &S);

// What the visible statements of a formset use: the questions their
// conditions (and those of their options) test, and the bytes their
// questions edit.
struct VisibleUse {
  std::set<EFI_QUESTION_ID> Tested;
  std::set<std::pair<EFI_VARSTORE_ID, UINT16>> Edited;
};
VisibleUse UseOf(const hii::FormSet &Set);
// Checks that every question of Hidden is tested by some condition of Set
// (except the one question Untested, when given) and mirrors no byte that a
// visible question of Set edits.
void ExpectHiddenTestedAndNotEdited(const hii::FormSet &Set, const std::vector<const hii::Statement *> &Hidden,
                                    std::optional<EFI_QUESTION_ID> Untested = std::nullopt);

// A question as a formset's table lists it: its form, kind, flags, the byte
// it edits (Store 0: no storage) and its prompt.
struct QuestionRow {
  EFI_QUESTION_ID Id;
  EFI_FORM_ID Form;
  hii::StatementKind Kind;
  UINT8 Flags;
  EFI_VARSTORE_ID Store;
  UINT16 Offset;
  std::u16string Prompt;
};
// Checks the question of Set that R names against R.
void ExpectAsListed(const hii::FormSet &Set, const QuestionRow &R);
// Checks that a question has a prompt, a help text and a text for each option.
void ExpectPromptAndHelp(const hii::Statement &S);

// What a form shows, counted by statement kind (hidden state left out).
struct Contents {
  int Texts = 0, Subtitles = 0, Checkboxes = 0, OneOfs = 0, Actions = 0, Refs = 0, Numerics = 0,
      Labels = 0, Dates = 0, Times = 0, Other = 0;
  bool operator==(const Contents &) const = default;
};
std::ostream &operator<<(std::ostream &Out, const Contents &C);
Contents ContentsOf(const hii::FormSet &Set, EFI_FORM_ID Form);

// Question values for evaluating conditions: question ID -> value. Questions
// not given are taken as 0, so a test states only what it changes.
using Values = std::map<EFI_QUESTION_ID, uint64_t>;
// Whether S is shown (not suppressed, not disabled) with Given; every
// question the conditions name is treated as 0 unless given.
bool Visible(const hii::FormSet &Set, const hii::Statement &S, const Values &Given);
// Whether S is grayed out with Given (same rule).
bool Grayed(const hii::FormSet &Set, const hii::Statement &S, const Values &Given);

} // namespace setupforms
