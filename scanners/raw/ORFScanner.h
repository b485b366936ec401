#pragma once
// The TIFF variants whose version word is not 42: Olympus ORF ("II" then "RO"/"RS", "MM" then "OR"/"RS";
// kind "orf") and Panasonic RAW ("II" 55 00, "MM" 00 55; kind "raw", named "rw2" when its first directory
// holds the preview JPEG that RW2 files carry). The length is the end of the last image data found by the
// IFD walker; always accepted (length 0 records nothing). The end sector is start + size / 512, rounded
// down.
#include "scanners/raw/TiffBaseScanner.h"

namespace kovra {

class CORFScanner : public CTiffBaseScanner {
 public:
  CORFScanner() = default;
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;

 private:
  static constexpr uint16_t kTagJpgFromRaw = 0x002E;
  static constexpr uint32_t kMaxEntries = 1024;
  // Does the directory at file offset `ifd` hold an entry of `tag`?
  bool FirstIfdHoldsTag(uint64_t ifd, uint16_t tag);
};

}  // namespace kovra
