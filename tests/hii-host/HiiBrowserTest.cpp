// The scripted form browser: opening a formset the way EDK II's browser
// does, a user changing values, saving only what changed, discarding, the
// action requests of callbacks, navigation, BrowserCallback and SendForm.
#include "HiiTestSupport.h"

#include <Library/UefiBootServicesTableLib.h>

#include <cstring>

namespace hiitest {
namespace {

using Action = std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>;

// Form 1: checkbox 0x10 @0; numeric 0x11 @1 (1..10, default 5, callback);
// one-of 0x12 @2 (0, 1 default, 2; callback, reset required); checkbox 0x15
// @3 grayed out while 0x10 is 1; string 0x13 @4 (two characters, callback);
// action 0x20 and ref 0x21 to form 2 (callbacks).
// Form 2: numeric 0x30 without storage, suppressed while 0x10 is 1; two-byte
// numeric 0x31 @8 (callback). Bytes 10 and 11 of the varstore belong to no
// question.
Bytes BrowserForms() {
  // The chained calls open and close scopes, so their order is part of the layout: each End()
  // closes the innermost open one. The first ends the gray-out around 0x15, the next ends form 1,
  // and the last two end form 2 and the formset. Numeric 0x30 names varstore 0, which is how it
  // goes without storage. Changing an offset or a flag here changes the request strings and
  // callback lists expected below.
  return Ifr()
      .FormSet(kFormSetGuid, 1, 1, kPlatformSetupClass)
      .VarStore(1, kStoreGuid, "Data", 12)
      .Form(1, 1)
      .Checkbox(0x10, 1, 0, 0)
      .Numeric(0x11, 1, 1, EFI_IFR_FLAG_CALLBACK, 1, 1, 10, 5)
      .OneOf(0x12, 1, 2, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED, 1,
             {{0, 3}, {1, 4, EFI_IFR_OPTION_DEFAULT}, {2, 5}})
      .GrayOutIfEqual(0x10, 1)
      .Checkbox(0x15, 1, 3, 0)
      .End()
      .String(0x13, 1, 4, EFI_IFR_FLAG_CALLBACK, 0, 2)
      .Action(0x20, EFI_IFR_FLAG_CALLBACK)
      .Ref(0x21, EFI_IFR_FLAG_CALLBACK, 2)
      .End()
      .Form(2, 2)
      .SuppressIfEqual(0x10, 1)
      .Numeric(0x30, 0, 0, EFI_IFR_FLAG_CALLBACK, 1, 0, 100)
      .End()
      .Numeric(0x31, 1, 8, EFI_IFR_FLAG_CALLBACK, 2, 0, 0xFFFF)
      .End()
      .End()
      .Package();
}

// Takes the half-open range from Begin to End, so 4 and 8 give bytes 4 to 7. Both must lie within
// From, which an empty Edit() of a closed browser does not offer.
Bytes Slice(const Bytes &From, size_t Begin, size_t End) {
  return Bytes(From.begin() + ptrdiff_t(Begin), From.begin() + ptrdiff_t(End));
}

// In question order: 0x10 is 0, 0x11 is 3, 0x12 is 2, 0x15 is 0, 0x13 is "hi" in UTF-16 and 0x31
// is 0x1234, low byte first. The 3 and the 2 differ from the defaults 5 and 1, so a load from the
// driver can be told from one that fell back to defaults.
const Bytes kInitial = {0, 3, 2, 0, 'h', 0, 'i', 0, 0x34, 0x12, 0xC1, 0xC2};

// Each test drives the browser as a user would and then compares three places: the browser's edit
// copy, its saved copy and Driver.Config, the driver's own storage. Driver also records every
// callback, and its OnCallback lets a test choose the answers.
class HiiBrowserTest : public HiiTest {
protected:
  // The driver has to be installed before the package list is added, because the list is
  // registered on Driver.Handle.
  void SetUp() override {
    HiiTest::SetUp();
    Driver.Install(Machine(), kPathGuid);
    Handle =
        Add(PackageList(kListGuid, {StringPackage("en-US", {{1, u"Setup"}, {2, u"More"}}), BrowserForms()}),
            Driver.Handle);
  }

  // The header that starts every request and routed configuration expected in these tests, built
  // from the driver's device path.
  std::u16string Hdr() { return host::HiiConfigHdr(kStoreGuid, u"Data", Driver.Path.Bytes()); }

