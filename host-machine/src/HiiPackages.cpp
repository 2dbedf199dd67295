// Package bytes inside the HII services: the string-package model and its
// edits, and the few IFR facts the database and the routing need.
#include "HiiInternal.h"

#include <algorithm>

namespace host::hii_detail {

namespace {

// Reads string packages byte by byte into a model that maps each string ID to the place of its
// block, and edits the bytes at those places. ParseStringPackage builds the model, StringText
// reads through it, and ReplaceString and AppendString splice new blocks in and then rewrite the
// length field. A model holds offsets, not text, so it fits only the bytes it was parsed from and
// must be built again after an edit. Apart from that, two walkers step over the IFR opcodes of a
// form package, one to check their lengths and one to collect the variable stores.
constexpr size_t kStringHeaderFixed = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language); // 46

// The result is false whether or not a message is wanted, so a bool function can report and leave
// in one return statement.
bool Fail(std::string *Error, std::string Message) {
  if (Error != nullptr) {
    *Error = std::move(Message);
  }
  return false;
}

// Length of a terminated byte string at Offset within Limit, terminator
// included; 0 when it is not terminated.
size_t ByteStringLength(const std::vector<uint8_t> &P, size_t Offset, size_t Limit) {
  // An empty string still counts its terminator and gives 1, so a result of 0 cannot be mistaken
  // for one.
  for (size_t Index = Offset; Index < Limit; Index++) {
    if (P[Index] == 0) {
      return Index - Offset + 1;
    }
  }
  return 0;
}

// Length of a terminated CHAR16 string at Offset within Limit, terminator
// included; 0 when it is not terminated.
size_t Char16StringLength(const std::vector<uint8_t> &P, size_t Offset, size_t Limit) {
  // Steps by whole characters from Offset, so two zero bytes that belong to neighbouring
  // characters do not end the string: 41 00 00 42 is 0x0041 and 0x4200. The bound keeps the second
  // byte of the pair inside Limit.
  for (size_t Index = Offset; Index + 1 < Limit; Index += 2) {
    if (P[Index] == 0 && P[Index + 1] == 0) {
      return Index - Offset + 2;
    }
  }
  return 0;
}

bool IsScsu(UINT8 Type) {
  return Type == EFI_HII_SIBT_STRING_SCSU || Type == EFI_HII_SIBT_STRING_SCSU_FONT ||
         Type == EFI_HII_SIBT_STRINGS_SCSU || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT;
}

// Text must not contain a zero character, because a later parse would end the string there and
// read the remainder as blocks.
void PutText(std::vector<uint8_t> &Out, std::u16string_view Text) {
  for (CHAR16 C : Text) {
    Put16(Out, C);
  }
  Put16(Out, 0);
}

// Call this after the last change of size. The package carries its own length in its first bytes,
// and ParseStringPackage rejects a package where that differs from the real size.
bool SetLength(std::vector<uint8_t> &Package) {
  if (Package.size() > MaxPackageLength) {
    return false;
  }
  Write24(Package.data(), uint32_t(Package.size()));
  return true;
}

} // namespace

