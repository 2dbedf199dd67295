// EFI_HII_CONFIG_ROUTING_PROTOCOL (UEFI specification, section 35.4).
#pragma once

#include <Uefi/UefiSpec.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Declares the central service that passes configuration strings to the drivers' access protocols
// and converts between such strings and binary blocks. A driver that keeps its settings in one
// flat structure can use the two conversion calls inside its own ExtractConfig and RouteConfig.
inline constexpr EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   const CHAR16 *Request, EFI_STRING *Progress,
                                                   EFI_STRING *Results);
// Takes no request string, because it gathers the configuration of the whole system.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 const CHAR16 *Configuration, EFI_STRING *Progress);
// The request names byte ranges of Block, in hexadecimal: OFFSET=4&WIDTH=2 takes bytes 4 and 5,
// and if they hold 34 12 the result gains VALUE=1234.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigRequest, const UINT8 *Block,
                                                    const UINTN BlockSize, EFI_STRING *Config,
                                                    EFI_STRING *Progress);
// The reverse conversion; bytes the string does not name keep their contents. BlockSize is the
// capacity on entry and, on success, the largest index written: filling bytes 4 and 5 returns 5,
// not 6.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                                    EFI_STRING *Progress);
// Guid, Name and DevicePath narrow the search, and a null one matches anything. A null AltCfgId
// asks for the current settings instead of an alternative set.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                const CHAR16 *ConfigResp, const EFI_GUID *Guid,
                                                const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const UINT16 *AltCfgId, EFI_STRING *AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48, "EFI_HII_CONFIG_ROUTING_PROTOCOL layout");
