// The System Information builder on the emulated machine: the texts it
// makes of the SMBIOS records and the variables, the lines long texts take,
// the flag variables it writes, BiosInstallDate across boots, and what it
// does without its services, with failing variables or allocations.
#include "SystemInfoTest.h"

#include <Guid/SetupVariables.h>
#include <Protocol/SystemInfoReady.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace setuptest {
namespace {

namespace sb = host::smbios;
using host::SmbiosRecord;
using Bytes = std::vector<uint8_t>;

// The attributes the tests give stored variables, and the ones BiosInstallDate must carry after
// the builder makes it, so that the date outlives a reboot.
constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Text of Length characters: "A", "B", ... "Z", "A", ...
std::string Letters(size_t Length) {
  std::string Text;
  for (size_t Index = 0; Index < Length; Index++) {
    // The sequence runs on without a break, so a line cut one character early or late no longer
    // equals its expected piece. The 27th character is "A" again.
    Text.push_back(char('A' + Index % 26));
  }
  return Text;
}
// Each char becomes one UTF-16 unit with no decoding, which is right for ASCII only.
std::u16string Wide(std::string_view Text) {
  return std::u16string(Text.begin(), Text.end());
}

// A type 1 record that names a product and nothing else, so the length of the product name is the
// one thing a case varies.
SmbiosRecord SystemWith(std::string_view Product) {
  return SmbiosRecord(sb::system::Type, 0x0001, sb::system::Length).String(sb::system::ProductName, Product);
}
SmbiosRecord EnclosureWith(std::string_view AssetTag) {
  return SmbiosRecord(sb::enclosure::Type, 0x0003, sb::enclosure::Length)
      .String(sb::enclosure::AssetTag, AssetTag);
}
// Date is the packed SMBIOS form: years since 1980 in bits 15 to 9, the month in bits 8 to 5, the
// day in bits 4 to 0. 0x4A21 is year 37, month 1, day 1, thus 2017/01/01.
SmbiosRecord Battery(uint16_t Handle, uint16_t Serial, uint16_t Date) {
  return SmbiosRecord(sb::battery::Type, Handle, sb::battery::Length)
      .Word(sb::battery::SbdsSerialNumber, Serial)
      .Word(sb::battery::SbdsManufactureDate, Date);
}
// Start and End count kilobytes and End belongs to the range, so its size is End - Start + 1: 0 to
// 0x1FFFFF is 2097152 KB, or 2048 MB.
SmbiosRecord Mapped(uint16_t Handle, uint32_t Start, uint32_t End) {
  return SmbiosRecord(sb::mapped::Type, Handle, sb::mapped::Length)
      .Dword(sb::mapped::StartingAddress, Start)
      .Dword(sb::mapped::EndingAddress, End);
}

class SystemInfoBuilderTest : public SystemInfoTest {
protected:
  // Counts who still waits for the ready protocol. It falls to 0 when the builder closes its
  // event, which is how a test sees that a builder is done.
  size_t BuilderRegistrations() {
    return Machine().Protocols().RegistrationCount(gSystemInfoReadyProtocolGuid);
  }
};

TEST_F(SystemInfoBuilderTest, FillsTheItemsOfADesktopOnceTheReadyProtocolArrives) {
  SetTable(DesktopRecords());
  PutDesktopVariables(Machine());
  SignalReady();
  EXPECT_EQ(DesktopItems(), Items());
  // One text per item, except the memory speed that each device with a speed sets.
  std::set<UINT32> Seen;
  // Insert reports false for a number already in the set, so a repeated item fails here even when
  // both texts are equal and the comparison of the final texts would miss it.
  for (const auto &Call : Texts().Calls) {
    EXPECT_TRUE(Seen.insert(Call.Item).second) << "item " << Call.Item << " set twice";
  }
  EXPECT_EQ((Bytes{1, 0, 2, 0, 0, 0}), ZyCpuFlags());
  EXPECT_EQ(kVolatile, SetupVariable(u"ZyCpuFlags")->Attributes);
  // Byte 1 counts the lines of the Feature Byte. Its 67 characters need two, cut below into 34 and
  // 33.
  EXPECT_EQ((Bytes{0, 2, 0, 0, 0}), SetupMemFlags()) << "the Feature Byte over two lines";
  // The pieces go into the setup strings of both languages, so a split written for one language
  // alone would fail.
  for (const char *Language : {"en-US", "fr-FR"}) {
    EXPECT_EQ(u"3X476J6S6b7B7H7M7R7W7mapaqasaBapaw", SetupString(15, Language));
    EXPECT_EQ(u"bhcAdUdpdqfPfqfugdguh9hWhkhpjQ.Ap", SetupString(16, Language));
  }
  EXPECT_EQ(0u, BuilderRegistrations()) << "the builder closed its event";

  // A second readiness in the same boot finds no builder.
  Texts().Calls.clear();
  // Static, so that the address given to the protocol database stays valid after the test body
  // returns.
  static UINT8 Again = 0;
  Machine().InstallProtocol(gSystemInfoReadyProtocolGuid, &Again);
  EXPECT_TRUE(Texts().Calls.empty());
}

TEST_F(SystemInfoBuilderTest, RecordsInTheProtocolsOwnBuffersGiveTheSameTexts) {
  // As EDK II's SMBIOS driver keeps them: each record apart, outside the
  // published table; and a platform that publishes no table at all.
  for (bool Published : {true, false}) {
    SCOPED_TRACE(Published ? "table published" : "no table published");
    Smbios().SetTable(host::SmbiosTableOf(DesktopRecords()), host::SmbiosPlacement::Apart, Published);
    PutDesktopVariables(Machine());
    // Without this the second round could pass on the texts the first one left.
    Texts().Texts.clear();
    Build();
    EXPECT_EQ(DesktopItems(), Items());
  }
}

// A text of up to 50 characters stays on one line. Beyond that, the tag and the tracking number
// take two lines, while the Feature Byte takes as many lines of 50 as it needs, up to five. The
// characters are then shared out evenly, rounded up: 101 need three lines, 101 / 3 rounds up to
// 34, and the lines hold 34, 34 and 33.
TEST_F(SystemInfoBuilderTest, LongTextsTakeTheLinesTheirLengthsNeed) {
  struct Case {
    const char *What;
    UINT32 Item; // the first of the lines
    size_t Length;
    std::vector<size_t> Lines; // line lengths written into the setup strings; none for one line
    // Index into SetupMemFlags of the byte that tells how this text is laid out.
    size_t FlagByte;
    // For the Feature Byte this is the number of lines, 1 even for an empty text. For the others
    // it is 0 for one line and 1 for more. A long product name changes only this flag; no pieces
    // of it go into the setup strings.
    uint8_t Flag;
  } Cases[] = {
      {"product name", 3, 50, {}, 4, 0},
      {"product name", 3, 51, {}, 4, 1},
      // Byte 0 follows the last text split: the tracking number after the tag.
      {"chassis asset tag", 10, 50, {}, 0, 0},
      {"chassis asset tag", 10, 51, {26, 25}, 0, 0},
      {"asset tracking number", 12, 50, {}, 0, 0},
      {"asset tracking number", 12, 51, {26, 25}, 0, 1},
      {"asset tracking number", 12, 161, {81, 80}, 0, 1},
      {"feature byte", 15, 0, {}, 1, 1},
      {"feature byte", 15, 50, {}, 1, 1},
      {"feature byte", 15, 51, {26, 25}, 1, 2},
      {"feature byte", 15, 101, {34, 34, 33}, 1, 3},
      {"feature byte", 15, 249, {50, 50, 50, 50, 49}, 1, 5},
      {"feature byte", 15, 250, {50, 50, 50, 50, 50}, 1, 5},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.What) + " of " + std::to_string(C.Length));
    const std::string Text = Letters(C.Length);
    std::vector<SmbiosRecord> Records;
    // Only the text under test is long. The other sources get short texts such as "TAG" and
    // "TRACK", so no second split blurs the result.
    if (C.Item == 3) {
      Records.push_back(SystemWith(Text));
    } else {
      Records.push_back(EnclosureWith(C.Item == 10 ? Text : "TAG"));
    }
    SetTable(Records);
    // 324 bytes hold 162 characters, so the 161 of the longest case still leave room for the
    // terminator.
    Machine().Variables().Put(u"ZY_TAGS", gSetupVariableGuid, kNonVolatile,
                              VariableText(Wide(C.Item == 12 ? Text : "TRACK"), 324));
    // 500 bytes hold 250 characters, so the case of 250 fills the variable and has no terminator
    // at all.
    Machine().Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile,
                              VariableText(Wide(C.Item == 15 ? Text : "FEATURE"), 500));
    // The flags outlive a case, so they go back to 0 here. The variable also has to exist, since
    // without it the builder splits nothing.
    Machine().Variables().PutValue(u"SetupMemFlags", gSetupVariableGuid, kVolatile,
                                   std::array<uint8_t, 5>{0, 0, 0, 0, 0});
    // Setup strings keep what earlier cases wrote. A one-line case is therefore compared with the
    // strings as they were just before the build, not with a fixed text.
    const std::vector<std::u16string> Before = {SetupString(C.Item), SetupString(C.Item + 1)};
    Texts().Texts.clear();
    Build();

    EXPECT_EQ(Wide(Text), Item(C.Item).value_or(u"(none)")) << "the service gets the whole text";
    EXPECT_EQ(C.Flag, SetupMemFlags().at(C.FlagByte));
    if (C.Lines.empty()) {
      EXPECT_EQ(Before[0], SetupString(C.Item)) << "one line: the service's text stands";
      EXPECT_EQ(Before[1], SetupString(C.Item + 1));
      continue;
    }
    // Start follows the pieces through the text, so each line must begin where the last one ended.
    // For 101 characters it goes 0, 34, 68, 101, and the final value must be the whole length.
    size_t Start = 0;
    for (size_t Line = 0; Line < C.Lines.size(); Line++) {
      EXPECT_EQ(Wide(Text.substr(Start, C.Lines[Line])), SetupString(UINT32(C.Item + Line)))
          << "line " << Line + 1;
      Start += C.Lines[Line];
    }
    EXPECT_EQ(C.Length, Start);
  }
}

