// EFI_HTTP_PROTOCOL and its service binding, as the transfer engine uses
// them: one child per transfer, configured for HTTP/1.1 on the interface's
// default IPv4 address, one request and the response read in pieces.
#pragma once

#include <Uefi.h>

inline constexpr EFI_GUID gEfiHttpServiceBindingProtocolGuid = {
    0xBDC8E6AF, 0xD9BC, 0x4379, {0xA7, 0x2A, 0xE0, 0xC4, 0xE7, 0x5D, 0xAE, 0x1C}};
inline constexpr EFI_GUID gEfiHttpProtocolGuid = {
    0x7A59B29B, 0x910B, 0x4171, {0x82, 0x42, 0xA8, 0x5A, 0x0D, 0xF2, 0x5B, 0x5B}};

enum EFI_HTTP_VERSION : UINT32 { HttpVersion10, HttpVersion11, HttpVersionUnsupported };

enum EFI_HTTP_METHOD : UINT32 {
  HttpMethodGet,
  HttpMethodPost,
  HttpMethodPatch,
  HttpMethodOptions,
  HttpMethodConnect,
  HttpMethodHead,
  HttpMethodPut,
  HttpMethodDelete,
  HttpMethodTrace,
  HttpMethodMax,
};

// The response's status as the protocol numbers it, in this order; the
// table below gives the HTTP code of each.
enum EFI_HTTP_STATUS_CODE : UINT32 { HTTP_STATUS_UNSUPPORTED_STATUS = 0 };
inline constexpr UINT16 HTTP_STATUS_CODES[] = {
    0,   100, 101, 200, 201, 202, 203, 204, 205, 206, 300, 301, 302, 303, 304, 305, 307, 400, 401, 402, 403, 404,
    405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 500, 501, 502, 503, 504, 505, 308, 429};

struct EFI_HTTPv4_ACCESS_POINT {
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS LocalAddress;
  EFI_IPv4_ADDRESS LocalSubnet;
  UINT16 LocalPort;
};
static_assert(offsetof(EFI_HTTPv4_ACCESS_POINT, LocalAddress) == 1 &&
                  offsetof(EFI_HTTPv4_ACCESS_POINT, LocalSubnet) == 5 &&
                  offsetof(EFI_HTTPv4_ACCESS_POINT, LocalPort) == 10 && sizeof(EFI_HTTPv4_ACCESS_POINT) == 12,
              "EFI_HTTPv4_ACCESS_POINT layout");

struct EFI_HTTP_CONFIG_DATA {
  EFI_HTTP_VERSION HttpVersion;
  UINT32 TimeOutMillisec;
  BOOLEAN LocalAddressIsIPv6;
  EFI_HTTPv4_ACCESS_POINT *IPv4Node; // the access point union: IPv4 only here
};
static_assert(offsetof(EFI_HTTP_CONFIG_DATA, TimeOutMillisec) == 4 &&
                  offsetof(EFI_HTTP_CONFIG_DATA, LocalAddressIsIPv6) == 8 &&
                  offsetof(EFI_HTTP_CONFIG_DATA, IPv4Node) == 16 && sizeof(EFI_HTTP_CONFIG_DATA) == 24,
              "EFI_HTTP_CONFIG_DATA layout");

struct EFI_HTTP_REQUEST_DATA {
  EFI_HTTP_METHOD Method;
  CHAR16 *Url;
};
static_assert(offsetof(EFI_HTTP_REQUEST_DATA, Url) == 8 && sizeof(EFI_HTTP_REQUEST_DATA) == 16,
              "EFI_HTTP_REQUEST_DATA layout");

struct EFI_HTTP_RESPONSE_DATA {
  EFI_HTTP_STATUS_CODE StatusCode;
};
static_assert(sizeof(EFI_HTTP_RESPONSE_DATA) == 4, "EFI_HTTP_RESPONSE_DATA layout");

struct EFI_HTTP_HEADER {
  CHAR8 *FieldName;
  CHAR8 *FieldValue;
};
static_assert(sizeof(EFI_HTTP_HEADER) == 16, "EFI_HTTP_HEADER layout");

struct EFI_HTTP_MESSAGE {
  VOID *Data; // EFI_HTTP_REQUEST_DATA * on a request, EFI_HTTP_RESPONSE_DATA * on a response
  UINTN HeaderCount;
  EFI_HTTP_HEADER *Headers;
  UINTN BodyLength;
  VOID *Body;
};
static_assert(offsetof(EFI_HTTP_MESSAGE, HeaderCount) == 8 && offsetof(EFI_HTTP_MESSAGE, Headers) == 16 &&
                  offsetof(EFI_HTTP_MESSAGE, BodyLength) == 24 && offsetof(EFI_HTTP_MESSAGE, Body) == 32 &&
                  sizeof(EFI_HTTP_MESSAGE) == 40,
              "EFI_HTTP_MESSAGE layout");

struct EFI_HTTP_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  EFI_HTTP_MESSAGE *Message;
};
static_assert(offsetof(EFI_HTTP_TOKEN, Status) == 8 && offsetof(EFI_HTTP_TOKEN, Message) == 16 &&
                  sizeof(EFI_HTTP_TOKEN) == 24,
              "EFI_HTTP_TOKEN layout");

struct EFI_HTTP_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_HTTP_GET_MODE_DATA)(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *HttpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_HTTP_CONFIGURE)(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *HttpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_HTTP_REQUEST)(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_HTTP_CANCEL)(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_HTTP_RESPONSE)(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_HTTP_POLL)(EFI_HTTP_PROTOCOL *This);

struct EFI_HTTP_PROTOCOL {
  EFI_HTTP_GET_MODE_DATA GetModeData;
  EFI_HTTP_CONFIGURE Configure;
  EFI_HTTP_REQUEST Request;
  EFI_HTTP_CANCEL Cancel;
  EFI_HTTP_RESPONSE Response;
  EFI_HTTP_POLL Poll;
};
static_assert(sizeof(EFI_HTTP_PROTOCOL) == 48, "EFI_HTTP_PROTOCOL layout");
