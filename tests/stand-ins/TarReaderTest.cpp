// The TAR reader behind TarArchiveProtocol: archives GNU tar makes in its
// ustar, pax and gnu formats are listed file by file, in archive order, with
// their exact bytes; what is not a file is left out; what is not an archive,
// or is damaged, is refused; every entry is pool memory the caller frees.
#include "MachineTest.h"

#include "GnuTar.h"
#include "ProgressLog.h"
#include "TarArchiveDxe.h"
#include "TarReader.h"

#include <Library/MemoryAllocationLib.h>
#include <Protocol/TarArchive.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The hand-written headers below name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using testsupport::BytesOf;

struct Listed {
  std::string Name;
  std::string Data;
  bool operator==(const Listed &) const = default;
};
void PrintTo(const Listed &L, std::ostream *Out) {
  *Out << L.Name << " (" << L.Data.size() << " bytes)";
}

// One header (and its data) written by hand, for what GNU tar never writes.
struct Raw {
  std::string Name;
  char Type = '0';
  std::string Data;
  std::string Prefix;
  bool Posix = true;                    // "ustar\0" "00", else GNU's "ustar  \0"
  std::optional<std::string> SizeField; // the 12 bytes of the size field, as given
  std::optional<uint64_t> Base256Size;
  int ChecksumDelta = 0;
  bool SignedChecksum = false;
};

std::vector<uint8_t> Entry(const Raw &E) {
  std::vector<uint8_t> Block(512, 0);
  std::memcpy(Block.data(), E.Name.data(), std::min<size_t>(E.Name.size(), 100));
  std::memcpy(Block.data() + 100, "0000644", 7);
  std::memcpy(Block.data() + 108, "0000000", 7);
  std::memcpy(Block.data() + 116, "0000000", 7);
  if (E.SizeField) {
    std::memcpy(Block.data() + 124, E.SizeField->data(), std::min<size_t>(E.SizeField->size(), 12));
  } else if (E.Base256Size) {
    Block[124] = 0x80;
    for (int Index = 0; Index < 8; ++Index) {
      Block[135 - Index] = uint8_t(*E.Base256Size >> (8 * Index));
    }
  } else {
    std::snprintf(reinterpret_cast<char *>(Block.data() + 124), 12, "%011llo",
                  static_cast<unsigned long long>(E.Data.size()));
  }
  std::memcpy(Block.data() + 136, "00000000000", 11);
  Block[156] = uint8_t(E.Type);
  std::memcpy(Block.data() + 257,
              E.Posix ? "ustar\0"
                        "00"
                      : "ustar  \0",
              8);
  std::memcpy(Block.data() + 345, E.Prefix.data(), std::min<size_t>(E.Prefix.size(), 155));
  std::memset(Block.data() + 148, ' ', 8);
  long Sum = 0;
  for (uint8_t Byte : Block) {
    Sum += E.SignedChecksum ? long(int8_t(Byte)) : long(Byte);
  }
  Sum += E.ChecksumDelta;
  std::snprintf(reinterpret_cast<char *>(Block.data() + 148), 8, "%06lo", Sum & 0777777);
  Block[155] = ' ';
  Block.insert(Block.end(), E.Data.begin(), E.Data.end());
  Block.resize((Block.size() + 511) / 512 * 512, 0);
  return Block;
}

std::vector<uint8_t> Archive(const std::vector<Raw> &Entries, bool End = true) {
  std::vector<uint8_t> Out;
  for (const Raw &E : Entries) {
    const std::vector<uint8_t> Block = Entry(E);
    Out.insert(Out.end(), Block.begin(), Block.end());
  }
  if (End) {
    Out.resize(Out.size() + 1024, 0);
  }
  return Out;
}

// One pax record, its length counting itself.
std::string PaxRecord(const std::string &Key, const std::string &Value) {
  const std::string Body = " " + Key + "=" + Value + "\n";
  size_t Length = Body.size() + 1;
  while (std::to_string(Length).size() + Body.size() != Length) {
    ++Length;
  }
  return std::to_string(Length) + Body;
}

