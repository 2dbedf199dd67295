// The compiled setup packages, parsed once per test program, and small
// helpers the catalogue tests share.
#pragma once

#include <hii/Ifr.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace setupforms {

enum class Formset { Main, Security, Advanced, UefiDrivers };

// The formset of the given package array; the test fails (and aborts) when
// the array does not parse or holds other than one formset.
const hii::FormSet &Get(Formset Which);
const hii::PackageSet &Strings();

// The statements of a form in order (FindForm must succeed).
std::vector<const hii::Statement *> StatementsOf(const hii::FormSet &Set, EFI_FORM_ID Form);

// The en-US text of a string ID ("" when absent).
std::u16string EnglishText(EFI_STRING_ID Id);
std::string Utf8(const std::u16string &Text);

// Question values for evaluating conditions: question ID -> value. Questions
// not given are taken as 0, so a test states only what it changes.
using Values = std::map<EFI_QUESTION_ID, uint64_t>;
// Whether S is shown (not suppressed, not disabled) with Given; every
// question the conditions name is treated as 0 unless given.
bool Visible(const hii::FormSet &Set, const hii::Statement &S, const Values &Given);
// Whether S is grayed out with Given (same rule).
bool Grayed(const hii::FormSet &Set, const hii::Statement &S, const Values &Given);

} // namespace setupforms
