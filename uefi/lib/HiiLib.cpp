// HII operations of the library layer (see Library/HiiLib.h).
#include <Library/HiiLib.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// These pointers are NULL until HiiLocateProtocols fills them, so each function below that uses
// one calls it first, directly or through a helper. The lookup is repeated on each call, not
// skipped once a pointer is set.
constinit const EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;
constinit const EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
constinit const EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;

namespace {

// Kept apart from the three above because only the browser data functions need it: packages and
// strings keep working on a system with no form browser.
constinit const EFI_FORM_BROWSER2_PROTOCOL *gFormBrowser2 = nullptr;

// The <ConfigHdr> the browser functions put in front of a body: the browser
// and the conversions skip it, so its values do not matter.
constexpr CHAR16 kConfigHdrTemplate[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
// The array size counts the terminator, which is taken off here. HiiSetBrowserData also uses this
// length to find where the body starts after the header.
constexpr UINTN kConfigHdrTemplateLength = ARRAY_SIZE(kConfigHdrTemplate) - 1;

// Languages of the keyword protocol's string packages, which HiiSetString
// leaves alone when it sets every language.
constexpr CHAR8 kUefiConfigLanguage[] = "x-UEFI";

constexpr CHAR16 kHexDigits[] = u"0123456789abcdef";

// *Interface is written only on success, so a failed lookup leaves the previous pointer in place.
// Success with a NULL interface is turned into EFI_NOT_FOUND. The caller must have checked gBS.
template <typename T> EFI_STATUS Locate(const EFI_GUID *Guid, const T **Interface) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(Guid, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  *Interface = static_cast<const T *>(Found);
  return EFI_SUCCESS;
}

EFI_STATUS LocateFormBrowser() {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  return Locate(&gEfiFormBrowser2ProtocolGuid, &gFormBrowser2);
}

// Appends Text at *Cursor (the caller sized the buffer).
VOID Put(CHAR16 **Cursor, const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    *(*Cursor)++ = *Text;
  }
}

// Writes the high digit first and in lower case, so 0xA5 becomes "a5". Like Put, it adds no
// terminator; the buffers used here are allocated zeroed and keep one spare character for it.
VOID PutHexByte(CHAR16 **Cursor, UINT8 Byte) {
  *(*Cursor)++ = kHexDigits[Byte >> 4];
  *(*Cursor)++ = kHexDigits[Byte & 0xF];
}

// The length of a language tag at Text (up to ';' or the terminator).
UINTN TagLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0 && Text[Length] != ';') {
    Length++;
  }
  return Length;
}

// The tag of Supported (';'-separated) that Language chooses: the whole tag,
// then the tag shortened at its last '-', and so on (EDK II's choice of the
// best language for RFC 4646 tags). Found tags are copied into Out
// (capacity OutSize bytes). FALSE when none matches.
BOOLEAN MatchLanguage(const CHAR8 *Supported, const CHAR8 *Language, CHAR8 *Out, UINTN OutSize) {
  if (Language == nullptr || *Language == 0) {
    return FALSE;
  }
  // With Language "en-US", the first round looks for a tag "en-US" in the whole list and the
  // second for "en". A longer match therefore wins wherever it stands in the list, and "en" does
  // not match a tag "en-GB".
  for (UINTN Length = AsciiStrLen(Language); Length > 0;) {
    for (const CHAR8 *Tag = Supported; *Tag != 0;) {
      const UINTN Size = TagLength(Tag);
      // AsciiStrnCmp looks at Length characters only, so the size test is what stops "en" from
      // matching the front of "en-US". Size < OutSize leaves a byte for the terminator.
      if (Size == Length && AsciiStrnCmp(Tag, Language, Length) == 0 && Size < OutSize) {
        CopyMem(Out, Tag, Size);
        Out[Size] = 0;
        return TRUE;
      }
      Tag += Size;
      if (*Tag == ';') {
        Tag++;
      }
    }
    // Decrementing before the test moves off the '-' where the previous round stopped. From
    // "zh-Hant-TW" the lengths are 10, 7, 2 and then 0, which ends the search.
    do {
      Length--;
    } while (Length > 0 && Language[Length] != '-');
  }
  return FALSE;
}

