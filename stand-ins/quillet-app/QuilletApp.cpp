#include "QuilletApp.h"

#include <Library/BaseLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

// QUILLET_WRITES_NO_LOGS builds the variant of the "no log written" test.
#ifndef QUILLET_WRITES_NO_LOGS
#define QUILLET_WRITES_NO_LOGS 0
#endif

namespace {

constexpr const CHAR16 *kEveryRun[] = {u"SystemDiags.log", u"SystemDiagsCeeHistory.log"};
constexpr const CHAR16 *kFactoryRun[] = {u"\\Logs\\factory.csv", u"SystemCheckDataCollect.log", u"SystemCheck.log"};

BOOLEAN IsFactoryRun(const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  const UINTN Characters = Image->LoadOptionsSize / sizeof(CHAR16);
  const auto *Options = static_cast<const CHAR16 *>(Image->LoadOptions);
  constexpr CHAR16 kFactory[] = u"/factory";
  constexpr UINTN Length = ARRAY_SIZE(kFactory) - 1;
  for (UINTN Start = 0; Options != nullptr && Start + Length <= Characters; ++Start) {
    if (StrnCmp(Options + Start, kFactory, Length) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS OpenIn(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, UINT64 Mode, UINT64 Attributes,
                  EFI_FILE_PROTOCOL **File) {
  return Root->Open(Root, File, const_cast<CHAR16 *>(Name), Mode, Attributes);
}

EFI_STATUS WriteLog(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, const CHAR8 *Mode) {
  constexpr UINT64 kCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (Name[0] == u'\\') { // a log in a directory: the directory first
    const CHAR16 *Slash = StrStr(Name + 1, u"\\");
    CHAR16 Directory[32] = {};
    const UINTN Length = Slash == nullptr ? 0 : UINTN(Slash - Name);
    if (Length == 0 || Length >= ARRAY_SIZE(Directory)) {
      return EFI_INVALID_PARAMETER;
    }
    for (UINTN Index = 0; Index < Length; ++Index) {
      Directory[Index] = Name[Index];
    }
    EFI_FILE_PROTOCOL *Dir = nullptr;
    const EFI_STATUS Status = OpenIn(Root, Directory, kCreate, EFI_FILE_DIRECTORY, &Dir);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Dir->Close(Dir);
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = OpenIn(Root, Name, kCreate, 0, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR8 Text[160] = {};
  UINTN Size = AsciiSPrint(Text, sizeof Text, "%s written by the Quillet diagnostics (%a run)\nresult: PASS\n", Name,
                           Mode);
  Status = File->Write(File, &Size, Text);
  const EFI_STATUS Closed = File->Close(File);
  return EFI_ERROR(Status) ? Status : Closed;
}

} // namespace

EFI_STATUS EFIAPI QuilletAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image));
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                 reinterpret_cast<VOID **>(&Volume));
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = Volume->OpenVolume(Volume, &Root);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (QUILLET_WRITES_NO_LOGS) {
    Root->Close(Root);
    gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"QUILLET: wrote no logs\r\n"));
    return EFI_SUCCESS;
  }
  const BOOLEAN Factory = IsFactoryRun(Image);
  const CHAR8 *Mode = Factory ? "factory" : "interactive";
  for (const CHAR16 *Name : kEveryRun) {
    if (!EFI_ERROR(Status)) {
      Status = WriteLog(Root, Name, Mode);
    }
  }
  for (const CHAR16 *Name : kFactoryRun) {
    if (Factory && !EFI_ERROR(Status)) {
      Status = WriteLog(Root, Name, Mode);
    }
  }
  Root->Close(Root);
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Factory ? u"QUILLET: factory run done\r\n"
                                                                      : u"QUILLET: interactive run done\r\n"));
  return Status;
}
