/*
 * Parses a firmware volume and records broken rules as lines of text while keeping what could be
 * read. ReadVolumeBytes makes a Reader that refers to the caller's bytes and collects its results
 * in one ReadVolume. The header is read first, and the files are walked only when it raised no
 * problem, because the walk starts at HeaderLength. Each file's size then gives the place of the
 * next, so the walk stops at a size that does not fit, whereas a wrong checksum or state is noted
 * and passed over.
 */
#include "VolumeReader.h"

#include <algorithm>
#include <cstdio>

namespace fvtest {

namespace {

constexpr size_t FixedHeader = 0x38; // the header up to its block map
constexpr size_t FileHeader = 24;
constexpr uint8_t FileSystem2[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                     0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
constexpr uint32_t ErasePolarity = 0x800;
constexpr uint8_t AttributeLargeFile = 0x01;
constexpr uint8_t AttributeChecksum = 0x40;
// The erased 0xFF with its three lowest bits cleared.
constexpr uint8_t ValidState = 0xF8;

// The bytes are taken from the highest address down, so 5F 46 56 48 gives 0x4856465F. Nothing is
// checked against the end of Bytes; the callers make sure first that Offset + Count lies inside.
uint64_t Little(const std::vector<uint8_t> &Bytes, size_t Offset, int Count) {
  uint64_t Value = 0;
  for (int Index = Count - 1; Index >= 0; Index--) {
    Value = (Value << 8) | Bytes[Offset + size_t(Index)];
  }
  return Value;
}

std::string At(size_t Offset) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%zX", Offset);
  return Text;
}

class Reader {
public:
  explicit Reader(const std::vector<uint8_t> &Bytes) : mBytes(Bytes) {}

  ReadVolume Run() {
    // 0x38 + 16 is the smallest header: fixed part, one block map entry, terminator. Past this
    // check the fixed offsets used by ReadHeader can be read.
    if (mBytes.size() < FixedHeader + 16) {
      Problem("volume of " + std::to_string(mBytes.size()) + " bytes is shorter than its header");
      return mVolume;
    }
    ReadHeader();
    if (mVolume.Problems.empty()) {
      ReadFiles();
    }
    return mVolume;
  }

private:
  void Problem(const std::string &Text) { mVolume.Problems.push_back(Text); }

  void ReadHeader() {
    if (std::any_of(mBytes.begin(), mBytes.begin() + 16, [](uint8_t B) { return B != 0; })) {
      Problem("zero vector is not zero");
    }
    if (!std::equal(FileSystem2, FileSystem2 + 16, mBytes.begin() + 16)) {
      Problem("file system GUID is not FFS2");
    }
    mVolume.Length = Little(mBytes, 32, 8);
    if (mVolume.Length != mBytes.size()) {
      Problem("FvLength " + std::to_string(mVolume.Length) + " but " + std::to_string(mBytes.size()) +
              " bytes");
    }
    if (Little(mBytes, 40, 4) != 0x4856465F) {
      Problem("signature is not _FVH");
    }
    mVolume.Attributes = uint32_t(Little(mBytes, 44, 4));
    if ((mVolume.Attributes & ErasePolarity) == 0) {
      Problem("erase polarity 0 (the reader knows polarity 1 only)");
    }
    mVolume.HeaderLength = uint16_t(Little(mBytes, 48, 2));
    if (Little(mBytes, 52, 2) != 0) {
      Problem("extension header present");
    }
    if (mBytes[55] != 2) {
      Problem("revision " + std::to_string(mBytes[55]));
    }
    size_t Entry = FixedHeader;
    uint64_t Covered = 0;
    for (;; Entry += 8) {
      if (Entry + 8 > mBytes.size()) {
        Problem("block map runs past the volume");
        return;
      }
      uint32_t Blocks = uint32_t(Little(mBytes, Entry, 4));
      uint32_t Length = uint32_t(Little(mBytes, Entry + 4, 4));
      if (Blocks == 0 && Length == 0) {
        break;
      }
      mVolume.BlockMap.emplace_back(Blocks, Length);
      Covered += uint64_t(Blocks) * Length;
    }
    if (Covered != mVolume.Length) {
      Problem("block map covers " + std::to_string(Covered) + " bytes of " + std::to_string(mVolume.Length));
    }
    // Returning here keeps the sum below inside the volume: once HeaderLength equals the end of
    // the map it is known to fit and to be even.
    if (mVolume.HeaderLength != Entry + 8) {
      Problem("HeaderLength " + At(mVolume.HeaderLength) + " but the block map ends at " + At(Entry + 8));
      return;
    }
    uint16_t Sum = 0;
    for (size_t Index = 0; Index < mVolume.HeaderLength; Index += 2) {
      Sum = uint16_t(Sum + Little(mBytes, Index, 2));
    }
    if (Sum != 0) {
      Problem("header checksum: the words sum to " + At(Sum));
    }
  }

