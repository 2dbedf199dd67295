// The form browser of the HII services: EFI_FORM_BROWSER2_PROTOCOL with a
// scripted user in place of a screen and a keyboard.
//
// Opening a formset does what EDK II's setup browser does: the forms are read
// from the HII database (hii_ifr), each buffer and EFI-variable varstore is
// loaded through the routing protocol's ExtractConfig with
// "<ConfigHdr>&OFFSET=0&WIDTH=<size, four hex digits>" into an uncommitted
// copy (the standard defaults of its questions when that fails), then every
// callback question of the form gets FORM_OPEN, then RETRIEVE (a value the
// driver returns from RETRIEVE becomes the question's value).
//
//   FormBrowser &B = Hii.Browser();
//   ASSERT_STATUS(EFI_SUCCESS, B.Open(HiiHandle));
//   EXPECT_STATUS(EFI_SUCCESS, B.SetQuestionValue(0x1001, 2)); // CHANGING, CHANGED
//   EXPECT_STATUS(EFI_SUCCESS, B.Save());                      // RouteConfig of what changed
//   B.Close();                                                 // FORM_CLOSE
//
// A user changing a value: the question must be on the current form and
// neither suppressed, disabled, grayed out, locked nor read-only
// (EFI_ACCESS_DENIED); a one-of takes only its options' values, a numeric only
// values from its minimum to its maximum (EFI_INVALID_PARAMETER). A callback
// question gets CHANGING with the new value while the uncommitted copy still
// holds the old one; an error other than EFI_UNSUPPORTED rejects the value
// (returned to the test), EFI_UNSUPPORTED keeps the value passed, success
// takes the value the driver left in *Value; then CHANGED. Selecting an
// action question routes its QuestionConfig string (if any), then gives
// CHANGING and CHANGED; selecting a ref gives CHANGING only (as EDK II's
// browser) and, when that succeeds, goes to the form it names (FORM_CLOSE of
// the old form's callback questions, FORM_OPEN and RETRIEVE of the new one's).
//
// Saving sends, per varstore, only the questions whose bytes differ from the
// committed copy: RouteConfig of "<ConfigHdr>&OFFSET=xxxx&WIDTH=xxxx&VALUE=..",
// one block per changed question (four-digit offsets and widths, as EDK II's
// browser writes its request elements), then SUBMITTED to every callback
// question of the formset. Discarding copies the committed bytes back.
// Bytes of a varstore that no question covers are never sent.
//
// Action requests a callback returns are honoured after the call: SUBMIT
// (save, leave), EXIT (discard, leave), RESET (discard, leave, reset
// required), FORM_SUBMIT_EXIT / FORM_DISCARD_EXIT (the form's questions; back
// to the form before, or leave on the first), FORM_APPLY / FORM_DISCARD (the
// form's questions, stay), QUESTION_APPLY (save that question), RECONNECT
// (recorded). Leaving gives FORM_CLOSE to the current form's callback
// questions.
//
// BrowserCallback answers what HiiGetBrowserData / HiiSetBrowserData ask: with
// RetrieveData the uncommitted copy of the named varstore as
// "OFFSET=..&WIDTH=..&VALUE=.." for the blocks of the formset's questions (as
// EDK II's browser builds it from its request elements, so bytes no question
// covers are not in it), EFI_BUFFER_TOO_SMALL with the size needed; without
// it, the config string is applied to the uncommitted copy. EFI_NOT_FOUND when
// no formset is open or the varstore is none of its own; with VariableGuid
// NULL the formset's first varstore (EFI_NOT_READY with no formset open).
//
// SendForm runs the script set with SetSendFormScript between opening and
// leaving (without one, the user leaves at once, as with Esc), and returns
// EFI_BROWSER_ACTION_REQUEST_RESET in *ActionRequest when a saved question
// required a reset or a callback asked for one.
#pragma once

#include <Uefi.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hii {
struct Statement;
}

namespace host {

class HiiCore;

// One call the browser made: a Callback of the formset driver's config
// access, or an ExtractConfig / RouteConfig through the routing protocol.
struct BrowserCall {
  enum Kind : uint8_t { Callback, ExtractConfig, RouteConfig } Function = Callback;
  // Callback
  EFI_BROWSER_ACTION Action = 0;
  EFI_QUESTION_ID QuestionId = 0;
  UINT8 Type = 0;
  EFI_IFR_TYPE_VALUE Value{};    // as passed
  EFI_IFR_TYPE_VALUE ValueOut{}; // as the driver left it
  EFI_BROWSER_ACTION_REQUEST ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  // ExtractConfig / RouteConfig
  std::u16string Request; // request or configuration
  std::u16string Results; // ExtractConfig
  EFI_STATUS Status = EFI_SUCCESS;
};

class FormBrowser {
public:
  explicit FormBrowser(HiiCore &Core);
  ~FormBrowser();
  FormBrowser(const FormBrowser &) = delete;
  FormBrowser &operator=(const FormBrowser &) = delete;

