// Boot application of the question dispatch VM test. The question registry
// (our stand-in), the platform stand-ins, SetupPagesDxe and the probe driver
// start in OVMF; then:
//   - every Advanced varstore without a variable gets one of zeros;
//   - configuration routing, asked through the Advanced formset's handle for
//     a variable that no formset declares (but that exists), answers
//     EFI_NOT_FOUND to reads and writes and leaves the variable alone, as do
//     the driver's own members; a declared varstore is served;
//   - OVMF's form browser opens the Advanced formset (the marker line
//     "QUESTION-DISPATCH: browser open" lets vm/hii/browse-form.sh drive it):
//     the keys toggle "Fast Boot", save with F10, and select "Execute Remote
//     Quillet";
//   - the variable behind "Fast Boot" then holds the toggled byte and every
//     other byte as created: the browser read it through ExtractConfig (the
//     byte started at the non-default 1) and saved it through RouteConfig;
//   - the probe driver's handler of the action ran, called from the Advanced
//     instance's Callback through the registry.
#include "QuestionProbe.h"
#include "VmBoot.h"

#include <AdvancedIfr.h>

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/SetupHiiHandle.h>

namespace {

constexpr EFI_GUID kAdvancedFormsetGuid = {
    0x61F90F18, 0x922D, 0x4F5A, {0xBA, 0x21, 0x5D, 0x11, 0xED, 0x8D, 0xD1, 0xD5}};
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;

// ZY_BootOptions as created: CD-ROM boot off, USB storage boot on, Fast Boot
// on (byte 2, not its default), startup delay 5 s, network boot off, UEFI
// sources first. The keys toggle Fast Boot only.
constexpr UINT8 kBootOptionsCreated[6] = {0, 1, 1, 5, 0, 0};
constexpr UINT8 kBootOptionsSaved[6] = {0, 1, 0, 5, 0, 0};
constexpr UINTN kFastBootByte = 2;

// A variable in the setup namespace that no formset declares.
constexpr const CHAR16 *kUndeclaredName = u"ZyUndeclaredStore";
constexpr UINT8 kUndeclaredBytes[4] = {0x11, 0x22, 0x33, 0x44};

template <typename T> T *Locate(const EFI_GUID &Guid) {
  VOID *Found = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Found)) ? nullptr : static_cast<T *>(Found);
}

// The Advanced formset's package list, driver handle and configuration
// access instance, as other firmware finds them.
struct ADVANCED {
  EFI_HII_HANDLE HiiHandle;
  EFI_HANDLE DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access;
};

EFI_STATUS FindAdvanced(ADVANCED *Found) {
  auto *Lookup = Locate<SETUP_HII_HANDLE_PROTOCOL>(gSetupHiiHandleProtocolGuid);
  auto *Database = Locate<EFI_HII_DATABASE_PROTOCOL>(gEfiHiiDatabaseProtocolGuid);
  if (Lookup == nullptr || Database == nullptr) {
    VmBootPrintLine(u"QUESTION-DISPATCH: SetupHiiHandleProtocol or the HII database is missing");
    return EFI_NOT_FOUND;
  }
  Found->HiiHandle = Lookup->GetHiiHandle(&kAdvancedFormsetGuid);
  if (Found->HiiHandle == nullptr) {
    VmBootPrintLine(u"QUESTION-DISPATCH: no Advanced package list");
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = Database->GetPackageListHandle(Database, Found->HiiHandle, &Found->DriverHandle);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"QUESTION-DISPATCH: GetPackageListHandle: %r", Status);
    return Status;
  }
  Status = gBS->HandleProtocol(Found->DriverHandle, &gEfiHiiConfigAccessProtocolGuid,
                               reinterpret_cast<VOID **>(&Found->Access));
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"QUESTION-DISPATCH: the Advanced handle has no configuration access: %r", Status);
  }
  return Status;
}

