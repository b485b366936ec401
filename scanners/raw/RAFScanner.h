#pragma once
// Fujifilm RAF: "FUJIFILMCCD-RAW " at the start of a sector. The length comes from the header's block
// offsets and lengths (big-endian 32-bit at 100, 104, 128, 132); always accepted. Extension "raf". The end
// sector is start + length / 512 - 1, rounded down, never below the start sector.
#include "core/BaseScanner.h"

namespace kovra {

class CRAFScanner : public CBaseScanner {
 public:
  CRAFScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('F'); }
};

}  // namespace kovra
