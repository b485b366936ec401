#pragma once
// FLAC files: "fLaC" (an ID3v2 tag in front allowed), metadata blocks beginning with STREAMINFO, then
// frames. A frame states no length: it ends where the CRC-16 over its bytes comes out right, and a frame
// other than the last must be followed by the next one (its header's CRC-8 checks, its frame or sample
// number follows on). The walk stops when the frames hold the sample count STREAMINFO states, or, when it
// states none, at the last frame. Extension "flac". Integers big-endian.
#include "core/BaseScanner.h"

namespace kovra {

class CFLACScanner : public CBaseScanner {
 public:
  static constexpr int kMaxMetadataBlocks = 1024;
  static constexpr uint64_t kMaxFrameBytes = uint64_t(16) << 20;  // searched for a frame's end at most

  CFLACScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set('f');
    bytes.set('I');
  }

  struct FrameHeader {
    bool m_bVariable = false;  // the number is a sample number (variable block size), else a frame number
    uint64_t m_nNumber = 0;
    uint32_t m_nBlockSize = 0;
    uint32_t m_nLength = 0;    // header bytes, CRC-8 included
  };
  // Parses the frame header in `bytes` (`count` of them); false when it is none or its CRC-8 fails.
  static bool ParseFrameHeader(const uint8_t* bytes, size_t count, FrameHeader& header);

 private:
  bool FrameHeaderAt(uint64_t offset, FrameHeader& header);
  // The end of the frame at `offset` with header `header`: the first place where its CRC-16 checks and,
  // unless `last`, the frame after it (returned in `next`) begins. 0 when there is none.
  uint64_t FrameEnd(uint64_t offset, const FrameHeader& header, bool last, uint64_t limit, FrameHeader& next,
                    bool& followed);

  uint64_t m_nAudioAt = 0;  // where "fLaC" stands: 0, or after an ID3v2 tag
};

}  // namespace kovra
