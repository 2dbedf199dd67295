// Boot application of the HII forms VM test: a compiled package list (a form
// package and string packages) goes into OVMF's HII database, comes back from
// ExportPackageLists byte for byte, and its formset is opened in OVMF's own
// form browser so that the real browser renders it. The browser waits for
// the user: vm/hii/browse-form.sh takes the picture once the marker line
// "HII-FORMS: browser open" is out and leaves the browser with Esc.
#include "HiiFormsData.h"
#include "VmBoot.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

namespace {

// Where the package list lives between the steps.
constinit EFI_HII_HANDLE gFormsHandle = nullptr;
constinit EFI_HII_DATABASE_PROTOCOL *gDatabase = nullptr;

// The driver behind the formset: a vendor device path and a config access
// that answers for the varstore from its buffer through the firmware's
// routing protocol, remembering the requests the browser made (printed once
// the browser has closed, so as not to draw over it).
#pragma pack(push, 1)
struct DRIVER_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(DRIVER_PATH) == 24, "DRIVER_PATH layout");

constexpr UINTN kRecorded = 6;
struct DRIVER {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing;
  DRIVER_PATH Path;
  UINT8 Varstore[HII_FORMS_VARSTORE_SIZE];
  CHAR16 Requests[kRecorded][160];
  UINTN RequestCount;
  UINTN CallbackCount;
  UINTN RouteCount;
};
constinit DRIVER gDriver = {};

VOID Remember(const CHAR16 *Prefix, const CHAR16 *Text) {
  if (gDriver.RequestCount < kRecorded) {
    CHAR16 *Slot = gDriver.Requests[gDriver.RequestCount++];
    StrCpyS(Slot, 160, Prefix);
    StrnCatS(Slot, 160, Text == nullptr ? u"NULL" : Text, 159 - StrLen(Prefix));
  }
}

EFI_STATUS EFIAPI DriverExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                      EFI_STRING *Progress, EFI_STRING *Results) {
  Remember(u"ExtractConfig ", Request);
  if (Request == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The browser asks with the header alone, meaning the whole varstore.
  if (StrStr(Request, u"&OFFSET=") != nullptr) {
    return gDriver.Routing->BlockToConfig(gDriver.Routing, Request, gDriver.Varstore, sizeof(gDriver.Varstore),
                                          Results, Progress);
  }
  const UINTN Chars = StrLen(Request) + 32;
  PoolPtr<CHAR16> Whole(AllocatePool(Chars * sizeof(CHAR16)));
  if (!Whole) {
    *Progress = const_cast<CHAR16 *>(Request);
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeSPrint(Whole.Get(), Chars * sizeof(CHAR16), u"%s&OFFSET=0&WIDTH=%x", Request,
                UINT32(sizeof(gDriver.Varstore)));
  EFI_STRING WholeProgress = nullptr;
  const EFI_STATUS Status = gDriver.Routing->BlockToConfig(gDriver.Routing, Whole.Get(), gDriver.Varstore,
                                                           sizeof(gDriver.Varstore), Results, &WholeProgress);
  // Progress belongs to the caller's string.
  *Progress = const_cast<CHAR16 *>(Request) + (EFI_ERROR(Status) ? 0 : StrLen(Request));
  return Status;
}

EFI_STATUS EFIAPI DriverRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                    EFI_STRING *Progress) {
  ++gDriver.RouteCount;
  Remember(u"RouteConfig ", Configuration);
  UINTN Size = sizeof(gDriver.Varstore);
  return gDriver.Routing->ConfigToBlock(gDriver.Routing, Configuration, gDriver.Varstore, &Size, Progress);
}

EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  ++gDriver.CallbackCount;
  return EFI_UNSUPPORTED;
}