class TarReaderTest : public MachineTest {
protected:
  // Reads Archive, expecting Expected; returns what was listed (also on a
  // failure: the entries made before it) and frees the list.
  std::vector<Listed> Read(const std::vector<uint8_t> &Bytes, EFI_STATUS Expected = EFI_SUCCESS) {
    LIST_ENTRY Head;
    InitializeListHead(&Head);
    EXPECT_STATUS(Expected, TarReadArchive(Bytes.data(), Bytes.size(), &Head, nullptr));
    std::vector<Listed> Out;
    for (LIST_ENTRY *Link = Head.ForwardLink; Link != &Head; Link = Link->ForwardLink) {
      const auto *E = ListRecord<TAR_FILE_ENTRY>(Link, TAR_FILE_ENTRY_LINK_OFFSET);
      EXPECT_EQ(TAR_FILE_ENTRY_SIGNATURE, E->Signature);
      EXPECT_TRUE(Machine().Memory().Find(E) && Machine().Memory().Find(E->Name))
          << "entries are pool memory";
      EXPECT_EQ(E->Size == 0, E->Data == nullptr);
      Out.push_back({E->Name, std::string(reinterpret_cast<const char *>(E->Data), E->Size)});
    }
    TarFreeEntries(&Head);
    EXPECT_TRUE(IsListEmpty(&Head));
    return Out;
  }
};

// --- Archives GNU tar makes ----------------------------------------------------------------------

TEST_F(TarReaderTest, ListsTheFilesOfGnuTarArchivesInEachFormat) {
  const std::string Binary = [] {
    std::string Data;
    for (int Index = 0; Index < 1500; ++Index) {
      Data += char(Index * 7);
    }
    return Data;
  }();
  // A path longer than a header's name field: in ustar through the prefix
  // field, in pax through a path record, in gnu through a long-name entry.
  const std::string Long = "long/" + std::string(90, 'd') + "/" + std::string(60, 'f') + ".log";
  for (const std::string Format : {"ustar", "pax", "gnu"}) {
    SCOPED_TRACE(Format);
    testsupport::GnuTarTree Tree;
    Tree.File("top.txt", "at the top\n");
    Tree.File("empty", "");
    Tree.File("dir/blocks.bin", std::string(1024, 'b'));
    Tree.File("dir/sub/deep.bin", Binary);
    Tree.Symlink("dir/link", "blocks.bin");
    Tree.Directory("emptydir");
    Tree.File(Long, "long");
    const std::vector<uint8_t> Bytes = Tree.Archive(Format, {"dir", "empty", "emptydir", "long", "top.txt"});
    ASSERT_FALSE(Bytes.empty());

    const std::vector<Listed> Expected = {
        {"dir/blocks.bin", std::string(1024, 'b')},
        {"dir/sub/deep.bin", Binary},
        {"empty", ""},
        {Long, "long"},
        {"top.txt", "at the top\n"},
    };
    EXPECT_EQ(Expected, Read(Bytes));
  }
}

TEST_F(TarReaderTest, LongNamesOfOneComponentNeedPaxRecordsOrGnuLongNameEntries) {
  const std::string Name = std::string(150, 'n') + ".txt";
  for (const auto &[Format, Marker] : {std::pair<std::string, char>{"pax", 'x'}, {"gnu", 'L'}}) {
    SCOPED_TRACE(Format);
    testsupport::GnuTarTree Tree;
    Tree.File(Name, "x");
    Tree.File("short", "y");
    const std::vector<uint8_t> Bytes = Tree.Archive(Format, {Name, "short"});
    ASSERT_GE(Bytes.size(), 512u);
    EXPECT_EQ(Marker, char(Bytes[156])) << "the archive starts with the format's long-name entry";
    EXPECT_EQ((std::vector<Listed>{{Name, "x"}, {"short", "y"}}), Read(Bytes));
  }
}

