#pragma once
// MPEG audio (MP3) files: streams that begin with an ID3v2.3 or v2.4 tag (but not one in front of FLAC or
// of AAC in ADTS frames), and bare streams that begin with a frame header. MPEG audio has no overall length
// field: the file is measured by walking its frames, each frame's length worked out from its 4-byte
// big-endian header, until the data no longer starts with a frame sync byte; a Xing or Info header gives
// the length at once. Extension "mp3".
#include "core/BaseScanner.h"

namespace kovra {

class CMP3Scanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSearchSectors = 20480;     // first-frame search after a tag: 10 MiB
  static constexpr uint64_t kBareMinimum = 10240;       // bytes a bare stream must reach
  static constexpr uint64_t kTaggedMinimum = 5120;      // bytes a tagged stream must reach (no "TAG")
  static constexpr uint64_t kTrailerBytes = 128;        // an ID3v1 "TAG" block

  CMP3Scanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set('I');
    bytes.set(0xFF);
  }

  // Length in bytes of the frame whose header is `header`: -1 when the header is invalid, 0 when the walk
  // stops at it (free or bad bitrate with no earlier frame length), else the length. A free or bad bitrate
  // takes `previous`, the last length worked out. MPEG-2 and 2.5 Layer III frames hold 576 samples, half
  // as many as MPEG-1, and are half as long at the same bitrate and rate.
  static int64_t FrameLength(uint32_t header, uint32_t previous);

  // The frame length last worked out; kept from frame to frame and from file to file.
  uint32_t m_nLastFrameLength = 0;

 private:
  static constexpr uint64_t kSoundFramesBeforeBad = 8;  // frames before a bad header that make it one bad frame
  static constexpr uint64_t kResyncWindow = 4096;        // bytes searched after a bad header, at most
  static constexpr int kResyncFrames = 3;                // sound frames in a row that resume the walk
  static constexpr int kMaxResyncs = 64;

  enum class Walk { kEnded, kInvalid, kCancelled };
  // Walks frames from file offset `offset` while the next byte is FF; `end` is where it stopped. An
  // invalid header rejects, unless it follows at least kSoundFramesBeforeBad sound frames: then the walk
  // goes on at the next run of kResyncFrames sound frames within two frame lengths, or ends at it.
  Walk WalkFrames(uint64_t offset, bool honourCancel, uint64_t& end);
  // Do `count` sound frames follow one another from `offset`?
  bool FramesChainAt(uint64_t offset, int count);
  // Where the walk goes on after the bad header at `offset`; 0 when nowhere.
  uint64_t ResyncAfter(uint64_t offset);
  int MeasureBare(const uint8_t* sector);
  int MeasureTagged(const uint8_t* sector);
  bool HasTrailerAt(uint64_t offset);
  void Accept(uint64_t size);
};

}  // namespace kovra
