// ExtractArchive through the TAR companion onto the in-memory volume of the
// host RAM disk, for a 64 MiB archive of mixed file sizes in nested
// directories, against memcpy of the same bytes in the same run. The figure
// is the ratio of their throughputs (memcpy's time over the extraction's):
// 1 would be an extraction as fast as one copy of the archive. Each side
// runs kRounds times on a fresh volume (and a fresh destination); the best
// round of each is compared. The emulated machine's pool keeps a copy of
// every buffer freed (for the tests' secret checks), which the extraction
// pays for here and firmware would not; the record is dropped between
// rounds.
//
// Prints its row of the bench command's table (support/BenchRow.h); the
// rounds go to stderr.
#include <BenchRow.h>

#include "MemoryVolume.h"
#include "TarArchiveDxe.h"
#include "entry/RemoteDiagModule.h"
#include "run/extraction/ArchiveExtraction.h"

#include <host/Machine.h>

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/TarArchive.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kArchiveBytes = 64ull * 1024 * 1024;
constexpr int kRounds = 5;
constexpr double kTarget = 0.5;

// A ustar header for a regular file or a directory.
void AppendHeader(std::vector<uint8_t> &Out, const std::string &Name, uint64_t Size, char Type) {
  uint8_t Header[512] = {};
  std::memcpy(Header, Name.data(), std::min<size_t>(Name.size(), 99));
  std::snprintf(reinterpret_cast<char *>(Header + 100), 8, "%07o", Type == '5' ? 0755 : 0644);
  std::snprintf(reinterpret_cast<char *>(Header + 108), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(Header + 116), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(Header + 124), 12, "%011llo", static_cast<unsigned long long>(Size));
  std::snprintf(reinterpret_cast<char *>(Header + 136), 12, "%011o", 0);
  Header[156] = uint8_t(Type);
  std::memcpy(Header + 257, "ustar", 6);
  std::memcpy(Header + 263, "00", 2);
  std::memset(Header + 148, ' ', 8);
  unsigned Sum = 0;
  for (uint8_t Byte : Header) {
    Sum += Byte;
  }
  std::snprintf(reinterpret_cast<char *>(Header + 148), 8, "%06o", Sum);
  Header[155] = ' ';
  Out.insert(Out.end(), Header, Header + sizeof Header);
}

// 64 MiB of content: mostly small files, some of tens to hundreds of KiB, a
// few of megabytes, spread over three levels of directories, in a fixed
// pseudo-random order.
std::vector<uint8_t> MixedArchive(unsigned *Files) {
  std::vector<uint8_t> Out;
  Out.reserve(kArchiveBytes + kArchiveBytes / 8);
  uint64_t State = 0x9E3779B97F4A7C15ull;
  auto Next = [&State] {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
  };
  uint64_t Content = 0;
  unsigned Count = 0;
  std::string Directory;
  while (Content < kArchiveBytes) {
    if (Count % 16 == 0) {
      Directory = "pkg/d" + std::to_string(Count / 256) + "/s" + std::to_string(Count / 16) + "/";
      AppendHeader(Out, Directory, 0, '5');
    }
    const uint64_t Pick = Next() % 100;
    uint64_t Size = Pick < 70   ? Next() % 4096
                    : Pick < 95 ? 16384 + Next() % (512 * 1024)
                                : 1048576 + Next() % (3 * 1048576);
    Size = std::min(Size, kArchiveBytes - Content);
    AppendHeader(Out, Directory + "f" + std::to_string(Count) + ".bin", Size, '0');
    const size_t Start = Out.size();
    Out.resize(Start + (Size + 511) / 512 * 512, 0);
    for (uint64_t Offset = 0; Offset < Size; Offset += 8) {
      const uint64_t Word = Next();
      std::memcpy(Out.data() + Start + Offset, &Word, std::min<uint64_t>(8, Size - Offset));
    }
    Content += Size;
    ++Count;
  }
  Out.resize(Out.size() + 1024, 0);
  *Files = Count;
  return Out;
}

