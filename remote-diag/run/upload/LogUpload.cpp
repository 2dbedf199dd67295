// The logs of a run: named after the machine and the time, read from the
// RAM disk and handed to the transfer engine one by one.
#include "run/upload/LogUpload.h"

#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/FileLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Protocol/NetworkTransfer.h>
#include <Protocol/Smbios.h>

namespace RemoteDiag {

constinit const CHAR8 *const InteractiveLogList[] = {"SystemDiags-.html", "SystemDiagsCeeHistory.log",
                                                     "SystemDiags.log", ""};
constinit const CHAR8 *const UnattendedLogList[] = {"\\Logs\\factory.csv", "SystemDiagsCeeHistory.log",
                                                    "SystemDiags.log",     "SystemCheckDataCollect.log",
                                                    "SystemCheck.log",     ""};

namespace {

constexpr EFI_SMBIOS_TYPE SMBIOS_TYPE_SYSTEM_INFORMATION = 1;
constexpr UINT8 SYSTEM_SERIAL_NUMBER_OFFSET = 0x07;
constexpr UINT8 SYSTEM_SKU_NUMBER_OFFSET = 0x19;
// How far a string set is looked through: the largest a record's strings
// can reasonably be, so that a record without its closing NULs ends the walk.
constexpr UINTN SMBIOS_STRINGS_LIMIT = 0x10000;

CHAR8 *CopyAscii(const CHAR8 *Text, UINTN Length) {
  auto *Copy = static_cast<CHAR8 *>(AllocatePool(Length + 1));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Length);
    Copy[Length] = '\0';
  }
  return Copy;
}

