// Boot application of the SetupPagesDxe VM test: the platform stand-ins and
// the driver start in OVMF; then, from outside the driver, the real HII
// database holds each formset's package list under the formset GUID, the
// published lookups answer for them, the flag variables are there with
// their attributes, the communication regions are free and wiped after the
// jumper query, and End-of-DXE updates PlatformSupport bytes 31 and 36 once.
#include "PlatformFeatureDxe.h"
#include "PlatformStateDxe.h"
#include "SmmCommunicationDxe.h"
#include "VmBoot.h"

#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupPackageLists.h>
#include <Guid/SetupVariables.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SetupHiiHandle.h>
#include <Protocol/SystemInfoItem.h>

namespace {

// Guid serves twice in CheckPackageLists: as the name of the package list in the database and as
// the argument of GetHiiHandle. Name only appears in printed lines.
struct FORMSET {
  const CHAR16 *Name;
  EFI_GUID Guid;
};
constexpr FORMSET kFormsets[] = {
    {u"UEFI Drivers", {0x23D6D0FE, 0x1F6F, 0x4260, {0x8A, 0xE2, 0x5E, 0x97, 0xBF, 0x09, 0xB0, 0xC9}}},
    {u"Advanced", {0x61F90F18, 0x922D, 0x4F5A, {0xBA, 0x21, 0x5D, 0x11, 0xED, 0x8D, 0xD1, 0xD5}}},
    {u"Security", {0xD6E5D4DD, 0x1537, 0x4680, {0xB8, 0x04, 0x67, 0x6F, 0xB7, 0xE3, 0x6D, 0xB5}}},
    {u"Main", {0x4D2B0B66, 0x3C1E, 0x4115, {0xB8, 0x10, 0x30, 0xEF, 0x86, 0x69, 0xEB, 0x08}}},
};
// Index of the Main row in kFormsets. CheckPackageLists uses it to pick the list that
// LookupItemString has to return, so reordering the table means changing this too.
constexpr UINTN kMain = 3;
constexpr EFI_GUID kUnknownGuid = {
    0x0BADF00D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// 2 | 4 = 6, without the non-volatile bit. ReadFlags compares for equality, so an additional
// attribute fails as surely as a missing one.
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kPlatformSupportSize = 39;

// Turns every failure of LocateProtocol into a null pointer, so callers test the pointer and not a
// status. The interface stays its producer's; nothing is to be freed.
template <typename T> T *Locate(const EFI_GUID &Guid) {
  VOID *Found = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Found)) ? nullptr : static_cast<T *>(Found);
}

// The one package list named Guid, or NULL (with a line saying why).
EFI_HII_HANDLE OnlyList(const CHAR16 *Name, const EFI_GUID *Guid) {
  // The array comes from pool and ends with a null handle; it is freed here once the handle has
  // been taken out.
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(Guid);
  if (Handles == nullptr) {
    VmBootPrintLine(u"%s: no package list with its GUID", Name);
    return nullptr;
  }
  // A null second element means the array holds exactly one handle. The value is copied before the
  // array is freed.
  EFI_HII_HANDLE Found = Handles[1] == nullptr ? Handles[0] : nullptr;
  FreePool(Handles);
  if (Found == nullptr) {
    VmBootPrintLine(u"%s: more than one package list with its GUID", Name);
  }
  return Found;
}