// IDs are not stored in the package: they follow from block order, starting at 1, so the blocks
// have to be walked from the front. Any malformed block rejects the whole package, and no partial
// model is returned.
std::optional<StringPackageModel> ParseStringPackage(const std::vector<uint8_t> &P, std::string *Error) {
  const size_t Length = P.size();
  // The size test comes first because the fixed-offset reads below rely on it. The extra byte is
  // the terminator of an empty language tag, which makes 47 bytes the minimum.
  if (Length < kStringHeaderFixed + 1 || Read24(P.data()) != Length) {
    Fail(Error, "string package shorter than its header or length field wrong");
    return std::nullopt;
  }
  StringPackageModel Model;
  Model.HdrSize = Read32(&P[4]);
  Model.StringInfoOffset = Read32(&P[8]);
  Model.LanguageName = Read16(&P[44]);
  if (Model.HdrSize < kStringHeaderFixed + 1 || Model.HdrSize > Length) {
    Fail(Error, "string package HdrSize out of range");
    return std::nullopt;
  }
  // Bounded by HdrSize and not by the package length, so that an unterminated tag cannot run on
  // into the string blocks.
  const size_t TagLength = ByteStringLength(P, kStringHeaderFixed, Model.HdrSize);
  if (TagLength == 0) {
    Fail(Error, "string package language tag not terminated within HdrSize");
    return std::nullopt;
  }
  Model.Language.assign(reinterpret_cast<const char *>(&P[kStringHeaderFixed]), TagLength - 1);
  // A gap between the header and the first block is accepted and ignored. An offset equal to
  // Length is not, since at least the end block must follow.
  if (Model.StringInfoOffset < Model.HdrSize || Model.StringInfoOffset >= Length) {
    Fail(Error, "string package StringInfoOffset out of range");
    return std::nullopt;
  }

  // Wider than EFI_STRING_ID on purpose: it can reach 0x10000, meaning that no ID is left, where
  // 16 bits would wrap to 0.
  uint32_t Id = 1;
  size_t Pos = Model.StringInfoOffset;
  auto Define = [&](StringEntry Entry) -> bool {
    if (Id > 0xFFFF) {
      return Fail(Error, "string ID beyond 0xFFFF");
    }
    Model.Strings[EFI_STRING_ID(Id)] = Entry;
    Id++;
    return true;
  };
  // Each pass either returns or moves Pos forward by at least two bytes, so the walk ends on any
  // input.
  for (;;) {
    if (Pos >= Length) {
      Fail(Error, "string blocks end without SIBT_END");
      return std::nullopt;
    }
    const UINT8 Type = P[Pos];
    StringEntry Entry;
    Entry.BlockOffset = Pos;
    Entry.BlockType = Type;
    switch (Type) {
    // NextId also counts skipped IDs: two strings followed by a skip of 3 give NextId 6. Bytes
    // after the end block are not looked at.
    case EFI_HII_SIBT_END:
      Model.EndOffset = Pos;
      Model.NextId = Id;
      return Model;
    case EFI_HII_SIBT_STRING_SCSU:
    case EFI_HII_SIBT_STRING_SCSU_FONT:
    case EFI_HII_SIBT_STRING_UCS2:
    case EFI_HII_SIBT_STRING_UCS2_FONT: {
      const bool Font = Type == EFI_HII_SIBT_STRING_SCSU_FONT || Type == EFI_HII_SIBT_STRING_UCS2_FONT;
      size_t Text = Pos + 1 + (Font ? 1 : 0);
      // Matters for the font variants, whose font byte at Pos + 1 could lie past the end. Text
      // equal to Length passes here, but then the length helpers return 0 and the block is
      // rejected.
      if (Text > Length) {
        Fail(Error, "string block overruns its package");
        return std::nullopt;
      }
      if (Font) {
        Entry.FontId = P[Pos + 1];
      }
      const size_t TextLength =
          IsScsu(Type) ? ByteStringLength(P, Text, Length) : Char16StringLength(P, Text, Length);
      if (TextLength == 0) {
        Fail(Error, "string text not terminated within its package");
        return std::nullopt;
      }
      Entry.TextOffset = Text;
      Entry.TextLength = TextLength;
      // Counts from the type byte to the terminator: "Hi" in UCS-2 takes 1 + 6 = 7 bytes, or 8
      // with a font byte.
      Entry.BlockLength = Text + TextLength - Pos;
      if (!Define(Entry)) {
        return std::nullopt;
      }
      Pos += Entry.BlockLength;
      break;
    }
    case EFI_HII_SIBT_STRINGS_SCSU:
    case EFI_HII_SIBT_STRINGS_SCSU_FONT:
    case EFI_HII_SIBT_STRINGS_UCS2:
    case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
      const bool Font = Type == EFI_HII_SIBT_STRINGS_SCSU_FONT || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
      const size_t CountAt = Pos + 1 + (Font ? 1 : 0);
      if (CountAt + 2 > Length) {
        Fail(Error, "string block overruns its package");
        return std::nullopt;
      }
      const size_t Count = Read16(&P[CountAt]);
      // Collected first and defined afterwards, because every entry records the length of the
      // whole block, which is known only once the last text has been measured. A count of 0
      // defines no ID.
      std::vector<StringEntry> Entries;
      size_t Text = CountAt + 2;
      for (size_t Index = 0; Index < Count; Index++) {
        const size_t TextLength =
            IsScsu(Type) ? ByteStringLength(P, Text, Length) : Char16StringLength(P, Text, Length);
        if (TextLength == 0) {
          Fail(Error, "string text not terminated within its package");
          return std::nullopt;
        }
        StringEntry One = Entry;
        if (Font) {
          One.FontId = P[Pos + 1];
        }
        One.TextOffset = Text;
        One.TextLength = TextLength;
        One.IndexInBlock = Index;
        One.CountInBlock = Count;
        Entries.push_back(One);
        Text += TextLength;
      }
      for (StringEntry &One : Entries) {
        One.BlockLength = Text - Pos;
        if (!Define(One)) {
          return std::nullopt;
        }
      }
      Pos = Text;
      break;
    }
    case EFI_HII_SIBT_DUPLICATE:
      if (Pos + 3 > Length) {
        Fail(Error, "string block overruns its package");
        return std::nullopt;
      }
      // The target is not checked here, as it may be defined further on. StringText finds out when
      // it follows the reference.
      Entry.DuplicateOf = Read16(&P[Pos + 1]);
      Entry.BlockLength = 3;
      if (!Define(Entry)) {
        return std::nullopt;
      }
      Pos += 3;
      break;
    case EFI_HII_SIBT_SKIP2:
    case EFI_HII_SIBT_SKIP1: {
      const size_t Size = Type == EFI_HII_SIBT_SKIP2 ? 3 : 2;
      if (Pos + Size > Length) {
        Fail(Error, "string block overruns its package");
        return std::nullopt;
      }
      Id += Type == EFI_HII_SIBT_SKIP2 ? Read16(&P[Pos + 1]) : P[Pos + 1];
      // The limit is one above the last ID because a skip may use up the whole range: from Id 2 a
      // skip of 0xFFFE gives 0x10000, which is accepted. A string after that fails in Define.
      if (Id > 0x10000) {
        Fail(Error, "string IDs skipped beyond 0xFFFF");
        return std::nullopt;
      }
      Pos += Size;
      break;
    }
    case EFI_HII_SIBT_EXT1:
    case EFI_HII_SIBT_EXT2:
    case EFI_HII_SIBT_EXT4: {
      // The type byte, a second type byte and a length field of 1, 2 or 4 bytes. These blocks
      // define no ID and are stepped over.
      const size_t Fixed = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
      if (Pos + Fixed > Length) {
        Fail(Error, "string block overruns its package");
        return std::nullopt;
      }
      const size_t Size = Type == EFI_HII_SIBT_EXT1   ? P[Pos + 2]
                          : Type == EFI_HII_SIBT_EXT2 ? Read16(&P[Pos + 2])
                                                      : Read32(&P[Pos + 2]);
      // The stored size covers the whole block, so one below Fixed is malformed, and 0 would keep
      // the walk in place forever. Comparing with Length - Pos avoids an overflow in Pos + Size.
      if (Size < Fixed || Size > Length - Pos) {
        Fail(Error, "extended string block length out of range");
        return std::nullopt;
      }
      Pos += Size;
      break;
    }
    default:
      // Without knowing the type there is no way to tell where the next block begins, so it cannot
      // be skipped.
      Fail(Error, "unknown string block type");
      return std::nullopt;
    }
  }
}