  // The callbacks the driver saw, as (action, question).
  std::vector<Action> Seen() const {
    // Keeps only action and question, in the order of arrival. Tests that need the type, the value
    // or the copy seen at that moment read Driver.Callbacks directly.
    std::vector<Action> Out;
    for (const TestDriver::Seen &S : Driver.Callbacks) {
      Out.emplace_back(S.Action, S.QuestionId);
    }
    return Out;
  }
  // Builds the list expected when one action goes to several questions. The order counts, since
  // the results are compared as vectors.
  static std::vector<Action> Each(EFI_BROWSER_ACTION A, std::initializer_list<EFI_QUESTION_ID> Questions) {
    std::vector<Action> Out;
    for (EFI_QUESTION_ID Q : Questions) {
      Out.emplace_back(A, Q);
    }
    return Out;
  }
  static std::vector<Action> Join(std::initializer_list<std::vector<Action>> Parts) {
    std::vector<Action> Out;
    for (const auto &P : Parts) {
      Out.insert(Out.end(), P.begin(), P.end());
    }
    return Out;
  }
  // Without a buffer to return, Edit() and Saved() give an empty vector, so a test may index the
  // result only while the formset is open.
  Bytes Edit() { return Browser().EditBuffer(kStoreGuid, u"Data").value_or(Bytes{}); }
  Bytes Saved() { return Browser().SavedBuffer(kStoreGuid, u"Data").value_or(Bytes{}); }
  // Lists the routed strings since the last ClearCalls(), oldest first.
  std::vector<std::u16string> Routed() {
    std::vector<std::u16string> Out;
    for (const host::BrowserCall &C : Browser().ConfigCalls(host::BrowserCall::RouteConfig)) {
      Out.push_back(C.Request);
    }
    return Out;
  }
  // Brings browser and driver back to the start between the rounds of a table test. Closing comes
  // first, because it sends FORM_CLOSE callbacks that would otherwise be left in the cleared list.
  // Driver.ExtractStatus is not reset, so a test that changes it must do so after this call.
  void Restart() {
    if (Browser().IsOpen()) {
      Browser().Close();
    }
    Browser().ClearCalls();
    Driver.Callbacks.clear();
    Driver.Config = kInitial;
    Driver.OnCallback = nullptr;
  }

  TestDriver Driver{kStoreGuid, u"Data", kInitial};
  EFI_HII_HANDLE Handle = nullptr;
};

// --- Opening -----------------------------------------------------------------------------

TEST_F(HiiBrowserTest, OpenLoadsTheVarstoreThenGivesFormOpenAndRetrieve) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  // The width 000c is 12, the whole varstore: loading takes one request, not one for each
  // question.
  const std::u16string Request = Hdr() + u"&OFFSET=0&WIDTH=000c";
  ASSERT_EQ(1u, Browser().ConfigCalls(host::BrowserCall::ExtractConfig).size());
  EXPECT_EQ(Request, Browser().ConfigCalls(host::BrowserCall::ExtractConfig)[0].Request);
  EXPECT_EQ(std::vector<std::u16string>{Request}, Driver.Extracts);
  EXPECT_EQ(kInitial, Edit());
  EXPECT_EQ(kInitial, Saved());
  EXPECT_EQ(1, Browser().CurrentForm());

  // Questions 0x10 and 0x15 lack the callback flag and are missing here. All FORM_OPEN calls come
  // before the first RETRIEVE.
  EXPECT_EQ(Join({Each(EFI_BROWSER_ACTION_FORM_OPEN, {0x11, 0x12, 0x13, 0x20, 0x21}),
                  Each(EFI_BROWSER_ACTION_RETRIEVE, {0x11, 0x12, 0x13, 0x20, 0x21})}),
            Seen());
  // The indices used below follow the FORM_OPEN group: 0 is 0x11, 2 is 0x13, 3 is 0x20 and 4 is
  // 0x21.
  const TestDriver::Seen &Numeric = Driver.Callbacks[0];
  EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_8, Numeric.Type);
  EXPECT_EQ(3, Numeric.Value.u8);
  const TestDriver::Seen &Text = Driver.Callbacks[2];
  EXPECT_EQ(EFI_IFR_TYPE_STRING, Text.Type);
  // Value.string holds a string ID, not the text, so it has to be looked up in the formset's
  // package list.
  EXPECT_EQ(u"hi", Hii().StringOf(Handle, Text.Value.string, "en-US")) << "the text travels as a string";
  EXPECT_EQ(EFI_IFR_TYPE_ACTION, Driver.Callbacks[3].Type);
  EXPECT_EQ(EFI_IFR_TYPE_REF, Driver.Callbacks[4].Type);
  EXPECT_EQ(2, UINT16(Driver.Callbacks[4].Value.ref.FormId)); // packed: read by value
  // During the callbacks the driver reads the browser's copy; bytes that no
  // question covers are not part of it.
  ASSERT_TRUE(Numeric.BrowserData);
  // The driver finds 0 in bytes 10 and 11, although the browser's own copy holds 0xC1 and 0xC2
  // there.
  Bytes Covered = kInitial;
  Covered[10] = Covered[11] = 0;
  EXPECT_EQ(Covered, *Numeric.BrowserData);
}

