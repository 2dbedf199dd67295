// UEFI library operations on top of the boot and runtime services.
// (IsSystemTableValid lives with the table pointers in UefiBootServicesTableLib.cpp.)
#include <Library/UefiLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {
// A variable that keeps growing between the size probe and the read is given
// this many tries before GetVariable3 gives up with EFI_BUFFER_TOO_SMALL.
constexpr UINTN kVariableReadAttempts = 4;
} // namespace

EFI_STATUS GetVariable3(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size,
                        UINT32 *Attributes) {
  if (Value != nullptr) {
    *Value = nullptr;
  }
  if (Size != nullptr) {
    *Size = 0;
  }
  if (Name == nullptr || Guid == nullptr || Value == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gRT == nullptr) {
    return EFI_NOT_READY;
  }

  EFI_STATUS Status = EFI_BUFFER_TOO_SMALL;
  for (UINTN Attempt = 0; Attempt < kVariableReadAttempts; Attempt++) {
    UINTN DataSize = 0;
    Status = gRT->GetVariable(Name, Guid, nullptr, &DataSize, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      // EFI_SUCCESS here means a variable without data: reported as such
      // (*Value NULL, *Size 0), as EDK II does.
      return Status;
    }
    if (DataSize == 0) {
      // A service that asks for a bigger buffer of size 0 is broken.
      return EFI_DEVICE_ERROR;
    }
    VOID *Buffer = AllocatePool(DataSize);
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT32 ReadAttributes = 0;
    UINTN ReadSize = DataSize;
    Status = gRT->GetVariable(Name, Guid, &ReadAttributes, &ReadSize, Buffer);
    if (Status == EFI_SUCCESS) {
      *Value = Buffer;
      *Size = ReadSize;
      if (Attributes != nullptr) {
        *Attributes = ReadAttributes;
      }
      return EFI_SUCCESS;
    }
    FreePool(Buffer);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      // Deleted (EFI_NOT_FOUND) or failed between the two calls.
      return Status;
    }
    // Grew between the two calls: ask for the size again.
  }
  return Status;
}

EFI_STATUS GetVariable2(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size) {
  return GetVariable3(Name, Guid, Value, Size, nullptr);
}

EFI_STATUS GetEfiGlobalVariable2(const CHAR16 *Name, VOID **Value, UINTN *Size) {
  return GetVariable3(Name, &gEfiGlobalVariableGuid, Value, Size, nullptr);
}

EFI_EVENT EfiCreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl,
                                       EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                       VOID **Registration) {
  if (ProtocolGuid == nullptr || NotifyFunction == nullptr || Registration == nullptr || gBS == nullptr) {
    return nullptr;
  }
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  Status = gBS->RegisterProtocolNotify(ProtocolGuid, Event, Registration);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Event);
    *Registration = nullptr;
    return nullptr;
  }
  return Event;
}

EFI_STATUS InstallSoleProtocolInterface(const EFI_GUID *ProtocolGuid, VOID *Interface, EFI_HANDLE *Handle) {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  VOID *Installed = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(ProtocolGuid, nullptr, &Installed))) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HANDLE NewHandle = nullptr;
  const EFI_STATUS Status = gBS->InstallProtocolInterface(&NewHandle, ProtocolGuid, EFI_NATIVE_INTERFACE, Interface);
  if (!EFI_ERROR(Status) && Handle != nullptr) {
    *Handle = NewHandle;
  }
  return Status;
}

EFI_STATUS EfiGetSystemConfigurationTable(const EFI_GUID *TableGuid, VOID **Table) {
  if (Table != nullptr) {
    *Table = nullptr;
  }
  if (TableGuid == nullptr || Table == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gST == nullptr) {
    return EFI_NOT_READY;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, TableGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