// The PlatformLang variable as a terminated pool string in *Language (NULL
// when there is no such variable). Any other failure is returned.
EFI_STATUS PlatformLanguage(CHAR8 **Language) {
  *Language = nullptr;
  VOID *Value = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = GetEfiGlobalVariable2(u"PlatformLang", &Value, &Size);
  // A missing variable is not an error: *Language stays NULL, which MatchLanguage treats as no
  // match, and the caller falls back further.
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<CHAR8> Data(Value);
  // The extra zeroed byte terminates the text even when the variable's data has no terminator of
  // its own.
  CHAR8 *Text = static_cast<CHAR8 *>(AllocateZeroPool(Size + 1));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Text, Data.Get(), Size);
  *Language = Text;
  return EFI_SUCCESS;
}

// The browser's data of a varstore (Get) as a pool string, or EFI_SUCCESS
// after handing it SetResultsData (Set). Get returns NULL on failure.
EFI_STRING BrowserGet(const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  if (EFI_ERROR(LocateFormBrowser())) {
    return nullptr;
  }
  CHAR16 Probe = 0;
  UINTN Size = 0;
  // This call passes a size of 0 to learn the size needed, in bytes. EFI_BUFFER_TOO_SMALL is thus
  // the expected answer, and plain success means there was no data to return.
  EFI_STATUS Status =
      gFormBrowser2->BrowserCallback(gFormBrowser2, &Size, &Probe, TRUE, VariableGuid, VariableName);
  if (!EFI_ERROR(Status)) {
    // Nothing to return: an empty string, as EDK II's library gives.
    return static_cast<EFI_STRING>(AllocateZeroPool(sizeof(CHAR16)));
  }
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(CHAR16)) {
    return nullptr;
  }
  // The varstore's bytes as hex: zeroed before a free (see ConfigText).
  SecretPoolPtr<CHAR16> Results(AllocateZeroPool(Size), Size);
  if (!Results) {
    return nullptr;
  }
  Status =
      gFormBrowser2->BrowserCallback(gFormBrowser2, &Size, Results.Get(), TRUE, VariableGuid, VariableName);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  // Release hands over the text without zeroing it, so the duty to wipe it moves to the caller,
  // which wraps the result in a ConfigText.
  return Results.Release();
}

} // namespace

// Stops at the first protocol that is missing, so after a failure some pointers may be set and
// others not. Callers must go by the status, not by testing a single pointer.
EFI_STATUS HiiLocateProtocols() {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = Locate(&gEfiHiiDatabaseProtocolGuid, &gHiiDatabase);
  if (!EFI_ERROR(Status)) {
    Status = Locate(&gEfiHiiStringProtocolGuid, &gHiiString);
  }
  if (!EFI_ERROR(Status)) {
    Status = Locate(&gEfiHiiConfigRoutingProtocolGuid, &gHiiConfigRouting);
  }
  return Status;
}

// --- Package lists ------------------------------------------------------------------

EFI_HII_HANDLE HiiAddPackages(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  if (PackageListGuid == nullptr || EFI_ERROR(HiiLocateProtocols())) {
    return nullptr;
  }
  // The size of the list: header, every array's packages, end package.
  UINTN Length = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  VA_LIST Args;
  VA_START(Args, DeviceHandle);
  BOOLEAN Sound = TRUE;
  for (const UINT32 *Array = VA_ARG(Args, const UINT32 *); Array != nullptr;
       Array = VA_ARG(Args, const UINT32 *)) {
    const UINT32 ArrayLength = ReadUnaligned32(Array);
    // Each array begins with a 32-bit length that counts itself and is left out of the list.
    // Arrays of 104 and 54 bytes give 20 + 4 + 100 + 50 = 174 for the list. The upper bound is
    // there because the list header stores its length in 32 bits.
    if (ArrayLength < sizeof(UINT32) || Length + ArrayLength - sizeof(UINT32) > MAX_UINT32) {
      Sound = FALSE;
      break;
    }
    Length += ArrayLength - sizeof(UINT32);
  }
  VA_END(Args);
  if (!Sound) {
    return nullptr;
  }
  PoolPtr<UINT8> List(AllocatePool(Length));
  if (!List) {
    return nullptr;
  }
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get());
  CopyGuid(&Header->PackageListGuid, PackageListGuid);
  WriteUnaligned32(&Header->PackageLength, UINT32(Length));
  UINT8 *Cursor = List.Get() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // The arguments are walked a second time to copy what the first walk measured, so the arrays
  // must not change in between: the buffer has exactly the measured size.
  VA_START(Args, DeviceHandle);
  for (const UINT32 *Array = VA_ARG(Args, const UINT32 *); Array != nullptr;
       Array = VA_ARG(Args, const UINT32 *)) {
    // Drops the array's own length field, so that the packages of all arrays lie back to back
    // behind the list header.
    const UINT32 ArrayLength = ReadUnaligned32(Array) - UINT32(sizeof(UINT32));
    CopyMem(Cursor, reinterpret_cast<const UINT8 *>(Array) + sizeof(UINT32), ArrayLength);
    Cursor += ArrayLength;
  }
  VA_END(Args);
  EFI_HII_PACKAGE_HEADER End = {};
  SetHiiPackageLength(End, sizeof(EFI_HII_PACKAGE_HEADER));
  End.Type = EFI_HII_PACKAGE_END;
  CopyMem(Cursor, &End, sizeof End);

  EFI_HII_HANDLE Handle = nullptr;
  // List still owns the buffer, which is freed on return whether or not the database accepted it;
  // the caller gets only the handle.
  EFI_STATUS Status = gHiiDatabase->NewPackageList(gHiiDatabase, Header, DeviceHandle, &Handle);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

