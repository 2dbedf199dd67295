// Unpacking the diagnostics package onto the RAM disk: through the TAR
// companion onto the in-memory volume, the files GNU tar itself would
// extract, each with the directories it needs; hostile names refused before
// anything is written for them; a medium that changes retried a bounded
// number of times; every failure of the file system passed up; the reader's
// entries freed on every path.
#include "MachineTest.h"

#include "GnuTar.h"
#include "ProgressLog.h"
#include "MemoryVolume.h"
#include "TarArchiveDxe.h"
#include "run/extraction/ArchiveExtraction.h"

#include <Library/MemoryAllocationLib.h>
#include <Protocol/TarArchive.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace RemoteDiag;
using ramdisk::FileOperation;
using testsupport::BytesOf;

namespace {

// A "/" path of the archive as a path of the volume.
std::u16string VolumePath(const std::string &Text) {
  std::u16string Path = host::Utf16(Text);
  std::replace(Path.begin(), Path.end(), u'/', u'\\');
  return Path;
}

// A --transform option that renames Member to Name exactly (backslashes
// escaped for tar's replacement text).
std::string Rename(const std::string &Member, const std::string &Name) {
  std::string Escaped;
  for (char C : Name) {
    Escaped += C == '\\' ? std::string("\\\\") : std::string(1, C);
  }
  return "--transform=s|^" + Member + "$|" + Escaped + "|";
}

class ExtractArchiveTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, TarArchiveDxeEntry(Machine().NewImageHandle("TarArchiveDxe"), ST));
  }
  void TearDown() override {
    EXPECT_EQ(0u, Volume->OpenHandles()) << "every file and the root are closed";
    MachineTest::TearDown();
  }

  EFI_STATUS Extract(const std::vector<uint8_t> &Archive, REMOTE_DIAG_PROGRESS Progress = nullptr) {
    return ExtractArchive(Volume->FileSystem(), Archive.data(), Archive.size(), Progress);
  }

  // The volume's files as GnuTarExtract gives an archive's: "/" paths to content.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> Out;
    for (const std::u16string &Path : Volume->Paths()) {
      if (auto Data = Volume->FileData(Path)) {
        std::string Name = host::Utf8(Path.substr(1));
        std::replace(Name.begin(), Name.end(), '\\', '/');
        Out[Name] = testsupport::TextOf(*Data);
      }
    }
    return Out;
  }

  // A fresh, empty volume for the next case.
  void NewVolume() { Volume = std::make_unique<ramdisk::MemoryVolume>(); }

  std::unique_ptr<ramdisk::MemoryVolume> Volume = std::make_unique<ramdisk::MemoryVolume>();
};

// A tree with nested directories, empty files and binary content, archived
// by GNU tar in one format.
std::vector<uint8_t> PackageArchive(const std::string &Format) {
  testsupport::GnuTarTree Tree;
  Tree.File("SysDiags.efi", std::string("MZ\0\0binary", 10));
  Tree.File("empty.cfg", "");
  Tree.File("tests/cpu/run.cfg", "cores=all\n");
  Tree.File("tests/cpu/deep/more/data.bin", std::string(3000, '\x7F'));
  Tree.File("tests/memory.cfg", "size=8G\n");
  Tree.Directory("Logs");
  Tree.File(std::string(120, 'p') + "/" + std::string(110, 'q') + ".txt", "long");
  return Tree.Archive(Format, {"Logs", "SysDiags.efi", "empty.cfg", std::string(120, 'p'), "tests"});
}

