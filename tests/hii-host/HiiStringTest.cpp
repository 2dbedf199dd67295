// The HII string protocol of the machine: lookups by language, the string
// block types, SetString and NewString changing packages, languages.
#include "HiiTestSupport.h"

#include <cstring>

namespace hiitest {
namespace {

// The fixture registers one list with an English and a French string package, and the tests call
// the string protocol on it. Get wraps GetString with a prefilled buffer, so that lookups can be
// checked for stray writes as well as for status and text. Tests that change strings read them
// back through Hii() and compare package and export sizes with the original packages. Where the
// block encoding itself matters, a test adds a second list made from hand-written blocks. String
// IDs are not stored in the blocks but follow from their order, which is why edits must leave the
// neighbouring IDs alone.
class HiiStringTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    // en-US: 1..3 and 10 (4..9 a SKIP2 run); fr-FR skips 3.
    English = StringPackage("en-US", {{1, u"English"}, {2, u"Main"}, {3, u"Advanced"}, {10, u"Save & Exit"}});
    French = StringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}, {10, u"Enregistrer"}});
    List = Add(PackageList(kListGuid, {English, French}));
  }

  // GetString into a buffer of Size bytes (prefilled), returning status,
  // text and the size it reports; Written tells whether any byte changed.
  struct Answer {
    EFI_STATUS Status;
    std::u16string Text;
    UINTN Size;
    bool Written;
  };
  // Size is only what the call is told. The real buffer has 128 bytes, so the sizes the tests pass
  // all fit and a write beyond Size would still land in the buffer.
  Answer Get(const CHAR8 *Language, EFI_STRING_ID Id, UINTN Size) {
    CHAR16 Buffer[64];
    // The pattern is not a zero, so even a lone terminator written by a failing call would show
    // up.
    std::memset(Buffer, 0x5A, sizeof Buffer);
    Answer A{};
    A.Size = Size;
    A.Status = Str()->GetString(Str(), Language, List, Id, Buffer, &A.Size, nullptr);
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Buffer);
    for (size_t Index = 0; Index < sizeof Buffer; Index++) {
      A.Written = A.Written || Bytes[Index] != 0x5A;
    }
    if (A.Status == EFI_SUCCESS) {
      // The buffer is read as text only on success. After a failure it still holds the pattern,
      // which has no terminator.
      A.Text = Buffer;
    }
    return A;
  }

  // Both packages are kept as built, because the growth test measures the changed sizes against
  // them.
  Bytes English;
  Bytes French;
  EFI_HII_HANDLE List = nullptr;
};

TEST_F(HiiStringTest, LookupsByLanguage) {
  // The two failure codes differ in what the other languages hold. String 3 is missing in fr-FR
  // but present in en-US, so the answer is EFI_INVALID_LANGUAGE; string 5 is in neither, so it is
  // EFI_NOT_FOUND. Tags compare without regard to case but as a whole, so "fr" does not stand for
  // fr-FR.
  struct Case {
    const char *Name;
    const CHAR8 *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"present", "en-US", 2, EFI_SUCCESS, u"Main"},
      {"after the SKIP2 run", "en-US", 10, EFI_SUCCESS, u"Save & Exit"},
      {"other language", "fr-FR", 2, EFI_SUCCESS, u"Principal"},
      {"tag in another case", "FR-fr", 10, EFI_SUCCESS, u"Enregistrer"},
      {"inside the SKIP2 run", "en-US", 5, EFI_NOT_FOUND, u""},
      {"past every language's end", "en-US", 11, EFI_NOT_FOUND, u""},
      {"skipped here, present in en-US", "fr-FR", 3, EFI_INVALID_LANGUAGE, u""},
      {"a prefix of a tag", "fr", 2, EFI_INVALID_LANGUAGE, u""},
      {"absent language, ID elsewhere", "de-DE", 2, EFI_INVALID_LANGUAGE, u""},
      {"absent language, ID nowhere", "de-DE", 5, EFI_NOT_FOUND, u""},
      {"ID 0", "en-US", 0, EFI_INVALID_PARAMETER, u""},
      {"NULL language", nullptr, 2, EFI_INVALID_PARAMETER, u""},
  };
  for (const Case &C : Cases) {
    const Answer A = Get(C.Language, C.Id, 128);
    EXPECT_STATUS(C.Status, A.Status) << C.Name;
    EXPECT_EQ(C.Text, A.Text) << C.Name;
    // A failure writes nothing and leaves the size alone.
    if (C.Status != EFI_SUCCESS) {
      EXPECT_FALSE(A.Written) << C.Name;
      EXPECT_EQ(128u, A.Size) << C.Name;
    }
  }
}