EFI_STATUS CheckPackageLists(const VM_BOOT_CONTEXT *Context) {
  const auto *Lookup = Locate<SETUP_HII_HANDLE_PROTOCOL>(gSetupHiiHandleProtocolGuid);
  const auto *Items = Locate<SYSTEM_INFO_ITEM_PROTOCOL>(gSystemInfoItemProtocolGuid);
  if (Lookup == nullptr || Items == nullptr) {
    VmBootPrintLine(u"lookup protocols missing: SetupHiiHandle %p, SystemInfoItem %p", Lookup, Items);
    return EFI_NOT_FOUND;
  }
  // Mismatches are recorded and the checks go on, so that one run prints all of them; the status
  // returned is that of the last one.
  EFI_STATUS Result = EFI_SUCCESS;
  EFI_HII_HANDLE MainList = nullptr;
  for (UINTN Index = 0; Index < ARRAY_SIZE(kFormsets); Index++) {
    const FORMSET &Formset = kFormsets[Index];
    EFI_HII_HANDLE List = OnlyList(Formset.Name, &Formset.Guid);
    const EFI_HII_HANDLE Answer = Lookup->GetHiiHandle(&Formset.Guid);
    // List is tested on its own because a missing list and a null answer would otherwise compare
    // equal and pass.
    if (List == nullptr || Answer != List) {
      VmBootPrintLine(u"%s: GetHiiHandle %p, the database %p", Formset.Name, Answer, List);
      Result = EFI_NOT_FOUND;
    }
    // Keeps the database's own handle for Main, found independently of the driver's lookups, for
    // the item check below.
    MainList = Index == kMain ? List : MainList;
  }
  if (OnlyList(u"string-only list", &gSetupStringsPackageListGuid) == nullptr) {
    Result = EFI_NOT_FOUND;
  }
  if (Lookup->GetHiiHandle(&kUnknownGuid) != nullptr) {
    VmBootPrintLine(u"GetHiiHandle answers for an unknown GUID");
    Result = EFI_DEVICE_ERROR;
  }
  EFI_HII_HANDLE ItemList = nullptr;
  EFI_STRING_ID ItemString = 0;
  EFI_STATUS Status = Items->LookupItemString(1, &ItemList, &ItemString);
  if (EFI_ERROR(Status) || ItemList != MainList || ItemString != 843) {
    VmBootPrintLine(u"LookupItemString(1): %r, list %p, string %u", Status, ItemList, ItemString);
    Result = EFI_DEVICE_ERROR;
  }
  return Result;
}

// The variable under SetupVariableGuid: exactly Size bytes, attributes 6.
EFI_STATUS ReadFlags(const CHAR16 *Name, UINT8 *Data, UINTN Size) {
  // Larger than the longest variable expected (39 bytes), so one that is too long shows its real
  // size in Read. Size must not exceed these 64 bytes, and Data must have room for Size bytes.
  UINT8 Buffer[64];
  UINTN Read = sizeof Buffer;
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(Name, &gSetupVariableGuid, &Attributes, &Read, Buffer);
  if (EFI_ERROR(Status) || Read != Size || Attributes != kVolatile) {
    VmBootPrintLine(u"%s: %r, %u bytes, attributes %x", Name, Status, UINT32(Read), Attributes);
    // A successful read with the wrong size or attributes needs an error of its own; returning
    // Status there would report success.
    return EFI_ERROR(Status) ? Status : EFI_BAD_BUFFER_SIZE;
  }
  CopyMem(Data, Buffer, Size);
  return EFI_SUCCESS;
}

