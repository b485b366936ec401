/*
 * Decodes a picture by running the drawing steps of one frame on a canvas of palette indexes, then
 * translating the indexes to colours. The entry function checks the header, steps over chunks to
 * the first frame and hands each sub-chunk to its reader. A reader gets its cursor by value,
 * clipped to the sub-chunk, so whatever it leaves unread does not shift the frame's position. The
 * readers share one canvas and palette, and each builds on what earlier sub-chunks left.
 */
#include "viewer/FlicDecoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kovra::viewer {
namespace {

// Reads little-endian values inside [m_nPos, m_nEnd); a read past the end sets m_bBad and yields 0.
struct Cursor {
  const uint8_t* m_pData;
  size_t m_nPos;
  size_t m_nEnd;
  bool m_bBad = false;

  // The subtraction is unsigned, so m_nPos must not pass m_nEnd; code that moves m_nPos by hand
  // has to keep to that.
  bool Has(size_t n) const { return !m_bBad && n <= m_nEnd - m_nPos; }
  uint32_t U8() {
    if (!Has(1)) return m_bBad = true, 0;
    return m_pData[m_nPos++];
  }
  uint32_t U16() { return U8() | U8() << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  int32_t S8() { return int8_t(U8()); }
  int32_t S16() { return int16_t(U16()); }
};

constexpr uint16_t kFrameChunk = 0xF1FA;

struct Canvas {
  int m_nWidth;
  int m_nHeight;
  std::vector<uint8_t> m_pixels;   // palette indexes, row by row
  // All 256 entries exist from the start, so any byte is a valid index even when the file sets no
  // colours.
  std::vector<QRgb> m_palette = std::vector<QRgb>(256, qRgb(0, 0, 0));
  // Does not check its arguments; the caller has to keep x and y inside the canvas.
  uint8_t& At(int x, int y) { return m_pixels[size_t(y) * size_t(m_nWidth) + size_t(x)]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
};

void ReadColours(Cursor c, Canvas& canvas, bool sixBit) {
  int index = 0;
  for (uint32_t packets = c.U16(); packets > 0 && !c.m_bBad; --packets) {
    // The skip counts from where the previous packet stopped: skip 2 and count 3 set entries 2 to
    // 4, and a following skip of 1 goes on at 6.
    index += int(c.U8());
    uint32_t count = c.U8();
    if (count == 0) count = 256;
    for (; count > 0 && index < 256 && c.Has(3); --count, ++index) {
      uint32_t r = c.U8(), g = c.U8(), b = c.U8();
      // Repeats the top two bits at the bottom to fill the range: 63 becomes 252 | 3 = 255, and 32
      // becomes 128 | 2 = 130.
      if (sixBit) r = (r & 63) << 2 | (r & 63) >> 4, g = (g & 63) << 2 | (g & 63) >> 4, b = (b & 63) << 2 | (b & 63) >> 4;
      canvas.m_palette[size_t(index)] = qRgb(int(r & 255), int(g & 255), int(b & 255));
    }
  }
}

void ReadRunLengthFrame(Cursor c, Canvas& canvas) {
  for (int y = 0; y < canvas.m_nHeight && !c.m_bBad; ++y) {
    c.U8();  // packet count of old files; the line width decides
    for (int x = 0; x < canvas.m_nWidth && !c.m_bBad;) {
      const int32_t count = c.S8();
      // The signs are the reverse of those in the two delta readers: here -3 copies three bytes
      // and 3 repeats the next byte three times.
      if (count < 0) {
        for (int32_t i = 0; i < -count && x < canvas.m_nWidth && c.Has(1); ++i) canvas.At(x++, y) = uint8_t(c.U8());
      } else {
        const auto value = uint8_t(c.U8());
        for (int32_t i = 0; i < count && x < canvas.m_nWidth; ++i) canvas.At(x++, y) = value;
      }
    }
  }
}

void ReadFliLineDelta(Cursor c, Canvas& canvas) {
  int y = int(c.U16());
  for (uint32_t lines = c.U16(); lines > 0 && !c.m_bBad && y < canvas.m_nHeight; --lines, ++y) {
    int x = 0;
    for (uint32_t packets = c.U8(); packets > 0 && !c.m_bBad; --packets) {
      // Skipped pixels keep their value. From x = 0, a skip of 5, a count of -4 and a byte of 9
      // set pixels 5 to 8 to 9.
      x += int(c.U8());
      const int32_t count = c.S8();
      if (count > 0) {
        for (int32_t i = 0; i < count && c.Has(1); ++i, ++x) {
          const auto v = uint8_t(c.U8());
          if (canvas.Inside(x, y)) canvas.At(x, y) = v;
        }
      } else {
        const auto v = uint8_t(c.U8());
        for (int32_t i = 0; i < -count; ++i, ++x) {
          if (canvas.Inside(x, y)) canvas.At(x, y) = v;
        }
      }
    }
  }
}

void ReadFlcWordDelta(Cursor c, Canvas& canvas) {
  int y = 0;
  for (uint32_t lines = c.U16(); lines > 0 && !c.m_bBad && y < canvas.m_nHeight;) {
    const int32_t word = c.S16();
    if (word < 0) {
      // A word of -3 has bit 14 set and moves down three lines; with that bit clear, the low byte
      // goes to the last pixel of the line. Neither uses up one of the counted lines.
      if (word & 0x4000) y += -word;   // skip lines
      else if (canvas.Inside(canvas.m_nWidth - 1, y)) canvas.At(canvas.m_nWidth - 1, y) = uint8_t(word & 0xFF);
      continue;
    }
    int x = 0;
    for (int32_t packets = word; packets > 0 && !c.m_bBad; --packets) {
      x += int(c.U8());
      const int32_t count = c.S8();
      // Counts are in pairs of pixels: 3 reads three pairs, -3 reads one pair and draws it three
      // times, and both cover six pixels.
      if (count > 0) {
        for (int32_t i = 0; i < count && c.Has(2); ++i) {
          const uint32_t pair = c.U16();
          for (uint32_t v : {pair & 0xFF, pair >> 8}) {
            if (canvas.Inside(x, y)) canvas.At(x, y) = uint8_t(v);
            ++x;
          }
        }
      } else {
        const uint32_t pair = c.U16();
        for (int32_t i = 0; i < -count; ++i) {
          for (uint32_t v : {pair & 0xFF, pair >> 8}) {
            if (canvas.Inside(x, y)) canvas.At(x, y) = uint8_t(v);
            ++x;
          }
        }
      }
    }
    ++y;
    --lines;
  }
}

}  // namespace

QImage DecodeFlicFirstFrame(const QByteArray& bytes, int maxSide) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  Cursor header{data, 0, size_t(bytes.size())};
  if (!header.Has(128)) return {};
  header.U32();
  const uint32_t type = header.U16();
  if (type != 0xAF11 && type != 0xAF12) return {};
  header.U16();
  const int width = int(header.U16());
  const int height = int(header.U16());
  // Checked before the canvas is allocated, so maxSide also bounds the memory a file can ask for.
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) return {};
  size_t pos = 128;
  if (type == 0xAF12) {
    Cursor first{data, 80, size_t(bytes.size())};
    const uint32_t offset = first.U32();
    // An offset into the header or past the end is dropped, and the search starts right after the
    // header.
    if (offset >= 128 && offset < size_t(bytes.size())) pos = offset;
  }

