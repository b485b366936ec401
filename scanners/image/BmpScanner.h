#pragma once
// Windows bitmaps: "BM" with zero reserved words at the start of a sector; the size is the one the file
// header states (little-endian u32 at offset 2), measured from the matched sector alone. Sizes are exact
// byte counts; extension "bmp".
#include "core/BaseScanner.h"

namespace kovra {

class CBmpScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSizeThreshold = 104857600;  // a stated size of this or more is not believed
  static constexpr uint64_t kReplacementSize = 52428800;  // size taken instead (50 MiB)

  CBmpScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  // Always accepts. The end sector is start + size / 512, rounded down.
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('B'); }
};

}  // namespace kovra
