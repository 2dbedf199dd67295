// Package containers (array, list, single package) and string packages.
#include "Internal.h"

namespace hii {

using detail::Dec;
using detail::Fail;
using detail::Hex;
using detail::Reader;

// Turns raw HII bytes into a PackageSet: a package array, one or more package lists, or a single
// package. The public Parse functions wrap throwing helpers in detail::Catch, so a Failure raised
// at depth comes back as an error Result. Array, list and single-package parsing all check their
// own length field and then share ParsePackages, which walks the packages and hands string and
// form bodies to their parsers. String bodies go through StringBlockParser, which numbers strings
// by their order in the block stream. Positions are relative to the current Reader, while reported
// offsets also include its base.
std::string ParseError::ToString() const { return "offset " + Hex(Offset, 8) + ": " + Message; }

// Null means the ID has no entry, as for IDs passed over by a SKIP block; a defined but empty
// string gives a non-null pointer. The pointer refers into Strings, so it lives only as long as
// that entry.
const std::u16string *StringPackage::Find(EFI_STRING_ID Id) const {
  auto Found = Strings.find(Id);
  return Found == Strings.end() ? nullptr : &Found->second;
}

// The tag must match exactly, case included. If several packages carry the same language, the
// first in package order wins.
const StringPackage *PackageSet::FindLanguage(std::string_view Tag) const {
  for (const StringPackage &Package : StringPackages) {
    if (Package.Language == Tag) {
      return &Package;
    }
  }
  return nullptr;
}

// Flattens the form sets in package order. The pointers refer into FormPackages, so they dangle
// once this PackageSet is destroyed or those vectors reallocate.
std::vector<const FormSet *> PackageSet::FormSets() const {
  std::vector<const FormSet *> Sets;
  for (const FormPackage &Package : FormPackages) {
    for (const FormSet &Set : Package.FormSets) {
      Sets.push_back(&Set);
    }
  }
  return Sets;
}

namespace {

// ---------------------------------------------------------------------------
// String blocks
// ---------------------------------------------------------------------------
constexpr UINT32 LanguageOffset = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
// Kept as UINT32 so that LastStringId + 1 (0x10000) is representable; the ID counter takes that
// value when every ID is used up.
constexpr UINT32 LastStringId = 0xFFFF;

// Walks the block stream of one string package, filling Strings, Blocks and ApproximateStrings.
// IDs are not stored with the text: each string takes the next value of mNextId, so blocks must be
// handled strictly in order and no ID-consuming block may be passed over uncounted.
class StringBlockParser {
public:
  StringBlockParser(const Reader &Package, StringPackage &Out) : mIn(Package), mOut(Out) {}

