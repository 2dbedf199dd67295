// EFI_HII_STRING_PROTOCOL of the HII services, on the string packages the
// database holds.
#include <host/Hii.h>
#include <host/Machine.h>

#include "HiiInternal.h"

#include <algorithm>
#include <cstring>

namespace host {

using namespace hii_detail;

namespace {

struct LanguagePackage {
  std::vector<uint8_t> *Package;
  StringPackageModel Model;
};

// Every string package of a list with its model (the database accepted only
// sound packages, so each reads).
std::vector<LanguagePackage> StringPackagesOf(HiiPackageList &List) {
  std::vector<LanguagePackage> Result;
  for (auto &Package : List.Packages) {
    if (Package[3] != EFI_HII_PACKAGE_STRINGS) {
      continue;
    }
    if (auto Model = ParseStringPackage(Package, nullptr)) {
      Result.push_back({&Package, std::move(*Model)});
    }
  }
  return Result;
}

// Language tags compare whole but without regard to case, as OVMF's
// database compares them ("EN-us" finds "en-US", "en" does not).
bool SameLanguage(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (size_t Index = 0; Index < A.size(); Index++) {
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    if (Lower(A[Index]) != Lower(B[Index])) {
      return false;
    }
  }
  return true;
}

std::u16string TextOf(const CHAR16 *String) {
  std::u16string Text;
  for (const CHAR16 *C = String; *C != 0; C++) {
    Text.push_back(*C);
  }
  return Text;
}

} // namespace

std::optional<std::u16string> HiiCore::StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                                std::string_view Language) const {
  HiiPackageList *List = const_cast<HiiCore *>(this)->Find(Handle);
  if (List == nullptr) {
    return std::nullopt;
  }
  for (LanguagePackage &L : StringPackagesOf(*List)) {
    if (SameLanguage(L.Model.Language, Language)) {
      return StringText(*L.Package, L.Model, Id);
    }
  }
  return std::nullopt;
}

std::vector<std::string> HiiCore::Languages(EFI_HII_HANDLE Handle) const {
  std::vector<std::string> Tags;
  HiiPackageList *List = const_cast<HiiCore *>(this)->Find(Handle);
  if (List != nullptr) {
    for (LanguagePackage &L : StringPackagesOf(*List)) {
      Tags.push_back(L.Model.Language);
    }
  }
  return Tags;
}