  void ReadFiles() {
    size_t End = mVolume.HeaderLength; // end of the header or of the last file
    for (;;) {
      // Rounds up to the next multiple of 8, counted from the start of the volume: 1100 gives
      // 1104.
      size_t Offset = (End + 7) / 8 * 8;
      if (Offset + FileHeader > mBytes.size()) {
        ExpectErased(End, mBytes.size(), "free space");
        mVolume.FreeSpace = mBytes.size() - End;
        return;
      }
      ExpectErased(End, Offset, "padding before the file at " + At(Offset));
      if (std::all_of(mBytes.begin() + long(Offset), mBytes.begin() + long(Offset + FileHeader),
                      [](uint8_t B) { return B == 0xFF; })) {
        ExpectErased(Offset, mBytes.size(), "free space");
        // Counted from End and not from Offset, so the alignment bytes after the last file belong
        // to the free space.
        mVolume.FreeSpace = mBytes.size() - End;
        return;
      }
      if (!ReadOneFile(Offset)) {
        return;
      }
      End = Offset + mVolume.Files.back().Size;
    }
  }

  void ExpectErased(size_t From, size_t To, const std::string &What) {
    for (size_t Index = From; Index < To; Index++) {
      if (mBytes[Index] != 0xFF) {
        Problem(What + ": byte " + At(mBytes[Index]) + " at " + At(Index));
        return;
      }
    }
  }

  bool ReadOneFile(size_t Offset) {
    ReadFile File;
    File.Offset = Offset;
    File.Name.assign(mBytes.begin() + long(Offset), mBytes.begin() + long(Offset + 16));
    File.Type = mBytes[Offset + 18];
    File.Attributes = mBytes[Offset + 19];
    File.Size = size_t(Little(mBytes, Offset + 20, 3));
    File.State = mBytes[Offset + 23];
    std::string Where = "file at " + At(Offset);
    // Checked before the sums and sections read the data. A file that fails is not added to Files,
    // and without a usable size the next one cannot be found, so the walk ends.
    if (File.Size < FileHeader || Offset + File.Size > mBytes.size()) {
      Problem(Where + ": size " + At(File.Size) + " does not fit the volume");
      return false;
    }
    uint8_t HeaderSum = 0;
    for (size_t Index = 0; Index < FileHeader; Index++) {
      bool CountedAsZero = Index == 17 || Index == 23; // the data checksum and State
      HeaderSum = uint8_t(HeaderSum + (CountedAsZero ? 0 : mBytes[Offset + Index]));
    }
    if (HeaderSum != 0) {
      Problem(Where + ": header checksum: the bytes sum to " + At(HeaderSum));
    }
    if (File.State != ValidState) {
      Problem(Where + ": state " + At(File.State));
    }
    if ((File.Attributes & AttributeLargeFile) != 0) {
      Problem(Where + ": large-file attribute");
    }
    size_t Data = Offset + FileHeader;
    size_t DataSize = File.Size - FileHeader;
    if ((File.Attributes & AttributeChecksum) != 0) {
      // Starting from the stored checksum makes a good file come to 0.
      uint8_t DataSum = mBytes[Offset + 17];
      for (size_t Index = 0; Index < DataSize; Index++) {
        DataSum = uint8_t(DataSum + mBytes[Data + Index]);
      }
      if (DataSum != 0) {
        Problem(Where + ": data checksum: the data and its checksum sum to " + At(DataSum));
      }
    } else if (mBytes[Offset + 17] != 0xAA) {
      Problem(Where + ": data checksum " + At(mBytes[Offset + 17]) + " without FFS_ATTRIB_CHECKSUM");
    }
    for (size_t At4 = 0; At4 < DataSize;) {
      // Section sizes leave out the padding: a 17-byte section at 0 puts the next one at 20. When
      // the rounding reaches DataSize, that was the last section.
      At4 = (At4 + 3) / 4 * 4;
      if (At4 >= DataSize) {
        break;
      }
      if (DataSize - At4 < 4) {
        Problem(Where + ": section header at data offset " + At(At4) + " cut short");
        break;
      }
      size_t Size = size_t(Little(mBytes, Data + At4, 3));
      // A size below 4 cannot hold the section's own header, and a size of 0 would keep the loop
      // in place for ever.
      if (Size < 4 || At4 + Size > DataSize) {
        Problem(Where + ": section at data offset " + At(At4) + " of size " + At(Size) + " leaves the file");
        break;
      }
      ReadSection Section;
      Section.Type = mBytes[Data + At4 + 3];
      Section.Offset = At4;
      Section.Content.assign(mBytes.begin() + long(Data + At4 + 4), mBytes.begin() + long(Data + At4 + Size));
      File.Sections.push_back(std::move(Section));
      At4 += Size;
    }
    // A broken section still leaves the file's size usable, so the file is kept with the sections
    // read so far and the walk goes on.
    mVolume.Files.push_back(std::move(File));
    return true;
  }

  const std::vector<uint8_t> &mBytes;
  ReadVolume mVolume;
};

} // namespace

ReadVolume ReadVolumeBytes(const std::vector<uint8_t> &Bytes) {
  return Reader(Bytes).Run();
}

} // namespace fvtest