TEST_F(HiiBrowserTest, RetrieveSetsTheValueAndFailedLoadsTakeTheDefaults) {
  Driver.OnCallback = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Q, UINT8, EFI_IFR_TYPE_VALUE *Value,
                         EFI_BROWSER_ACTION_REQUEST *) {
    // Only 0x11 gets a new value. The EFI_UNSUPPORTED given for everything else leaves the loaded
    // values alone.
    if (Action == EFI_BROWSER_ACTION_RETRIEVE && Q == 0x11) {
      Value->u8 = 7;
      return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
  };
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  EXPECT_EQ(7u, Browser().QuestionValue(0x11));
  EXPECT_EQ(7, Edit()[1]);
  // The value set by RETRIEVE goes into the edit copy alone. The saved copy keeps the driver's 3,
  // and so the formset has unsaved changes as soon as it opens.
  EXPECT_EQ(3, Saved()[1]);
  EXPECT_TRUE(Browser().HasChanges());

  Restart();
  Driver.ExtractStatus = EFI_DEVICE_ERROR;
  // A failed ExtractConfig does not fail Open().
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  EXPECT_STATUS(EFI_DEVICE_ERROR, Browser().ConfigCalls(host::BrowserCall::ExtractConfig)[0].Status);
  // The numeric's default 5, the one-of's default option 1, zeros elsewhere.
  EXPECT_EQ((Bytes{0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Edit());
  // Defaults taken because the load failed do not count as changes, unlike the value set by
  // RETRIEVE above.
  EXPECT_FALSE(Browser().HasChanges());
}

TEST_F(HiiBrowserTest, OpenRefusals) {
  // Three refusals: no handle, a GUID that belongs to the varstore and not to a formset, and a
  // form the formset lacks. None may leave the browser open, or the valid Open() after them would
  // answer EFI_ALREADY_STARTED.
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().Open(nullptr));
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().Open(Handle, &kStoreGuid));
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().Open(Handle, &kFormSetGuid, 9));
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle, &kFormSetGuid, 2));
  EXPECT_EQ(2, Browser().CurrentForm());
  EXPECT_STATUS(EFI_ALREADY_STARTED, Browser().Open(Handle));
}

// --- Changing values ------------------------------------------------------------------------

TEST_F(HiiBrowserTest, ACallbackQuestionGetsChangingWithTheOldCopyThenChanged) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  // Drops the callbacks of opening, so that index 0 is the first one caused by the change.
  Driver.Callbacks.clear();
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x11, 8));
  ASSERT_EQ((std::vector<Action>{{EFI_BROWSER_ACTION_CHANGING, 0x11}, {EFI_BROWSER_ACTION_CHANGED, 0x11}}),
            Seen());
  // The new value 8 travels in the callback's Value while the browser's copy still has 3, so the
  // driver can compare the two before it agrees.
  EXPECT_EQ(8, Driver.Callbacks[0].Value.u8);
  EXPECT_EQ(3, (*Driver.Callbacks[0].BrowserData)[1]) << "CHANGING sees the old value in the copy";
  EXPECT_EQ(8, (*Driver.Callbacks[1].BrowserData)[1]) << "CHANGED sees the new one";
  EXPECT_EQ(8, Edit()[1]);

  // A question without the callback flag changes silently.
  Driver.Callbacks.clear();
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  EXPECT_TRUE(Driver.Callbacks.empty());
  EXPECT_EQ(1, Edit()[0]);
}