// Compares byte by byte and stops at the first difference, so only one wrong byte is printed per
// variable. ReadFlags has already established that exactly Size bytes were filled in.
EFI_STATUS ExpectFlags(const CHAR16 *Name, const UINT8 *Expected, UINTN Size) {
  UINT8 Data[64];
  EFI_STATUS Status = ReadFlags(Name, Data, Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Data[Index] != Expected[Index]) {
      VmBootPrintLine(u"%s: byte %u is %02x, expected %02x", Name, UINT32(Index), Data[Index],
                      Expected[Index]);
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

// Each nonzero value taken from the record names its source byte: 0x18 at byte 32 is record byte
// 24. Byte 31 is still 0 here and gets its record value only at End-of-DXE, so this check has to
// run before CheckEndOfDxe, which also leaves test values in the variable.
EFI_STATUS CheckFlagVariables(const VM_BOOT_CONTEXT *Context) {
  // From the stand-ins' record (byte n holds n) and jumper answer; OVMF has
  // no HddOptions.
  constexpr UINT8 PlatformSupport[kPlatformSupportSize] = {
      0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x03, 0x00,
      0x04, 0x05, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, SMM_COMMUNICATION_JUMPER_SUPPORT,
      0x14, 0x15, 0x16, 0x00, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x01};
  constexpr UINT8 SecurityMemFlags[11] = {0, 0, 0, 0, 0, 0, 0, PLATFORM_STATE_ANSWER, 0, 1, 0};
  // Shared by all the variables expected to be zero; six bytes is the longest of them, and a
  // longer one would need a larger array.
  constexpr UINT8 Zeros[6] = {};
  const struct {
    const CHAR16 *Name;
    const UINT8 *Expected;
    UINTN Size;
  } Variables[] = {
      {u"PlatformSupport", PlatformSupport, sizeof PlatformSupport},
      {u"SetupMiscMemFlags", Zeros, 6},
      {u"SetupMemFlags", Zeros, 5},
      {u"SecurityMemFlags", SecurityMemFlags, sizeof SecurityMemFlags},
      {u"MudAndSysIdsDisplay", Zeros, 2},
      {u"RestoreApplyDisplay", Zeros, 4},
      {u"PwDisplay", Zeros, 2},
      {u"SecurePlatformManagementDisplay", Zeros, 3},
  };
  EFI_STATUS Result = EFI_SUCCESS;
  for (const auto &Variable : Variables) {
    EFI_STATUS Status = ExpectFlags(Variable.Name, Variable.Expected, Variable.Size);
    // A later success does not overwrite an earlier failure.
    Result = EFI_ERROR(Status) ? Status : Result;
  }
  return Result;
}

// The jumper query went through entry 1: all pool entries free again, entry
// 1's mark cleared and its 26 bytes wiped; entry 0 and entry 2 as published.
EFI_STATUS CheckRegions(const VM_BOOT_CONTEXT *Context) {
  VOID *Found = nullptr;
  EFI_STATUS Status = EfiGetSystemConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Header = static_cast<const EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Found);
  // The descriptors start directly behind the header. The count is checked before the loop, so the
  // loop stays within the published entries.
  const auto *Entries = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Header + 1);
  if (Header->NumberOfEntries != SMM_COMMUNICATION_REGION_ENTRIES) {
    return EFI_BAD_BUFFER_SIZE;
  }
  constexpr UINTN kUsed = 26;
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < SMM_COMMUNICATION_REGION_ENTRIES; Index++) {
    const EFI_MEMORY_DESCRIPTOR &Entry = Entries[Index];
    const auto *Bytes = reinterpret_cast<const UINT8 *>(UINTN(Entry.PhysicalStart));
    const UINT64 Attribute = Index == 1 ? 0 : SMM_COMMUNICATION_REGION_ATTRIBUTE;
    const UINTN Wiped = Index == 1 ? kUsed : 0;
    BOOLEAN Sound = Entry.Type == EfiConventionalMemory && Entry.Attribute == Attribute;
    // The whole page is compared, not just the message. In entry 1, bytes 0 to 25 must be zero and
    // 26 to 4095 still hold the fill; in the others all 4096 hold it. Sound stays FALSE after the
    // first mismatch.
    for (UINTN Offset = 0; Offset < EFI_PAGE_SIZE; Offset++) {
      Sound = Sound && Bytes[Offset] == (Offset < Wiped ? 0 : SMM_COMMUNICATION_REGION_FILL);
    }
    if (!Sound) {
      // Byte 26 is the first one that must keep the fill in entry 1: zero there points to a wipe
      // that went too far, while nonzero first bytes point to one that did not happen.
      VmBootPrintLine(u"region %u: type %u, attribute %lx, first bytes %02x %02x, byte %u %02x",
                      UINT32(Index), Entry.Type, Entry.Attribute, Bytes[0], Bytes[1], UINT32(kUsed),
                      Bytes[kUsed]);
      Result = EFI_DEVICE_ERROR;
    }
  }
  return Result;
}