// Each row gives a few records and the texts they must yield. The sizes of mapped ranges are
// added: 2048 MB and 14336 MB (0x400000 to 0x11FFFFF) make 16384 MB. The sum is rounded down to
// whole megabytes, so 0xFFFFFFFF KB shows as 4194303 MB. Battery dates are not checked for sense:
// 0xFFFF gives year 2107, month 15, day 31.
TEST_F(SystemInfoBuilderTest, AssembledAndFormattedTexts) {
  std::vector<uint8_t> Uuid;
  for (uint8_t Byte = 0; Byte < 16; Byte++) {
    // Sixteen different values in rising order, so that swapping the bytes of the leading fields,
    // as is common when printing an SMBIOS UUID, would show at once.
    Uuid.push_back(Byte);
  }
  // In the BIOS rows a string number of 0 means an empty text, while a number past the record's
  // strings means no text, and then item 40 or 41 is not set. Item 1 joins version, two spaces and
  // date, and is cut at 99 characters; items 40 and 41 keep their texts whole.
  struct Case {
    const char *What;
    std::vector<SmbiosRecord> Records;
    std::map<UINT32, std::u16string> Expected; // the items named here; none for an absent one
  } Cases[] = {
      {"version and date",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
            .String(sb::bios::Version, "V1")
            .String(sb::bios::ReleaseDate, "01/02/2023")},
       {{1, u"V1  01/02/2023"}, {40, u"V1"}, {41, u"01/02/2023"}}},
      {"version alone (the date's number past the set)",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
            .String(sb::bios::Version, "V1")
            .Byte(sb::bios::ReleaseDate, 2)},
       {{1, u"V1  "}, {40, u"V1"}}},
      {"date alone (the version's number past the set)",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
            .Byte(sb::bios::Version, 2)
            .String(sb::bios::ReleaseDate, "01/02/2023")},
       {{1, u"01/02/2023"}, {41, u"01/02/2023"}}},
      {"both numbers 0: empty strings",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)},
       {{1, u"  "}, {40, u""}, {41, u""}}},
      {"neither present",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
            .Byte(sb::bios::Version, 1)
            .Byte(sb::bios::ReleaseDate, 2)},
       {{1, u""}}},
      {"a version longer than the line",
       {SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
            .String(sb::bios::Version, Letters(120))
            .String(sb::bios::ReleaseDate, "01/02/2023")},
       {{1, Wide(Letters(99))}, {40, Wide(Letters(120))}, {41, u"01/02/2023"}}},
      {"UUID bytes in their order",
       {SmbiosRecord(sb::system::Type, 1, sb::system::Length).Bytes(sb::system::Uuid, Uuid)},
       {{8, u"000102030405060708090A0B0C0D0E0F"}}},
      {"battery serial and date", {Battery(0x1600, 123, 0x4A21)}, {{28, u"00123 2017/01/01"}}},
      {"two batteries, a third changes nothing",
       {Battery(0x1600, 1, 0x0021), Battery(0x1601, 65535, 0xFFFF), Battery(0x1602, 7, 0x4A21)},
       {{28, u"00001 1980/01/01"}, {29, u"65535 2107/15/31"}}},
      {"one mapped range", {Mapped(0x1300, 0, 0x1FFFFF)}, {{14, u"2048 MB"}}},
      {"two mapped ranges add up",
       {Mapped(0x1300, 0, 0x1FFFFF), Mapped(0x1301, 0x400000, 0x11FFFFF)},
       {{14, u"16384 MB"}}},
      {"the whole 32-bit range", {Mapped(0x1300, 0, 0xFFFFFFFE)}, {{14, u"4194303 MB"}}},
      {"memory speed of the last device with one",
       {SmbiosRecord(sb::device::Type, 0x1100, sb::device::Length)
            .Word(sb::device::Speed, 4800)
            .Word(sb::device::ConfiguredSpeed, 4400),
        SmbiosRecord(sb::device::Type, 0x1101, sb::device::Length)
            .Word(sb::device::Speed, 3200)
            .Word(sb::device::ConfiguredSpeed, 2933),
        SmbiosRecord(sb::device::Type, 0x1102, sb::device::Length).Word(sb::device::ConfiguredSpeed, 1)},
       {{52, u"2933 MHz"}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    SetTable(C.Records);
    Texts().Texts.clear();
    Build();
    // These numbers are checked in every row, including those the row does not name, which must
    // then be absent. Items outside this list may be set by the build and are not looked at.
    for (UINT32 Number : {1u, 8u, 14u, 28u, 29u, 40u, 41u, 52u}) {
      auto Expected = C.Expected.find(Number);
      EXPECT_EQ(Expected == C.Expected.end() ? std::nullopt : std::optional<std::u16string>(Expected->second),
                Item(Number))
          << "item " << Number;
    }
  }
}

