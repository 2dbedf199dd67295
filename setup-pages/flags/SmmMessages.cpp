// The driver's two SMM messages, each one exchange over the region allocator.
#include "flags/SmmChannel.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Protocol/SmmCommunication.h>

namespace SetupPages {

namespace {

constexpr UINTN kJumperBufferSize = SMM_COMMUNICATE_HEADER_SIZE + PASSWORD_JUMPER_MESSAGE_LENGTH;
constexpr UINTN kFactoryBufferSize = SMM_COMMUNICATE_HEADER_SIZE + sizeof(FACTORY_DATA_REQUEST);
static_assert(kJumperBufferSize == 26 && kFactoryBufferSize == 48, "SMM message sizes");

EFI_SMM_COMMUNICATE_HEADER *StartMessage(VOID *Buffer, const EFI_GUID *Guid, UINTN MessageLength) {
  auto *Header = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(Buffer);
  CopyGuid(&Header->HeaderGuid, Guid);
  Header->MessageLength = MessageLength;
  return Header;
}

} // namespace

VOID SendPasswordJumperRequest(UINT8 Data[PASSWORD_JUMPER_MESSAGE_LENGTH]) {
  VOID *Buffer = nullptr;
  if (Data == nullptr || EFI_ERROR(ClaimCommRegion(&Buffer, kJumperBufferSize))) {
    return;
  }
  EFI_SMM_COMMUNICATE_HEADER *Header =
      StartMessage(Buffer, &gPasswordJumperCommGuid, PASSWORD_JUMPER_MESSAGE_LENGTH);
  CopyMem(Header->Data, Data, PASSWORD_JUMPER_MESSAGE_LENGTH);
  UINTN Size = kJumperBufferSize;
  SendCommBuffer(Buffer, &Size);
  CopyMem(Data, Header->Data, PASSWORD_JUMPER_MESSAGE_LENGTH);
  ReleaseCommRegions();
}

EFI_STATUS FactoryDataRequest(FACTORY_DATA_REQUEST *Request) {
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Buffer = nullptr;
  EFI_STATUS Status = ClaimCommRegion(&Buffer, kFactoryBufferSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The message carries a copy of the caller's string from a region of its
  // own; the zeroed claim supplies the terminator, so no more than the
  // counted characters is read.
  EFI_PHYSICAL_ADDRESS StringCopy = 0;
  if (Request->StringAddress != 0) {
    const auto *Text = reinterpret_cast<const CHAR16 *>(UINTN(Request->StringAddress));
    const UINTN Length = StrnLenS(Text, MAX_STRING_LENGTH);
    VOID *Region = nullptr;
    if (!EFI_ERROR(ClaimCommRegion(&Region, (Length + 1) * sizeof(CHAR16)))) {
      CopyMem(Region, Text, Length * sizeof(CHAR16));
      StringCopy = EFI_PHYSICAL_ADDRESS(UINTN(Region));
    }
  }
  FACTORY_DATA_REQUEST Message = *Request;
  Message.StringAddress = StringCopy;
  Message.Status = EFI_INVALID_PARAMETER; // what comes back when no handler answers
  EFI_SMM_COMMUNICATE_HEADER *Header = StartMessage(Buffer, &gFactoryDataCommGuid, sizeof Message);
  CopyMem(Header->Data, &Message, sizeof Message);
  UINTN Size = kFactoryBufferSize;
  SendCommBuffer(Buffer, &Size);
  CopyMem(&Message, Header->Data, sizeof Message);
  Request->Status = Message.Status;
  ReleaseCommRegions();
  return Message.Status;
}

} // namespace SetupPages
