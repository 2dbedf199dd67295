// The UEFI Drivers formset is fully fixed: its bytes are checked whole.
#include "SetupForms.h"

#include <UefiDriversIfr.h>

namespace {

using namespace setupforms;

TEST(UefiDriversFormset, OnePageWithTheSelfReferencingRestartEntry) {
  // 4 bytes of array length + the 149-byte form package.
  ASSERT_EQ(4u + 149u, UefiDriversIfrPackagesSize);
  const hii::FormSet &Set = Get(Formset::UefiDrivers);
  ASSERT_EQ(1u, Set.Forms.size());
  EXPECT_EQ(0x0001, Set.Forms[0].Id);
  EXPECT_EQ(1181, Set.Forms[0].Title);
  std::vector<const hii::Statement *> Items = StatementsOf(Set, 0x0001);
  ASSERT_EQ(4u, Items.size());
  const EFI_STRING_ID Subtitles[] = {1183, 1184, 189};
  for (int Index = 0; Index < 3; Index++) {
    EXPECT_EQ(hii::StatementKind::Subtitle, Items[Index]->Kind);
    EXPECT_EQ(Subtitles[Index], Items[Index]->Prompt);
  }
  const hii::Statement &Ref = *Items[3];
  EXPECT_EQ(hii::StatementKind::Ref, Ref.Kind);
  EXPECT_EQ(0xF001, Ref.QuestionId);
  EXPECT_EQ(EFI_IFR_FLAG_CALLBACK, Ref.QuestionFlags);
  EXPECT_EQ(0x0001, Ref.RefFormId);
  EXPECT_EQ(u"3rd Party Option ROM Management", EnglishText(Ref.Prompt));
  EXPECT_TRUE(Set.VarStores.empty());
}

} // namespace