// BornOnDate holds the digits as year, month, day: "20240131" is shown as 01/31/2024. Digits past
// the eighth are ignored, and fewer than eight give zeros. ZY_TAGS is taken up to 324 bytes; at
// 326 the tracking number is empty, just as when the variable is missing.
TEST_F(SystemInfoBuilderTest, VariablesOfTheManufacturer) {
  struct Case {
    const char *What;
    // No value means that the variable does not exist in this case, which differs from one that is
    // too short.
    std::optional<Bytes> BornOnDate;
    std::u16string BornOnText;
    std::optional<Bytes> ZyTags;
    std::u16string Tracking;
  } Cases[] = {
      {"the eight digits", Bytes{'2', '0', '2', '4', '0', '1', '3', '1'}, u"01/31/2024",
       VariableText(u"T1", 324), u"T1"},
      {"no variables", std::nullopt, u"00/00/0000", std::nullopt, u""},
      {"a date of seven digits, tags larger than their variable", Bytes{'2', '0', '2', '4', '0', '1', '3'},
       u"00/00/0000", VariableText(u"T1", 326), u""},
      {"more than eight digits, tags that fill the variable without a terminator",
       Bytes{'2', '0', '2', '4', '1', '2', '2', '4', '9'}, u"12/24/2024",
       VariableText(Wide(Letters(162)), 324), Wide(Letters(162))},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    SetTable({EnclosureWith("TAG")});
    // Both go first, because the rows without a value would otherwise read what the row before had
    // stored.
    Machine().Variables().Erase(u"BornOnDate", gBornOnDateGuid);
    Machine().Variables().Erase(u"ZY_TAGS", gSetupVariableGuid);
    if (C.BornOnDate) {
      Machine().Variables().Put(u"BornOnDate", gBornOnDateGuid, kNonVolatile, *C.BornOnDate);
    }
    if (C.ZyTags) {
      Machine().Variables().Put(u"ZY_TAGS", gSetupVariableGuid, kNonVolatile, *C.ZyTags);
    }
    Texts().Texts.clear();
    Build();
    EXPECT_EQ(C.BornOnText, Item(38).value_or(u"(none)"));
    // A missing or oversized variable still sets the item, to an empty text, so "(none)" would be
    // a failure here.
    EXPECT_EQ(C.Tracking, Item(12).value_or(u"(none)"));
  }
}

