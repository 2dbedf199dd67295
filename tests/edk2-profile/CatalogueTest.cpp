// The EDK II browser profile's Advanced formset against the default one (as
// the build compiled both): the same package with one block added at the end
// of the Remote Quillet form, a DISABLE_IF TRUE scope holding exactly the
// hidden questions listed here; with them every byte of the remote
// diagnostics settings record is covered by a question, while the default
// leaves exactly those bytes uncovered.
#include <hii/Ifr.h>

#include <PackageArrays.h>

#include <AdvancedIfr.h>

#include "settings/RemoteDiagSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

using testsupport::ParseOrAbort;

// The profile's hidden questions lie over the settings record's fields: each
// text field's first 255 characters, its last character slot, the smtp flag.
using RemoteDiag::REMOTE_DIAG_SETTINGS;
constexpr bool CoversText(UINTN Field, UINTN Size, UINT16 Text, UINT16 TextWidth, UINT16 End, UINT16 EndWidth) {
  return Text == Field && TextWidth + EndWidth == Size && End == Field + TextWidth && EndWidth == sizeof(CHAR16);
}
static_assert(CoversText(offsetof(REMOTE_DIAG_SETTINGS, UploadUrl), sizeof(REMOTE_DIAG_SETTINGS::UploadUrl),
                         AdvancedQuestionH_RQ_UploadUrlOffset, AdvancedQuestionH_RQ_UploadUrlWidth,
                         AdvancedQuestionH_RQ_UploadUrl_EndOffset, AdvancedQuestionH_RQ_UploadUrl_EndWidth));
static_assert(CoversText(offsetof(REMOTE_DIAG_SETTINGS, CustomDownloadUrl),
                         sizeof(REMOTE_DIAG_SETTINGS::CustomDownloadUrl), AdvancedQuestionH_RQ_CustomDownloadUrlOffset,
                         AdvancedQuestionH_RQ_CustomDownloadUrlWidth, AdvancedQuestionH_RQ_CustomDownloadUrl_EndOffset,
                         AdvancedQuestionH_RQ_CustomDownloadUrl_EndWidth));
static_assert(CoversText(offsetof(REMOTE_DIAG_SETTINGS, UploadUsername), sizeof(REMOTE_DIAG_SETTINGS::UploadUsername),
                         AdvancedQuestionH_RQ_UploadUsernameOffset, AdvancedQuestionH_RQ_UploadUsernameWidth,
                         AdvancedQuestionH_RQ_UploadUsername_EndOffset, AdvancedQuestionH_RQ_UploadUsername_EndWidth));
static_assert(CoversText(offsetof(REMOTE_DIAG_SETTINGS, UploadPassword), sizeof(REMOTE_DIAG_SETTINGS::UploadPassword),
                         AdvancedQuestionH_RQ_UploadPasswordOffset, AdvancedQuestionH_RQ_UploadPasswordWidth,
                         AdvancedQuestionH_RQ_UploadPassword_EndOffset, AdvancedQuestionH_RQ_UploadPassword_EndWidth));
static_assert(AdvancedQuestionH_RQ_UploadUrlIsSmtpOffset == offsetof(REMOTE_DIAG_SETTINGS, UploadUrlIsSmtp) &&
              AdvancedQuestionH_RQ_UploadUrlIsSmtpWidth == sizeof(REMOTE_DIAG_SETTINGS::UploadUrlIsSmtp));

constexpr EFI_VARSTORE_ID kSettingsStore = 0x7007;
constexpr UINT16 kSettingsSize = 2053;
constexpr EFI_FORM_ID kRemoteQuilletForm = 0x8014;