// Bytes of a variable and its attributes; FALSE (with a line) when it
// cannot be read or has another size.
BOOLEAN ReadExactly(const CHAR16 *Name, UINT8 *Bytes, UINTN Size, UINT32 *Attributes) {
  UINT8 Buffer[64];
  UINTN Read = sizeof Buffer;
  const EFI_STATUS Status = gRT->GetVariable(Name, &gSetupVariableGuid, Attributes, &Read, Buffer);
  if (EFI_ERROR(Status) || Read != Size) {
    VmBootPrintLine(u"QUESTION-DISPATCH: %s: %r, %u bytes", Name, Status, UINT32(Read));
    return FALSE;
  }
  CopyMem(Bytes, Buffer, Size);
  return TRUE;
}

EFI_STATUS CreateVariables(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = gRT->SetVariable(u"ZY_BootOptions", &gSetupVariableGuid, kNonVolatile,
                                       sizeof kBootOptionsCreated, kBootOptionsCreated);
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(kUndeclaredName, &gSetupVariableGuid, kVolatile, sizeof kUndeclaredBytes,
                              kUndeclaredBytes);
  }
  return Status;
}

// A platform has a variable behind every varstore. Where one is missing the
// browser starts from the forms' defaults, finds the form changed and fails
// the save (the driver writes only variables that exist), so every varstore
// of the Advanced forms without a variable gets one of zeros.
EFI_STATUS CreateMissingVarStores(const VM_BOOT_CONTEXT *Context) {
  UINT32 Total = 0;
  CopyMem(&Total, AdvancedIfrPackages, sizeof Total);
  UINTN Created = 0;
  for (UINT32 At = 4; At + sizeof(EFI_HII_PACKAGE_HEADER) <= Total;) {
    const UINT8 *Package = AdvancedIfrPackages + At;
    const UINT32 PackageLength = Package[0] | Package[1] << 8 | Package[2] << 16;
    if (PackageLength < sizeof(EFI_HII_PACKAGE_HEADER) || PackageLength > Total - At) {
      return EFI_VOLUME_CORRUPTED;
    }
    for (UINT32 Op = sizeof(EFI_HII_PACKAGE_HEADER);
         Package[3] == EFI_HII_PACKAGE_FORMS && Op + sizeof(EFI_IFR_OP_HEADER) <= PackageLength;) {
      const UINT8 OpLength = Package[Op + 1] & 0x7F;
      if (OpLength < sizeof(EFI_IFR_OP_HEADER) || OpLength > PackageLength - Op) {
        return EFI_VOLUME_CORRUPTED;
      }
      if (Package[Op] == EFI_IFR_VARSTORE_OP && OpLength > offsetof(EFI_IFR_VARSTORE, Name)) {
        EFI_IFR_VARSTORE Store;
        CopyMem(&Store, Package + Op, offsetof(EFI_IFR_VARSTORE, Name));
        CHAR16 Name[64];
        UINTN Length = 0;
        for (const UINT8 *C = Package + Op + offsetof(EFI_IFR_VARSTORE, Name);
             C < Package + Op + OpLength && *C != 0 && Length + 1 < ARRAY_SIZE(Name); C++) {
          Name[Length++] = *C;
        }
        Name[Length] = 0;
        UINTN Size = 0;
        if (gRT->GetVariable(Name, &Store.Guid, nullptr, &Size, nullptr) == EFI_NOT_FOUND) {
          PoolPtr<UINT8> Zeros(AllocateZeroPool(Store.Size));
          const EFI_STATUS Status =
              Zeros ? gRT->SetVariable(Name, &Store.Guid, kVolatile, Store.Size, Zeros.Get())
                    : EFI_OUT_OF_RESOURCES;
          if (EFI_ERROR(Status)) {
            VmBootPrintLine(u"QUESTION-DISPATCH: %s: %r", Name, Status);
            return Status;
          }
          Created++;
        }
      }
      Op += OpLength;
    }
    At += PackageLength;
  }
  VmBootPrintLine(u"QUESTION-DISPATCH: %u varstores given a variable", UINT32(Created));
  return EFI_SUCCESS;
}

// SetupPagesDxe writes SetupMiscMemFlags at its entry with write access off
// (byte 0), which grays out the Boot Options settings and the action; the
// platform component that knows better sets it afterwards.
EFI_STATUS GrantWriteAccess(const VM_BOOT_CONTEXT *Context) {
  UINT8 Flags[6];
  UINT32 Attributes = 0;
  if (!ReadExactly(u"SetupMiscMemFlags", Flags, sizeof Flags, &Attributes)) {
    return EFI_NOT_FOUND;
  }
  Flags[0] = 1;
  return gRT->SetVariable(u"SetupMiscMemFlags", &gSetupVariableGuid, Attributes, sizeof Flags, Flags);
}