TEST_F(ExtractArchiveTest, WritesWhatGnuTarWouldExtractInEachFormat) {
  for (const std::string Format : {"ustar", "pax", "gnu"}) {
    SCOPED_TRACE(Format);
    NewVolume();
    // ustar cannot hold a component of 110 characters; GNU tar refuses it.
    const std::vector<uint8_t> Archive = Format == "ustar" ? [] {
      testsupport::GnuTarTree Tree;
      Tree.File("SysDiags.efi", "MZ");
      Tree.File("empty.cfg", "");
      Tree.File("tests/cpu/deep/more/data.bin", std::string(3000, '\x7F'));
      return Tree.Archive("ustar", {"SysDiags.efi", "empty.cfg", "tests"});
    }()
                                                                   : PackageArchive(Format);
    ASSERT_FALSE(Archive.empty());
    ASSERT_STATUS(EFI_SUCCESS, Extract(Archive));
    EXPECT_EQ(testsupport::GnuTarExtract(Archive), Files());
    EXPECT_TRUE(Volume->IsDirectory(u"tests\\cpu\\deep"));
    // Directories are made only for the files that need them.
    EXPECT_FALSE(Volume->Exists(u"Logs"));
  }
}

TEST_F(ExtractArchiveTest, AFileAtTheTopMakesNoDirectory) {
  testsupport::GnuTarTree Tree;
  Tree.File("only.txt", "one");
  ASSERT_STATUS(EFI_SUCCESS, Extract(Tree.Archive("gnu", {"only.txt"})));
  EXPECT_EQ(std::vector<std::u16string>{u"\\only.txt"}, Volume->Paths());
  EXPECT_EQ(1u, Volume->Calls(FileOperation::Open)) << "only the file itself is opened";
}

TEST_F(ExtractArchiveTest, AFileTwoLevelsDownMakesBothDirectoriesFirst) {
  testsupport::GnuTarTree Tree;
  Tree.File("a/b/c.txt", "c");
  ASSERT_STATUS(EFI_SUCCESS, Extract(Tree.Archive("gnu", {"a/b/c.txt"})));
  EXPECT_EQ((std::vector<std::u16string>{u"\\a\\", u"\\a\\b\\", u"\\a\\b\\c.txt"}), Volume->Paths());
  // a\b is looked for, cannot be made before a, a is made, then a\b, then the file.
  const std::vector<std::string> Opens = [&] {
    std::vector<std::string> Out;
    for (const std::string &Line : Volume->Log()) {
      if (Line.rfind("Open ", 0) == 0) {
        Out.push_back(Line);
      }
    }
    return Out;
  }();
  EXPECT_EQ(
      (std::vector<std::string>{"Open a\\b -> Not Found", "Open a\\b -> Not Found", "Open a -> Not Found",
                                "Open a -> Success", "Open a\\b -> Success", "Open a\\b\\c.txt -> Success"}),
      Opens);
}

TEST_F(ExtractArchiveTest, AnEmptyArchiveAndAnEmptyFile) {
  testsupport::GnuTarTree Tree;
  Tree.Directory("nothing");
  ASSERT_STATUS(EFI_SUCCESS, Extract(Tree.Archive("gnu", {"nothing"})));
  EXPECT_TRUE(Volume->Paths().empty());

  Tree.File("zero.log", "");
  ASSERT_STATUS(EFI_SUCCESS, Extract(Tree.Archive("pax", {"zero.log"})));
  EXPECT_EQ(std::vector<uint8_t>{}, Volume->FileData(u"zero.log").value_or(std::vector<uint8_t>{1}));
  EXPECT_EQ(0u, Volume->Calls(FileOperation::Write)) << "nothing to write";
}

// An archive updated with tar --append names a file twice; tar extracts the
// later copy, and so does the extraction (the earlier content is not kept in
// front of it).
TEST_F(ExtractArchiveTest, AFileNamedTwiceKeepsTheLaterContentAsTarDoes) {
  testsupport::GnuTarTree Tree;
  Tree.File("run.cfg", "a much longer first version\n");
  Tree.File("other", "o");
  std::vector<uint8_t> Archive = Tree.Archive("gnu", {"run.cfg", "other"});
  Tree.File("run.cfg", "second\n");
  Archive = Tree.Append(Archive, "gnu", {"run.cfg"});
  ASSERT_STATUS(EFI_SUCCESS, Extract(Archive));
  EXPECT_EQ(testsupport::GnuTarExtract(Archive), Files());
  EXPECT_EQ("second\n", Files()["run.cfg"]);
}

