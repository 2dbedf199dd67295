#include "NetworkTransferDxe.h"

#include "HttpProtocol.h"
#include "TransferEngineTables.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/SetupVariables.h>
#include <Protocol/NetworkTransfer.h>
#include <Protocol/ServiceBinding.h>

using namespace transfer;

namespace {

// --- Options -----------------------------------------------------------------------------------------

struct OPTION_SLOT {
  BOOLEAN Set;
  UINT64 Number;
  CHAR8 *Text; // pool copy
};

constinit OPTION_SLOT gOptions[ARRAY_SIZE(TRANSFER_OPTION_IDS)] = {};

OPTION_SLOT *SlotOf(UINTN Id) {
  for (UINTN Index = 0; Index < ARRAY_SIZE(TRANSFER_OPTION_IDS); ++Index) {
    if (TRANSFER_OPTION_IDS[Index] == Id) {
      return &gOptions[Index];
    }
  }
  return nullptr;
}

BOOLEAN OptionNumber(UINTN Id, UINT64 *Value) {
  const OPTION_SLOT *Slot = SlotOf(Id);
  if (Slot == nullptr || !Slot->Set) {
    return FALSE;
  }
  *Value = Slot->Number;
  return TRUE;
}

// The IPv4 options that setup's network settings give while no caller has
// set them: the variable (a byte, or a CHAR16 text) under gSetupVariableGuid.
struct SETTING_SOURCE {
  UINTN Id;
  const CHAR16 *Variable;
};
constexpr SETTING_SOURCE kSettingSources[] = {
    {NETWORK_TRANSFER_OPTION_DNS_MODE, u"ZyNetworkTransferOptDnsOptions"},
    {NETWORK_TRANSFER_OPTION_IPV4_METHOD, u"ZyNetworkTransferOptIpConfigMethods"},
    {NETWORK_TRANSFER_OPTION_IPV4_ADDRESS, u"ZyNetworkTransferOptStaticIp"},
    {NETWORK_TRANSFER_OPTION_IPV4_SUBNET_MASK, u"ZyNetworkTransferOptStaticMask"},
    {NETWORK_TRANSFER_OPTION_IPV4_GATEWAY, u"ZyNetworkTransferOptStaticGateway"},
};

// Fills an unset slot from its setting: a byte option is 0 (automatic)
// without the variable, a text option stays unset without a non-empty text.
VOID LoadSetting(UINTN Id, OPTION_SLOT *Slot) {
  const SETTING_SOURCE *Source = nullptr;
  for (const SETTING_SOURCE &Candidate : kSettingSources) {
    if (Candidate.Id == Id) {
      Source = &Candidate;
    }
  }
  if (Source == nullptr || Slot->Set) {
    return;
  }
  static constinit CHAR16 Value[256] = {};
  ZeroMem(Value, sizeof Value);
  UINTN Size = sizeof Value - sizeof(CHAR16);
  const BOOLEAN Found = !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Source->Variable), &gSetupVariableGuid,
                                                    nullptr, &Size, Value));
  if (TransferOptionForm(Id) == TRANSFER_OPTION_FORM::U8) {
    Slot->Number = Found && Size >= 1 ? *reinterpret_cast<const UINT8 *>(Value) : 0;
    Slot->Set = TRUE;
    return;
  }
  const UINTN Length = Found ? StrLen(Value) : 0;
  if (Length == 0) {
    return;
  }
  CHAR8 *Text = static_cast<CHAR8 *>(AllocateZeroPool(Length + 1));
  if (Text == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    Text[Index] = CHAR8(Value[Index]);
  }
  Slot->Text = Text;
  Slot->Set = TRUE;
}