// Gives nothing for an ID that is skipped or undefined, and for a duplicate whose chain leads to
// one. Up to 15 duplicates in a row are followed to their text.
std::optional<std::u16string> StringText(const std::vector<uint8_t> &P, const StringPackageModel &Model,
                                         EFI_STRING_ID Id) {
  // A duplicate may name another duplicate; a loop never ends in text.
  for (int Hop = 0; Hop < 16; Hop++) {
    auto It = Model.Strings.find(Id);
    if (It == Model.Strings.end()) {
      return std::nullopt;
    }
    const StringEntry &E = It->second;
    if (E.BlockType == EFI_HII_SIBT_DUPLICATE) {
      Id = E.DuplicateOf;
      continue;
    }
    std::u16string Text;
    if (IsScsu(E.BlockType)) {
      // As EDK II's database reads SCSU: each byte is one character.
      for (size_t Index = 0; Index + 1 < E.TextLength; Index++) {
        Text.push_back(CHAR16(P[E.TextOffset + Index]));
      }
    } else {
      // TextLength is in bytes and includes the two-byte terminator, which the bound leaves out: a
      // length of 6 reads at 0 and 2 and gives two characters.
      for (size_t Index = 0; Index + 2 < E.TextLength; Index += 2) {
        Text.push_back(CHAR16(Read16(&P[E.TextOffset + Index])));
      }
    }
    return Text;
  }
  return std::nullopt;
}