VOID HiiRemovePackages(EFI_HII_HANDLE HiiHandle) {
  if (HiiHandle != nullptr && !EFI_ERROR(HiiLocateProtocols())) {
    gHiiDatabase->RemovePackageList(gHiiDatabase, HiiHandle);
  }
}

EFI_STATUS HiiExportPackageList(EFI_HII_HANDLE HiiHandle, EFI_HII_PACKAGE_LIST_HEADER **List, UINTN *Size) {
  if (List == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *List = nullptr;
  *Size = 0;
  if (HiiHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = HiiLocateProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN ExportSize = 0;
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &ExportSize, nullptr);
  // A success here, with a size of 0, means there was nothing to export and is reported as
  // EFI_NOT_FOUND.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  if (ExportSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_NOT_FOUND;
  }
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(AllocatePool(ExportSize));
  if (!Export) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &ExportSize, Export.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The second call may have changed ExportSize, so it is checked again before callers rely on a
  // complete header.
  if (ExportSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_NOT_FOUND;
  }
  *Size = ExportSize;
  *List = Export.Release();
  return EFI_SUCCESS;
}

// Returns a NULL-terminated pool array that the caller frees. A NULL GUID asks for the handles of
// all lists. No match gives NULL, not an empty array.
EFI_HII_HANDLE *HiiGetHiiHandles(const EFI_GUID *PackageListGuid) {
  if (EFI_ERROR(HiiLocateProtocols())) {
    return nullptr;
  }
  EFI_HII_HANDLE Probe = nullptr;
  UINTN Size = 0;
  // Size comes back in bytes, not in handles, which is why the allocation below adds the size of
  // one handle without multiplying.
  EFI_STATUS Status =
      gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &Probe);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // One more entry for the NULL that ends the array.
  PoolPtr<EFI_HII_HANDLE> Handles(AllocateZeroPool(Size + sizeof(EFI_HII_HANDLE)));
  if (!Handles) {
    return nullptr;
  }
  Status =
      gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles.Get());
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  if (PackageListGuid == nullptr) {
    return Handles.Release();
  }
  // Keep the lists whose package list GUID matches (read from their export).
  UINTN Kept = 0;
  for (UINTN Index = 0; Handles[Index] != nullptr; Index++) {
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN ExportSize = 0;
    Status = HiiExportPackageList(Handles[Index], &List, &ExportSize);
    // Takes ownership at once, so each round's export is freed before the next, whichever way the
    // round ends.
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(List);
    // Running out of memory fails the whole call, since the result could silently lack a match. A
    // list that cannot be exported for another reason is just passed over.
    if (Status == EFI_OUT_OF_RESOURCES) {
      return nullptr;
    }
    if (Export && CompareGuid(&Export->PackageListGuid, PackageListGuid)) {
      // Filtering in place works because Kept never exceeds Index, so no unread handle is
      // overwritten. Of three handles where the last two match, those move to entries 0 and 1, and
      // entry 2 becomes the NULL.
      Handles[Kept++] = Handles[Index];
    }
  }
  if (Kept == 0) {
    return nullptr;
  }
  Handles[Kept] = nullptr;
  return Handles.Release();
}

// --- Strings ----------------------------------------------------------------------------