EFI_STATUS EFIAPI SetOption(NETWORK_TRANSFER_PROTOCOL *This, UINTN Id, VOID *Value) {
  (void)This;
  const TRANSFER_OPTION_FORM Form = TransferOptionForm(Id);
  OPTION_SLOT *Slot = SlotOf(Id);
  if (Form == TRANSFER_OPTION_FORM::None || Slot == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Number = 0;
  switch (Form) {
  case TRANSFER_OPTION_FORM::U8:
    Number = *static_cast<const UINT8 *>(Value);
    break;
  case TRANSFER_OPTION_FORM::U16: {
    UINT16 V = 0;
    CopyMem(&V, Value, sizeof V);
    Number = V;
    break;
  }
  case TRANSFER_OPTION_FORM::U64:
    CopyMem(&Number, Value, sizeof Number);
    break;
  case TRANSFER_OPTION_FORM::Text: {
    const CHAR8 *Text = static_cast<const CHAR8 *>(Value);
    CHAR8 *Copy = static_cast<CHAR8 *>(AllocateCopyPool(AsciiStrSize(Text), Text));
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Slot->Text != nullptr) {
      FreePool(Slot->Text);
    }
    Slot->Text = Copy;
    break;
  }
  case TRANSFER_OPTION_FORM::None:
    break;
  }
  Slot->Number = Number;
  Slot->Set = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetOption(NETWORK_TRANSFER_PROTOCOL *This, UINTN Id, VOID *Value) {
  (void)This;
  const TRANSFER_OPTION_FORM Form = TransferOptionForm(Id);
  const OPTION_SLOT *Slot = SlotOf(Id);
  if (Form == TRANSFER_OPTION_FORM::None || Slot == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LoadSetting(Id, const_cast<OPTION_SLOT *>(Slot));
  if (!Slot->Set) {
    return EFI_NOT_FOUND;
  }
  switch (Form) {
  case TRANSFER_OPTION_FORM::U8:
    *static_cast<UINT8 *>(Value) = UINT8(Slot->Number);
    break;
  case TRANSFER_OPTION_FORM::U16: {
    const UINT16 V = UINT16(Slot->Number);
    CopyMem(Value, &V, sizeof V);
    break;
  }
  case TRANSFER_OPTION_FORM::U64:
    CopyMem(Value, &Slot->Number, sizeof Slot->Number);
    break;
  case TRANSFER_OPTION_FORM::Text: {
    CHAR8 *Copy = static_cast<CHAR8 *>(AllocateCopyPool(AsciiStrSize(Slot->Text), Slot->Text));
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *static_cast<CHAR8 **>(Value) = Copy;
    break;
  }
  case TRANSFER_OPTION_FORM::None:
    break;
  }
  return EFI_SUCCESS;
}

// --- Status texts ------------------------------------------------------------------------------------

BOOLEAN IsHttpAnswer(EFI_STATUS Status, UINTN *Code) {
  const UINT64 Low = Status & ~TRANSFER_STATUS_HTTP_BASE;
  if ((Status & TRANSFER_STATUS_HTTP_BASE) != TRANSFER_STATUS_HTTP_BASE || Low < 100 || Low > 599) {
    return FALSE;
  }
  *Code = UINTN(Low);
  return TRUE;
}

EFI_STATUS EFIAPI GetStatusText(EFI_STATUS Status, CHAR16 **Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (const char16_t *Known = FindTransferStatusText(Status)) {
    CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Known), Known));
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Text = Copy;
    return EFI_SUCCESS;
  }
  UINTN Code = 0;
  if (!IsHttpAnswer(Status, &Code)) {
    return EFI_NOT_FOUND;
  }
  constexpr UINTN Size = 64 * sizeof(CHAR16);
  CHAR16 *Answer = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Answer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeSPrint(Answer, Size, u"The server answered HTTP %d.", INT32(Code));
  *Text = Answer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unused() {
  return EFI_UNSUPPORTED;
}

// --- URLs --------------------------------------------------------------------------------------------

// A URL taken apart: the request's URL without user information, the Host
// header's value and the basic authorization's credentials (decoded), each
// in pool memory that is zeroed before it is freed.
struct PARSED_URL {
  SecretPoolPtr<CHAR16> RequestUrl;
  SecretPoolPtr<CHAR8> Host;
  SecretPoolPtr<CHAR8> Credentials; // "user:password", or none
};