// The reader alone: the archive listed through the TAR companion (each
// file's bytes copied into pool, as its entries must own them) and the
// entries freed; FALSE when it fails.
bool ReadOnly(const std::vector<uint8_t> &Archive) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gTarArchiveProtocolGuid, nullptr, &Interface))) {
    return false;
  }
  auto *Reader = static_cast<TAR_ARCHIVE_PROTOCOL *>(Interface);
  LIST_ENTRY Head = {&Head, &Head};
  const EFI_STATUS Status = Reader->ParseArchive(Reader, Archive.data(), Archive.size(), &Head, nullptr);
  while (Head.ForwardLink != &Head) {
    LIST_ENTRY *Link = Head.ForwardLink;
    Head.ForwardLink = Link->ForwardLink;
    auto *Entry =
        reinterpret_cast<TAR_FILE_ENTRY *>(reinterpret_cast<UINT8 *>(Link) - TAR_FILE_ENTRY_LINK_OFFSET);
    if (Entry->Data != nullptr) {
      FreePool(Entry->Data);
    }
    if (Entry->Name != nullptr) {
      FreePool(Entry->Name);
    }
    FreePool(Entry);
  }
  return Status == EFI_SUCCESS;
}

double Seconds(std::chrono::steady_clock::duration Span) {
  return std::chrono::duration<double>(Span).count();
}

} // namespace

int main() {
  host::Machine Machine;
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  const EFI_HANDLE Image = Machine.NewImageHandle("RemoteDiagDxe");
  if (EFI_ERROR(LibraryInitialize(Image, St)) ||
      EFI_ERROR(TarArchiveDxeEntry(Machine.NewImageHandle("TarArchiveDxe"), St))) {
    std::fprintf(stderr, "tar-extract: the machine could not be set up\n");
    return 1;
  }
  RemoteDiag::StartModule(Image, St);

  unsigned Files = 0;
  const std::vector<uint8_t> Archive = MixedArchive(&Files);
  std::fprintf(stderr, "tar-extract: %zu-byte archive, %u files\n", Archive.size(), Files);

  double BestExtract = 1e9;
  double BestCopy = 1e9;
  double BestRead = 1e9;
  for (int Round = 0; Round < kRounds; ++Round) {
    {
      ramdisk::MemoryVolume Volume(2 * kArchiveBytes);
      const auto Start = std::chrono::steady_clock::now();
      const EFI_STATUS Status =
          RemoteDiag::ExtractArchive(Volume.FileSystem(), Archive.data(), Archive.size(), nullptr);
      const double Took = Seconds(std::chrono::steady_clock::now() - Start);
      if (Status != EFI_SUCCESS || Volume.UsedBytes() < kArchiveBytes) {
        std::fprintf(stderr, "tar-extract: ExtractArchive failed (0x%llx, %llu bytes on the volume)\n",
                     static_cast<unsigned long long>(Status),
                     static_cast<unsigned long long>(Volume.UsedBytes()));
        return 1;
      }
      BestExtract = std::min(BestExtract, Took);
    }
    Machine.Memory().ForgetFreedBuffers();
    {
      const auto Start = std::chrono::steady_clock::now();
      if (!ReadOnly(Archive)) {
        std::fprintf(stderr, "tar-extract: the reader failed\n");
        return 1;
      }
      BestRead = std::min(BestRead, Seconds(std::chrono::steady_clock::now() - Start));
    }
    Machine.Memory().ForgetFreedBuffers();
    {
      std::vector<uint8_t> Destination(Archive.size());
      const auto Start = std::chrono::steady_clock::now();
      std::memcpy(Destination.data(), Archive.data(), Archive.size());
      const double Took = Seconds(std::chrono::steady_clock::now() - Start);
      // Keep the copy from being optimised away.
      if (Destination[Archive.size() / 2] != Archive[Archive.size() / 2]) {
        return 1;
      }
      BestCopy = std::min(BestCopy, Took);
    }
    std::fprintf(
        stderr,
        "tar-extract: best after round %d: extraction %.3f s (the reader alone %.3f s), memcpy %.4f s\n",
        Round + 1, BestExtract, BestRead, BestCopy);
  }
  const double Ratio = BestCopy / BestExtract;
  const double Mib = double(Archive.size()) / (1024.0 * 1024.0);
  char Figure[160];
  std::snprintf(
      Figure, sizeof Figure, "%s (%.0f MiB/s vs %.0f MiB/s; the reader alone %.0f%% of the extraction)",
      bench::Times(Ratio).c_str(), Mib / BestExtract, Mib / BestCopy, 100.0 * BestRead / BestExtract);
  char How[320];
  std::snprintf(
      How, sizeof How,
      "wall clock, best of %d, a %.0f MiB archive of %u files onto the host RAM disk's volume, against "
      "memcpy of the same bytes in the same run (the emulated pool keeps a copy of every buffer freed)",
      kRounds, Mib, Files);
  bench::PrintRow(
      {"TAR extraction (ExtractArchive vs memcpy)", Figure, "≥ 0.5", bench::AtLeast(Ratio, kTarget), How});
  return 0;
}
