#pragma once
// QuickTime movies and every other file that begins with an "ftyp" box, named "mov". The first box must be
// shorter than 2 GiB and followed by a box of a known type; the length is where the top-level box walk
// ends. QuickTime movies without an "ftyp" box (beginning with "moov", "mdat", "wide", "free" or "skip")
// are found too when their top-level walk holds a "moov" box that starts with its movie header.
// The length rests on the sizes the boxes state, so every find is checked for newer files written over it
// (m_bStatedLength): where the movie box is on the walk, the first byte of every sample that begins a
// sector is the movie's own (see RecordSampleStarts); without it, only the box headers are.
#include "scanners/media/IsoBoxScanner.h"

namespace kovra {

class CMOVScanner : public CIsoBoxScanner {
 public:
  static constexpr uint32_t kFirstBoxLimit = 0x80000000;  // first box sizes at or above this reject

  CMOVScanner() = default;
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFifthBytes(std::bitset<256>& bytes) const override {
    for (char c : {'f', 'm', 'w', 's'}) bytes.set(uint8_t(c));  // ftyp, free, moov, mdat, wide, skip
  }

 private:
  int MeasureWithoutFileType();
  bool m_bWithoutFileType = false;  // set by MatchHeader for the find being measured
};

}  // namespace kovra