CHAR8 *HiiGetSupportedLanguages(EFI_HII_HANDLE HiiHandle) {
  if (HiiHandle == nullptr || EFI_ERROR(HiiLocateProtocols())) {
    return nullptr;
  }
  CHAR8 Probe = 0;
  UINTN Size = 0;
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, HiiHandle, &Probe, &Size);
  // An empty answer is treated like a failure, and the spare zeroed byte allocated below
  // guarantees a terminator.
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return nullptr;
  }
  PoolPtr<CHAR8> Languages(AllocateZeroPool(Size + 1));
  if (!Languages) {
    return nullptr;
  }
  Status = gHiiString->GetLanguages(gHiiString, HiiHandle, Languages.Get(), &Size);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  return Languages.Release();
}

EFI_STRING HiiGetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  if (HiiHandle == nullptr || StringId == 0) {
    return nullptr;
  }
  PoolPtr<CHAR8> Supported(HiiGetSupportedLanguages(HiiHandle));
  if (!Supported || *Supported.Get() == 0) {
    return nullptr;
  }
  // The language asked for, else the platform's, else the list's first.
  const UINTN Room = AsciiStrSize(Supported.Get());
  // Sized for the entire language list, so any single tag in it fits with its terminator and
  // MatchLanguage cannot reject one for lack of room.
  PoolPtr<CHAR8> Best(AllocateZeroPool(Room));
  if (!Best) {
    return nullptr;
  }
  if (!MatchLanguage(Supported.Get(), Language, Best.Get(), Room)) {
    // A platform language that cannot be read ends the call (a missing one
    // does not).
    CHAR8 *PlatformText = nullptr;
    if (EFI_ERROR(PlatformLanguage(&PlatformText))) {
      return nullptr;
    }
    PoolPtr<CHAR8> Platform(PlatformText);
    if (!MatchLanguage(Supported.Get(), Platform.Get(), Best.Get(), Room)) {
      // The last resort is the first tag of the list: "fr-FR;en-US" gives "fr-FR". The string is
      // then asked for in that language, whatever the caller wanted.
      const UINTN First = TagLength(Supported.Get());
      CopyMem(Best.Get(), Supported.Get(), First);
      Best[First] = 0;
    }
  }
  CHAR16 Probe = 0;
  UINTN Size = 0;
  EFI_STATUS Status =
      gHiiString->GetString(gHiiString, Best.Get(), HiiHandle, StringId, &Probe, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(CHAR16)) {
    return nullptr;
  }
  PoolPtr<CHAR16> Text(AllocateZeroPool(Size));
  if (!Text) {
    return nullptr;
  }
  Status = gHiiString->GetString(gHiiString, Best.Get(), HiiHandle, StringId, Text.Get(), &Size, nullptr);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  return Text.Release();
}

// With StringId 0 the first language creates the string and NewString fills in the new ID, so the
// remaining languages go through SetString with that same ID. Returns the ID, or 0 on failure.
EFI_STRING_ID HiiSetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String,
                           const CHAR8 *SupportedLanguages) {
  if (HiiHandle == nullptr || String == nullptr) {
    return 0;
  }
  // Works on a private copy in both cases, because the loop overwrites each ';' with a terminator
  // to pass single tags to the protocol.
  PoolPtr<CHAR8> Languages(SupportedLanguages == nullptr
                               ? HiiGetSupportedLanguages(HiiHandle)
                               : AllocateCopyPool(AsciiStrSize(SupportedLanguages), SupportedLanguages));
  if (!Languages || EFI_ERROR(HiiLocateProtocols())) {
    return 0;
  }
  // Stays in force when no tag is processed, so an empty list, or one with nothing but skipped
  // keyword languages, returns 0.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  for (CHAR8 *Tag = Languages.Get(); *Tag != 0;) {
    const UINTN Length = TagLength(Tag);
    CHAR8 *Next = Tag + Length;
    if (*Next == ';') {
      *Next++ = 0;
    }
    // Compares only the prefix, so tags that extend "x-UEFI" are skipped too. A caller that names
    // its languages explicitly can still set them.
    const BOOLEAN Keyword = SupportedLanguages == nullptr &&
                            AsciiStrnCmp(Tag, kUefiConfigLanguage, AsciiStrLen(kUefiConfigLanguage)) == 0;
    if (!Keyword) {
      Status = StringId == 0
                   ? gHiiString->NewString(gHiiString, HiiHandle, &StringId, Tag, nullptr, String, nullptr)
                   : gHiiString->SetString(gHiiString, HiiHandle, StringId, Tag, String, nullptr);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
    Tag = Next;
  }
  return EFI_ERROR(Status) ? EFI_STRING_ID(0) : StringId;
}

