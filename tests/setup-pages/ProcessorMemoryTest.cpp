// The processor, cache and memory-slot lines: the texts made of the
// processor records (and of CPUID and MSR 0x8B on the machine), the cache
// sizes each processor names, and the slot lines and device counts of the
// memory arrays.
#include "SystemInfoTest.h"

#include "system-info/SystemInfoBuilder.h"

#include <Guid/SetupVariables.h>

#include <string>

namespace setuptest {
namespace {

namespace sb = host::smbios;
using host::SmbiosRecord;
using Bytes = std::vector<uint8_t>;

// Starts a processor record that a test extends by chaining further fields. A cache handle of
// 0xFFFF means that the processor names no cache of that level.
SmbiosRecord Processor(uint16_t Handle, uint16_t L1 = 0xFFFF, uint16_t L2 = 0xFFFF, uint16_t L3 = 0xFFFF) {
  return SmbiosRecord(sb::processor::Type, Handle, sb::processor::Length)
      .Word(sb::processor::L1CacheHandle, L1)
      .Word(sb::processor::L2CacheHandle, L2)
      .Word(sb::processor::L3CacheHandle, L3);
}
// Installed is the raw size word, in the form FormatCacheSize reads: bit 15 selects units of 64
// KB, so 0x8010 stands for 1 MB.
SmbiosRecord Cache(uint16_t Handle, uint16_t Configuration, uint8_t Type, uint16_t Installed) {
  return SmbiosRecord(sb::cache::Type, Handle, sb::cache::Length)
      .Word(sb::cache::Configuration, Configuration)
      .Word(sb::cache::InstalledSize, Installed)
      .Byte(sb::cache::SystemCacheType, Type);
}
SmbiosRecord Array(uint16_t Handle, uint16_t Devices) {
  return SmbiosRecord(sb::array::Type, Handle, sb::array::Length).Word(sb::array::NumberOfDevices, Devices);
}
// Without a maker, the maker's string number lies past the set.
SmbiosRecord Device(uint16_t Handle, uint16_t ArrayHandle, uint16_t Size, std::string_view Locator,
                    std::optional<std::string_view> Maker = std::nullopt) {
  SmbiosRecord Record = SmbiosRecord(sb::device::Type, Handle, sb::device::Length)
                            .Word(sb::device::ArrayHandle, ArrayHandle)
                            .Word(sb::device::Size, Size)
                            .String(sb::device::DeviceLocator, Locator);
  return Maker ? Record.String(sb::device::Manufacturer, *Maker)
               : Record.Byte(sb::device::Manufacturer, 0xFF);
}
// Widens character by character, which is enough for the plain ASCII texts used here.
std::u16string Wide(std::string_view Text) {
  return std::u16string(Text.begin(), Text.end());
}

class ProcessorMemoryTest : public SystemInfoTest {
protected:
  // PlatformSupport as the entry wrote it, with byte 7 set as given.
  void SetMicrocodeByte(uint8_t Value) {
    // The variable is read back and written again as a whole, because the builder also depends on
    // its size: with another size there is no microcode line. at() throws if the data is too short
    // to have a byte 7.
    std::optional<host::Variable> Support = SetupVariable(u"PlatformSupport");
    ASSERT_TRUE(Support);
    Support->Data.at(7) = Value;
    Machine().Variables().Put(u"PlatformSupport", gSetupVariableGuid, kVolatile, Support->Data);
  }
  void Rebuild(const std::vector<SmbiosRecord> &Records) {
    SetTable(Records);
    // Item would otherwise still find lines of an earlier build, and a line that this build leaves
    // out would go unnoticed.
    Texts().Texts.clear();
    Build();
  }
};

TEST(FormatCacheSize, KilobytesUpToTheLargestWholeUnit) {
  // With bit 15 set the other bits count 64 KB each: 0x8010 is 16 * 64 = 1024 KB, so 1 MB, and
  // 0xFFFF is 32767 * 64 = 2097088 KB. A larger unit is used only when it divides evenly, so 1280
  // stays in KB and 2048 becomes 2 MB.
  struct Case {
    UINT16 Raw;
    const char16_t *Text;
  } Cases[] = {
      {48, u"48 KB"},  {1280, u"1280 KB"},    {2048, u"2 MB"},           {0x8010, u"1 MB"},
      {0, u"0"},       {0x8000, u"0"},        {0x8000 | 16384, u"1 GB"}, {0xFFFF, u"2097088 KB"},
      {1024, u"1 MB"}, {0x7FFF, u"32767 KB"},
  };
  for (const Case &C : Cases) {
    CHAR16 Text[SetupPages::CACHE_SIZE_TEXT_LENGTH];
    SetupPages::FormatCacheSize(C.Raw, Text);
    EXPECT_STR16_EQ(C.Text, Text) << "raw " << C.Raw;
  }
}

TEST(GetProcessorItems, TwoProcessorsHaveItems) {
  struct Case {
    UINTN Index;
    // The numbers of the text items that each line goes to. The second processor's items each
    // follow directly after the first's, as 44 and 45 do; an index past the second gives 0
    // throughout.
    UINT32 Type, Stepping, Speed, Cores, Cache, Microcode;
  } Cases[] = {
      {0, 44, 48, 46, 119, 42, 50},
      {1, 45, 49, 47, 120, 43, 51},
      {2, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &C : Cases) {
    UINT32 Items[6] = {};
    SetupPages::GetProcessorItems(C.Index, &Items[0], &Items[1], &Items[2], &Items[3], &Items[4], &Items[5]);
    EXPECT_EQ((std::vector<UINT32>{C.Type, C.Stepping, C.Speed, C.Cores, C.Cache, C.Microcode}),
              std::vector<UINT32>(Items, Items + 6))
        << "index " << C.Index;
  }
  UINT32 Cache = 0;
  SetupPages::GetProcessorItems(1, nullptr, nullptr, nullptr, nullptr, &Cache, nullptr);
  EXPECT_EQ(43u, Cache) << "any out-parameter may be left out";
}

TEST_F(ProcessorMemoryTest, ProcessorLines) {
  // The stepping is the lowest hexadecimal digit of the processor id, so 0x000906EA gives A. The
  // speed keeps four digits and the core count two, cut from the right: 12345 becomes 1234 and 128
  // becomes 12.
  struct Case {
    const char *What;
    SmbiosRecord Record;
    std::map<UINT32, std::u16string> Expected; // items 44, 46, 48, 119
  } Cases[] = {
      {"a desktop processor",
       Processor(0x0400)
           .String(sb::processor::Version, "Core i7")
           .Dword(sb::processor::ProcessorId, 0x000906EA)
           .Word(sb::processor::CurrentSpeed, 3200)
           .Byte(sb::processor::CoreCount, 8),
       {{44, u"Core i7"}, {46, u"3200 MHz"}, {48, u"A"}, {119, u"8"}}},
      {"digits beyond the widths are cut",
       Processor(0x0400)
           .Dword(sb::processor::ProcessorId, 0xFFFFFFF5)
           .Word(sb::processor::CurrentSpeed, 12345)
           .Byte(sb::processor::CoreCount, 128),
       {{44, u""}, {46, u"1234 MHz"}, {48, u"5"}, {119, u"12"}}},
      {"nothing known",
       Processor(0x0400).Byte(sb::processor::Version, 3),
       {{46, u"0 MHz"}, {48, u"0"}, {119, u"0"}}},
      {"an old record without the core count",
       Processor(0x0400).Word(sb::processor::CurrentSpeed, 800).Shorten(0x20),
       {{44, u""}, {46, u"800 MHz"}, {48, u"0"}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Rebuild({C.Record});
    std::map<UINT32, std::u16string> Shown;
    for (UINT32 Number : {44u, 46u, 48u, 119u}) {
      // A line that was not set is left out of the map, so it differs from one set to an empty
      // text. Version string number 3, which the record lacks, gives no item 44, while a record
      // without a version number gives an empty one. A record that ends before the core count has
      // no item 119, but a count of 0 shows "0".
      if (auto Text = Item(Number)) {
        Shown[Number] = *Text;
      }
    }
    EXPECT_EQ(C.Expected, Shown);
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0}), ZyCpuFlags());
  }
}

TEST_F(ProcessorMemoryTest, MicrocodeRevision) {
  // With PlatformSupport byte 7 set: the revision CPUID leaf 1 loads, after
  // the register was cleared; otherwise the register as it is, all 64 bits.
  Machine().Platform().SetMicrocodeRevision(0xF4);
  // An old revision, 2A in the upper half of the register. If the register were not cleared and
  // loaded again, this would show instead of F4.
  Machine().Platform().SetMsr(0x8B, 0x0000002A00000000);
  SetMicrocodeByte(1);
  Rebuild({Processor(0x0400)});
  EXPECT_EQ(u"F4", Item(50).value_or(u"(none)"));
  // Asserted, because back() below needs at least one write. The last write has to be the clearing
  // one, with the value 0.
  ASSERT_FALSE(Machine().Platform().MsrWrites().empty());
  EXPECT_EQ(0x8Bu, Machine().Platform().MsrWrites().back().Index);
  EXPECT_EQ(0u, Machine().Platform().MsrWrites().back().Value);

  SetMicrocodeByte(0);
  Machine().Platform().SetMsr(0x8B, 0x123456789ABCDEF0);
  // The writes made so far; the next build must not add to them.
  const size_t Writes = Machine().Platform().MsrWrites().size();
  Rebuild({Processor(0x0400)});
  EXPECT_EQ(u"123456789ABCDEF0", Item(50).value_or(u"(none)"));
  EXPECT_EQ(Writes, Machine().Platform().MsrWrites().size()) << "the register is only read";

  // Without PlatformSupport, or with one of another size: no line.
  for (bool Present : {false, true}) {
    Machine().Variables().Erase(u"PlatformSupport", gSetupVariableGuid);
    if (Present) {
      // Every byte is 1, byte 7 included, so the size is what keeps the line away.
      Machine().Variables().Put(u"PlatformSupport", gSetupVariableGuid, kVolatile, Bytes(38, 1));
    }
    Rebuild({Processor(0x0400)});
    EXPECT_EQ(std::nullopt, Item(50));
  }
}

TEST_F(ProcessorMemoryTest, TwoProcessorsAndTheirCaches) {
  // The first processor names only the 48 KB data cache, but the 32 KB instruction cache is added
  // to it: 80 KB. Its 24576 KB at level 3 become 24 MB. The second has the same 80 KB without
  // naming a level-1 cache, then 2048 KB as 2 MB and 0x8010 as 1 MB.
  Rebuild({
      Cache(0x0700, sb::cache::Level1, sb::cache::Data, 48),
      Cache(0x0701, sb::cache::Level1, sb::cache::Instruction, 32),
      Cache(0x0702, sb::cache::Level2, sb::cache::Unified, 1280),
      Cache(0x0703, sb::cache::Level3, sb::cache::Unified, 24576),
      Cache(0x0712, sb::cache::Level2, sb::cache::Unified, 2048),
      Cache(0x0713, sb::cache::Level3, sb::cache::Unified, 0x8010),
      Processor(0x0400, 0x0700, 0x0702, 0x0703).String(sb::processor::Version, "First"),
      // The second names other level-2 and level-3 caches; the level-1 ones
      // of the table are its own by their level and kind.
      Processor(0x0401, 0xFFFF, 0x0712, 0x0713).String(sb::processor::Version, "Second"),
      Processor(0x0402, 0x0700, 0x0702, 0x0703).String(sb::processor::Version, "Third"),
  });
  EXPECT_EQ(u"80 KB / 1280 KB / 24 MB", Item(42).value_or(u"(none)"));
  EXPECT_EQ(u"80 KB / 2 MB / 1 MB", Item(43).value_or(u"(none)"));
  EXPECT_EQ(u"First", Item(44).value_or(u"(none)"));
  EXPECT_EQ(u"Second", Item(45).value_or(u"(none)"));
  // Bytes 0 and 1 stand for the two processors; with a single one only byte 0 is set.
  EXPECT_EQ((Bytes{1, 1, 0, 0, 0, 0}), ZyCpuFlags()) << "a third processor changes nothing";
  for (const auto &Call : Texts().Calls) {
    EXPECT_NE(u"Third", Call.Text);
  }
}

TEST_F(ProcessorMemoryTest, CacheListsKeepTwoOfEachLevel) {
  Rebuild({
      // Level 2: the third record finds its list full.
      Cache(0x0702, sb::cache::Level2, sb::cache::Unified, 256),
      Cache(0x0712, sb::cache::Level2, sb::cache::Unified, 512),
      Cache(0x0722, sb::cache::Level2, sb::cache::Unified, 1024),
      // A level-4 cache counts as a level-1 one, matched by handle only.
      Cache(0x0704, 0x0083, sb::cache::Unified, 8192),
      // Of two matches the later slot wins.
      Cache(0x0700, sb::cache::Level1, sb::cache::Data, 32),
      Cache(0x0710, sb::cache::Level1, sb::cache::Data, 48),
      Processor(0x0400, 0x0704, 0x0722),
      Processor(0x0401, 0xFFFF, 0x0712),
  });
  // The cache named at level 2 was the third of its level and was not kept, so the size is 0
  // although the table has the record. 8240 is not a multiple of 1024 and stays in KB.
  EXPECT_EQ(u"8240 KB / 0 / 0", Item(42).value_or(u"(none)")) << "48 KB data + 8192 KB by handle, no level 2";
  // This processor names no level-1 cache, so the 8192 KB one is not added and the later of the
  // two data caches, 48 KB, stands alone.
  EXPECT_EQ(u"48 KB / 512 KB / 0", Item(43).value_or(u"(none)"));
}

TEST_F(ProcessorMemoryTest, MemoryDeviceDescriptions) {
  struct Case {
    const char *What;
    SmbiosRecord Record;
    // No value means that the line was never set, which is not the same as an empty text.
    std::optional<std::u16string> Label, Description;
  } Cases[] = {
      {"extended size",
       Device(0x1100, 0x1000, 0x7FFF, "DIMM1", "Samsung").Dword(sb::device::ExtendedSize, 32768), u"DIMM1",
       u"32 GB Samsung"},
      {"empty slot", Device(0x1100, 0x1000, 0, "DIMM1", "Samsung"), u"DIMM1", u"Empty"},
      {"size unknown", Device(0x1100, 0x1000, 0xFFFF, "DIMM1"), u"DIMM1", u"Empty"},
      {"maker 0000", Device(0x1100, 0x1000, 8192, "DIMM1", "0000"), u"DIMM1", u"8 GB"},
      {"maker 00000 is a maker", Device(0x1100, 0x1000, 8192, "DIMM1", "00000"), u"DIMM1", u"8 GB 00000"},
      {"no maker string", Device(0x1100, 0x1000, 16384, "DIMM1"), u"DIMM1", u"16 GB"},
      {"maker string number 0: an empty maker", Device(0x1100, 0x1000, 16384, "DIMM1", ""), u"DIMM1",
       u"16 GB "},
      {"no locator", Device(0x1100, 0x1000, 4096, "").Byte(sb::device::DeviceLocator, 9), std::nullopt,
       u"4 GB"},
      {"the largest size",
       Device(0x1100, 0x1000, 0x7FFF, "DIMM1").Dword(sb::device::ExtendedSize, 0xFFFFFFFF), u"DIMM1",
       u"4194303 GB"},
      {"size in kilobytes: not numbered", Device(0x1100, 0x1000, 0x8000 | 512, "DIMM1"), std::nullopt,
       std::nullopt},
      {"extended size missing: not numbered", Device(0x1100, 0x1000, 0x7FFF, "DIMM1").Shorten(0x1C),
       std::nullopt, std::nullopt},
  };
  // A size word of 0x7FFF sends the builder to the extended size in megabytes: 32768 gives 32 GB.
  // All 32 bits of it count and the remainder is dropped, so 0xFFFFFFFF gives 4194303 GB.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Rebuild({Array(0x1000, 1), C.Record});
    // Items 53 and 69 are the label and the description of the first device of the first array.
    EXPECT_EQ(C.Label, Item(53));
    EXPECT_EQ(C.Description, Item(69));
    // The count comes from the array record, so it is 1 even when the device itself gets no
    // number.
    EXPECT_EQ((Bytes{0, 0, 1, 0, 0, 0}), ZyCpuFlags());
  }
}

TEST_F(ProcessorMemoryTest, TwoArraysOfSixteenDevices) {
  // Both arrays first, then the devices: numbering restarts with the second
  // array, so devices 1 to 16 run on; the array handle picks the block.
  std::vector<SmbiosRecord> Records = {Array(0x1000, 8), Array(0x1001, 0x0108)};
  // One device more than the sixteen that are shown. The sizes are in megabytes, so device n reads
  // "n GB", and the largest, 17 * 1024 = 17408, still lies below the 0x7FFF that would call for an
  // extended size.
  for (uint16_t Number = 1; Number <= 17; Number++) {
    Records.push_back(Device(uint16_t(0x1100 + Number), Number <= 8 ? 0x1000 : 0x1001,
                             uint16_t(1024 * Number), "SLOT" + std::to_string(Number)));
  }
  Rebuild(Records);
  // Each array has a block of eight: labels from item 53 and descriptions from 69 for the first,
  // labels from 61 and descriptions from 77 for the second.
  for (UINT32 Position = 1; Position <= 8; Position++) {
    EXPECT_EQ(Wide("SLOT" + std::to_string(Position)), Item(52 + Position).value_or(u"(none)"));
    EXPECT_EQ(Wide(std::to_string(Position) + " GB"), Item(68 + Position).value_or(u"(none)"));
    EXPECT_EQ(Wide("SLOT" + std::to_string(Position + 8)), Item(60 + Position).value_or(u"(none)"));
    EXPECT_EQ(Wide(std::to_string(Position + 8) + " GB"), Item(76 + Position).value_or(u"(none)"));
  }
  for (const auto &Call : Texts().Calls) {
    EXPECT_NE(u"SLOT17", Call.Text) << "devices after the sixteenth are not shown";
  }
  // Bytes 2 and 3 hold the first array's count and bytes 4 and 5 the second's, as their records
  // state them: 0x0108 becomes 8, 1, although nine devices were given for that array.
  EXPECT_EQ((Bytes{0, 0, 8, 0, 8, 1}), ZyCpuFlags()) << "the counts of both arrays, little-endian";

  // Each array before its own devices: the second's devices start again at
  // position 1; a third array is not counted.
  Rebuild({Array(0x1000, 2), Device(0x1101, 0x1000, 2048, "A1"), Device(0x1102, 0x1000, 2048, "A2"),
           Array(0x1001, 1), Device(0x1103, 0x1001, 4096, "B1"), Array(0x1002, 5),
           Device(0x1104, 0x1002, 4096, "C1")});
  EXPECT_EQ(u"A1", Item(53).value_or(u"(none)"));
  EXPECT_EQ(u"A2", Item(54).value_or(u"(none)"));
  // B1 took position 1 after the second array and C1 takes position 2. Its handle is not that of
  // the first array, so it lands in the second block, at 60 + 2.
  EXPECT_EQ(u"C1", Item(62).value_or(u"(none)")) << "device 2 after the second array, of another array";
  EXPECT_EQ(u"B1", Item(61).value_or(u"(none)"));
  EXPECT_EQ((Bytes{0, 0, 2, 0, 1, 0}), ZyCpuFlags());
}

TEST_F(ProcessorMemoryTest, AnUnreadableZyCpuFlagsEndsTheSlotLines) {
  // Set before Rebuild, since the build itself is what writes the variable.
  Machine().Variables().FailSetVariable(u"ZyCpuFlags", EFI_DEVICE_ERROR, gSetupVariableGuid, 0);
  // The array record is where the count has to be stored. The device ahead of it already has its
  // line by then, and the one after it must get none.
  Rebuild({Device(0x1100, 0x0000, 1024, "BEFORE"), Array(0x1000, 1), Device(0x1101, 0x1000, 1024, "AFTER")});
  EXPECT_EQ(u"BEFORE", Item(53).value_or(u"(none)")) << "a device before any array is of the first";
  for (const auto &Call : Texts().Calls) {
    EXPECT_NE(u"AFTER", Call.Text);
  }
}

} // namespace
} // namespace setuptest
