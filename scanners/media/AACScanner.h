#pragma once
// AAC audio in ADTS frames (an ID3v2 tag in front allowed): a chain of frames, each led by a 7-byte header
// (9 with its CRC) that gives the frame's length, all with the same MPEG version, profile, sampling rate and
// channel configuration. The stream ends at the first place that holds no such frame; an ID3v1 block right
// after it is its own. The last frame's length is stated only by its header: a newer file that begins
// inside it ends the stream. Extension "aac".
#include "core/BaseScanner.h"

namespace kovra {

class CAACScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kBareMinFrames = 16;    // a bare stream must chain at least these
  static constexpr uint64_t kTaggedMinFrames = 2;   // a stream behind an ID3v2 tag
  static constexpr uint64_t kTrailerBytes = 128;    // an ID3v1 "TAG" block

  CAACScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set(0xFF);
    bytes.set('I');
  }

  // The length of the ADTS frame whose header is `header` (at least 7 bytes); 0 when it is none. `format`
  // receives the fields every frame of a stream shares.
  static uint32_t FrameLength(const uint8_t* header, uint32_t& format);

 private:
  uint64_t m_nAudioAt = 0;  // where the first frame stands: 0, or after an ID3v2 tag
};

}  // namespace kovra