  // Pos is the offset of the first block within the package. Each pass handles one block, leaves
  // Pos just after it and records it; the loop ends only at an END block or by a Failure.
  void Run(size_t Pos) {
    for (;;) {
      if (Pos >= mIn.Size()) {
        Fail(mIn.At(Pos), "string package: no END block before the package end");
      }
      size_t Start = Pos;
      StringBlock Block;
      Block.Offset = mIn.At(Start);
      Block.BlockType = mIn.U8(Pos, "string block");
      // With the counter at 0x10000 no ID is left, so 0, which is never assigned to a string, is
      // recorded.
      Block.FirstId = EFI_STRING_ID(mNextId > LastStringId ? 0 : mNextId);
      Pos++;
      // The 32-bit copy keeps IdCount right at the upper limit: a block that defines only 0xFFFF
      // moves the counter to 0x10000, giving a count of 1.
      UINT32 FirstId = mNextId;
      switch (Block.BlockType) {
      case EFI_HII_SIBT_END:
        break;
      case EFI_HII_SIBT_STRING_UCS2:
        Pos = Ucs2(Start, Pos);
        break;
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        // Font reads at the old Pos and returns the identifier's size, so the text starts one byte
        // further on.
        Pos = Ucs2(Start, Pos + Font(Pos));
        break;
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        if (Block.BlockType == EFI_HII_SIBT_STRINGS_UCS2_FONT) {
          Pos += Font(Pos);
        }
        UINT16 Count = mIn.U16(Pos, "STRINGS_UCS2 block count");
        Pos += 2;
        // A count of 0 is accepted and defines nothing; the block still appears in Blocks with
        // IdCount 0.
        for (UINT16 Index = 0; Index < Count; Index++) {
          Pos = Ucs2(Start, Pos);
        }
        break;
      }
      case EFI_HII_SIBT_STRING_SCSU:
        Pos = Scsu(Start, Pos);
        break;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
        Pos = Scsu(Start, Pos + Font(Pos));
        break;
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT: {
        if (Block.BlockType == EFI_HII_SIBT_STRINGS_SCSU_FONT) {
          Pos += Font(Pos);
        }
        UINT16 Count = mIn.U16(Pos, "STRINGS_SCSU block count");
        Pos += 2;
        for (UINT16 Index = 0; Index < Count; Index++) {
          Pos = Scsu(Start, Pos);
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        EFI_STRING_ID Of = mIn.U16(Pos, "DUPLICATE block");
        Pos += 2;
        const std::u16string *Text = mOut.Find(Of);
        // The text is copied under a new ID. Only strings defined earlier in the stream can be
        // found, so a forward or unknown reference yields an empty string, not an error, and still
        // consumes an ID.
        Define(Start, Text ? *Text : std::u16string());
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        Skip(Start, mIn.U8(Pos, "SKIP1 block"));
        Pos += 1;
        break;
      case EFI_HII_SIBT_SKIP2:
        Skip(Start, mIn.U16(Pos, "SKIP2 block"));
        Pos += 2;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        size_t HeaderSize;
        UINT32 Length;
        Block.BlockType2 = mIn.U8(Pos, "extended block");
        if (Block.BlockType == EFI_HII_SIBT_EXT1) {
          HeaderSize = sizeof(EFI_HII_SIBT_EXT1_BLOCK);
          Length = mIn.U8(Pos + 1, "EXT1 block length");
        } else if (Block.BlockType == EFI_HII_SIBT_EXT2) {
          HeaderSize = sizeof(EFI_HII_SIBT_EXT2_BLOCK);
          Length = mIn.U16(Pos + 1, "EXT2 block length");
        } else {
          HeaderSize = sizeof(EFI_HII_SIBT_EXT4_BLOCK);
          Length = mIn.U32(Pos + 1, "EXT4 block length");
        }
        // Length counts from the block type byte and so includes the header. Refusing smaller
        // values also guarantees progress: a length of 0 would set Pos back to Start and repeat
        // the same block forever.
        if (Length < HeaderSize) {
          Fail(mIn.At(Start), "extended string block: length " + Dec(Length) + " is below its header (" +
                                  Dec(HeaderSize) + ")");
        }
        mIn.Need(Start, Length, "extended string block");
        // The payload is skipped without decoding and defines no strings. An EXT2 block at 100
        // with length 10 continues at 110, whatever its header size.
        Pos = Start + Length;
        break;
      }
      default:
        Fail(mIn.At(Start), "string block: unknown block type " + Hex(Block.BlockType, 2));
      }
      Block.Length = Pos - Start;
      Block.IdCount = mNextId - FirstId;
      mOut.Blocks.push_back(Block);
      // The END block is recorded first, then must coincide with the package end; even padding
      // bytes after it are refused.
      if (Block.BlockType == EFI_HII_SIBT_END) {
        if (Pos != mIn.Size()) {
          size_t Left = mIn.Size() - Pos;
          Fail(mIn.At(Pos), "string package: " + Dec(Left) + (Left == 1 ? " byte" : " bytes") + " after the END block");
        }
        return;
      }
    }
  }

private:
  // Bytes of the font identifier in the *_FONT blocks.
  size_t Font(size_t Pos) {
    // The value is discarded; the read is there to reject a package that ends before the
    // identifier.
    mIn.U8(Pos, "string block font identifier");
    return 1;
  }

  // Gives Text the next free ID. ID 0xFFFF is still accepted and leaves the counter at 0x10000,
  // after which another definition fails instead of wrapping round to 0.
  void Define(size_t Start, std::u16string Text) {
    if (mNextId > LastStringId) {
      Fail(mIn.At(Start), "string block defines a string ID above 0xFFFF");
    }
    mOut.Strings[EFI_STRING_ID(mNextId)] = std::move(Text);
    mNextId++;
  }

  void Skip(size_t Start, UINT32 Count) {
    // Skipping up to and including 0xFFFF is allowed: from 0xFFF0 a count of 0x10 reaches 0x10000
    // and passes, 0x11 fails. The sum cannot overflow, as the counter is at most 0x10000 and the
    // callers pass at most 0xFFFF.
    if (mNextId + Count > LastStringId + 1) {
      Fail(mIn.At(Start), "SKIP block runs past string ID 0xFFFF");
    }
    mNextId += Count;
  }