TEST_F(SystemInfoBuilderTest, FactoryTextsAreTakenUpToTheirEndAndFiveLinesAtMost) {
  // Without a terminator, longer than five lines: the Feature Byte is cut at
  // 250 characters, and Build ID ends with its variable.
  Machine().Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile,
                            VariableText(Wide(Letters(300)), 600));
  // Sixteen bytes are just the eight characters, with no room for a terminator. The text must stop
  // at the size of the variable.
  Machine().Variables().Put(u"BuildId", gFactoryVariableGuid, kNonVolatile, VariableText(u"BUILD-ID", 16));
  Build();
  EXPECT_EQ(Wide(Letters(250)), Item(15).value_or(u"(none)"));
  EXPECT_EQ(5, SetupMemFlags().at(1));
  // Item 19 is the fifth line, 15 + 4, and holds characters 200 to 249.
  EXPECT_EQ(Wide(Letters(250).substr(200)), SetupString(19));
  EXPECT_EQ(u"BUILD-ID", Item(20).value_or(u"(none)"));

  // A variable of one terminator gives an empty text; a missing one none.
  Machine().Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile, VariableText(u"", 2));
  Machine().Variables().Erase(u"BuildId", gFactoryVariableGuid);
  Texts().Texts.clear();
  Build();
  EXPECT_EQ(u"", Item(15).value_or(u"(none)"));
  EXPECT_EQ(std::nullopt, Item(20));
}

