#include "AudioAlertDxe.h"

#include <StandInCallLog.h>

#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

constexpr UINTN kTimerControl = 0x43, kTimerChannel2 = 0x42, kSpeakerGate = 0x61;
constexpr UINT8 kChannel2SquareWave = 0xB6; // channel 2, low then high byte, mode 3
constexpr UINT8 kSpeakerOn = 0x03;

VOID Tone(UINT8 Function, UINT16 Divisor) {
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = Function;
  Record.Detail = Divisor;
  AppendStandInCall(AUDIO_ALERT_LOG_NAME, Record);
  IoWrite8(kTimerControl, kChannel2SquareWave);
  IoWrite8(kTimerChannel2, UINT8(Divisor));
  IoWrite8(kTimerChannel2, UINT8(Divisor >> 8));
  const UINT8 Gate = IoRead8(kSpeakerGate);
  IoWrite8(kSpeakerGate, UINT8(Gate | kSpeakerOn));
  gBS->Stall(AUDIO_ALERT_TONE_MICROSECONDS);
  IoWrite8(kSpeakerGate, UINT8(Gate & ~kSpeakerOn));
}

VOID EFIAPI PlayFailure() { Tone(1, AUDIO_ALERT_FAILURE_DIVISOR); }
VOID EFIAPI PlaySuccess() { Tone(2, AUDIO_ALERT_SUCCESS_DIVISOR); }

constinit AUDIO_ALERT_PROTOCOL gInterface = {PlayFailure, PlaySuccess};

} // namespace

EFI_STATUS EFIAPI AudioAlertDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gAudioAlertProtocolGuid, &gInterface, nullptr);
}
