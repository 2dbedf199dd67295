// AudioAlertDxe: AudioAlertProtocol through the PC speaker. The failure
// sound is a low tone, the success sound a high one: channel 2 of the
// interval timer (ports 0x43, 0x42) set to the tone's divisor, the speaker
// gate (port 0x61, bits 0 and 1) opened for the tone's length and closed
// again. Every sound is logged in AUDIO_ALERT_LOG_NAME (Function 1 failure,
// 2 success). The same code is a boot-service driver image in the EFI build
// and a library in the host build (whose ports are the emulated machine's).
#pragma once

#include <Uefi.h>
#include <Protocol/AudioAlert.h>

inline constexpr const CHAR16 *AUDIO_ALERT_LOG_NAME = u"AudioAlertCalls";

constexpr UINT16 AUDIO_ALERT_FAILURE_DIVISOR = 1193182 / 220; // 220 Hz
constexpr UINT16 AUDIO_ALERT_SUCCESS_DIVISOR = 1193182 / 880; // 880 Hz
constexpr UINTN AUDIO_ALERT_TONE_MICROSECONDS = 150000;

EFI_STATUS EFIAPI AudioAlertDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
