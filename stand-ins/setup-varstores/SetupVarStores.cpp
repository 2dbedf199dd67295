#include "SetupVarStores.h"

BOOLEAN ReadSetupVarStore(const EFI_IFR_OP_HEADER *Op, UINTN Length, SETUP_VARSTORE *Store) {
  IFR_VARSTORE_FIELDS Fields;
  if (!IfrReadVarStore(Op, Length, &Fields) || Fields.NameLength == 0 ||
      Fields.NameLength >= SETUP_VARSTORE_MAX_NAME_CHARS) {
    return FALSE;
  }
  Store->Guid = Fields.Guid;
  Store->VarStoreId = Fields.VarStoreId;
  Store->Size = Fields.Size;
  for (UINTN Index = 0; Index < Fields.NameLength; Index++) {
    Store->Name[Index] = CHAR16(UINT8(Fields.Name[Index]));
  }
  Store->Name[Fields.NameLength] = 0;
  return TRUE;
}

const SETUP_HII_HANDLE_PROTOCOL *LocateSetupHiiHandles() {
  VOID *Found = nullptr;
  const EFI_STATUS Status = gBS->LocateProtocol(&gSetupHiiHandleProtocolGuid, nullptr, &Found);
  const auto *Lookup = static_cast<const SETUP_HII_HANDLE_PROTOCOL *>(Found);
  return EFI_ERROR(Status) || Lookup == nullptr || Lookup->GetHiiHandle == nullptr ? nullptr : Lookup;
}
