// libFuzzer target: a string package from outside in the emulated HII
// database, read back through the library's HiiGetString and
// HiiGetSupportedLanguages, the reader behind every message text of both
// drivers. Each input is one string package; the target writes its type
// and its length field (so that most inputs get past the header) and adds
// it in a package list of its own. Besides the sanitizers, every input must
// leave:
//   - a package the database refuses: nothing added, nothing allocated;
//   - a package it takes: its language as the supported languages, and for
//     every string ID up to past the last one, in that language and in the
//     platform's (none set: the list's first), a terminated pool string in
//     a buffer of its own or NULL (always NULL for a tag the library cannot
//     name: empty, or with ';' in it); when the string package reader of
//     tools/hii-ifr reads the package too, exactly its text of every ID it
//     reads exactly (NULL for an ID it does not define), and for a
//     duplicate the text of the ID it repeats;
//   - no pool allocated once the list is removed, and no fault of the machine.
#include "FuzzChecks.h"

#include <host/Hii.h>
#include <host/Machine.h>

#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <hii/Ifr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr EFI_GUID kListGuid = {0x5b1f3a2e, 0x7c44, 0x4d1b, {0x9e, 0x21, 0x60, 0x0d, 0x13, 0x8a, 0x42, 0x77}};
// Past the last ID a package can define in the bytes a fuzzer tries.
constexpr UINT32 kIdsPastTheLast = 2;
constexpr UINT32 kMostIds = 512;

void Expect(bool Holds, const char *What, EFI_STRING_ID Id) {
  if (!Holds) {
    fuzz::Fail(std::string(What) + " (string " + std::to_string(Id) + ")");
  }
}

fuzz::HiiWorld *gWorld = nullptr;

// A pool string the library handed out: terminated inside its own buffer.
std::optional<std::u16string> TakeText(CHAR16 *Text, EFI_STRING_ID Id) {
  if (Text == nullptr) {
    return std::nullopt;
  }
  std::optional<host::Allocation> Block = gWorld->Machine->Memory().Find(Text);
  Expect(Block && Block->Address == Text, "a text that is not a pool buffer of its own", Id);
  const size_t Characters = Block->Size / sizeof(CHAR16);
  const CHAR16 *End = std::find(Text, Text + Characters, CHAR16(0));
  Expect(End != Text + Characters, "a text not terminated inside its buffer", Id);
  std::u16string Result(Text, size_t(End - Text));
  FreePool(Text);
  return Result;
}

// The IDs the package defines as duplicates, with the ID each repeats. The
// reader takes a duplicate's text from the IDs before it; the database, as
// EDK II's, looks the other ID up when the string is asked for.
std::map<EFI_STRING_ID, EFI_STRING_ID> Duplicates(const hii::StringPackage &Read,
                                                  const std::vector<uint8_t> &Package) {
  std::map<EFI_STRING_ID, EFI_STRING_ID> Of;
  for (const hii::StringBlock &Block : Read.Blocks) {
    if (Block.BlockType == EFI_HII_SIBT_DUPLICATE && Block.Offset + 3 <= Package.size()) {
      Of[Block.FirstId] = EFI_STRING_ID(Package[Block.Offset + 1] | Package[Block.Offset + 2] << 8);
    }
  }
  return Of;
}

void CheckStrings(EFI_HII_HANDLE Handle, const std::vector<uint8_t> &Package) {
  hii::Result<hii::StringPackage> Read = hii::ParseStringPackage(std::span<const UINT8>(Package));
  CHAR8 *Languages = HiiGetSupportedLanguages(Handle);
  fuzz::Expect(Languages != nullptr, "an added string package has no language");
  const std::string Tag(Languages);
  FreePool(Languages);
  if (Read) {
    fuzz::Expect(Tag == Read->Language, "the supported languages are not the package's");
  }
  // A tag the library cannot name (empty, or with the list separator in
  // it) is never chosen: every lookup gives NULL.
  const bool Nameable = !Tag.empty() && Tag.find(';') == std::string::npos;
  std::vector<const CHAR8 *> Asked = {nullptr};
  if (Nameable) {
    Asked.push_back(Tag.c_str());
  }
  const std::map<EFI_STRING_ID, EFI_STRING_ID> Repeats =
      Read ? Duplicates(*Read, Package) : std::map<EFI_STRING_ID, EFI_STRING_ID>{};

  UINT32 Last = 0;
  if (Read && !Read->Strings.empty()) {
    Last = Read->Strings.rbegin()->first;
  }
  const UINT32 Through = std::min<UINT32>(std::max<UINT32>(Last, 8) + kIdsPastTheLast, kMostIds);
  for (UINT32 Id = 0; Id <= Through; Id++) {
    const auto StringId = EFI_STRING_ID(Id);
    for (const CHAR8 *Language : Asked) {
      const std::optional<std::u16string> Got = TakeText(HiiGetString(Handle, StringId, Language), StringId);
      if (!Nameable) {
        Expect(!Got, "a text in a language the library cannot name", StringId);
        continue;
      }
      if (!Read) {
        continue;
      }
      auto Repeat = Repeats.find(StringId);
      if (Repeat != Repeats.end()) {
        const std::optional<std::u16string> Repeated =
            TakeText(HiiGetString(Handle, Repeat->second, Language), StringId);
        Expect(Got == Repeated, "a duplicate's text is not the text of the ID it repeats", StringId);
        continue;
      }
      if (std::find(Read->ApproximateStrings.begin(), Read->ApproximateStrings.end(), StringId) !=
          Read->ApproximateStrings.end()) {
        continue;
      }
      const std::u16string *Expected = Read->Find(StringId);
      Expect((Expected != nullptr) == Got.has_value(),
             Expected ? "the reader has a text the library does not give"
                      : "the library gives a text the reader does not have",
             StringId);
      Expect(!Expected || *Expected == *Got, "the library's text differs from the reader's", StringId);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    gWorld = fuzz::StartHiiWorld();
  }
  if (Size > 0xFFFFFF) {
    return 0;
  }
  std::vector<uint8_t> Package(Data, Data + Size);
  if (Package.size() < sizeof(EFI_HII_PACKAGE_HEADER)) {
    Package.resize(sizeof(EFI_HII_PACKAGE_HEADER), 0);
  }
  const uint32_t Length = uint32_t(Package.size());
  Package[0] = uint8_t(Length);
  Package[1] = uint8_t(Length >> 8);
  Package[2] = uint8_t(Length >> 16);
  Package[3] = EFI_HII_PACKAGE_STRINGS;

  std::vector<uint8_t> Array(sizeof(uint32_t) + Package.size());
  const uint32_t Total = uint32_t(Array.size());
  std::memcpy(Array.data(), &Total, sizeof Total);
  std::memcpy(Array.data() + sizeof Total, Package.data(), Package.size());

  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, nullptr, Array.data(), nullptr);
  if (Handle != nullptr) {
    CheckStrings(Handle, Package);
    HiiRemovePackages(Handle);
  }

  fuzz::ExpectMachineClean(*gWorld->Machine);
  gWorld->Hii->ClearRecords(); // the notifications of every list added and removed
  return 0;
}
