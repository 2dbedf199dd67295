// The platform's front page on the emulated machine with the scripted form
// browser: the formsets listed and opened in the order Main, Security,
// Advanced, UEFI Drivers with their own handles, back to the list after each;
// write access granted and the browser-presence marker installed only while
// the browser is up; Restart and Power Off; a formset that is not registered;
// the "screens" mode opening every form by its ID.
#include "HiiTestSupport.h"

#include "FrontPage.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <UefiDriversIfr.h>

#include <Guid/SetupVariables.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SetupBrowserPresence.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SimpleTextIn.h>

#include <array>
#include <vector>

namespace hiitest {
namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

const EFI_GUID *const kFormsets[] = {&MainFormsetGuid, &SecurityFormsetGuid, &AdvancedFormsetGuid,
                                     &UefiDriversFormsetGuid};

// SetupPagesDxe's lookup, over the lists the fixture adds (NULL: not registered).
std::array<EFI_HII_HANDLE, 4> gHandles = {};
EFI_HII_HANDLE EFIAPI GetHiiHandle(const EFI_GUID *Guid) {
  for (size_t Index = 0; Index < gHandles.size(); Index++) {
    if (*Guid == *kFormsets[Index]) {
      return gHandles[Index];
    }
  }
  return nullptr;
}
SETUP_HII_HANDLE_PROTOCOL gLookup = {GetHiiHandle};

// What the browser saw at each SendForm.
struct Visit {
  EFI_HII_HANDLE Handle;
  EFI_FORM_ID Form;
  bool PresenceInstalled;
};

class FrontPageTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    // Each formset two forms (ten and eleven), its title string 2.
    for (size_t Index = 0; Index < gHandles.size(); Index++) {
      const Bytes Forms =
          Ifr().FormSet(*kFormsets[Index], 2, 2, *kFormsets[Index]).Form(10, 2).End().Form(11, 2).End().End().Package();
      const std::u16string Title = u"Title " + std::u16string(1, char16_t(u'A' + Index));
      gHandles[Index] = Add(PackageList(*kFormsets[Index], {StringPackage("en-US", {{1, u"English"}, {2, Title}}), Forms}));
    }
    ASSERT_STATUS(EFI_SUCCESS, BS->InstallProtocolInterface(&LookupHandle, &gSetupHiiHandleProtocolGuid,
                                                            EFI_NATIVE_INTERFACE, &gLookup));
    // SetupPagesDxe's flag variable, write access still withheld.
    UINT8 Flags[6] = {0, 0, 0, 7, 0, 0};
    ASSERT_STATUS(EFI_SUCCESS, RT->SetVariable(const_cast<CHAR16 *>(u"SetupMiscMemFlags"),
                                               const_cast<EFI_GUID *>(&gSetupVariableGuid), kVolatile, sizeof Flags,
                                               Flags));
    Browser().SetSendFormScript([this](host::FormBrowser &Open) {
      VOID *Presence = nullptr;
      Visits.push_back({Open.OpenHandle(), Open.CurrentForm(),
                        BS->LocateProtocol(&gSetupBrowserPresenceProtocolGuid, nullptr, &Presence) == EFI_SUCCESS});
    });
  }
  void Keys(std::initializer_list<UINT16> ScanCodes) {
    for (UINT16 Scan : ScanCodes) {
      Machine().ConIn().PushKey(Scan, Scan == SCAN_NULL ? u'\r' : CHAR_NULL);
    }
  }
  EFI_STATUS Run() { return FrontPageEntry(Machine().NewImageHandle("FrontPage"), ST); }

  EFI_HANDLE LookupHandle = nullptr;
  std::vector<Visit> Visits;
};

constexpr UINT16 kEnter = SCAN_NULL; // Keys() sends a carriage return for it

