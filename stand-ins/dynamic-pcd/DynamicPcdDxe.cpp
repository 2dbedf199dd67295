#include "DynamicPcdDxe.h"

#include <Guid/RemoteDiagPcds.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>

namespace {

struct TOKEN {
  const EFI_GUID *Space; // NULL: the default token space
  UINTN Number;
  BOOLEAN Value;
};

struct CALLBACK_SLOT {
  const EFI_GUID *Space;
  UINTN Number;
  EFI_PCD_PROTOCOL_CALLBACK Function;
};

constinit TOKEN gTokens[] = {
    {&gRunActivePcdTokenSpaceGuid, RUN_ACTIVE_PCD_TOKEN, FALSE},
    {nullptr, UPLOAD_ACTIVE_PCD_TOKEN, FALSE},
};
constinit CALLBACK_SLOT gCallbacks[DYNAMIC_PCD_MAX_CALLBACKS] = {};

BOOLEAN SameSpace(const EFI_GUID *A, const EFI_GUID *B) {
  return (A == nullptr || B == nullptr) ? A == B : CompareMem(A, B, sizeof(EFI_GUID)) == 0;
}

TOKEN *Find(const EFI_GUID *Space, UINTN Number) {
  for (TOKEN &T : gTokens) {
    if (T.Number == Number && SameSpace(T.Space, Space)) {
      return &T;
    }
  }
  return nullptr;
}

BOOLEAN GetFrom(const EFI_GUID *Space, UINTN Number) {
  const TOKEN *T = Find(Space, Number);
  return T != nullptr && T->Value;
}

EFI_STATUS SetIn(const EFI_GUID *Space, UINTN Number, BOOLEAN Value) {
  TOKEN *T = Find(Space, Number);
  if (T == nullptr) {
    return EFI_NOT_FOUND;
  }
  T->Value = Value != FALSE;
  for (const CALLBACK_SLOT &C : gCallbacks) {
    if (C.Function != nullptr && C.Number == Number && SameSpace(C.Space, Space)) {
      BOOLEAN Data = T->Value;
      C.Function(Space, Number, &Data, sizeof Data);
    }
  }
  return EFI_SUCCESS;
}

// A token of another width: none is held.
EFI_STATUS OtherWidth(const EFI_GUID *Space, UINTN Number) {
  return Find(Space, Number) != nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

EFI_STATUS Register(const EFI_GUID *Space, UINTN Number, EFI_PCD_PROTOCOL_CALLBACK Function) {
  if (Function == nullptr || Find(Space, Number) == nullptr) {
    return Function == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  for (CALLBACK_SLOT &C : gCallbacks) {
    if (C.Function == nullptr) {
      C = {Space == nullptr ? nullptr : Find(Space, Number)->Space, Number, Function};
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS Cancel(const EFI_GUID *Space, UINTN Number, EFI_PCD_PROTOCOL_CALLBACK Function) {
  for (CALLBACK_SLOT &C : gCallbacks) {
    if (C.Function == Function && C.Number == Number && SameSpace(C.Space, Space)) {
      C = {};
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// The token after *Number in Space (the first for 0); EFI_NOT_FOUND at the end.
EFI_STATUS NextToken(const EFI_GUID *Space, UINTN *Number) {
  if (Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Passed = *Number == 0;
  for (const TOKEN &T : gTokens) {
    if (!SameSpace(T.Space, Space)) {
      continue;
    }
    if (Passed) {
      *Number = T.Number;
      return EFI_SUCCESS;
    }
    Passed = T.Number == *Number;
  }
  *Number = 0;
  return EFI_NOT_FOUND;
}

EFI_STATUS NextSpace(const EFI_GUID **Space) {
  if (Space == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The token spaces other than the default one, each once.
  BOOLEAN Passed = *Space == nullptr;
  for (const TOKEN &T : gTokens) {
    if (T.Space == nullptr) {
      continue;
    }
    if (Passed) {
      *Space = T.Space;
      return EFI_SUCCESS;
    }
    Passed = SameSpace(T.Space, *Space);
  }
  *Space = nullptr;
  return EFI_NOT_FOUND;
}

// --- EFI_PCD_PROTOCOL ----------------------------------------------------------------------------
VOID EFIAPI PiSetSku(UINTN) {}
UINT8 EFIAPI PiGet8(const EFI_GUID *, UINTN) {
  return 0;
}
UINT16 EFIAPI PiGet16(const EFI_GUID *, UINTN) {
  return 0;
}
UINT32 EFIAPI PiGet32(const EFI_GUID *, UINTN) {
  return 0;
}
UINT64 EFIAPI PiGet64(const EFI_GUID *, UINTN) {
  return 0;
}
VOID *EFIAPI PiGetPtr(const EFI_GUID *, UINTN) {
  return nullptr;
}
BOOLEAN EFIAPI PiGetBool(const EFI_GUID *Space, UINTN Number) {
  return GetFrom(Space, Number);
}
UINTN EFIAPI PiGetSize(const EFI_GUID *Space, UINTN Number) {
  return Find(Space, Number) ? sizeof(BOOLEAN) : 0;
}
EFI_STATUS EFIAPI PiSet8(const EFI_GUID *S, UINTN N, UINT8) {
  return OtherWidth(S, N);
}
EFI_STATUS EFIAPI PiSet16(const EFI_GUID *S, UINTN N, UINT16) {
  return OtherWidth(S, N);
}
EFI_STATUS EFIAPI PiSet32(const EFI_GUID *S, UINTN N, UINT32) {
  return OtherWidth(S, N);
}
EFI_STATUS EFIAPI PiSet64(const EFI_GUID *S, UINTN N, UINT64) {
  return OtherWidth(S, N);
}
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *S, UINTN N, UINTN *, VOID *) {
  return OtherWidth(S, N);
}
EFI_STATUS EFIAPI PiSetBool(const EFI_GUID *Space, UINTN Number, BOOLEAN Value) {
  return SetIn(Space, Number, Value);
}
EFI_STATUS EFIAPI PiCallbackOnSet(const EFI_GUID *S, UINTN N, EFI_PCD_PROTOCOL_CALLBACK F) {
  return Register(S, N, F);
}
EFI_STATUS EFIAPI PiCancelCallback(const EFI_GUID *S, UINTN N, EFI_PCD_PROTOCOL_CALLBACK F) {
  return Cancel(S, N, F);
}
EFI_STATUS EFIAPI PiGetNextToken(const EFI_GUID *S, UINTN *N) {
  return NextToken(S, N);
}
EFI_STATUS EFIAPI PiGetNextTokenSpace(const EFI_GUID **S) {
  return NextSpace(S);
}

constinit EFI_PCD_PROTOCOL gPiPcd = {
    PiSetSku,  PiGet8,    PiGet16,         PiGet32,          PiGet64,        PiGetPtr,
    PiGetBool, PiGetSize, PiSet8,          PiSet16,          PiSet32,        PiSet64,
    PiSetPtr,  PiSetBool, PiCallbackOnSet, PiCancelCallback, PiGetNextToken, PiGetNextTokenSpace};

// --- PCD_PROTOCOL --------------------------------------------------------------------------------
UINT8 EFIAPI Get8(UINTN) {
  return 0;
}
UINT16 EFIAPI Get16(UINTN) {
  return 0;
}
UINT32 EFIAPI Get32(UINTN) {
  return 0;
}
UINT64 EFIAPI Get64(UINTN) {
  return 0;
}
VOID *EFIAPI GetPtr(UINTN) {
  return nullptr;
}
BOOLEAN EFIAPI GetBool(UINTN Number) {
  return GetFrom(nullptr, Number);
}
UINTN EFIAPI GetSize(UINTN Number) {
  return Find(nullptr, Number) ? sizeof(BOOLEAN) : 0;
}
EFI_STATUS EFIAPI Set8(UINTN N, UINT8) {
  return OtherWidth(nullptr, N);
}
EFI_STATUS EFIAPI Set16(UINTN N, UINT16) {
  return OtherWidth(nullptr, N);
}
EFI_STATUS EFIAPI Set32(UINTN N, UINT32) {
  return OtherWidth(nullptr, N);
}
EFI_STATUS EFIAPI Set64(UINTN N, UINT64) {
  return OtherWidth(nullptr, N);
}
EFI_STATUS EFIAPI SetPtr(UINTN N, UINTN *, VOID *) {
  return OtherWidth(nullptr, N);
}
EFI_STATUS EFIAPI SetBool(UINTN Number, BOOLEAN Value) {
  return SetIn(nullptr, Number, Value);
}
EFI_STATUS EFIAPI CallbackOnSet(const EFI_GUID *S, UINTN N, PCD_CALLBACK F) {
  return Register(S, N, F);
}
EFI_STATUS EFIAPI CancelCallback(const EFI_GUID *S, UINTN N, PCD_CALLBACK F) {
  return Cancel(S, N, F);
}

constinit PCD_PROTOCOL gPcd = {PiSetSku,
                               Get8,
                               Get16,
                               Get32,
                               Get64,
                               GetPtr,
                               GetBool,
                               GetSize,
                               PiGet8,
                               PiGet16,
                               PiGet32,
                               PiGet64,
                               PiGetPtr,
                               PiGetBool,
                               PiGetSize,
                               Set8,
                               Set16,
                               Set32,
                               Set64,
                               SetPtr,
                               SetBool,
                               PiSet8,
                               PiSet16,
                               PiSet32,
                               PiSet64,
                               PiSetPtr,
                               PiSetBool,
                               CallbackOnSet,
                               CancelCallback,
                               PiGetNextToken,
                               PiGetNextTokenSpace};

} // namespace

VOID DynamicPcdReset() {
  for (TOKEN &T : gTokens) {
    T.Value = FALSE;
  }
  for (CALLBACK_SLOT &C : gCallbacks) {
    C = {};
  }
}

EFI_STATUS EFIAPI DynamicPcdDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiPcdProtocolGuid, &gPiPcd, &gPcdProtocolGuid,
                                                &gPcd, nullptr);
}