  // A zero-terminated CHAR16 string at Pos; returns the position after it.
  size_t Ucs2(size_t Start, size_t Pos) {
    std::u16string Text;
    for (;;) {
      // Tested ahead of the read so that the error names the unterminated text and points at the
      // block start. A single leftover byte fails here too.
      if (Pos + 2 > mIn.Size()) {
        Fail(mIn.At(Start), "string block: text is not terminated before the package end");
      }
      CHAR16 Unit = mIn.U16(Pos, "string text");
      Pos += 2;
      if (Unit == 0) {
        break;
      }
      Text.push_back(Unit);
    }
    Define(Start, std::move(Text));
    return Pos;
  }

  // A zero-terminated SCSU string. Only the single-byte form without tags is
  // decoded exactly (ASCII, and 0x80-0xFF through the default window at
  // U+0080); a tag byte becomes U+FFFD and marks the string approximate.
  size_t Scsu(size_t Start, size_t Pos) {
    std::u16string Text;
    bool Approximate = false;
    for (;;) {
      if (Pos >= mIn.Size()) {
        Fail(mIn.At(Start), "string block: text is not terminated before the package end");
      }
      UINT8 Byte = mIn.U8(Pos, "string text");
      Pos++;
      if (Byte == 0) {
        break;
      }
      if (Byte >= 0x20 || Byte == '\t' || Byte == '\n' || Byte == '\r') {
        Text.push_back(CHAR16(Byte));
      } else {
        Text.push_back(u'\uFFFD');
        Approximate = true;
      }
    }
    // Must come before Define, which advances mNextId. With no ID left nothing is noted, and
    // Define then raises the error.
    if (Approximate && mNextId <= LastStringId) {
      mOut.ApproximateStrings.push_back(EFI_STRING_ID(mNextId));
    }
    Define(Start, std::move(Text));
    return Pos;
  }