BOOLEAN StartsWith(const CHAR8 *Text, const CHAR8 *Prefix) {
  return AsciiStrnCmp(Text, Prefix, AsciiStrLen(Prefix)) == 0;
}

INTN HexValue(CHAR8 C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  return -1;
}

// Length bytes of Text with %XX sequences decoded, NUL-terminated; NULL on a
// broken escape or a decoded NUL.
CHAR8 *PercentDecode(const CHAR8 *Text, UINTN Length) {
  CHAR8 *Out = static_cast<CHAR8 *>(AllocateZeroPool(Length + 1));
  if (Out == nullptr) {
    return nullptr;
  }
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    CHAR8 C = Text[Index];
    if (C == '%') {
      const INTN High = Index + 2 < Length ? HexValue(Text[Index + 1]) : -1;
      const INTN Low = High < 0 ? -1 : HexValue(Text[Index + 2]);
      if (High < 0 || Low < 0 || (High == 0 && Low == 0)) {
        SecureZeroMem(Out, Length + 1);
        FreePool(Out);
        return nullptr;
      }
      C = CHAR8(High * 16 + Low);
      Index += 2;
    }
    Out[Used++] = C;
  }
  return Out;
}

EFI_STATUS ParseUrl(const CHAR8 *Url, PARSED_URL *Parsed) {
  if (Url == nullptr) {
    return NETWORK_TRANSFER_STATUS_INVALID_URL;
  }
  if (StartsWith(Url, "ftp://") || StartsWith(Url, "ftps://")) {
    return TRANSFER_STATUS_FTP_NOT_SUPPORTED;
  }
  UINTN SchemeLength = 0;
  if (StartsWith(Url, "http://")) {
    SchemeLength = 7;
  } else if (StartsWith(Url, "https://")) {
    SchemeLength = 8;
  } else {
    return NETWORK_TRANSFER_STATUS_INVALID_URL;
  }
  const UINTN Length = AsciiStrnLenS(Url, 4096);
  if (Length >= 4096) {
    return NETWORK_TRANSFER_STATUS_INVALID_URL;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (UINT8(Url[Index]) <= 0x20 || UINT8(Url[Index]) >= 0x7F) {
      return NETWORK_TRANSFER_STATUS_INVALID_URL;
    }
  }
  const CHAR8 *Authority = Url + SchemeLength;
  UINTN AuthorityLength = 0;
  while (Authority[AuthorityLength] != '\0' && Authority[AuthorityLength] != '/' &&
         Authority[AuthorityLength] != '?' && Authority[AuthorityLength] != '#') {
    ++AuthorityLength;
  }
  UINTN HostStart = 0;
  for (UINTN Index = 0; Index < AuthorityLength; ++Index) {
    if (Authority[Index] == '@') {
      HostStart = Index + 1;
    }
  }
  if (HostStart == AuthorityLength) {
    return NETWORK_TRANSFER_STATUS_INVALID_URL;
  }
  if (HostStart != 0) {
    Parsed->Credentials.Reset(PercentDecode(Authority, HostStart - 1), HostStart);
    if (!Parsed->Credentials) {
      return NETWORK_TRANSFER_STATUS_INVALID_URL;
    }
  }
  const UINTN HostLength = AuthorityLength - HostStart;
  Parsed->Host.Reset(AllocateZeroPool(HostLength + 1), HostLength + 1);
  // The request's URL: the scheme, the host and everything after the authority.
  const UINTN RequestLength = SchemeLength + HostLength + (Length - SchemeLength - AuthorityLength);
  Parsed->RequestUrl.Reset(AllocateZeroPool((RequestLength + 1) * sizeof(CHAR16)),
                           (RequestLength + 1) * sizeof(CHAR16));
  if (!Parsed->Host || !Parsed->RequestUrl) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Parsed->Host.Get(), Authority + HostStart, HostLength);
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Index >= SchemeLength && Index < SchemeLength + HostStart) {
      continue;
    }
    Parsed->RequestUrl[Out++] = CHAR16(UINT8(Url[Index]));
  }
  return EFI_SUCCESS;
}

