#pragma once
// JPEG XL images in their box container: the 12-byte signature box, "ftyp" with brand "jxl ", then
// codestream boxes ("jxlc", or "jxlp" parts up to the one flagged last) and metadata boxes. The file is
// measured by its boxes, to the end of the last box of a kind the container holds; the lengths are stated:
// box headers and metadata are the file's own, and what begins inside the codestream is a newer file
// written over it. Extension "jxl". Integers big-endian.
#include "core/BaseScanner.h"

namespace kovra {

class CJxlScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSignatureBoxBytes = 12;
  static constexpr int kMaxBoxes = 65536;

  CJxlScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0x00); }
  void CandidateFifthBytes(std::bitset<256>& bytes) const override { bytes.set('J'); }
};

}  // namespace kovra
