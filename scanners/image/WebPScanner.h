#pragma once
// WebP images: a RIFF file of form "WEBP" whose first chunk is "VP8 ", "VP8L" or "VP8X". The length is the
// one the RIFF header states (little-endian size of the rest of the file, plus its 8 bytes); the chunk
// headers inside it are the file's own, and what begins among the image data is a newer file written over
// it. Extension "webp".
#include "core/BaseScanner.h"

namespace kovra {

class CWebPScanner : public CBaseScanner {
 public:
  static constexpr int kMaxChunks = 4096;  // chunks walked for the own ranges (an animation's frames)

  CWebPScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('R'); }
};

}  // namespace kovra