// Three numbers tell the outcomes apart: the copy starts at 3, the user enters 6 and the driver
// leaves 9 in *Value. The driver writes its 9 in every case, so the first case also shows that
// this value is ignored unless the answer is EFI_SUCCESS.
TEST_F(HiiBrowserTest, WhatTheDriverAnswersToChangingDecidesTheValue) {
  struct Case {
    const char *Name;
    EFI_STATUS Answer;
    UINT8 DriverValue; // what the driver leaves in *Value
    EFI_STATUS Status;
    UINT8 Taken;
    bool Changed;
  } Cases[] = {
      {"unsupported: the value passed", EFI_UNSUPPORTED, 9, EFI_SUCCESS, 6, true},
      {"success: the driver's value", EFI_SUCCESS, 9, EFI_SUCCESS, 9, true},
      {"error: refused", EFI_DEVICE_ERROR, 9, EFI_DEVICE_ERROR, 3, false},
  };
  for (const Case &C : Cases) {
    // Every round needs a fresh start, since the refused case expects the initial 3 and not what
    // an earlier round stored.
    Restart();
    ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
    Driver.Callbacks.clear();
    Driver.OnCallback = [&C](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                             EFI_BROWSER_ACTION_REQUEST *) {
      if (Action != EFI_BROWSER_ACTION_CHANGING) {
        return EFI_UNSUPPORTED;
      }
      Value->u8 = C.DriverValue;
      return C.Answer;
    };
    EXPECT_STATUS(C.Status, Browser().SetQuestionValue(0x11, 6)) << C.Name;
    EXPECT_EQ(C.Taken, Edit()[1]) << C.Name;
    // A refused change ends after CHANGING, which makes one callback; an accepted one adds
    // CHANGED.
    EXPECT_EQ(C.Changed ? 2u : 1u, Driver.Callbacks.size()) << C.Name;
    if (C.Changed) {
      EXPECT_EQ(C.Taken, Driver.Callbacks[1].Value.u8) << C.Name << ": CHANGED gets the value taken";
    }
  }
}

TEST_F(HiiBrowserTest, TheUserCanOnlyChangeWhatTheFormOffers) {
  // Before a formset is open, even a valid change is refused.
  EXPECT_STATUS(EFI_NOT_READY, Browser().SetQuestionValue(0x10, 1));
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  Driver.Callbacks.clear();
  // The cases share one open formset and run in order: 0x15 can be set only until a later case
  // turns 0x10 on and grays it out. The value 0x105 would be 5 if cut to one byte, which lies
  // within 1 to 10, so the check has to come before the narrowing.
  struct Case {
    const char *Name;
    EFI_QUESTION_ID Question;
    UINT64 Value;
    EFI_STATUS Status;
  } Cases[] = {
      {"numeric above its maximum", 0x11, 11, EFI_INVALID_PARAMETER},
      {"numeric below its minimum", 0x11, 0, EFI_INVALID_PARAMETER},
      {"numeric wider than its storage", 0x11, 0x105, EFI_INVALID_PARAMETER},
      {"one-of value that is no option", 0x12, 3, EFI_INVALID_PARAMETER},
      {"checkbox beyond 1", 0x10, 2, EFI_INVALID_PARAMETER},
      {"question of another form", 0x31, 1, EFI_NOT_FOUND},
      {"unknown question", 0x77, 1, EFI_NOT_FOUND},
      {"string question given a number", 0x13, 1, EFI_UNSUPPORTED},
      {"checkbox not grayed out yet", 0x15, 1, EFI_SUCCESS},
      {"one-of option", 0x12, 0, EFI_SUCCESS},
      {"grays 0x15 out", 0x10, 1, EFI_SUCCESS},
      {"grayed-out checkbox", 0x15, 0, EFI_ACCESS_DENIED},
  };
  for (const Case &C : Cases) {
    EXPECT_STATUS(C.Status, Browser().SetQuestionValue(C.Question, C.Value)) << C.Name;
  }
  // What the accepted cases left: 0x10 is 1, 0x11 still 3, 0x12 is 0 and 0x15 is 1.
  EXPECT_EQ((Bytes{1, 3, 0, 1}), Slice(Edit(), 0, 4));
  // Of the questions changed, only 0x12 has the callback flag.
  EXPECT_EQ((std::vector<Action>{{EFI_BROWSER_ACTION_CHANGING, 0x12}, {EFI_BROWSER_ACTION_CHANGED, 0x12}}),
            Seen())
      << "refused values reach no callback";
}

TEST_F(HiiBrowserTest, AStringQuestionTakesTextThroughAString) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  Driver.Callbacks.clear();
  std::u16string SeenText;
  Driver.OnCallback = [&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      // The text is read while the callback runs, through the string ID it was given, as a driver
      // would do it.
      SeenText = TakePoolString(HiiGetString(Handle, Value->string, nullptr));
    }
    return EFI_UNSUPPORTED;
  };
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionText(0x13, u"ok"));
  EXPECT_EQ(u"ok", SeenText);
  EXPECT_EQ(u"ok", Browser().QuestionText(0x13));
  // Two characters fill all four bytes of the question, so the stored text has no terminator.
  EXPECT_EQ((Bytes{'o', 0, 'k', 0}), Slice(Edit(), 4, 8));
  // Three characters exceed the question's maximum of two, and 0x11 is refused because it is a
  // numeric.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Browser().SetQuestionText(0x13, u"abc"));
  EXPECT_STATUS(EFI_UNSUPPORTED, Browser().SetQuestionText(0x11, u"1"));
}

// --- Saving and discarding -----------------------------------------------------------------