// A package list of the given packages: header, the packages in order, the
// end package. A pool buffer, or NULL.
EFI_HII_PACKAGE_LIST_HEADER *BuildPackageList(const EFI_GUID &Guid, const HII_FORMS_PACKAGES *Packages,
                                              UINTN Count, UINTN *Size) {
  UINTN Total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (UINTN I = 0; I < Count; ++I) {
    Total += Packages[I].Size;
  }
  auto *List = static_cast<UINT8 *>(AllocatePool(Total));
  if (List == nullptr) {
    return nullptr;
  }
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  CopyGuid(&Header->PackageListGuid, &Guid);
  Header->PackageLength = UINT32(Total);
  UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN I = 0; I < Count; ++I) {
    CopyMem(List + At, Packages[I].Bytes, Packages[I].Size);
    At += Packages[I].Size;
  }
  auto *End = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(List + At);
  SetHiiPackageLength(*End, sizeof(EFI_HII_PACKAGE_HEADER));
  End->Type = EFI_HII_PACKAGE_END;
  *Size = Total;
  return Header;
}

// The highest string ID of a string package (walking its UCS-2 and SKIP
// blocks), or 0 when it holds a block kind the build tools never write.
UINT32 LastStringId(const UINT8 *Package, UINT32 Length) {
  const auto *Header = reinterpret_cast<const EFI_HII_STRING_PACKAGE_HDR *>(Package);
  UINT32 Id = 0;
  for (UINTN At = ReadUnaligned32(&Header->HdrSize); At < Length;) {
    switch (Package[At]) {
    case EFI_HII_SIBT_END:
      return Id;
    case EFI_HII_SIBT_SKIP2:
      Id += ReadUnaligned16(reinterpret_cast<const UINT16 *>(Package + At + 1));
      At += 3;
      break;
    case EFI_HII_SIBT_SKIP1:
      Id += Package[At + 1];
      At += 2;
      break;
    case EFI_HII_SIBT_STRING_UCS2:
      ++Id;
      for (At += 1; At + 1 < Length && ReadUnaligned16(reinterpret_cast<const UINT16 *>(Package + At)) != 0;) {
        At += 2;
      }
      At += 2;
      break;
    default:
      return 0;
    }
  }
  return 0;
}

// What the database exports for a package list it was given (List, Size
// bytes, end package last) by a driver handle with the device path Path:
// every string package brought up to the list's highest string ID with
// SKIP2 blocks before its end block, then the device path package in front
// of the end package. A pool buffer, or NULL.
UINT8 *ExpectedExport(const UINT8 *List, UINTN Size, const VOID *Path, UINTN PathSize, UINTN *ExpectedSize) {
  const UINTN Body = Size - sizeof(EFI_HII_PACKAGE_HEADER);
  UINT32 Highest = 0;
  UINTN Packages = 0;
  for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At < Body; ++Packages) {
    const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(List + At);
    if (Package->Type == EFI_HII_PACKAGE_STRINGS) {
      const UINT32 Last = LastStringId(List + At, HiiPackageLength(*Package));
      Highest = Last > Highest ? Last : Highest;
    }
    At += HiiPackageLength(*Package);
  }
  // At most Highest / 0xFFFF + 1 SKIP2 blocks per package.
  const UINTN Room = Size + sizeof(EFI_HII_PACKAGE_HEADER) + PathSize + Packages * 3 * (Highest / 0xFFFF + 1);
  auto *Out = static_cast<UINT8 *>(AllocatePool(Room));
  if (Out == nullptr) {
    return nullptr;
  }
  UINTN Used = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  CopyMem(Out, List, Used);
  for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At < Body;) {
    const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(List + At);
    const UINT32 Length = HiiPackageLength(*Package);
    const UINTN Start = Used;
    if (Package->Type != EFI_HII_PACKAGE_STRINGS) {
      CopyMem(Out + Used, List + At, Length);
      Used += Length;
    } else {
      CopyMem(Out + Used, List + At, Length - 1); // all but the end block
      Used += Length - 1;
      for (UINT32 Missing = Highest - LastStringId(List + At, Length); Missing > 0;) {
        const UINT16 Run = Missing > 0xFFFF ? 0xFFFF : UINT16(Missing);
        Out[Used] = EFI_HII_SIBT_SKIP2;
        WriteUnaligned16(reinterpret_cast<UINT16 *>(Out + Used + 1), Run);
        Used += 3;
        Missing -= Run;
      }
      Out[Used++] = EFI_HII_SIBT_END;
      SetHiiPackageLength(*reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out + Start), UINT32(Used - Start));
    }
    At += Length;
  }
  auto *PathPackage = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out + Used);
  SetHiiPackageLength(*PathPackage, UINT32(sizeof(EFI_HII_PACKAGE_HEADER) + PathSize));
  PathPackage->Type = EFI_HII_PACKAGE_DEVICE_PATH;
  CopyMem(Out + Used + sizeof(EFI_HII_PACKAGE_HEADER), Path, PathSize);
  Used += sizeof(EFI_HII_PACKAGE_HEADER) + PathSize;
  CopyMem(Out + Used, List + Body, sizeof(EFI_HII_PACKAGE_HEADER));
  Used += sizeof(EFI_HII_PACKAGE_HEADER);
  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out)->PackageLength = UINT32(Used);
  *ExpectedSize = Used;
  return Out;
}

