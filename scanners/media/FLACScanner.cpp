/*
 * Finds a FLAC stream, bare or behind an ID3v2 tag, and measures it frame by frame, since no
 * header states its byte length. MatchHeader leaves the stream's position in m_nAudioAt for
 * MeasureFile, which steps over the metadata blocks and then has FrameEnd search for the end of
 * one frame after another. FrameEnd trusts a zero checksum most when ParseFrameHeader finds the
 * expected next header there, and hands that header back for the following round.
 */
#include "scanners/media/FLACScanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"
#include "scanners/media/Id3Tag.h"
#include "scanners/media/MsbCrc.h"

namespace kovra {
namespace {

constexpr uint64_t kStreamInfoBytes = 34;
constexpr size_t kMaxHeaderBytes = 16;

}  // namespace

CFLACScanner::CFLACScanner() { SetSignature({'f', 'L', 'a', 'C'}); }

int CFLACScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  // Behind a tag the "fLaC" mark may lie beyond this sector, so MeasureFile is the one to check
  // it.
  if (SectorStartsWithSignature(sector)) m_nAudioAt = 0;
  else if (!(m_nAudioAt = Id3v2TagLength(sector))) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

bool CFLACScanner::ParseFrameHeader(const uint8_t* b, size_t count, FrameHeader& header) {
  if (count < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return false;
  const uint32_t blockCode = b[2] >> 4, rateCode = b[2] & 15;
  const uint32_t channels = b[3] >> 4, sampleSize = (b[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channels > 10 || sampleSize == 3 || (b[3] & 1)) return false;
  header.m_bVariable = b[1] & 1;
  // The frame or sample number, coded as UTF-8 codes a character (up to 7 bytes).
  size_t at = 4;
  uint32_t extra = 0;
  uint64_t number = b[at];
  if (b[at] >= 0x80) {
    if (b[at] < 0xC0 || b[at] == 0xFF) return false;
    // Each set bit after the top one announces a continuation byte: 0xC4 0x80 gives one extra byte
    // and the number (4 << 6) | 0 = 256.
    for (uint8_t mask = 0x40; b[at] & mask; mask >>= 1) ++extra;
    number = b[at] & (0x3F >> extra);
  }
  if (extra > (header.m_bVariable ? 6u : 5u) || at + 1 + extra > count) return false;
  for (uint32_t k = 1; k <= extra; ++k) {
    if ((b[at + k] & 0xC0) != 0x80) return false;
    number = (number << 6) | (b[at + k] & 0x3F);
  }
  header.m_nNumber = number;
  at += 1 + extra;
  const size_t blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
  const size_t rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (at + blockBytes + rateBytes + 1 > count) return false;
  if (blockCode == 1) header.m_nBlockSize = 192;
  else if (blockCode <= 5) header.m_nBlockSize = 576u << (blockCode - 2);
  else if (blockCode == 6) header.m_nBlockSize = b[at] + 1u;
  else if (blockCode == 7) header.m_nBlockSize = LoadBE16(b + at) + 1u;
  else header.m_nBlockSize = 256u << (blockCode - 8);
  at += blockBytes + rateBytes;
  // The CRC-8 covers every header byte before it; the count check above guarantees that its own
  // byte was read.
  if (Crc8Flac::Update(0, b, at) != b[at]) return false;
  header.m_nLength = uint32_t(at + 1);
  return true;
}

bool CFLACScanner::FrameHeaderAt(uint64_t offset, FrameHeader& header) {
  uint8_t bytes[kMaxHeaderBytes];
  // Close to the end of the medium 16 bytes may not be readable, so the read is retried with 6,
  // the shortest header; anything less fails in the parser.
  size_t count = kMaxHeaderBytes;
  while (count > 0 && !ReadFileBytes(offset, bytes, count)) count = std::min(count - 1, size_t(6));
  return ParseFrameHeader(bytes, count, header);
}

uint64_t CFLACScanner::FrameEnd(uint64_t offset, const FrameHeader& header, bool last, uint64_t limit,
                                FrameHeader& next, bool& followed) {
  std::vector<uint8_t> scratch(kChunkBytes);
  followed = false;
  uint64_t firstZero = 0;
  uint16_t crc = 0;
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  // The test keeps the unsigned subtraction from wrapping.
  const uint64_t available = MediumBytes() > startByte ? MediumBytes() - startByte : 0;
  const uint64_t end = std::min(offset + limit, available);
  const uint64_t earliest = offset + header.m_nLength + 3;  // a subframe header byte and the CRC-16 at least
  for (uint64_t at = offset; at < end;) {
    if (CancelRequested()) return 0;
    const size_t n = size_t(std::min<uint64_t>(kChunkBytes, end - at));
    const uint8_t* bytes = MapFileBytes(at, n, scratch.data());
    if (!bytes) break;
    for (size_t k = 0; k < n; ++k) {
      // The checksum runs over the frame's stored CRC-16 too, which brings it to zero at the
      // frame's true end.
      crc = Crc16Flac::Update(crc, bytes + k, 1);
      const uint64_t p = at + k + 1;
      // Zero also turns up by chance inside a frame, so one zero alone does not settle the end.
      if (crc != 0 || p < earliest) continue;
      const bool follows = FrameHeaderAt(p, next) && next.m_bVariable == header.m_bVariable &&
                           next.m_nNumber == header.m_nNumber + (header.m_bVariable ? header.m_nBlockSize : 1);
      if (follows) {
        followed = true;
        return p;
      }
      if (last) return p;
      // Kept as the fallback answer when no later zero is followed by a matching header.
      if (!firstZero) firstZero = p;
      // The reads above may have moved the device's window: map the rest again.
      bytes = MapFileBytes(at, n, scratch.data());
      if (!bytes) return firstZero;
    }
    at += n;
  }
  return firstZero;
}

int CFLACScanner::MeasureFile(const uint8_t*) {
  uint8_t magic[4];
  if (!ReadFileBytes(m_nAudioAt, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0) return 0;
  // Metadata blocks: STREAMINFO first.
  uint64_t offset = m_nAudioAt + 4;
  uint8_t info[4 + kStreamInfoBytes];
  if (!ReadFileBytes(offset, info, sizeof info) || (info[0] & 0x7F) != 0 || LoadBE24(info + 1) != kStreamInfoBytes)
    return 0;
  const uint32_t maxFrame = LoadBE24(info + 4 + 7);
  // The sample count is the low 36 bits of these 8 bytes; zero means it is not known.
  const uint64_t total = LoadBE64(info + 4 + 10) & ((uint64_t(1) << 36) - 1);
  uint8_t block[4];
  std::memcpy(block, info, 4);
  // The top bit of a block's first byte marks the last metadata block.
  for (int k = 0; !(block[0] & 0x80); ++k) {
    offset += 4 + LoadBE24(block + 1);
    if (k == kMaxMetadataBlocks || !ReadFileBytes(offset, block, 4) || (block[0] & 0x7F) == 127) return 0;
  }
  offset += 4 + LoadBE24(block + 1);

  FrameHeader header;
  if (!FrameHeaderAt(offset, header) || header.m_nNumber != 0) return 0;
  // Without a stated largest frame, a frame is at most its samples stored verbatim (a side channel one bit
  // wider), its headers and its CRC.
  const uint32_t channels = ((info[4 + 12] >> 1) & 7) + 1, bits = ((LoadBE16(info + 4 + 12) >> 4) & 31) + 1;
  uint64_t samples = 0;
  for (;;) {
    // Two channels of 16 bits and 4096 samples allow 2 * (2 + 8704) = 17412 bytes, plus the header
    // and 2 for the CRC.
    const uint64_t limit = maxFrame ? maxFrame
                                    : std::min<uint64_t>(kMaxFrameBytes, header.m_nLength + 2 +
                                                         channels * (2 + (uint64_t(header.m_nBlockSize) * (bits + 1) + 7) / 8));
    const bool last = total != 0 && samples + header.m_nBlockSize >= total;
    FrameHeader next;
    bool followed = false;
    const uint64_t end = FrameEnd(offset, header, last, limit, next, followed);
    // FrameEnd also returns 0 when cancelled, so this must come before that 0 is taken as the end
    // of the stream.
    if (CancelRequested()) return 0;
    // A frame whose end is not found, or one before the stated sample count that nothing follows, is not
    // whole: the stream ends before it.
    if (end == 0 || (!followed && total != 0 && !last)) break;
    samples += header.m_nBlockSize;
    offset = end;
    if (!followed) break;
    header = next;
  }
  SetMeasuredSize(offset, u"flac");
  m_bStatedLength = false;
  return 1;
}

}  // namespace kovra