TEST_F(HiiBrowserTest, SaveRoutesOnlyTheChangedQuestions) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  EXPECT_STATUS(EFI_SUCCESS, Browser().Save());
  EXPECT_TRUE(Routed().empty()) << "nothing changed, nothing sent";

  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x12, 0));
  // Bytes no question covers change in the copy but are never sent.
  Bytes Whole = Edit();
  Whole[11] = 0xEE;
  // Changing 0x12 caused callbacks of its own. Clearing them leaves only those of the update and
  // the save for the last check.
  Driver.Callbacks.clear();
  ASSERT_TRUE(HiiSetBrowserData(&kStoreGuid, u"Data", Whole.size(), Whole.data(), nullptr));
  ASSERT_STATUS(EFI_SUCCESS, Browser().Save());

  // Each changed question becomes a block of its own. Byte 1 lies between them unchanged and is
  // not sent.
  EXPECT_EQ(std::vector<std::u16string>{Hdr() +
                                        u"&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0002&WIDTH=0001&VALUE=00"},
            Routed());
  Bytes Expected = kInitial;
  Expected[0] = 1;
  Expected[2] = 0;
  EXPECT_EQ(Expected, Driver.Config);
  EXPECT_FALSE(Browser().HasChanges());
  // The stray byte stays in the edit copy and never reaches the saved one. HasChanges() is false
  // all the same, so only bytes covered by questions count as changes.
  EXPECT_EQ(0xEE, Edit()[11]);
  EXPECT_EQ(0xC2, Saved()[11]);
  EXPECT_TRUE(Browser().ResetRequired()) << "0x12 asks for a reset";
  // SUBMITTED goes to the callback questions of the whole formset, form 2 and the storage-less
  // 0x30 included, although only form 1 was shown. The update through HiiSetBrowserData caused no
  // callback.
  EXPECT_EQ(Each(EFI_BROWSER_ACTION_SUBMITTED, {0x11, 0x12, 0x13, 0x20, 0x21, 0x30, 0x31}), Seen());
}

TEST_F(HiiBrowserTest, DiscardAndCloseKeepTheDriversStorage) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  ASSERT_STATUS(EFI_SUCCESS, Browser().Discard());
  EXPECT_EQ(kInitial, Edit());
  EXPECT_FALSE(Browser().HasChanges());

  // A second change is left pending, so that closing has something to drop.
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  Driver.Callbacks.clear();
  ASSERT_STATUS(EFI_SUCCESS, Browser().Close());
  EXPECT_FALSE(Browser().IsOpen());
  // Closing tells only the questions of the current form, and sends no SUBMITTED because nothing
  // was saved.
  EXPECT_EQ(Each(EFI_BROWSER_ACTION_FORM_CLOSE, {0x11, 0x12, 0x13, 0x20, 0x21}), Seen());
  EXPECT_EQ(kInitial, Driver.Config);
  EXPECT_TRUE(Routed().empty());
  EXPECT_STATUS(EFI_NOT_READY, Browser().Close());
}

TEST_F(HiiBrowserTest, ActionRequestsOfCallbacksAreHonoured) {
  // Each case leaves 0x10 changed but unsaved and then lets the callback of action 0x20 make one
  // request. Whether the change is saved, dropped or still pending afterwards tells the requests
  // apart. Form 1 has no form before it, so the two requests that exit a form close the formset
  // here.
  struct Case {
    const char *Name;
    EFI_BROWSER_ACTION_REQUEST Request;
    bool Saved; // the change of 0x10 reached the driver
    bool StillOpen;
    UINT8 EditAfter; // byte 0 of the copy, when still open
    bool Reset;
  } Cases[] = {
      {"submit", EFI_BROWSER_ACTION_REQUEST_SUBMIT, true, false, 0, false},
      {"exit", EFI_BROWSER_ACTION_REQUEST_EXIT, false, false, 0, false},
      {"reset", EFI_BROWSER_ACTION_REQUEST_RESET, false, false, 0, true},
      {"form submit and exit (first form)", EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, true, false, 0,
       false},
      {"form discard and exit (first form)", EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, false, false, 0,
       false},
      {"form apply", EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, true, true, 1, false},
      {"form discard", EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, false, true, 0, false},
      {"none", EFI_BROWSER_ACTION_REQUEST_NONE, false, true, 1, false},
  };
  for (const Case &C : Cases) {
    Restart();
    ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
    ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
    // Taken before the request, so that the reset case passes only if the request itself raised
    // the flag.
    const bool ResetBefore = Browser().ResetRequired();
    Driver.OnCallback = [&C](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                             EFI_BROWSER_ACTION_REQUEST *Request) {
      // Select() also causes a CHANGING callback; the request is made only once the action has
      // gone through.
      if (Action == EFI_BROWSER_ACTION_CHANGED) {
        *Request = C.Request;
      }
      return EFI_SUCCESS;
    };
    ASSERT_STATUS(EFI_SUCCESS, Browser().Select(0x20)) << C.Name;
    // Byte 0 of the driver's storage belongs to 0x10, so 1 means the pending change was routed.
    EXPECT_EQ(C.Saved ? 1 : 0, Driver.Config[0]) << C.Name;
    EXPECT_EQ(C.StillOpen, Browser().IsOpen()) << C.Name;
    if (C.StillOpen) {
      EXPECT_EQ(C.EditAfter, Edit()[0]) << C.Name;
    } else {
      // However the formset closes, FORM_CLOSE is the last callback, after anything a save sends.
      EXPECT_EQ(EFI_BROWSER_ACTION_FORM_CLOSE, Driver.Callbacks.back().Action) << C.Name;
    }
    if (C.Reset) {
      EXPECT_TRUE(Browser().ResetRequired() && !ResetBefore) << C.Name;
    }
  }
}

