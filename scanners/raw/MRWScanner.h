#pragma once
// Minolta MRW: an "\0MRM" block whose first sub-block is "\0PRD". The length comes from the header alone:
// MRM block length + raw image size (from the sensor size and the storage method) + 8. Extension "mrw".
// The end sector is start + length / 512 - 1, rounded down, never below the start sector.
#include "core/BaseScanner.h"

namespace kovra {

class CMRWScanner : public CBaseScanner {
 public:
  CMRWScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  // Rejects an unknown storage method. A length that comes out 0 or negative records nothing.
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0x00); }
};

// End sector of the non-TIFF RAW formats: start + length / 512 - 1 (the last sector holding data when the
// length is a multiple of 512, the one before it otherwise), never below the start sector.
inline uint64_t RawEndSector(uint64_t startSector, int64_t length) {
  const int64_t sectors = length / int64_t(kSectorBytes) - 1;
  return sectors > 0 ? startSector + uint64_t(sectors) : startSector;
}

}  // namespace kovra