TEST_F(HiiStringTest, BufferSizes) {
  // The literal's size counts the terminator: 11 characters and a null make 24 bytes.
  const UINTN Needed = sizeof(u"Save & Exit");
  struct Case {
    const char *Name;
    UINTN Size;
    EFI_STATUS Status;
  } Cases[] = {
      {"empty", 0, EFI_BUFFER_TOO_SMALL},
      {"one character short", Needed - 2, EFI_BUFFER_TOO_SMALL},
      {"one byte short", Needed - 1, EFI_BUFFER_TOO_SMALL},
      {"exact", Needed, EFI_SUCCESS},
      {"roomy", Needed + 40, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    const Answer A = Get("en-US", 10, C.Size);
    EXPECT_STATUS(C.Status, A.Status) << C.Name;
    // The needed size is reported on success as well, so the roomy call comes back with 24 instead
    // of 64.
    EXPECT_EQ(Needed, A.Size) << C.Name;
    EXPECT_EQ(C.Status == EFI_SUCCESS, A.Written) << C.Name;
  }
  // A null buffer is allowed only together with size 0, as a way to ask for the size.
  UINTN Size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, Str()->GetString(Str(), "en-US", List, 2, nullptr, &Size, nullptr));
  EXPECT_EQ(sizeof(u"Main"), Size);
  // Eight bytes would be too few for the 10 of "Main", yet the null buffer is what gets reported.
  Size = 8;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Str()->GetString(Str(), "en-US", List, 2, nullptr, &Size, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Str()->GetString(Str(), "en-US", List, 2, nullptr, nullptr, nullptr));
}

// A reader has to count its way to an ID. Each string in a block takes one number, a duplicate
// takes one, and SKIP1 with count 2 takes two. The font block takes none, and its length field of
// 12 lets the reader step over it. If it were counted, "S" would be found at 8 instead of 7.
TEST_F(HiiStringTest, EveryBlockTypeReads) {
  // 1: SCSU; 2, 3: one STRINGS_UCS2 block; 4: duplicate of 2; 5, 6: SKIP1;
  // a font block (EXT2) defining no ID; 7: UCS-2 with a font; 8: STRINGS_SCSU.
  const Bytes Blocks = {EFI_HII_SIBT_STRING_SCSU,
                        'A',
                        'b',
                        0xE9,
                        0, // 1 "Ab\u00E9"
                        EFI_HII_SIBT_STRINGS_UCS2,
                        2,
                        0,
                        'T',
                        0,
                        'w',
                        0,
                        'o',
                        0,
                        0,
                        0,
                        'T',
                        0,
                        'h',
                        0,
                        0,
                        0, // 2, 3
                        EFI_HII_SIBT_DUPLICATE,
                        2,
                        0, // 4
                        EFI_HII_SIBT_SKIP1,
                        2, // 5, 6
                        EFI_HII_SIBT_EXT2,
                        EFI_HII_SIBT_FONT,
                        12,
                        0,
                        1,
                        19,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0, // font 1
                        EFI_HII_SIBT_STRING_UCS2_FONT,
                        1,
                        'S',
                        0,
                        0,
                        0, // 7
                        EFI_HII_SIBT_STRINGS_SCSU,
                        2,
                        0,
                        'x',
                        0,
                        'y',
                        'z',
                        0, // 8, 9
                        EFI_HII_SIBT_END};
  EFI_HII_HANDLE Raw = Add(PackageList(kOtherListGuid, {RawStringPackage("en-US", Blocks)}));
  // An empty optional marks an ID that has no string: 5 and 6 are skipped, and 10 is one past the
  // last block.
  const std::vector<std::pair<EFI_STRING_ID, std::optional<std::u16string>>> Expected = {
      {1, u"Ab\u00E9"},  {2, u"Two"}, {3, u"Th"}, {4, u"Two"}, {5, std::nullopt},
      {6, std::nullopt}, {7, u"S"},   {8, u"x"},  {9, u"yz"},  {10, std::nullopt},
  };
  for (const auto &[Id, Text] : Expected) {
    CHAR16 Buffer[16] = {};
    // Size is in bytes and is set again for each ID, since GetString replaces it with the size of
    // the text.
    UINTN Size = sizeof Buffer;
    const EFI_STATUS Status = Str()->GetString(Str(), "en-US", Raw, Id, Buffer, &Size, nullptr);
    if (Text) {
      EXPECT_STATUS(EFI_SUCCESS, Status) << "ID " << Id;
      EXPECT_STR16_EQ(*Text, Buffer) << "ID " << Id;
    } else {
      EXPECT_STATUS(EFI_NOT_FOUND, Status) << "ID " << Id;
    }
  }
}

// --- Changing strings -------------------------------------------------------------------

