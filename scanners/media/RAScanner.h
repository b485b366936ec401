#pragma once
// RealAudio files (".ra" and the byte FD), named "ra". The header states a size S (big-endian, bytes 12 to
// 15); at S + 16 the letters "RaTC" and a signed 32-bit value V follow, and the file is S + 16 + (V + 4) x 2
// bytes long.
#include "core/BaseScanner.h"

namespace kovra {

class CRAScanner : public CBaseScanner {
 public:
  CRAScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('.'); }
};

}  // namespace kovra
