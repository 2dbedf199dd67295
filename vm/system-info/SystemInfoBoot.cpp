// Boot application of the System Information VM test. QEMU gives the
// machine the SMBIOS tables of a typical desktop (desktop-smbios.sh); this
// application writes the factory's variables, loads the platform stand-ins,
// the System Information string service, SetupPagesDxe and, last, the
// readiness trigger, whose installation runs the page builder. Then, from
// outside the driver: every item's text is in the real HII database under
// the string its item names (in English and in another language), the
// Feature Byte is over two lines, the flag variables count one processor
// and one memory device, BiosInstallDate was made from the clock; finally
// OVMF's form browser opens the System Information form of the Main formset
// (vm/hii/browse-form.sh pictures it and the Advanced System Information
// form behind it, and leaves with Esc).
#include "VmBoot.h"

#include <Guid/SetupVariables.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SystemInfoItem.h>

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_NON_VOLATILE | kVolatile;
constexpr EFI_GUID kMainFormsetGuid = {
    0x4D2B0B66, 0x3C1E, 0x4115, {0xB8, 0x10, 0x30, 0xEF, 0x86, 0x69, 0xEB, 0x08}};
constexpr EFI_FORM_ID kSystemInformationForm = 0x0002;

// The factory's data of the desktop.
constexpr CHAR16 kAssetTracking[] = u"IT-0042";
constexpr CHAR16 kFeatureByte[] = u"3X476J6S6b7B7H7M7R7W7mapaqasaBapawbhcAdUdpdqfPfqfugdguh9hWhkhpjQ.Ap";
constexpr CHAR16 kBuildId[] = u"23WWSQAT6AV#SABA#DABA";
constexpr CHAR8 kBornOnDate[8] = {'2', '0', '2', '3', '0', '2', '1', '5'};

// What the pages show for the tables of desktop-smbios.sh and the data above.
struct ITEM_TEXT {
  UINT32 Item;
  const CHAR16 *Text;
};
constexpr ITEM_TEXT kItems[] = {
    {1, u"V1.02  01/02/2023"},
    {3, u"Ostrel ProDesk 600 G9 Desktop PC"},
    {4, u"CZC2481BXK"},
    {6, u"6B2A1EA#ABA"},
    // The UUID as stored: its first three fields little-endian.
    {8, u"44454C4C4A0010388031B2C04F363231"},
    {9, u"PKBXV0CHZE1234"},
    {10, u"ASSET-0042"},
    {12, kAssetTracking},
    // Two mapped ranges, 2 GiB below 4 GiB and 6 GiB above.
    {14, u"8192 MB"},
    {15, u"3X476J6S6b7B7H7M7R7W7mapaqasaBapaw"},
    {16, u"bhcAdUdpdqfPfqfugdguh9hWhkhpjQ.Ap"},
    {20, kBuildId},
    {21, u"Ostrel ProDesk"},
    {22, u"8B3D"},
    {28, u"00123 2023/06/15"},
    {38, u"02/15/2023"},
    {40, u"V1.02"},
    {41, u"01/02/2023"},
    {42, u"80 KB / 1280 KB / 24 MB"},
    {44, u"13th Gen Intel(R) Core(TM) i7-13700"},
    {46, u"2100 MHz"},
    {48, u"1"},
    // MSR 0x8B reads 0 under TCG.
    {50, u"0"},
    {52, u"4800 MHz"},
    {53, u"DIMM 0"},
    {69, u"8 GB Kingston"},
    {119, u"16"},
};
// A language of the setup strings besides English: each text is stored in all.
constexpr const CHAR8 *kLanguages[] = {"en-US", "de-DE"};

template <typename T> T *Locate(const EFI_GUID &Guid) {
  VOID *Found = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Found)) ? nullptr : static_cast<T *>(Found);
}