// --- Names from the network ----------------------------------------------------------------------

TEST_F(ExtractArchiveTest, HostileNamesAreRefusedBeforeAnythingIsWrittenForThem) {
  const char *const Hostile[] = {"../x", "/x",      "a/../../x", "C:x",          "\\x",  "a/..",
                                 "..",   "a/.. /x", "a/.../x",   "a\\..\\..\\x", "x:/y", "//x"};
  for (const char *Name : Hostile) {
    SCOPED_TRACE(Name);
    NewVolume();
    testsupport::GnuTarTree Tree;
    Tree.File("before", "b");
    Tree.File("hostile", "h");
    Tree.File("after", "a");
    // GNU tar keeps the name as given with --absolute-names.
    const std::vector<uint8_t> Archive =
        Tree.Archive("pax", {"before", "hostile", "after"}, {"--absolute-names", Rename("hostile", Name)});
    ASSERT_FALSE(Archive.empty());
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Extract(Archive));
    EXPECT_EQ(std::vector<std::u16string>{u"\\before"}, Volume->Paths()) << "written before, nothing after";
    EXPECT_EQ(1u, Volume->Calls(FileOperation::Open)) << "no directory was looked for either";
  }
}

TEST_F(ExtractArchiveTest, NamesAreDecodedAsUtf8WithinTheBasicPlane) {
  const struct {
    const char *What;
    std::string Name;
    EFI_STATUS Status;
    std::u16string Path;
  } Cases[] = {
      {"Latin-1 letters", "d\xC3\xA9j\xC3\xA0/r\xC3\xA9sum\xC3\xA9.txt", EFI_SUCCESS,
       u"\\d\u00E9j\u00E0\\r\u00E9sum\u00E9.txt"},
      {"CJK", "\xE8\xA8\xBA\xE6\x96\xAD.log", EFI_SUCCESS, u"\\\u8A3A\u65AD.log"},
      {"a lone Latin-1 byte", "caf\xE9", EFI_INVALID_PARAMETER, u""},
      {"a cut sequence", "a\xE8\xA8", EFI_INVALID_PARAMETER, u""},
      {"an overlong slash", "a\xC0\xAF..\xC0\xAFx", EFI_INVALID_PARAMETER, u""},
      {"a surrogate", "\xED\xA0\x80", EFI_INVALID_PARAMETER, u""},
      {"beyond the basic plane", "\xF0\x9F\x98\x80.txt", EFI_INVALID_PARAMETER, u""},
      {"a stray continuation byte", "\x80x", EFI_INVALID_PARAMETER, u""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    NewVolume();
    testsupport::GnuTarTree Tree;
    Tree.File("plain", "p");
    const std::vector<uint8_t> Archive = Tree.Archive("gnu", {"plain"}, {Rename("plain", C.Name)});
    EXPECT_STATUS(C.Status, Extract(Archive));
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<uint8_t>{'p'}, Volume->FileData(C.Path).value_or(std::vector<uint8_t>{}));
    } else {
      EXPECT_TRUE(Volume->Paths().empty());
    }
  }
}

TEST_F(ExtractArchiveTest, APathDeeperThanTheLimitIsRefusedBeforeAnyDirectory) {
  std::string Deep;
  for (UINTN Level = 0; Level + 1 < EXTRACT_MAX_PATH_COMPONENTS; ++Level) {
    Deep += "d/";
  }
  testsupport::GnuTarTree Tree;
  Tree.File(Deep + "ok", "ok");
  ASSERT_STATUS(EFI_SUCCESS, Extract(Tree.Archive("pax", {Deep + "ok"})));
  EXPECT_TRUE(Volume->Exists(VolumePath(Deep + "ok")));

  ramdisk::MemoryVolume Other;
  testsupport::GnuTarTree Deeper;
  Deeper.File(Deep + "d/no", "no");
  const std::vector<uint8_t> Archive = Deeper.Archive("pax", {Deep + "d/no"});
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                ExtractArchive(Other.FileSystem(), Archive.data(), Archive.size(), nullptr));
  EXPECT_TRUE(Other.Paths().empty());
}

