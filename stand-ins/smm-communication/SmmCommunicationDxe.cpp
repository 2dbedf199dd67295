// The SMM communication protocol and region table of a platform without
// System Management Mode: each message is handed to a handler of this
// driver, which does what the platform's SMM handler of that message does.
// The jumper query gets fixed answers; factory data is written to its
// variables. As on a real platform, a message is answered only in a buffer
// that lies inside one of the published regions.
#include "SmmCommunicationDxe.h"

#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SmmCommunication.h>

namespace {

struct REGION_TABLE {
  EDKII_PI_SMM_COMMUNICATION_REGION_TABLE Header;
  EFI_MEMORY_DESCRIPTOR Entries[SMM_COMMUNICATION_REGION_ENTRIES];
};
static_assert(offsetof(REGION_TABLE, Entries) == 16, "REGION_TABLE layout");

constinit REGION_TABLE *gTable = nullptr;

// TRUE when [Buffer, Buffer + Size) lies inside one region of the table.
BOOLEAN InRegion(const VOID *Buffer, UINTN Size) {
  const UINTN Start = UINTN(Buffer);
  for (const EFI_MEMORY_DESCRIPTOR &Entry : gTable->Entries) {
    const UINTN Begin = UINTN(Entry.PhysicalStart);
    const UINTN End = Begin + EFI_PAGES_TO_SIZE(UINTN(Entry.NumberOfPages));
    if (Start >= Begin && Size <= End - Start && Start < End) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID AnswerJumper(UINT8 *Data, UINTN Length) {
  if (Length >= PASSWORD_JUMPER_MESSAGE_LENGTH) {
    Data[1] = Data[0] == PASSWORD_JUMPER_SUPPORT_QUERY ? SMM_COMMUNICATION_JUMPER_SUPPORT : SMM_COMMUNICATION_JUMPER_STATE;
  }
}

// The Feature Byte rule: the text's last four characters are the CRC of the
// characters before them (SmmCommunicationFeatureByteCrc), in hexadecimal.
EFI_STATUS CheckFeatureByte(const CHAR16 *Text) {
  const UINTN Length = StrnLenS(Text, SMM_COMMUNICATION_FEATURE_BYTE_MAX + 1);
  if (Length <= SMM_COMMUNICATION_FEATURE_BYTE_CRC_DIGITS || Length > SMM_COMMUNICATION_FEATURE_BYTE_MAX ||
      !InRegion(Text, (Length + 1) * sizeof(CHAR16))) {
    return EFI_CRC_ERROR;
  }
  const UINTN Body = Length - SMM_COMMUNICATION_FEATURE_BYTE_CRC_DIGITS;
  UINT16 Given = 0;
  for (UINTN Index = Body; Index < Length; Index++) {
    const CHAR16 C = Text[Index];
    UINT16 Digit = 0;
    if (C >= L'0' && C <= L'9') {
      Digit = UINT16(C - L'0');
    } else if (C >= L'A' && C <= L'F') {
      Digit = UINT16(C - L'A' + 10);
    } else if (C >= L'a' && C <= L'f') {
      Digit = UINT16(C - L'a' + 10);
    } else {
      return EFI_CRC_ERROR;
    }
    Given = UINT16(Given << 4 | Digit);
  }
  return Given == SmmCommunicationFeatureByteCrc(Text, Body) ? EFI_SUCCESS : EFI_CRC_ERROR;
}

// Function 0 checks a Feature Byte text; 1 and 2 store the text with its
// terminator in FactoryConfig or BuildId.
VOID AnswerFactoryData(UINT8 *Data, UINTN Length) {
  if (Length < sizeof(FACTORY_DATA_REQUEST)) {
    return;
  }
  FACTORY_DATA_REQUEST Request;
  CopyMem(&Request, Data, sizeof Request);
  const auto *Text = reinterpret_cast<const CHAR16 *>(UINTN(Request.StringAddress));
  if (Text == nullptr || !InRegion(Text, sizeof(CHAR16)) || *Text == 0) {
    Request.Status = EFI_INVALID_PARAMETER;
  } else if (Request.Function == FACTORY_DATA_CHECK_FEATURE_BYTE) {
    Request.Status = CheckFeatureByte(Text);
  } else if (Request.Function == FACTORY_DATA_WRITE_FACTORY_CONFIG ||
             Request.Function == FACTORY_DATA_WRITE_BUILD_ID) {
    const CHAR16 *Name = Request.Function == FACTORY_DATA_WRITE_BUILD_ID ? u"BuildId" : u"FactoryConfig";
    Request.Status = gRT->SetVariable(Name, &gFactoryVariableGuid,
                                      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                          EFI_VARIABLE_RUNTIME_ACCESS,
                                      StrSize(Text), Text);
  } else {
    Request.Status = EFI_UNSUPPORTED;
  }
  CopyMem(Data, &Request, sizeof Request);
}

EFI_STATUS EFIAPI Communicate(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer, UINTN *CommSize) {
  if (CommBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Header = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(CommBuffer);
  const UINTN Length = Header->MessageLength;
  if (Length > EFI_PAGE_SIZE || (CommSize != nullptr && *CommSize < SMM_COMMUNICATE_HEADER_SIZE + Length)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // The SMM side takes buffers from the communication regions only.
  if (!InRegion(CommBuffer, SMM_COMMUNICATE_HEADER_SIZE + Length)) {
    return EFI_ACCESS_DENIED;
  }
  if (CompareGuid(&Header->HeaderGuid, &gPasswordJumperCommGuid)) {
    AnswerJumper(Header->Data, Length);
  } else if (CompareGuid(&Header->HeaderGuid, &gFactoryDataCommGuid)) {
    AnswerFactoryData(Header->Data, Length);
  } else {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

} // namespace

UINT16 SmmCommunicationFeatureByteCrc(const CHAR16 *Text, UINTN Length) {
  UINT16 Crc = 0xFFFF;
  for (UINTN Index = 0; Index < Length; Index++) {
    Crc ^= UINT16(UINT8(Text[Index]) << 8);
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc & 0x8000) != 0 ? UINT16(Crc << 1 ^ 0x1021) : UINT16(Crc << 1);
    }
  }
  return Crc;
}

namespace {

constinit EFI_SMM_COMMUNICATION_PROTOCOL gCommunication = {Communicate};

VOID FreeRegions() {
  for (const EFI_MEMORY_DESCRIPTOR &Entry : gTable->Entries) {
    if (Entry.PhysicalStart != 0) {
      gBS->FreePages(Entry.PhysicalStart, UINTN(Entry.NumberOfPages));
    }
  }
  FreePool(gTable);
  gTable = nullptr;
}

EFI_STATUS PublishRegions() {
  gTable = static_cast<REGION_TABLE *>(AllocateZeroPool(sizeof(REGION_TABLE)));
  if (gTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gTable->Header.Version = EDKII_PI_SMM_COMMUNICATION_REGION_TABLE_REVISION;
  gTable->Header.NumberOfEntries = SMM_COMMUNICATION_REGION_ENTRIES;
  gTable->Header.DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  EFI_STATUS Status = EFI_SUCCESS;
  for (EFI_MEMORY_DESCRIPTOR &Entry : gTable->Entries) {
    EFI_PHYSICAL_ADDRESS Memory = 0;
    Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Memory);
    if (EFI_ERROR(Status)) {
      break;
    }
    SetMem(reinterpret_cast<VOID *>(UINTN(Memory)), EFI_PAGE_SIZE, SMM_COMMUNICATION_REGION_FILL);
    Entry.Type = EfiConventionalMemory;
    Entry.PhysicalStart = Memory;
    Entry.NumberOfPages = 1;
    Entry.Attribute = SMM_COMMUNICATION_REGION_ATTRIBUTE;
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, gTable);
  }
  if (EFI_ERROR(Status)) {
    FreeRegions();
  }
  return Status;
}

} // namespace

EFI_STATUS EFIAPI SmmCommunicationDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Installed = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr, &Installed))) {
    return EFI_ALREADY_STARTED;
  }
  Status = PublishRegions();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InstallSoleProtocolInterface(&gEfiSmmCommunicationProtocolGuid, &gCommunication, nullptr);
  if (EFI_ERROR(Status)) {
    gBS->InstallConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, nullptr);
    FreeRegions();
  }
  return Status;
}
