// What several network clients ask of an interface: its link as its managed
// network reports it (through a child of the interface's service binding,
// made and destroyed for the question), and whether its device path names a
// wireless medium.
#pragma once

#include <Uefi.h>

struct NETWORK_LINK_STATE {
  BOOLEAN DetectionSupported; // the interface can tell whether a link is there
  BOOLEAN Present;            // it has one
};

// The link of the interface on Handle, asked by Agent (an image handle):
// EFI_SUCCESS (GetModeData's EFI_NOT_STARTED, an interface not yet started,
// counts as an answer) with *Link filled, or the failure of the service
// binding, the child or GetModeData.
EFI_STATUS GetNetworkLinkState(EFI_HANDLE Agent, EFI_HANDLE Handle, NETWORK_LINK_STATE *Link);

// TRUE when Handle's device path is valid and has a Wi-Fi node.
BOOLEAN IsWirelessInterface(EFI_HANDLE Handle);
