#include "SetupForms.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesStrings.h>
#include <UefiDriversIfr.h>

#include <cstdlib>
#include <optional>

namespace setupforms {

namespace {

hii::PackageSet ParseOrAbort(std::span<const UINT8> Data, const char *What) {
  hii::Result<hii::PackageSet> Parsed = hii::ParsePackageArray(Data);
  if (!Parsed) {
    ADD_FAILURE() << What << ": " << Parsed.Error().ToString();
    std::abort();
  }
  return std::move(*Parsed);
}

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

std::u16string EnglishText(EFI_STRING_ID Id) {
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  if (!English) {
    return u"";
  }
  const std::u16string *Text = English->Find(Id);
  return Text ? *Text : u"";
}

std::string Utf8(const std::u16string &Text) { return hii::ToUtf8(Text); }

namespace {

hii::Visibility Evaluate(const hii::FormSet &Set, const hii::Statement &S, const Values &Given) {
  (void)Set;
  hii::QuestionValueFn Fn = [&](EFI_QUESTION_ID Id) -> std::optional<UINT64> {
    auto It = Given.find(Id);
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

bool Grayed(const hii::FormSet &Set, const hii::Statement &S, const Values &Given) {
  return Evaluate(Set, S, Given).GrayedOut;
}

} // namespace setupforms