// Id must be in the model, otherwise at() throws; SetString checks this first. When the result
// would be too long the package is left as it was.
bool ReplaceString(std::vector<uint8_t> &Package, const StringPackageModel &Model, EFI_STRING_ID Id,
                   std::u16string_view Text) {
  const StringEntry &E = Model.Strings.at(Id);
  std::vector<uint8_t> Blocks;
  auto Single = [&] {
    Blocks.push_back(E.FontId ? EFI_HII_SIBT_STRING_UCS2_FONT : EFI_HII_SIBT_STRING_UCS2);
    if (E.FontId) {
      Blocks.push_back(*E.FontId);
    }
    PutText(Blocks, Text);
  };
  // A duplicate turns into a string of its own, so the string it referred to keeps its text.
  // Duplicates that name this ID will show the new text.
  if (E.CountInBlock <= 1 || E.BlockType == EFI_HII_SIBT_DUPLICATE) {
    Single();
  } else {
    // Split the multi-string block around the string: the strings before
    // it, the new one, the strings after it.
    std::vector<const StringEntry *> Members;
    for (const auto &[OtherId, Other] : Model.Strings) {
      if (Other.BlockOffset == E.BlockOffset) {
        Members.push_back(&Other);
      }
    }
    // Part uses positions in Members as indexes within the block, so the order must be that of the
    // block.
    std::sort(Members.begin(), Members.end(),
              [](const StringEntry *A, const StringEntry *B) { return A->IndexInBlock < B->IndexInBlock; });
    auto Part = [&](size_t From, size_t To) {
      // Replacing the first or last string leaves one side empty, and then no block is written for
      // it.
      if (From >= To) {
        return;
      }
      Blocks.push_back(E.BlockType);
      if (E.FontId) {
        Blocks.push_back(*E.FontId);
      }
      Put16(Blocks, uint32_t(To - From));
      for (size_t Index = From; Index < To; Index++) {
        const StringEntry *M = Members[Index];
        // Copies the stored bytes with their terminators, so the neighbours keep their encoding.
        // Package must still be unchanged at this point, since the offsets refer to the old bytes.
        Blocks.insert(Blocks.end(), Package.begin() + ptrdiff_t(M->TextOffset),
                      Package.begin() + ptrdiff_t(M->TextOffset + M->TextLength));
      }
    };
    // The replaced string becomes UCS-2 whatever the block held.
    Part(0, E.IndexInBlock);
    // The number and order of strings stay the same, and so do all IDs: for a block with IDs 3, 4
    // and 5, replacing 4 writes a block of one, the new string and another block of one.
    Single();
    Part(E.IndexInBlock + 1, Members.size());
  }
  std::vector<uint8_t> Out(Package.begin(), Package.begin() + ptrdiff_t(E.BlockOffset));
  Out.insert(Out.end(), Blocks.begin(), Blocks.end());
  Out.insert(Out.end(), Package.begin() + ptrdiff_t(E.BlockOffset + E.BlockLength), Package.end());
  if (Out.size() > MaxPackageLength) {
    return false;
  }
  Package = std::move(Out);
  return SetLength(Package);
}

bool AppendString(std::vector<uint8_t> &Package, const StringPackageModel &Model, EFI_STRING_ID Id,
                  std::u16string_view Text) {
  std::vector<uint8_t> Blocks;
  // Fills the gap so that the text lands on Id: with NextId 5 and Id 8 a skip of 3 goes in front.
  // An Id below NextId gets no skip and the text would take NextId instead, so callers pass NextId
  // or higher.
  for (uint32_t Missing = Id > Model.NextId ? Id - Model.NextId : 0; Missing > 0;) {
    const uint32_t Run = std::min<uint32_t>(Missing, 0xFFFF);
    Blocks.push_back(EFI_HII_SIBT_SKIP2);
    Put16(Blocks, Run);
    Missing -= Run;
  }
  Blocks.push_back(EFI_HII_SIBT_STRING_UCS2);
  PutText(Blocks, Text);
  if (Package.size() + Blocks.size() > MaxPackageLength) {
    return false;
  }
  // Goes in front of the end block, because a parse stops there and would miss anything placed
  // behind it.
  Package.insert(Package.begin() + ptrdiff_t(Model.EndOffset), Blocks.begin(), Blocks.end());
  return SetLength(Package);
}

// The result defines IDs 1 to LastId, with the language name as 1, so AppendString can continue at
// LastId + 1. A LastId of 0 or 1 gives just the name.
std::vector<uint8_t> NewStringPackage(std::string_view Language, std::u16string_view LanguageName,
                                      EFI_STRING_ID LastId) {
  const uint32_t HdrSize = uint32_t(kStringHeaderFixed + Language.size() + 1);
  std::vector<uint8_t> P;
  P.reserve(HdrSize + 8 + 2 * LanguageName.size() + 3 * size_t(LastId));
  P.resize(kStringHeaderFixed, 0);
  for (char C : Language) {
    P.push_back(uint8_t(C));
  }
  P.push_back(0);
  P[3] = EFI_HII_PACKAGE_STRINGS;
  Write32(&P[4], HdrSize);
  // The blocks start right behind the tag, so both header fields hold the same value: 46 + 5 + 1 =
  // 52 for "en-US".
  Write32(&P[8], HdrSize);
  P[44] = 1; // LanguageName: string 1
  P.push_back(EFI_HII_SIBT_STRING_UCS2);
  PutText(P, LanguageName);
  // The IDs the other languages already have exist here as empty strings.
  for (uint32_t Id = 2; Id <= LastId; Id++) {
    P.push_back(EFI_HII_SIBT_STRING_UCS2);
    Put16(P, 0);
  }
  P.push_back(EFI_HII_SIBT_END);
  SetLength(P);
  return P;
}

