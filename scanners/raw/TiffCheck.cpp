// The content check of TIFF-structured files (TIFF and the camera RAW formats built on it): every strip
// and tile that an IFD lists lies inside the file, and every JPEG preview it holds decodes.
#include <algorithm>
#include <deque>
#include <set>
#include <vector>

#include "scanners/ContentChecks.h"
#include "scanners/image/JpegDataCheck.h"

namespace kovra {
namespace {

// Run stops after this many distinct IFDs and judges the file by those it has read.
constexpr size_t kMaxIfds = 64;
constexpr uint32_t kMaxEntries = 4096;
// This count is tested before the buffer is sized: 1u << 20 values of 4 bytes keep raw at 4 MiB or
// less, whatever count a damaged entry states.
constexpr uint32_t kMaxValues = 1u << 20;

// Run walks the IFDs breadth first. For each one it collects the listed offsets and lengths
// through Values, tests them with Inside against the size taken at construction, and only then
// hands a preview to PreviewDecodes. U16 and U32 apply the file's byte order, so the rest of the
// class works on plain numbers.
class CTiffWalk {
 public:
  CTiffWalk(IFindBytes& bytes, bool little) : m_bytes(bytes), m_bLittle(little), m_nSize(bytes.Size()) {}

  bool U16(uint64_t at, uint16_t& v) {
    uint8_t b[2];
    if (m_bytes.ReadAt(at, b, 2) < 2) return false;
    v = m_bLittle ? LoadLE16(b) : LoadBE16(b);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) {
    uint8_t b[4];
    if (m_bytes.ReadAt(at, b, 4) < 4) return false;
    v = m_bLittle ? LoadLE32(b) : LoadBE32(b);
    return true;
  }

  // The SHORT, LONG or IFD values of the entry at `entry` (12 bytes); false when they cannot be read.
  bool Values(uint64_t entry, std::vector<uint64_t>& out) {
    uint16_t type = 0;
    uint32_t count = 0;
    if (!U16(entry + 2, type) || !U32(entry + 4, count)) return false;
    // A width of 0 marks a type that cannot hold an offset or a length here, and the entry is
    // refused.
    const uint32_t width = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
    if (width == 0 || count > kMaxValues) return false;
    uint64_t at = entry + 8;
    // Values that fit in 4 bytes stand in the entry itself, at its byte 8; otherwise those 4 bytes
    // hold their file offset. Two SHORTs (4 bytes) are read in place, three (6 bytes) through the
    // offset.
    if (uint64_t(count) * width > 4) {
      uint32_t offset = 0;
      if (!U32(entry + 8, offset)) return false;
      at = offset;
    }
    // A count of 0 passes: nothing is read and out ends up empty, which is why the callers that
    // use v[0] test for an empty vector first.
    std::vector<uint8_t> raw(size_t(count) * width);
    if (m_bytes.ReadAt(at, raw.data(), raw.size()) < raw.size()) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = raw.data() + size_t(i) * width;
      out[i] = width == 2 ? (m_bLittle ? LoadLE16(p) : LoadBE16(p)) : (m_bLittle ? LoadLE32(p) : LoadBE32(p));
    }
    return true;
  }