TEST_F(SystemInfoBuilderTest, WithoutContextTheCacheLineAndFactoryTextsAreLeftOut) {
  SetTable(DesktopRecords());
  PutDesktopVariables(Machine());
  Build(false);
  std::map<UINT32, std::u16string> Expected = DesktopItems();
  // Item 42 is the cache line, 15 the Feature Byte and 20 the Build ID. Comparing the rest with
  // the full list shows that nothing else depends on the context.
  for (UINT32 Number : {42u, 15u, 20u}) {
    Expected.erase(Number);
  }
  EXPECT_EQ(Expected, Items());
}

TEST_F(SystemInfoBuilderTest, BiosInstallDateIsMadeOnceAndShownOnLaterBoots) {
  Machine().Rtc().Set(2024, 3, 5, 10, 30);
  Build();
  EXPECT_EQ(u"03/05/2024", Item(39).value_or(u"(none)"));
  std::optional<host::Variable> Stored = SetupVariable(u"BiosInstallDate");
  // Stops the test here, since the lines below dereference the value.
  ASSERT_TRUE(Stored);
  EXPECT_EQ(kNonVolatile, Stored->Attributes);
  ASSERT_EQ(16u, Stored->Data.size());
  // The start of an EFI_TIME: the year 2024 is 0x07E8 with its low byte first, then month, day,
  // hour and minute.
  EXPECT_EQ((Bytes{0xE8, 0x07, 3, 5, 10, 30}), Bytes(Stored->Data.begin(), Stored->Data.begin() + 6));

  // The next boot, a year later, shows the stored date and leaves it alone.
  Reboot();
  // Another date than the stored one, so a builder that made the date anew would show 07/09/2025.
  Machine().Rtc().Set(2025, 7, 9);
  host::InstallHii(Machine());
  ASSERT_STATUS(EFI_SUCCESS, StartDriver());
  host::InstallSmbios(Machine());
  InstallSystemInfoTexts(Machine());
  // Starting the driver may write variables too. Clearing the logs last leaves only the writes
  // made from the ready signal on.
  Machine().Variables().ClearLogs();
  SignalReady();
  EXPECT_EQ(u"03/05/2024", Item(39).value_or(u"(none)"));
  EXPECT_TRUE(Machine().Variables().WritesOf(u"BiosInstallDate").empty());
  EXPECT_EQ(Stored->Data, SetupVariable(u"BiosInstallDate")->Data);
}

