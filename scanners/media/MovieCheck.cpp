// The content check of QuickTime, MP4 and HEIF finds: the top-level boxes tile the file, and the sample
// tables of the movie point at data inside it (for a still image, the item locations do).
#include <algorithm>
#include <cstring>
#include <vector>

#include "scanners/ContentChecks.h"
#include "scanners/media/IsoSampleTables.h"

namespace kovra {
namespace {

constexpr uint64_t kMaxMovieBox = 64ull << 20;  // a movie or meta box read whole; larger ones are not judged
constexpr uint64_t kMaxTopBoxes = 1u << 20;

// The end of the data the item locations of a "meta" payload point at; false when they cannot be read.
bool ItemDataEnd(ByteView meta, uint64_t& end) {
  end = 0;
  // "meta" is a full box: 4 bytes of version and flags before its children.
  for (uint64_t at = 4; meta.Has(at, 8);) {
    uint64_t size = *meta.BE32(at);
    if (size < 8 || !meta.Has(at, size)) return false;
    if (std::memcmp(meta.data() + at + 4, "iloc", 4) == 0) {
      const ByteView b = meta.Sub(at + 8, size - 8);
      const uint8_t version = b.U8(0).value_or(255);
      if (version > 2 || !b.Has(4, 2)) return false;
      const uint8_t offsetSize = b.data()[4] >> 4, lengthSize = b.data()[4] & 15, baseSize = b.data()[5] >> 4;
      const uint8_t indexSize = version >= 1 ? b.data()[5] & 15 : 0;
      uint64_t p = 6;
      auto read = [&b, &p](uint8_t width, uint64_t& v) {
        if (width != 0 && width != 4 && width != 8) return false;
        if (!b.Has(p, width)) return false;
        v = width == 0 ? 0 : width == 4 ? *b.BE32(p) : *b.BE64(p);
        p += width;
        return true;
      };
      uint64_t items = 0;
      if (version < 2) {
        items = b.BE16(p).value_or(0);
        p += 2;
      } else {
        items = b.BE32(p).value_or(0);
        p += 4;
      }
      for (uint64_t i = 0; i < items; ++i) {
        uint64_t skip = version < 2 ? 2 : 4, method = 0;
        p += skip;
        if (version >= 1) {
          if (!b.Has(p, 2)) return false;
          method = *b.BE16(p) & 15;
          p += 2;
        }
        p += 2;  // data reference index
        uint64_t base = 0, extents = 0;
        if (!read(baseSize, base) || !b.Has(p, 2)) return false;
        extents = *b.BE16(p);
        p += 2;
        for (uint64_t e = 0; e < extents; ++e) {
          uint64_t index = 0, offset = 0, length = 0;
          if ((indexSize && !read(indexSize, index)) || !read(offsetSize, offset) || !read(lengthSize, length))
            return false;
          if (method == 0 && length) {  // offsets in the file itself
            const uint64_t first = base + offset;
            if (first < base || first + length < first) return false;
            end = std::max(end, first + length);
          }
        }
      }
      return true;
    }
    at += size;
  }
  return true;
}

}  // namespace

ECondition CheckMovieFind(IFindBytes& bytes, ScanState& state) {
  const uint64_t size = bytes.Size();
  std::vector<uint8_t> movie, meta;
  bool haveMovie = false, haveMeta = false, tooLarge = false;
  uint64_t at = 0;
  for (uint64_t boxes = 0; at < size; ++boxes) {
    if (boxes >= kMaxTopBoxes) return ECondition::Unchecked;
    if ((boxes & 63) == 63 && state.CheckCancel()) return ECondition::Unknown;
    uint8_t head[16];
    if (size - at < 8 || bytes.ReadAt(at, head, 8) < 8) return ECondition::Damaged;
    uint64_t boxSize = LoadBE32(head), header = 8;
    if (boxSize == 1) {
      if (size - at < 16 || bytes.ReadAt(at + 8, head + 8, 8) < 8) return ECondition::Damaged;
      boxSize = LoadBE64(head + 8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    if (boxSize < header || boxSize > size - at) return ECondition::Damaged;  // cut off by the find's end
    const bool isMovie = std::memcmp(head + 4, "moov", 4) == 0, isMeta = std::memcmp(head + 4, "meta", 4) == 0;
    if ((isMovie && !haveMovie) || (isMeta && !haveMeta)) {
      if (boxSize - header > kMaxMovieBox) {
        tooLarge = true;
      } else {
        std::vector<uint8_t>& into = isMovie ? movie : meta;
        into.resize(size_t(boxSize - header));
        if (bytes.ReadAt(at + header, into.data(), into.size()) < into.size()) return ECondition::Damaged;
        (isMovie ? haveMovie : haveMeta) = true;
      }
    }
    at += boxSize;
  }
  if (tooLarge) return ECondition::Unchecked;
  uint64_t end = 0;
  if (haveMovie) {
    const ByteView view(movie.data(), movie.size());
    if (!SampleDataEnd(view, end)) return ECondition::Unchecked;  // fragmented, or tables we do not read
    return end <= size ? ECondition::Good : ECondition::Damaged;
  }
  if (haveMeta) {
    if (!ItemDataEnd(ByteView(meta.data(), meta.size()), end)) return ECondition::Damaged;
    return end <= size ? ECondition::Good : ECondition::Damaged;
  }
  return ECondition::Damaged;  // no movie box: nothing says where its media lies
}

}  // namespace kovra
