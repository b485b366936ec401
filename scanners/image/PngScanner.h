#pragma once
// PNG images: the file signature followed by an IHDR chunk at the start of a sector, then a
// sector-by-sector search for the IEND chunk type. The chunk structure (lengths, CRCs) is not used. Sizes
// are whole 512-byte sectors up to the one that holds the last byte of the IEND chunk (its CRC), so the
// size always holds the whole image; extension "PNG".
#include "core/BaseScanner.h"

namespace kovra {

class CPngScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSearchLimit = 40960;      // sector reads
  static constexpr uint64_t kSizeCap = 31457280;       // bytes (30 MiB)
  static constexpr uint64_t kSizeCapSectors = 61440;

  CPngScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0x89); }
};

}  // namespace kovra
