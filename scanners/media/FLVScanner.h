#pragma once
// Flash video files, named "flv". The length is where the walk over the tags (audio 8, video 9, script
// data 18; each its 11-byte header, its data and the 4-byte size of the previous tag, big-endian) meets a
// byte that starts no such tag.
#include "core/BaseScanner.h"

namespace kovra {

class CFLVScanner : public CBaseScanner {
 public:
  static constexpr uint32_t kDataOffsetLimit = 0x80000000;  // data offsets at or above this reject
  static constexpr uint64_t kTagOverhead = 15;              // tag header + the next PreviousTagSize

  CFLVScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('F'); }
};

}  // namespace kovra
