#pragma once
// Matroska and WebM files: an EBML header whose DocType is "matroska" ("mkv") or "webm" ("webm"), then a
// Segment. A Segment of known size ends the file, a stated length: its header and its top-level elements
// other than the clusters' media are the file's own. A Segment of unknown size (a live recording) is walked
// by its top-level elements, and a cluster of unknown size by its children, to the end of the last one,
// whose stated size a newer file that begins inside it cuts short.
// EBML numbers are big-endian variable-length integers.
#include <cstdint>

#include "core/BaseScanner.h"

namespace kovra {

class CMatroskaScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kMaxElements = uint64_t(1) << 20;  // top-level elements and cluster children walked
  static constexpr uint64_t kUnknownSize = UINT64_MAX;

  CMatroskaScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0x1A); }

  // An element header in `bytes` (`count` of them): its ID (marker bits kept, 1 to 4 bytes), its data size
  // (kUnknownSize when all its value bits are set) and the header's length. False when they do not parse.
  static bool ParseElementHeader(const uint8_t* bytes, size_t count, uint32_t& id, uint64_t& size,
                                 uint32_t& headerBytes);

 private:
  bool ElementHeaderAt(uint64_t offset, uint32_t& id, uint64_t& size, uint32_t& headerBytes);
  // The end of an unknown-size Segment whose data begins at `offset`, and the end of the last element
  // header walked; 0 when cancelled.
  uint64_t WalkUnknownSegment(uint64_t offset, uint64_t& lastHeaderEnd);
  // Own ranges of a known-size Segment from `offset` to `end`: element headers, and whole elements but
  // clusters.
  void AddOwnRanges(uint64_t offset, uint64_t end);
};

}  // namespace kovra
