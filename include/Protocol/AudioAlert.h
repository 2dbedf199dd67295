// AudioAlertProtocol: published by the platform's sound driver; the sounds
// that tell the user how a credential check went. A table of functions
// called without a This pointer.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gAudioAlertProtocolGuid = {
    0xB4E3E727, 0xA140, 0x4F8E, {0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41}};

typedef VOID(EFIAPI *AUDIO_ALERT_PLAY)(VOID);

struct AUDIO_ALERT_PROTOCOL {
  AUDIO_ALERT_PLAY PlayFailure; // 1
  AUDIO_ALERT_PLAY PlaySuccess; // 2
};
static_assert(offsetof(AUDIO_ALERT_PROTOCOL, PlaySuccess) == 8 && sizeof(AUDIO_ALERT_PROTOCOL) == 16,
              "AUDIO_ALERT_PROTOCOL layout");
