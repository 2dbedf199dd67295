// The SMBIOS walk over tables no firmware should make: every record found,
// each read only inside the table (the sanitizer build would report a byte
// past it), and the builder losing only the items of a broken record.
#include "SystemInfoTest.h"

#include "system-info/SmbiosWalk.h"

#include <Library/MemoryAllocationLib.h>

#include <string>

namespace setuptest {
namespace {

namespace sb = host::smbios;
using host::SmbiosRecord;
using Bytes = std::vector<uint8_t>;

// What the walk makes of one record.
struct Seen {
  uint8_t Type;
  uint16_t Handle;
  // The length the walk reports, which can differ from the record's own length byte: a record that
  // claims 0x40 bytes with fewer left in the table is expected with just the bytes that are left.
  size_t FormattedSize;
  std::vector<std::string> Strings; // strings 1, 2, ... until the first absent one
  bool operator==(const Seen &) const = default;
};
// Used by gtest to print mismatching records; the type is widened to int because a uint8_t would
// be written as a character.
std::ostream &operator<<(std::ostream &Out, const Seen &S) {
  Out << "{type " << int(S.Type) << ", handle " << S.Handle << ", " << S.FormattedSize << " bytes, strings";
  for (const std::string &Text : S.Strings) {
    Out << " \"" << Text << "\"";
  }
  return Out << "}";
}

class SmbiosWalkTest : public MachineTest {
protected:
  // Lets SmbiosWalkNext fill one reused Record until it returns false, so whatever a case compares
  // is copied into a Seen before the next step.
  std::vector<Seen> Walk(const Bytes &Table) {
    host::SmbiosServices &Smbios = host::InstallSmbios(Machine());
    Smbios.SetTable(Table);
    SetupPages::SMBIOS_WALK Walk;
    SetupPages::SmbiosWalkStart(&Walk, &Smbios.Protocol);
    std::vector<Seen> Records;
    SetupPages::SMBIOS_RECORD Record;
    while (SetupPages::SmbiosWalkNext(&Walk, &Record)) {
      Seen S{Record.Type, Record.Handle, Record.FormattedSize, {}};
      // Starts at 1 because number 0 gives an empty string, not an absent one. The bound stops
      // short of 255, as a UINT8 wraps to 0 after it and a test for <= 255 could not end the loop.
      for (UINT8 Number = 1; Number < 255; Number++) {
        CHAR16 *Text = SetupPages::GetSmbiosString(Record, Number);
        if (Text == nullptr) {
          break;
        }
        std::u16string Wide = host::testing::TakePoolText(Text);
        S.Strings.emplace_back(Wide.begin(), Wide.end());
      }
      Records.push_back(S);
    }
    return Records;
  }
};

// Joins the parts as they are and adds no end record, so the last part's final byte is also the
// table's last.
Bytes Concat(std::vector<Bytes> Parts) {
  Bytes All;
  for (const Bytes &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// Good stands before most of the broken records to show that the walk had already reported it
// intact. A claimed length of 0x40 is cut to the remaining bytes, which here are the formatted
// area plus the two NULs that close its empty string set, hence Length + 2 and no strings.
TEST_F(SmbiosWalkTest, EveryRecordIsReadInsideTheTable) {
  const Bytes Good =
      SmbiosRecord(sb::board::Type, 0x0002, sb::board::Length).String(sb::board::Product, "8B3D").Encode();
  const Seen GoodSeen = {2, 0x0002, sb::board::Length, {"8B3D"}};
  struct Case {
    const char *What;
    Bytes Table;
    // A string counts only if its NUL lies inside the table: "abc", NUL, "def" gives just "abc",
    // and a lone unterminated "abc" gives nothing. A length byte of 2 is reported as it stands,
    // without strings, and the Good record behind it is still found. Three bytes of a four-byte
    // header make no record.
    std::vector<Seen> Expected;
  } Cases[] = {
      {"a zero-length table", {}, {}},
      {"a well-formed table",
       host::SmbiosTableOf(
           {SmbiosRecord(sb::board::Type, 0x0002, sb::board::Length).String(sb::board::Product, "8B3D")}),
       {GoodSeen, {127, 0xFEFF, 4, {}}}},
      {"a formatted length past the table",
       Concat({Good, SmbiosRecord(sb::system::Type, 0x0001, sb::system::Length).LengthByte(0x40).Encode()}),
       {GoodSeen, {1, 0x0001, sb::system::Length + 2, {}}}},
      {"a formatted length that ends with the table",
       Concat({Good, Bytes{1, 8, 1, 0, 1, 2, 3, 4}}),
       {GoodSeen, {1, 0x0001, 8, {}}}},
      {"a string set without its closing NULs",
       Concat({Good, SmbiosRecord(sb::system::Type, 0x0001, 8)
                         .RawStrings({'a', 'b', 'c', 0, 'd', 'e', 'f'})
                         .Encode()}),
       {GoodSeen, {1, 0x0001, 8, {"abc"}}}},
      {"a string set without any NUL",
       Concat({Good, SmbiosRecord(sb::system::Type, 0x0001, 8).RawStrings({'a', 'b', 'c'}).Encode()}),
       {GoodSeen, {1, 0x0001, 8, {}}}},
      {"a formatted length shorter than the header",
       Concat({Good, SmbiosRecord(sb::system::Type, 0x0001, 8).Bytes(4, {9, 9, 9, 9}).LengthByte(2).Encode(),
               Good}),
       {GoodSeen, {1, 0x0001, 2, {}}, GoodSeen}},
      {"a table that ends inside a header", Concat({Good, Bytes{1, 0x1B, 1}}), {GoodSeen}},
      {"a record shorter than its type's fields",
       host::SmbiosTableOf({SmbiosRecord(sb::system::Type, 0x0001, sb::system::Length)
                                .String(sb::system::ProductName, "Desk")
                                .Shorten(0x06)},
                           false),
       {{1, 0x0001, 6, {"Desk"}}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Expected, Walk(C.Table));
  }
}

// The record is 0x0A bytes long, so offsets 0 to 9 are inside it and 0x0A is the first one
// outside.
TEST_F(SmbiosWalkTest, FieldsAndStringNumbersOutsideTheRecordAreAbsent) {
  host::SmbiosServices &Smbios = host::InstallSmbios(Machine());
  Smbios.SetTable(host::SmbiosTableOf({SmbiosRecord(sb::system::Type, 0x0001, 0x0A)
                                           .String(sb::system::ProductName, "One")
                                           .Byte(sb::system::SerialNumber, 2)
                                           .Byte(0x08, 0x11)
                                           .Byte(0x09, 0x22)}));
  SetupPages::SMBIOS_WALK Walk;
  SetupPages::SmbiosWalkStart(&Walk, &Smbios.Protocol);
  SetupPages::SMBIOS_RECORD Record;
  ASSERT_TRUE(SetupPages::SmbiosWalkNext(&Walk, &Record));
  UINT16 Word = 0;
  EXPECT_TRUE(SetupPages::SmbiosReadUint16(Record, 0x08, &Word));
  // Little-endian: 0x11 at offset 8 is the low byte and 0x22 at offset 9 the high one.
  EXPECT_EQ(0x2211, Word);
  // Preset to ones so that the zero expected below can only have been written by the failing read.
  UINT32 Dword = 0xFFFFFFFF;
  EXPECT_FALSE(SetupPages::SmbiosReadUint32(Record, 0x08, &Dword))
      << "two of its bytes lie beyond the record";
  EXPECT_EQ(0u, Dword);
  UINT8 Byte = 0;
  EXPECT_FALSE(SetupPages::SmbiosReadUint8(Record, 0x0A, &Byte));
  // MAX_UINTN plus the field's one byte wraps to 0, and 4 plus MAX_UINTN wraps to 3; a bounds
  // check that compared the plain sum with the record's length would accept both.
  EXPECT_FALSE(SetupPages::SmbiosReadUint8(Record, MAX_UINTN, &Byte));
  EXPECT_FALSE(SetupPages::SmbiosHasField(Record, 4, MAX_UINTN));

  CHAR16 *Text = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, SetupPages::GetSmbiosStringAt(Record, sb::system::ProductName, &Text));
  EXPECT_EQ(u"One", host::testing::TakePoolText(Text));
  // Text still holds the pointer from the successful call before, so the null expected after this
  // one shows that a failing call clears the output.
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::GetSmbiosStringAt(Record, sb::system::SerialNumber, &Text))
      << "number 2 of a set of one";
  EXPECT_EQ(nullptr, Text);
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::GetSmbiosStringAt(Record, 0x0A, &Text))
      << "a field past the record";
  // The field was never set and holds 0, which counts as present but empty: the call succeeds and
  // hands out an allocated empty text, unlike the missing number 2.
  EXPECT_STATUS(EFI_SUCCESS, SetupPages::GetSmbiosStringAt(Record, sb::system::Manufacturer, &Text));
  EXPECT_EQ(u"", host::testing::TakePoolText(Text)) << "number 0: an empty string";
  // The string itself exists, so only the refused allocation can make this lookup fail, and its
  // status must differ from that of an absent string.
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, SetupPages::GetSmbiosStringAt(Record, sb::system::ProductName, &Text));
  EXPECT_EQ(nullptr, Text);
}

class MalformedTableTest : public SystemInfoTest {};

// The BIOS and board records come first and are sound; the third one is damaged in a different way
// in each case. The builder must show all items of the first two and only those of the third that
// can still be read.
TEST_F(MalformedTableTest, ABrokenRecordLosesOnlyItsOwnItems) {
  const SmbiosRecord Bios = SmbiosRecord(sb::bios::Type, 0, sb::bios::Length)
                                .String(sb::bios::Version, "V1")
                                .String(sb::bios::ReleaseDate, "01/02/2023");
  const SmbiosRecord Board = SmbiosRecord(sb::board::Type, 2, sb::board::Length)
                                 .String(sb::board::Product, "8B3D")
                                 .String(sb::board::SerialNumber, "CT1");
  const SmbiosRecord System = SmbiosRecord(sb::system::Type, 1, sb::system::Length)
                                  .String(sb::system::ProductName, "Desk")
                                  .String(sb::system::SerialNumber, "SN1")
                                  .String(sb::system::SkuNumber, "SKU1")
                                  .String(sb::system::Family, "Fam");
  // The items the two sound records supply in every case; item 1 joins version and date with two
  // spaces.
  const std::map<UINT32, std::u16string> Others = {
      {1, u"V1  01/02/2023"}, {40, u"V1"}, {41, u"01/02/2023"}, {9, u"CT1"}, {22, u"8B3D"}};
  struct Case {
    const char *What;
    SmbiosRecord Broken; // the table's last record, no end record after it
    // What is still readable of the broken record. With product name number 9, item 3 is missing
    // while serial number, SKU and family stay. Cut to 0x0A bytes, the record keeps its name and
    // serial number but loses the UUID, which no longer fits whole, and the fields behind it. With
    // the set "Desk", NUL, "SN", the unterminated serial number is missing, while SKU and family,
    // whose numbers are 0, show as empty.
    std::map<UINT32, std::u16string> Own;
  } Cases[] = {
      {"its formatted length past the table",
       SmbiosRecord(System).LengthByte(0xF0),
       {{8, u"00000000000000000000000000000000"}}},
      {"its product name's number past the set",
       SmbiosRecord(System).Byte(sb::system::ProductName, 9),
       {{4, u"SN1"}, {6, u"SKU1"}, {8, u"00000000000000000000000000000000"}, {21, u"Fam"}}},
      {"its string set without the closing NULs",
       SmbiosRecord(sb::system::Type, 1, sb::system::Length)
           .Byte(sb::system::ProductName, 1)
           .Byte(sb::system::SerialNumber, 2)
           .RawStrings({'D', 'e', 's', 'k', 0, 'S', 'N'}),
       {{3, u"Desk"}, {6, u""}, {8, u"00000000000000000000000000000000"}, {21, u""}}},
      {"shorter than its UUID", SmbiosRecord(System).Shorten(0x0A), {{3, u"Desk"}, {4, u"SN1"}}},
      {"shorter than its header",
       SmbiosRecord(sb::system::Type, 1, 4).LengthByte(3).RawStrings({'D', 'e', 's', 'k', 0, 0}),
       {}},
      {"a mapped range shorter than its end address",
       SmbiosRecord(sb::mapped::Type, 0x1300, sb::mapped::Length)
           .Dword(sb::mapped::EndingAddress, 0xFFFFF)
           .Shorten(0x0A),
       {}},
      {"a battery shorter than its date",
       SmbiosRecord(sb::battery::Type, 0x1600, sb::battery::Length)
           .Word(sb::battery::SbdsSerialNumber, 5)
           .Shorten(0x13),
       {}},
      {"a memory device shorter than its configured speed",
       SmbiosRecord(sb::device::Type, 0x1100, sb::device::Length).Word(sb::device::Speed, 4800).Shorten(0x20),
       {{53, u""}, {69, u"Empty"}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Passing false leaves out the end record, so a read past the broken record is a read past the
    // table.
    Smbios().SetTable(host::SmbiosTableOf({Bios, Board, C.Broken}, false));
    // Drops the texts of the previous case, which would otherwise still be there for items this
    // build does not set.
    Texts().Texts.clear();
    Build();
    std::map<UINT32, std::u16string> Expected = Others;
    // A map insert keeps the existing value for a key it already has, so the item numbers in Own
    // must not repeat those in Others.
    Expected.insert(C.Own.begin(), C.Own.end());
    std::map<UINT32, std::u16string> Shown;
    for (const auto &[Number, Text] : Items()) {
      if (Number != 38 && Number != 39) { // from variables and the clock
        Shown[Number] = Text;
      }
    }
    EXPECT_EQ(Expected, Shown);
  }
}

TEST_F(MalformedTableTest, AZeroLengthTableLeavesTheVariableItems) {
  PutDesktopVariables(Machine());
  Smbios().SetTable({});
  Build();
  std::map<UINT32, std::u16string> Expected;
  // These four items must appear with their usual desktop texts although the table holds no record
  // at all, and no other item may appear.
  for (UINT32 Number : {15u, 20u, 38u, 39u}) {
    Expected[Number] = DesktopItems().at(Number);
  }
  EXPECT_EQ(Expected, Items());
  // The flags are compared as well, since they are a separate result of the build: without records
  // all six bytes stay 0.
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0}), ZyCpuFlags());
}

} // namespace
} // namespace setuptest
