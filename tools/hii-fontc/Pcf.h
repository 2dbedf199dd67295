// Bitmap fonts in the X11 Portable Compiled Format (PCF), as Debian's xfonts
// packages ship them: the glyph of a Unicode character with its metrics.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hii {

struct PcfGlyph {
  int LeftBearing = 0;  // columns from the origin to the first inked column
  int RightBearing = 0; // columns from the origin to just after the last one
  int Width = 0;        // advance
  int Ascent = 0;       // rows above the baseline
  int Descent = 0;      // rows below it
  // Rows from the top (Ascent + Descent of them), each RightBearing -
  // LeftBearing pixels wide, true for ink.
  std::vector<std::vector<bool>> Rows;
};

class PcfFont {
public:
  // Reads and checks the whole file; throws ToolError naming the file and
  // what is wrong with it.
  static PcfFont Read(const std::string &Path);

  std::optional<PcfGlyph> Glyph(uint16_t Code) const;
  int FontAscent() const { return mAscent; }
  int FontDescent() const { return mDescent; }
  const std::string &Path() const { return mPath; }

private:
  std::string mPath;
  std::vector<uint8_t> mData;
  int mAscent = 0, mDescent = 0;
  // Encoding table.
  int mMinByte2 = 0, mMaxByte2 = 0, mMinByte1 = 0, mMaxByte1 = 0;
  size_t mIndexTable = 0;
  uint32_t mEncodingFormat = 0;
  // Metrics and bitmaps.
  size_t mMetrics = 0, mBitmaps = 0, mBitmapData = 0;
  uint32_t mMetricsFormat = 0, mBitmapFormat = 0;
  uint32_t mGlyphCount = 0;
};

} // namespace hii
