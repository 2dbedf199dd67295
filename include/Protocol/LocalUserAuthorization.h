// LocalUserAuthorizationProtocol: published by the platform's password
// driver; asks the enrolled local user to prove who they are. A table of
// functions called without a This pointer; only the ninth is called here.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gLocalUserAuthorizationProtocolGuid = {
    0x356F0B71, 0xD78E, 0x4196, {0x8C, 0xCF, 0xD1, 0x07, 0xD0, 0xD1, 0x51, 0xBC}};

// The argument the setup driver passes.
constexpr UINT8 LOCAL_USER_AUTHENTICATE_SETUP = 1;

// Ninth entry: EFI_SUCCESS when the local user was authenticated; EFI_ABORTED
// when they cancelled, another error when they were refused.
typedef EFI_STATUS(EFIAPI *LOCAL_USER_AUTHENTICATE)(UINT8 Mode);
typedef EFI_STATUS(EFIAPI *LOCAL_USER_OTHER)(VOID);

struct LOCAL_USER_AUTHORIZATION_PROTOCOL {
  LOCAL_USER_OTHER Other[8];
  LOCAL_USER_AUTHENTICATE Authenticate; // 9
};
static_assert(offsetof(LOCAL_USER_AUTHORIZATION_PROTOCOL, Authenticate) == 0x40 &&
                  sizeof(LOCAL_USER_AUTHORIZATION_PROTOCOL) == 0x48,
              "LOCAL_USER_AUTHORIZATION_PROTOCOL layout");