// The date is shown only if it could be read or stored. A stored value needs at least its year,
// month and day, 4 bytes; 2 bytes show nothing. Whatever is stored stays as it is, even if it is
// too short or cannot be read, so a passing fault does not replace the first date.
TEST_F(SystemInfoBuilderTest, BiosInstallDateWithoutClockStoreOrWholeDate) {
  struct Case {
    const char *What;
    EFI_STATUS Clock;
    EFI_STATUS Store;
    std::optional<Bytes> Stored;
    std::optional<std::u16string> Shown;
  } Cases[] = {
      {"no clock", EFI_DEVICE_ERROR, EFI_SUCCESS, std::nullopt, std::nullopt},
      {"no store", EFI_SUCCESS, EFI_OUT_OF_RESOURCES, std::nullopt, std::nullopt},
      {"a stored year alone", EFI_SUCCESS, EFI_SUCCESS, Bytes{0xE8, 0x07}, std::nullopt},
      {"a stored date without time", EFI_SUCCESS, EFI_SUCCESS, Bytes{0xE8, 0x07, 12, 31}, u"12/31/2024"},
      {"a stored date that cannot be read now", EFI_SUCCESS, EFI_SUCCESS, Bytes(16, 7), std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Machine().Variables().Erase(u"BiosInstallDate", gSetupVariableGuid);
    if (C.Stored) {
      Machine().Variables().Put(u"BiosInstallDate", gSetupVariableGuid, kNonVolatile, *C.Stored);
    }
    Machine().Rtc().FailGetTime(C.Clock);
    Machine().Variables().ClearFailures();
    if (C.Store != EFI_SUCCESS) {
      Machine().Variables().FailSetVariable(u"BiosInstallDate", C.Store);
    }
    // The row that cannot be read is known by its 16 bytes. A new row with a value of that size
    // would get the read failure as well.
    const bool Unreadable = C.Stored && C.Stored->size() == 16;
    if (Unreadable) {
      Machine().Variables().FailGetVariable(u"BiosInstallDate", EFI_DEVICE_ERROR);
    }
    Texts().Texts.clear();
    Build();
    Machine().Variables().ClearFailures();
    EXPECT_EQ(C.Shown, Item(39));
    std::optional<host::Variable> Now = SetupVariable(u"BiosInstallDate");
    // With nothing stored before, nothing may be stored afterwards either: neither a failed clock
    // nor a failed write leaves a partial date.
    EXPECT_EQ(C.Stored, Now ? std::optional<Bytes>(Now->Data) : std::nullopt) << "never rewritten";
  }
}

TEST_F(SystemInfoBuilderTest, WithoutSmbiosOrTheStringServiceNothingIsSetOrWritten) {
  SetTable(DesktopRecords());
  PutDesktopVariables(Machine());
  // SMBIOS has to come first. That round uses up the one builder waiting for the ready signal, and
  // the second round can then only call Build.
  const EFI_GUID *Missing[] = {&gEfiSmbiosProtocolGuid, &gSystemInfoStringProtocolGuid};
  for (const EFI_GUID *Guid : Missing) {
    SCOPED_TRACE(Guid == Missing[0] ? "no SMBIOS" : "no string service");
    EFI_HANDLE Handle = Machine().Protocols().HandlesWith(*Guid).at(0);
    // Kept so that the same interface can be installed again at the end of the round, as the next
    // round needs it.
    VOID *Interface = Machine().Protocols().Interface(Handle, *Guid);
    ASSERT_STATUS(EFI_SUCCESS,
                  BS->UninstallProtocolInterface(Handle, const_cast<EFI_GUID *>(Guid), Interface));
    Machine().Variables().ClearLogs();
    // The first through the platform's trigger, the event then closed all the same.
    if (Guid == Missing[0]) {
      SignalReady();
      // Giving up must close the event too, or the builder would run again at a later installation
      // of the protocol.
      EXPECT_EQ(0u, BuilderRegistrations());
    } else {
      Build();
    }
    EXPECT_TRUE(Texts().Calls.empty());
    EXPECT_TRUE(Machine().Variables().WriteLog().empty());
    Handle = nullptr; // the last protocol took its handle with it
    ASSERT_STATUS(EFI_SUCCESS, BS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(Guid),
                                                            EFI_NATIVE_INTERFACE, Interface));
  }
}