std::vector<UINT8> DefaultPackages() {
  std::ifstream File(DEFAULT_ADVANCED_IFR_BIN, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// What the profile adds: a string over each text field's first 255
// characters, a two-byte numeric over its last character slot, and a
// one-byte numeric over the smtp flag.
struct Added {
  EFI_QUESTION_ID Id;
  hii::StatementKind Kind;
  UINT16 Offset;
  UINT32 Width;
  UINT64 Maximum;
};
const Added kAdded[] = {
    {0x7020, hii::StatementKind::String, 0x000, 510, 255},   {0x7021, hii::StatementKind::Numeric, 0x1FE, 2, 0xFFFF},
    {0x7022, hii::StatementKind::String, 0x201, 510, 255},   {0x7023, hii::StatementKind::Numeric, 0x3FF, 2, 0xFFFF},
    {0x7024, hii::StatementKind::String, 0x403, 510, 255},   {0x7025, hii::StatementKind::Numeric, 0x601, 2, 0xFFFF},
    {0x7026, hii::StatementKind::String, 0x603, 510, 255},   {0x7027, hii::StatementKind::Numeric, 0x801, 2, 0xFFFF},
    {0x7028, hii::StatementKind::Numeric, 0x803, 1, 0xFF},
};

const hii::FormSet &Only(const hii::PackageSet &Set) {
  EXPECT_EQ(1u, Set.FormSets().size());
  return *Set.FormSets().front();
}

// The bytes of the settings record that some question of the formset covers.
std::set<UINT16> Covered(const hii::FormSet &Set) {
  std::set<UINT16> Bytes;
  for (const hii::Statement &S : Set.Statements) {
    if (S.IsQuestion && S.VarStoreId == kSettingsStore) {
      for (UINT32 At = 0; At < S.Width; At++) {
        Bytes.insert(UINT16(S.VarOffset + At));
      }
    }
  }
  return Bytes;
}

std::set<UINT16> Range(UINT16 First, UINT16 End) {
  std::set<UINT16> Bytes;
  for (UINT16 At = First; At < End; At++) {
    Bytes.insert(At);
  }
  return Bytes;
}

TEST(Edk2ProfileCatalogue, AddsOneBlockOfHiddenQuestionsAtTheEndOfTheRemoteQuilletForm) {
  const std::vector<UINT8> Default = DefaultPackages();
  const std::vector<UINT8> Profile(AdvancedIfrPackages, AdvancedIfrPackages + AdvancedIfrPackagesSize);
  ASSERT_GT(Default.size(), 8u);
  ASSERT_GT(Profile.size(), Default.size());
  const size_t Block = Profile.size() - Default.size();

  // Byte for byte the default, but for the lengths of the array and the
  // package and the inserted block.
  size_t First = 8;
  while (First < Default.size() && Default[First] == Profile[First]) {
    First++;
  }
  ASSERT_LT(First, Default.size());
  EXPECT_TRUE(std::equal(Default.begin() + 8, Default.begin() + std::ptrdiff_t(First), Profile.begin() + 8));
  EXPECT_TRUE(std::equal(Default.begin() + std::ptrdiff_t(First), Default.end(),
                         Profile.begin() + std::ptrdiff_t(First + Block)));

  const hii::PackageSet ProfileSet = ParseOrAbort(Profile, "profile Advanced");
  const hii::PackageSet DefaultSet = ParseOrAbort(Default, "default Advanced");
  const hii::FormSet &P = Only(ProfileSet);
  const hii::FormSet &D = Only(DefaultSet);

  // The block is one DISABLE_IF TRUE scope (its END included), the last
  // thing of the Remote Quillet form, and holds just the questions listed.
  ASSERT_EQ(EFI_IFR_DISABLE_IF_OP, Profile[First]);
  ASSERT_EQ(EFI_IFR_END_OP, Profile[First + Block - 2]);
  ASSERT_EQ(EFI_IFR_END_OP, Profile[First + Block]) << "the form's END follows";
  ASSERT_EQ(P.Statements.size(), D.Statements.size() + std::size(kAdded));
  size_t Next = 0;
  for (const hii::Statement &S : P.Statements) {
    const bool Inside = S.Offset >= First && S.Offset < First + Block;
    if (!Inside) {
      continue;
    }
    ASSERT_LT(Next, std::size(kAdded));
    const Added &A = kAdded[Next++];
    SCOPED_TRACE(::testing::Message() << "question 0x" << std::hex << A.Id);
    EXPECT_EQ(A.Id, S.QuestionId);
    EXPECT_EQ(A.Kind, S.Kind);
    EXPECT_EQ(kRemoteQuilletForm, S.FormId);
    EXPECT_EQ(kSettingsStore, S.VarStoreId);
    EXPECT_EQ(A.Offset, S.VarOffset);
    EXPECT_EQ(A.Width, S.Width);
    EXPECT_EQ(0u, S.Minimum);
    EXPECT_EQ(A.Maximum, S.Maximum);
    EXPECT_EQ(0, S.Prompt);
    EXPECT_EQ(0, S.Help);
    EXPECT_EQ(0, S.QuestionFlags);
    EXPECT_TRUE(S.Defaults.empty());
    ASSERT_FALSE(S.Conditions.empty());
    EXPECT_EQ(hii::ConditionKind::DisableIf, S.Conditions.back().Kind);
    EXPECT_EQ(First, S.Conditions.back().Offset);
    EXPECT_EQ(hii::ExprKind::True, S.Conditions.back().Expr.Kind);
    EXPECT_EQ(nullptr, D.FindQuestion(A.Id)) << "an ID the default does not use";
  }
  EXPECT_EQ(std::size(kAdded), Next);
}

TEST(Edk2ProfileCatalogue, EveryByteOfTheSettingsRecordIsCoveredOnlyInTheProfile) {
  const hii::PackageSet ProfileSet = ParseOrAbort({AdvancedIfrPackages, AdvancedIfrPackagesSize}, "profile");
  const std::vector<UINT8> Default = DefaultPackages();
  const hii::PackageSet DefaultSet = ParseOrAbort(Default, "default");
  const hii::FormSet &P = Only(ProfileSet);
  const hii::FormSet &D = Only(DefaultSet);
  ASSERT_NE(nullptr, P.FindVarStore(kSettingsStore));
  EXPECT_EQ(kSettingsSize, P.FindVarStore(kSettingsStore)->Size);

  // The default covers the one-ofs only: the download source, the
  // schedule, its frequency and the next-boot request.
  EXPECT_EQ((std::set<UINT16>{0x200, 0x401, 0x402, 0x804}), Covered(D));
  EXPECT_EQ(Range(0, kSettingsSize), Covered(P));
}

} // namespace
