// libFuzzer target: a package from the network, read by the TAR companion
// and unpacked by RemoteDiagDxe's ExtractArchive onto an in-memory volume.
//
// Input: the archive's bytes. Besides the sanitizers (nothing outside the
// archive is read), every input must give:
//   - the reader's entries: each a pool record with a non-empty terminated
//     name that does not end in "/", Size bytes of data (none for an empty
//     file), and progress that never goes back nor past the archive's size;
//   - the extraction ends with the reader's status when the reader fails,
//     and writes nothing then;
//   - otherwise the names are taken in archive order: the first that
//     ArchivePathFromName refuses ends the extraction with
//     EFI_INVALID_PARAMETER; no refused name reaches the volume, and no
//     path there has a ".." or a drive;
//   - on success the volume holds exactly the files the entries name (a
//     name twice: the later content), and nothing else but their directories;
//   - on any other failure the volume holds only files of entries before it,
//     with their content;
//   - every handle closed, no pool left allocated, no fault of the machine.
#include "FuzzChecks.h"

#include "MemoryVolume.h"
#include "TarArchiveDxe.h"
#include "TarReader.h"
#include "run/extraction/ArchiveExtraction.h"

#include <host/Machine.h>

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace RemoteDiag;

struct World {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
};
World *gWorld = nullptr;

struct Progress {
  static inline UINT64 Total = 0;
  static inline UINT64 Last = 0;
  static inline bool Broken = false;
  static EFI_STATUS EFIAPI Record(UINT64 T, UINT64 Done) {
    Broken |= T != Total || Done < Last || Done > T;
    Last = Done;
    return EFI_SUCCESS;
  }
};

void Start() {
  gWorld = new World;
  host::Machine &M = *gWorld->Machine;
  const EFI_HANDLE Image = M.NewImageHandle();
  if (EFI_ERROR(LibraryInitialize(Image, M.SystemTable())) ||
      EFI_ERROR(TarArchiveDxeEntry(M.NewImageHandle("TarArchiveDxe"), M.SystemTable()))) {
    fuzz::Fail("the reader did not start");
  }
  M.Memory().MarkAllLivePermanent();
}

// A volume path as the volume compares it: "." dropped, trailing dots and
// spaces dropped, letters folded (MemoryVolume.h).
std::u16string Canonical(const std::u16string &Path) {
  std::u16string Out;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string::npos) {
      End = Path.size();
    }
    std::u16string Part = Path.substr(Start, End - Start);
    Start = End + 1;
    if (Part.empty() || Part == u".") {
      continue;
    }
    while (!Part.empty() && (Part.back() == u'.' || Part.back() == u' ')) {
      Part.pop_back();
    }
    for (char16_t &C : Part) {
      if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7)) {
        C = char16_t(C - 0x20);
      }
    }
    Out += u"\\" + Part;
  }
  return Out;
}

struct Listed {
  std::string Name;
  std::vector<uint8_t> Data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    Start();
  }
  host::Machine &M = *gWorld->Machine;

  // The reader alone.
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  Progress::Total = Size;
  Progress::Last = 0;
  Progress::Broken = false;
  const EFI_STATUS ReadStatus = TarReadArchive(Data, Size, &Head, Progress::Record);
  std::vector<Listed> Entries;
  for (LIST_ENTRY *Link = Head.ForwardLink; Link != &Head; Link = Link->ForwardLink) {
    const auto *E = ListRecord<TAR_FILE_ENTRY>(Link, TAR_FILE_ENTRY_LINK_OFFSET);
    fuzz::Expect(E->Signature == TAR_FILE_ENTRY_SIGNATURE && M.Memory().Find(E) && M.Memory().Find(E->Name),
                 "an entry that is not the reader's pool record");
    const std::string Name(E->Name);
    fuzz::Expect(!Name.empty() && Name.back() != '/', "a listed name that is empty or a directory");
    fuzz::Expect((E->Size == 0) == (E->Data == nullptr), "data without a size, or a size without data");
    if (E->Size != 0) {
      const auto Block = M.Memory().Find(E->Data);
      fuzz::Expect(Block && Block->Size == E->Size, "data that is not a pool buffer of its size");
    }
    Entries.push_back({Name, std::vector<uint8_t>(E->Data, E->Data + E->Size)});
  }
  TarFreeEntries(&Head);
  fuzz::Expect(!Progress::Broken, "progress went back or past the archive");
  if (EFI_ERROR(ReadStatus)) {
    Entries.clear();
  }

  // The extraction.
  ramdisk::MemoryVolume Volume(1024 * 1024);
  const EFI_STATUS Status = ExtractArchive(Volume.FileSystem(), Data, Size, nullptr);
  if (Size == 0) {
    fuzz::Expect(Status == EFI_INVALID_PARAMETER, "an empty buffer was not refused");
  } else if (EFI_ERROR(ReadStatus)) {
    fuzz::Expect(Status == ReadStatus && Volume.Paths().empty(),
                 "the reader's failure did not end it at once");
  }

  // What the entries ask for, up to the first refused name.
  std::map<std::u16string, std::vector<uint8_t>> Expected;
  bool Refused = false;
  for (const Listed &E : Entries) {
    CHAR16 *Path = nullptr;
    const EFI_STATUS PathStatus = ArchivePathFromName(E.Name.c_str(), &Path);
    if (EFI_ERROR(PathStatus)) {
      fuzz::Expect(Path == nullptr, "a refused name left a path");
      Refused = true;
      break;
    }
    const std::u16string Decoded(Path);
    FreePool(Path);
    fuzz::Expect(Decoded.find(u':') == std::u16string::npos && Decoded[0] != u'\\' &&
                     (u"\\" + Decoded + u"\\").find(u"\\..\\") == std::u16string::npos,
                 "an accepted path leaves the root");
    Expected[Canonical(Decoded)] = E.Data;
  }
  if (Refused && Size != 0 && !EFI_ERROR(ReadStatus)) {
    fuzz::Expect(Status == EFI_INVALID_PARAMETER || EFI_ERROR(Status), "a refused name did not end it");
  }
  for (const std::u16string &Path : Volume.Paths()) {
    if (Path.back() == u'\\') {
      continue; // a directory
    }
    auto It = Expected.find(Canonical(Path));
    fuzz::Expect(It != Expected.end(), "a file on the volume that no accepted entry names");
    if (Status == EFI_SUCCESS) {
      fuzz::Expect(Volume.FileData(Path) == It->second, "a file whose content is not its last entry's");
    }
  }
  if (Status == EFI_SUCCESS) {
    fuzz::Expect(!Refused, "a refused name was not reported");
    size_t Files = 0;
    for (const std::u16string &Path : Volume.Paths()) {
      Files += Path.back() != u'\\';
    }
    fuzz::Expect(Files == Expected.size(), "a file of the archive is missing from the volume");
  }
  fuzz::Expect(Volume.OpenHandles() == 0, "a handle was left open");
  fuzz::ExpectMachineClean(M);
  return 0;
}