// The string at Offset of the record (a string number) in *Text, a new pool
// string; *Text stays NULL when the record has none by that number (0
// included). EFI_OUT_OF_RESOURCES when the copy cannot be had.
EFI_STATUS RecordString(const EFI_SMBIOS_TABLE_HEADER *Record, UINT8 Offset, PoolPtr<CHAR8> *Text) {
  if (Record->Length <= Offset) {
    return EFI_SUCCESS;
  }
  const UINT8 Number = reinterpret_cast<const UINT8 *>(Record)[Offset];
  const auto *Strings = reinterpret_cast<const CHAR8 *>(Record) + Record->Length;
  UINTN Position = 0;
  for (UINT8 Current = 1; Number != 0 && Position < SMBIOS_STRINGS_LIMIT; ++Current) {
    const UINTN Length = AsciiStrnLenS(Strings + Position, SMBIOS_STRINGS_LIMIT - Position);
    if (Length == 0) {
      break; // the end of the set
    }
    if (Current == Number) {
      Text->Reset(CopyAscii(Strings + Position, Length));
      return *Text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
    Position += Length + 1;
  }
  return EFI_SUCCESS;
}

// A number the record really gives: not absent, empty or one space.
BOOLEAN IsGiven(const CHAR8 *Text) {
  return Text != nullptr && Text[0] != '\0' && !(Text[0] == ' ' && Text[1] == '\0');
}

// Reads one log and uploads it. *Read tells whether the log was read (a
// failure after that is the upload's).
EFI_STATUS UploadOne(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const CHAR8 *Url,
                     REMOTE_DIAG_PROGRESS Progress, const CHAR8 *BaseName, const CHAR8 *LocalName,
                     BOOLEAN *Read) {
  *Read = FALSE;
  const UINTN Length = AsciiStrLen(LocalName);
  PoolPtr<CHAR16> WideName(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (!WideName) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index <= Length; ++Index) {
    WideName[Index] = CHAR16(UINT8(LocalName[Index]));
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_STATUS Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *RawData = nullptr;
  UINTN Size = 0;
  Status = ReadWholeFile(Root, WideName.Get(), &RawData, &Size);
  Root->Close(Root);
  PoolPtr<UINT8> Data(RawData);
  // A name the file system cannot hold (a serial number with a "/" in the
  // report's name) names no log that can be there.
  if (Status == EFI_INVALID_PARAMETER) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Read = TRUE;

  PoolPtr<CHAR8> Remote(RemoteLogName(BaseName, LocalName));
  PoolPtr<CHAR8> Encoded(Remote ? PercentEncode(Remote.Get()) : nullptr);
  if (!Encoded) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 Mode = NETWORK_TRANSFER_UPLOAD_URL_AS_IS;
  SecretPoolPtr<CHAR8> Joined;
  const CHAR8 *Target = Url;
  if (IsFtpUrl(Url)) {
    // The joined URL carries the login of the upload URL.
    CHAR8 *RawJoined = JoinUrlPath(Url, Encoded.Get());
    Joined.Reset(RawJoined, RawJoined == nullptr ? 0 : AsciiStrSize(RawJoined));
    if (!Joined) {
      return EFI_OUT_OF_RESOURCES;
    }
    Target = Joined.Get();
    Mode = NETWORK_TRANSFER_UPLOAD_NAMED_FILE;
  }
  VOID *Interface = nullptr;
  Status = gModule.BootServices->LocateProtocol(&gNetworkTransferProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Engine = static_cast<NETWORK_TRANSFER_PROTOCOL *>(Interface);
  Status = Engine->SetOption(Engine, NETWORK_TRANSFER_OPTION_UPLOAD_MODE, &Mode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Engine->Upload(Engine, Encoded.Get(), Target, Data.Get(), Size, Progress);
}

} // namespace

CHAR8 *InsertSerial(const CHAR8 *SerialNumber, const CHAR8 *Template) {
  if (SerialNumber == nullptr || Template == nullptr) {
    return nullptr;
  }
  const UINTN TemplateLength = AsciiStrLen(Template);
  UINTN Dash = 0;
  while (Dash < TemplateLength && Template[Dash] != '-') {
    ++Dash;
  }
  if (Dash == TemplateLength) {
    return CopyAscii(Template, TemplateLength);
  }
  const UINTN SerialLength = AsciiStrLen(SerialNumber);
  auto *Name = static_cast<CHAR8 *>(AllocatePool(TemplateLength + SerialLength + 1));
  if (Name != nullptr) {
    CopyMem(Name, Template, Dash + 1);
    CopyMem(Name + Dash + 1, SerialNumber, SerialLength);
    CopyMem(Name + Dash + 1 + SerialLength, Template + Dash + 1, TemplateLength - Dash - 1);
    Name[TemplateLength + SerialLength] = '\0';
  }
  return Name;
}

CHAR8 *JoinUrlPath(const CHAR8 *Url, const CHAR8 *Name) {
  if (Url == nullptr || Name == nullptr) {
    return nullptr;
  }
  const UINTN UrlLength = AsciiStrLen(Url);
  const UINTN NameLength = AsciiStrLen(Name);
  auto *Joined = static_cast<CHAR8 *>(AllocatePool(UrlLength + 1 + NameLength + 1));
  if (Joined != nullptr) {
    CopyMem(Joined, Url, UrlLength);
    Joined[UrlLength] = '/';
    CopyMem(Joined + UrlLength + 1, Name, NameLength + 1);
  }
  return Joined;
}

CHAR8 *RemoteLogName(const CHAR8 *BaseName, const CHAR8 *Log) {
  if (BaseName == nullptr || Log == nullptr) {
    return nullptr;
  }
  // "\Logs\factory.csv" contributes "factory.csv".
  if (Log[0] == '\\') {
    const CHAR8 *Second = Log + 1;
    while (*Second != '\0' && *Second != '\\') {
      ++Second;
    }
    Log = *Second == '\\' ? Second + 1 : Log + 1;
  }
  const UINTN BaseLength = AsciiStrLen(BaseName);
  UINTN Underscore = 0;
  while (Underscore < BaseLength && BaseName[Underscore] != '_') {
    ++Underscore;
  }
  const UINTN LogLength = AsciiStrLen(Log);
  const UINTN Length = BaseLength + 1 + LogLength;
  auto *Name = static_cast<CHAR8 *>(AllocatePool(Length + 1));
  if (Name == nullptr) {
    return nullptr;
  }
  // Before the first "_", the "_", the log, then the base name from that "_" on.
  CopyMem(Name, BaseName, Underscore);
  Name[Underscore] = '_';
  CopyMem(Name + Underscore + 1, Log, LogLength);
  CopyMem(Name + Underscore + 1 + LogLength, BaseName + Underscore, BaseLength - Underscore);
  Name[Length] = '\0';
  return Name;
}

EFI_STATUS BuildLogBaseName(CHAR8 **BaseName, CHAR8 **SerialNumber) {
  if (BaseName == nullptr || SerialNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BaseName = nullptr;
  *SerialNumber = nullptr;
  PoolPtr<CHAR8> Serial;
  PoolPtr<CHAR8> Sku;
  if (EFI_SMBIOS_PROTOCOL *Smbios = gModule.Smbios) {
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TYPE Type = SMBIOS_TYPE_SYSTEM_INFORMATION;
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    if (!EFI_ERROR(Smbios->GetNext(Smbios, &Handle, &Type, &Record, nullptr)) && Record != nullptr &&
        (EFI_ERROR(RecordString(Record, SYSTEM_SERIAL_NUMBER_OFFSET, &Serial)) ||
         EFI_ERROR(RecordString(Record, SYSTEM_SKU_NUMBER_OFFSET, &Sku)))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (!IsGiven(Serial.Get())) {
    Serial.Reset();
  }
  const CHAR8 *SerialText = Serial ? Serial.Get() : UNKNOWN_SERIAL_TEXT;
  const CHAR8 *SkuText = IsGiven(Sku.Get()) ? Sku.Get() : UNKNOWN_SKU_TEXT;

  CHAR8 TimePart[LOG_TIME_PART_SIZE];
  AsciiStrCpyS(TimePart, sizeof TimePart, UNKNOWN_TIME_TEXT);
  EFI_TIME Now;
  ZeroMem(&Now, sizeof Now);
  if (!EFI_ERROR(gModule.RuntimeServices->GetTime(&Now, nullptr))) {
    PoolPtr<CHAR8> Stamp(FormatIsoTimestamp(&Now));
    if (!Stamp) {
      return EFI_OUT_OF_RESOURCES;
    }
    AsciiSPrint(TimePart, sizeof TimePart, "%a.log", Stamp.Get());
  }
  const UINTN Size = AsciiStrLen(SerialText) + AsciiStrLen(SkuText) + AsciiStrLen(TimePart) + 3;
  auto *Name = static_cast<CHAR8 *>(AllocatePool(Size));
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  AsciiSPrint(Name, Size, "%a_%a_%a", SerialText, SkuText, TimePart);
  *BaseName = Name;
  *SerialNumber = Serial.Release();
  return EFI_SUCCESS;
}

EFI_STATUS ReadWholeFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, VOID **Data, UINTN *Size) {
  return ReadEntireFile(Root, Name, Data, Size);
}

EFI_STATUS UploadLogs(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const CHAR8 *Url,
                      REMOTE_DIAG_PROGRESS Progress) {
  if (FileSystem == nullptr || Url == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 *RawBase = nullptr;
  CHAR8 *RawSerial = nullptr;
  EFI_STATUS Status = BuildLogBaseName(&RawBase, &RawSerial);
  PoolPtr<CHAR8> BaseName(RawBase);
  PoolPtr<CHAR8> Serial(RawSerial);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const BOOLEAN Unattended = gModule.UnattendedRun;
  const CHAR8 *const *List = Unattended ? UnattendedLogList : InteractiveLogList;
  UINTN Uploaded = 0;
  Status = EFI_SUCCESS;
  for (UINTN Index = 0; List[Index][0] != '\0'; ++Index) {
    PoolPtr<CHAR8> LocalName(!Unattended && Index == 0 && Serial
                                 ? InsertSerial(Serial.Get(), List[Index])
                                 : CopyAscii(List[Index], AsciiStrLen(List[Index])));
    if (!LocalName) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    BOOLEAN Read = FALSE;
    Status = UploadOne(FileSystem, Url, Progress, BaseName.Get(), LocalName.Get(), &Read);
    if (!Read && Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS; // a log the application did not write
      continue;
    }
    Uploaded += Read ? 1 : 0;
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  // "No logs" only when none was there: a log that exists but cannot be
  // read reports why.
  return Uploaded == 0 && !EFI_ERROR(Status) ? REMOTE_DIAG_STATUS_NO_LOGS : Status;
}

} // namespace RemoteDiag
