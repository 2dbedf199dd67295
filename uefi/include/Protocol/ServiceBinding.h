// EFI_SERVICE_BINDING_PROTOCOL (UEFI specification, section 11.6): the form
// of every network service binding, which makes and removes child handles
// carrying the service's protocol.
#pragma once

#include <Uefi/UefiBaseType.h>

struct EFI_SERVICE_BINDING_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16, "EFI_SERVICE_BINDING_PROTOCOL layout");