// --- Browser data ---------------------------------------------------------------------------

namespace {

// The configuration strings of the browser functions carry a varstore's
// bytes as hex, and a varstore may hold a secret (a password of a settings
// record): each is zeroed before it is freed.
using ConfigText = SecretPoolPtr<CHAR16>;

// Takes a configuration string handed out by a service, with its size.
ConfigText TakeConfigText(CHAR16 *Text) {
  // The size includes the terminator, so the whole string is wiped. NULL gets size 0, since
  // StrSize needs a string to measure.
  return ConfigText(Text, Text == nullptr ? 0 : StrSize(Text));
}

} // namespace

BOOLEAN HiiGetBrowserData(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BufferSize,
                          UINT8 *Buffer) {
  if (Buffer == nullptr || EFI_ERROR(HiiLocateProtocols())) {
    return FALSE;
  }
  ConfigText Results(TakeConfigText(BrowserGet(VariableGuid, VariableName)));
  if (!Results) {
    return FALSE;
  }
  // <ConfigResp> = header '&' results, converted into the caller's buffer.
  const UINTN Size = (kConfigHdrTemplateLength + 1 + StrLen(Results.Get()) + 1) * sizeof(CHAR16);
  ConfigText ConfigResp(AllocateZeroPool(Size), Size);
  if (!ConfigResp) {
    return FALSE;
  }
  CHAR16 *Cursor = ConfigResp.Get();
  Put(&Cursor, kConfigHdrTemplate);
  *Cursor++ = u'&';
  Put(&Cursor, Results.Get());
  EFI_STRING Progress = nullptr;
  // BufferSize is the function's own copy, so any size the conversion writes back is not seen by
  // the caller.
  const EFI_STATUS Status =
      gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, ConfigResp.Get(), Buffer, &BufferSize, &Progress);
  return EFI_ERROR(Status) ? FALSE : TRUE;
}

BOOLEAN HiiSetBrowserData(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BufferSize,
                          const UINT8 *Buffer, const CHAR16 *RequestElement) {
  // The browser needs its own lookup, as HiiLocateProtocols does not cover it. Both are done
  // before anything is allocated.
  if (Buffer == nullptr || EFI_ERROR(HiiLocateProtocols()) || EFI_ERROR(LocateFormBrowser())) {
    return FALSE;
  }
  // <ConfigRequest>: the header with RequestElement, or with one block for
  // the whole buffer.
  constexpr UINTN kWholeBlockLength = 34; // "&OFFSET=0&WIDTH=" and 16 digits
  const UINTN ElementLength = RequestElement == nullptr ? kWholeBlockLength : StrLen(RequestElement);
  PoolPtr<CHAR16> Request(AllocateZeroPool((kConfigHdrTemplateLength + ElementLength + 1) * sizeof(CHAR16)));
  if (!Request) {
    return FALSE;
  }
  CHAR16 *Cursor = Request.Get();
  Put(&Cursor, kConfigHdrTemplate);
  if (RequestElement == nullptr) {
    Put(&Cursor, u"&OFFSET=0&WIDTH=");
    // Writes all 16 digits of the 64-bit size from the top, leading zeros included: 0x20 becomes
    // fourteen zeros followed by "20".
    for (INTN Shift = 60; Shift >= 0; Shift -= 4) {
      *Cursor++ = u"0123456789ABCDEF"[(UINT64(BufferSize) >> Shift) & 0xF];
    }
  } else {
    // Copied directly behind the header with no separator added, so RequestElement has to bring
    // its own leading '&'.
    Put(&Cursor, RequestElement);
  }
  EFI_STRING ConfigResp = nullptr;
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request.Get(), Buffer, BufferSize,
                                                       &ConfigResp, &Progress);
  // Taken over before the status is looked at, so that a string handed out along with an error is
  // wiped and freed as well.
  ConfigText Response(TakeConfigText(ConfigResp));
  if (EFI_ERROR(Status) || !Response) {
    return FALSE;
  }
  // Needed for the step below: skipping the header and the '&' stays inside the string only if
  // something follows the header.
  if (StrLen(Response.Get()) <= kConfigHdrTemplateLength) {
    return FALSE; // no block to set
  }
  // The browser takes the blocks without the header.
  CHAR16 *Body = Response.Get() + kConfigHdrTemplateLength + 1;
  UINTN Size = StrSize(Body);
  Status = gFormBrowser2->BrowserCallback(gFormBrowser2, &Size, Body, FALSE, VariableGuid, VariableName);
  return EFI_ERROR(Status) ? FALSE : TRUE;
}

