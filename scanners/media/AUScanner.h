#pragma once
// Sun/NeXT audio files (".snd"), named "au" when the big-endian word at bytes 20 to 23 is 1 and "snd"
// otherwise (in the usual header layout that word is the channel count, so mono files are "au"). The
// length is the data offset plus the data size, summed in 64 bits; a data size of 0xFFFFFFFF ("not
// known") gives no length and rejects.
#include "core/BaseScanner.h"

namespace kovra {

class CAUScanner : public CBaseScanner {
 public:
  static constexpr uint32_t kMinimumDataOffset = 24;
  static constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;

  CAUScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('.'); }
};

}  // namespace kovra