TEST_F(SystemInfoBuilderTest, ARefusedTextSkipsOnlyItsSplit) {
  SetTable({EnclosureWith(Letters(60))});
  Machine().Variables().Put(u"ZY_TAGS", gSetupVariableGuid, kNonVolatile,
                            VariableText(Wide(Letters(70)), 324));
  // Item 10 is the asset tag. Its 60 characters would otherwise be split, with the second part in
  // string 11.
  Texts().Failures[10] = EFI_DEVICE_ERROR;
  const std::u16string Before = SetupString(11);
  Build();
  EXPECT_EQ(Before, SetupString(11)) << "no second line for a tag the service refused";
  // 70 characters make two lines of 35, so string 13 starts at character 35.
  EXPECT_EQ(Wide(Letters(70).substr(35)), SetupString(13)) << "the tracking number is split all the same";
  EXPECT_EQ(1, SetupMemFlags().at(0));
}

TEST_F(SystemInfoBuilderTest, WithoutSetupMemFlagsNoTextIsSplit) {
  // Product name, tag and, below, Feature Byte are each over 50 characters, so each would be split
  // or flagged if the flag variable were there.
  SetTable({SystemWith(Letters(51)), EnclosureWith(Letters(51))});
  Machine().Variables().Put(u"FactoryConfig", gFactoryVariableGuid, kNonVolatile,
                            VariableText(Wide(Letters(60)), 500));
  Machine().Variables().Erase(u"SetupMemFlags", gSetupVariableGuid);
  const std::u16string Tag2 = SetupString(11), Feature2 = SetupString(16);
  Build();
  EXPECT_EQ(Wide(Letters(51)), Item(3).value_or(u"(none)"));
  EXPECT_EQ(Tag2, SetupString(11));
  EXPECT_EQ(Feature2, SetupString(16));
  EXPECT_FALSE(SetupVariable(u"SetupMemFlags")) << "nothing recreates it";
}

TEST_F(SystemInfoBuilderTest, AFailedAllocationSkipsOnlyTheItemsThatNeededIt) {
  SetTable(DesktopRecords());
  PutDesktopVariables(Machine());
  // The count runs for the whole life of the machine, so the difference around one undisturbed
  // build gives the number of allocations to fail in turn.
  const uint64_t First = Machine().Memory().RequestCount();
  Build();
  const uint64_t Requests = Machine().Memory().RequestCount() - First;
  const std::map<UINT32, std::u16string> Full = Items();
  ASSERT_EQ(DesktopItems(), Full);
  // Guards the loop below: with few or no requests it would pass without testing much.
  ASSERT_GT(Requests, 20u);

  // What one allocation may take with it: a whole BIOS record (its line
  // buffer), every memory-slot line (their size table), else one item.
  const std::set<UINT32> Bios = {1, 40, 41}, Slots = {53, 54, 69, 70};
  for (uint64_t N = 1; N <= Requests; N++) {
    SCOPED_TRACE("allocation " + std::to_string(N));
    Texts().Texts.clear();
    Machine().Memory().FailNthAllocation(N);
    Build();
    // A build that skips work may make fewer than N requests, and a failure still pending would
    // then hit a later round.
    Machine().Memory().ClearAllocationFailures();
    std::set<UINT32> Missing;
    for (const auto &[Number, Text] : Full) {
      auto Found = Items().find(Number);
      if (Found == Items().end()) {
        Missing.insert(Number);
      } else if (Found->second != Text) {
        // An item may be missing, but it must not be cut short or otherwise altered.
        ADD_FAILURE() << "item " << Number << " changed";
      }
    }
    EXPECT_LE(Items().size(), Full.size());
    // The missing items must all fit in one group; one from each group together would mean that a
    // single failure spread too far. std::includes needs sorted ranges, which std::set provides.
    const bool OneGroup = Missing.size() <= 1 ||
                          std::includes(Bios.begin(), Bios.end(), Missing.begin(), Missing.end()) ||
                          std::includes(Slots.begin(), Slots.end(), Missing.begin(), Missing.end());
    EXPECT_TRUE(OneGroup) << Missing.size() << " items missing";
  }
}

} // namespace
} // namespace setuptest