VOID PrintBytes(const CHAR16 *Label, const UINT8 *Bytes, UINTN From, UINTN Count) {
  CHAR16 Text[3 * 16 + 1];
  UINTN Used = 0;
  constexpr CHAR16 kDigits[] = u"0123456789abcdef";
  for (UINTN I = 0; I < Count && I < 16; ++I) {
    Text[Used++] = kDigits[Bytes[From + I] >> 4];
    Text[Used++] = kDigits[Bytes[From + I] & 0xF];
    Text[Used++] = u' ';
  }
  Text[Used] = 0;
  VmBootPrintLine(u"  %s from %lu: %s", Label, UINT64(From), Text);
}

// NewPackageList, then ExportPackageLists must give back the same bytes.
EFI_STATUS AddAndExport(const VM_BOOT_CONTEXT *Context) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gDatabase = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Found);
  HII_FORMS_PACKAGES Packages[HII_FORMS_MAX_PACKAGES];
  const UINTN Count = HiiFormsPackages(Packages, ARRAY_SIZE(Packages));
  UINTN Size = 0;
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> List(BuildPackageList(gHiiFormsListGuid, Packages, Count, &Size));
  if (!List) {
    return EFI_OUT_OF_RESOURCES;
  }
  VmBootPrintLine(u"HII-FORMS: %s, package list of %lu bytes", gHiiFormsSource, UINT64(Size));
  // The browser reaches the varstore through the driver handle.
  Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gDriver.Routing = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Found);
  gDriver.Access = {DriverExtractConfig, DriverRouteConfig, DriverCallback};
  gDriver.Path.Vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
  CopyGuid(&gDriver.Path.Vendor.Guid, &gHiiFormsDriverGuid);
  gDriver.Path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};
  CopyMem(gDriver.Varstore, gHiiFormsVarstore, sizeof(gDriver.Varstore));
  EFI_HANDLE DriverHandle = nullptr;
  Status = gBS->InstallMultipleProtocolInterfaces(&DriverHandle, &gEfiDevicePathProtocolGuid, &gDriver.Path,
                                                  &gEfiHiiConfigAccessProtocolGuid, &gDriver.Access, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gDatabase->NewPackageList(gDatabase, List.Get(), DriverHandle, &gFormsHandle);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"HII-FORMS: NewPackageList: %r", Status);
    return Status;
  }
  UINTN ExportSize = 0;
  Status = gDatabase->ExportPackageLists(gDatabase, gFormsHandle, &ExportSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    VmBootPrintLine(u"HII-FORMS: export size query: %r", Status);
    return EFI_ERROR(Status) ? Status : EFI_PROTOCOL_ERROR;
  }
  PoolPtr<UINT8> Exported(AllocateZeroPool(ExportSize));
  if (!Exported) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gDatabase->ExportPackageLists(gDatabase, gFormsHandle, &ExportSize,
                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.Get()));
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"HII-FORMS: export: %r", Status);
    return Status;
  }
  const UINT32 ExportedLength = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Exported.Get() + 16));
  VmBootPrintLine(u"HII-FORMS: exported %lu bytes", UINT64(ExportedLength));
  // The database keeps the list in its own form (see ExpectedExport).
  UINTN ExpectedSize = 0;
  PoolPtr<UINT8> Expected(ExpectedExport(reinterpret_cast<const UINT8 *>(List.Get()), Size, &gDriver.Path,
                                         sizeof(gDriver.Path), &ExpectedSize));
  if (!Expected) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINT8 *Want = Expected.Get();
  UINTN Common = ExportedLength < ExpectedSize ? ExportedLength : ExpectedSize;
  Common = Common < ExportSize ? Common : ExportSize;
  for (UINTN I = 0; I < Common; ++I) {
    if (Want[I] != Exported[I]) {
      VmBootPrintLine(u"HII-FORMS: first difference at byte %lu", UINT64(I));
      PrintBytes(u"expected", Want, I & ~UINTN(15), Common - (I & ~UINTN(15)));
      PrintBytes(u"exported", Exported.Get(), I & ~UINTN(15), Common - (I & ~UINTN(15)));
      return EFI_COMPROMISED_DATA;
    }
  }
  if (ExportedLength != ExpectedSize) {
    VmBootPrintLine(u"HII-FORMS: exported %lu bytes, expected %lu", UINT64(ExportedLength), UINT64(ExpectedSize));
    return EFI_COMPROMISED_DATA;
  }
  VmBootPrintLine(u"HII-FORMS: export identical (as added, string packages padded to one highest ID, "
                  u"the device path package before the end package)");
  return EFI_SUCCESS;
}

