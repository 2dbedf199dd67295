/*
 * Reads bitmap fonts in the PCF format. Read loads the whole file, finds the tables it needs and
 * keeps their offsets and format words; Glyph later decodes one character from the loaded bytes,
 * going from code to glyph index to metrics to bitmap. Each table states its own byte order in its
 * format word, so the order is passed along with every multi-byte read. Read checks the encoding
 * table and the bitmap offsets, while metrics and bitmap data are checked glyph by glyph.
 */
#include "Pcf.h"

#include <hii/Diagnostics.h>
#include <hii/Output.h>

namespace hii {

namespace {

// As a little-endian number: the file starts with the bytes 01 66 63 70.
constexpr uint32_t PcfMagic = 0x70636601; // "\1fcp"
constexpr uint32_t PcfAccelerators = 1u << 1;
constexpr uint32_t PcfMetrics = 1u << 2;
constexpr uint32_t PcfBitmaps = 1u << 3;
constexpr uint32_t PcfEncodings = 1u << 5;
constexpr uint32_t PcfBdfAccelerators = 1u << 8;
constexpr uint32_t PcfByteMsbFirst = 1u << 2;
constexpr uint32_t PcfBitMsbFirst = 1u << 3;
constexpr uint32_t PcfCompressedMetrics = 0x100;

} // namespace

PcfFont PcfFont::Read(const std::string &Path) {
  PcfFont Font;
  Font.mPath = Path;
  std::string Text = ReadFile(Path);
  Font.mData.assign(Text.begin(), Text.end());
  const std::vector<uint8_t> &D = Font.mData;
  auto Fail = [&](const std::string &Why) -> void { throw ToolError(Path + ": not a usable PCF font: " + Why); };
  auto Need = [&](size_t At, size_t Count) {
    // Written as a subtraction, after At is known to be in range, so that a huge offset or count
    // cannot overflow the sum.
    if (At > D.size() || Count > D.size() - At) {
      Fail("a table runs past the end of the file");
    }
  };
  auto U32 = [&](size_t At, bool Msb) -> uint32_t {
    Need(At, 4);
    return Msb ? uint32_t(D[At]) << 24 | uint32_t(D[At + 1]) << 16 | uint32_t(D[At + 2]) << 8 | D[At + 3]
               : uint32_t(D[At + 3]) << 24 | uint32_t(D[At + 2]) << 16 | uint32_t(D[At + 1]) << 8 | D[At];
  };
  if (U32(0, false) != PcfMagic) {
    Fail("no PCF signature (a gzipped font must be unpacked first)");
  }
  // The table directory is little-endian in every PCF file, as is the format word that opens each
  // table; only what follows that word uses the table's own byte order.
  uint32_t Tables = U32(4, false);
  std::map<uint32_t, size_t> Offsets;
  // At most 64 entries are read, which bounds the loop when the count is damaged.
  for (uint32_t Index = 0; Index < Tables && Index < 64; Index++) {
    // Entries of 16 bytes follow the 8-byte header: type, format, size and offset. Only the type
    // and the offset at byte 12 are used.
    size_t Entry = 8 + 16 * size_t(Index);
    Offsets[U32(Entry, false)] = U32(Entry + 12, false);
  }
  auto Table = [&](uint32_t Type) -> size_t {
    auto It = Offsets.find(Type);
    if (It == Offsets.end()) {
      Fail("no table of type " + std::to_string(Type));
    }
    return It->second;
  };
  // The font's ascent and descent, from the accelerator table.
  size_t Accel = Offsets.count(PcfBdfAccelerators) ? Table(PcfBdfAccelerators) : Table(PcfAccelerators);
  uint32_t AccelFormat = U32(Accel, false);
  bool AccelMsb = AccelFormat & PcfByteMsbFirst;
  // The format word and eight bytes of flags come before the ascent.
  Font.mAscent = int32_t(U32(Accel + 12, AccelMsb));
  Font.mDescent = int32_t(U32(Accel + 16, AccelMsb));

  size_t Encodings = Table(PcfEncodings);
  Font.mEncodingFormat = U32(Encodings, false);
  bool EncMsb = Font.mEncodingFormat & PcfByteMsbFirst;
  auto U16 = [&](size_t At, bool Msb) -> uint16_t {
    Need(At, 2);
    return Msb ? uint16_t(D[At] << 8 | D[At + 1]) : uint16_t(D[At + 1] << 8 | D[At]);
  };
  Font.mMinByte2 = U16(Encodings + 4, EncMsb);
  Font.mMaxByte2 = U16(Encodings + 6, EncMsb);
  Font.mMinByte1 = U16(Encodings + 8, EncMsb);
  Font.mMaxByte1 = U16(Encodings + 10, EncMsb);
  // Glyph subtracts these bounds and multiplies the results as unsigned sizes, so a reversed range
  // must not get through. Both are single bytes of a character code, hence the limit of 255.
  if (Font.mMinByte2 > Font.mMaxByte2 || Font.mMinByte1 > Font.mMaxByte1 || Font.mMaxByte2 > 255 ||
      Font.mMaxByte1 > 255) {
    Fail("an encoding table with a bad range");
  }
  // Skips the format word and five 16-bit fields, the last of which, the default character, is not
  // used.
  Font.mIndexTable = Encodings + 14;
  // Checked once for the whole index table, two bytes for each code in the range.
  Need(Font.mIndexTable,
       2 * size_t(Font.mMaxByte2 - Font.mMinByte2 + 1) * size_t(Font.mMaxByte1 - Font.mMinByte1 + 1));

  Font.mMetrics = Table(PcfMetrics);
  Font.mMetricsFormat = U32(Font.mMetrics, false);
  Font.mBitmaps = Table(PcfBitmaps);
  Font.mBitmapFormat = U32(Font.mBitmaps, false);
  bool BitmapMsb = Font.mBitmapFormat & PcfByteMsbFirst;
  Font.mGlyphCount = U32(Font.mBitmaps + 4, BitmapMsb);
  if (Font.mGlyphCount > 1'000'000) {
    Fail("too many glyphs");
  }
  // The offsets, four bytes a glyph, are followed by four 32-bit sizes, one for each possible row
  // padding; the bitmap data starts after them.
  Need(Font.mBitmaps + 8, 4 * size_t(Font.mGlyphCount) + 16);
  Font.mBitmapData = Font.mBitmaps + 8 + 4 * size_t(Font.mGlyphCount) + 16;
  return Font;
}

std::optional<PcfGlyph> PcfFont::Glyph(uint16_t Code) const {
  const std::vector<uint8_t> &D = mData;
  auto U16 = [&](size_t At, bool Msb) -> uint16_t {
    if (At + 2 > D.size()) {
      throw ToolError(mPath + ": a glyph runs past the end of the file");
    }
    return Msb ? uint16_t(D[At] << 8 | D[At + 1]) : uint16_t(D[At + 1] << 8 | D[At]);
  };
  auto U32 = [&](size_t At, bool Msb) -> uint32_t {
    return Msb ? uint32_t(U16(At, true)) << 16 | U16(At + 2, true) : uint32_t(U16(At + 2, false)) << 16 | U16(At, false);
  };
  // The encoding table is a grid with the high byte of the code as row and the low byte as column.
  int Byte1 = Code >> 8, Byte2 = Code & 0xFF;
  if (Byte1 < mMinByte1 || Byte1 > mMaxByte1 || Byte2 < mMinByte2 || Byte2 > mMaxByte2) {
    return std::nullopt;
  }
  // With low bytes 0 to 255 and rows from 0, code 0x0141 is slot 1 * 256 + 65 = 321, at byte 642
  // of the index table.
  size_t Slot = size_t(Byte1 - mMinByte1) * size_t(mMaxByte2 - mMinByte2 + 1) + size_t(Byte2 - mMinByte2);
  uint16_t Index = U16(mIndexTable + 2 * Slot, mEncodingFormat & PcfByteMsbFirst);
  // 0xFFFF marks a code without a glyph. An index beyond the glyph count is treated the same way,
  // so it never reaches the tables below.
  if (Index == 0xFFFF || Index >= mGlyphCount) {
    return std::nullopt;
  }
  PcfGlyph Glyph;
  bool MetricsMsb = mMetricsFormat & PcfByteMsbFirst;
  if (mMetricsFormat & PcfCompressedMetrics) {
    // Compressed metrics have a 16-bit count after the format word, hence 6, and five bytes a
    // glyph.
    size_t At = mMetrics + 6 + 5 * size_t(Index);
    if (At + 5 > D.size()) {
      throw ToolError(mPath + ": metrics run past the end of the file");
    }
    // Each byte is stored with 0x80 added, so 0x7E means -2.
    Glyph.LeftBearing = int(D[At]) - 0x80;
    Glyph.RightBearing = int(D[At + 1]) - 0x80;
    Glyph.Width = int(D[At + 2]) - 0x80;
    Glyph.Ascent = int(D[At + 3]) - 0x80;
    Glyph.Descent = int(D[At + 4]) - 0x80;
  } else {
    // Here the count has 32 bits, hence 8, and a glyph has six 16-bit fields; the sixth is not
    // read.
    size_t At = mMetrics + 8 + 12 * size_t(Index);
    // The cast restores the sign, as bearings may be negative.
    Glyph.LeftBearing = int16_t(U16(At, MetricsMsb));
    Glyph.RightBearing = int16_t(U16(At + 2, MetricsMsb));
    Glyph.Width = int16_t(U16(At + 4, MetricsMsb));
    Glyph.Ascent = int16_t(U16(At + 6, MetricsMsb));
    Glyph.Descent = int16_t(U16(At + 8, MetricsMsb));
  }
  // The bitmap covers the inked box, not the advance width, so its size comes from the bearings
  // and from ascent plus descent. A box without columns or rows passes.
  int Columns = Glyph.RightBearing - Glyph.LeftBearing, Height = Glyph.Ascent + Glyph.Descent;
  if (Columns < 0 || Columns > 64 || Height < 0 || Height > 64) {
    throw ToolError(mPath + ": a glyph of unusable size");
  }
  bool ByteMsb = mBitmapFormat & PcfByteMsbFirst, BitMsb = mBitmapFormat & PcfBitMsbFirst;
  size_t Pad = size_t(1) << (mBitmapFormat & 3);        // row padding in bytes
  size_t Unit = size_t(1) << ((mBitmapFormat >> 4) & 3); // scan unit in bytes
  size_t RowBytes = (size_t(Columns) + 7) / 8;
  // Rounds the row up to the padding: 9 columns need 2 bytes, which a padding of 4 makes 4.
  RowBytes = (RowBytes + Pad - 1) / Pad * Pad;
  // The stored offset counts from the start of the bitmap data, not of the table or the file.
  size_t Start = mBitmapData + U32(mBitmaps + 8 + 4 * size_t(Index), ByteMsb);
  if (Start + RowBytes * size_t(Height) > D.size()) {
    throw ToolError(mPath + ": a bitmap runs past the end of the file");
  }
  for (int Row = 0; Row < Height; Row++) {
    std::vector<bool> Pixels(static_cast<size_t>(Columns));
    for (int Column = 0; Column < Columns; Column++) {
      size_t ByteInRow = size_t(Column) / 8;
      // Bytes within a scan unit are stored in the font's byte order.
      if (!ByteMsb && Unit > 1) {
        ByteInRow = ByteInRow / Unit * Unit + (Unit - 1 - ByteInRow % Unit);
      }
      uint8_t Byte = D[Start + RowBytes * size_t(Row) + ByteInRow];
      int Bit = Column % 8;
      // The bit order is separate from the byte order. Column 10 is bit 2 of its byte: shifted by
      // 5 when the leftmost pixel is the highest bit, by 2 otherwise.
      Pixels[size_t(Column)] = BitMsb ? (Byte >> (7 - Bit)) & 1 : (Byte >> Bit) & 1;
    }
    Glyph.Rows.push_back(std::move(Pixels));
  }
  return Glyph;
}

} // namespace hii