TEST_F(HiiStringTest, SetStringGrowsThePackageOfThatLanguageOnly) {
  // The new text has 23 characters against the 4 of "Main", so the package must grow by 2 * 19 =
  // 38 bytes.
  const std::u16string Longer = u"Main configuration page";
  ASSERT_STATUS(EFI_SUCCESS, Str()->SetString(Str(), List, 2, "en-US", Longer.c_str(), nullptr));
  EXPECT_EQ(Longer, Hii().StringOf(List, 2, "en-US"));
  // These strings keep their IDs although the bytes of 3 and 10 move. String 10 also lies behind
  // the skip run, which must survive the edit.
  const std::pair<EFI_STRING_ID, std::u16string> Kept[] = {
      {1, u"English"}, {3, u"Advanced"}, {10, u"Save & Exit"}};
  for (const auto &[Id, Text] : Kept) {
    EXPECT_EQ(Text, Hii().StringOf(List, Id, "en-US")) << "ID " << Id;
  }
  EXPECT_EQ(u"Principal", Hii().StringOf(List, 2, "fr-FR"));
  // The package grew by the extra characters; the list export with it.
  const HiiPackageListView View{Hii().Find(List)};
  const Bytes &Package = View.List->Packages[0];
  const size_t Grown = English.size() + 2 * (Longer.size() - 4);
  EXPECT_EQ(Grown, Package.size());
  // The length in the package's own header has to follow the change, as readers of the export use
  // it to find the next package.
  EXPECT_EQ(Grown, HiiPackageLength(*reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package.data())));
  const Bytes Export = Hii().Export(List);
  // The 20 bytes are the list header, a 16-byte GUID and a 4-byte length. The final 4 are the end
  // package, which is a bare header.
  EXPECT_EQ(20 + Grown + French.size() + 4, Export.size());

  // And shrinks again.
  ASSERT_STATUS(EFI_SUCCESS, Str()->SetString(Str(), List, 2, "en-US", u"M", nullptr));
  // "M" is three characters shorter than the original "Main", so the package ends 6 bytes below
  // its first size.
  EXPECT_EQ(English.size() - 6, View.List->Packages[0].size());
}

TEST_F(HiiStringTest, SetStringSplitsMultiStringBlocksAndRefusesMissingIds) {
  // One block holds strings 1 to 3, the skip covers 4 and 5, and the SCSU string is 6.
  const Bytes Blocks = {EFI_HII_SIBT_STRINGS_UCS2,
                        3,
                        0,
                        'a',
                        0,
                        0,
                        0,
                        'b',
                        0,
                        0,
                        0,
                        'c',
                        0,
                        0,
                        0,
                        EFI_HII_SIBT_SKIP2,
                        2,
                        0,
                        EFI_HII_SIBT_STRING_SCSU,
                        'd',
                        0,
                        EFI_HII_SIBT_END};
  EFI_HII_HANDLE Raw = Add(PackageList(kOtherListGuid, {RawStringPackage("en-US", Blocks)}));
  // String 2 sits in the middle of its block, so the edit must keep "a" before it and "c" after it
  // under their old IDs.
  ASSERT_STATUS(EFI_SUCCESS, Str()->SetString(Str(), Raw, 2, "en-US", u"Beta", nullptr));
  // String 6 is stored with one byte per character. The new text starts with U+0394, which is
  // above 0xFF and does not fit that form.
  ASSERT_STATUS(EFI_SUCCESS, Str()->SetString(Str(), Raw, 6, "en-US", u"\u0394elta", nullptr));
  const std::vector<std::pair<EFI_STRING_ID, std::optional<std::u16string>>> Expected = {
      {1, u"a"}, {2, u"Beta"}, {3, u"c"}, {4, std::nullopt}, {5, std::nullopt}, {6, u"\u0394elta"},
  };
  for (const auto &[Id, Text] : Expected) {
    EXPECT_EQ(Text, Hii().StringOf(Raw, Id, "en-US")) << "ID " << Id;
  }
  // For a language the list lacks, SetString answers EFI_NOT_FOUND, where GetString can answer
  // EFI_INVALID_LANGUAGE. SetString does not create a package for it; that is left to NewString.
  struct Case {
    const char *Name;
    EFI_STRING_ID Id;
    const CHAR8 *Language;
    const CHAR16 *Text;
    EFI_STATUS Status;
  } Refused[] = {
      {"skipped ID", 4, "en-US", u"x", EFI_NOT_FOUND},
      {"past the end", 7, "en-US", u"x", EFI_NOT_FOUND},
      {"absent language", 1, "de-DE", u"x", EFI_NOT_FOUND},
      {"ID 0", 0, "en-US", u"x", EFI_INVALID_PARAMETER},
      {"NULL text", 1, "en-US", nullptr, EFI_INVALID_PARAMETER},
      {"NULL language", 1, nullptr, u"x", EFI_INVALID_PARAMETER},
  };
  // Comparing the whole export shows that a refused call changes no byte, not just that the
  // strings still read the same.
  const Bytes Before = Hii().Export(Raw);
  for (const Case &C : Refused) {
    EXPECT_STATUS(C.Status, Str()->SetString(Str(), Raw, C.Id, C.Language, C.Text, nullptr)) << C.Name;
  }
  EXPECT_EQ(Before, Hii().Export(Raw));
}