// --- Config headers ---------------------------------------------------------------------------

EFI_STRING HiiConstructConfigHdr(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle) {
  const EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (DriverHandle != nullptr && gBS != nullptr) {
    VOID *Found = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, &Found))) {
      Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Found);
    }
  }
  const UINTN PathSize = Path == nullptr ? 0 : GetDevicePathSize(Path);
  const UINTN NameLength = Name == nullptr ? 0 : StrLen(Name);
  // "GUID=" 32 "&NAME=" 4 per character "&PATH=" 2 per byte, terminator.
  const UINTN Length = 5 + (Guid == nullptr ? 0 : 32) + 6 + 4 * NameLength + 6 + 2 * PathSize + 1;
  // A GUID, a two-character name and a 4-byte path need 5 + 32 + 6 + 8 + 6 + 8 + 1 = 66
  // characters, or 132 bytes. The zeroed buffer supplies the terminator.
  CHAR16 *Header = static_cast<CHAR16 *>(AllocateZeroPool(Length * sizeof(CHAR16)));
  if (Header == nullptr) {
    return nullptr;
  }
  CHAR16 *Cursor = Header;
  Put(&Cursor, u"GUID=");
  if (Guid != nullptr) {
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Guid);
    // The bytes go out in memory order, which is not the order of a GUID's usual printed form.
    // HiiIsConfigHdrMatch reads them back the same way.
    for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
      PutHexByte(&Cursor, Bytes[Index]);
    }
  }
  Put(&Cursor, u"&NAME=");
  for (UINTN Index = 0; Index < NameLength; Index++) {
    // High byte first, so u'A' becomes "0041".
    PutHexByte(&Cursor, UINT8(Name[Index] >> 8));
    PutHexByte(&Cursor, UINT8(Name[Index]));
  }
  Put(&Cursor, u"&PATH=");
  const auto *PathBytes = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN Index = 0; Index < PathSize; Index++) {
    PutHexByte(&Cursor, PathBytes[Index]);
  }
  return Header;
}

// A NULL Guid or Name matches any value of that part, and the PATH part is not compared at all.
// Both upper- and lower-case digits depend on HexDigitValue, as values are compared, not text.
BOOLEAN HiiIsConfigHdrMatch(const CHAR16 *ConfigHdr, const EFI_GUID *Guid, const CHAR16 *Name) {
  if (ConfigHdr == nullptr || StrnCmp(ConfigHdr, u"GUID=", 5) != 0) {
    return FALSE;
  }
  const CHAR16 *P = ConfigHdr + 5;
  if (Guid != nullptr) {
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Guid);
    for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
      const INTN High = HexDigitValue(P[2 * Index]);
      // The second digit is read only if the first was valid, so a header that ends early is
      // rejected at its terminator without reading beyond it.
      const INTN Low = High < 0 ? -1 : HexDigitValue(P[2 * Index + 1]);
      if (Low < 0 || UINT8(High << 4 | Low) != Bytes[Index]) {
        return FALSE;
      }
    }
    // Sixteen bytes take 32 digits, so the value must end exactly here; further digits mean a
    // different, longer value.
    if (P[32] != u'&' && P[32] != 0) {
      return FALSE;
    }
  }
  if (Name == nullptr) {
    return TRUE;
  }
  // NAME= follows the GUID.
  while (*P != 0 && *P != u'&') {
    P++;
  }
  if (StrnCmp(P, u"&NAME=", 6) != 0) {
    return FALSE;
  }
  P += 6;
  for (; *Name != 0; Name++, P += 4) {
    UINT32 Char = 0;
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      // The terminator and '&' are not hex digits, so a header name shorter than Name fails here
      // before the read goes past the string's end.
      const INTN Value = HexDigitValue(P[Digit]);
      if (Value < 0) {
        return FALSE;
      }
      Char = (Char << 4) | UINT32(Value);
    }
    if (Char != *Name) {
      return FALSE;
    }
  }
  // Rejects a header name that merely begins with Name: for "A" against "00410042", P stops at the
  // second '0' group instead of a separator.
  return *P == u'&' || *P == 0 ? TRUE : FALSE;
}
