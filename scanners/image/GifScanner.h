#pragma once
// GIF87a and GIF89a images: a walk over the block structure from the end of the global colour table to
// the trailer (or to four zero bytes where a block is expected). Sizes are whole 512-byte sectors up to the
// one holding the end; extension "gif". A GIF without a global colour table is not accepted.
#include "core/BaseScanner.h"

namespace kovra {

class CGifScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSizeCap = 41943040;  // bytes (40 MiB)
  static constexpr uint64_t kSizeCapSectors = 81920;

  CGifScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('G'); }

 private:
  // Moves `p` past a chain of data sub-blocks (size byte s, s bytes, ... until a size byte 0). False when
  // the chain runs off the medium or the scan is cancelled. With `irregular`, lowers it to the offset of
  // the first size byte that breaks the image data pattern: sub-blocks of one length, only the last one
  // shorter.
  bool SkipSubBlocks(uint64_t& p, uint64_t* irregular = nullptr);
};

}  // namespace kovra
