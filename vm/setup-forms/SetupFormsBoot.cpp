// Boot application that shows one of the setup formsets in OVMF's own form
// browser: all four package lists (the string package array and each
// formset's forms) go into the firmware's HII database on driver handles of
// their own, a typical platform's flag variables are set so that the pages
// show what such a platform shows, and the formset chosen at build time
// (SETUP_FORMS_SHOW, an index into the table below) is opened, in the
// language SETUP_FORMS_LANGUAGE names when it is defined (PlatformLang is set
// to it; the glyph package of the strings goes in with them). The browser
// waits for the user: vm/hii/browse-form.sh takes the picture once the
// marker line "SETUP-FORMS: browser open" is out and leaves with Esc.
//
// The configuration access here only serves the browser's reads, from the
// UEFI variables behind the varstores (zeros for a variable that does not
// exist); it refuses every write, since the pictures are all it is for.
#include "VmBoot.h"

#include <AdvancedIfr.h>
#include <MainIfr.h>
#include <SecurityIfr.h>
#include <SetupPagesFont.h>
#include <SetupPagesStrings.h>
#include <UefiDriversIfr.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Guid/GlobalVariable.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>

#ifndef SETUP_FORMS_SHOW
#error "SETUP_FORMS_SHOW selects the formset to open"
#endif

namespace {

constexpr EFI_GUID kSetupVariableGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

#pragma pack(push, 1)
struct DRIVER_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(DRIVER_PATH) == 24, "DRIVER_PATH layout");

struct FORMSET {
  const CHAR16 *Name;
  const EFI_GUID *Guid;
  const UINT8 *Ifr;
  DRIVER_PATH Path;
  EFI_HANDLE DriverHandle;
  EFI_HII_HANDLE HiiHandle;
};

constinit FORMSET gFormsets[] = {
    {u"UEFI Drivers", &UefiDriversFormsetGuid, UefiDriversIfrPackages, {}, nullptr, nullptr},
    {u"Advanced", &AdvancedFormsetGuid, AdvancedIfrPackages, {}, nullptr, nullptr},
    {u"Security", &SecurityFormsetGuid, SecurityIfrPackages, {}, nullptr, nullptr},
    {u"Main", &MainFormsetGuid, MainIfrPackages, {}, nullptr, nullptr},
};
static_assert(SETUP_FORMS_SHOW >= 0 && SETUP_FORMS_SHOW < 4, "SETUP_FORMS_SHOW is an index of gFormsets");

constinit EFI_HII_CONFIG_ROUTING_PROTOCOL *gRouting = nullptr;

// The varstore a request names: "GUID=<32 hex digits, the GUID's bytes in
// memory order>&NAME=<4 hex digits per character>&...". FALSE when malformed.
BOOLEAN ParseHeader(const CHAR16 *Request, EFI_GUID *Guid, CHAR16 *Name, UINTN NameChars) {
  if (StrnCmp(Request, u"GUID=", 5) != 0) {
    return FALSE;
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Guid);
  for (UINTN I = 0; I < 16; ++I) {
    const INTN High = HexDigitValue(Request[5 + 2 * I]);
    const INTN Low = High < 0 ? -1 : HexDigitValue(Request[6 + 2 * I]);
    if (Low < 0) {
      return FALSE;
    }
    Bytes[I] = UINT8(High << 4 | Low);
  }
  const CHAR16 *At = Request + 37;
  if (StrnCmp(At, u"&NAME=", 6) != 0) {
    return FALSE;
  }
  At += 6;
  UINTN Count = 0;
  for (; *At != u'\0' && *At != u'&'; At += 4) {
    UINT32 Char = 0;
    for (UINTN D = 0; D < 4; ++D) {
      const INTN Digit = HexDigitValue(At[D]);
      if (Digit < 0) {
        return FALSE;
      }
      Char = Char << 4 | UINT32(Digit);
    }
    if (Count + 1 >= NameChars) {
      return FALSE;
    }
    Name[Count++] = CHAR16(Char);
  }
  Name[Count] = u'\0';
  return Count > 0;
}