// The strings come back under the IDs the string compiler gave them.
EFI_STATUS CheckStrings(const VM_BOOT_CONTEXT *Context) {
  if (gFormsHandle == nullptr) {
    return EFI_NOT_READY;
  }
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Strings = static_cast<EFI_HII_STRING_PROTOCOL *>(Found);
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN I = 0; I < gHiiFormsStringCheckCount; ++I) {
    const HII_FORMS_STRING_CHECK &Check = gHiiFormsStringChecks[I];
    CHAR16 Text[128];
    UINTN Size = sizeof(Text);
    Status = Strings->GetString(Strings, Check.Language, gFormsHandle, Check.Id, Text, &Size, nullptr);
    if (EFI_ERROR(Status) || StrCmp(Text, Check.Text) != 0) {
      VmBootPrintLine(u"HII-FORMS: string %u in %a: %r, \"%s\" (expected \"%s\")", UINT32(Check.Id),
                      Check.Language, Status, EFI_ERROR(Status) ? u"" : Text, Check.Text);
      Result = EFI_COMPROMISED_DATA;
    }
  }
  return Result;
}

// Opens the formset in the firmware's browser; returns when the user leaves.
EFI_STATUS Browse(const VM_BOOT_CONTEXT *Context) {
  if (gFormsHandle == nullptr) {
    return EFI_NOT_READY;
  }
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Browser = static_cast<EFI_FORM_BROWSER2_PROTOCOL *>(Found);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_HII_HANDLE Handles[] = {gFormsHandle};
  VmBootPrintLine(u"HII-FORMS: browser open");
  Status = Browser->SendForm(Browser, Handles, 1, nullptr, 0, nullptr, &Request);
  Context->SystemTable->ConOut->ClearScreen(Context->SystemTable->ConOut);
  VmBootPrintLine(u"HII-FORMS: SendForm returned %r, action request %lu", Status, UINT64(Request));
  VmBootPrintLine(u"HII-FORMS: driver: %lu config calls recorded, %lu callbacks, %lu RouteConfig",
                  UINT64(gDriver.RequestCount), UINT64(gDriver.CallbackCount), UINT64(gDriver.RouteCount));
  for (UINTN I = 0; I < gDriver.RequestCount; ++I) {
    VmBootPrintLine(u"HII-FORMS: %s", gDriver.Requests[I]);
  }
  return Status;
}

EFI_STATUS Remove(const VM_BOOT_CONTEXT *Context) {
  if (gFormsHandle == nullptr || gDatabase == nullptr) {
    return EFI_NOT_READY;
  }
  return gDatabase->RemovePackageList(gDatabase, gFormsHandle);
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"forms added and exported", AddAndExport),
    VmBootCheck(u"strings by ID", CheckStrings),
    VmBootCheck(u"form browser", Browse),
    VmBootCheck(u"forms removed", Remove),
};
constexpr VM_BOOT_PLAN kPlan = {u"hii forms", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI HiiFormsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