// "Basic " and the base64 text of Credentials, in pool memory.
CHAR8 *BasicAuthorization(const CHAR8 *Credentials, UINTN *Size) {
  constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const UINTN Length = AsciiStrLen(Credentials);
  *Size = 6 + (Length + 2) / 3 * 4 + 1;
  CHAR8 *Out = static_cast<CHAR8 *>(AllocateZeroPool(*Size));
  if (Out == nullptr) {
    return nullptr;
  }
  CopyMem(Out, "Basic ", 6);
  UINTN O = 6;
  for (UINTN Index = 0; Index < Length; Index += 3) {
    const UINT32 B0 = UINT8(Credentials[Index]);
    const UINT32 B1 = Index + 1 < Length ? UINT8(Credentials[Index + 1]) : 0;
    const UINT32 B2 = Index + 2 < Length ? UINT8(Credentials[Index + 2]) : 0;
    const UINT32 Triple = (B0 << 16) | (B1 << 8) | B2;
    Out[O++] = Alphabet[(Triple >> 18) & 63];
    Out[O++] = Alphabet[(Triple >> 12) & 63];
    Out[O++] = Index + 1 < Length ? Alphabet[(Triple >> 6) & 63] : '=';
    Out[O++] = Index + 2 < Length ? Alphabet[Triple & 63] : '=';
  }
  return Out;
}

// --- One HTTP exchange -------------------------------------------------------------------------------

struct HTTP_SESSION {
  EFI_HANDLE Service = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_HANDLE Child = nullptr;
  EFI_HTTP_PROTOCOL *Http = nullptr;
  EFI_EVENT Done = nullptr;
  EFI_EVENT Timer = nullptr;
  volatile BOOLEAN Signalled = FALSE;

  HTTP_SESSION() = default;
  HTTP_SESSION(const HTTP_SESSION &) = delete;
  HTTP_SESSION &operator=(const HTTP_SESSION &) = delete;
  ~HTTP_SESSION() { Close(); }

  VOID Close() {
    if (Child != nullptr) {
      if (Http != nullptr) {
        Http->Configure(Http, nullptr);
      }
      Binding->DestroyChild(Binding, Child);
      Child = nullptr;
      Http = nullptr;
    }
    if (Done != nullptr) {
      gBS->CloseEvent(Done);
      Done = nullptr;
    }
    if (Timer != nullptr) {
      gBS->CloseEvent(Timer);
      Timer = nullptr;
    }
  }
};

VOID EFIAPI OnTokenDone(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  static_cast<HTTP_SESSION *>(Context)->Signalled = TRUE;
}

UINT64 TimeoutSeconds() {
  UINT64 Seconds = 0;
  return OptionNumber(NETWORK_TRANSFER_OPTION_SETTING_12, &Seconds) && Seconds != 0 ? Seconds : 30;
}

EFI_STATUS OpenSession(HTTP_SESSION *Session) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiHttpServiceBindingProtocolGuid, nullptr, &Count,
                                        &Handles)) ||
      Count == 0) {
    return TRANSFER_STATUS_NO_SERVICE;
  }
  Session->Service = Handles[0];
  FreePool(Handles);
  EFI_STATUS Status = gBS->HandleProtocol(Session->Service, &gEfiHttpServiceBindingProtocolGuid,
                                          reinterpret_cast<VOID **>(&Session->Binding));
  if (!EFI_ERROR(Status)) {
    Status = Session->Binding->CreateChild(Session->Binding, &Session->Child);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Session->Child, &gEfiHttpProtocolGuid, reinterpret_cast<VOID **>(&Session->Http));
  }
  if (!EFI_ERROR(Status)) {
    EFI_HTTPv4_ACCESS_POINT Node = {};
    Node.UseDefaultAddress = TRUE;
    EFI_HTTP_CONFIG_DATA Config = {};
    Config.HttpVersion = HttpVersion11;
    Config.TimeOutMillisec = UINT32(TimeoutSeconds() * 1000);
    Config.IPv4Node = &Node;
    Status = Session->Http->Configure(Session->Http, &Config);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTokenDone, Session, &Session->Done);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Session->Timer);
  }
  if (EFI_ERROR(Status)) {
    Session->Close();
  }
  return Status;
}

