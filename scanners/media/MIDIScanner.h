#pragma once
// Standard MIDI files: an "MThd" chunk of length 6, then the track chunks ("MTrk", big-endian length,
// data). A single-track file is named "midi", a file of several tracks "mid". The length is where the walk
// over the stated number of tracks ends. A file that states 0 tracks holds no music and is rejected.
#include "core/BaseScanner.h"

namespace kovra {

class CMIDIScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kFirstTrackOffset = 14;

  CMIDIScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('M'); }
};

}  // namespace kovra
