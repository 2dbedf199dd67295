// The fixture of the System Information builder's tests: SetupPagesDxe
// started with its own packages, the machine's SMBIOS services (a table the
// test gives), a recording SystemInfoStringProtocol, and what the tests read
// back (item texts, the setup strings the splits write, the flag variables).
#pragma once

#include "SetupPagesTest.h"

#include <host/Smbios.h>
#include <host/SmbiosTable.h>

#include <Protocol/SystemInfoString.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setuptest {

// SystemInfoStringProtocol recording every call in order and the last text
// of each item. An item in Failures answers its status and keeps nothing.
struct SystemInfoTextsStandIn {
  struct Call {
    UINT32 Item;
    std::u16string Text;
  };
  std::vector<Call> Calls;
  std::map<UINT32, std::u16string> Texts;
  std::map<UINT32, EFI_STATUS> Failures;
  EFI_HANDLE Handle = nullptr;
  SYSTEM_INFO_STRING_PROTOCOL Protocol{};

  static EFI_STATUS EFIAPI SetItemText(UINT32 Item, const CHAR16 *Text);
};
SystemInfoTextsStandIn &InstallSystemInfoTexts(host::Machine &Machine);

// UCS-2 text of a variable, NUL-terminated, padded with zeros to Size bytes
// (no terminator when Size leaves no room for one).
std::vector<uint8_t> VariableText(std::u16string_view Text, size_t Size);

class SystemInfoTest : public SetupPagesTest {
protected:
  // The driver started, SMBIOS installed with an empty table, the recording
  // string service installed.
  void SetUp() override;
  // The driver's entry with its formsets and the fixture's small string
  // package (en-US and fr-FR: the strings the splits write), whose strings
  // the HII database rewrites quickly.
  EFI_STATUS StartDriver();

  host::SmbiosServices &Smbios() { return host::SmbiosOf(Machine()); }
  SystemInfoTextsStandIn &Texts() { return Machine().Get<SystemInfoTextsStandIn>(); }
  void SetTable(const std::vector<host::SmbiosRecord> &Records, bool EndOfTable = true);

  // The builder as the platform starts it: SystemInfoReadyProtocol installed.
  void SignalReady();
  // The builder called directly on an event of the test (which it closes),
  // with the driver's record array as context or none.
  void Build(bool WithContext = true);

  // The last text given for the item, if any.
  std::optional<std::u16string> Item(UINT32 Item) const;
  // Every item's last text.
  const std::map<UINT32, std::u16string> &Items() const;
  // The item's setup string, as the splits leave it.
  std::u16string SetupString(UINT32 Item, const char *Language = "en-US");
  std::vector<uint8_t> SetupMemFlags();
  std::vector<uint8_t> ZyCpuFlags();
};

// The records and variables of a typical desktop (one processor with three
// caches, one memory array of two devices, one battery), and every text the
// builder makes of them, by item.
std::vector<host::SmbiosRecord> DesktopRecords();
void PutDesktopVariables(host::Machine &Machine);
std::map<UINT32, std::u16string> DesktopItems();

} // namespace setuptest