  // --- The scripted user ---------------------------------------------------------
  // Opens a formset of a package list: FormSetGuid NULL takes the first
  // formset of the platform setup class (else the first one); a GUID matches
  // a formset's GUID or one of its class GUIDs. FormId 0 is the first form.
  // EFI_ALREADY_STARTED while a formset is open; EFI_NOT_FOUND for an unknown
  // handle, formset or form.
  EFI_STATUS Open(EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid = nullptr, EFI_FORM_ID FormId = 0);
  bool IsOpen() const;
  EFI_FORM_ID CurrentForm() const;
  // Changes a question's value as a user would (numbers, booleans, one-of
  // values, dates and times in a value); EFI_NOT_READY with nothing open,
  // EFI_NOT_FOUND for a question not on the current form.
  EFI_STATUS SetQuestionValue(EFI_QUESTION_ID Question, UINT64 Value);
  EFI_STATUS SetQuestionValue(EFI_QUESTION_ID Question, const EFI_IFR_TYPE_VALUE &Value);
  // A string or password question's new text.
  EFI_STATUS SetQuestionText(EFI_QUESTION_ID Question, std::u16string_view Text);
  // Selects an action, ref or reset-button question.
  EFI_STATUS Select(EFI_QUESTION_ID Question);
  // Back to the form before (Esc on a form below the first); leaves the
  // formset on the first.
  EFI_STATUS Back();
  // Saves every changed question of the formset; discards every change.
  EFI_STATUS Save();
  EFI_STATUS Discard();
  // Leaves the formset (Esc); unsaved changes are dropped.
  EFI_STATUS Close();

  // --- Inspection ----------------------------------------------------------------
  // A question's current (uncommitted) value; nothing for an unknown question.
  std::optional<UINT64> QuestionValue(EFI_QUESTION_ID Question) const;
  std::optional<std::u16string> QuestionText(EFI_QUESTION_ID Question) const;
  // The uncommitted and the committed copy of a varstore of the open formset.
  std::optional<std::vector<uint8_t>> EditBuffer(const EFI_GUID &Guid, std::u16string_view Name) const;
  std::optional<std::vector<uint8_t>> SavedBuffer(const EFI_GUID &Guid, std::u16string_view Name) const;
  // Some question's bytes differ from the committed copy.
  bool HasChanges() const;
  bool ResetRequired() const { return mResetRequired; }
  bool ReconnectRequested() const { return mReconnectRequested; }
  EFI_HII_HANDLE OpenHandle() const;
  const std::vector<BrowserCall> &Calls() const { return mCalls; }
  // The Callback calls of one action, in order.
  std::vector<BrowserCall> Callbacks(EFI_BROWSER_ACTION Action) const;
  std::vector<BrowserCall> ConfigCalls(BrowserCall::Kind Function) const;
  void ClearCalls() { mCalls.clear(); }

  // --- SendForm --------------------------------------------------------------------
  using Script = std::function<void(FormBrowser &)>;
  void SetSendFormScript(Script UserActions) { mScript = std::move(UserActions); }
  unsigned SendFormCount() const { return mSendForms; }

  // --- The protocol members ----------------------------------------------------------
  EFI_STATUS SendForm(EFI_HII_HANDLE *Handle, UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                      const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                      EFI_BROWSER_ACTION_REQUEST *ActionRequest);
  EFI_STATUS BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                             const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

  // Forgets the open formset and the records (InstallHii).
  void Reset();

  struct Session;

private:
  // Reads the forms again after the driver changed its package list.
  void Refresh();
  std::vector<EFI_QUESTION_ID> CallbackQuestions(EFI_FORM_ID FormId) const;
  // An action for every callback question of the current form.
  void FormCallbacks(EFI_BROWSER_ACTION Action);
  void EnterForm(); // FORM_OPEN, then RETRIEVE
  void Leave();     // FORM_CLOSE, then the formset is closed
  void HandleRequest(EFI_BROWSER_ACTION_REQUEST Request, EFI_QUESTION_ID Question);
  EFI_STATUS SaveWhere(const std::function<bool(const hii::Statement &)> &Which, bool WholeFormSet);
  void DiscardWhere(const std::function<bool(const hii::Statement &)> &Which, bool WholeFormSet);
  // The question a user may change on the current form.
  EFI_STATUS UserQuestion(EFI_QUESTION_ID Id, const hii::Statement **Question);
  // CHANGING / CHANGED around a new value of a question.
  EFI_STATUS Change(EFI_QUESTION_ID Id, EFI_IFR_TYPE_VALUE Value);

  HiiCore &mCore;
  std::unique_ptr<Session> mSession;
  std::vector<BrowserCall> mCalls;
  Script mScript;
  unsigned mSendForms = 0;
  bool mResetRequired = false;
  bool mReconnectRequested = false;
};

} // namespace host