TEST_F(HiiBrowserTest, QuestionApplySavesThatQuestionOnly) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  // This change stays pending, so that a request which saved too much would carry it along.
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  Driver.OnCallback = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                         EFI_BROWSER_ACTION_REQUEST *Request) {
    if (Action == EFI_BROWSER_ACTION_CHANGED) {
      *Request = EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY;
    }
    // EFI_SUCCESS takes the value found in *Value, which the driver leaves at the 9 the user
    // entered.
    return EFI_SUCCESS;
  };
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x11, 9));
  // Only byte 1 is sent. The change of 0x10 stays in the edit copy.
  EXPECT_EQ(std::vector<std::u16string>{Hdr() + u"&OFFSET=0001&WIDTH=0001&VALUE=09"}, Routed());
  EXPECT_EQ(9, Driver.Config[1]);
  EXPECT_EQ(0, Driver.Config[0]);
  EXPECT_TRUE(Browser().HasChanges()) << "0x10 is still unsaved";
}

// --- Navigation ---------------------------------------------------------------------------------

TEST_F(HiiBrowserTest, ARefGetsChangingOnlyAndOpensItsForm) {
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  Driver.Callbacks.clear();
  ASSERT_STATUS(EFI_SUCCESS, Browser().Select(0x21));
  EXPECT_EQ(2, Browser().CurrentForm());
  // The ref gets no CHANGED. Its CHANGING is followed by the closing of form 1, and only then does
  // form 2 get its own FORM_OPEN and RETRIEVE calls.
  EXPECT_EQ(Join({{{EFI_BROWSER_ACTION_CHANGING, 0x21}},
                  Each(EFI_BROWSER_ACTION_FORM_CLOSE, {0x11, 0x12, 0x13, 0x20, 0x21}),
                  Each(EFI_BROWSER_ACTION_FORM_OPEN, {0x30, 0x31}),
                  Each(EFI_BROWSER_ACTION_RETRIEVE, {0x30, 0x31})}),
            Seen());
  EXPECT_EQ(EFI_IFR_TYPE_NUM_SIZE_16, Driver.Callbacks.back().Type);
  // The last callback is the RETRIEVE of 0x31; its bytes 0x34 and 0x12 read low byte first give
  // 0x1234.
  EXPECT_EQ(0x1234, UINT16(Driver.Callbacks.back().Value.u16));
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x31, 0xBEEF));
  // Question 0x30 has no varstore, so the browser has to keep this value itself. It can be changed
  // here because 0x10 is still 0.
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x30, 42));
  EXPECT_EQ(42u, Browser().QuestionValue(0x30));
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().SetQuestionValue(0x10, 1)) << "0x10 is on form 1";

  Driver.Callbacks.clear();
  ASSERT_STATUS(EFI_SUCCESS, Browser().Back());
  EXPECT_EQ(1, Browser().CurrentForm());
  // Going back runs the same sequence the other way, including a new RETRIEVE for form 1.
  EXPECT_EQ(Join({Each(EFI_BROWSER_ACTION_FORM_CLOSE, {0x30, 0x31}),
                  Each(EFI_BROWSER_ACTION_FORM_OPEN, {0x11, 0x12, 0x13, 0x20, 0x21}),
                  Each(EFI_BROWSER_ACTION_RETRIEVE, {0x11, 0x12, 0x13, 0x20, 0x21})}),
            Seen());

  // A ref whose CHANGING fails goes nowhere; a suppressed question cannot be changed.
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x10, 1));
  // Set after the change of 0x10, so the refusal concerns only the ref selected next.
  Driver.OnCallback = [](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                         EFI_BROWSER_ACTION_REQUEST *) { return EFI_ACCESS_DENIED; };
  EXPECT_STATUS(EFI_ACCESS_DENIED, Browser().Select(0x21));
  EXPECT_EQ(1, Browser().CurrentForm());
  Driver.OnCallback = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Browser().Select(0x21));
  // With 0x10 at 1 the question is suppressed. It is on the current form, so the answer is
  // EFI_ACCESS_DENIED and not the EFI_NOT_FOUND given for questions of other forms.
  EXPECT_STATUS(EFI_ACCESS_DENIED, Browser().SetQuestionValue(0x30, 1));
}