  Canvas canvas{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
  // Chunks before the first frame (FLC prefix chunks) are stepped over; at most 64 of them.
  for (int guard = 0; guard < 64; ++guard) {
    Cursor chunk{data, pos, size_t(bytes.size())};
    uint32_t size = chunk.U32();
    const uint32_t chunkType = chunk.U16();
    // A size below 6 would not cover the chunk's own size and type, and a size of 0 would never
    // move on.
    if (chunk.m_bBad || size < 6) return {};
    if (chunkType != kFrameChunk) {
      if (size > size_t(bytes.size()) - pos) return {};
      pos += size;
      continue;
    }
    // A frame cut off by the end of the file is drawn as far as its bytes go.
    size = uint32_t(std::min<size_t>(size, size_t(bytes.size()) - pos));
    Cursor frame{data, pos + 6, pos + size};
    const uint32_t subChunks = frame.U16();
    frame.m_nPos += 8;  // reserved (FLC: delay and size overrides)
    // Has to come before the next Has(), whose subtraction would wrap.
    if (frame.m_nPos > frame.m_nEnd) return {};
    for (uint32_t i = 0; i < subChunks && frame.Has(6); ++i) {
      const size_t start = frame.m_nPos;
      const uint32_t subSize = frame.U32();
      const uint32_t subType = frame.U16();
      if (subSize < 6) break;
      Cursor body{data, start + 6, std::min<size_t>(start + subSize, frame.m_nEnd)};
      switch (subType) {
        case 4: ReadColours(body, canvas, false); break;
        case 11: ReadColours(body, canvas, true); break;
        // Fills with index 0, which shows as whatever colour the palette holds there.
        case 13: std::fill(canvas.m_pixels.begin(), canvas.m_pixels.end(), 0); break;
        case 15: ReadRunLengthFrame(body, canvas); break;
        case 16:
          for (size_t p = 0; p < canvas.m_pixels.size() && body.Has(1); ++p) canvas.m_pixels[p] = uint8_t(body.U8());
          break;
        case 12: ReadFliLineDelta(body, canvas); break;
        case 7: ReadFlcWordDelta(body, canvas); break;
        default: break;
      }
      // A sub-chunk that claims more than the frame holds has been drawn as far as its bytes go,
      // and nothing can follow it.
      if (subSize > frame.m_nEnd - start) break;
      frame.m_nPos = start + subSize;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // Colours are looked up after all sub-chunks, so a colour map stored behind the pixels
      // counts too.
      for (int x = 0; x < width; ++x) line[x] = canvas.m_palette[canvas.At(x, y)];
    }
    return image;
  }
  return {};
}

}  // namespace kovra::viewer
