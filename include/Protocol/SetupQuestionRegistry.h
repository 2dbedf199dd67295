// SetupQuestionRegistry: published by another firmware driver; maps setup
// question IDs to the handlers that drivers register for them, so that the
// driver owning a formset calls the handlers other drivers supply for its
// questions. The interface functions take no This pointer.
#pragma once

#include <Uefi.h>
#include <SetupQuestion.h>

inline constexpr EFI_GUID gSetupQuestionRegistryProtocolGuid = {
    0xEE63CE96, 0xB809, 0x41D5, {0xAB, 0x97, 0xFC, 0x97, 0x8D, 0xA5, 0x26, 0xF0}};

// Adds Handler to the handlers of QuestionId (the 16-bit question ID
// zero-extended). A later Lookup for that ID yields it.
typedef EFI_STATUS(EFIAPI *SETUP_QUESTION_REGISTER)(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler);

// The second slot; the setup drivers never call it. Our stand-in gives it
// the arguments of Register and removes a registration.
typedef EFI_STATUS(EFIAPI *SETUP_QUESTION_UNREGISTER)(UINTN QuestionId, SETUP_QUESTION_HANDLER Handler);

// One handler of QuestionId per call, the registry keeping the position:
//   EFI_VOLUME_FULL  *Handler is a handler and another one follows: call again;
//   EFI_SUCCESS      *Handler is the last (or only) one;
//   anything else    no further handler, *Handler is not used.
typedef EFI_STATUS(EFIAPI *SETUP_QUESTION_LOOKUP)(UINTN QuestionId, SETUP_QUESTION_HANDLER *Handler);

struct SETUP_QUESTION_REGISTRY_PROTOCOL {
  SETUP_QUESTION_REGISTER Register;     // slot 0
  SETUP_QUESTION_UNREGISTER Unregister; // slot 1
  SETUP_QUESTION_LOOKUP Lookup;         // slot 2
};
static_assert(offsetof(SETUP_QUESTION_REGISTRY_PROTOCOL, Register) == 0 &&
                  offsetof(SETUP_QUESTION_REGISTRY_PROTOCOL, Unregister) == 8 &&
                  offsetof(SETUP_QUESTION_REGISTRY_PROTOCOL, Lookup) == 16 &&
                  sizeof(SETUP_QUESTION_REGISTRY_PROTOCOL) == 24,
              "SETUP_QUESTION_REGISTRY_PROTOCOL layout");
