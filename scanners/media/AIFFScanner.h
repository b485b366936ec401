#pragma once
// AIFF and AIFC files (an IFF "FORM" of type "AIFF" or "AIFC"), named "aiff" and "aif". The length is the
// signed big-endian FORM size plus the 8 bytes of the FORM header.
#include "core/BaseScanner.h"

namespace kovra {

class CAIFFScanner : public CBaseScanner {
 public:
  CAIFFScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('F'); }
};

}  // namespace kovra
