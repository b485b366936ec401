/*
 * Expands an LZNT1 stream chunk by chunk: the outer loop reads a header, checks that the chunk's
 * data is all there, and either copies it or hands it to the group decoder, which sees only that
 * chunk's output. Input advances by the stored size and output by a fixed 4096 bytes, so a short
 * chunk does not shift those after it. The first bad chunk ends the work, and the result counts
 * what was produced up to there.
 */
#include "filesystems/ntfs/Lznt1.h"

#include <algorithm>
#include <cstring>

namespace kovra {
namespace {

// Decodes the data of one compressed chunk into `out` (room `room` <= 4096); `pos` ends as the bytes
// produced. False for a corrupt back-reference.
bool DecodeChunk(const uint8_t* src, size_t srcSize, uint8_t* out, size_t room, size_t& pos) {
  size_t in = 0;
  pos = 0;
  while (in < srcSize && pos < room) {
    const uint8_t flags = src[in++];
    for (int bit = 0; bit < 8 && in < srcSize && pos < room; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        out[pos++] = src[in++];
        continue;
      }
      if (srcSize - in < 2) return false;
      const uint16_t token = LoadLE16(src + in);
      in += 2;
      if (pos == 0) return false;
      uint32_t lengthBits = 12;
      // At position 100, i goes 99, 49, 24, 12: three steps leave 9 length bits, so lengths reach
      // 514 and displacements 128.
      for (size_t i = pos - 1; i >= 0x10; i >>= 1) --lengthBits;
      const size_t displacement = size_t(token >> lengthBits) + 1;
      size_t length = size_t(token & ((1u << lengthBits) - 1)) + 3;
      // Length is held to the whole chunk, not to room, so a reference cut short by the end of the
      // output is not taken for corruption.
      if (displacement > pos || length > kLznt1ChunkSize - pos) return false;
      length = std::min(length, room - pos);
      // Byte by byte: the source may overlap what is being written.
      for (size_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - displacement];
    }
  }
  return true;
}

}  // namespace

Lznt1Result Lznt1Decompress(ByteView in, uint8_t* out, size_t outSize) {
  Lznt1Result result;
  size_t src = 0;
  size_t chunkStart = 0;
  while (chunkStart < outSize) {
    const auto header = in.LE16(src);
    if (!header || *header == 0) break;
    const size_t dataSize = size_t(*header & 0x0FFF) + 1;
    if (!in.Has(src + 2, dataSize)) {
      result.m_nStatus = Lznt1Status::Truncated;
      break;
    }
    const uint8_t* data = in.data() + src + 2;
    const size_t room = std::min(kLznt1ChunkSize, outSize - chunkStart);
    // Filled only once the next chunk is known to be complete; bytes after the last chunk's output
    // stay untouched.
    if (chunkStart > result.m_nProduced) std::memset(out + result.m_nProduced, 0, chunkStart - result.m_nProduced);
    size_t produced = 0;
    if (*header & 0x8000) {
      if (!DecodeChunk(data, dataSize, out + chunkStart, room, produced)) {
        result.m_nProduced = chunkStart + produced;
        result.m_nStatus = Lznt1Status::Corrupt;
        break;
      }
    } else {
      produced = std::min(dataSize, room);
      std::memcpy(out + chunkStart, data, produced);
    }
    result.m_nProduced = chunkStart + produced;
    src += 2 + dataSize;
    chunkStart += kLznt1ChunkSize;
  }
  return result;
}

}  // namespace kovra