// Checks only that the opcodes follow each other without a gap up to the exact end of the package.
// Their contents and nesting are not examined, and a package without opcodes passes.
bool CheckFormPackage(const std::vector<uint8_t> &P, std::string *Error) {
  size_t Pos = sizeof(EFI_HII_PACKAGE_HEADER);
  while (Pos < P.size()) {
    if (Pos + sizeof(EFI_IFR_OP_HEADER) > P.size()) {
      return Fail(Error, "IFR opcode header overruns the form package");
    }
    // The top bit of this byte is the scope flag, not part of the length. The minimum of two bytes
    // below also guarantees progress.
    const size_t Length = P[Pos + 1] & 0x7F;
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > P.size() - Pos) {
      return Fail(Error, "IFR opcode length out of range");
    }
    Pos += Length;
  }
  return true;
}

std::vector<IfrVarStore> VarStoresOf(const std::vector<uint8_t> &P) {
  std::vector<IfrVarStore> Stores;
  size_t Pos = sizeof(EFI_HII_PACKAGE_HEADER);
  auto ReadGuid = [&](size_t At) {
    EFI_GUID Guid{};
    // Copied bytewise because a GUID inside the opcode stream can sit at any alignment.
    std::copy(P.begin() + ptrdiff_t(At), P.begin() + ptrdiff_t(At + 16), reinterpret_cast<uint8_t *>(&Guid));
    return Guid;
  };
  auto ReadName = [&](size_t At, size_t End) {
    std::u16string Name;
    // Store names are 8-bit text in the IFR and are widened here. The opcode's end bounds the read
    // even if the terminator is missing.
    for (size_t Index = At; Index < End && P[Index] != 0; Index++) {
      Name.push_back(CHAR16(P[Index]));
    }
    return Name;
  };
  while (Pos + 2 <= P.size()) {
    const UINT8 Op = P[Pos];
    const size_t Length = P[Pos + 1] & 0x7F;
    if (Length < 2 || Length > P.size() - Pos) {
      // A bad length ends the walk, and the stores found before it are still returned.
      break;
    }
    IfrVarStore S;
    S.OpCode = Op;
    // The length must reach at least one byte of the name, so that all fixed fields read below lie
    // within the opcode.
    if (Op == EFI_IFR_VARSTORE_OP && Length >= offsetof(EFI_IFR_VARSTORE, Name) + 1) {
      S.Guid = ReadGuid(Pos + offsetof(EFI_IFR_VARSTORE, Guid));
      S.Id = Read16(&P[Pos + offsetof(EFI_IFR_VARSTORE, VarStoreId)]);
      S.Size = Read16(&P[Pos + offsetof(EFI_IFR_VARSTORE, Size)]);
      S.Name = ReadName(Pos + offsetof(EFI_IFR_VARSTORE, Name), Pos + Length);
      Stores.push_back(S);
    } else if (Op == EFI_IFR_VARSTORE_EFI_OP && Length >= offsetof(EFI_IFR_VARSTORE_EFI, Name) + 1) {
      S.Id = Read16(&P[Pos + offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId)]);
      S.Guid = ReadGuid(Pos + offsetof(EFI_IFR_VARSTORE_EFI, Guid));
      S.Attributes = Read32(&P[Pos + offsetof(EFI_IFR_VARSTORE_EFI, Attributes)]);
      S.Size = Read16(&P[Pos + offsetof(EFI_IFR_VARSTORE_EFI, Size)]);
      S.Name = ReadName(Pos + offsetof(EFI_IFR_VARSTORE_EFI, Name), Pos + Length);
      Stores.push_back(S);
    } else if (Op == EFI_IFR_VARSTORE_NAME_VALUE_OP && Length >= sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
      // This kind of store carries neither size nor name, so those fields keep their defaults.
      S.Id = Read16(&P[Pos + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId)]);
      S.Guid = ReadGuid(Pos + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid));
      Stores.push_back(S);
    }
    Pos += Length;
  }
  return Stores;
}

} // namespace host::hii_detail
