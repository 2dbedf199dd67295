/*
 * Turns string sources into the bytes of HII string packages, held as records that pair a run of
 * bytes with the comment shown beside it. Each package is built front to back with a zero length
 * in its first record, which is filled in once all its records exist. The package array repeats
 * this one level up: it appends the records of each package and then writes the total into its own
 * first record.
 */
#include "StringPackages.h"

#include <hii/Output.h>
#include <hii/Unicode.h>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <algorithm>

namespace hii {

namespace {

constexpr size_t FixedHeaderSize = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
static_assert(FixedHeaderSize == 46);
constexpr uint16_t LanguageNameId = 1;

// The start of a string for the comment beside its block, in ASCII.
std::string Preview(const std::u16string &Text) {
  // Each UTF-16 unit gives one character, so a surrogate pair shows as two question marks. A
  // longer text is cut to 37 characters plus the dots, 40 in all.
  std::string Short;
  for (char16_t Unit : Text) {
    Short += (Unit >= 0x20 && Unit < 0x7F) ? char(Unit) : '?';
  }
  if (Short.size() > 40) {
    Short = Short.substr(0, 37) + "...";
  }
  return "\"" + Short + "\"";
}

} // namespace

std::vector<ByteRecord> StringPackageRecords(const StringSource &Source) {
  std::vector<ByteRecord> Records;
  // The extra byte is the tag's terminating NUL: "en-US" gives 46 + 5 + 1 = 52.
  const uint32_t HeaderSize = uint32_t(FixedHeaderSize + Source.Language.size() + 1);

  Bytes Header;
  Header.U24(0); // length, patched below
  Header.U8(EFI_HII_PACKAGE_STRINGS);
  Header.U32(HeaderSize); // HdrSize
  Header.U32(HeaderSize); // StringInfoOffset: the blocks follow the header
  for (int Index = 0; Index < 16; Index++) {
    Header.U16(0); // LanguageWindow
  }
  Header.U16(LanguageNameId);
  for (char C : Source.Language) {
    Header.U8(uint8_t(C));
  }
  Header.U8(0);
  Records.push_back({Header.Data(), "string package " + Source.Language, 0});

  std::vector<const StringDefinition *> ById;
  for (const StringDefinition &Definition : Source.Strings) {
    ById.push_back(&Definition);
  }
  // Block order alone gives a string its ID, so the blocks must ascend. Sorting pointers leaves
  // the source untouched.
  std::sort(ById.begin(), ById.end(), [](auto *A, auto *B) { return A->Id < B->Id; });

  uint32_t Next = 1;
  for (const StringDefinition *Definition : ById) {
    // The subtraction is unsigned and relies on unique IDs from 1 up. With IDs 1, 2 and 5, Next is
    // 3 at the last one, so one block skips 2 IDs, 3 to 4.
    uint32_t Missing = Definition->Id - Next;
    while (Missing > 0) {
      uint32_t Run = std::min<uint32_t>(Missing, 0xFFFF);
      Bytes Skip;
      Skip.U8(EFI_HII_SIBT_SKIP2);
      Skip.U16(Run);
      Records.push_back({Skip.Data(),
                         "skip " + std::to_string(Run) + ": IDs " + std::to_string(Next) + " to " +
                             std::to_string(Next + Run - 1),
                         1});
      Next += Run;
      Missing -= Run;
    }
    Bytes Block;
    Block.U8(EFI_HII_SIBT_STRING_UCS2);
    // Wide characters take two character cells (hii/Unicode.h).
    for (char16_t Unit : PadWideCharacters(Definition->Text)) {
      Block.U16(Unit);
    }
    Block.U16(0);
    Records.push_back(
        {Block.Data(),
         std::to_string(Definition->Id) + " " + Definition->Name + " " + Preview(Definition->Text), 1});
    Next = Definition->Id + 1u;
  }
  Records.push_back({{EFI_HII_SIBT_END}, "end", 1});

  size_t Length = 0;
  for (const ByteRecord &Record : Records) {
    Length += Record.Data.size();
  }
  if (Length > 0xFFFFFF) {
    throw SourceError(Source.LanguagePlace, "the " + Source.Language + " string package would be " +
                                                std::to_string(Length) +
                                                " bytes; a package holds at most 16 MiB - 1");
  }
  // Low byte first, into the three bytes ahead of the package type, which stays as it is.
  for (int Index = 0; Index < 3; Index++) {
    Records.front().Data[Index] = uint8_t(Length >> (8 * Index));
  }
  return Records;
}

std::vector<ByteRecord> StringPackageArray(const std::vector<StringSource> &Sources) {
  std::vector<ByteRecord> Records;
  Records.push_back({{0, 0, 0, 0}, "", 0});
  // Starts at 4 for the length field itself, and is 64 bits wide so that the limit check below
  // sees a sum beyond 32 bits.
  uint64_t Total = 4;
  for (const StringSource &Source : Sources) {
    for (ByteRecord &Record : StringPackageRecords(Source)) {
      Total += Record.Data.size();
      Records.push_back(std::move(Record));
    }
  }
  if (Total > 0xFFFFFFFFull) {
    throw ToolError("the string package array would exceed 4 GiB");
  }
  for (int Index = 0; Index < 4; Index++) {
    Records.front().Data[Index] = uint8_t(Total >> (8 * Index));
  }
  Records.front().Comment = "package array: " + std::to_string(Total) + " bytes";
  return Records;
}

} // namespace hii