// An EVT_NOTIFY_SIGNAL event must have a notify function, even when only its group matters.
VOID EFIAPI NothingToDo(EFI_EVENT Event, VOID *Context) {}

// Signalling one member of an event group signals all of them, which is how the driver's
// End-of-DXE handler is reached without a handle to its event. The temporary event is closed
// whether or not the signal succeeded.
EFI_STATUS SignalEndOfDxe() {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NothingToDo, nullptr,
                                         &gEfiEndOfDxeEventGroupGuid, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->SignalEvent(Event);
  gBS->CloseEvent(Event);
  return Status;
}

// Data must hold all 39 bytes. The attributes equal those of the existing variable, since
// SetVariable refuses to change them on a rewrite.
EFI_STATUS WriteFlags(UINT8 *Data) {
  return gRT->SetVariable(u"PlatformSupport", &gSetupVariableGuid, kVolatile, kPlatformSupportSize, Data);
}

// Another component changes bytes after the entry; End-of-DXE then sets 31
// and 36 from the record (23 and 29) and keeps the rest; a second signal
// changes nothing.
EFI_STATUS CheckEndOfDxe(const VM_BOOT_CONTEXT *Context) {
  UINT8 Support[kPlatformSupportSize];
  EFI_STATUS Status = ReadFlags(u"PlatformSupport", Support, sizeof Support);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Byte 5 shows whether unrelated changes survive. 0x66 differs from both record values (0x17 for
  // byte 31, 0x1D for byte 36), so an update that did not happen is visible.
  Support[5] = 0x55;
  Support[31] = 0x66;
  Support[36] = 0x66;
  // The signal is sent only if the write succeeded; Status holds the result of whichever call
  // failed.
  if (EFI_ERROR(Status = WriteFlags(Support)) || EFI_ERROR(Status = SignalEndOfDxe())) {
    return Status;
  }
  UINT8 Expected[kPlatformSupportSize];
  CopyMem(Expected, Support, sizeof Expected);
  Expected[31] = PLATFORM_FEATURE_IDENTITY_RECORD.Bytes[23];
  Expected[36] = PLATFORM_FEATURE_IDENTITY_RECORD.Bytes[29];
  if (EFI_ERROR(Status = ExpectFlags(u"PlatformSupport", Expected, sizeof Expected))) {
    return Status;
  }
  // Byte 31 is the probe for the second signal: it must stay 0x66, and would read 0x17 if the
  // update ran again. Byte 36 already holds its record value.
  Expected[31] = 0x66;
  if (EFI_ERROR(Status = WriteFlags(Expected)) || EFI_ERROR(Status = SignalEndOfDxe())) {
    return Status;
  }
  Status = ExpectFlags(u"PlatformSupport", Expected, sizeof Expected);
  if (EFI_ERROR(Status)) {
    VmBootPrintLine(u"a second End-of-DXE changed PlatformSupport");
  }
  return Status;
}

// The end-of-dxe check belongs last, because it rewrites PlatformSupport and uses up the one
// update the driver makes.
constexpr VM_BOOT_STEP kSteps[] = {
    VmBootLoad(u"PlatformFeatureIdentityDxe.efi"),
    VmBootLoad(u"PlatformStateDxe.efi"),
    VmBootLoad(u"SmmCommunicationDxe.efi"),
    VmBootLoad(u"SetupPagesDxe.efi"),
    VmBootCheck(u"formset package lists", CheckPackageLists),
    VmBootCheck(u"flag variables", CheckFlagVariables),
    VmBootCheck(u"communication regions", CheckRegions),
    VmBootCheck(u"end of dxe", CheckEndOfDxe),
};
constexpr VM_BOOT_PLAN kPlan = {u"setup pages", kSteps, ARRAY_SIZE(kSteps)};

} // namespace

EFI_STATUS EFIAPI SetupPagesBootEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return VmBootRun(ImageHandle, SystemTable, &kPlan);
}
