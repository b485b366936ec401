#pragma once
// MP4, M4V, M4A, 3GP and QT files: an "ftyp" box whose major brand is in the brand table, which also
// chooses the extension. The length is where the top-level box walk ends; when the box after "ftyp" is
// not of a known type, the file is the "ftyp" box alone. A walked find is checked for newer files written
// over it as a "mov" find is (m_bStatedLength, see CMOVScanner).
#include <string_view>

#include "scanners/media/IsoBoxScanner.h"

namespace kovra {

class CMPEGScanner : public CIsoBoxScanner {
 public:
  CMPEGScanner() = default;
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFifthBytes(std::bitset<256>& bytes) const override { bytes.set('f'); }  // "ftyp"

  // The extension for the major brand at bytes 8 to 11 (and the first compatible brand at 16 to 19) of
  // the first sector; empty when the brand is not one this scanner takes.
  static std::u16string_view ExtensionForBrand(const uint8_t* sector);
};

}  // namespace kovra
