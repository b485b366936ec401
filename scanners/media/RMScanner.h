#pragma once
// RealMedia files (".RMF" header chunk), named "rm". The length is where the walk over the chunks
// ("PROP", "CONT", "MDPR", "DATA", "INDX"; 4-letter identifier and big-endian size of the whole chunk)
// meets another identifier; the walk takes at most the stated number of headers plus 5 chunks.
#include "core/BaseScanner.h"

namespace kovra {

class CRMScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kFirstChunkOffset = 18;
  static constexpr uint64_t kExtraChunks = 5;

  CRMScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('.'); }

  static bool IsKnownChunk(const uint8_t* id);
};

}  // namespace kovra