EFI_STATUS HiiCore::GetString(const CHAR8 *Language, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                              EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo) {
  if (Language == nullptr || StringId == 0 || StringSize == nullptr || PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (String == nullptr && *StringSize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<LanguagePackage> Packages = StringPackagesOf(*List);
  for (LanguagePackage &L : Packages) {
    if (!SameLanguage(L.Model.Language, Language)) {
      continue;
    }
    std::optional<std::u16string> Text = StringText(*L.Package, L.Model, StringId);
    if (!Text) {
      continue;
    }
    const UINTN Needed = (Text->size() + 1) * sizeof(CHAR16);
    if (*StringSize < Needed) {
      *StringSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(Text->begin(), Text->end(), String);
    String[Text->size()] = 0;
    *StringSize = Needed;
    if (StringFontInfo != nullptr) {
      *StringFontInfo = nullptr; // the packages here carry no font information
    }
    return EFI_SUCCESS;
  }
  // Not in that language. When another language of the list has the ID the
  // language is what is wrong (EFI_INVALID_LANGUAGE, also for a language
  // that has a package but skips the ID, as OVMF answers); the string of the
  // other language is never returned.
  for (LanguagePackage &L : Packages) {
    if (StringText(*L.Package, L.Model, StringId)) {
      return EFI_INVALID_LANGUAGE;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS HiiCore::SetString(EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
                              const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo) {
  if (Language == nullptr || String == nullptr || StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (LanguagePackage &L : StringPackagesOf(*List)) {
    if (!SameLanguage(L.Model.Language, Language)) {
      continue;
    }
    if (L.Model.Strings.count(StringId) == 0) {
      return EFI_NOT_FOUND;
    }
    if (!ReplaceString(*L.Package, L.Model, StringId, TextOf(String))) {
      return EFI_OUT_OF_RESOURCES;
    }
    List->Revision++;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS HiiCore::NewString(EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId, const CHAR8 *Language,
                              const CHAR16 *LanguageName, const CHAR16 *String,
                              const EFI_FONT_INFO *StringFontInfo) {
  if (StringId == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<LanguagePackage> Packages = StringPackagesOf(*List);
  uint32_t Last = 0;
  bool Found = false;
  for (const LanguagePackage &L : Packages) {
    Last = std::max<uint32_t>(Last, L.Model.NextId - 1);
    Found = Found || SameLanguage(L.Model.Language, Language);
  }
  uint32_t Id = Last + 1;
  if (!Found) {
    // A new language: its package names the language as string 1.
    if (LanguageName == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Id = std::max<uint32_t>(Id, 2);
  }
  if (Id > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!Found) {
    std::vector<uint8_t> Package = NewStringPackage(Language, TextOf(LanguageName), EFI_STRING_ID(Id - 1));
    // After the list's last string package (or in front of its device-path
    // package when it has none).
    auto Where = List->Packages.end();
    for (auto It = List->Packages.begin(); It != List->Packages.end(); ++It) {
      if ((*It)[3] == EFI_HII_PACKAGE_STRINGS) {
        Where = It + 1;
      } else if ((*It)[3] == EFI_HII_PACKAGE_DEVICE_PATH && Where == List->Packages.end()) {
        Where = It;
      }
    }
    List->Packages.insert(Where, std::move(Package));
    Packages = StringPackagesOf(*List);
  }
  // Every language gets the text under the new ID.
  std::vector<std::vector<uint8_t>> Updated;
  for (const LanguagePackage &L : Packages) {
    std::vector<uint8_t> Copy = *L.Package;
    if (!AppendString(Copy, L.Model, EFI_STRING_ID(Id), TextOf(String))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Updated.push_back(std::move(Copy));
  }
  for (size_t Index = 0; Index < Packages.size(); Index++) {
    *Packages[Index].Package = std::move(Updated[Index]);
  }
  List->Revision++;
  *StringId = EFI_STRING_ID(Id);
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::GetLanguages(EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *LanguagesSize) {
  if (PackageList == nullptr || LanguagesSize == nullptr || (Languages == nullptr && *LanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Joined;
  for (const std::string &Tag : this->Languages(PackageList)) {
    Joined += (Joined.empty() ? "" : ";") + Tag;
  }
  const UINTN Needed = Joined.size() + 1;
  if (*LanguagesSize < Needed) {
    *LanguagesSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, Joined.c_str(), Needed);
  // OVMF leaves *LanguagesSize as the caller set it on success (the UEFI
  // specification does not say it is updated then).
  return EFI_SUCCESS;
}

EFI_STATUS HiiCore::GetSecondaryLanguages(EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
                                          CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize) {
  if (PackageList == nullptr || PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr ||
      (SecondaryLanguages == nullptr && *SecondaryLanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Find(PackageList) == nullptr) {
    return EFI_NOT_FOUND;
  }
  const std::vector<std::string> Tags = Languages(PackageList);
  if (std::none_of(Tags.begin(), Tags.end(),
                   [&](const std::string &Tag) { return SameLanguage(Tag, PrimaryLanguage); })) {
    return EFI_INVALID_LANGUAGE;
  }
  // Language windows of secondary languages are not kept here.
  return EFI_UNSUPPORTED;
}

void PadStringPackages(HiiPackageList &List) {
  std::vector<LanguagePackage> Packages = StringPackagesOf(List);
  uint32_t Last = 0;
  for (const LanguagePackage &L : Packages) {
    Last = std::max<uint32_t>(Last, L.Model.NextId - 1);
  }
  for (LanguagePackage &L : Packages) {
    const uint32_t Missing = Last - (L.Model.NextId - 1);
    if (Missing == 0) {
      continue;
    }
    std::vector<uint8_t> Skip = {EFI_HII_SIBT_SKIP2};
    Put16(Skip, Missing);
    L.Package->insert(L.Package->begin() + ptrdiff_t(L.Model.EndOffset), Skip.begin(), Skip.end());
    Write24(L.Package->data(), uint32_t(L.Package->size()));
  }
}

} // namespace host
