#include "SetupExitDxe.h"

#include <SetupVarStores.h>
#include <StandInCallLog.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

constinit BOOLEAN gOptionRomManagementAnswer = SETUP_EXIT_OPTION_ROM_MANAGEMENT_ANSWER;

// A pool string that may hold a secret in hex (the settings of the remote
// diagnostics carry the upload password): zeroed, then freed.
VOID FreeConfigString(EFI_STRING String) {
  if (String != nullptr) {
    SecureZeroMem(String, StrSize(String));
    FreePool(String);
  }
}

// The whole varstore routed to the driver of the formset's package list.
EFI_STATUS RouteVarStore(EFI_HII_HANDLE HiiHandle, const SETUP_VARSTORE &Store, const UINT8 *Value) {
  EFI_HANDLE DriverHandle = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<CHAR16> Header(HiiConstructConfigHdr(&Store.Guid, Store.Name, DriverHandle));
  if (!Header) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<CHAR16> Request(CatSPrint(Header.Get(), u"&OFFSET=0&WIDTH=%x", UINT32(Store.Size)));
  if (!Request) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request.Get(), Value, Store.Size, &Config, &Progress);
  if (!EFI_ERROR(Status)) {
    Status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config, &Progress);
  }
  FreeConfigString(Config);
  return Status;
}

// TRUE when the browser's value of the varstore differed from its variable
// and was saved.
BOOLEAN SaveVarStore(EFI_HII_HANDLE HiiHandle, const SETUP_VARSTORE &Store) {
  if (Store.Size == 0) {
    return FALSE;
  }
  SecretPoolPtr<UINT8> Stored(AllocateZeroPool(Store.Size), Store.Size);
  SecretPoolPtr<UINT8> Edited(AllocateZeroPool(Store.Size), Store.Size);
  if (!Stored || !Edited) {
    return FALSE;
  }
  UINT32 Attributes = 0;
  UINTN Size = Store.Size;
  if (EFI_ERROR(gRT->GetVariable(Store.Name, &Store.Guid, &Attributes, &Size, Stored.Get())) || Size != Store.Size ||
      (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
    return FALSE;
  }
  CopyMem(Edited.Get(), Stored.Get(), Store.Size);
  if (!HiiGetBrowserData(&Store.Guid, Store.Name, Store.Size, Edited.Get()) ||
      CompareMem(Edited.Get(), Stored.Get(), Store.Size) == 0) {
    return FALSE;
  }
  return !EFI_ERROR(RouteVarStore(HiiHandle, Store, Edited.Get()));
}

VOID Log(SETUP_EXIT_FUNCTION Function, UINT8 Argument, BOOLEAN Answer, UINT32 Detail) {
  STAND_IN_CALL_RECORD Record = {};
  Record.Function = Function;
  Record.Argument = Argument;
  Record.Flags = Answer ? 1 : 0;
  Record.Detail = Detail;
  AppendStandInCall(SETUP_EXIT_LOG_NAME, Record);
}

SETUP_EXIT_PROTOCOL *Interface();

BOOLEAN EFIAPI SaveChanges(SETUP_EXIT_PROTOCOL *This) {
  UINT32 Saved = 0;
  if (!EFI_ERROR(HiiLocateProtocols())) {
    ForEachSetupVarStore(SETUP_FORMSETS, ARRAY_SIZE(SETUP_FORMSETS),
                         [&Saved](EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_HEADER *, UINTN,
                                  const SETUP_VARSTORE &Store) {
                           if (SaveVarStore(Handle, Store)) {
                             Saved++;
                           }
                           return EFI_SUCCESS;
                         });
  }
  const BOOLEAN Restart = Saved != 0;
  Log(SetupExitSaveChanges, This == Interface() ? 1 : 0, Restart, Saved);
  return Restart;
}

BOOLEAN EFIAPI ConfirmOptionRomManagement() {
  Log(SetupExitConfirmOptionRomManagement, 0, gOptionRomManagementAnswer, 0);
  return gOptionRomManagementAnswer;
}

constinit SETUP_EXIT_PROTOCOL gInterface = {SaveChanges, ConfirmOptionRomManagement};

SETUP_EXIT_PROTOCOL *Interface() {
  return &gInterface;
}

} // namespace

VOID SetupExitDxeSetOptionRomManagementAnswer(BOOLEAN Answer) {
  gOptionRomManagementAnswer = Answer;
}

EFI_STATUS EFIAPI SetupExitDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  return EFI_ERROR(Status) ? Status : InstallSoleProtocolInterface(&gSetupExitProtocolGuid, &gInterface, nullptr);
}