TEST_F(HiiStringTest, NewStringTakesTheNextIdInEveryLanguage) {
  EFI_STRING_ID Id = 0;
  ASSERT_STATUS(EFI_SUCCESS, Str()->NewString(Str(), List, &Id, "fr-FR", nullptr, u"Nouveau", nullptr));
  // The new ID follows the highest one in use, which is 10. The skipped IDs 4 to 9 are not filled.
  EXPECT_EQ(11, Id);
  EXPECT_EQ(u"Nouveau", Hii().StringOf(List, 11, "fr-FR"));
  // Only fr-FR was named, but the text goes into en-US too, so the ID means the same string in
  // each language.
  EXPECT_EQ(u"Nouveau", Hii().StringOf(List, 11, "en-US"));
  EXPECT_EQ(u"Save & Exit", Hii().StringOf(List, 10, "en-US"));

  // A language the list lacks gets a package of its own, named by string 1.
  ASSERT_STATUS(EFI_INVALID_PARAMETER, Str()->NewString(Str(), List, &Id, "de-DE", nullptr, u"Neu", nullptr));
  ASSERT_STATUS(EFI_SUCCESS, Str()->NewString(Str(), List, &Id, "de-DE", u"Deutsch", u"Neu", nullptr));
  // The refused call just before took no number, or this would be 13.
  EXPECT_EQ(12, Id);
  EXPECT_EQ((std::vector<std::string>{"en-US", "fr-FR", "de-DE"}), Hii().Languages(List));
  EXPECT_EQ(u"Deutsch", Hii().StringOf(List, 1, "de-DE"));
  // IDs between the name and the new string read as empty text in the new package, not as missing.
  EXPECT_EQ(u"", Hii().StringOf(List, 2, "de-DE"));
  EXPECT_EQ(u"Neu", Hii().StringOf(List, 12, "de-DE"));
  EXPECT_EQ(u"Neu", Hii().StringOf(List, 12, "en-US"));

  // The address of a local variable is a handle the database never gave out. It must be recognised
  // as unknown, not followed as a pointer.
  UINT64 Stale = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, Str()->NewString(Str(), &Stale, &Id, "en-US", nullptr, u"x", nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Str()->NewString(Str(), List, nullptr, "en-US", nullptr, u"x", nullptr));
}

// --- Languages ----------------------------------------------------------------------------

TEST_F(HiiStringTest, LanguagesAndTheirSizes) {
  const std::string Tags = "en-US;fr-FR";
  CHAR8 Buffer[32];
  std::memset(Buffer, 0x5A, sizeof Buffer);
  UINTN Size = 4;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, Str()->GetLanguages(Str(), List, Buffer, &Size));
  // The tags take 11 characters and the terminator one more, so 12 is reported.
  EXPECT_EQ(Tags.size() + 1, Size);
  // Success leaves the size as the caller gave it (as OVMF does).
  Size = sizeof Buffer;
  ASSERT_STATUS(EFI_SUCCESS, Str()->GetLanguages(Str(), List, Buffer, &Size));
  EXPECT_EQ(sizeof Buffer, Size);
  EXPECT_EQ(Tags, std::string(Buffer));
  // The terminator is at index 11, so index 12 is the first byte that must still hold the pattern.
  EXPECT_EQ(0x5A, uint8_t(Buffer[Tags.size() + 1]));

  EFI_HII_HANDLE NoStrings = Add(PackageList(kOtherListGuid, {GuidPackage(kStoreGuid)}));
  Size = sizeof Buffer;
  ASSERT_STATUS(EFI_SUCCESS, Str()->GetLanguages(Str(), NoStrings, Buffer, &Size));
  // A list without string packages is not an error: it succeeds with an empty text.
  EXPECT_EQ("", std::string(Buffer));

  UINT64 Stale = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, Str()->GetLanguages(Str(), &Stale, Buffer, &Size));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Str()->GetLanguages(Str(), nullptr, Buffer, &Size));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Str()->GetLanguages(Str(), List, nullptr, &Size));

  Size = sizeof Buffer;
  // The language is checked before the missing support is reported: en-US is in the list and gets
  // EFI_UNSUPPORTED, while de-DE below is refused as a language.
  EXPECT_STATUS(EFI_UNSUPPORTED, Str()->GetSecondaryLanguages(Str(), List, "en-US", Buffer, &Size));
  EXPECT_STATUS(EFI_INVALID_LANGUAGE, Str()->GetSecondaryLanguages(Str(), List, "de-DE", Buffer, &Size));
}

} // namespace
} // namespace hiitest
