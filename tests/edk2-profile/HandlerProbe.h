// A question handler of the profile's tests: registered beside the drivers'
// own handlers, it sees every call they get, and records the action, the
// question and the value type of each.
#pragma once

#include <SetupQuestion.h>

#include <ostream>
#include <vector>

namespace setuptest {

struct HandlerCall {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;
  bool operator==(const HandlerCall &) const = default;
};

inline std::ostream &operator<<(std::ostream &Out, const HandlerCall &Call) {
  return Out << "{action " << Call.Action << ", question 0x" << std::hex << Call.QuestionId << std::dec
             << ", type " << unsigned(Call.Type) << "}";
}

// The calls so far (a test clears them in its SetUp).
inline std::vector<HandlerCall> gProbeCalls;
// What the probe answers: a status no driver's handler gives.
constexpr EFI_STATUS PROBE_STATUS = EFI_WARN_STALE_DATA;

inline EFI_STATUS EFIAPI ProbeHandler(SETUP_QUESTION_CONTEXT *Context) {
  gProbeCalls.push_back({Context->Action, Context->QuestionId, Context->Type});
  return PROBE_STATUS;
}

} // namespace setuptest