TEST_F(ExtractArchiveTest, ArchivePathsTable) {
  const struct {
    const char *Name;
    EFI_STATUS Status;
    std::u16string Path;
  } Cases[] = {
      {"a/b/c.txt", EFI_SUCCESS, u"a\\b\\c.txt"}, {"./a", EFI_SUCCESS, u".\\a"},
      {"a/./b", EFI_SUCCESS, u"a\\.\\b"},         {"a..b", EFI_SUCCESS, u"a..b"},
      {".hidden", EFI_SUCCESS, u".hidden"},       {"", EFI_INVALID_PARAMETER, u""},
      {"a/ ", EFI_INVALID_PARAMETER, u""},        {"a/. .", EFI_INVALID_PARAMETER, u""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    CHAR16 *Path = nullptr;
    EXPECT_STATUS(C.Status, ArchivePathFromName(C.Name, &Path));
    EXPECT_EQ(C.Status == EFI_SUCCESS ? C.Path : u"(none)", host::testing::TakePoolText(Path));
  }
}

// --- The directories of a file -------------------------------------------------------------------

TEST_F(ExtractArchiveTest, AFileStandingWhereADirectoryIsNeededStopsTheExtraction) {
  const struct {
    const char *What;
    std::vector<std::string> Members; // in archive order
    EFI_STATUS Status;
  } Cases[] = {
      {"the parent is a file", {"a", "a/b"}, EFI_INVALID_PARAMETER},
      {"a grandparent is a file", {"a", "a/b/c"}, EFI_ABORTED},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    NewVolume();
    // Hand-made names: a file "a" and, after it, a file below "a".
    testsupport::GnuTarTree Tree;
    Tree.File("f1", "file a");
    Tree.File("f2", "below a");
    Tree.File("f3", "later");
    const std::vector<uint8_t> Archive =
        Tree.Archive("gnu", {"f1", "f2", "f3"}, {Rename("f1", C.Members[0]), Rename("f2", C.Members[1])});
    EXPECT_STATUS(C.Status, Extract(Archive));
    EXPECT_EQ(std::vector<std::u16string>{u"\\a"}, Volume->Paths()) << "the later file is not written";
  }
}

TEST_F(ExtractArchiveTest, ParentPathsAndTheirArguments) {
  const struct {
    std::u16string Path;
    UINTN Length;
    std::u16string Parent;
  } Cases[] = {
      {u"a\\b\\c.txt", 3, u"a\\b"}, {u"c.txt", 0, u"(none)"}, {u"\\c.txt", 0, u"(none)"}, {u"a\\", 1, u"a"},
      {u"", 0, u"(none)"},          {u"ab\\c", 2, u"ab"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(host::Utf8(C.Path));
    CHAR16 *Parent = reinterpret_cast<CHAR16 *>(1);
    EXPECT_EQ(C.Length, GetParentPath(&Parent, C.Path.c_str()));
    EXPECT_EQ(C.Parent, host::testing::TakePoolText(Parent));
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Volume->FileSystem()->OpenVolume(Volume->FileSystem(), &Root));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, EnsureParentDirectories(nullptr, u"a\\b"));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, EnsureParentDirectories(Root, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, EnsureParentDirectories(Root, u""));
  EXPECT_STATUS(EFI_SUCCESS, EnsureParentDirectories(Root, u"top"));
  EXPECT_STATUS(EFI_SUCCESS, EnsureParentDirectories(Root, u"x\\y\\z"));
  EXPECT_TRUE(Volume->IsDirectory(u"x\\y"));
  EXPECT_FALSE(Volume->Exists(u"x\\y\\z"));
  Root->Close(Root);
}

// --- The medium and the file system --------------------------------------------------------------

TEST_F(ExtractArchiveTest, AMediumThatChangesIsReopenedAndTheStepRepeated) {
  const std::vector<uint8_t> Archive = PackageArchive("gnu");
  const std::map<std::string, std::string> Expected = testsupport::GnuTarExtract(Archive);
  // The change lands on a different operation each time: a directory check,
  // a directory made, a file opened, its end sought, its content written.
  for (unsigned After = 0; After < 30; ++After) {
    SCOPED_TRACE(After);
    NewVolume();
    Volume->ChangeMediumAfter(After + 1); // OpenVolume counts first
    ASSERT_STATUS(EFI_SUCCESS, Extract(Archive));
    EXPECT_EQ(Expected, Files());
    EXPECT_EQ(2u, Volume->Calls(FileOperation::OpenVolume)) << "the volume is reopened once";
  }
}

TEST_F(ExtractArchiveTest, AMediumThatKeepsChangingEndsTheExtractionAfterBoundedRetries) {
  testsupport::GnuTarTree Tree;
  Tree.File("a/b.txt", "b");
  Volume->ChangeMediumAlways();
  EXPECT_STATUS(EFI_MEDIA_CHANGED, Extract(Tree.Archive("gnu", {"a/b.txt"})));
  EXPECT_EQ(1u + EXTRACT_MEDIA_CHANGED_RETRIES, Volume->Calls(FileOperation::OpenVolume));
  Volume->ClearFaults();
  EXPECT_TRUE(Volume->Paths().empty());
}

TEST_F(ExtractArchiveTest, FileSystemFailuresEndTheExtractionWithTheirStatus) {
  testsupport::GnuTarTree Tree;
  Tree.File("dir/first.txt", "first");
  Tree.File("second.txt", "second");
  const std::vector<uint8_t> Archive = Tree.Archive("gnu", {"dir", "second.txt"});
  const struct {
    const char *What;
    FileOperation Operation;
    EFI_STATUS Injected;
    std::optional<std::u16string> Name;
    EFI_STATUS Status;
  } Cases[] = {
      {"the volume cannot be opened", FileOperation::OpenVolume, EFI_DEVICE_ERROR, std::nullopt,
       EFI_DEVICE_ERROR},
      {"the directory cannot be made", FileOperation::Open, EFI_WRITE_PROTECTED, u"dir", EFI_WRITE_PROTECTED},
      {"the file cannot be made", FileOperation::Open, EFI_ACCESS_DENIED, u"dir\\first.txt",
       EFI_ACCESS_DENIED},
      {"its end cannot be sought", FileOperation::SetPosition, EFI_DEVICE_ERROR, std::nullopt,
       EFI_DEVICE_ERROR},
      {"its size cannot be read", FileOperation::GetPosition, EFI_DEVICE_ERROR, std::nullopt,
       EFI_DEVICE_ERROR},
      {"it cannot be written", FileOperation::Write, EFI_DEVICE_ERROR, std::nullopt, EFI_DEVICE_ERROR},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    NewVolume();
    // "dir" is looked for first (not found), then made: the second Open of it.
    Volume->FailOperation(C.Operation, C.Injected, C.Name == u"dir" ? 2 : 1, C.Name);
    if (C.Name == u"dir") {
      Volume->FailOperation(FileOperation::Open, C.Injected, 3, C.Name);
    }
    EXPECT_STATUS(C.Status, Extract(Archive));
    EXPECT_FALSE(Volume->Exists(u"second.txt")) << "nothing after the failure";
  }
}

TEST_F(ExtractArchiveTest, ADirectoryThatCannotBeReadIsAborted) {
  Volume->AddDirectory(u"dir");
  testsupport::GnuTarTree Tree;
  Tree.File("dir/f", "f");
  Volume->FailOperation(FileOperation::GetInfo, EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_ABORTED, Extract(Tree.Archive("gnu", {"dir/f"})));
  EXPECT_FALSE(Volume->Exists(u"dir\\f"));
}

TEST_F(ExtractArchiveTest, AFullVolumeEndsTheExtraction) {
  ramdisk::MemoryVolume Small(1000);
  testsupport::GnuTarTree Tree;
  Tree.File("fits", std::string(600, 'f'));
  Tree.File("too-big", std::string(600, 't'));
  const std::vector<uint8_t> Archive = Tree.Archive("gnu", {"fits", "too-big"});
  EXPECT_STATUS(EFI_VOLUME_FULL, ExtractArchive(Small.FileSystem(), Archive.data(), Archive.size(), nullptr));
  EXPECT_EQ(std::vector<uint8_t>(600, 'f'), Small.FileData(u"fits"));
  EXPECT_EQ(0u, Small.OpenHandles());
}

// --- The reader and the arguments ----------------------------------------------------------------

using testsupport::ProgressLog;

TEST_F(ExtractArchiveTest, TheReadersProgressReachesTheCallback) {
  const std::vector<uint8_t> Archive = PackageArchive("pax");
  ProgressLog::Calls.clear();
  ASSERT_STATUS(EFI_SUCCESS, Extract(Archive, ProgressLog::Record));
  ASSERT_FALSE(ProgressLog::Calls.empty());
  EXPECT_EQ(std::make_pair(UINT64(Archive.size()), UINT64(Archive.size())), ProgressLog::Calls.back());
}

TEST_F(ExtractArchiveTest, TheReadersFailureIsReturnedAndItsListFreed) {
  testsupport::GnuTarTree Tree;
  Tree.File("a", "1");
  Tree.File("b", std::string(5000, 'b'));
  std::vector<uint8_t> Archive = Tree.Archive("gnu", {"a", "b"});
  Archive.resize(512 * 3 + 100); // "b" cut short after "a" was listed
  EXPECT_STATUS(TAR_ARCHIVE_STATUS_NOT_TAR, Extract(Archive));
  EXPECT_TRUE(Volume->Paths().empty()) << "nothing is written when the reader fails";
  EXPECT_EQ(0u, Volume->Calls(FileOperation::OpenVolume));
  EXPECT_STATUS(TAR_ARCHIVE_STATUS_NOT_TAR, Extract(BytesOf("not an archive at all")));
}

TEST_F(ExtractArchiveTest, ArgumentsAndAMissingReader) {
  const std::vector<uint8_t> Archive(1024, 0);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ExtractArchive(nullptr, Archive.data(), Archive.size(), nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                ExtractArchive(Volume->FileSystem(), nullptr, Archive.size(), nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, ExtractArchive(Volume->FileSystem(), Archive.data(), 0, nullptr));
  Reboot(); // no reader in this boot
  EXPECT_STATUS(EFI_NOT_FOUND, ExtractArchive(Volume->FileSystem(), Archive.data(), Archive.size(), nullptr));
}

TEST_F(ExtractArchiveTest, EachAllocationThatFailsEndsTheExtractionWithNothingLeaked) {
  const std::vector<uint8_t> Archive = PackageArchive("pax");
  const uint64_t Before = Machine().Memory().RequestCount();
  ASSERT_STATUS(EFI_SUCCESS, Extract(Archive));
  const uint64_t Requests = Machine().Memory().RequestCount() - Before;
  for (uint64_t Failing = 1; Failing <= Requests; ++Failing) {
    SCOPED_TRACE(Failing);
    NewVolume();
    Machine().Memory().FailNthAllocation(Failing);
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Extract(Archive));
    Machine().Memory().ClearAllocationFailures();
  }
}

} // namespace