  ECondition Run(uint32_t first, ScanState& state) {
    std::deque<uint64_t> queue{first};
    std::set<uint64_t> seen;
    while (!queue.empty()) {
      if (state.CheckCancel()) return ECondition::Unknown;
      const uint64_t ifd = queue.front();
      queue.pop_front();
      // Offset 0 ends a chain. The seen set keeps a chain that points back to an earlier IFD from
      // looping for ever.
      if (ifd == 0 || !seen.insert(ifd).second) continue;
      if (seen.size() > kMaxIfds) break;
      uint16_t count = 0;
      if (!U16(ifd, count) || count == 0 || count > kMaxEntries) return ECondition::Damaged;
      std::vector<uint64_t> stripOffsets, stripCounts, tileOffsets, tileCounts, sub;
      // Compression stays 1 when the IFD has no readable entry for it, so its strip is not tried
      // as a JPEG.
      uint64_t jpegAt = 0, jpegLength = 0, compression = 1;
      for (uint16_t i = 0; i < count; ++i) {
        // An IFD is a 2-byte count, entries of 12 bytes and a 4-byte offset of the next IFD. With
        // ifd = 8 and count = 3 the entries start at 10, 22 and 34, and the next offset is read at
        // 46.
        const uint64_t entry = ifd + 2 + 12ull * i;
        uint16_t tag = 0;
        if (!U16(entry, tag)) return ECondition::Damaged;
        std::vector<uint64_t> v;
        // Unreadable strip or tile lists make the file Damaged, because its image data cannot be
        // located without them. The other tags are optional to the check: when their values cannot
        // be read, they are passed over.
        switch (tag) {
          case 259: if (Values(entry, v) && !v.empty()) compression = v[0]; break;
          case 273: if (!Values(entry, stripOffsets)) return ECondition::Damaged; break;
          case 279: if (!Values(entry, stripCounts)) return ECondition::Damaged; break;
          case 324: if (!Values(entry, tileOffsets)) return ECondition::Damaged; break;
          case 325: if (!Values(entry, tileCounts)) return ECondition::Damaged; break;
          case 330: if (Values(entry, v)) sub.insert(sub.end(), v.begin(), v.end()); break;
          case 513: if (Values(entry, v) && !v.empty()) jpegAt = v[0]; break;
          case 514: if (Values(entry, v) && !v.empty()) jpegLength = v[0]; break;
          default: break;
        }
      }
      uint32_t nextIfd = 0;
      if (!U32(ifd + 2 + 12ull * count, nextIfd)) return ECondition::Damaged;
      if (!Inside(stripOffsets, stripCounts) || !Inside(tileOffsets, tileCounts)) return ECondition::Damaged;
      if (jpegAt && jpegLength) {
        // Comparing with m_nSize - jpegAt, after jpegAt is known not to exceed the size, avoids a
        // sum that could wrap.
        if (jpegAt > m_nSize || jpegLength > m_nSize - jpegAt) return ECondition::Damaged;
        if (!PreviewDecodes(jpegAt, jpegLength)) return ECondition::Damaged;
      } else if ((compression == 6 || compression == 7) && stripOffsets.size() == 1 && stripCounts.size() == 1) {
        // Inside has already accepted this strip, so the range given to the decoder ends within
        // the file.
        if (!PreviewDecodes(stripOffsets[0], stripCounts[0])) return ECondition::Damaged;
      }
      // Sub-IFDs join the queue ahead of the next IFD in the chain. Zeros and repeats may be
      // queued, since the test at the front drops them.
      queue.insert(queue.end(), sub.begin(), sub.end());
      queue.push_back(nextIfd);
    }
    // Nothing is seen only when the header's first offset is 0, a file without an IFD.
    return seen.empty() ? ECondition::Damaged : ECondition::Good;
  }

 private:
  // Every piece lies inside the file (with its length when the counts are given).
  bool Inside(const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts) const {
    for (size_t i = 0; i < offsets.size(); ++i) {
      // An offset without a matching count is tested as a piece of length 0, so only its start has
      // to lie within the file.
      const uint64_t length = i < counts.size() ? counts[i] : 0;
      // In a file of 1000 bytes, offset 900 with length 100 passes and length 101 fails.
      if (offsets[i] > m_nSize || length > m_nSize - offsets[i]) return false;
    }
    return true;
  }
  // A JPEG stream at [at, at + length): false only when it starts as a JPEG and its data is damaged (a
  // lossless or otherwise undecoded one says nothing).
  bool PreviewDecodes(uint64_t at, uint64_t length) {
    uint8_t head[2] = {};
    if (m_bytes.ReadAt(at, head, 2) < 2 || head[0] != 0xFF || head[1] != 0xD8) return true;
    return CheckJpegData(m_bytes, at, at + length).m_nVerdict != EJpegVerdict::Damaged;
  }

  IFindBytes& m_bytes;
  bool m_bLittle;
  uint64_t m_nSize;
};

}  // namespace

ECondition CheckTiffFind(IFindBytes& bytes, ScanState& state) {
  uint8_t head[8];
  // A file too short for the header is Damaged before its byte order is looked at.
  if (bytes.ReadAt(0, head, 8) < 8) return ECondition::Damaged;
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M')) return ECondition::Unchecked;  // not TIFF-structured
  // The version word at offset 2 is not tested, so a RAW format with a value other than 42 there
  // is walked as well.
  const uint32_t first = little ? LoadLE32(head + 4) : LoadBE32(head + 4);
  return CTiffWalk(bytes, little).Run(first, state);
}

}  // namespace kovra