EFI_STATUS SetFactoryData(const VM_BOOT_CONTEXT *Context) {
  // Variables of their full sizes, the texts NUL-terminated.
  CHAR16 Tags[162] = {};
  CHAR16 Feature[250] = {};
  CHAR16 Build[56] = {};
  StrCpyS(Tags, ARRAY_SIZE(Tags), kAssetTracking);
  StrCpyS(Feature, ARRAY_SIZE(Feature), kFeatureByte);
  StrCpyS(Build, ARRAY_SIZE(Build), kBuildId);
  struct {
    const CHAR16 *Name;
    const EFI_GUID *Guid;
    const VOID *Data;
    UINTN Size;
  } Variables[] = {
      {u"ZY_TAGS", &gSetupVariableGuid, Tags, sizeof Tags},
      {u"FactoryConfig", &gFactoryVariableGuid, Feature, sizeof Feature},
      {u"BuildId", &gFactoryVariableGuid, Build, sizeof Build},
      {u"BornOnDate", &gBornOnDateGuid, kBornOnDate, sizeof kBornOnDate},
  };
  for (const auto &V : Variables) {
    const EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(V.Name), const_cast<EFI_GUID *>(V.Guid),
                                               kNonVolatile, V.Size, const_cast<VOID *>(V.Data));
    if (EFI_ERROR(Status)) {
      VmBootPrintLine(u"SYSTEM-INFO: SetVariable %s: %r", V.Name, Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// The item's text in the database, in Language: a pool string or NULL.
CHAR16 *ItemText(const SYSTEM_INFO_ITEM_PROTOCOL *Items, UINT32 Item, const CHAR8 *Language) {
  EFI_HII_HANDLE List = nullptr;
  EFI_STRING_ID StringId = 0;
  if (EFI_ERROR(Items->LookupItemString(Item, &List, &StringId))) {
    return nullptr;
  }
  return HiiGetString(List, StringId, Language);
}

EFI_STATUS CheckTexts(const VM_BOOT_CONTEXT *Context) {
  const auto *Items = Locate<SYSTEM_INFO_ITEM_PROTOCOL>(gSystemInfoItemProtocolGuid);
  if (Items == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (const ITEM_TEXT &Expected : kItems) {
    for (const CHAR8 *Language : kLanguages) {
      PoolPtr<CHAR16> Text(ItemText(Items, Expected.Item, Language));
      if (!Text || StrCmp(Text.Get(), Expected.Text) != 0) {
        VmBootPrintLine(u"SYSTEM-INFO: item %u (%a): \"%s\", expected \"%s\"", Expected.Item, Language,
                        Text ? Text.Get() : u"(none)", Expected.Text);
        Result = EFI_NOT_FOUND;
      }
    }
  }
  return Result;
}

// The variable's bytes, its size and attributes as expected.
EFI_STATUS CheckVariable(const CHAR16 *Name, const UINT8 *Expected, UINTN ExpectedSize, UINT32 ExpectedAttributes) {
  UINT8 Data[16] = {};
  UINTN Size = sizeof Data;
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&gSetupVariableGuid),
                                       &Attributes, &Size, Data);
  if (EFI_ERROR(Status) || Size != ExpectedSize || Attributes != ExpectedAttributes ||
      (Expected != nullptr && CompareMem(Data, Expected, Size) != 0)) {
    VmBootPrintLine(u"SYSTEM-INFO: %s: %r, %u bytes, attributes %x", Name, Status, Size, Attributes);
    return EFI_ERROR(Status) ? Status : EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// One processor, one memory array of one device; the Feature Byte over two
// lines, the Asset Tracking Number and the product name on one each.
EFI_STATUS CheckFlags(const VM_BOOT_CONTEXT *Context) {
  constexpr UINT8 CpuFlags[] = {1, 0, 1, 0, 0, 0};
  constexpr UINT8 MemFlags[] = {0, 2, 0, 0, 0};
  const EFI_STATUS Cpu = CheckVariable(u"ZyCpuFlags", CpuFlags, sizeof CpuFlags, kVolatile);
  const EFI_STATUS Mem = CheckVariable(u"SetupMemFlags", MemFlags, sizeof MemFlags, kVolatile);
  return EFI_ERROR(Cpu) ? Cpu : Mem;
}

// BiosInstallDate made from the clock, and shown.
EFI_STATUS CheckInstallDate(const VM_BOOT_CONTEXT *Context) {
  EFI_STATUS Status = CheckVariable(u"BiosInstallDate", nullptr, sizeof(EFI_TIME), kNonVolatile);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_TIME Stored = {};
  UINTN Size = sizeof Stored;
  gRT->GetVariable(const_cast<CHAR16 *>(u"BiosInstallDate"), const_cast<EFI_GUID *>(&gSetupVariableGuid), nullptr,
                   &Size, &Stored);
  EFI_TIME Now = {};
  Status = gRT->GetTime(&Now, nullptr);
  if (EFI_ERROR(Status) || Now.Year != Stored.Year || Now.Month != Stored.Month || Now.Day != Stored.Day) {
    VmBootPrintLine(u"SYSTEM-INFO: BiosInstallDate %u-%u-%u, the clock %u-%u-%u (%r)", Stored.Year, Stored.Month,
                    Stored.Day, Now.Year, Now.Month, Now.Day, Status);
    return EFI_ERROR(Status) ? Status : EFI_VOLUME_CORRUPTED;
  }
  CHAR16 Expected[11];
  UnicodeSPrint(Expected, sizeof Expected, u"%02d/%02d/%04d", Stored.Month, Stored.Day, Stored.Year);
  const auto *Items = Locate<SYSTEM_INFO_ITEM_PROTOCOL>(gSystemInfoItemProtocolGuid);
  PoolPtr<CHAR16> Text(Items == nullptr ? nullptr : ItemText(Items, 39, "en-US"));
  if (!Text || StrCmp(Text.Get(), Expected) != 0) {
    VmBootPrintLine(u"SYSTEM-INFO: item 39: \"%s\", expected \"%s\"", Text ? Text.Get() : u"(none)", Expected);
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Browse(const VM_BOOT_CONTEXT *Context) {
  const auto *Lookup = Locate<SETUP_HII_HANDLE_PROTOCOL>(gSetupHiiHandleProtocolGuid);
  auto *Browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>(gEfiFormBrowser2ProtocolGuid);
  EFI_HII_HANDLE Main = Lookup == nullptr ? nullptr : Lookup->GetHiiHandle(&kMainFormsetGuid);
  if (Browser == nullptr || Main == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_HII_HANDLE Handles[] = {Main};
  VmBootPrintLine(u"SYSTEM-INFO: browser open");
  const EFI_STATUS Status = Browser->SendForm(Browser, Handles, 1, const_cast<EFI_GUID *>(&kMainFormsetGuid),
                                              kSystemInformationForm, nullptr, &Request);
  Context->SystemTable->ConOut->ClearScreen(Context->SystemTable->ConOut);
  VmBootPrintLine(u"SYSTEM-INFO: SendForm returned %r", Status);
  return Status;
}

constexpr VM_BOOT_STEP kSteps[] = {
    VmBootCheck(u"factory data", SetFactoryData),
    VmBootLoad(u"PlatformFeatureDxe.efi"),
    VmBootLoad(u"PlatformStateDxe.efi"),
    VmBootLoad(u"SmmCommunicationDxe.efi"),
    VmBootLoad(u"SystemInfoStringsDxe.efi"),
    VmBootLoad(u"SetupPagesDxe.efi"),
    VmBootLoad(u"SystemInfoReadyDxe.efi"),
    VmBootCheck(u"texts by item", CheckTexts),
    VmBootCheck(u"flag variables", CheckFlags),
    VmBootCheck(u"installation date", CheckInstallDate),
    VmBootCheck(u"form browser", Browse),
};
constexpr VM_BOOT_PLAN kPlan = {u"system information", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI SystemInfoBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