TEST_F(HiiBrowserTest, FormsTheDriverUpdatesInACallbackAreReadAgain) {
  // The new form keeps 0x11, drops the other questions and form 2, and adds checkbox 0x16 at byte
  // 10, which no question covered before.
  const Bytes Updated = Ifr()
                            .FormSet(kFormSetGuid, 1, 1, kPlatformSetupClass)
                            .VarStore(1, kStoreGuid, "Data", 12)
                            .Form(1, 1)
                            .Numeric(0x11, 1, 1, EFI_IFR_FLAG_CALLBACK, 1, 1, 10)
                            .Checkbox(0x16, 1, 10, 0)
                            .End()
                            .End()
                            .Package();
  const Bytes Update = PackageList(kListGuid, {Updated});
  Driver.OnCallback = [&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Q, UINT8, EFI_IFR_TYPE_VALUE *,
                          EFI_BROWSER_ACTION_REQUEST *) {
    // The first FORM_OPEN callback replaces the forms while the browser is still going through the
    // questions of the old ones.
    if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Q == 0x11) {
      EXPECT_STATUS(EFI_SUCCESS, gHiiDatabase->UpdatePackageList(gHiiDatabase, Handle, AsList(Update)));
    }
    return EFI_UNSUPPORTED;
  };
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  // The old form's remaining FORM_OPEN calls are dropped and 0x11 does not get a second one.
  // RETRIEVE then follows the new form, where only 0x11 has a callback.
  EXPECT_EQ(Join({Each(EFI_BROWSER_ACTION_FORM_OPEN, {0x11}), Each(EFI_BROWSER_ACTION_RETRIEVE, {0x11})}),
            Seen());
  ASSERT_STATUS(EFI_SUCCESS, Browser().SetQuestionValue(0x16, 1));
  EXPECT_EQ(1, Edit()[10]);
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().SetQuestionValue(0x10, 1)) << "gone with the update";
}

// --- BrowserCallback and SendForm ------------------------------------------------------------------

TEST_F(HiiBrowserTest, BrowserDataNeedsAnOpenFormsetAndOneOfItsVarstores) {
  // The fill value 0xCC differs from every byte of kInitial, so untouched bytes can be recognised
  // after the read below.
  Bytes Buffer(12, 0xCC);
  EXPECT_FALSE(HiiGetBrowserData(&kStoreGuid, u"Data", Buffer.size(), Buffer.data())) << "nothing open";
  EXPECT_FALSE(HiiSetBrowserData(&kStoreGuid, u"Data", Buffer.size(), Buffer.data(), nullptr));
  ASSERT_STATUS(EFI_SUCCESS, Browser().Open(Handle));
  EXPECT_FALSE(HiiGetBrowserData(&kStoreGuid, u"Else", Buffer.size(), Buffer.data()));
  EXPECT_FALSE(HiiGetBrowserData(&kFormSetGuid, u"Data", Buffer.size(), Buffer.data()));
  // The string's block covers bytes 4 to 7 and does not fit into 6 bytes.
  EXPECT_FALSE(HiiGetBrowserData(&kStoreGuid, u"Data", 6, Buffer.data())) << "blocks beyond the buffer";

  // The copy comes as the blocks of the formset's questions.
  CHAR16 Results[256];
  UINTN Size = sizeof Results;
  ASSERT_STATUS(EFI_SUCCESS, Browser().BrowserCallback(&Size, Results, TRUE, &kStoreGuid, u"Data"));
  // The answer has no configuration header, and 0x30 is missing because it has no storage. A value
  // is written as one number, highest byte first: the bytes 68 00 69 00 of "hi" become 00690068.
  EXPECT_STR16_EQ(
      u"OFFSET=0000&WIDTH=0001&VALUE=00&OFFSET=0001&WIDTH=0001&VALUE=03&OFFSET=0002&WIDTH=0001&VALUE=02"
      u"&OFFSET=0003&WIDTH=0001&VALUE=00&OFFSET=0004&WIDTH=0004&VALUE=00690068"
      u"&OFFSET=0008&WIDTH=0002&VALUE=1234",
      Results);
  const UINTN Needed = Size;
  // A size that is too small is replaced by the one needed, the same as the successful call
  // reported.
  Size = 8;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, Browser().BrowserCallback(&Size, Results, TRUE, &kStoreGuid, u"Data"));
  EXPECT_EQ(Needed, Size);
  Size = sizeof Results;
  EXPECT_STATUS(EFI_SUCCESS, Browser().BrowserCallback(&Size, Results, TRUE, nullptr, nullptr))
      << "no GUID: the first varstore";
  // Leaving out both GUID and name picks the first varstore, but a GUID without a name finds none.
  EXPECT_STATUS(EFI_NOT_FOUND, Browser().BrowserCallback(&Size, Results, TRUE, &kStoreGuid, nullptr));

  ASSERT_TRUE(HiiGetBrowserData(&kStoreGuid, u"Data", Buffer.size(), Buffer.data()));
  Bytes Expected = kInitial;
  Expected[10] = Expected[11] = 0xCC; // not covered: left as the caller had them
  EXPECT_EQ(Expected, Buffer);
  // With a request element only those blocks of the buffer are set.
  Bytes Whole = kInitial;
  Whole[0] = 1;
  Whole[8] = 0x01;
  Whole[9] = 0x02;
  ASSERT_TRUE(HiiSetBrowserData(&kStoreGuid, u"Data", Whole.size(), Whole.data(), u"&OFFSET=8&WIDTH=2"));
  EXPECT_EQ(0x0201u, Browser().QuestionValue(0x31));
  EXPECT_EQ(0u, Browser().QuestionValue(0x10));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Browser().BrowserCallback(nullptr, Results, TRUE, nullptr, nullptr));
}