TEST_F(TarReaderTest, AFileAppendedAgainIsListedTwiceInArchiveOrder) {
  testsupport::GnuTarTree Tree;
  Tree.File("a.txt", "first");
  std::vector<uint8_t> Bytes = Tree.Archive("gnu", {"a.txt"});
  Tree.File("a.txt", "second, longer");
  Bytes = Tree.Append(Bytes, "gnu", {"a.txt"});
  EXPECT_EQ((std::vector<Listed>{{"a.txt", "first"}, {"a.txt", "second, longer"}}), Read(Bytes));
}

// --- Headers GNU tar does not write, read as POSIX and GNU describe them -------------------------

TEST_F(TarReaderTest, ReadsWhatOtherWritersPutInHeaders) {
  const struct {
    const char *What;
    std::vector<Raw> Entries;
    bool End;
    std::vector<Listed> Expected;
  } Cases[] = {
      {"a ustar prefix joined with the name",
       {{.Name = "c.txt", .Data = "c", .Prefix = "a/b"}},
       true,
       {{"a/b/c.txt", "c"}}},
      {"GNU headers keep no prefix",
       {{.Name = "c.txt", .Data = "c", .Prefix = "junk", .Posix = false}},
       true,
       {{"c.txt", "c"}}},
      {"a base-256 size",
       {{.Name = "big", .Data = std::string(600, 'z'), .Base256Size = 600}},
       true,
       {{"big", std::string(600, 'z')}}},
      {"a size field of spaces and digits",
       {{.Name = "s", .Data = "abc", .SizeField = std::string("  3 \0", 5)}},
       true,
       {{"s", "abc"}}},
      {"the historic signed checksum",
       {{.Name = "\xE9t\xE9", .Data = "e", .SignedChecksum = true}},
       true,
       {{"\xE9t\xE9", "e"}}},
      {"a directory by its final slash alone",
       {{.Name = "old/", .Type = '0'}, {.Name = "old/f", .Data = "f"}},
       true,
       {{"old/f", "f"}}},
      {"directories, links, devices and labels left out",
       {{.Name = "d", .Type = '5'},
        {.Name = "h", .Type = '1'},
        {.Name = "s", .Type = '2'},
        {.Name = "c", .Type = '3'},
        {.Name = "b", .Type = '4'},
        {.Name = "p", .Type = '6'},
        {.Name = "dump", .Type = 'D', .Data = "entries"},
        {.Name = "label", .Type = 'V'},
        {.Name = "kept", .Data = "k"}},
       true,
       {{"kept", "k"}}},
      {"an unknown type read as a file", {{.Name = "z", .Type = 'Z', .Data = "zz"}}, true, {{"z", "zz"}}},
      {"contiguous files are files", {{.Name = "c", .Type = '7', .Data = "cc"}}, true, {{"c", "cc"}}},
      {"a pax size overrides the header's",
       {{.Name = "PaxHeader", .Type = 'x', .Data = PaxRecord("size", "5")},
        {.Name = "f", .Data = "12345", .SizeField = "0"}},
       true,
       {{"f", "12345"}}},
      {"a pax path applies to the next entry only",
       {{.Name = "PaxHeader", .Type = 'x', .Data = PaxRecord("path", "renamed")},
        {.Name = "f1", .Data = "1"},
        {.Name = "f2", .Data = "2"}},
       true,
       {{"renamed", "1"}, {"f2", "2"}}},
      {"global pax headers change nothing",
       {{.Name = "GlobalHead", .Type = 'g', .Data = PaxRecord("path", "ignored")},
        {.Name = "f", .Data = "1"}},
       true,
       {{"f", "1"}}},
      {"a long name ahead of a skipped entry is dropped",
       {{.Name = "././@LongLink", .Type = 'L', .Data = std::string("link-name\0", 10)},
        {.Name = "x", .Type = '2'},
        {.Name = "f", .Data = "1"}},
       true,
       {{"f", "1"}}},
      {"no end blocks after the last entry", {{.Name = "f", .Data = "1"}}, false, {{"f", "1"}}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Expected, Read(Archive(C.Entries, C.End)));
  }
}

