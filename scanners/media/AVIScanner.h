#pragma once
// RIFF files of form "AVI " and "WAVE", named "avi" or "wav", and RF64 WAVE files (64-bit sizes in their
// "ds64" chunk), named "wav"; files whose first stream header (at its
// usual place, offset 112) names a DivX or Xvid codec are named "DIVX" or "XVID". The length comes from the
// RIFF header alone (little-endian size of the rest of the file); for WAVE files it is a stated length that
// the engine checks for newer files written over the samples.
#include "core/BaseScanner.h"

namespace kovra {

class CAVIScanner : public CBaseScanner {
 public:
  static constexpr size_t kHandlerOffset = 112;
  static constexpr int kMaxWaveChunks = 256;  // chunks of a WAVE file walked for its own ranges
  static constexpr size_t kRf64SizeOffset = 20;  // the 64-bit RIFF size in an RF64 file's "ds64" chunk
  static constexpr uint64_t kRf64SizeLimit = uint64_t(1) << 44;

  CAVIScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('R'); }

 private:
  bool m_bRf64 = false;  // the matched file is an RF64 WAVE, its size in the "ds64" chunk
};

}  // namespace kovra
