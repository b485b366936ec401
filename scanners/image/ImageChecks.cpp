// The content checks of JPEG, PNG and GIF finds.
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "scanners/ContentChecks.h"
#include "scanners/image/JpegDataCheck.h"

namespace kovra {

ECondition CheckJpegFind(IFindBytes& bytes, ScanState&) {
  // A photo may carry further images right behind its own (a large preview in a multi-picture file): each
  // one that starts at the end of the one before is decoded too.
  constexpr int kMaxImages = 16;
  uint64_t at = 0;
  for (int image = 0; image < kMaxImages; ++image) {
    const JpegCheckResult r = CheckJpegData(bytes, at);
    if (r.m_nVerdict == EJpegVerdict::Damaged) return ECondition::Damaged;
    if (r.m_nVerdict == EJpegVerdict::Unsupported) return image == 0 ? ECondition::Unchecked : ECondition::Good;
    uint8_t next[3] = {};
    if (bytes.ReadAt(r.m_nEnd, next, 3) < 3 || next[0] != 0xFF || next[1] != 0xD8 || next[2] != 0xFF) break;
    at = r.m_nEnd;
  }
  return ECondition::Good;
}

namespace {

// Inflates a zlib stream fed piece by piece, throwing the output away.
class CInflateCheck {
 public:
  CInflateCheck() { m_bReady = inflateInit(&m_stream) == Z_OK; }
  ~CInflateCheck() {
    if (m_bReady) inflateEnd(&m_stream);
  }
  CInflateCheck(const CInflateCheck&) = delete;
  CInflateCheck& operator=(const CInflateCheck&) = delete;

  // False when the data is not a valid stream. Data after the stream's end is not looked at.
  bool Feed(const uint8_t* data, size_t size) {
    if (!m_bReady) return false;
    m_stream.next_in = const_cast<Bytef*>(data);
    m_stream.avail_in = uInt(size);
    while (m_stream.avail_in && !m_bEnded) {
      m_stream.next_out = m_out.data();
      m_stream.avail_out = uInt(m_out.size());
      const int rc = inflate(&m_stream, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) m_bEnded = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    return true;
  }
  bool Ended() const { return m_bEnded; }

 private:
  z_stream m_stream{};
  bool m_bReady = false;
  bool m_bEnded = false;
  std::array<uint8_t, 65536> m_out{};
};

}  // namespace

ECondition CheckPngFind(IFindBytes& bytes, ScanState& state) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  CByteStream in(bytes);
  uint8_t signature[8];
  if (!in.Read(signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return ECondition::Damaged;
  auto inflater = std::make_unique<CInflateCheck>();
  std::vector<uint8_t> piece(size_t(std::min<uint64_t>(65536, std::max<uint64_t>(bytes.Size(), 1))));
  bool header = false, data = false;
  for (uint64_t chunks = 0;; ++chunks) {
    if ((chunks & 63) == 63 && state.CheckCancel()) return ECondition::Unknown;
    uint32_t length = 0;
    uint8_t type[4];
    if (!in.BE32(length) || !in.Read(type, 4) || length > 0x7FFFFFFFu) return ECondition::Damaged;
    if (!header && std::memcmp(type, "IHDR", 4) != 0) return ECondition::Damaged;
    header = true;
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    uLong crc = crc32(0, type, 4);
    for (uint32_t left = length; left;) {
      const size_t n = std::min<size_t>(left, piece.size());
      if (!in.Read(piece.data(), n)) return ECondition::Damaged;
      crc = crc32(crc, piece.data(), uInt(n));
      if (idat && !inflater->Feed(piece.data(), n)) return ECondition::Damaged;
      left -= uint32_t(n);
    }
    uint32_t stored = 0;
    if (!in.BE32(stored) || stored != uint32_t(crc)) return ECondition::Damaged;
    data = data || idat;
    if (std::memcmp(type, "IEND", 4) == 0) return data && inflater->Ended() ? ECondition::Good : ECondition::Damaged;
  }
}

namespace {

// Decodes the LZW data of one GIF frame from its sub-blocks (the stream stands on the minimum code size)
// and counts the pixels it gives. False when a code is invalid or the data ends first.
bool GifFrameDecodes(CByteStream& in, uint64_t& pixels) {
  uint8_t minSize = 0;
  if (!in.Next(minSize) || minSize < 1 || minSize > 11) return false;
  const uint32_t clear = 1u << minSize, end = clear + 1;
  std::array<uint16_t, 4096> length{};
  for (uint32_t c = 0; c < clear; ++c) length[c] = 1;
  uint32_t next = clear + 2, codeSize = minSize + 1, prev = UINT32_MAX;
  uint32_t bits = 0, held = 0;
  bool ended = false;
  uint8_t block[255];
  while (true) {
    uint8_t size = 0;
    if (!in.Next(size)) return false;
    if (size == 0) return true;  // the frame's last sub-block
    if (!in.Read(block, size)) return false;
    for (uint8_t k = 0; k < size && !ended; ++k) {
      bits |= uint32_t(block[k]) << held;
      held += 8;
      while (held >= codeSize && !ended) {
        const uint32_t code = bits & ((1u << codeSize) - 1);
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
          next = clear + 2;
          codeSize = minSize + 1;
          prev = UINT32_MAX;
          continue;
        }
        if (code == end) {
          ended = true;
          break;
        }
        if (prev == UINT32_MAX) {
          if (code >= clear) return false;  // the first code after a clear is a single pixel
          pixels += 1;
          prev = code;
          continue;
        }
        if (code > next || (code == next && next >= 4096)) return false;  // a code not yet defined
        pixels += code < next ? length[code] : length[prev] + 1u;
        if (next < 4096) {
          length[next] = uint16_t(std::min<uint32_t>(length[prev] + 1u, 4096));
          ++next;
          if (next == (1u << codeSize) && codeSize < 12) ++codeSize;
        }
        prev = code;
      }
    }
  }
}

}  // namespace

ECondition CheckGifFind(IFindBytes& bytes, ScanState& state) {
  CByteStream in(bytes);
  uint8_t header[13];
  if (!in.Read(header, 13) || std::memcmp(header, "GIF8", 4) != 0) return ECondition::Damaged;
  if (header[10] & 0x80 && !in.Skip(3ull << ((header[10] & 7) + 1))) return ECondition::Damaged;
  for (uint64_t blocks = 0;; ++blocks) {
    if ((blocks & 63) == 63 && state.CheckCancel()) return ECondition::Unknown;
    uint8_t kind = 0;
    if (!in.Next(kind)) return ECondition::Damaged;
    if (kind == 0x3B) return ECondition::Good;
    if (kind == 0x21) {
      uint8_t label = 0, size = 0;
      if (!in.Next(label)) return ECondition::Damaged;
      do {
        if (!in.Next(size) || !in.Skip(size)) return ECondition::Damaged;
      } while (size);
      continue;
    }
    if (kind != 0x2C) return ECondition::Damaged;
    uint8_t image[9];
    if (!in.Read(image, 9)) return ECondition::Damaged;
    const uint64_t width = LoadLE16(image + 4), height = LoadLE16(image + 6);
    if (image[8] & 0x80 && !in.Skip(3ull << ((image[8] & 7) + 1))) return ECondition::Damaged;
    uint64_t pixels = 0;
    if (!GifFrameDecodes(in, pixels) || pixels < width * height) return ECondition::Damaged;
  }
}

}  // namespace kovra