// Waits for the token the session's event belongs to; its status, or
// TRANSFER_STATUS_UNREACHABLE (the token cancelled) when no answer came in
// time.
EFI_STATUS Wait(HTTP_SESSION *Session, EFI_HTTP_TOKEN *Token) {
  gBS->SetTimer(Session->Timer, TimerRelative, TimeoutSeconds() * 10000000ull);
  while (!Session->Signalled) {
    Session->Http->Poll(Session->Http);
    if (gBS->CheckEvent(Session->Timer) == EFI_SUCCESS) {
      Session->Http->Cancel(Session->Http, Token);
      Session->Signalled = FALSE;
      return TRANSFER_STATUS_UNREACHABLE;
    }
  }
  Session->Signalled = FALSE;
  return Token->Status;
}

EFI_STATUS MappedTransportStatus(EFI_STATUS Status) {
  if (!EFI_ERROR(Status) || (Status & NETWORK_TRANSFER_STATUS_MASK) == NETWORK_TRANSFER_STATUS_MASK ||
      Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  return TRANSFER_STATUS_UNREACHABLE;
}

struct REQUEST {
  EFI_HTTP_METHOD Method;
  const CHAR8 *Url;
  const VOID *Body;
  UINTN BodyLength;
  const CHAR8 *Name; // uploads: Content-Disposition's file name, or NULL
};

// Sends the request on a new session (made again while the interface has no
// address yet); the session then waits for the response.
EFI_STATUS SendRequest(HTTP_SESSION *Session, const REQUEST &Request) {
  PARSED_URL Parsed;
  EFI_STATUS Status = ParseUrl(Request.Url, &Parsed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN AuthorizationSize = 0;
  SecretPoolPtr<CHAR8> Authorization;
  if (Parsed.Credentials) {
    Authorization.Reset(BasicAuthorization(Parsed.Credentials.Get(), &AuthorizationSize));
    Authorization.SetSize(AuthorizationSize);
    if (!Authorization) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  CHAR8 Length[24] = {};
  AsciiSPrint(Length, sizeof Length, "%lu", UINT64(Request.BodyLength));
  PoolPtr<CHAR8> Disposition;
  if (Request.Name != nullptr) {
    const UINTN Size = AsciiStrLen(Request.Name) + 32;
    Disposition.Reset(AllocateZeroPool(Size));
    if (!Disposition) {
      return EFI_OUT_OF_RESOURCES;
    }
    AsciiSPrint(Disposition.Get(), Size, "attachment; filename=\"%a\"", Request.Name);
  }
  EFI_HTTP_HEADER Headers[7] = {};
  UINTN Count = 0;
  Headers[Count++] = {const_cast<CHAR8 *>("Host"), Parsed.Host.Get()};
  Headers[Count++] = {const_cast<CHAR8 *>("Accept"), const_cast<CHAR8 *>("*/*")};
  Headers[Count++] = {const_cast<CHAR8 *>("User-Agent"), const_cast<CHAR8 *>("NetworkTransferDxe")};
  if (Authorization) {
    Headers[Count++] = {const_cast<CHAR8 *>("Authorization"), Authorization.Get()};
  }
  if (Request.Method != HttpMethodGet) {
    Headers[Count++] = {const_cast<CHAR8 *>("Content-Type"), const_cast<CHAR8 *>("application/octet-stream")};
    Headers[Count++] = {const_cast<CHAR8 *>("Content-Length"), Length};
    if (Disposition) {
      Headers[Count++] = {const_cast<CHAR8 *>("Content-Disposition"), Disposition.Get()};
    }
  }
  EFI_HTTP_REQUEST_DATA Data = {Request.Method, Parsed.RequestUrl.Get()};
  EFI_HTTP_MESSAGE Message = {&Data, Count, Headers, Request.BodyLength, const_cast<VOID *>(Request.Body)};
  for (UINT64 Waited = 0;; Waited += 200) {
    Status = OpenSession(Session);
    if (EFI_ERROR(Status)) {
      return Status == TRANSFER_STATUS_NO_SERVICE ? Status : MappedTransportStatus(Status);
    }
    EFI_HTTP_TOKEN Token = {Session->Done, EFI_SUCCESS, &Message};
    Status = Session->Http->Request(Session->Http, &Token);
    if (Status == EFI_NO_MAPPING && Waited < TRANSFER_ADDRESS_WAIT_SECONDS * 1000) {
      Session->Close();
      gBS->Stall(200 * 1000);
      continue;
    }
    if (!EFI_ERROR(Status)) {
      Status = Wait(Session, &Token);
    }
    return MappedTransportStatus(Status);
  }
}

VOID FreeHeaders(EFI_HTTP_MESSAGE *Message) {
  for (UINTN Index = 0; Index < Message->HeaderCount; ++Index) {
    if (Message->Headers[Index].FieldName != nullptr) {
      FreePool(Message->Headers[Index].FieldName);
    }
    if (Message->Headers[Index].FieldValue != nullptr) {
      FreePool(Message->Headers[Index].FieldValue);
    }
  }
  if (Message->Headers != nullptr) {
    FreePool(Message->Headers);
  }
  Message->Headers = nullptr;
  Message->HeaderCount = 0;
}

// The response's status line and headers: EFI_SUCCESS for a 2xx answer, with
// *ContentLength from its header (*HasLength FALSE without one).
EFI_STATUS ReceiveHead(HTTP_SESSION *Session, UINT64 *ContentLength, BOOLEAN *HasLength) {
  EFI_HTTP_RESPONSE_DATA Data = {};
  EFI_HTTP_MESSAGE Message = {&Data, 0, nullptr, 0, nullptr};
  EFI_HTTP_TOKEN Token = {Session->Done, EFI_SUCCESS, &Message};
  EFI_STATUS Status = Session->Http->Response(Session->Http, &Token);
  if (!EFI_ERROR(Status)) {
    Status = Wait(Session, &Token);
  }
  // An answer outside 2xx completes the token with EFI_HTTP_ERROR; its code
  // is in the response data.
  const BOOLEAN Answered = !EFI_ERROR(Status) || Status == EFI_HTTP_ERROR;
  Status = Answered ? EFI_SUCCESS : MappedTransportStatus(Status);
  *HasLength = FALSE;
  for (UINTN Index = 0; !EFI_ERROR(Status) && Index < Message.HeaderCount; ++Index) {
    const EFI_HTTP_HEADER &Header = Message.Headers[Index];
    if (Header.FieldName != nullptr && Header.FieldValue != nullptr &&
        AsciiStriCmp(Header.FieldName, "Content-Length") == 0) {
      UINTN Value = 0;
      CHAR8 *End = nullptr;
      if (!RETURN_ERROR(AsciiStrDecimalToUintnS(Header.FieldValue, &End, &Value)) && End != Header.FieldValue &&
          *End == '\0') {
        *ContentLength = Value;
        *HasLength = TRUE;
      }
    }
  }
  FreeHeaders(&Message);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT16 Code = Data.StatusCode < ARRAY_SIZE(HTTP_STATUS_CODES) ? HTTP_STATUS_CODES[Data.StatusCode] : 0;
  if (Code < 200 || Code > 299) {
    return TRANSFER_STATUS_HTTP_BASE | (Code == 0 ? 599 : Code);
  }
  return EFI_SUCCESS;
}

// Reads Length bytes of body into Buffer, reporting progress of Total.
EFI_STATUS ReceiveBody(HTTP_SESSION *Session, UINT8 *Buffer, UINT64 Length, REMOTE_DIAG_PROGRESS Progress) {
  UINT64 Received = 0;
  while (Received < Length) {
    EFI_HTTP_MESSAGE Message = {nullptr, 0, nullptr, UINTN(Length - Received), Buffer + Received};
    EFI_HTTP_TOKEN Token = {Session->Done, EFI_SUCCESS, &Message};
    EFI_STATUS Status = Session->Http->Response(Session->Http, &Token);
    if (!EFI_ERROR(Status)) {
      Status = Wait(Session, &Token);
    }
    if (EFI_ERROR(Status)) {
      return MappedTransportStatus(Status);
    }
    if (Message.BodyLength == 0) {
      return TRANSFER_STATUS_UNREACHABLE;
    }
    Received += Message.BodyLength;
    if (Progress != nullptr) {
      Progress(Length, Received);
    }
  }
  return EFI_SUCCESS;
}

// --- The protocol ------------------------------------------------------------------------------------

EFI_STATUS EFIAPI Download(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Url, VOID **Buffer, UINT64 *Size,
                           REMOTE_DIAG_PROGRESS Progress) {
  (void)This;
  if (Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HTTP_SESSION Session;
  EFI_STATUS Status = SendRequest(&Session, {HttpMethodGet, Url, nullptr, 0, nullptr});
  UINT64 Length = 0;
  BOOLEAN HasLength = FALSE;
  if (!EFI_ERROR(Status)) {
    Status = ReceiveHead(&Session, &Length, &HasLength);
  }
  if (!EFI_ERROR(Status) && !HasLength) {
    Status = TRANSFER_STATUS_NO_LENGTH;
  }
  UINT64 Limit = 0;
  if (!EFI_ERROR(Status) && OptionNumber(NETWORK_TRANSFER_OPTION_DOWNLOAD_LIMIT, &Limit) && Length > Limit) {
    Status = TRANSFER_STATUS_TOO_LARGE;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<UINT8> Content(AllocatePool(Length == 0 ? 1 : UINTN(Length)));
  if (!Content) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Progress != nullptr) {
    Progress(Length, 0);
  }
  Status = ReceiveBody(&Session, Content.Get(), Length, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Buffer = Content.Release();
  *Size = Length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Upload(NETWORK_TRANSFER_PROTOCOL *This, const CHAR8 *Name, const CHAR8 *Url, const VOID *Data,
                         UINT64 Size, REMOTE_DIAG_PROGRESS Progress) {
  (void)This;
  if ((Data == nullptr && Size != 0) || Size > UINT64(UINTN(-1))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Mode = NETWORK_TRANSFER_UPLOAD_URL_AS_IS;
  OptionNumber(NETWORK_TRANSFER_OPTION_UPLOAD_MODE, &Mode);
  const BOOLEAN Named = Mode == NETWORK_TRANSFER_UPLOAD_NAMED_FILE;
  if (!Named && (Name == nullptr || Name[0] == '\0' || AsciiStrStr(Name, "\"") != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Progress != nullptr) {
    Progress(Size, 0);
  }
  HTTP_SESSION Session;
  EFI_STATUS Status = SendRequest(
      &Session, {Named ? HttpMethodPut : HttpMethodPost, Url, Data, UINTN(Size), Named ? nullptr : Name});
  UINT64 Length = 0;
  BOOLEAN HasLength = FALSE;
  if (!EFI_ERROR(Status)) {
    Status = ReceiveHead(&Session, &Length, &HasLength);
  }
  // The answer's own body (a short message) is read and dropped.
  if (!EFI_ERROR(Status) && HasLength && Length != 0 && Length <= 0x10000) {
    PoolPtr<UINT8> Answer(AllocatePool(UINTN(Length)));
    Status = Answer ? ReceiveBody(&Session, Answer.Get(), Length, nullptr) : EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status) && Progress != nullptr) {
    Progress(Size, Size);
  }
  return Status;
}

constinit NETWORK_TRANSFER_PROTOCOL gNetworkTransfer = {GetStatusText, Unused,    Download,  Upload,
                                                          Unused,        Unused,    SetOption, GetOption};

} // namespace

EFI_STATUS EFIAPI NetworkTransferDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LibraryInitialize(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return InstallSoleProtocolInterface(&gNetworkTransferProtocolGuid, &gNetworkTransfer, nullptr);
}