TEST_F(FrontPageTest, OpensTheFormsetsInTheirOrderAndComesBackAfterEach) {
  Keys({kEnter, SCAN_DOWN, kEnter, SCAN_DOWN, kEnter, SCAN_DOWN, kEnter, SCAN_ESC});
  ASSERT_STATUS(EFI_SUCCESS, Run());
  ASSERT_EQ(4u, Visits.size());
  for (size_t Index = 0; Index < Visits.size(); Index++) {
    EXPECT_EQ(gHandles[Index], Visits[Index].Handle) << "visit " << Index;
    EXPECT_EQ(10, Visits[Index].Form) << "the formset's first form";
    EXPECT_TRUE(Visits[Index].PresenceInstalled) << "visit " << Index;
  }
  VOID *Presence = nullptr;
  EXPECT_STATUS(EFI_NOT_FOUND, BS->LocateProtocol(&gSetupBrowserPresenceProtocolGuid, nullptr, &Presence));
  // Write access granted; the other bytes and the attributes kept.
  UINT8 Flags[6] = {};
  UINTN Size = sizeof Flags;
  UINT32 Attributes = 0;
  ASSERT_STATUS(EFI_SUCCESS, RT->GetVariable(const_cast<CHAR16 *>(u"SetupMiscMemFlags"),
                                             const_cast<EFI_GUID *>(&gSetupVariableGuid), &Attributes, &Size, Flags));
  EXPECT_EQ(Bytes({1, 0, 0, 7, 0, 0}), Bytes(Flags, Flags + Size));
  EXPECT_EQ(kVolatile, Attributes);
  // The list shows each formset's own title.
  const std::u16string Screen = Machine().ConOut().Text16();
  for (const char16_t *Title : {u"Title A", u"Title B", u"Title C", u"Title D"}) {
    EXPECT_NE(std::u16string::npos, Screen.find(Title));
  }
}

TEST_F(FrontPageTest, RestartAndPowerOffResetTheMachine) {
  Keys({SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, kEnter});
  EXPECT_EQ(EfiResetCold, ExpectReset([&] { Run(); }).Type);
  Machine().ConIn().ClearKeys();
  Keys({SCAN_UP, kEnter}); // up from the first item wraps to the last
  EXPECT_EQ(EfiResetShutdown, ExpectReset([&] { Run(); }).Type);
  EXPECT_TRUE(Visits.empty());
}

TEST_F(FrontPageTest, AFormsetThatIsNotRegisteredIsListedButNotOpened) {
  gHandles[1] = nullptr;
  Keys({SCAN_DOWN, kEnter, SCAN_DOWN, kEnter, SCAN_ESC});
  ASSERT_STATUS(EFI_SUCCESS, Run());
  ASSERT_EQ(1u, Visits.size());
  EXPECT_EQ(gHandles[2], Visits[0].Handle);
  EXPECT_NE(std::u16string::npos, Machine().ConOut().Text16().find(u"(not registered)"));
}

TEST_F(FrontPageTest, TheScreensModeOpensEveryFormByItsId) {
  EFI_HANDLE Image = Machine().NewImageHandle("FrontPage");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)));
  static char16_t Options[] = u"screens";
  Loaded->LoadOptions = Options;
  Loaded->LoadOptionsSize = sizeof Options;
  ASSERT_STATUS(EFI_SUCCESS, FrontPageEntry(Image, ST));
  ASSERT_EQ(8u, Visits.size());
  for (size_t Index = 0; Index < Visits.size(); Index++) {
    EXPECT_EQ(gHandles[Index / 2], Visits[Index].Handle) << "visit " << Index;
    EXPECT_EQ(Index % 2 == 0 ? 10 : 11, Visits[Index].Form) << "visit " << Index;
  }
  EXPECT_NE(std::u16string::npos, Machine().ConOut().Text16().find(u"FRONT-PAGE: screens done (8 forms)"));
}

TEST_F(FrontPageTest, WithoutTheSetupPagesThereIsNothingToShow) {
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(LookupHandle, &gSetupHiiHandleProtocolGuid, &gLookup));
  EXPECT_STATUS(EFI_NOT_FOUND, Run());
  EXPECT_TRUE(Visits.empty());
}

} // namespace
} // namespace hiitest
