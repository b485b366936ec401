#include "scanners/media/AACScanner.h"

#include <cstring>
#include <vector>

#include "scanners/media/Id3Tag.h"

namespace kovra {
namespace {

constexpr size_t kHeaderBytes = 7;

}  // namespace

CAACScanner::CAACScanner() { SetSignature({0xFF, 0xF1}); }

uint32_t CAACScanner::FrameLength(const uint8_t* h, uint32_t& format) {
  // 12 sync bits, layer 0; a sampling rate index below 13.
  if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || ((h[2] >> 2) & 15) >= 13) return 0;
  const uint32_t length = (uint32_t(h[3] & 3) << 11) | (uint32_t(h[4]) << 3) | (h[5] >> 5);
  const bool crc = !(h[1] & 1);
  if (length < kHeaderBytes + (crc ? 2 : 0) + 1) return 0;
  // Version and CRC presence, profile, sampling rate, channel configuration.
  format = (uint32_t(h[1] & 0x09) << 16) | (uint32_t(h[2] & 0xFD) << 8) | (h[3] & 0xC0);
  return length;
}

int CAACScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  uint32_t format = 0;
  if (sector[0] == 0xFF) {
    if (!FrameLength(sector, format)) return 0;
    m_nAudioAt = 0;
  } else if (!(m_nAudioAt = Id3v2TagLength(sector))) {
    return 0;
  }
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CAACScanner::MeasureFile(const uint8_t*) {
  uint64_t offset = m_nAudioAt;
  uint64_t last = offset;  // where the last frame begins
  uint64_t frames = 0;
  uint32_t first = 0;
  for (;; ++frames) {
    if ((frames & 1023) == 0 && CancelRequested()) return 0;
    uint8_t header[kHeaderBytes];
    uint32_t format = 0;
    if (!ReadFileBytes(offset, header, sizeof header)) break;
    const uint32_t length = FrameLength(header, format);
    if (length == 0 || (frames > 0 && format != first)) break;
    first = format;
    last = offset;
    offset += length;
  }
  if (frames < (m_nAudioAt ? kTaggedMinFrames : kBareMinFrames)) return 0;
  uint8_t tag[3];
  if (ReadFileBytes(offset, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) offset += kTrailerBytes;
  SetMeasuredSize(offset, u"aac");
  // Each frame's header is confirmed by the next one but the last: the length that header states may run
  // over a newer file.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, last + kHeaderBytes});
  m_nStatedFrom = last;
  return 1;
}

}  // namespace kovra