  // Both references are borrowed, so the Reader and the package must outlive the parser. mOut is
  // also read back, to resolve DUPLICATE blocks.
  const Reader &mIn;
  StringPackage &mOut;
  // Numbering starts at 1. The type is wider than EFI_STRING_ID so that "all IDs used" can be told
  // apart from 0.
  UINT32 mNextId = 1;
};

// Data must be exactly one package, header included; Base is its offset in the outer input and
// affects only reported offsets. Header fields are checked in dependency order: Length against the
// data, HdrSize against Length, then StringInfoOffset against both.
StringPackage ParseStringPackageOrThrow(std::span<const UINT8> Data, size_t Base) {
  Reader In(Data, Base);
  StringPackage Out;
  Out.Offset = Base;
  UINT32 Length = In.U24(0, "string package header");
  UINT8 Type = In.U8(3, "string package header");
  if (Type != EFI_HII_PACKAGE_STRINGS) {
    Fail(Base, "string package: type is " + Hex(Type, 2) + ", not STRINGS");
  }
  if (Length != Data.size()) {
    Fail(Base, "string package: length " + Dec(Length) + " differs from the " + Dec(Data.size()) +
                   " bytes given");
  }
  Out.Length = Length;
  // The smallest header is 47 bytes: 46 before the language tag plus the tag's terminator. Past
  // this check the fixed fields below lie inside the data.
  if (Length < LanguageOffset + 1) {
    Fail(Base, "string package: length " + Dec(Length) + " is below the " + Dec(LanguageOffset + 1) +
                   "-byte header");
  }
  Out.HdrSize = In.U32(4, "string package header");
  Out.StringInfoOffset = In.U32(8, "string package header");
  // Sixteen 16-bit values fill bytes 12 to 43, which is why LanguageName follows at 44 and the tag
  // at 46.
  for (size_t Index = 0; Index < 16; Index++) {
    Out.LanguageWindow.push_back(In.U16(12 + 2 * Index, "string package header"));
  }
  Out.LanguageName = In.U16(44, "string package header");
  if (Out.HdrSize < LanguageOffset + 1 || Out.HdrSize > Length) {
    Fail(In.At(4), "string package: HdrSize " + Dec(Out.HdrSize) + " is outside " +
                       Dec(LanguageOffset + 1) + ".." + Dec(Length));
  }
  size_t Pos = LanguageOffset;
  for (;;) {
    // The tag is bounded by HdrSize, not by the package, so it cannot run into the string blocks.
    // "en-US" needs six bytes and thus a HdrSize of at least 52; an empty tag passes with 47.
    if (Pos >= Out.HdrSize) {
      Fail(In.At(LanguageOffset), "string package: language tag is not terminated within HdrSize");
    }
    UINT8 Char = In.U8(Pos, "language tag");
    if (Char == 0) {
      break;
    }
    Out.Language.push_back(char(Char));
    Pos++;
  }
  // The blocks may start after a gap behind the header, but at least one byte must remain for
  // them. If HdrSize equals Length, no offset is acceptable.
  if (Out.StringInfoOffset < Out.HdrSize || Out.StringInfoOffset >= Length) {
    Fail(In.At(8), "string package: StringInfoOffset " + Dec(Out.StringInfoOffset) + " is outside " +
                       Dec(Out.HdrSize) + ".." + Dec(Length - 1));
  }
  StringBlockParser(In, Out).Run(Out.StringInfoOffset);
  return Out;
}

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------
// Packages from Pos to End (exclusive) of In. An END package must be the last.
void ParsePackages(const Reader &In, size_t Pos, size_t End, PackageSet &Set) {
  while (Pos < End) {
    if (End - Pos < sizeof(EFI_HII_PACKAGE_HEADER)) {
      Fail(In.At(Pos), "package header: needs 4 bytes, " + Dec(End - Pos) + " left");
    }
    if (Set.HasEndPackage) {
      Fail(In.At(Pos), "package after the END package");
    }
    PackageInfo Info;
    Info.Offset = In.At(Pos);
    Info.Length = In.U24(Pos, "package header");
    Info.Type = In.U8(Pos + 3, "package header");
    // The minimum also ensures that Pos advances; a zero length would otherwise loop on the same
    // package.
    if (Info.Length < sizeof(EFI_HII_PACKAGE_HEADER)) {
      Fail(Info.Offset, "package length " + Dec(Info.Length) + " is below its 4-byte header");
    }
    // Measured against End and not the Reader's size, because with several lists in one buffer the
    // bytes past End belong to the next list. Subtracting also avoids overflow in Pos + Length.
    if (Info.Length > End - Pos) {
      Fail(Info.Offset, std::string(PackageTypeName(Info.Type)) + " package: length " + Dec(Info.Length) +
                            " runs past the end (" + Dec(End - Pos) + " bytes left)");
    }
    std::span<const UINT8> Body = In.Bytes(Pos, Info.Length, "package");
    switch (Info.Type) {
    case EFI_HII_PACKAGE_TYPE_ALL:
      Fail(Info.Offset, "package type 0x00 (ALL) is not a package");
    case EFI_HII_PACKAGE_STRINGS:
      // Taken before push_back, so Index is the position the new element will have in
      // StringPackages. Form packages do the same with their own vector.
      Info.Index = Set.StringPackages.size();
      Set.StringPackages.push_back(ParseStringPackageOrThrow(Body, Info.Offset));
      break;
    case EFI_HII_PACKAGE_FORMS: {
      Info.Index = Set.FormPackages.size();
      Result<FormPackage> Forms = ParseFormPackage(Body, Info.Offset);
      if (!Forms) {
        // ParseFormPackage reports through a Result, so its error is rethrown unchanged to reach
        // the Catch of the public function.
        throw detail::Failure{Forms.Error()};
      }
      Set.FormPackages.push_back(std::move(Forms.Value()));
      break;
    }
    case EFI_HII_PACKAGE_END:
      if (Info.Length != sizeof(EFI_HII_PACKAGE_HEADER)) {
        Fail(Info.Offset, "END package: length " + Dec(Info.Length) + ", not 4");
      }
      Set.HasEndPackage = true;
      break;
    // Other package types are listed with offset, length and type, but their bodies are not
    // examined.
    default:
      break;
    }
    Set.Packages.push_back(Info);
    Pos += Info.Length;
  }
}

// The length field counts its own 4 bytes, so an array with length 4 is valid and holds no
// packages.
PackageSet ParseArrayOrThrow(std::span<const UINT8> Data) {
  Reader In(Data, 0);
  PackageSet Set;
  Set.Kind = Container::PackageArray;
  Set.TotalLength = In.U32(0, "package array length");
  if (Set.TotalLength < 4 || Set.TotalLength != Data.size()) {
    Fail(0, "package array: length " + Dec(Set.TotalLength) + " differs from the " + Dec(Data.size()) +
                " bytes given");
  }
  ParsePackages(In, 4, Set.TotalLength, Set);
  return Set;
}

// Parses one list starting at Pos and tolerates bytes after it; callers decide whether these are
// an error or the next list. TotalLength includes the 20-byte header (16 for the GUID, 4 for the
// length), so a value of 20 means an empty list.
PackageSet ParseListAt(const Reader &In, size_t Pos) {
  PackageSet Set;
  Set.Kind = Container::PackageList;
  Set.PackageListGuid = In.Guid(Pos, "package list header");
  Set.TotalLength = In.U32(Pos + 16, "package list header");
  if (Set.TotalLength < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Fail(In.At(Pos + 16), "package list: PackageLength " + Dec(Set.TotalLength) + " is below its 20-byte header");
  }
  if (Set.TotalLength > In.Size() - Pos) {
    Fail(In.At(Pos + 16), "package list: PackageLength " + Dec(Set.TotalLength) + " runs past the end (" +
                              Dec(In.Size() - Pos) + " bytes left)");
  }
  ParsePackages(In, Pos + sizeof(EFI_HII_PACKAGE_LIST_HEADER), Pos + Set.TotalLength, Set);
  return Set;
}

} // namespace

Result<StringPackage> ParseStringPackage(std::span<const UINT8> Data, size_t BaseOffset) {
  return detail::Catch<StringPackage>([&] { return ParseStringPackageOrThrow(Data, BaseOffset); });
}

Result<PackageSet> ParsePackageArray(std::span<const UINT8> Data) {
  return detail::Catch<PackageSet>([&] { return ParseArrayOrThrow(Data); });
}

Result<PackageSet> ParsePackageList(std::span<const UINT8> Data) {
  return detail::Catch<PackageSet>([&] {
    Reader In(Data, 0);
    PackageSet Set = ParseListAt(In, 0);
    // ParseListAt has already refused a list longer than the data, so a mismatch here means
    // trailing bytes and the subtraction cannot wrap.
    if (Set.TotalLength != Data.size()) {
      Fail(Set.TotalLength, "package list: " + Dec(Data.size() - Set.TotalLength) + " bytes after the list");
    }
    return Set;
  });
}

// Reads lists laid end to end. Each is at least 20 bytes long, so the loop advances; empty input
// gives an empty vector, and one bad list fails the whole call.
Result<std::vector<PackageSet>> ParsePackageLists(std::span<const UINT8> Data) {
  return detail::Catch<std::vector<PackageSet>>([&] {
    Reader In(Data, 0);
    std::vector<PackageSet> Lists;
    size_t Pos = 0;
    while (Pos < Data.size()) {
      Lists.push_back(ParseListAt(In, Pos));
      Pos += Lists.back().TotalLength;
    }
    return Lists;
  });
}

// Since the single length must cover all of Data, ParsePackages can complete at most one package,
// and Packages gets one entry on success.
Result<PackageSet> ParsePackage(std::span<const UINT8> Data) {
  return detail::Catch<PackageSet>([&] {
    Reader In(Data, 0);
    PackageSet Set;
    Set.Kind = Container::Package;
    UINT32 Length = In.U24(0, "package header");
    if (Length != Data.size()) {
      Fail(0, "package: length " + Dec(Length) + " differs from the " + Dec(Data.size()) + " bytes given");
    }
    Set.TotalLength = Length;
    ParsePackages(In, 0, Data.size(), Set);
    return Set;
  });
}

// Picks the container by which length field equals the data size, then returns that parser's
// result, even an error, without trying the others. Concatenated lists are not recognised, as the
// first length falls short of the total.
Result<PackageSet> ParseAny(std::span<const UINT8> Data) {
  // These reads happen outside Catch, so the size tests must come first to keep a Failure from
  // escaping.
  if (Data.size() >= 4) {
    Reader In(Data, 0);
    if (In.U32(0, "") == Data.size()) {
      return ParsePackageArray(Data);
    }
    if (Data.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER) && In.U32(16, "") == Data.size()) {
      return ParsePackageList(Data);
    }
    // The type byte sits above the 24-bit length, so a package rarely looks like an array: a
    // 60-byte string package (type 0x04) reads as 0x0400003C in 32 bits but as 60 in 24.
    if (In.U24(0, "") == Data.size()) {
      return ParsePackage(Data);
    }
  }
  return Result<PackageSet>(ParseError{
      0, "not a package array, package list or package: no length field matches the size " + Dec(Data.size())});
}

} // namespace hii
