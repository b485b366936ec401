#pragma once
// TIFF headers with version 42 ("II" 2A 00 or "MM" 00 2A): plain TIFF and the camera RAW formats built on
// it. The kind starts as "cr2" (a "CR"/"RC" marker at offset 8), "iiq" (49 49 49 49 at offset 8) or "tiff";
// the IFD walker refines "tiff" by the maker's name. The extension of a find is its final kind. No size
// cap; the end sector is start + size / 512, rounded down.
#include "scanners/raw/TiffBaseScanner.h"

namespace kovra {

class CTiffScanner : public CTiffBaseScanner {
 public:
  CTiffScanner() = default;
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  // Rejects when the first IFD has fewer than 2 or more than 85 entries (m_nEndSector = start + 1) or
  // when a stop request is seen among the first IFD's own entries.
  int MeasureFile(const uint8_t* sector) override;
};

}  // namespace kovra
