#pragma once
// Every file of the ISO base-media family: QuickTime and MP4 movies, M4A/M4V, 3GP/3G2, HEIF/HEIC and AVIF
// images and Canon CR3 raw files. A file begins with an "ftyp" box (16 to 4096 bytes, a whole number of
// 4-byte brands) followed by a box, or, for a QuickTime movie of old, with a "moov", "mdat", "wide",
// "free" or "skip" box and holds a "moov" box that starts with its movie header. The length is the end of
// the last top-level box (WalkTopLevelBoxes: boxes of any type, 32- and 64-bit sizes, a box of size 0
// ending the walk). The name comes from the brands (ExtensionForBrands), whatever row was ticked. An image
// file followed at once by a movie ("ftyp" of a movie brand after its last box) is a motion photo and is
// kept whole with its movie. Every find rests on stated sizes and is checked for newer files written over
// it (m_bStatedLength; see CIsoBoxScanner::MarkStatedLength).
#include <string_view>

#include "scanners/media/IsoBoxScanner.h"

namespace kovra {

class CIsoMediaScanner : public CIsoBoxScanner {
 public:
  static constexpr uint32_t kMinFileTypeBox = 16;
  static constexpr uint32_t kMaxFileTypeBox = 4096;

  CIsoMediaScanner() = default;
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFifthBytes(std::bitset<256>& bytes) const override {
    for (char c : {'f', 'm', 'w', 's'}) bytes.set(uint8_t(c));  // ftyp, free, moov, mdat, wide, skip
  }

  // The extension for the "ftyp" box at the start of `box` (`length` bytes of it available, at least 16):
  // by the major brand, or for a generic HEIF brand (mif1, mif2, msf1) or a brand of no table row by the
  // first compatible brand that names a kind. "mp4" for an ISO file of no known kind.
  static std::u16string_view ExtensionForBrands(const uint8_t* box, size_t length);
  // Is the extension one of a still image (heic, heif, avif, cr3)?
  static bool IsImageExtension(std::u16string_view extension);

 private:
  int MeasureWithoutFileType();
  bool m_bWithoutFileType = false;  // set by MatchHeader for the find being measured
};

}  // namespace kovra