// One request through the routing protocol and one through the driver's own
// member; both must be EFI_NOT_FOUND.
BOOLEAN RefusedBoth(const ADVANCED &Advanced, const CHAR16 *What, const CHAR16 *Text, BOOLEAN Write) {
  auto *Routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(gEfiHiiConfigRoutingProtocolGuid);
  if (Routing == nullptr) {
    VmBootPrintLine(u"QUESTION-DISPATCH: no configuration routing");
    return FALSE;
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  const EFI_STATUS ByRouting = Write ? Routing->RouteConfig(Routing, Text, &Progress)
                                     : Routing->ExtractConfig(Routing, Text, &Progress, &Results);
  PoolPtr<CHAR16> RoutingResults(Results);
  Results = nullptr;
  const EFI_STATUS ByDriver =
      Write ? Advanced.Access->RouteConfig(Advanced.Access, Text, &Progress)
            : Advanced.Access->ExtractConfig(Advanced.Access, Text, &Progress, &Results);
  PoolPtr<CHAR16> DriverResults(Results);
  VmBootPrintLine(u"QUESTION-DISPATCH: %s: routing %r, driver %r", What, ByRouting, ByDriver);
  return ByRouting == EFI_NOT_FOUND && ByDriver == EFI_NOT_FOUND;
}

EFI_STATUS CheckUndeclared(const VM_BOOT_CONTEXT *Context) {
  ADVANCED Advanced;
  EFI_STATUS Status = FindAdvanced(&Advanced);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<CHAR16> Header(HiiConstructConfigHdr(&gSetupVariableGuid, kUndeclaredName, Advanced.DriverHandle));
  PoolPtr<CHAR16> Declared(
      HiiConstructConfigHdr(&gSetupVariableGuid, u"ZY_BootOptions", Advanced.DriverHandle));
  if (!Header || !Declared) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<CHAR16> Read(CatSPrint(nullptr, u"%s&OFFSET=0&WIDTH=4", Header.Get()));
  PoolPtr<CHAR16> Write(CatSPrint(nullptr, u"%s&OFFSET=0&WIDTH=1&VALUE=ff", Header.Get()));
  PoolPtr<CHAR16> ReadDeclared(CatSPrint(nullptr, u"%s&OFFSET=0&WIDTH=6", Declared.Get()));
  if (!Read || !Write || !ReadDeclared) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Good = RefusedBoth(Advanced, u"undeclared read", Read.Get(), FALSE);
  Good = RefusedBoth(Advanced, u"undeclared write", Write.Get(), TRUE) && Good;

  UINT8 Bytes[sizeof kUndeclaredBytes];
  UINT32 Attributes = 0;
  if (!ReadExactly(kUndeclaredName, Bytes, sizeof Bytes, &Attributes) ||
      CompareMem(Bytes, kUndeclaredBytes, sizeof Bytes) != 0) {
    VmBootPrintLine(u"QUESTION-DISPATCH: the undeclared variable changed");
    Good = FALSE;
  }

  // The same path serves a declared varstore.
  auto *Routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(gEfiHiiConfigRoutingProtocolGuid);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  Status = Routing->ExtractConfig(Routing, ReadDeclared.Get(), &Progress, &Results);
  PoolPtr<CHAR16> Answer(Results);
  const BOOLEAN Served = !EFI_ERROR(Status) && Answer && StrStr(Answer.Get(), u"&VALUE=") != nullptr;
  VmBootPrintLine(u"QUESTION-DISPATCH: declared read: routing %r%s", Status, Served ? u", served" : u"");
  return Good && Served ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS Browse(const VM_BOOT_CONTEXT *Context) {
  ADVANCED Advanced;
  EFI_STATUS Status = FindAdvanced(&Advanced);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>(gEfiFormBrowser2ProtocolGuid);
  if (Browser == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_GUID Formset = kAdvancedFormsetGuid;
  VmBootPrintLine(u"QUESTION-DISPATCH: browser open");
  Status = Browser->SendForm(Browser, &Advanced.HiiHandle, 1, &Formset, 0, nullptr, &Request);
  Context->SystemTable->ConOut->ClearScreen(Context->SystemTable->ConOut);
  VmBootPrintLine(u"QUESTION-DISPATCH: SendForm returned %r", Status);
  return Status;
}

EFI_STATUS CheckSaved(const VM_BOOT_CONTEXT *Context) {
  UINT8 Bytes[sizeof kBootOptionsSaved];
  UINT32 Attributes = 0;
  if (!ReadExactly(u"ZY_BootOptions", Bytes, sizeof Bytes, &Attributes)) {
    return EFI_NOT_FOUND;
  }
  VmBootPrintLine(u"QUESTION-DISPATCH: ZY_BootOptions %02x %02x %02x %02x %02x %02x, attributes %x", Bytes[0],
                  Bytes[1], Bytes[2], Bytes[3], Bytes[4], Bytes[5], Attributes);
  if (Attributes != kNonVolatile) {
    return EFI_INVALID_PARAMETER;
  }
  if (CompareMem(Bytes, kBootOptionsSaved, sizeof Bytes) != 0) {
    return Bytes[kFastBootByte] == kBootOptionsCreated[kFastBootByte] ? EFI_NOT_STARTED
                                                                      : EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckDispatched(const VM_BOOT_CONTEXT *Context) {
  ADVANCED Advanced;
  EFI_STATUS Status = FindAdvanced(&Advanced);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  QUESTION_PROBE_RECORD Log[QUESTION_PROBE_MAX_RECORDS];
  UINTN Size = sizeof Log;
  Status = gRT->GetVariable(QUESTION_PROBE_LOG_NAME, &gQuestionProbeVariableGuid, nullptr, &Size, Log);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"QUESTION-DISPATCH: the probe's handler never ran (%r)", Status);
    return EFI_NOT_STARTED;
  }
  BOOLEAN Changed = FALSE;
  BOOLEAN Good = TRUE;
  for (UINTN Index = 0; Index < Size / sizeof(QUESTION_PROBE_RECORD); Index++) {
    const QUESTION_PROBE_RECORD &Record = Log[Index];
    const BOOLEAN FromAdvanced = Record.This == UINT64(UINTN(Advanced.Access));
    VmBootPrintLine(u"QUESTION-DISPATCH: probe call %u: question 0x%04x, action %lu, type %u%s%s",
                    UINT32(Index), Record.QuestionId, Record.Action, Record.Type,
                    FromAdvanced ? u", Advanced instance" : u"",
                    Record.HasValue && Record.HasActionRequest ? u", value and request" : u"");
    Good = Good && FromAdvanced && Record.QuestionId == QUESTION_PROBE_QUESTION_ID && Record.HasValue &&
           Record.HasActionRequest;
    Changed = Changed || Record.Action == EFI_BROWSER_ACTION_CHANGED;
  }
  if (!Changed) {
    VmBootPrintLine(u"QUESTION-DISPATCH: no call reported the action selected");
  }
  return Good && Changed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"QuestionRegistryDxe.efi"),
    VmBootLoad(u"PlatformFeatureIdentityDxe.efi"),
    VmBootLoad(u"PlatformStateDxe.efi"),
    VmBootLoad(u"SmmCommunicationDxe.efi"),
    VmBootCheck(u"variables created", CreateVariables),
    VmBootLoad(u"SetupPagesDxe.efi"),
    VmBootCheck(u"write access granted", GrantWriteAccess),
    VmBootCheck(u"varstores filled", CreateMissingVarStores),
    VmBootLoad(u"QuestionProbeDxe.efi"),
    VmBootCheck(u"undeclared variable refused", CheckUndeclared),
    VmBootCheck(u"form browser", Browse),
    VmBootCheck(u"checkbox saved", CheckSaved),
    VmBootCheck(u"action dispatched", CheckDispatched),
};
constexpr VM_BOOT_PLAN kPlan = {u"question dispatch", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI QuestionDispatchBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