EFI_STATUS EFIAPI ShowExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                    EFI_STRING *Progress, EFI_STRING *Results) {
  if (Request == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Progress = const_cast<CHAR16 *>(Request);
  EFI_GUID Guid;
  CHAR16 Name[64];
  if (!ParseHeader(Request, &Guid, Name, ARRAY_SIZE(Name)) || StrStr(Request, u"&OFFSET=") == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The largest varstore of the formsets is 2053 bytes.
  constexpr UINTN kRoom = 4096;
  PoolPtr<UINT8> Data(AllocateZeroPool(kRoom));
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = kRoom;
  gRT->GetVariable(Name, &Guid, nullptr, &Size, Data.Get()); // a missing variable reads as zeros
  return gRouting->BlockToConfig(gRouting, Request, Data.Get(), kRoom, Results, Progress);
}

EFI_STATUS EFIAPI ShowRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                  EFI_STRING *Progress) {
  if (Progress != nullptr) {
    *Progress = const_cast<CHAR16 *>(Configuration);
  }
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI ShowCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                               EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                               EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

constinit EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {ShowExtractConfig, ShowRouteConfig, ShowCallback};

// What a typical desktop of the family reports: write access, batteries and
// embedded controller absent, serial port A and parallel port A present, TPM,
// RAID, LAN and the legacy-support pages present; one processor, two memory
// slots on the first array.
EFI_STATUS SetFlags(const VM_BOOT_CONTEXT *Context) {
  UINT8 PlatformSupport[39] = {};
  constexpr UINT8 kPresent[] = {7, 16, 17, 18, 22, 24, 25, 30, 35, 36, 37, 38};
  for (UINT8 Byte : kPresent) {
    PlatformSupport[Byte] = 1;
  }
  UINT8 SetupMiscMemFlags[6] = {1};
  UINT8 SetupMemFlags[5] = {};
  UINT8 SecurityMemFlags[11] = {};
  SecurityMemFlags[7] = 1;
  SecurityMemFlags[9] = 1;
  UINT8 ZyCpuFlags[6] = {1, 0, 2, 0, 0, 0};
  struct {
    const CHAR16 *Name;
    VOID *Data;
    UINTN Size;
  } Variables[] = {
      {u"PlatformSupport", PlatformSupport, sizeof(PlatformSupport)},
      {u"SetupMiscMemFlags", SetupMiscMemFlags, sizeof(SetupMiscMemFlags)},
      {u"SetupMemFlags", SetupMemFlags, sizeof(SetupMemFlags)},
      {u"SecurityMemFlags", SecurityMemFlags, sizeof(SecurityMemFlags)},
      {u"ZyCpuFlags", ZyCpuFlags, sizeof(ZyCpuFlags)},
  };
#ifdef SETUP_FORMS_LANGUAGE
  {
    const CHAR8 Language[] = SETUP_FORMS_LANGUAGE;
    const EFI_STATUS Status =
        gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), const_cast<EFI_GUID *>(&gEfiGlobalVariableGuid),
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                         sizeof(Language), const_cast<CHAR8 *>(Language));
    VmBootPrintLine(u"SETUP-FORMS: PlatformLang %a: %r", Language, Status);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
#endif
  for (const auto &Variable : Variables) {
    const EFI_STATUS Status =
        gRT->SetVariable(const_cast<CHAR16 *>(Variable.Name), const_cast<EFI_GUID *>(&kSetupVariableGuid),
                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Variable.Size, Variable.Data);
    if (EFI_ERROR(Status)) {
      VmBootPrintLine(u"SETUP-FORMS: SetVariable %s: %r", Variable.Name, Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Each formset on a driver handle of its own (vendor device path + the
// configuration access), its package list named by the formset GUID.
EFI_STATUS AddFormsets(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = HiiLocateProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gRouting));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The glyphs beyond the firmware's font, in a list of their own.
  constexpr EFI_GUID kGlyphListGuid = {0x5E0A4F2C, 0x7B1D, 0x4C3E, {0x9A, 0x61, 0x2F, 0x8D, 0x44, 0x0B, 0xC7, 0x13}};
  if (HiiAddPackages(&kGlyphListGuid, nullptr, SetupPagesFontPackages, nullptr) == nullptr) {
    VmBootPrintLine(u"SETUP-FORMS: the database refused the glyph package");
    return EFI_OUT_OF_RESOURCES;
  }
  for (FORMSET &Formset : gFormsets) {
    Formset.Path.Vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
    CopyGuid(&Formset.Path.Vendor.Guid, Formset.Guid);
    Formset.Path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
    Status = gBS->InstallMultipleProtocolInterfaces(&Formset.DriverHandle, &gEfiDevicePathProtocolGuid,
                                                    &Formset.Path, &gEfiHiiConfigAccessProtocolGuid, &gAccess,
                                                    nullptr);
    if (EFI_ERROR(Status)) {
      VmBootPrintLine(u"SETUP-FORMS: %s: install: %r", Formset.Name, Status);
      return Status;
    }
    Formset.HiiHandle = HiiAddPackages(Formset.Guid, Formset.DriverHandle, SetupPagesStringPackages, Formset.Ifr,
                                       nullptr);
    if (Formset.HiiHandle == nullptr) {
      VmBootPrintLine(u"SETUP-FORMS: %s: the database refused the package list", Formset.Name);
      return EFI_OUT_OF_RESOURCES;
    }
    VmBootPrintLine(u"SETUP-FORMS: %s added", Formset.Name);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Browse(const VM_BOOT_CONTEXT *Context) {
  FORMSET &Shown = gFormsets[SETUP_FORMS_SHOW];
  if (Shown.HiiHandle == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_HII_HANDLE Handles[] = {Shown.HiiHandle};
  VmBootPrintLine(u"SETUP-FORMS: browser open");
  // By GUID: without one the browser looks for the platform-setup class GUID,
  // which these formsets do not carry (they have classes of their own).
  Status = Browser->SendForm(Browser, Handles, 1, const_cast<EFI_GUID *>(Shown.Guid), 0, nullptr, &Request);
  Context->SystemTable->ConOut->ClearScreen(Context->SystemTable->ConOut);
  VmBootPrintLine(u"SETUP-FORMS: %s: SendForm returned %r", Shown.Name, Status);
  return Status;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"flag variables set", SetFlags),
    VmBootCheck(u"formsets added", AddFormsets),
    VmBootCheck(u"form browser", Browse),
};
constexpr VM_BOOT_PLAN kPlan = {u"setup forms", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI SetupFormsBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