TEST_F(HiiBrowserTest, SendFormRunsTheScriptedUser) {
  // Starts at 99 so that the check for NONE passes only if SendForm wrote the result.
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  // Without a script the user leaves at once.
  ASSERT_STATUS(EFI_SUCCESS, Hii().FormBrowser2()->SendForm(Hii().FormBrowser2(), &Handle, 1, nullptr, 0,
                                                            nullptr, &Request));
  EXPECT_EQ(EFI_BROWSER_ACTION_REQUEST_NONE, Request);
  EXPECT_FALSE(Browser().IsOpen());
  // Even a user who leaves at once gets the form opened, retrieved and closed, in this order.
  EXPECT_EQ(Join({Each(EFI_BROWSER_ACTION_FORM_OPEN, {0x11, 0x12, 0x13, 0x20, 0x21}),
                  Each(EFI_BROWSER_ACTION_RETRIEVE, {0x11, 0x12, 0x13, 0x20, 0x21}),
                  Each(EFI_BROWSER_ACTION_FORM_CLOSE, {0x11, 0x12, 0x13, 0x20, 0x21})}),
            Seen());

  // The user changes the one-of that needs a reset and saves.
  Browser().SetSendFormScript([](host::FormBrowser &B) {
    EXPECT_STATUS(EFI_SUCCESS, B.SetQuestionValue(0x12, 1));
    EXPECT_STATUS(EFI_SUCCESS, B.Save());
  });
  EFI_GUID FormSet = kFormSetGuid;
  ASSERT_STATUS(EFI_SUCCESS, Hii().FormBrowser2()->SendForm(Hii().FormBrowser2(), &Handle, 1, &FormSet, 1,
                                                            nullptr, &Request));
  // Question 0x12 carries the reset flag and was saved, so SendForm asks its caller for a reset.
  EXPECT_EQ(EFI_BROWSER_ACTION_REQUEST_RESET, Request);
  EXPECT_EQ(1, Driver.Config[2]);
  EXPECT_EQ(2u, Browser().SendFormCount());

  // A missing handle array and a count of zero are both invalid parameters, while a formset GUID
  // that the list does not contain is answered with EFI_NOT_FOUND.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Hii().FormBrowser2()->SendForm(Hii().FormBrowser2(), nullptr, 1,
                                                                      nullptr, 0, nullptr, &Request));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Hii().FormBrowser2()->SendForm(Hii().FormBrowser2(), &Handle, 0,
                                                                      nullptr, 0, nullptr, &Request));
  EFI_GUID Unknown = kStoreGuid;
  EXPECT_STATUS(EFI_NOT_FOUND, Hii().FormBrowser2()->SendForm(Hii().FormBrowser2(), &Handle, 1, &Unknown, 0,
                                                              nullptr, &Request));
}

} // namespace
} // namespace hiitest