TEST_F(TarReaderTest, AnArchiveOfZeroBlocksIsEmpty) {
  EXPECT_TRUE(Read(std::vector<uint8_t>(10240, 0)).empty());
  EXPECT_TRUE(Read(std::vector<uint8_t>(512, 0)).empty());
  // What follows the end block is never read.
  std::vector<uint8_t> Bytes(512, 0);
  Bytes.resize(1024, 'x');
  EXPECT_TRUE(Read(Bytes).empty());
}

// --- What is refused -----------------------------------------------------------------------------

TEST_F(TarReaderTest, RefusesWhatIsNotAWellFormedArchive) {
  std::vector<uint8_t> CutShort = Archive({{.Name = "a", .Data = "1"}}, false);
  CutShort.resize(CutShort.size() + 100, 'x'); // the start of a second header
  std::vector<uint8_t> DataCut = Archive({{.Name = "a", .Data = std::string(2000, 'd')}}, false);
  DataCut.resize(512 + 1000);
  const struct {
    const char *What;
    std::vector<uint8_t> Bytes;
    EFI_STATUS Status;
    std::vector<Listed> Before; // the entries listed before the failure
  } Cases[] = {
      {"a text file", BytesOf(std::string(2048, 'T')), TAR_ARCHIVE_STATUS_NOT_TAR, {}},
      {"less than a header", BytesOf("ustar"), TAR_ARCHIVE_STATUS_NOT_TAR, {}},
      {"a checksum one off",
       Archive({{.Name = "a", .Data = "1", .ChecksumDelta = 1}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a bad header after a good one",
       Archive({{.Name = "a", .Data = "1"}, {.Name = "b", .ChecksumDelta = -1}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {{"a", "1"}}},
      {"a size that is not octal",
       Archive({{.Name = "a", .Data = "1", .SizeField = "00000000009"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a size with text after it",
       Archive({{.Name = "a", .Data = "1", .SizeField = "1 x"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a negative base-256 size",
       Archive(
           {{.Name = "a", .SizeField = std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12)}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a base-256 size beyond 64 bits",
       Archive({{.Name = "a", .SizeField = std::string("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12)}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"data past the end of the buffer", DataCut, TAR_ARCHIVE_STATUS_NOT_TAR, {}},
      {"a header cut short", CutShort, TAR_ARCHIVE_STATUS_NOT_TAR, {{"a", "1"}}},
      {"an empty name", Archive({{.Name = "", .Data = "1"}}), TAR_ARCHIVE_STATUS_NOT_TAR, {}},
      {"a pax record whose length is wrong",
       Archive({{.Name = "P", .Type = 'x', .Data = "99 path=x\n"}, {.Name = "f"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a pax record without a key",
       Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("", "x")}, {.Name = "f"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a pax path holding a NUL",
       Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("path", std::string("a\0../../x", 9))},
                {.Name = "f"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a pax size that is not a number",
       Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("size", "12a")}, {.Name = "f"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a pax size beyond the buffer",
       Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("size", "99999")}, {.Name = "f"}}),
       TAR_ARCHIVE_STATUS_NOT_TAR,
       {}},
      {"a GNU sparse file", Archive({{.Name = "s", .Type = 'S', .Data = "x"}}), EFI_UNSUPPORTED, {}},
      {"a multi-volume continuation",
       Archive({{.Name = "m", .Type = 'M', .Data = "x"}}),
       EFI_UNSUPPORTED,
       {}},
      {"pax sparse records",
       Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("GNU.sparse.map", "0,1")}, {.Name = "f"}}),
       EFI_UNSUPPORTED,
       {}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Before, Read(C.Bytes, C.Status));
  }
}

// --- Progress, memory and the protocol -----------------------------------------------------------

using testsupport::ProgressLog;

TEST_F(TarReaderTest, ReportsProgressThroughTheArchiveUpToItsSize) {
  const std::vector<uint8_t> Bytes =
      Archive({{.Name = "a", .Data = std::string(700, 'a')}, {.Name = "b", .Data = "b"}, {.Name = "c"}});
  ProgressLog::Calls.clear();
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  ASSERT_STATUS(EFI_SUCCESS, TarReadArchive(Bytes.data(), Bytes.size(), &Head, ProgressLog::Record));
  TarFreeEntries(&Head);
  ASSERT_GE(ProgressLog::Calls.size(), 3u);
  UINT64 Last = 0;
  for (const auto &[Total, Done] : ProgressLog::Calls) {
    EXPECT_EQ(Bytes.size(), Total);
    EXPECT_GE(Done, Last);
    EXPECT_LE(Done, Total);
    Last = Done;
  }
  EXPECT_EQ(Bytes.size(), ProgressLog::Calls.back().second);
}

TEST_F(TarReaderTest, EachAllocationThatFailsEndsTheReadingWithNothingLeaked) {
  const std::vector<uint8_t> Bytes =
      Archive({{.Name = "P", .Type = 'x', .Data = PaxRecord("path", "long/name")},
               {.Name = "a", .Data = "1"},
               {.Name = "L", .Type = 'L', .Data = std::string("gnu/name\0", 9)},
               {.Name = "b", .Data = "22"},
               {.Name = "c"}});
  const uint64_t Before = Machine().Memory().RequestCount();
  EXPECT_EQ((std::vector<Listed>{{"long/name", "1"}, {"gnu/name", "22"}, {"c", ""}}), Read(Bytes));
  const uint64_t Requests = Machine().Memory().RequestCount() - Before;
  ASSERT_GT(Requests, 0u);
  for (uint64_t Failing = 1; Failing <= Requests; ++Failing) {
    SCOPED_TRACE(Failing);
    Machine().Memory().FailNthAllocation(Failing);
    Read(Bytes, EFI_OUT_OF_RESOURCES);
    Machine().Memory().ClearAllocationFailures();
  }
}

TEST_F(TarReaderTest, TheProtocolIsInstalledOnceAndReadsThroughTheReader) {
  ASSERT_STATUS(EFI_SUCCESS, TarArchiveDxeEntry(Machine().NewImageHandle("TarArchiveDxe"), ST));
  EXPECT_STATUS(EFI_ALREADY_STARTED, TarArchiveDxeEntry(Machine().NewImageHandle("TarArchiveDxe"), ST));
  VOID *Interface = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gTarArchiveProtocolGuid, nullptr, &Interface));
  auto *Reader = static_cast<TAR_ARCHIVE_PROTOCOL *>(Interface);

  const std::vector<uint8_t> Bytes = Archive({{.Name = "f", .Data = "1"}});
  EXPECT_STATUS(EFI_SUCCESS, Reader->Identify(Reader, Bytes.data(), Bytes.size()));
  EXPECT_STATUS(TAR_ARCHIVE_STATUS_NOT_TAR, Reader->Identify(Reader, "text", 4));
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  ASSERT_STATUS(EFI_SUCCESS, Reader->ParseArchive(Reader, Bytes.data(), Bytes.size(), &Head, nullptr));
  ASSERT_FALSE(IsListEmpty(&Head));
  EXPECT_STREQ("f", ListRecord<TAR_FILE_ENTRY>(Head.ForwardLink, TAR_FILE_ENTRY_LINK_OFFSET)->Name);
  TarFreeEntries(&Head);
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Reader->ParseArchive(Reader, Bytes.data(), Bytes.size(), nullptr, nullptr));
}

} // namespace
